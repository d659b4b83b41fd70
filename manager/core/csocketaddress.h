#pragma once
// One IPv4 socket address record (16 bytes: family in host order, port and address in network
// byte order, 8 zero bytes). Every constructor zero-fills the record first.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "manager/core/cipv4address.h"

class CSocketAddress {
public:
    CSocketAddress(uint32_t addressHostOrder, uint16_t portHostOrder, int family);
    // Family AF_INET; a null text gives INADDR_NONE.
    CSocketAddress(const char* dottedText, uint16_t portHostOrder);
    CSocketAddress(const CIPv4Address& address, uint16_t portHostOrder, int family);
    CSocketAddress(const in_addr& address, uint16_t portHostOrder, int family);
    CSocketAddress(const CSocketAddress&) = default;
    CSocketAddress& operator=(const CSocketAddress&) = default;

    void SetAddress(uint32_t addressHostOrder);
    // A null text gives 255.255.255.255.
    void SetAddress(const char* dottedText);
    void SetAddress(const CIPv4Address& address);
    void SetAddress(const in_addr& address);

    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&m_Address); }
    sockaddr* Get() { return reinterpret_cast<sockaddr*>(&m_Address); }
    const sockaddr_in& In() const { return m_Address; }
    sockaddr_in& In() { return m_Address; }
    static constexpr socklen_t Length() { return sizeof(sockaddr_in); }

private:
    void Fill(uint32_t addressNet, uint16_t portHostOrder, int family);

    sockaddr_in m_Address{};
};
