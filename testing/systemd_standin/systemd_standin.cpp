/*
 * Runs a private message bus as a child process and answers on it as the service manager.
 * PrivateBus::Start has to come first, since Standin::Start needs its address. After that a worker
 * thread drives the connection and its callbacks read and change the scripted state, while the
 * test changes or inspects the same state through Standin's methods; one mutex in Impl guards it.
 * A start or stop request only begins a transition, and it is the client's own reads of
 * ActiveState that move it on, so timing doesn't affect the outcome.
 */
#include "testing/systemd_standin/systemd_standin.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

extern char** environ;

namespace systemd_standin {

namespace {

constexpr const char* kName = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kUnitPrefix = "/org/freedesktop/systemd1/unit";

// Takes the error number as an argument because posix_spawn returns it and sd-bus returns it
// negated, rather than leaving it in errno.
std::string Errno(const char* what, int e) { return std::string(what) + ": " + std::strerror(e); }

}  // namespace

std::unique_ptr<PrivateBus> PrivateBus::Start(std::string* error) {
    char dirTemplate[] = "/tmp/brenvik-bus-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        if (error) *error = Errno("mkdtemp", errno);
        return nullptr;
    }
    // Created before the later steps so that a return on error runs the destructor, which removes
    // the folder and ends the daemon if it was already spawned.
    std::unique_ptr<PrivateBus> bus(new PrivateBus());
    bus->dir_ = dirTemplate;
    const std::string listen = "--address=unix:path=" + bus->dir_ + "/bus";

    int fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the daemon. The copy that dup2 makes
    // as its standard output doesn't carry the flag and stays open.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        if (error) *error = Errno("pipe", errno);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const char* argv[] = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", listen.c_str(),
                          "--print-address", nullptr};
    pid_t pid = -1;
    const int r = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the read below would never see end of file if the
    // daemon exits without printing.
    close(fds[1]);
    if (r != 0) {
        close(fds[0]);
        if (error) *error = Errno("posix_spawn dbus-daemon", r);
        return nullptr;
    }
    bus->pid_ = pid;

    // The daemon prints its address once it listens.
    std::string line;
    // Reads one byte at a time up to the newline. The limit of 10 seconds applies to each wait,
    // not to the whole line.
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        line.push_back(c);
    }
    close(fds[0]);
    if (line.empty()) {
        if (error) *error = "dbus-daemon printed no address";
        return nullptr;
    }
    bus->address_ = line;
    return bus;
}

PrivateBus::~PrivateBus() {
    // The check matters because kill with -1, the value before a spawn, would signal every process
    // the caller may signal. The wait reaps the child and lets it finish before its socket is
    // removed.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (!dir_.empty()) {
        unlink((dir_ + "/bus").c_str());
        rmdir(dir_.c_str());
    }
}

// The worker thread alone uses bus once it runs, so the mutex covers only the fields declared
// below it. stop is atomic because it is read without the mutex.
struct Standin::Impl {
    sd_bus* bus = nullptr;
    sd_bus_slot* managerSlot = nullptr;
    sd_bus_slot* unitSlot = nullptr;
    std::thread thread;
    std::atomic<bool> stop{false};

    std::mutex mutex;
    std::map<std::string, UnitState> units;
    int steps = 0;
    int failQueries = 0;
    bool failStop = false;
    std::vector<std::string> calls;

    // Caller holds the mutex.
    UnitState* Find(const std::string& unit) {
        auto it = units.find(unit);
        return it == units.end() ? nullptr : &it->second;
    }
    // Uses up one scripted failure. With 2, two reads fail and the third passes; a negative count
    // is never lowered, so it keeps failing until it is set again. Caller holds the mutex.
    bool FailNow() {
        if (failQueries == 0) return false;
        if (failQueries > 0) --failQueries;
        return true;
    }
    // Starts a transition, replacing one still under way. With steps at 0 the unit is in the
    // target state at once; with 2 it shows the during state for two reads of ActiveState. Caller
    // holds the mutex.
    void Begin(UnitState& u, const char* during, const char* target) {
        if (steps <= 0) {
            u.activeState = target;
            u.stepsLeft = 0;
            u.target.clear();
        } else {
            u.activeState = during;
            u.stepsLeft = steps;
            u.target = target;
        }
    }
};

namespace {

// Undoes the escaping of sd_bus_path_encode, so a last part of ZoqLAN2USB_2eservice becomes
// ZoqLAN2USB.service. Returns an empty string for a path that isn't below the prefix. The decoded
// string is allocated by sd-bus and has to be freed here.
std::string UnitOfPath(const char* path) {
    char* external = nullptr;
    if (sd_bus_path_decode(path, kUnitPrefix, &external) <= 0 || !external) return "";
    std::string unit = external;
    free(external);
    return unit;
}

int ReplyUnitPath(sd_bus_message* m, const char* unit) {
    char* path = nullptr;
    const int r = sd_bus_path_encode(kUnitPrefix, unit, &path);
    if (r < 0) return r;
    const int q = sd_bus_reply_method_return(m, "o", path);
    free(path);
    return q;
}

// Succeeds for unknown names too and hands out a path for them; the client learns that the unit is
// missing from its LoadState.
int LoadUnit(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* impl = static_cast<Standin::Impl*>(userdata);
    const char* unit = nullptr;
    const int r = sd_bus_message_read(m, "s", &unit);
    if (r < 0) return r;
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->calls.push_back(std::string("LoadUnit ") + unit);
    }
    return ReplyUnitPath(m, unit);
}

// Shared body of StartUnit and StopUnit. The call is recorded before any check, so refused
// requests show up in Calls() as well, and a refused request leaves the unit's state as it was.
int Job(sd_bus_message* m, void* userdata, sd_bus_error* error, bool start) {
    auto* impl = static_cast<Standin::Impl*>(userdata);
    const char* unit = nullptr;
    const char* mode = nullptr;
    const int r = sd_bus_message_read(m, "ss", &unit, &mode);
    if (r < 0) return r;
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->calls.push_back(std::string(start ? "StartUnit " : "StopUnit ") + unit + " " + mode);
        UnitState* u = impl->Find(unit);
        if (!u) return sd_bus_error_setf(error, "org.freedesktop.systemd1.NoSuchUnit", "Unit %s not found.", unit);
        if (!start && impl->failStop) return sd_bus_error_set_errno(error, EIO);
        if (start) {
            impl->Begin(*u, "activating", "active");
        } else {
            impl->Begin(*u, "deactivating", "inactive");
        }
    }
    // The reply needs an object path for the job, but no object is served there; progress shows
    // only in ActiveState.
    return sd_bus_reply_method_return(m, "o", "/org/freedesktop/systemd1/job/1");
}

int StartUnit(sd_bus_message* m, void* userdata, sd_bus_error* error) { return Job(m, userdata, error, true); }
int StopUnit(sd_bus_message* m, void* userdata, sd_bus_error* error) { return Job(m, userdata, error, false); }

int GetProperty(sd_bus*, const char* path, const char*, const char* property, sd_bus_message* reply, void* userdata,
                sd_bus_error* error) {
    auto* impl = static_cast<Standin::Impl*>(userdata);
    const std::string unit = UnitOfPath(path);
    std::string value;
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        // Comes before the property name is looked at, so a read of any of the three properties
        // uses up a scripted failure, and a failed read doesn't advance a transition.
        if (impl->FailNow()) return sd_bus_error_set_errno(error, EIO);
        UnitState* u = impl->Find(unit);
        const std::string name = property;
        if (name == "LoadState") {
            value = u ? u->loadState : "not-found";
        } else if (name == "ActiveState") {
            // The value is copied before the step is counted, so the read that ends a transition
            // still returns the old state. After a start with 2 steps, reads give activating,
            // activating, active.
            value = u ? u->activeState : "inactive";
            if (u && u->stepsLeft > 0 && --u->stepsLeft == 0) {
                u->activeState = u->target;
                u->target.clear();
            }
        } else {
            value = u ? u->freezerState : "running";
        }
    }
    return sd_bus_message_append(reply, "s", value.c_str());
}

// Accepts every path that decodes to a name, known or not, so that GetProperty can answer
// "not-found". The pointer stored in found is what the property getters receive as userdata.
int FindUnit(sd_bus*, const char* path, const char*, void* userdata, void** found, sd_bus_error*) {
    if (UnitOfPath(path).empty()) return 0;
    *found = userdata;
    return 1;
}

// The unprivileged flag lets any client on the bus call these methods; without it sd-bus checks
// the caller's privileges first.
const sd_bus_vtable kManagerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("LoadUnit", "s", "o", LoadUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("StartUnit", "ss", "o", StartUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("StopUnit", "ss", "o", StopUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// sd-bus adds the offset to the userdata pointer before calling the getter, so it has to stay 0
// for GetProperty to receive Impl itself.
const sd_bus_vtable kUnitVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("LoadState", "s", GetProperty, 0, 0),
    SD_BUS_PROPERTY("ActiveState", "s", GetProperty, 0, 0),
    SD_BUS_PROPERTY("FreezerState", "s", GetProperty, 0, 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

std::unique_ptr<Standin> Standin::Start(const std::string& address, const std::vector<std::string>& units,
                                        std::string* error) {
    std::unique_ptr<Standin> s(new Standin());
    s->impl_ = std::make_unique<Impl>();
    Impl* impl = s->impl_.get();
    for (const auto& u : units) impl->units[u] = UnitState{};

    // Each step runs only if the ones before it succeeded, so r keeps the first error. The name is
    // requested after the objects are registered, so a client that sees the name also finds them.
    int r = sd_bus_new(&impl->bus);
    if (r >= 0) r = sd_bus_set_address(impl->bus, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(impl->bus, 1);
    if (r >= 0) r = sd_bus_start(impl->bus);
    if (r >= 0) r = sd_bus_add_object_vtable(impl->bus, &impl->managerSlot, kManagerPath,
                                             "org.freedesktop.systemd1.Manager", kManagerVtable, impl);
    if (r >= 0) r = sd_bus_add_fallback_vtable(impl->bus, &impl->unitSlot, kUnitPrefix,
                                               "org.freedesktop.systemd1.Unit", kUnitVtable, FindUnit, impl);
    if (r >= 0) r = sd_bus_request_name(impl->bus, kName, 0);
    if (r < 0) {
        if (error) *error = Errno("sd-bus", -r);
        return nullptr;
    }
    // Started last, because from here on the connection belongs to this thread. It handles all
    // pending work before it waits, and the wait of 20 ms bounds how long an idle thread takes to
    // notice stop.
    impl->thread = std::thread([impl] {
        while (!impl->stop) {
            const int p = sd_bus_process(impl->bus, nullptr);
            if (p < 0) break;
            if (p > 0) continue;
            sd_bus_wait(impl->bus, 20 * 1000);
        }
    });
    return s;
}

Standin::~Standin() {
    if (!impl_) return;
    impl_->stop = true;
    // The thread has to end before the slots and the connection are released, since it uses them
    // without a lock. After a failed Start there is no thread to join, and sd-bus accepts null in
    // the release calls.
    if (impl_->thread.joinable()) impl_->thread.join();
    sd_bus_slot_unref(impl_->unitSlot);
    sd_bus_slot_unref(impl_->managerSlot);
    sd_bus_flush_close_unref(impl_->bus);
}

void Standin::SetState(const std::string& unit, const std::string& active, const std::string& freezer) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Adds the unit as loaded if it isn't known yet. Clearing the steps and target cancels a
    // transition that would otherwise overwrite this state later.
    UnitState& u = impl_->units[unit];
    u.activeState = active;
    u.freezerState = freezer;
    u.stepsLeft = 0;
    u.target.clear();
}

// Returns a copy and, unlike a read over the bus, doesn't count as a step.
UnitState Standin::State(const std::string& unit) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const UnitState* u = impl_->Find(unit);
    if (u) return *u;
    UnitState missing;
    missing.loadState = "not-found";
    return missing;
}

// Takes effect at the next start or stop; a transition under way keeps its count.
void Standin::SetTransitionSteps(int steps) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->steps = steps;
}

void Standin::FailQueries(int n) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->failQueries = n;
}

// Stays in force until it is set back, and affects stop requests only.
void Standin::FailStop(bool fail) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->failStop = fail;
}

std::vector<std::string> Standin::Calls() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->calls;
}

}  // namespace systemd_standin
