#pragma once
// Utilities on the service-discovery formats: fill functions, the 16-byte request datagram,
// a service-information record with presence flags, its parser and validator, an id lookup.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "duror/common/serviceinforecord.h"

// Request body with version 1.20, address 0.0.0.0, reply port 4742; nothing for a missing request.
void FillServiceDiscoveryRequest(uint8_t* request14);
// The template of a fresh ServiceInfoRecord; nothing for a missing record.
void FillServiceInfoRecord(uint8_t* record72);
// Service id -> value (0xFFFF for an unknown id); false only for a missing out pointer.
bool MapServiceId(int id, uint16_t* value);
// Size of a service id table entry.
int GetServiceIdEntrySize();

// A0 0E 80 02 vv vv 81 04 aa aa aa aa 82 02 pp pp.
class ServiceDiscoveryDatagram {
public:
    ServiceDiscoveryDatagram() = default;

    void Init(uint32_t ipv4, uint16_t replyPort, uint16_t version);  // host order values
    void InitFromText(const char* ipv4, uint16_t replyPort, uint16_t version);

    bool IsDatagram() const { return m_Bytes[0] == 0xA0; }
    uint32_t GetIPAddress() const;
    uint16_t GetReplyPort() const;
    uint16_t GetVersion() const;
    void SetIPAddress(uint32_t ipv4);
    void SetReplyPort(uint16_t port);
    void SetVersion(uint16_t version);

    // The bytes to send for the record's version: the bare body for 1.00 and 1.10, the whole
    // datagram for 1.20, none for any other version.
    const uint8_t* GetSendData() const;
    size_t GetSendLength() const;

    const uint8_t* Bytes() const { return m_Bytes; }

private:
    uint8_t m_Bytes[16] = {};
};

class CServiceInfo {
public:
    static constexpr uint32_t FLAG_VERSION = 0x01;
    static constexpr uint32_t FLAG_IPADDRESS = 0x02;
    static constexpr uint32_t FLAG_PORT = 0x04;
    static constexpr uint32_t FLAG_NAME = 0x08;
    static constexpr uint32_t FLAG_MAC = 0x10;
    static constexpr uint32_t FLAGS_COMPLETE = 0x1F;

    CServiceInfo() = default;
    CServiceInfo(const char* name, uint32_t ipv4, const uint8_t* mac, uint16_t port, uint16_t version);
    CServiceInfo(const char* name, const char* ipv4, const uint8_t* mac, uint16_t port, uint16_t version);

    void SetVersion(uint16_t version);
    void SetIPAddress(uint32_t ipv4);
    void SetIPAddress(const char* ipv4);
    void SetPort(uint16_t port);
    void SetMACAddress(const uint8_t* mac);
    void SetName(const char* name, size_t length);
    void AddProtocol(uint8_t id);
    bool SetProtocolAt(int index, uint8_t id);
    bool RemoveProtocolAt(int index);
    uint8_t GetBestProtocol() const;
    bool SetProtocols(const uint8_t* value, size_t length);
    void Clear();
    bool IsComplete() const { return (m_Flags & FLAGS_COMPLETE) == FLAGS_COMPLETE; }
    bool Parse(const uint8_t* answer, size_t length);
    static bool Validate(const uint8_t* answer, size_t length);

    uint32_t GetFlags() const { return m_Flags; }
    uint16_t GetVersion() const { return m_Version; }
    uint32_t GetIPAddress() const { return m_IPAddress; }
    const uint8_t* GetMACAddress() const { return m_MAC; }
    const char* GetName() const { return m_Name; }
    uint16_t GetPort() const { return m_Port; }
    const std::vector<uint8_t>& GetProtocols() const { return m_Protocols; }

private:
    uint32_t m_Flags = 0;
    uint16_t m_Version = 0;
    uint32_t m_IPAddress = 0;
    uint8_t m_MAC[6] = {};
    char m_Name[33] = {};
    uint16_t m_Port = 0;
    std::vector<uint8_t> m_Protocols;
};
