#pragma once
// Tessaly's settings: the values of the current user's key "SOFTWARE\Verolt\Lumark" with their
// types and defaults. Every reader opens and reads the hive as it is now.
#include <cstdint>
#include <string>

namespace LumarkSettings {

constexpr const char kSection[] = "Lumark";

// Value names, spelled as stored.
constexpr const char kPort[] = "Port";
constexpr const char kProtocolId[] = "Protocol-ID";
constexpr const char kMaxDataPacketSize[] = "MaxDataPacketSize";
constexpr const char kShowBroadcastAdressField[] = "ShowBroadcastAdressField";
constexpr const char kAllManufacturer[] = "AllManufacturer";
constexpr const char kShowDiagnosticsLogOnInit[] = "Show_Diagnostics_Log_on_init";
constexpr const char kSetAdminName[] = "SetAdminName";
constexpr const char kCtApi[] = "CtApi";
constexpr const char kLastFirmwareFileLocation[] = "LastFirmwareFileLocation";
constexpr const char kLastCertFileLocation[] = "LastCertFileLocation";

// Reader buffers of the string values (bytes, terminator included).
constexpr uint32_t kCtApiBufferSize = 256;
constexpr uint32_t kLastFirmwareBufferSize = 255;
constexpr uint32_t kLastCertBufferSize = 1024;

// Web-interface port default and download-port default of "Port".
constexpr uint32_t kDefaultWebPort = 443;
constexpr uint32_t kDefaultDownloadPort = 0;

// A DWORD of the settings key (current user); a missing key or value or another type gives def.
uint32_t ReadDword(const char* name, uint32_t def);
bool WriteDword(const char* name, uint32_t value);

// "Port" with the given default.
uint32_t Port(uint32_t def);
// The port shown at start and used for an empty port field: "Port", 443 when outside 1..65535.
uint32_t WebInterfacePort();
uint32_t ProtocolId();
uint32_t MaxDataPacketSize();
uint32_t ShowBroadcastAdressField();
uint32_t AllManufacturer();
uint32_t ShowDiagnosticsLogOnInit();
bool SetShowDiagnosticsLogOnInit(uint32_t value);
// Current user's value, else the machine's; 0 when neither is a DWORD.
uint32_t SetAdminName();

// A string of the settings key read into a buffer of bufferSize bytes; "" on any failure.
std::string ReadString(const char* name, uint32_t bufferSize);
bool WriteString(const char* name, const std::string& text);

std::string CtApi();
bool SetCtApi(const std::string& path);
std::string LastFirmwareFileLocation();
bool SetLastFirmwareFileLocation(const std::string& path);
std::string LastCertFileLocation();
bool SetLastCertFileLocation(const std::string& path);

}  // namespace LumarkSettings

// Writes "Show_Diagnostics_Log_on_init" of the settings key.
bool SetShowDiagnosticsLogOnInit(uint32_t data);
