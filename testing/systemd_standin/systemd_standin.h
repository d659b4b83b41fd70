#pragma once
// Stand-in for systemd's service manager on a private bus: a dbus-daemon that the test starts
// itself, and the manager and unit objects on it (LoadUnit, StartUnit, StopUnit; LoadState,
// ActiveState, FreezerState). Start and stop run through scripted steps: each read of ActiveState
// during a transition counts one step.
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace systemd_standin {

// A dbus-daemon on a socket in a temporary folder; killed by its pid when destroyed.
class PrivateBus {
public:
    static std::unique_ptr<PrivateBus> Start(std::string* error = nullptr);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    const std::string& address() const { return address_; }

private:
    PrivateBus() = default;
    pid_t pid_ = -1;
    std::string dir_;
    std::string address_;
};

struct UnitState {
    std::string loadState = "loaded";
    std::string activeState = "inactive";
    std::string freezerState = "running";
    int stepsLeft = 0;           // reads of ActiveState until a transition ends
    std::string target;          // the state a transition ends in
};

class Standin {
public:
    // Connects to the bus at address, takes the name org.freedesktop.systemd1 and serves the given
    // units (all other names load as "not-found") on a thread of its own.
    static std::unique_ptr<Standin> Start(const std::string& address, const std::vector<std::string>& units,
                                          std::string* error = nullptr);
    ~Standin();
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    void SetState(const std::string& unit, const std::string& active, const std::string& freezer = "running");
    UnitState State(const std::string& unit);
    // Reads of ActiveState a start or stop takes (0: at once).
    void SetTransitionSteps(int steps);
    // The next n property reads fail (-1: all of them until set to 0).
    void FailQueries(int n);
    void FailStop(bool fail);
    // "LoadUnit name", "StartUnit name mode", "StopUnit name mode", in order.
    std::vector<std::string> Calls();

    struct Impl;  // the bus objects and the scripted state

private:
    Standin() = default;
    std::unique_ptr<Impl> impl_;
};

}  // namespace systemd_standin
