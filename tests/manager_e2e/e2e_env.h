#pragma once
// The end-to-end test's world, made by main() before any thread exists: the test's own network
// namespace with the bridge tbr0 (198.18.0.1/15), the terminal hosts T1..T6 behind it, and a
// duror.xml in the temporary shared data folder.
#include <memory>
#include <string>
#include <vector>

#include "testing/sicct_sim/sicct_sim.h"
#include "tests/manager_e2e/testhosts.h"

namespace e2e {

inline constexpr const char* kBridge = "tbr0";
inline constexpr const char* kBridgeCidr = "198.18.0.1/15";

struct HostPlan {
    const char* name;
    const char* cidr;
    sicctsim::TerminalDescription terminal;
    bool silent;
};

struct Environment {
    std::string enterError;    // the namespace could not be entered
    bool guardRefused = false; // ... because the guard refused it
    std::string setupError;    // links, hosts or files could not be made
    std::vector<HostPlan> plans;
    std::vector<std::unique_ptr<TestHost>> hosts;  // in the order of plans
};

Environment& Env();

// The maker's prefix, the first excluded prefix, and a foreign one that is neither.
std::string MakerPrefix();
std::string ExcludedPrefix();
inline constexpr const char* kForeignPrefix = "0E:11:22";

// Enters the namespace and builds the world; errors end up in Env().
void BuildWorld();

// True when the calling thread stands in the test's own namespace: not the one the harness
// started from, not pid 1's, only lo, the bridge and the harness's links, and every IPv4
// address in 127.0.0.0/8 or 198.18.0.0/15.
bool InOwnNamespace(std::string* why);

}  // namespace e2e
