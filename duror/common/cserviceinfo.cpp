/*
 * Builds and reads the tag-length-value records of a service discovery exchange: a tag byte, a
 * length byte, then the value, with numbers in big-endian order. ServiceDiscoveryDatagram holds a
 * request in a fixed 16-byte layout that Init writes and the accessors address by offset.
 * CServiceInfo decodes an answer: Parse clears the object and calls the setters, which record in
 * m_Flags what was found, while Validate walks the same bytes more strictly and stores nothing.
 */
#include "duror/common/cserviceinfo.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace {

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Get32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint32_t ParseDotted(const char* text) { return ntohl(inet_addr(text)); }

}  // namespace

void FillServiceDiscoveryRequest(uint8_t* r) {
    if (!r) return;
    static const uint8_t kBody[14] = {0x80, 0x02, 0x01, 0x14, 0x81, 0x04, 0x00,
                                      0x00, 0x00, 0x00, 0x82, 0x02, 0x12, 0x86};
    std::memcpy(r, kBody, sizeof(kBody));
}

void FillServiceInfoRecord(uint8_t* r) {
    if (!r) return;
    // r must have room for 72 bytes. Each header sits where the previous value ends: 0x84 at 18
    // with 0x20 (32) value bytes puts 0x82 at 52. Apart from the version 0x0114, the values stay
    // zero.
    std::memset(r, 0, 72);
    r[0] = 0x80; r[1] = 0x02; r[2] = 0x01; r[3] = 0x14;
    r[4] = 0x81; r[5] = 0x04;
    r[10] = 0x83; r[11] = 0x06;
    r[18] = 0x84; r[19] = 0x20;
    r[52] = 0x82; r[53] = 0x02;
}

bool MapServiceId(int id, uint16_t* value) {
    if (!value) return false;
    static const struct {
        int id;
        uint16_t value;
    } kTable[] = {{101, 0xA164}, {102, 0xA264}, {103, 0x0067}, {104, 0x0069}, {105, 0x006A}, {106, 0x006C},
                  {107, 0x006D}, {108, 0x006E}, {109, 0x006F}, {201, 0x0162}, {202, 0x0064}, {203, 0x0164},
                  {204, 0x0090}, {205, 0x0190}, {206, 0x0090}, {207, 0x0190}};
    *value = 0xFFFF;
    // An id not in the table keeps 0xFFFF and still returns true; false means only that value was
    // null. Some ids share a value, such as 204 and 206, so the mapping cannot be reversed.
    for (const auto& e : kTable) {
        if (e.id == id) *value = e.value;
    }
    return true;
}

int GetServiceIdEntrySize() { return 24; }

// ---- ServiceDiscoveryDatagram ----

void ServiceDiscoveryDatagram::Init(uint32_t ipv4, uint16_t replyPort, uint16_t version) {
    std::memset(m_Bytes, 0, sizeof(m_Bytes));
    // The outer length 0x0E is 14: 4 bytes for the version element, 6 for the address, 4 for the
    // port. The accessors and GetSendData rely on these offsets.
    m_Bytes[0] = 0xA0; m_Bytes[1] = 0x0E;
    m_Bytes[2] = 0x80; m_Bytes[3] = 0x02;
    Put16(m_Bytes + 4, version);
    m_Bytes[6] = 0x81; m_Bytes[7] = 0x04;
    Put32(m_Bytes + 8, ipv4);
    m_Bytes[12] = 0x82; m_Bytes[13] = 0x02;
    Put16(m_Bytes + 14, replyPort);
}

void ServiceDiscoveryDatagram::InitFromText(const char* ipv4, uint16_t replyPort, uint16_t version) {
    if (!ipv4 || !*ipv4) {
        std::memset(m_Bytes, 0, sizeof(m_Bytes));
        return;
    }
    Init(ParseDotted(ipv4), replyPort, version);
}

uint32_t ServiceDiscoveryDatagram::GetIPAddress() const { return IsDatagram() ? Get32(m_Bytes + 8) : 0; }
uint16_t ServiceDiscoveryDatagram::GetReplyPort() const { return IsDatagram() ? Get16(m_Bytes + 14) : 0; }
uint16_t ServiceDiscoveryDatagram::GetVersion() const { return IsDatagram() ? Get16(m_Bytes + 4) : 0; }
// The setters overwrite value bytes only; the tags and lengths around them come from Init.
void ServiceDiscoveryDatagram::SetIPAddress(uint32_t ipv4) { Put32(m_Bytes + 8, ipv4); }
void ServiceDiscoveryDatagram::SetReplyPort(uint16_t port) { Put16(m_Bytes + 14, port); }
void ServiceDiscoveryDatagram::SetVersion(uint16_t version) { Put16(m_Bytes + 4, version); }

const uint8_t* ServiceDiscoveryDatagram::GetSendData() const {
    // Versions 0x0100 and 0x010A go out without the two-byte outer header, so sending starts at
    // offset 2 and GetSendLength gives 16 - 2 = 14. Both switches must list the same versions; an
    // unlisted one gives null and 0. The pointer refers to the object's own bytes.
    switch (GetVersion()) {
    case 0x0100:
    case 0x010A: return m_Bytes + 2;
    case 0x0114: return m_Bytes;
    default: return nullptr;
    }
}

size_t ServiceDiscoveryDatagram::GetSendLength() const {
    switch (GetVersion()) {
    case 0x0100:
    case 0x010A: return 14;
    case 0x0114: return 16;
    default: return 0;
    }
}

// ---- CServiceInfo ----

CServiceInfo::CServiceInfo(const char* name, uint32_t ipv4, const uint8_t* mac, uint16_t port, uint16_t version)
    : m_Flags(FLAG_VERSION | FLAG_IPADDRESS | FLAG_PORT), m_Version(version), m_IPAddress(ipv4), m_Port(port) {
    // Version, address and port count as set whatever their value, even 0; the MAC address and the
    // name get their flags from these setters, which clear them for null.
    SetMACAddress(mac);
    SetName(name, 32);
}

CServiceInfo::CServiceInfo(const char* name, const char* ipv4, const uint8_t* mac, uint16_t port, uint16_t version)
    : CServiceInfo(name, ipv4 ? ParseDotted(ipv4) : 0u, mac, port, version) {}

void CServiceInfo::SetVersion(uint16_t version) {
    m_Version = version;
    m_Flags |= FLAG_VERSION;
}

void CServiceInfo::SetIPAddress(uint32_t ipv4) {
    m_IPAddress = ipv4;
    m_Flags |= FLAG_IPADDRESS;
}

void CServiceInfo::SetIPAddress(const char* ipv4) { SetIPAddress(ipv4 ? ParseDotted(ipv4) : 0u); }

void CServiceInfo::SetPort(uint16_t port) {
    m_Port = port;
    m_Flags |= FLAG_PORT;
}

void CServiceInfo::SetMACAddress(const uint8_t* mac) {
    std::memset(m_MAC, 0, sizeof(m_MAC));
    if (mac) {
        std::memcpy(m_MAC, mac, sizeof(m_MAC));
        m_Flags |= FLAG_MAC;
    } else {
        m_Flags &= ~FLAG_MAC;
    }
}

void CServiceInfo::SetName(const char* name, size_t length) {
    std::memset(m_Name, 0, sizeof(m_Name));
    if (!name) {
        m_Flags &= ~FLAG_NAME;
        return;
    }
    size_t n = std::min<size_t>(length, 32);
    // Stops at length or at a terminator, whichever comes first, so a value straight from an
    // answer needs no terminator. Testing i before name[i] keeps the read within it.
    for (size_t i = 0; i < n && name[i] != '\0'; ++i) m_Name[i] = name[i];
    m_Flags |= FLAG_NAME;
}

void CServiceInfo::AddProtocol(uint8_t id) { m_Protocols.push_back(id); }

bool CServiceInfo::SetProtocolAt(int index, uint8_t id) {
    if (index < 0 || static_cast<size_t>(index) >= m_Protocols.size()) return false;
    m_Protocols[static_cast<size_t>(index)] = id;
    return true;
}

bool CServiceInfo::RemoveProtocolAt(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_Protocols.size()) return false;
    m_Protocols.erase(m_Protocols.begin() + index);
    return true;
}

uint8_t CServiceInfo::GetBestProtocol() const {
    if (m_Protocols.empty()) return 0;
    return *std::max_element(m_Protocols.begin(), m_Protocols.end());
}

bool CServiceInfo::SetProtocols(const uint8_t* value, size_t length) {
    m_Protocols.clear();
    if (!value) return false;
    size_t pos = 0;
    while (pos + 1 < length) {
        // 8A 01 02 8A 01 04 yields the protocols 2 and 4. Other tags are skipped by their length;
        // an element running past the end stops the walk, and those found so far are kept.
        const size_t len = value[pos + 1];
        if (pos + 2 + len > length) break;
        if (value[pos] == 0x8A && len == 1) m_Protocols.push_back(value[pos + 2]);
        pos += 2 + len;
    }
    return !m_Protocols.empty();
}

void CServiceInfo::Clear() {
    m_Flags = 0;
    m_Version = 0;
    m_IPAddress = 0;
    std::memset(m_MAC, 0, sizeof(m_MAC));
    std::memset(m_Name, 0, sizeof(m_Name));
    m_Port = 0;
    m_Protocols.clear();
}

bool CServiceInfo::Parse(const uint8_t* answer, size_t length) {
    // Cleared first, so a reused object keeps nothing from an earlier answer, even when the input
    // is refused.
    Clear();
    if (!answer || length < 2) return false;
    size_t pos = 0;
    while (pos < length - 1) {
        const uint8_t tag = answer[pos];
        const size_t len = answer[pos + 1];
        if (tag == 0xA1 && pos == 0) {
            // Steps into the outer element instead of over it. This holds at the start only; a
            // later 0xA1 is skipped as unknown.
            pos = 2;
            continue;
        }
        const size_t next = pos + len + 2;
        const bool fits = next <= length;
        const uint8_t* value = answer + pos + 2;
        // An element that overruns the input is not stored, and next then lies past the end, which
        // ends the loop. With repeated tags the last well-sized one wins.
        if (fits) {
            switch (tag) {
            case 0x80:
                if (len == 2) SetVersion(Get16(value));
                break;
            case 0x81:
                if (len == 4) SetIPAddress(Get32(value));
                break;
            case 0x82:
                if (len == 2) SetPort(Get16(value));
                break;
            case 0x83:
                if (len == 6) SetMACAddress(value);
                break;
            case 0x84:
                if (len <= 32) SetName(reinterpret_cast<const char*>(value), len);
                break;
            case 0x85:
            case 0xA3:
                SetProtocols(value, len);
                break;
            default:
                break;
            }
        }
        pos = next;
    }
    return IsComplete();
}

bool CServiceInfo::Validate(const uint8_t* answer, size_t length) {
    if (!answer || length < 2) return false;
    uint32_t flags = 0;
    size_t pos = 0;
    while (pos < length - 1) {
        const uint8_t tag = answer[pos];
        const size_t len = answer[pos + 1];
        if (tag == 0xA1 && pos == 0) {
            // Unlike in Parse, the outer length must match the input exactly: 0x0E needs 16 bytes.
            if (len + 2 != length) return false;
            pos = 2;
            continue;
        }
        const size_t next = pos + len + 2;
        const bool fits = next <= length;
        switch (tag) {
        case 0x80:
            // A wrong size refuses the whole answer, where Parse would skip just this element.
            if (len != 2) return false;
            if (fits) flags |= FLAG_VERSION;
            break;
        case 0x81:
            if (len != 4) return false;
            if (fits) flags |= FLAG_IPADDRESS;
            break;
        case 0x82:
            if (len != 2) return false;
            if (fits) flags |= FLAG_PORT;
            break;
        case 0x83:
            if (len != 6) return false;
            if (fits) flags |= FLAG_MAC;
            break;
        case 0x84:
            if (len > 32) return false;
            if (fits) flags |= FLAG_NAME;
            break;
        case 0x85:
        case 0xA3:
            // Protocol lists set no flag, so their absence does not count against an answer; one
            // cut short is refused.
            if (!fits) return false;
            break;
        default:
            break;
        }
        pos = next;
    }
    return (flags & FLAGS_COMPLETE) == FLAGS_COMPLETE;
}
