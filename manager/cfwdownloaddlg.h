#pragma once
// "Firmware Download": sends a firmware file to one terminal on a worker, over the program's SICCT
// client after a login (network terminals) or over a CT-API library the administrator chooses
// (USB, HID and PC/SC terminals), with the bytes sent, a progress bar, a status icon and a log.
// The worker reports through notes and the calls of FirmwareView, each posted to this dialog.
#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>

#include "manager/core/csicctclient.h"
#include "manager/core/firmwarerun.h"
#include "manager/core/workerrules.h"
#include "manager/qtnotesink.h"

class CLogEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class StatusDisplay;

class CFWDownloadDlg : public QDialog, private FirmwareView {
    Q_OBJECT
public:
    // The parent is not used: the dialog has no parent window.
    CFWDownloadDlg(const std::string& ip, uint32_t port, QWidget* parent, uint8_t protocolId, int32_t connectionType,
                   uint16_t sicctVersion);
    ~CFWDownloadDlg() override;

    void OnBnClickedBrowse();
    void OnBnClickedStart();
    void OnBnClickedBrowseCtApi();
    void OnEnChangeFirmwarePath();
    void UpdateStartButton();
    void ResetProgress();
    void SetStatusIcon(int index);
    void OnWorkerNote(const WorkerNote& note);

    const std::string& IpText() const { return m_ip; }
    uint32_t Port() const { return m_port; }
    uint8_t ProtocolId() const { return m_protocolId; }
    int32_t ConnectionType() const { return m_connectionType; }
    uint16_t SicctVersion() const { return m_version; }
    bool UsesCtApi() const { return m_useCtApi; }
    bool Busy() const { return m_busy; }
    bool WorkerActive() { return m_run.WorkerActive(); }
    const StatusDisplay& Status() const { return *m_status; }
    const ProgressRule& Progress() const { return m_progress; }
    // Whether this dialog holds an override cursor for its animation.
    bool HoldsCursor() const { return m_holdsCursor; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void CreateControls();
    bool OnInitDialog();
    void StartWorker(FirmwareInputs inputs);
    void SetAnimation(bool on);
    void ShowProgress();

    // FirmwareView: called on the worker, posted here.
    void EnableStart(bool on) override;
    void RunEnded(uint8_t protocolId) override;

    std::string m_ip;
    uint32_t m_port = 0;
    uint8_t m_protocolId = 0;
    int32_t m_connectionType = 0;
    uint16_t m_version = 0;
    bool m_useCtApi = false;
    std::string m_firmwarePath;
    std::string m_ctApiPath;

    bool m_busy = false;
    bool m_holdsCursor = false;
    std::optional<WorkerNote> m_mismatch;  // the latest changed terminal certificate of the run
    FirmwareLogRule m_logRule;
    ProgressRule m_progress;

    QLineEdit* m_pathEdit = nullptr;    // 1030
    QPushButton* m_browse = nullptr;    // 1028
    QLabel* m_ctApiLabel = nullptr;     // 1072
    QLineEdit* m_ctApiEdit = nullptr;   // 1066
    QPushButton* m_browseCtApi = nullptr;  // 1068
    QPushButton* m_start = nullptr;     // 1031
    QLabel* m_portLabel = nullptr;      // 1063
    QLineEdit* m_portEdit = nullptr;    // 1039
    QLabel* m_packetLabel = nullptr;    // 1064
    QLineEdit* m_packetEdit = nullptr;  // 1062
    QLabel* m_sent = nullptr;           // 1038
    QProgressBar* m_bar = nullptr;      // 1069
    QLabel* m_icon = nullptr;           // 1037
    QLabel* m_busyPicture = nullptr;    // 1056
    QLabel* m_percent = nullptr;        // 1071
    CLogEdit* m_log = nullptr;          // 1000
    QPushButton* m_close = nullptr;     // 1
    std::unique_ptr<StatusDisplay> m_status;

    // Last: built after the widgets, gone before them (the destructor stops the worker first).
    QtNoteSink m_sink;
    CSicctClient m_client;
    FirmwareRun m_run;
};

// The CT-API port field's number: its whole text as a signed decimal, else 0.
int32_t CtApiPortFromField(const std::string& text);
