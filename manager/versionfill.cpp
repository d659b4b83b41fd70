/*
 * Takes a widget's text as a pattern, has the version classes fill it in and writes the result
 * back. Reading and writing test for label, button and window title in the same order, so both
 * reach the same property. The result replaces the pattern, so a second call works on the filled
 * text unless the pattern is set again.
 */
#include "manager/versionfill.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "manager/core/cversioninfo.h"

QString WidgetText(const QWidget* widget) {
    if (!widget) return {};
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    return widget->windowTitle();
}

void SetWidgetText(QWidget* widget, const QString& text) {
    if (!widget) return;
    if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(text);
    else
        widget->setWindowTitle(text);
}

int FillWindowText(const CVersionInfo& info, QWidget* widget, int index, const std::vector<const char*>& names) {
    if (!widget) return 0;
    const std::string original = WidgetText(widget).toStdString();
    if (original.empty()) return 0;
    // The buffer starts at 128 bytes or more and grows by 128 after each NoFit: a text of 200
    // bytes is tried with 201, 329, 457 and so on.
    size_t size = std::max<size_t>(original.size() + 1, 128);
    for (;;) {
        // Each try starts from a fresh copy, so nothing of a failed one remains.
        std::string text = original;
        const CVersionInfo::FillResult result = info.FillText(&text, size, index, names);
        if (result == CVersionInfo::FillResult::Ok) {
            SetWidgetText(widget, QString::fromStdString(text));
            return 1;
        }
        if (result != CVersionInfo::FillResult::NoFit) return 0;
        size += 128;
    }
}

int FormatWindowText(const VersionNumber& number, QWidget* widget) {
    if (!widget) return 0;
    const std::string format = WidgetText(widget).toStdString();
    if (format.empty()) return 0;
    // The zero fill supplies the terminator, since memcpy copies the text without one. A 12-byte
    // format gets 33 bytes.
    std::vector<char> buffer(format.size() + 21, '\0');
    std::memcpy(buffer.data(), format.data(), format.size());
    number.Format(buffer.data(), buffer.size());
    SetWidgetText(widget, QString::fromUtf8(buffer.data()));
    return 1;
}
