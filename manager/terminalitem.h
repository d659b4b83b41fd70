#pragma once
// One row of the terminal list: the six texts of its terminal and the record, which the row owns
// (deleting the row deletes the record).
#include <QTreeWidgetItem>
#include <memory>

class CDeviceInfo;

class TerminalItem : public QTreeWidgetItem {
public:
    // Takes the record (which may be null) and sets the texts from it.
    explicit TerminalItem(std::unique_ptr<CDeviceInfo> record);
    ~TerminalItem() override;

    CDeviceInfo* Record() const { return m_record.get(); }
    // The record of any row of the list; null for a row without one.
    static CDeviceInfo* RecordOf(const QTreeWidgetItem* row);

private:
    std::unique_ptr<CDeviceInfo> m_record;
};
