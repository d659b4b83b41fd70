#pragma once
// Control and status of the proxy service: the one-second poll, start, stop, save with restart,
// the announcement trigger and the event viewer. Plain logic behind a view, so that it runs
// without widgets.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/regstore.h"
#include "platform/servicemanager.h"
#include "proxy-configurator/core/ifacelist.h"
#include "proxy-configurator/core/settings.h"
#include "proxy-configurator/core/ui.h"

namespace brenvik {

inline constexpr const char* kServiceUnit = "ZoqLAN2USB.service";

enum class ButtonOp { None, Start, Stop };

// Status, button text and bound operation for a service state (the seven states and the rest).
struct state_texts {
    const char* status;
    const char* button;  // nullptr: the button keeps its text
    ButtonOp op;
};
state_texts service_state_texts(uint32_t state);

// What the controller needs of the window.
class ServiceView {
public:
    virtual ~ServiceView() = default;
    // Status field text; the button's text when one is given; the bound operation, which also
    // enables the button exactly when it is not None.
    virtual void dlg_set_service_status(const std::string& status, const char* buttonText, ButtonOp op) = 0;
    // The three binding fields.
    virtual void dlg_show_binding(const std::string& interfaceLabel, const std::string& ip, const std::string& mac) = 0;
    virtual bool SettingsDirty() const = 0;
    // Also enables or disables "Speichern" with it.
    virtual void SetSettingsDirty(bool dirty) = 0;
};

// Starts a program detached with an argument vector; false when it could not be started.
using ProcessLauncher = std::function<bool(const std::string& program, const std::vector<std::string>& args)>;

struct ServiceControlConfig {
    std::vector<std::string> blockNames;
    std::string viewerProgram = "/usr/bin/x-terminal-emulator";
    std::vector<std::string> viewerArgs = {"-e", "/usr/bin/journalctl", "-t", "ZoqLAN2USB"};
};

class ServiceController {
public:
    // manager may be null (no service manager); it and everything else must outlive the controller.
    ServiceController(platform::ServiceManager* manager, proxy_settings& live, platform::RegStore& store,
                      const iface_list& interfaces, Ui& ui, ServiceView& view, ServiceControlConfig config,
                      ProcessLauncher launcher);

    void service_poll_status();
    // The start/stop button: runs the bound operation.
    void ButtonClicked();
    void service_start_action();
    // The user's stop: also drops a pending restart.
    void service_stop_action();
    void save_action();
    void trigger_announcement();
    void open_event_viewer();

    uint32_t LastServiceState() const { return lastState_; }
    bool RestartPending() const { return restartPending_; }
    ButtonOp BoundOperation() const { return bound_; }

private:
    bool HasService() const { return manager_ && manager_->HasService(); }
    // Requests the stop and polls; the request's result.
    int RequestStop();
    void SetStatus(const std::string& status, const char* button, ButtonOp op);
    bool StoreSettings();

    platform::ServiceManager* manager_;
    proxy_settings& live_;
    platform::RegStore& store_;
    const iface_list& interfaces_;
    Ui& ui_;
    ServiceView& view_;
    ServiceControlConfig config_;
    ProcessLauncher launcher_;

    uint32_t lastState_ = 0;
    // The state of the last successful query; a failed one does not reset it.
    uint32_t lastQueriedState_ = 0;
    ButtonOp bound_ = ButtonOp::None;
    bool restartPending_ = false;
    bool queryFailing_ = false;
};

}  // namespace brenvik
