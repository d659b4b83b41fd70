#pragma once
// Control set-up shared by Tessaly's dialogs: buttons and labels placed in dialog units, and the
// report-style lists (full rows, no sort header, the selection visible without focus).
#include <QRect>
#include <QString>

class QLabel;
class QPushButton;
class QTreeWidget;
class QWidget;

// A push button that is no auto default, with its resource id as object name.
QPushButton* MakeButton(QWidget* parent, const char* id, const QString& text, const QRect& place);
// A static text; id may be null for the labels no one looks up.
QLabel* MakeLabel(QWidget* parent, const QString& text, const QRect& place, const char* id = nullptr);
// Full-row single selection, no root decoration, header neither clickable nor movable, the
// selection shown in its active colours also without focus.
void SetupReportList(QTreeWidget* list);
