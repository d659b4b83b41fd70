#pragma once
// "Konnektor CA Zertifikate Download": writes a connector CA certificate list from a file to one
// network terminal after a login. The file and the login are handled here; the exchange runs on a
// thread of its own (CertificateListRun) while the dialog's controls are off and it cannot close.
#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>

#include "manager/core/certificatelistrun.h"
#include "manager/core/workerrules.h"
#include "manager/qtnotesink.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CCertDownload : public QDialog, private CertificateListView {
    Q_OBJECT
public:
    // The parent is not used: the dialog has no parent window.
    CCertDownload(const std::string& ip, uint32_t port, QWidget* parent, uint8_t protocolId, int32_t connectionType,
                  uint16_t sicctVersion);
    ~CCertDownload() override;

    void OnBnClickedBrowse();
    void OnBnClickedStart();
    // A non-empty text becomes a line of the log (code 0).
    void AddLog(const std::string& text);
    void OnWorkerNote(const WorkerNote& note);

    // Accessors nothing in the program uses.
    const std::string& CertificatePath() const { return m_path; }
    const std::string& IpText() const { return m_ip; }

    uint32_t Port() const { return m_port; }
    uint8_t ProtocolId() const { return m_protocolId; }
    int32_t ConnectionType() const { return m_connectionType; }
    uint16_t SicctVersion() const { return m_version; }
    bool Running() const { return m_running; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void CreateControls();
    bool OnInitDialog();
    // Step 12: the controls on again, whatever the run's end.
    void EnableControls();
    void SetLogText(const std::string& text);
    // CertificateListView: called on the run's thread, posted here.
    void RunEnded(uint8_t protocolId) override;

    std::string m_path;
    std::string m_ip;
    uint32_t m_port = 0;
    uint8_t m_protocolId = 0;
    int32_t m_connectionType = 0;  // kept, not used
    uint16_t m_version = 0;

    bool m_running = false;
    bool m_holdsCursor = false;
    std::optional<WorkerNote> m_mismatch;
    CertificateLogRule m_logRule;

    QLineEdit* m_pathEdit = nullptr;  // 1030
    QPushButton* m_browse = nullptr;  // 1028
    QPushButton* m_start = nullptr;   // 1031
    QPlainTextEdit* m_log = nullptr;  // 1000
    QPushButton* m_close = nullptr;   // 1

    QtNoteSink m_sink;
    CertificateListRun m_run;
};
