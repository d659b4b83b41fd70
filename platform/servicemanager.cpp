/*
 * Drives one systemd unit through blocking sd-bus calls. OpenService asks the manager to load the
 * unit and keeps its name and object path; QueryState then reads properties from that path, while
 * start and stop send the name back to the manager. Both stay empty until an open succeeds, which
 * makes the other calls return ENOENT. sd-bus reports failures as negative errno values, and these
 * leave here as positive ones.
 */
#include "platform/servicemanager.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnitInterface = "org.freedesktop.systemd1.Unit";

// Non-negative sd-bus results, which may be above zero on success, all become 0.
int Positive(int r) { return r < 0 ? -r : 0; }

class SystemdServiceManager final : public ServiceManager {
public:
    // Takes over the caller's bus reference; the destructor flushes, closes and releases it.
    explicit SystemdServiceManager(sd_bus* bus) : bus_(bus) {}
    ~SystemdServiceManager() override { sd_bus_flush_close_unref(bus_); }

    bool OpenService(const std::string& unitName) override {
        // Cleared first, so a failed open also forgets the service opened before.
        unit_.clear();
        path_.clear();
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_call_method(bus_, kDestination, kManagerPath, kManagerInterface, "LoadUnit", &error,
                                   &reply, "s", unitName.c_str());
        sd_bus_error_free(&error);
        if (r < 0) return false;
        const char* path = nullptr;
        r = sd_bus_message_read(reply, "o", &path);
        if (r < 0 || !path) {
            sd_bus_message_unref(reply);
            return false;
        }
        // The string read from the reply belongs to the message, so it is copied before the
        // message is released.
        std::string objectPath = path;
        sd_bus_message_unref(reply);

        std::string loadState;
        // LoadUnit can return an object even for a unit that has no file, so success of the call
        // does not prove that the service exists; LoadState does.
        if (GetString(objectPath, "LoadState", &loadState) != 0 || loadState == "not-found") return false;
        unit_ = unitName;
        path_ = objectPath;
        return true;
    }

    bool HasService() const override { return !path_.empty(); }

    int QueryState(uint32_t* state) override {
        if (path_.empty()) return ENOENT;
        std::string active, freezer;
        int e = GetString(path_, "ActiveState", &active);
        // Read only if the first property succeeded, so e keeps the first error. *state is written
        // only when both reads work.
        if (e == 0) e = GetString(path_, "FreezerState", &freezer);
        if (e != 0) return e;
        *state = MapSystemdState(active, freezer);
        return 0;
    }

    int StartService() override { return Job("StartUnit"); }
    int StopService() override { return Job("StopUnit"); }

private:
    int GetString(const std::string& path, const char* property, std::string* out) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        char* value = nullptr;
        const int r =
            sd_bus_get_property_string(bus_, kDestination, path.c_str(), kUnitInterface, property, &error, &value);
        sd_bus_error_free(&error);
        if (r < 0) return Positive(r);
        *out = value ? value : "";
        // sd-bus allocates the string for the caller, who must free it.
        free(value);
        return 0;
    }

    // Success means that systemd accepted the job, not that the unit has reached its new state;
    // QueryState shows the progress. Mode "replace" lets the job displace a conflicting one
    // already queued.
    int Job(const char* method) {
        if (unit_.empty()) return ENOENT;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int r = sd_bus_call_method(bus_, kDestination, kManagerPath, kManagerInterface, method, &error, &reply,
                                         "ss", unit_.c_str(), "replace");
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return Positive(r);
    }

    sd_bus* bus_;
    std::string unit_;
    std::string path_;
};

}  // namespace

uint32_t MapSystemdState(const std::string& activeState, const std::string& freezerState) {
    // The freezer is tested first because a frozen unit still has an ActiveState: "active" with
    // "frozen" gives 7, not 4.
    if (freezerState == "thawing") return kServiceContinuePending;
    if (freezerState == "freezing") return kServicePausePending;
    if (freezerState == "frozen") return kServicePaused;
    if (activeState == "inactive" || activeState == "failed") return kServiceStopped;
    if (activeState == "activating") return kServiceStartPending;
    if (activeState == "deactivating") return kServiceStopPending;
    if (activeState == "active" || activeState == "reloading") return kServiceRunning;
    return kServiceStateUnknown;
}

int OpenSystemdServiceManager(int callTimeoutMs, std::unique_ptr<ServiceManager>* out) {
    out->reset();
    sd_bus* bus = nullptr;
    int r = sd_bus_open_system(&bus);
    if (r < 0) return Positive(r);
    // sd-bus counts in microseconds: 2500 ms becomes 2500000. Set before the first call that
    // waits, and widened to 64 bits before multiplying so that large timeouts do not overflow.
    r = sd_bus_set_method_call_timeout(bus, static_cast<uint64_t>(callTimeoutMs) * 1000u);
    // The connection is made lazily; asking for the unique name waits for the bus's answer, so an
    // address nobody listens on fails here and not at the first query.
    const char* unique = nullptr;
    if (r >= 0) r = sd_bus_get_unique_name(bus, &unique);
    // No manager owns the bus yet, so it is released here; after this point the manager's
    // destructor does it.
    if (r < 0) {
        sd_bus_flush_close_unref(bus);
        return Positive(r);
    }
    *out = std::make_unique<SystemdServiceManager>(bus);
    return 0;
}

}  // namespace platform
