#include "tests/manager_app/apptest.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace apptest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/manager_app.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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

RecordingOpener::RecordingOpener() : previous_(SetUrlOpener(this)) {}
RecordingOpener::~RecordingOpener() { SetUrlOpener(previous_); }

bool RecordingOpener::Open(const QUrl& url) {
    urls << url.toString();
    return true;
}

}  // namespace apptest
