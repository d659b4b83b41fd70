/*
 * Takes the instance lock and, unless another instance holds it, runs the main dialog until it
 * closes, so the program's whole life passes inside InitInstance.
 */
#include "manager/clumarkapp.h"

#include "manager/clumarkdlg.h"
#include "manager/uiservices.h"
#include "platform/singleinstance.h"

CLumarkApp::CLumarkApp(QString lockFolder) : m_lockFolder(std::move(lockFolder)) {
    runMainDialog = [] {
        CLumarkDlg dialog;
        dialog.exec();
    };
}

CLumarkApp::~CLumarkApp() = default;

bool CLumarkApp::InitInstance() {
    // A null string, the default, picks the environment's folder; an empty but non-null one is
    // passed on unchanged.
    const std::string folder =
        m_lockFolder.isNull() ? platform::RuntimeDirFromEnvironment() : m_lockFolder.toStdString();
    // The lock stays held until the process ends; without a usable folder the program runs unguarded.
    m_lock = std::make_unique<platform::SingleInstanceLock>(folder, "LumarkApp_Running");
    if (m_lock->Acquire() == platform::SingleInstanceLock::Result::AlreadyRunning) {
        ShowMessage(nullptr, QStringLiteral("Programm läuft bereits!"));
        return false;
    }
    if (runMainDialog) runMainDialog();
    return false;
}
