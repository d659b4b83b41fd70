// The four terminal buttons of the main dialog. Each opens its terminal dialog for the focused
// row; the dialogs plug in here.
#include <QTreeWidgetItem>

#include "duror/common/cdeviceinfo.h"
#include "manager/ccertdownload.h"
#include "manager/ccertvalid.h"
#include "manager/cdiagnosticsdialog.h"
#include "manager/cfwdownloaddlg.h"
#include "manager/clumarkdlg.h"
#include "manager/core/diagnosisrecord.h"
#include "manager/core/downloadarguments.h"
#include "manager/uiservices.h"

namespace {

const QString kNoTerminal = QStringLiteral("Kein Terminal ausgewählt\n");

// Both downloads take the same values of the focused row.
template <typename Dialog>
void RunDownloadDialog(CLumarkDlg* main) {
    QTreeWidgetItem* row = main->FocusedRow();
    if (!row) {
        ShowMessage(main, kNoTerminal);
        return;
    }
    const CDeviceInfo* record = CLumarkDlg::RowRecord(row);
    if (!record) return;
    Dialog dialog(CDeviceInfo::GetIPAddress(record), DownloadPort(record), nullptr,
                  DownloadProtocolId(CDeviceInfo::GetLogicalName(record)), CDeviceInfo::GetConnectionType(record),
                  CDeviceInfo::GetSicctVersion(record));
    RunModal(dialog);
}

}  // namespace

void CLumarkDlg::OnBnClickedFirmwareDownload() { RunDownloadDialog<CFWDownloadDlg>(this); }
void CLumarkDlg::OnBnClickedCertDownload() { RunDownloadDialog<CCertDownload>(this); }

void CLumarkDlg::OnBnClickedDiagnose() {
    QTreeWidgetItem* row = FocusedRow();
    if (!row) {
        ShowMessage(this, kNoTerminal);
        return;
    }
    const CDeviceInfo* record = RowRecord(row);
    if (!record) return;
    CDiagnosticsDialog dialog(BuildServiceInfoRecord(record), DiagnosisPort(record), "", "",
                              CDeviceInfo::GetConnectionType(record), nullptr);
    RunModal(dialog);
}

void CLumarkDlg::OnBnClickedCertValidity() {
    const uint16_t port = static_cast<uint16_t>(GetWebInterfacePort() & 0xFFFF);
    if (port == 0) return;  // no web port: nothing at all, not even a box
    QTreeWidgetItem* row = FocusedRow();
    if (!row) {
        ShowMessage(this, kNoTerminal);
        return;
    }
    const CDeviceInfo* record = RowRecord(row);
    if (!record) return;
    // The dialog works on its own copy: its modal loop still runs the main window's timers and
    // queued calls, so the row may go while the dialog is open.
    CCertValid dialog(*record, port, nullptr);
    RunModal(dialog);
}
