#pragma once
// One terminal or card reader as discovery found it or the configuration names it.
#include <cstdint>
#include <string>

// Kinds of terminal connection (values of CDeviceInfo::ConnectionType).
struct ConnType {
    enum : int32_t {
        HID_UNSECURE = 0,
        HID_SECURE = 1,
        SERIAL = 2,
        LAN = 3,
        PCSC = 4,
        USB = 5,
        LAN2DUROR = 6,
        UNKNOWN = 7,
    };
};

// The AdditionalInfo text with the IP and MAC address taken from it.
struct CAdditionalInfo {
    std::string AdditionalInfo;
    std::string IPAddress;
    std::string MACAddress;
};

class CDeviceInfo {
public:
    CDeviceInfo() = default;
    CDeviceInfo(const CDeviceInfo&) = default;
    CDeviceInfo& operator=(const CDeviceInfo&) = default;
    virtual ~CDeviceInfo();

    // Numeric fields, read and set in place by their users.
    int32_t ConnectionType = ConnType::UNKNOWN;

private:
    CAdditionalInfo m_AddressInfo;
    std::string m_LogicalName;
    std::string m_Name;

public:
    uint16_t SicctVersion = 0;  // major in the high byte (1.20 = 0x0114)
    uint16_t Port = 0;          // configured CT-API port, 0 when none
    uint16_t SicctPort = 0;     // TCP port of the SICCT service, host order

private:
    std::string m_CtApiDllName;

public:
    int32_t UseHIDHandshake = 1;

    // Accessors on a record that may be missing: getters give "", 0 or UNKNOWN, setters do nothing.
    static int32_t GetConnectionType(const CDeviceInfo* d);
    static std::string GetAdditionalInfo(const CDeviceInfo* d);
    static std::string GetIPAddress(const CDeviceInfo* d);
    static std::string GetMACAddress(const CDeviceInfo* d);
    static std::string GetLogicalName(const CDeviceInfo* d);
    static std::string GetName(const CDeviceInfo* d);
    static uint16_t GetSicctVersion(const CDeviceInfo* d);
    static uint16_t GetPort(const CDeviceInfo* d);
    static uint16_t GetSicctPort(const CDeviceInfo* d);
    static std::string GetCtApiDllName(const CDeviceInfo* d);

    static void SetConnectionType(CDeviceInfo* d, int32_t value);
    // Stores the text; "IP-Address=...;" and "MAC-Address=...;" update the addresses when non-empty.
    static void SetAdditionalInfo(CDeviceInfo* d, const std::string& text);
    // Takes the three texts as they are (no parsing); the MAC is upper-cased.
    static void SetAddressInfo(CDeviceInfo* d, const CAdditionalInfo& info);
    static void SetLogicalName(CDeviceInfo* d, const std::string& text);
    static void SetName(CDeviceInfo* d, const std::string& text);
    static void SetSicctVersion(CDeviceInfo* d, uint16_t value);
    static void SetPort(CDeviceInfo* d, uint16_t value);
    static void SetSicctPort(CDeviceInfo* d, uint16_t value);
    static void SetCtApiDllName(CDeviceInfo* d, const std::string& text);
    static void SetUseHIDHandshake(CDeviceInfo* d, int32_t value);

    // The same on a record that is known to exist.
    int32_t GetConnectionType() const { return ConnectionType; }
    std::string GetAdditionalInfo() const { return m_AddressInfo.AdditionalInfo; }
    std::string GetIPAddress() const { return m_AddressInfo.IPAddress; }
    std::string GetMACAddress() const { return m_AddressInfo.MACAddress; }
    std::string GetLogicalName() const { return m_LogicalName; }
    std::string GetName() const { return m_Name; }
    uint16_t GetSicctVersion() const { return SicctVersion; }
    uint16_t GetPort() const { return Port; }
    uint16_t GetSicctPort() const { return SicctPort; }
    std::string GetCtApiDllName() const { return m_CtApiDllName; }
    bool GetUseHIDHandshake() const { return UseHIDHandshake != 0; }

    void SetConnectionType(int32_t value) { ConnectionType = value; }
    void SetAdditionalInfo(const std::string& text) { SetAdditionalInfo(this, text); }
    void SetAddressInfo(const CAdditionalInfo& info) { SetAddressInfo(this, info); }
    void SetLogicalName(const std::string& text) { m_LogicalName = text; }
    void SetName(const std::string& text) { m_Name = text; }
    void SetSicctVersion(uint16_t value) { SicctVersion = value; }
    void SetPort(uint16_t value) { Port = value; }
    void SetSicctPort(uint16_t value) { SicctPort = value; }
    void SetCtApiDllName(const std::string& text) { m_CtApiDllName = text; }
    void SetUseHIDHandshake(int32_t value) { UseHIDHandshake = value; }
};
