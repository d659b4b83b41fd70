#pragma once
// The certificate validity dialog "gSMC-KT Zertifikat Gültigkeit": for one terminal its worker
// reads the validity period of the certificate the terminal's web port presents; the dialog shows
// both times and whether the certificate is valid now, expired, or not to be had. One check per
// opening; Esc and the title bar's close end it.
#include <QDialog>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "duror/common/cdeviceinfo.h"
#include "manager/core/certvaliditycheck.h"
#include "manager/core/workernote.h"

class QLabel;
class QLineEdit;
class QtNoteSink;
class StatusDisplay;

class CCertValid : public QDialog {
    Q_OBJECT
public:
    // The record is the dialog's own copy: the main window's row may go while the dialog runs.
    // The parent is not used; the dialog has no parent window.
    CCertValid(CDeviceInfo record, uint16_t port, QWidget* parent = nullptr);
    // Stops the check, waits for the worker and joins it.
    ~CCertValid() override;

    // The worker's notes, on the GUI thread.
    void OnWorkerNote(const WorkerNote& note);
    void OnWorkerLog(int code, int64_t param);
    void OnWorkerAnimation(int on);
    void OnWorkerValidity(const std::optional<UtcTime>& from, const std::optional<UtcTime>& to);
    // The result's icon and text (0 none to be had, 1 valid, 2 expired); other values as code -1 has them.
    void ShowStatus(int64_t index);

    const CDeviceInfo& Record() const { return m_record; }
    uint16_t Port() const { return m_port; }
    const StatusDisplay& Status() const { return *m_display; }

private:
    void CreateControls();
    bool OnInitDialog();
    void StartWorker();
    void WaitForWorker();

    CDeviceInfo m_record;
    uint16_t m_port;
    QLabel* m_status = nullptr;   // 1000
    QLabel* m_icon = nullptr;     // 1037
    QLabel* m_busy = nullptr;     // 1056
    QLineEdit* m_from = nullptr;  // 1087
    QLineEdit* m_to = nullptr;    // 1089
    std::unique_ptr<StatusDisplay> m_display;  // icons 154, 152, 163 in 1037, animation 166 in 1056

    std::unique_ptr<QtNoteSink> m_sink;
    CertValidityCheck m_check;
    std::thread m_worker;
    std::mutex m_doneMutex;
    std::condition_variable m_doneCv;
    bool m_workerDone = false;
};
