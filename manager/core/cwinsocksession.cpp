#include "manager/core/cwinsocksession.h"

CWinSockSession::CWinSockSession(uint16_t /*version*/) : m_Started(true) {}

int CWinSockSession::Startup(uint16_t /*version*/) {
    m_Started = true;
    return 0;
}

int CWinSockSession::Cleanup() {
    if (!m_Started) return kNotInitialised;
    m_Started = false;
    return 0;
}
