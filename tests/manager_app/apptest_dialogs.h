#pragma once
// Test stand-ins for the terminal dialogs' services: file choosers answered in advance, modal runs
// that return at once, and fresh settings and certificate pins per test.
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "duror/common/peerpinstore.h"
#include "manager/core/adminsettings.h"
#include "manager/uiservices.h"

class QDialog;

namespace apptest {

// Answers every chooser with the next prepared path (an empty text or none left: cancel) and
// records what it was asked.
class RecordingFileDialogs : public IFileDialogs {
public:
    RecordingFileDialogs();
    ~RecordingFileDialogs() override;
    RecordingFileDialogs(const RecordingFileDialogs&) = delete;
    RecordingFileDialogs& operator=(const RecordingFileDialogs&) = delete;

    QString OpenFile(QWidget* owner, const OpenRequest& request) override;
    QString SaveFile(QWidget* owner, const SaveRequest& request) override;

    std::vector<QString> answers;  // taken from the front
    std::vector<OpenRequest> opens;
    std::vector<SaveRequest> saves;

private:
    QString Next();
    IFileDialogs* previous_;
};

// Records every dialog run modally and returns QDialog::Rejected at once; onRun (when set) sees
// the dialog first.
class RecordingRunner : public IModalRunner {
public:
    struct Run {
        QString className;
        QString title;
    };
    RecordingRunner();
    ~RecordingRunner() override;
    RecordingRunner(const RecordingRunner&) = delete;
    RecordingRunner& operator=(const RecordingRunner&) = delete;

    int Run(QDialog& dialog) override;

    std::vector<struct Run> runs;
    std::function<void(QDialog&)> onRun;

private:
    IModalRunner* previous_;
};

// Fake settings and an empty in-memory pin store for the terminal dialogs, for one test. Ports
// repeat within a test program, so a pin shared between tests would read as a changed certificate.
class ScopedTerminalServices {
public:
    ScopedTerminalServices();
    ~ScopedTerminalServices();
    ScopedTerminalServices(const ScopedTerminalServices&) = delete;
    ScopedTerminalServices& operator=(const ScopedTerminalServices&) = delete;

    FakeSettings settings;
    duror::MemoryPinStore pins;
};

}  // namespace apptest
