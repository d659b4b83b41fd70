/*
 * Gives typed access to the values under kSection, with nothing cached between calls. DWORD
 * getters and setters go through ReadDword and WriteDword, strings through ReadString and
 * WriteString. SetAdminName is the exception, as it also looks in the machine's hive.
 * WebInterfacePort adds a range check on top of Port.
 */
#include "manager/core/lumarksettings.h"

#include <vector>

#include "manager/core/lumarkregistry.h"

namespace LumarkSettings {

uint32_t ReadDword(const char* name, uint32_t def) {
    return RegistryReadDword(HKEY_CURRENT_USER, kSection, name, def, true);
}

bool WriteDword(const char* name, uint32_t value) {
    return RegistryWriteDword(HKEY_CURRENT_USER, kSection, name, value);
}

uint32_t Port(uint32_t def) { return ReadDword(kPort, def); }

uint32_t WebInterfacePort() {
    const uint32_t port = Port(kDefaultWebPort);
    // A stored 0 or 70000 gives 443, so callers can narrow the result to 16 bits without loss.
    return port >= 1 && port <= 65535 ? port : kDefaultWebPort;
}

uint32_t ProtocolId() { return ReadDword(kProtocolId, 0); }
uint32_t MaxDataPacketSize() { return ReadDword(kMaxDataPacketSize, 0); }
uint32_t ShowBroadcastAdressField() { return ReadDword(kShowBroadcastAdressField, 0); }
uint32_t AllManufacturer() { return ReadDword(kAllManufacturer, 0); }
uint32_t ShowDiagnosticsLogOnInit() { return ReadDword(kShowDiagnosticsLogOnInit, 0); }
bool SetShowDiagnosticsLogOnInit(uint32_t value) { return WriteDword(kShowDiagnosticsLogOnInit, value); }
uint32_t SetAdminName() { return RegistryReadDwordCUthenLM(kSection, kSetAdminName); }

std::string ReadString(const char* name, uint32_t bufferSize) {
    char subKey[kRegistrySubKeySize] = {};
    RegistryBuildSubKey(subKey, kSection);
    HKEY key = nullptr;
    // subKey already contains the base key, so withBase must be false or the base would be added
    // twice.
    if (RegistryOpenKey(HKEY_CURRENT_USER, subKey, KEY_READ, &key, false) != 0) return {};
    std::vector<char> buffer(bufferSize, '\0');
    // RegistryQueryString closes key itself, on failure too, so closing it here would be a second
    // close.
    if (RegistryQueryString(name, buffer.data(), bufferSize, key) != 0) return {};
    return std::string(buffer.data());
}

bool WriteString(const char* name, const std::string& text) {
    // This function takes the name before the section, unlike the other writers; both are plain
    // strings, so the compiler would not notice a swap.
    return RegistryWriteStringCU(name, kSection, text.c_str());
}

std::string CtApi() { return ReadString(kCtApi, kCtApiBufferSize); }
bool SetCtApi(const std::string& path) { return WriteString(kCtApi, path); }
std::string LastFirmwareFileLocation() { return ReadString(kLastFirmwareFileLocation, kLastFirmwareBufferSize); }
bool SetLastFirmwareFileLocation(const std::string& path) { return WriteString(kLastFirmwareFileLocation, path); }
std::string LastCertFileLocation() { return ReadString(kLastCertFileLocation, kLastCertBufferSize); }
bool SetLastCertFileLocation(const std::string& path) { return WriteString(kLastCertFileLocation, path); }

}  // namespace LumarkSettings

bool SetShowDiagnosticsLogOnInit(uint32_t data) { return LumarkSettings::SetShowDiagnosticsLogOnInit(data); }
