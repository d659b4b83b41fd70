// The four terminal buttons of the main dialog. Each opens its terminal dialog for the focused
// row; the dialogs plug in here.
#include "duror/common/cdeviceinfo.h"
#include "manager/cdiagnosticsdialog.h"
#include "manager/clumarkdlg.h"
#include "manager/core/diagnosisrecord.h"
#include "manager/uiservices.h"

namespace {

const QString kNoTerminal = QStringLiteral("Kein Terminal ausgewählt\n");

}  // namespace

void CLumarkDlg::OnBnClickedFirmwareDownload() {}
void CLumarkDlg::OnBnClickedCertDownload() {}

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

void CLumarkDlg::OnBnClickedCertValidity() {}
