/*
 * Answers file choosers from a queue and modal runs with a rejection, logging each request before
 * answering it. Open and save choosers draw on the same queue, so answers must be listed in the
 * order the code under test asks, whichever kind comes first.
 */
#include "tests/manager_app/apptest_dialogs.h"

#include <QDialog>

#include "manager/terminalservices.h"

namespace apptest {

RecordingFileDialogs::RecordingFileDialogs() : previous_(SetFileDialogs(this)) {}
RecordingFileDialogs::~RecordingFileDialogs() { SetFileDialogs(previous_); }

QString RecordingFileDialogs::Next() {
    if (answers.empty()) return {};
    QString path = answers.front();
    answers.erase(answers.begin());
    return path;
}

QString RecordingFileDialogs::OpenFile(QWidget*, const OpenRequest& request) {
    opens.push_back(request);
    return Next();
}

QString RecordingFileDialogs::SaveFile(QWidget*, const SaveRequest& request) {
    saves.push_back(request);
    return Next();
}

RecordingRunner::RecordingRunner() : previous_(SetModalRunner(this)) {}
RecordingRunner::~RecordingRunner() { SetModalRunner(previous_); }

int RecordingRunner::Run(QDialog& dialog) {
    runs.push_back({QString::fromLatin1(dialog.metaObject()->className()), dialog.windowTitle()});
    // The run is already listed here, so the callback finds its own dialog as the last entry of
    // runs.
    if (onRun) onRun(dialog);
    return QDialog::Rejected;
}

ScopedTerminalServices::ScopedTerminalServices() { SetTerminalServices(&settings, &pins); }
ScopedTerminalServices::~ScopedTerminalServices() { SetTerminalServices(nullptr, nullptr); }

}  // namespace apptest
