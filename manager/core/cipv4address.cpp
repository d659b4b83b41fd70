#include "manager/core/cipv4address.h"

#include <arpa/inet.h>

bool CIPv4Address::IsValid() const { return m_Address.s_addr != INADDR_NONE; }

uint32_t CIPv4Address::Mask(int kind, uint32_t address, uint32_t mask) {
    switch (kind) {
        case kNetwork:
            return address & mask;
        case kHost:
            return address & ~mask;
        case kBroadcast:
            return (address & mask) | ~mask;
        default:
            return 0;
    }
}

CIPv4Address CIPv4Address::FromValue(uint32_t valueNet) {
    CIPv4Address a;
    a.m_Address.s_addr = valueNet;
    return a;
}

CIPv4Address CIPv4Address::Mask(int kind, uint32_t maskHostOrder) const {
    return FromValue(Mask(kind, m_Address.s_addr, htonl(maskHostOrder)));
}

CIPv4Address CIPv4Address::Mask(int kind, const char* maskText) const {
    if (!maskText) return CIPv4Address();
    return FromValue(Mask(kind, m_Address.s_addr, inet_addr(maskText)));
}

CIPv4Address CIPv4Address::Mask(int kind, const CIPv4Address& mask) const {
    return FromValue(Mask(kind, m_Address.s_addr, mask.m_Address.s_addr));
}

CIPv4Address CIPv4Address::Mask(int kind, const in_addr& mask) const {
    return FromValue(Mask(kind, m_Address.s_addr, mask.s_addr));
}
