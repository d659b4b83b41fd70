// The terminal list of the main dialog: the search, adding a terminal by its address, and the
// rows, each of which owns its record. Search and addition run on the GUI thread and block it;
// nothing here runs the event loop, so no queued click can re-enter and clear the list under a
// running search.
#include <QGuiApplication>
#include <QTreeWidget>
#include <memory>

#include "duror/common/cdeviceinfo.h"
#include "manager/clumarkdlg.h"
#include "manager/core/terminalsearch.h"
#include "gui/ipaddressedit.h"
#include "manager/terminalitem.h"
#include "manager/waitcursor.h"

void CLumarkDlg::OnBnClickedSearch() { SearchTerminals(); }

void CLumarkDlg::SearchTerminals() {
    WaitCursor wait;
    OnShowWelcomePage();
    m_list->setEnabled(false);
    ClearTerminalList();
    // The welcome page, the empty list and the wait cursor are on the screen before the search
    // holds the thread (painting runs no events, so no queued click can come in here).
    PaintNow();
    DeviceList found;
    DeviceList configured;
    DiscoverTerminals(*m_terminals, found);
    ReadConfiguredTerminals(*m_terminals, configured);
    MergeConfiguredPorts(found, configured);
    for (std::unique_ptr<CDeviceInfo>& record : found) {
        if (InsertTerminalRow(record.get(), -1)) record.release();  // the row owns it now
    }
    found.clear();  // records the list refused
    m_list->setEnabled(true);
    UpdateActionButtons();
    configured.clear();  // configured terminals that were not found
}

bool CLumarkDlg::InsertTerminalRow(CDeviceInfo* record, int index) {
    if (!record) return false;
    const int count = m_list->topLevelItemCount();
    if (index < 0) index = count;
    // Qt ignores an index past the end and would leave the row unowned.
    if (index > count) return false;
    // The row is complete before it joins the list, so that a handler of the list's signals never
    // sees a row without its texts or record.
    m_list->insertTopLevelItem(index, new TerminalItem(std::unique_ptr<CDeviceInfo>(record)));
    return true;
}

void CLumarkDlg::AddOrReplaceTerminalRow(CDeviceInfo* record) {
    if (!record) return;
    std::unique_ptr<CDeviceInfo> owned(record);
    const std::string mac = owned->GetMACAddress();
    int index = -1;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const CDeviceInfo* old = RowRecord(m_list->topLevelItem(i));
        if (old && old->GetMACAddress() == mac) {
            index = i;
            break;
        }
    }
    // The row and its record leave together.
    if (index >= 0) delete m_list->takeTopLevelItem(index);
    if (InsertTerminalRow(owned.get(), index)) owned.release();
}

void CLumarkDlg::ClearTerminalList() {
    if (!m_list) return;
    // Each row deletes its record with itself.
    m_list->clear();
    // An explicit "no current row": otherwise the view makes its first row current when it gains
    // the focus, and the action buttons would act on a row nobody chose.
    m_list->setCurrentItem(nullptr);
}

void CLumarkDlg::OnBnClickedAdd() {
    WaitCursor wait;
    const uint32_t address = m_ipAddress->IsBlank() ? 0 : m_ipAddress->Address();
    if (address == 0) return;
    AddOrReplaceTerminalRow(QueryTerminalByIp(*m_terminals, address).release());
}
