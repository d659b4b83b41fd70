#pragma once
// "SICCT Diagnose": reads a terminal's firmware data and function units on a worker (network
// terminals over the program's SICCT client, the others over a CT-API library the administrator
// chooses), shows them in two lists and a log pane and exports them as XML. The worker reports
// through notes and the view calls of DiagnosisView, each posted to this dialog's thread.
#include <QDialog>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "duror/common/serviceinforecord.h"
#include "manager/core/csicctclient.h"
#include "manager/core/diagnosisrun.h"
#include "manager/core/diagnosisslot.h"
#include "manager/core/workerrules.h"
#include "manager/qtnotesink.h"

class CLogEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class StatusDisplay;

class CDiagnosticsDialog : public QDialog, private DiagnosisView {
    Q_OBJECT
public:
    CDiagnosticsDialog(const ServiceInfoRecord& record, uint32_t port, const std::string& userName,
                       const std::string& password, int32_t connectionType, QWidget* parent = nullptr);
    ~CDiagnosticsDialog() override;

    void OnBnClickedRefresh();
    void OnBnClickedLog();
    void OnBnClickedExport();
    void OnBnClickedBrowseCtApi();
    void OnBnClickedFirmwareVersion() {}
    void OnLvnItemchangedFuList();
    // Fills the details list for the unit of row item (-1: the selected row; none: unchanged).
    void FillFuDetails(int item);
    void ShowLogPane(bool show);
    void SetStatusIcon(int index);
    void OnWorkerNote(const WorkerNote& note);

    // What the dialog derived from its arguments.
    const ServiceInfoRecord& Record() const { return m_record; }
    const std::string& IpText() const { return m_ip; }
    const std::string& TerminalName() const { return m_name; }
    uint32_t Port() const { return m_port; }
    uint8_t Major() const { return m_major; }
    uint8_t Minor() const { return m_minor; }
    int32_t ConnectionType() const { return m_connectionType; }
    bool UsesCtApi() const { return m_useCtApi; }
    bool Busy() const { return m_busy; }
    bool WorkerActive() { return m_run.WorkerActive(); }
    const StatusDisplay& Status() const { return *m_status; }
    const std::optional<DiagnosisSlot>& Slot(int i) const { return m_slots[static_cast<size_t>(i)]; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void CreateControls();
    bool OnInitDialog();
    void StartWorker();
    void FreeResults();
    void SetRefreshCaption(bool running);

    // DiagnosisView: called on the worker, posted here.
    void ClearLists(bool both) override;
    void EnableRefresh(bool on) override;
    void SetFirmwareVersion(const std::string& text) override;
    void SetManufacturer(const std::string& text) override;
    void SetTerminalType(const std::string& text) override;
    void SetSlot(int i, const DiagnosisSlot& slot) override;
    void AddRow(int i, int image, const std::string& name, const std::string& type, const std::string& number) override;
    void SelectFirstRow() override;
    void RunEnded() override;

    // Arguments and what follows from them.
    ServiceInfoRecord m_record;
    std::string m_ip;
    std::string m_name;
    uint32_t m_port = 0;
    uint8_t m_major = 0;
    uint8_t m_minor = 0;
    uint8_t m_protocolId = 0;
    int32_t m_connectionType = 0;
    bool m_useCtApi = false;
    std::string m_ctApiPath;

    bool m_logVisible = true;
    bool m_busy = false;
    bool m_cancelling = false;  // the user cancelled; the worker has not ended yet
    std::optional<WorkerNote> m_mismatch;  // the latest changed terminal certificate of the run
    std::array<std::optional<DiagnosisSlot>, kDiagnosisSlotCount> m_slots;
    DiagnosisLogRule m_logRule;
    std::vector<QPixmap> m_images;

    QGroupBox* m_deviceGroup = nullptr;
    QLabel* m_manufacturer = nullptr;  // 1054
    QLabel* m_type = nullptr;          // 1053
    QLabel* m_firmware = nullptr;      // 1051
    QLabel* m_sicctVersion = nullptr;  // 1052
    QGroupBox* m_statusGroup = nullptr;
    QPushButton* m_refresh = nullptr;  // 1055
    QLabel* m_icon = nullptr;          // 1037
    QLabel* m_busyPicture = nullptr;   // 1056
    QLabel* m_ctApiLabel = nullptr;    // 1072
    QLineEdit* m_ctApiEdit = nullptr;  // 1066
    QPushButton* m_browse = nullptr;   // 1068
    QGroupBox* m_fuGroup = nullptr;    // 1076
    QTreeWidget* m_fuList = nullptr;   // 1049
    QTreeWidget* m_details = nullptr;  // 1050
    CLogEdit* m_log = nullptr;         // 1039
    QPushButton* m_export = nullptr;   // 1057
    QPushButton* m_close = nullptr;    // 1
    QPushButton* m_logButton = nullptr;  // 1058
    std::unique_ptr<StatusDisplay> m_status;

    // Last: built after the widgets, gone before them (the destructor stops the worker first).
    QtNoteSink m_sink;
    CSicctClient m_client;
    DiagnosisRun m_run;
};

// The path of a CT-API library as the dialog uses it: a path without '/' is taken from the
// working directory.
std::string AbsoluteLibraryPath(const std::string& path);
// True when path opens for reading and is a regular file.
bool LibraryFileReadable(const std::string& path);
