/*
 * Fills a list row from its terminal record and finds the record behind a row. The texts are set
 * once, in the constructor, so later changes to the record do not reach them.
 */
#include "manager/terminalitem.h"

#include "duror/common/cdeviceinfo.h"
#include "manager/core/terminalsearch.h"

TerminalItem::TerminalItem(std::unique_ptr<CDeviceInfo> record) : m_record(std::move(record)) {
    // Reads m_record because the parameter has been moved from and is null by now.
    const TerminalRow texts = TerminalRowTexts(m_record.get());
    for (int c = 0; c < kTerminalColumnCount; ++c) {
        // Texts from terminals are bytes; names are shown as Latin-1.
        setText(c, QString::fromLatin1(texts[static_cast<size_t>(c)]));
        setTextAlignment(c, c == kColumnName ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    }
}

TerminalItem::~TerminalItem() = default;

CDeviceInfo* TerminalItem::RecordOf(const QTreeWidgetItem* row) {
    // The cast gives null both for a null row and for a row of another class.
    const auto* item = dynamic_cast<const TerminalItem*>(row);
    return item ? item->Record() : nullptr;
}
