#include "manager/uiservices.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <memory>

#include "manager/cdlgsimplelogin.h"
#include "manager/core/loginrules.h"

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
            case Buttons::YesNoDefaultNo:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
                box.setDefaultButton(QMessageBox::No);
                break;
            default: box.setStandardButtons(QMessageBox::Ok); break;
        }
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

// Dialog instances rather than the static calls: only an instance takes a default suffix.
class QtFileDialogs : public IFileDialogs {
public:
    QString OpenFile(QWidget* owner, const OpenRequest& request) override {
        QFileDialog dialog(owner, request.caption);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(request.filters);
        if (!request.selectedFilter.isEmpty()) dialog.selectNameFilter(request.selectedFilter);
        StartAt(dialog, request.startPath);
        return Chosen(dialog);
    }

    QString SaveFile(QWidget* owner, const SaveRequest& request) override {
        QFileDialog dialog(owner, request.caption);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(request.filter);
        dialog.setDefaultSuffix(request.defaultSuffix);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
        StartAt(dialog, request.startPath);
        if (!request.defaultName.isEmpty()) dialog.selectFile(request.defaultName);
        return Chosen(dialog);
    }

private:
    static void StartAt(QFileDialog& dialog, const QString& path) {
        if (path.isEmpty()) return;
        const QFileInfo info(path);
        if (info.isDir()) {
            dialog.setDirectory(path);
        } else {
            dialog.setDirectory(info.absolutePath());
            dialog.selectFile(info.fileName());
        }
    }
    static QString Chosen(QFileDialog& dialog) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        return dialog.selectedFiles().first();
    }
};

class QtModalRunner : public IModalRunner {
public:
    int Run(QDialog& dialog) override { return dialog.exec(); }
};

class DialogLoginPrompt : public ILoginPrompt {
public:
    bool Ask(QWidget* owner, std::string* user, SecureBuffer* password) override;
};

QtMessageBoxes g_qtBoxes;
QtUrlOpener g_qtOpener;
QtFileDialogs g_qtFileDialogs;
QtModalRunner g_qtRunner;
DialogLoginPrompt g_dialogLogin;
ILoginPrompt* g_login = &g_dialogLogin;
IMessageBoxes* g_boxes = &g_qtBoxes;
IUrlOpener* g_opener = &g_qtOpener;
IFileDialogs* g_fileDialogs = &g_qtFileDialogs;
IModalRunner* g_runner = &g_qtRunner;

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

IFileDialogs* SetFileDialogs(IFileDialogs* dialogs) {
    IFileDialogs* previous = g_fileDialogs;
    g_fileDialogs = dialogs ? dialogs : &g_qtFileDialogs;
    return previous;
}

IModalRunner* SetModalRunner(IModalRunner* runner) {
    IModalRunner* previous = g_runner;
    g_runner = runner ? runner : &g_qtRunner;
    return previous;
}

IFileDialogs& FileDialogs() { return *g_fileDialogs; }

int RunModal(QDialog& dialog) { return g_runner->Run(dialog); }

// The dialog "SetAdminName" chooses, run modally and deleted afterwards.
bool DialogLoginPrompt::Ask(QWidget* owner, std::string* user, SecureBuffer* password) {
    std::unique_ptr<CDlgLogin> dlg;
    if (LoginRules::DialogFromSettings() == LoginRules::kUserAndPasswordDialog)
        dlg = std::make_unique<CDlgLogin>(owner);
    else
        dlg = std::make_unique<CDlgSimpleLogin>(owner);
    if (RunModal(*dlg) != QDialog::Accepted) return false;
    *user = dlg->User();
    dlg->TakePassword(password);
    return true;
}

ILoginPrompt* SetLoginPrompt(ILoginPrompt* prompt) {
    ILoginPrompt* previous = g_login;
    g_login = prompt ? prompt : &g_dialogLogin;
    return previous;
}

// Only the last suffix is cut, so "name.1.exe" gives "name.1". The path comes from Qt, so the
// application object must exist first.
QString ProgramCaption() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

int ShowMessage(QWidget* owner, const QString& text, IMessageBoxes::Icon icon, IMessageBoxes::Buttons buttons) {
    return g_boxes->Show(owner, ProgramCaption(), text, icon, buttons);
}

bool OpenUrl(const QUrl& url) { return g_opener->Open(url); }

bool AskLogin(QWidget* owner, std::string* user, SecureBuffer* password) { return g_login->Ask(owner, user, password); }
