#pragma once
// The settings the SICCT administration client reads, behind an interface so that tests give
// their own values. Production reads the current user's key "SOFTWARE\Verolt\Lumark".
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class IAdminSettings {
public:
    virtual ~IAdminSettings() = default;
    // "Protocol-ID": 0 means the terminal's own id.
    virtual uint32_t ProtocolId() = 0;
    // "MaxDataPacketSize": 0 means no cap.
    virtual uint32_t MaxDataPacketSize() = 0;
    // "TerminalCaFile": a PEM file of trust anchors; empty means pin on first use.
    virtual std::string TerminalCaFile() = 0;
};

// Value name of the CA file setting.
constexpr const char kTerminalCaFileValue[] = "TerminalCaFile";

// Reads the registry each time (the hive as it is now).
class RegistryAdminSettings : public IAdminSettings {
public:
    uint32_t ProtocolId() override;
    uint32_t MaxDataPacketSize() override;
    std::string TerminalCaFile() override;
};

// DWORDs and strings by name; a missing name gives the default (0 or "").
class FakeSettings : public IAdminSettings {
public:
    void SetDword(const std::string& name, uint32_t value);
    void SetString(const std::string& name, const std::string& value);
    uint32_t Dword(const std::string& name, uint32_t def = 0);

    uint32_t ProtocolId() override;
    uint32_t MaxDataPacketSize() override;
    std::string TerminalCaFile() override;

private:
    std::mutex m_Mutex;
    std::map<std::string, uint32_t> m_Dwords;
    std::map<std::string, std::string> m_Strings;
};
