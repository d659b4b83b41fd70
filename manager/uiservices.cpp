/*
 * Sends message boxes and URLs through two replaceable pointers, which start at the Qt
 * implementations. ShowMessage and OpenUrl read the pointer at each call, so a replacement takes
 * effect with the next one and must live as long as it is installed.
 */
#include "manager/uiservices.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>

namespace {

class QtMessageBoxes : public IMessageBoxes {
public:
    int Show(QWidget* owner, const QString& caption, const QString& text, Icon icon, Buttons buttons) override {
        QMessageBox box(owner);
        box.setWindowTitle(caption);
        box.setText(text);
        switch (icon) {
            case Icon::Error: box.setIcon(QMessageBox::Critical); break;
            case Icon::Information: box.setIcon(QMessageBox::Information); break;
            case Icon::Question: box.setIcon(QMessageBox::Question); break;
            default: box.setIcon(QMessageBox::Warning); break;
        }
        switch (buttons) {
            case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
            case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
            default: box.setStandardButtons(QMessageBox::Ok); break;
        }
        // exec() blocks until the box is closed. Its Qt button values are mapped to the
        // interface's own results; of the buttons set above, only Ok is left for the default.
        switch (box.exec()) {
            case QMessageBox::Cancel: return IdCancel;
            case QMessageBox::Yes: return IdYes;
            case QMessageBox::No: return IdNo;
            default: return IdOk;
        }
    }
};

class QtUrlOpener : public IUrlOpener {
public:
    bool Open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

QtMessageBoxes g_qtBoxes;
QtUrlOpener g_qtOpener;
// These are never null: they start at the Qt objects and the setters put those in place of null,
// so the callers below need no check.
IMessageBoxes* g_boxes = &g_qtBoxes;
IUrlOpener* g_opener = &g_qtOpener;

}  // namespace

IMessageBoxes* SetMessageBoxes(IMessageBoxes* boxes) {
    // Passing the returned pointer back later restores the earlier state, also when replacements
    // are nested.
    IMessageBoxes* previous = g_boxes;
    g_boxes = boxes ? boxes : &g_qtBoxes;
    return previous;
}

IUrlOpener* SetUrlOpener(IUrlOpener* opener) {
    IUrlOpener* previous = g_opener;
    g_opener = opener ? opener : &g_qtOpener;
    return previous;
}

// Only the last suffix is cut, so "name.1.exe" gives "name.1". The path comes from Qt, so the
// application object must exist first.
QString ProgramCaption() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

int ShowMessage(QWidget* owner, const QString& text, IMessageBoxes::Icon icon, IMessageBoxes::Buttons buttons) {
    return g_boxes->Show(owner, ProgramCaption(), text, icon, buttons);
}

bool OpenUrl(const QUrl& url) { return g_opener->Open(url); }
