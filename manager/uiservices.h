#pragma once
// Message boxes and the URL opener of Tessaly's dialogs, behind small interfaces that tests
// replace. Message boxes carry the program's file name without extension as caption and show
// the exclamation icon unless another one is chosen.
#include <QString>
#include <QUrl>

class QWidget;

class IMessageBoxes {
public:
    enum class Icon { Exclamation, Error, Information, Question };
    enum class Buttons { Ok, OkCancel, YesNo };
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

// Installs a replacement (not owned); null restores the Qt implementation. Returns the previous one.
IMessageBoxes* SetMessageBoxes(IMessageBoxes* boxes);
IUrlOpener* SetUrlOpener(IUrlOpener* opener);

// The program's executable file name without its extension.
QString ProgramCaption();

int ShowMessage(QWidget* owner, const QString& text, IMessageBoxes::Icon icon = IMessageBoxes::Icon::Exclamation,
                IMessageBoxes::Buttons buttons = IMessageBoxes::Buttons::Ok);
bool OpenUrl(const QUrl& url);
