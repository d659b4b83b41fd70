#include "proxy-configurator/core/service_control.h"

#include <cerrno>

#include "proxy-configurator/core/settings_registry.h"
#include "proxy-configurator/core/status_block.h"

namespace brenvik {

state_texts service_state_texts(uint32_t state) {
    switch (state) {
    case platform::kServiceStopped: return {"Gestoppt", "Starten", ButtonOp::Start};
    case platform::kServiceStartPending: return {"Starten", nullptr, ButtonOp::None};
    case platform::kServiceStopPending: return {"Stoppen", nullptr, ButtonOp::None};
    case platform::kServiceRunning: return {"Gestartet", "Stoppen", ButtonOp::Stop};
    case platform::kServiceContinuePending: return {"Fortsetzen", nullptr, ButtonOp::None};
    case platform::kServicePausePending: return {"Pausieren", nullptr, ButtonOp::None};
    case platform::kServicePaused: return {"Pausiert", nullptr, ButtonOp::None};
    default: return {"(Unbekannt)", nullptr, ButtonOp::None};
    }
}

ServiceController::ServiceController(platform::ServiceManager* manager, proxy_settings& live,
                                     platform::RegStore& store, const iface_list& interfaces, Ui& ui,
                                     ServiceView& view, ServiceControlConfig config, ProcessLauncher launcher)
    : manager_(manager),
      live_(live),
      store_(store),
      interfaces_(interfaces),
      ui_(ui),
      view_(view),
      config_(std::move(config)),
      launcher_(std::move(launcher)) {}

void ServiceController::SetStatus(const std::string& status, const char* button, ButtonOp op) {
    bound_ = op;
    view_.dlg_set_service_status(status, button, op);
}

void ServiceController::service_poll_status() {
    if (!HasService()) {
        SetStatus("(Nicht gefunden!)", nullptr, ButtonOp::None);
        return;
    }
    uint32_t state = 0;
    const int error = manager_->QueryState(&state);
    if (error != 0) {
        // Forget the state so that a recovery shows again; the status is set before the box opens
        // because polls keep running inside it and may already see the recovery.
        lastState_ = 0;
        SetStatus("(Internal error)", nullptr, ButtonOp::None);
        if (!queryFailing_) {
            queryFailing_ = true;
            show_message(ui_, "Error", MessageIcon::Error, "Could not get service status: %d", error);
        }
        return;
    }
    queryFailing_ = false;
    lastQueriedState_ = state;

    if (state != lastState_) {
        lastState_ = state;
        const state_texts texts = service_state_texts(state);
        SetStatus(texts.status, texts.button, texts.op);
        if (state == platform::kServiceStopped && restartPending_) {
            restartPending_ = false;
            service_start_action();
        }
    }

    // A block left behind by a service that has ended describes nothing current.
    binding_texts binding;
    if (lastState_ != platform::kServiceStopped) binding = read_binding(config_.blockNames);
    std::string label = "-";
    if (binding.bound) {
        const int index = iface_list_find(interfaces_, binding.adapter_name);
        if (index >= 0) label = interfaces_[static_cast<size_t>(index)].label;
    }
    view_.dlg_show_binding(label, binding.ip, binding.mac);
}

void ServiceController::ButtonClicked() {
    switch (bound_) {
    case ButtonOp::Start: service_start_action(); break;
    case ButtonOp::Stop: service_stop_action(); break;
    case ButtonOp::None: break;
    }
}

bool ServiceController::StoreSettings() {
    if (!settings_store_registry(store_, live_)) {
        show_message(ui_, "Error", MessageIcon::Error, "Could not write to registry!");
        return false;
    }
    view_.SetSettingsDirty(false);
    return true;
}

void ServiceController::service_start_action() {
    if (view_.SettingsDirty() && ui_.AskYesNo("\u00c4nderungen speichern?")) StoreSettings();
    // The service starts also after No or a failed save, with what it has stored.
    if (!HasService()) return;
    manager_->StartService();
    service_poll_status();
}

int ServiceController::RequestStop() {
    if (!HasService()) return ENOENT;
    const int error = manager_->StopService();
    service_poll_status();
    return error;
}

void ServiceController::service_stop_action() {
    restartPending_ = false;
    RequestStop();
}

void ServiceController::save_action() {
    if (!StoreSettings()) return;
    if (lastState_ != platform::kServiceRunning) return;
    if (!ui_.AskYesNo("Quessel neustarten um die \u00c4nderungen zu \u00fcbernehmen?")) return;
    restartPending_ = true;
    if (!HasService() || manager_->StopService() != 0) {
        // Without a stop there is nothing to restart; a later stop must not start the service.
        restartPending_ = false;
    }
    service_poll_status();
}

void ServiceController::trigger_announcement() {
    // A block left behind by a service last seen stopped is not written, also while queries fail.
    const bool open =
        HasService() && lastQueriedState_ != platform::kServiceStopped && write_trigger(config_.blockNames);
    if (!open) show_message(ui_, "Error", MessageIcon::Error, "Could not open shared memory!");
}

void ServiceController::open_event_viewer() {
    if (!launcher_ || !launcher_(config_.viewerProgram, config_.viewerArgs)) {
        show_message(ui_, "Error", MessageIcon::Error, "Could not start event viewer!");
    }
}

}  // namespace brenvik
