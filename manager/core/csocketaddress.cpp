#include "manager/core/csocketaddress.h"

#include <arpa/inet.h>

#include <cstring>

static_assert(sizeof(sockaddr_in) == 16, "the IPv4 socket address is 16 bytes");

void CSocketAddress::Fill(uint32_t addressNet, uint16_t portHostOrder, int family) {
    std::memset(&m_Address, 0, sizeof m_Address);
    m_Address.sin_family = static_cast<sa_family_t>(family);
    m_Address.sin_port = htons(portHostOrder);
    m_Address.sin_addr.s_addr = addressNet;
}

CSocketAddress::CSocketAddress(uint32_t addressHostOrder, uint16_t portHostOrder, int family) {
    Fill(htonl(addressHostOrder), portHostOrder, family);
}

CSocketAddress::CSocketAddress(const char* dottedText, uint16_t portHostOrder) {
    Fill(dottedText ? inet_addr(dottedText) : INADDR_NONE, portHostOrder, AF_INET);
}

CSocketAddress::CSocketAddress(const CIPv4Address& address, uint16_t portHostOrder, int family) {
    Fill(address.Value(), portHostOrder, family);
}

CSocketAddress::CSocketAddress(const in_addr& address, uint16_t portHostOrder, int family) {
    Fill(address.s_addr, portHostOrder, family);
}

void CSocketAddress::SetAddress(uint32_t addressHostOrder) { m_Address.sin_addr.s_addr = htonl(addressHostOrder); }

void CSocketAddress::SetAddress(const char* dottedText) {
    m_Address.sin_addr.s_addr = dottedText ? inet_addr(dottedText) : INADDR_NONE;
}

void CSocketAddress::SetAddress(const CIPv4Address& address) { m_Address.sin_addr.s_addr = address.Value(); }

void CSocketAddress::SetAddress(const in_addr& address) { m_Address.sin_addr = address; }
