#pragma once
// Simulated terminal hosts of the end-to-end test: each one a child process forked while the test
// process still has one thread, standing in a network namespace of its own and joined to the
// test's bridge by a veth pair. The child runs the simulator's UDP discovery responder and takes
// its orders (answer, stay silent, report what arrived) over a pipe.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/sicct_sim/sicct_sim.h"

namespace e2e {

// Name of the host's link inside its own namespace. It carries the harness's link prefix, so that
// the simulator's namespace guard accepts the host's namespace.
inline constexpr const char* kHostLink = "tsyveth0";

class TestHost {
public:
    // Forks the child; it unshares its network namespace and waits for its link. Null on failure.
    static std::unique_ptr<TestHost> Fork(const std::string& cidr, const sicctsim::TerminalDescription& terminal,
                                          bool silent, std::string* error);
    // Stops the child by its pid (SIGTERM, then wait).
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // Creates the veth pair, moves the far end into the child, joins the near end (nearName) to the
    // bridge, then lets the child set its address and start answering. True once the child is ready.
    bool Attach(const std::string& bridge, const std::string& nearName, std::string* error);
    bool SetSilent(bool silent);
    // Every datagram the responder received so far, in order.
    std::vector<sicctsim::ReceivedDatagram> Received();

    pid_t pid() const { return pid_; }

private:
    TestHost() = default;
    bool Command(char command, std::string* reply);

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

}  // namespace e2e
