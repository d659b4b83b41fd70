#pragma once
// Start-up, run and end of the configurator. The locations it works with are parameters, so that
// tests and the demo run it against temporary hives and stand-ins; the program itself passes the
// fixed production values.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/netadapters.h"
#include "platform/servicemanager.h"
#include "proxy-configurator/core/service_control.h"
#include "proxy-configurator/core/ui.h"

namespace brenvik {

class MainWindow;

using ServiceManagerOpener = std::function<int(std::unique_ptr<platform::ServiceManager>*)>;

struct BrenvikConfig {
    std::string hivePath;                   // the local machine's registry hive
    std::vector<std::string> blockNames;    // shared status block names, in order
    std::string viewerProgram;
    std::vector<std::string> viewerArgs;
    platform::NetAdapterSource adapters;    // empty: the system's list
    ServiceManagerOpener openManager;       // empty: systemd on the system bus
    ProcessLauncher launcher;               // empty: detached process
    Ui* ui = nullptr;                       // empty: message boxes
    FilePicker* picker = nullptr;           // empty: file dialogs
    // Called with the shown window before the message loop runs (tests, screenshots).
    std::function<void(MainWindow&)> onShown;
};

// The fixed locations of the installed program.
BrenvikConfig ProductionConfig();

// Runs the program under an existing QApplication; the exit code (0 or 1).
int RunBrenvik(const BrenvikConfig& config);

}  // namespace brenvik
