#pragma once
// Message boxes and the URL opener of Tessaly's dialogs, behind small interfaces that tests
// replace. Message boxes carry the program's file name without extension as caption and show
// the exclamation icon unless another one is chosen.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <string>

class QDialog;
class QWidget;
class SecureBuffer;

class IMessageBoxes {
public:
    enum class Icon { Exclamation, Error, Information, Question };
    // YesNoDefaultNo: Yes and No with No as the default button.
    enum class Buttons { Ok, OkCancel, YesNo, YesNoDefaultNo };
    // Results, as the Windows dialog results.
    static constexpr int IdOk = 1;
    static constexpr int IdCancel = 2;
    static constexpr int IdYes = 6;
    static constexpr int IdNo = 7;

    virtual ~IMessageBoxes() = default;
    virtual int Show(QWidget* owner, const QString& caption, const QString& text, Icon icon, Buttons buttons) = 0;
};

class IUrlOpener {
public:
    virtual ~IUrlOpener() = default;
    virtual bool Open(const QUrl& url) = 0;
};

// File choosers. Each answers the chosen path, or an empty text when the user cancelled.
class IFileDialogs {
public:
    struct OpenRequest {
        QString caption;
        QStringList filters;     // "Name (*.ext)" each
        QString selectedFilter;  // one of filters, or empty for the first
        QString startPath;       // a file or folder the dialog starts at
    };
    struct SaveRequest {
        QString caption;
        QString defaultName;    // the name the dialog proposes
        QString defaultSuffix;  // appended to a name typed without one ("xml")
        QString filter;
        bool overwritePrompt = true;
        QString startPath;
    };
    virtual ~IFileDialogs() = default;
    virtual QString OpenFile(QWidget* owner, const OpenRequest& request) = 0;
    virtual QString SaveFile(QWidget* owner, const SaveRequest& request) = 0;
};

// Runs a dialog modally and returns its result (QDialog::exec in the program).
class IModalRunner {
public:
    virtual ~IModalRunner() = default;
    virtual int Run(QDialog& dialog) = 0;
};

// Asks for the credentials of a terminal's CT session before a download connects. The Qt
// implementation shows the login dialog that "SetAdminName" chooses, modally.
class ILoginPrompt {
public:
    virtual ~ILoginPrompt() = default;
    // False when the user cancelled; else the user name and password as ISO-8859-1 bytes.
    virtual bool Ask(QWidget* owner, std::string* user, SecureBuffer* password) = 0;
};

// Installs a replacement (not owned); null restores the Qt implementation. Returns the previous one.
IMessageBoxes* SetMessageBoxes(IMessageBoxes* boxes);
IUrlOpener* SetUrlOpener(IUrlOpener* opener);
ILoginPrompt* SetLoginPrompt(ILoginPrompt* prompt);
IFileDialogs* SetFileDialogs(IFileDialogs* dialogs);
IModalRunner* SetModalRunner(IModalRunner* runner);

IFileDialogs& FileDialogs();
int RunModal(QDialog& dialog);

// The program's executable file name without its extension.
QString ProgramCaption();

int ShowMessage(QWidget* owner, const QString& text, IMessageBoxes::Icon icon = IMessageBoxes::Icon::Exclamation,
                IMessageBoxes::Buttons buttons = IMessageBoxes::Buttons::Ok);
bool OpenUrl(const QUrl& url);
bool AskLogin(QWidget* owner, std::string* user, SecureBuffer* password);
