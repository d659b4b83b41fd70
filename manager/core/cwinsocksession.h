#pragma once
// The start-up guard of the socket library. Linux sockets need no start-up, so the session is
// started at once; only Cleanup's results are kept for callers that test them. SIGPIPE is ignored
// by main, not here.
#include <cstdint>

class CWinSockSession {
public:
    static constexpr int kNotInitialised = 10093;  // Cleanup without a started session

    explicit CWinSockSession(uint16_t version = 0x0202);  // the version is not used

    // 0; the session is started.
    int Startup(uint16_t version);
    // 0 and no longer started, or kNotInitialised when not started.
    int Cleanup();
    bool Started() const { return m_Started; }

private:
    bool m_Started = false;
};
