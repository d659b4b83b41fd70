// tessaly_dialog_screenshot DIALOG OUT.png [ADDRESS PORT]: shows one of Tessaly's dialogs
// offscreen, with temporary settings folders, and saves its picture. A dialog that needs a peer
// gets one on 127.0.0.1 from its entry; with an address (the demo's terminals) it runs only
// inside a network namespace made by the harness. New dialogs add a row to kDialogs.
#include <QApplication>
#include <QPixmap>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "manager/cdlgsimplelogin.h"
#include "manager/lumarkresources.h"
#include "testing/netns/netns_harness.h"
#include "tests/manager_app/apptest.h"
#include "tests/manager_dialogs/download_shots.h"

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

// The terminal a dialog's run goes to (empty: its own simulator).
std::string g_address;
uint16_t g_port = 0;

Shot FromDownload(DownloadShot shot) { return Shot{std::move(shot.dialog), shot.keep}; }

const DialogEntry kDialogs[] = {
    {"login", [] { return Shot{std::make_unique<CDlgLogin>(nullptr), nullptr}; }},
    {"simple-login", [] { return Shot{std::make_unique<CDlgSimpleLogin>(nullptr), nullptr}; }},
    {"firmware", [] { return FromDownload(FirmwareShot(g_address, g_port)); }},
    {"certlist", [] { return FromDownload(CertListShot(g_address, g_port)); }},
};

void Usage() {
    std::fprintf(stderr, "usage: tessaly_dialog_screenshot DIALOG OUT.png [ADDRESS PORT]\ndialogs:");
    for (const DialogEntry& e : kDialogs) std::fprintf(stderr, " %s", e.name);
    std::fprintf(stderr, "\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        Usage();
        return 2;
    }
    if (argc == 5) {
        std::string why;
        if (!netns::InHarnessNamespace(&why)) {
            std::fprintf(stderr, "tessaly_dialog_screenshot: refusing to reach %s outside a test namespace: %s\n",
                         argv[3], why.c_str());
            return 1;
        }
        g_address = argv[3];
        g_port = static_cast<uint16_t>(std::atoi(argv[4]));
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
    if (!shot.dialog) return 1;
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
