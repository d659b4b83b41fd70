#pragma once
// Fills the "%s" placeholders of a window's text with named version strings: the title of a
// top-level window, the text of a label or a button.
#include <QString>
#include <vector>

class CVersionInfo;
class QWidget;
struct VersionNumber;

QString WidgetText(const QWidget* widget);
void SetWidgetText(QWidget* widget, const QString& text);

// 1 when the text was filled and set; 0 when there is no widget, its text is empty or the fill failed
// (the text is then unchanged). A text that does not fit its buffer is filled in a larger one.
int FillWindowText(const CVersionInfo& info, QWidget* widget, int index, const std::vector<const char*>& names);

// The widget's text taken as a format of up to four integer conversions and replaced by it applied
// to the number's four parts, in a buffer of the text's length plus 21 bytes. 1 when the text was
// set; 0 when there is no widget or its text is empty.
int FormatWindowText(const VersionNumber& number, QWidget* widget);
