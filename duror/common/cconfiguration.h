#pragma once
// Reader and writer of "duror.xml", the configuration of the access layer: output switches, the path
// of the thin-client mapping file, a debug file path, the configured terminals with their CT-API
// ports, and optional redirections to other configuration files. No parsed state is kept: every
// operation loads and parses its source again.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class CDeviceInfo;

class CConfiguration {
public:
    // Builds the configuration path (creating its folders), logs it, reads both output switches.
    CConfiguration();
    virtual ~CConfiguration();
    CConfiguration(const CConfiguration&) = delete;
    CConfiguration& operator=(const CConfiguration&) = delete;

    // Process-wide switches refreshed by every ReadOutputFlag (so by every constructor).
    // HandleLANKeepalive is read by the LAN transport's listener thread.
    static std::atomic<bool> HandleLANKeepalive;
    static std::atomic<bool> SearchLANDevices;

    // The two switches as read by the constructor.
    bool EnableDebugOutput = false;
    bool EnableEventLogOutput = false;

    // ---- readers ----
    // The non-zero ports of all entries of the configured file in document order, at most capacity.
    void GetTerminalPorts(uint16_t* ports, uint16_t capacity, uint16_t* count);
    // Fills record from the entry whose "Port" text is the port's decimal text. Source: filePath when
    // not empty, else the XML text when set, else the configured file; "Redirect" elements are followed.
    // A source that cannot be loaded or parsed gives true (record unchanged) and its error id.
    bool GetTerminalByPort(uint16_t port, CDeviceInfo* record, int32_t* errorId = nullptr,
                           const std::string& filePath = std::string());
    // The "MacMappingFilePath" text after redirections, or "".
    std::string GetMacMappingFilePath(const std::string& filePath = std::string());
    // which 0 "EnableDebugOutput", 1 "EnableEventLogOutput"; other values give false. Refreshes the
    // process-wide switches.
    bool ReadOutputFlag(int which);
    bool IsDebugOutputEnabled();
    bool IsEventLogOutputEnabled();
    std::string GetDebugToFileOutput();
    // The connection type of the first entry with that port, else 7 (UNKNOWN).
    int32_t GetConnectionTypeByPort(uint16_t port);
    std::string GetConfigFilePath();
    // A text makes the readers that accept it parse it instead of the file (true); null clears it (false).
    bool SetXmlText(const char* text);

    static int32_t ConnectionTypeFromText(const char* text);
    // Clears size bytes of buffer and copies the written text (display: the display text) into it,
    // always terminated within size. Returns buffer.
    static char* ConnectionTypeToText(int32_t value, char* buffer, std::size_t size, bool display);

    // ---- writers (the configured file only) ----
    // type 0 "EnableDebugOutput", 1 "EnableEventLogOutput", 2 "SearchLANDevices".
    bool SetOutputFlag(int type, bool value);
    void SetDebugOutput(bool value);
    void SetEventLogOutput(bool value);
    // A non-empty path is stored; an empty one removes the element.
    void SetDebugToFileOutput(const std::string& path);
    bool AddTerminal(const CDeviceInfo* record);
    bool UpdateTerminal(const CDeviceInfo* record);
    bool RemoveTerminal(const CDeviceInfo* record);
    bool TerminalExists(const CDeviceInfo* record);
    bool PortExists(uint16_t port);

    // errno read right after the last save (0 after a good one).
    uint32_t GetLastSaveError() const { return m_LastError; }

private:
    std::string m_ConfigPath;
    std::string m_XmlText;
    uint32_t m_LastError = 0;
};
