#pragma once
// The production message boxes, file dialogs and process launcher.
#include <QPointer>
#include <QWidget>

#include "proxy-configurator/core/service_control.h"
#include "proxy-configurator/core/ui.h"

namespace brenvik {

class QtUi : public Ui {
public:
    // Questions are owned by the main window once it exists.
    void SetMainWindow(QWidget* window) { mainWindow_ = window; }
    void ShowMessage(const std::string& caption, MessageIcon icon, const std::string& text) override;
    bool AskYesNo(const std::string& text) override;

private:
    QPointer<QWidget> mainWindow_;
};

class QtFilePicker : public FilePicker {
public:
    void SetOwner(QWidget* owner) { owner_ = owner; }
    std::optional<std::string> SaveConfFile() override;
    std::optional<std::string> OpenConfFile() override;

private:
    std::optional<std::string> Run(bool save);
    QPointer<QWidget> owner_;
};

// Starts the program detached, without a shell.
bool LaunchDetached(const std::string& program, const std::vector<std::string>& args);

}  // namespace brenvik
