#pragma once
// Control of one system service: open, query its state, start and stop it. The production form
// talks to systemd's manager over the system bus (sd-bus honours DBUS_SYSTEM_BUS_ADDRESS, which is
// how tests reach a stand-in on a private bus). States are given in the seven-state form the
// configurator shows (kServiceStopped ... kServicePaused).
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

constexpr uint32_t kServiceStopped = 1;
constexpr uint32_t kServiceStartPending = 2;
constexpr uint32_t kServiceStopPending = 3;
constexpr uint32_t kServiceRunning = 4;
constexpr uint32_t kServiceContinuePending = 5;
constexpr uint32_t kServicePausePending = 6;
constexpr uint32_t kServicePaused = 7;
// A state no service reports: an unknown ActiveState.
constexpr uint32_t kServiceStateUnknown = 0xFFFFFFFFu;

// systemd's ActiveState and FreezerState in the seven-state form. A freezer state other than
// "running" wins: thawing 5, freezing 6, frozen 7. inactive/failed 1, activating 2,
// deactivating 3, active/reloading 4; anything else kServiceStateUnknown.
uint32_t MapSystemdState(const std::string& activeState, const std::string& freezerState);

class ServiceManager {
public:
    virtual ~ServiceManager() = default;
    // Looks the service up once; true when it exists. Until it succeeds the other calls fail.
    virtual bool OpenService(const std::string& unitName) = 0;
    virtual bool HasService() const = 0;
    // 0 and the state, or a positive errno.
    virtual int QueryState(uint32_t* state) = 0;
    // Queue a start or stop request; 0 or a positive errno.
    virtual int StartService() = 0;
    virtual int StopService() = 0;
};

// Connects to systemd on the system bus; every call is bounded by callTimeoutMs.
// 0 and the manager, or a positive errno when the bus cannot be reached.
int OpenSystemdServiceManager(int callTimeoutMs, std::unique_ptr<ServiceManager>* out);

}  // namespace platform
