#pragma once
// What the dialog tests and the dialog pictures share about the simulated terminal.
#include <string>

#include "platform/timing.h"
#include "testing/sicct_sim/sicct_sim.h"

namespace dialogtest {

// The administration client's waits in milliseconds, so that a dialog's run ends quickly.
inline void ShortenAdminWaits(platform::TimingPolicy& t) {
    t.adminWaitStepMs = 5;
    t.adminReceiveStepMs = 10;
    t.adminAnswerPauseMs = 1;
    t.adminCloseDelayMs = 5;
    t.adminThreadJoinMs = 3000;
}

// Starts the simulator as a TLS terminal that speaks TLS 1.0 to 1.2.
inline bool StartTlsTerminal(sicctsim::SicctServer& server, std::string* error) {
    sicctsim::ServerOptions o;
    o.mode = sicctsim::TlsMode::Tls;
    o.minVersion = TLS1_VERSION;
    o.maxVersion = TLS1_2_VERSION;
    return server.Start(o, error);
}

}  // namespace dialogtest
