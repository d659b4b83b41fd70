#pragma once
// One IPv4 address in network byte order with the netmask arithmetic of the adapter list:
// network part, host part and directed broadcast.
#include <netinet/in.h>

#include <cstdint>

class CIPv4Address {
public:
    // Kinds of Mask.
    static constexpr int kNetwork = 1;    // address AND mask
    static constexpr int kHost = 2;       // address AND NOT mask
    static constexpr int kBroadcast = 3;  // (address AND mask) OR NOT mask

    CIPv4Address() = default;  // 0.0.0.0
    CIPv4Address(const CIPv4Address&) = default;
    CIPv4Address& operator=(const CIPv4Address&) = default;

    // The stored value in place, in network byte order.
    uint32_t& Value() { return m_Address.s_addr; }
    const uint32_t& Value() const { return m_Address.s_addr; }
    in_addr& InAddr() { return m_Address; }
    const in_addr& InAddr() const { return m_Address; }
    in_addr* InAddrPtr() { return &m_Address; }
    const in_addr* InAddrPtr() const { return &m_Address; }

    // False only for 255.255.255.255 (also what inet_addr makes of a text it cannot read).
    bool IsValid() const;

    // The address combined with mask by kind; another kind gives 0.0.0.0.
    CIPv4Address Mask(int kind, uint32_t maskHostOrder) const;
    // Dotted text read with inet_addr; a null text gives 0.0.0.0.
    CIPv4Address Mask(int kind, const char* maskText) const;
    CIPv4Address Mask(int kind, const CIPv4Address& mask) const;
    CIPv4Address Mask(int kind, const in_addr& mask) const;
    // The same rule on plain values (both in the same byte order).
    static uint32_t Mask(int kind, uint32_t address, uint32_t mask);

private:
    static CIPv4Address FromValue(uint32_t valueNet);

    in_addr m_Address{};
};
