#pragma once
// Shared pieces of Tessaly's application tests: temporary folders, temporary registry hives and
// recorders for message boxes and opened URLs.
#include <QString>
#include <QStringList>
#include <QUrl>

class QTreeWidget;
#include <memory>
#include <string>
#include <vector>

#include "manager/core/lumarkregistry.h"
#include "manager/uiservices.h"
#include "testing/testfs/testfs.h"

namespace apptest {

using testfs::ReadFile;
using testfs::TempDir;
using testfs::WriteFile;

// The user's settings, the run-time folder and the shared data folder replaced by temporary
// ones (XDG_CONFIG_HOME, XDG_RUNTIME_DIR, VEROLT_COMMON_APPDATA) for the object's lifetime, so
// that nothing writes the user's own hive. For the main of a test or picture program.
class TemporaryUserFolders {
public:
    TemporaryUserFolders();
    ~TemporaryUserFolders();
    TemporaryUserFolders(const TemporaryUserFolders&) = delete;
    TemporaryUserFolders& operator=(const TemporaryUserFolders&) = delete;
    bool ok() const { return ok_; }

private:
    TempDir dir_;
    bool ok_ = false;
};

// Current user's and machine's hives as files in a temporary folder, installed for the test.
class ScopedHives {
public:
    ScopedHives();
    ~ScopedHives();
    ScopedHives(const ScopedHives&) = delete;
    ScopedHives& operator=(const ScopedHives&) = delete;

    std::string cuPath() const { return dir_.File("cu/registry.reg"); }
    std::string lmPath() const { return dir_.File("lm/registry.reg"); }
    // Replaces a hive file's whole text (creating its folder).
    void WriteCU(const std::string& text) const;
    void WriteLM(const std::string& text) const;

private:
    TempDir dir_;
};

// Answers every message box with a chosen result and records what it was asked.
class RecordingBoxes : public IMessageBoxes {
public:
    RecordingBoxes();
    ~RecordingBoxes() override;
    int Show(QWidget* owner, const QString& caption, const QString& text, Icon icon, Buttons buttons) override;

    struct Box {
        QString caption;
        QString text;
        Icon icon;
        Buttons buttons;
    };
    std::vector<Box> boxes;
    int answer = IdOk;

    QStringList Texts() const;

private:
    IMessageBoxes* previous_;
};

class RecordingOpener : public IUrlOpener {
public:
    RecordingOpener();
    ~RecordingOpener() override;
    bool Open(const QUrl& url) override;
    QStringList urls;

private:
    IUrlOpener* previous_;
};

// Answers the login prompt with prepared credentials or a cancel, and records which dialog the
// settings chose for each request (148 user and password, 180 password only, whose user is "admin").
class ScriptedLogin : public ILoginPrompt {
public:
    ScriptedLogin();
    ~ScriptedLogin() override;
    bool Ask(QWidget* owner, std::string* user, SecureBuffer* password) override;

    void Answer(const std::string& user, const std::string& password);
    void Cancel();
    std::vector<int> asked;

private:
    ILoginPrompt* previous_;
    bool cancel_ = false;
    std::string user_;
    std::string password_;
};

// Each row of a list as its column texts joined by "|" ("Port|Name|IP|MAC|Typ|Version").
std::vector<std::string> RowTexts(const QTreeWidget* list);

}  // namespace apptest
