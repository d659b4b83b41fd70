// The four terminal buttons of the main dialog. Each opens its terminal dialog for the focused
// row; the dialogs plug in here.
#include "manager/clumarkdlg.h"

void CLumarkDlg::OnBnClickedFirmwareDownload() {}
void CLumarkDlg::OnBnClickedCertDownload() {}
void CLumarkDlg::OnBnClickedDiagnose() {}
void CLumarkDlg::OnBnClickedCertValidity() {}
