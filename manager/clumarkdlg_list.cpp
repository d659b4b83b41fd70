// The terminal list of the main dialog: rows own their records; the search fills the list from
// the dialog's terminal source.
#include <QApplication>
#include <QTreeWidget>
#include <vector>

#include "duror/common/cdeviceinfo.h"
#include "manager/clumarkdlg.h"
#include "manager/core/terminalsource.h"
#include "manager/ipaddressedit.h"

namespace {

// Restores the cursor however the operation ends.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

void CLumarkDlg::OnBnClickedSearch() { SearchTerminals(); }

void CLumarkDlg::SearchTerminals() {
    WaitCursor wait;
    OnShowWelcomePage();
    m_list->setEnabled(false);
    ClearTerminalList();
    std::vector<CDeviceInfo*> found;
    std::vector<CDeviceInfo*> configured;
    m_source->DiscoverTerminals(found);
    m_source->ReadConfiguredTerminals(configured);
    MergeConfiguredPorts(found, configured);
    for (CDeviceInfo* record : found)
        if (!InsertTerminalRow(record, -1)) delete record;
    m_list->setEnabled(true);
    UpdateActionButtons();
    for (CDeviceInfo* record : configured) delete record;
}

bool CLumarkDlg::InsertTerminalRow(CDeviceInfo* record, int index) {
    if (!record) return false;
    const int count = m_list->topLevelItemCount();
    if (index < 0 || index > count) index = count;
    auto* row = new QTreeWidgetItem;
    for (int c = 0; c < kTerminalColumns; ++c) {
        row->setText(c, QString::fromStdString(TerminalRowText(record, c)));
        row->setTextAlignment(c, c == 1 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    }
    row->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(record)));
    m_list->insertTopLevelItem(index, row);
    return true;
}

void CLumarkDlg::AddOrReplaceTerminalRow(CDeviceInfo* record) {
    if (!record) return;
    const std::string mac = record->GetMACAddress();
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_list->topLevelItem(i);
        CDeviceInfo* old = RowRecord(row);
        if (old && old->GetMACAddress() == mac) {
            // The row leaves the list before its record goes, so no handler sees a freed record.
            delete m_list->takeTopLevelItem(i);
            delete old;
            if (!InsertTerminalRow(record, i)) delete record;
            return;
        }
    }
    if (!InsertTerminalRow(record, -1)) delete record;
}

void CLumarkDlg::ClearTerminalList() {
    if (!m_list) return;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_list->topLevelItem(i);
        delete RowRecord(row);
        row->setData(0, Qt::UserRole, QVariant());
    }
    m_list->clear();
}

void CLumarkDlg::OnBnClickedAdd() {
    WaitCursor wait;
    const uint32_t address = m_ipAddress->IsBlank() ? 0 : m_ipAddress->Address();
    if (address == 0) return;
    AddOrReplaceTerminalRow(address == 0xFFFFFFFFu ? nullptr : m_source->QueryTerminalByIp(address));
}
