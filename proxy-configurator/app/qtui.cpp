/*
 * Implements the user dialogs and the program launch with Qt. Each dialog blocks its caller in a
 * nested event loop, in which timers such as the status poll keep running.
 */
#include "proxy-configurator/app/qtui.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QStringList>

namespace brenvik {

// The box has no parent, so it also works for start-up errors before the main window exists.
void QtUi::ShowMessage(const std::string& caption, MessageIcon icon, const std::string& text) {
    QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Information,
                    QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
}

// Any result other than Yes counts as no. The QPointer gives a null parent once the window is
// gone.
bool QtUi::AskYesNo(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Quessel"), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, mainWindow_.data());
    return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> QtFilePicker::Run(bool save) {
    QFileDialog dialog(owner_.data());
    dialog.setNameFilter(QStringLiteral("Konfigurationsdateien (*.conf)"));
    // Added to a typed name without an extension, so "backup" becomes "backup.conf".
    dialog.setDefaultSuffix(QStringLiteral("conf"));
    dialog.selectFile(QStringLiteral("quessel.conf"));
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

std::optional<std::string> QtFilePicker::SaveConfFile() { return Run(true); }
std::optional<std::string> QtFilePicker::OpenConfFile() { return Run(false); }

bool LaunchDetached(const std::string& program, const std::vector<std::string>& args) {
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    // The result tells only whether the program started, not how it ended.
    return QProcess::startDetached(QString::fromStdString(program), list);
}

}  // namespace brenvik
