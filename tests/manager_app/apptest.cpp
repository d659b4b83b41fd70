#include "tests/manager_app/apptest.h"

#include <sys/stat.h>

#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "manager/core/loginrules.h"
#include "manager/core/securebuffer.h"

namespace apptest {

TemporaryUserFolders::TemporaryUserFolders() {
    // Without a temporary folder the environment stays untouched and ok() stays false.
    if (dir_.path().empty()) return;
    const std::string config = dir_.File("config"), runtime = dir_.File("runtime"), data = dir_.File("appdata");
    std::error_code ec;
    for (const std::string& folder : {config, runtime, data}) std::filesystem::create_directories(folder, ec);
    // The XDG base directory rules want the run-time folder open to its owner alone, so its mode
    // becomes 0700.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, ec);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("VEROLT_COMMON_APPDATA", data.c_str(), 1);
    ok_ = !ec;
}

TemporaryUserFolders::~TemporaryUserFolders() = default;

ScopedHives::ScopedHives() {
    RegistrySetHives(MakeFileHive(cuPath(), 0600), MakeFileHive(lmPath(), 0644));
}

ScopedHives::~ScopedHives() { RegistrySetHives(nullptr, nullptr); }

void ScopedHives::WriteCU(const std::string& text) const { WriteFile(cuPath(), text); }
void ScopedHives::WriteLM(const std::string& text) const { WriteFile(lmPath(), text); }

RecordingBoxes::RecordingBoxes() : previous_(SetMessageBoxes(this)) {}
RecordingBoxes::~RecordingBoxes() { SetMessageBoxes(previous_); }

int RecordingBoxes::Show(QWidget*, const QString& caption, const QString& text, Icon icon, Buttons buttons) {
    boxes.push_back({caption, text, icon, buttons});
    return answer;
}

QStringList RecordingBoxes::Texts() const {
    QStringList texts;
    for (const Box& box : boxes) texts << box.text;
    return texts;
}

ScriptedLogin::ScriptedLogin() : previous_(SetLoginPrompt(this)) {}
ScriptedLogin::~ScriptedLogin() { SetLoginPrompt(previous_); }

bool ScriptedLogin::Ask(QWidget*, std::string* user, SecureBuffer* password) {
    const int dialog = LoginRules::DialogFromSettings();
    // Noted before the cancel check, so a cancelled request counts too; in that case user and
    // password are left as they were.
    asked.push_back(dialog);
    if (cancel_) return false;
    *user = dialog == LoginRules::kUserAndPasswordDialog ? user_ : LoginRules::kDefaultUser;
    password->Reset(password_.size());
    password->Append(reinterpret_cast<const uint8_t*>(password_.data()), password_.size());
    return true;
}

void ScriptedLogin::Answer(const std::string& user, const std::string& password) {
    cancel_ = false;
    user_ = user;
    password_ = password;
}

void ScriptedLogin::Cancel() { cancel_ = true; }

RecordingOpener::RecordingOpener() : previous_(SetUrlOpener(this)) {}
RecordingOpener::~RecordingOpener() { SetUrlOpener(previous_); }

bool RecordingOpener::Open(const QUrl& url) {
    urls << url.toString();
    return true;
}

std::vector<std::string> RowTexts(const QTreeWidget* list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        std::string row;
        for (int c = 0; c < list->columnCount(); ++c) {
            // The separator goes before each column but the first, so an empty middle cell still
            // shows, as in a||c.
            if (c) row += "|";
            row += list->topLevelItem(i)->text(c).toStdString();
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace apptest
