#pragma once
// The application object: lets one instance run and shows the main dialog.
#include <QString>
#include <functional>
#include <memory>

namespace platform {
class SingleInstanceLock;
}

class CLumarkApp {
public:
    // lockFolder: where the instance lock lives ($XDG_RUNTIME_DIR by default).
    explicit CLumarkApp(QString lockFolder = QString());
    ~CLumarkApp();
    CLumarkApp(const CLumarkApp&) = delete;
    CLumarkApp& operator=(const CLumarkApp&) = delete;

    // Runs the program; always false, so that the program ends when it returns.
    bool InitInstance();

    // Builds and runs the main dialog (replaced in tests).
    std::function<void()> runMainDialog;

private:
    QString m_lockFolder;
    std::unique_ptr<platform::SingleInstanceLock> m_lock;
};
