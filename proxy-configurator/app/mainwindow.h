#pragma once
// The configurator's one window: the settings controls, the service state and the menu
// "Einstellungen". Each control's object name is its resource id.
#include <QMainWindow>

#include <memory>

#include "proxy-configurator/core/actions.h"
#include "proxy-configurator/core/service_control.h"

class IpAddressEdit;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace brenvik {

// The pointers are borrowed, so their targets must outlive the window. Apart from manager they
// must be set, because the window dereferences them without a test.
struct MainWindowParts {
    proxy_settings* live = nullptr;
    const proxy_settings* defaults = nullptr;
    const iface_list* interfaces = nullptr;
    platform::RegStore* store = nullptr;
    platform::ServiceManager* manager = nullptr;  // may be null
    Ui* ui = nullptr;
    FilePicker* picker = nullptr;
    ServiceControlConfig serviceConfig;
    ProcessLauncher launcher;
};

class MainWindow : public QMainWindow, public WindowHooks, public ServiceView {
    Q_OBJECT
public:
    explicit MainWindow(MainWindowParts parts);
    ~MainWindow() override;

    // The first poll, then one every poll interval.
    void service_start_polling();
    // The reference is valid only as long as the window, which owns the controller.
    ServiceController& Controller() { return *controller_; }

    // Reading and filling the controls.
    void dlg_read_controls();
    void dlg_fill_controls();

    // WindowHooks
    void Refill() override { dlg_fill_controls(); }
    // Called after the record has changed; valid decides whether Save is enabled.
    void MarkChanged(bool valid) override;
    // ServiceView
    void dlg_set_service_status(const std::string& status, const char* buttonText, ButtonOp op) override;
    void dlg_show_binding(const std::string& interfaceLabel, const std::string& ip, const std::string& mac) override;
    bool SettingsDirty() const override { return dirty_; }
    void SetSettingsDirty(bool dirty) override;

signals:
    // "Schließen" or the close box: the program ends.
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void BuildMenu();
    void Connect();

    MainWindowParts parts_;
    std::unique_ptr<ServiceController> controller_;
    QTimer* timer_ = nullptr;
    // Set by invalid edits too, so it does not tell whether Save is enabled.
    bool dirty_ = false;
    // While true, dlg_read_controls and the radio button handlers return at once.
    bool filling_ = false;

    QRadioButton* rbInterface_ = nullptr;   // 40012
    QRadioButton* rbIp_ = nullptr;          // 40006
    QRadioButton* rbBroadcast_ = nullptr;   // 40009
    QRadioButton* rbAddress_ = nullptr;     // 40003
    QLineEdit* edPort_ = nullptr;           // 40011
    QLineEdit* edHttps_ = nullptr;          // 40015
    QLineEdit* edAddress_ = nullptr;        // 40016
    QLabel* lbStatus_ = nullptr;            // 40000
    QPushButton* btViewer_ = nullptr;       // 40005
    QComboBox* cbLevel_ = nullptr;          // 40002
    QPushButton* btClose_ = nullptr;        // 40007
    QComboBox* cbInterface_ = nullptr;      // 40001
    QPushButton* btStartStop_ = nullptr;    // 40004
    QPushButton* btSave_ = nullptr;         // 40010
    IpAddressEdit* ipEdit_ = nullptr;       // 40013
    QLineEdit* edInterval_ = nullptr;       // 40014
    QCheckBox* chRise_ = nullptr;           // 40018
    QPushButton* btTrigger_ = nullptr;      // 40019
    QLabel* lbMac_ = nullptr;               // 40021
    QLabel* lbIp_ = nullptr;                // 40020
    QLabel* lbInterface_ = nullptr;         // 40022
    QButtonGroup* netGroup_ = nullptr;
    QButtonGroup* targetGroup_ = nullptr;
};

// "Quessel 3.5.0.0"
QString WindowCaption();

}  // namespace brenvik
