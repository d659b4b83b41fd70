// tessaly_dialog_screenshot DIALOG OUT.png: shows one of Tessaly's dialogs offscreen, with
// temporary settings folders, and saves its picture. A dialog that needs a peer gets one on
// 127.0.0.1 from its entry. New dialogs add a row to kDialogs.
#include <QApplication>
#include <QPixmap>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "manager/cdlgsimplelogin.h"
#include "manager/lumarkresources.h"
#include "tests/manager_app/apptest.h"

namespace {

// A dialog to show, and whatever it needs alive while it is shown (simulators, records).
struct Shot {
    std::unique_ptr<QWidget> dialog;
    std::shared_ptr<void> keep;
};

struct DialogEntry {
    const char* name;
    std::function<Shot()> make;
};

const DialogEntry kDialogs[] = {
    {"login", [] { return Shot{std::make_unique<CDlgLogin>(nullptr), nullptr}; }},
    {"simple-login", [] { return Shot{std::make_unique<CDlgSimpleLogin>(nullptr), nullptr}; }},
};

void Usage() {
    std::fprintf(stderr, "usage: tessaly_dialog_screenshot DIALOG OUT.png\ndialogs:");
    for (const DialogEntry& e : kDialogs) std::fprintf(stderr, " %s", e.name);
    std::fprintf(stderr, "\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        Usage();
        return 2;
    }
    const DialogEntry* entry = nullptr;
    for (const DialogEntry& e : kDialogs)
        if (std::strcmp(e.name, argv[1]) == 0) entry = &e;
    if (!entry) {
        Usage();
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    apptest::TemporaryUserFolders folders;
    if (!folders.ok()) {
        std::fprintf(stderr, "tessaly_dialog_screenshot: no temporary folders\n");
        return 1;
    }
    QApplication app(argc, argv);
    InitLumarkResources();
    Shot shot = entry->make();
    shot.dialog->show();
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    if (!shot.dialog->grab().save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "tessaly_dialog_screenshot: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
