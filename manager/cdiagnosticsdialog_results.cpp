// The diagnosis dialog's results: the details list, the export and the log pane.
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdio>

#include "manager/cdiagnosticsdialog.h"
#include "manager/clogedit.h"
#include "manager/core/diagnosisdetails.h"
#include "manager/core/diagnosisexport.h"
#include "manager/core/lumarksettings.h"
#include "manager/uiservices.h"

void CDiagnosticsDialog::OnLvnItemchangedFuList() { FillFuDetails(-1); }

// The row's own data names the slot, not the row's position, since rows exist only for the units
// the worker added. With no row to show, the method returns before clearing, so the old details
// stay.
void CDiagnosticsDialog::FillFuDetails(int item) {
    QTreeWidgetItem* row = nullptr;
    if (item >= 0) {
        row = m_fuList->topLevelItem(item);
    } else {
        const QList<QTreeWidgetItem*> selected = m_fuList->selectedItems();
        if (!selected.isEmpty()) row = selected.front();
    }
    if (!row) return;
    const int unit = row->data(0, Qt::UserRole).toInt();
    m_details->clear();
    // The list is already cleared here, so a number out of range or an empty slot leaves it empty
    // rather than showing another unit's values.
    if (unit < 0 || unit >= kDiagnosisSlotCount || !m_slots[static_cast<size_t>(unit)]) return;
    for (const auto& [name, value] : DiagnosisDetails(*m_slots[static_cast<size_t>(unit)])) {
        auto* line = new QTreeWidgetItem(m_details);
        line->setText(0, QString::fromLatin1(name.c_str()));
        line->setText(1, QString::fromLatin1(value.c_str()));
    }
    if (m_details->topLevelItemCount() > 0) {
        m_details->setCurrentItem(m_details->topLevelItem(0));
        m_details->topLevelItem(0)->setSelected(true);
    }
}

// The snapshot is copied before the file dialog opens, so the file holds the results as they were
// at the click. The button is disabled while a worker is busy.
void CDiagnosticsDialog::OnBnClickedExport() {
    DiagnosisSnapshot snapshot;
    snapshot.name = m_name;
    snapshot.ip = m_ip;
    snapshot.record = m_record;
    snapshot.major = m_major;
    snapshot.minor = m_minor;
    snapshot.units = m_slots;

    IFileDialogs::SaveRequest request;
    request.defaultName = QStringLiteral("diagnose_logfile");
    request.defaultSuffix = QStringLiteral("xml");
    request.filter = QStringLiteral("XML-Datei (*.xml)");
    request.overwritePrompt = true;
    const QString path = FileDialogs().SaveFile(this, request);
    // An empty path means that no file was chosen.
    if (path.isEmpty()) return;
    // encodeName turns the path into the bytes the file system expects, and binary mode writes the
    // XML bytes unchanged.
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file) return;
    const std::string bytes = WriteDiagnosisXml(snapshot, ExportSettings::FromRegistry());
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void CDiagnosticsDialog::OnBnClickedLog() {
    m_logVisible = !m_logVisible;
    ShowLogPane(m_logVisible);
}

void CDiagnosticsDialog::ShowLogPane(bool show) {
    // The pane's height below the unit group: the dialog and the buttons under it move by that.
    if (m_log->isHidden() == !show) {
        LumarkSettings::SetShowDiagnosticsLogOnInit(show ? 1 : 0);
        m_logButton->setText(show ? QStringLiteral("<< &Log") : QStringLiteral("&Log >>"));
        return;
    }
    // In the layout's units the bottoms are 291 and 205, so showing adds 86 units of height and
    // hiding takes the same away, here measured in pixels.
    const int d = (m_log->geometry().bottom() - m_fuGroup->geometry().bottom()) * (show ? 1 : -1);
    setFixedSize(width(), height() + d);
    m_log->setVisible(show);
    for (QPushButton* button : {m_logButton, m_close, m_export}) button->move(button->x(), button->y() + d);
    LumarkSettings::SetShowDiagnosticsLogOnInit(show ? 1 : 0);
    m_logButton->setText(show ? QStringLiteral("<< &Log") : QStringLiteral("&Log >>"));
}
