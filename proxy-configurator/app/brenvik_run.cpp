/*
 * Gathers what the configurator needs, runs its window and returns the exit code. RunBrenvik works
 * through the registry, the network interfaces and the service manager in that order, and stops
 * with a message and code 1 at the first that fails. Objects given in the config replace the Qt
 * and systemd defaults. The window only borrows what is built here, so these locals must be
 * declared before it and outlive it.
 */
#include "proxy-configurator/app/brenvik_run.h"

#include <unistd.h>

#include <QApplication>

#include "platform/regstore.h"
#include "platform/sharedmemory.h"
#include "platform/timing.h"
#include "proxy-configurator/app/mainwindow.h"
#include "proxy-configurator/app/qtui.h"
#include "proxy-configurator/core/settings_registry.h"
#include "proxy-configurator/core/status_block.h"

namespace brenvik {

BrenvikConfig ProductionConfig() {
    BrenvikConfig config;
    config.hivePath = platform::LocalMachineHivePath();
    const auto names = platform::StatusBlockNames(kStatusBlockBase, getuid());
    config.blockNames.assign(names.begin(), names.end());
    // The viewer command comes from the default values of ServiceControlConfig, so a change there
    // also reaches this config.
    const ServiceControlConfig service;
    config.viewerProgram = service.viewerProgram;
    config.viewerArgs = service.viewerArgs;
    return config;
}

int RunBrenvik(const BrenvikConfig& config) {
    QtUi qtUi;
    QtFilePicker qtPicker;
    Ui& ui = config.ui ? *config.ui : qtUi;
    FilePicker& picker = config.picker ? *config.picker : qtPicker;

    proxy_settings live;
    proxy_settings defaults;
    // Copies live into defaults while live still holds its built-in values. After the registry
    // load, the copy would capture the stored settings instead.
    settings_copy(defaults, live);

    platform::RegStore store(config.hivePath, 0644);
    int32_t result = 0;
    if (!settings_load_registry(store, live, &result)) {
        show_message(ui, "Error", MessageIcon::Error, "Could not read registry: %s\n", system_error_text(result).c_str());
        return 1;
    }

    iface_list interfaces;
    const int listResult = iface_list_create(config.adapters, &interfaces);
    if (listResult != 0) {
        if (listResult == ENOMEM) {
            show_message(ui, "Error", MessageIcon::Error, "Could not allocate memory!");
        } else {
            show_message(ui, "Error", MessageIcon::Error, "Could not get a list of network interfaces!");
        }
        return 1;
    }

    std::unique_ptr<platform::ServiceManager> manager;
    const int managerResult = config.openManager
                                  ? config.openManager(&manager)
                                  : platform::OpenSystemdServiceManager(platform::Timing().brenvikBusCallTimeoutMs, &manager);
    // A zero result without a manager also counts as failure, because the next step dereferences
    // the pointer.
    if (managerResult != 0 || !manager) {
        show_message(ui, "Error", MessageIcon::Error, "Could not open service manager!");
        return 1;
    }
    // A service that is not installed is no error: the window shows it.
    manager->OpenService(kServiceUnit);

    MainWindowParts parts;
    parts.live = &live;
    parts.defaults = &defaults;
    parts.interfaces = &interfaces;
    parts.store = &store;
    parts.manager = manager.get();
    parts.ui = &ui;
    parts.picker = &picker;
    parts.serviceConfig.blockNames = config.blockNames;
    parts.serviceConfig.viewerProgram = config.viewerProgram;
    parts.serviceConfig.viewerArgs = config.viewerArgs;
    parts.launcher = config.launcher ? config.launcher : ProcessLauncher(LaunchDetached);

    MainWindow window(std::move(parts));
    qtUi.SetMainWindow(&window);
    qtPicker.SetOwner(&window);
    // Queued, so that quit runs only after the click or close handler has returned to the event
    // loop.
    QObject::connect(&window, &MainWindow::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    window.show();
    window.service_start_polling();
    if (config.onShown) config.onShown(window);
    QApplication::exec();
    return 0;
}

}  // namespace brenvik
