// tessaly_dialog_screenshot DIALOG OUT.png: shows one of Tessaly's dialogs offscreen, with
// temporary settings folders, and saves its picture. A dialog that needs a peer gets one on
// 127.0.0.1 from its entry. New dialogs add a row to kDialogs.
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "duror/common/cdeviceinfo.h"
#include "manager/ccertvalid.h"
#include "manager/cdlgsimplelogin.h"
#include "manager/lumarkresources.h"
#include "testing/sicct_sim/sicct_sim.h"
#include "tests/manager_app/apptest.h"

namespace {

// A dialog to show, and whatever it needs alive while it is shown (simulators, records).
struct Shot {
    std::unique_ptr<QWidget> dialog;
    std::shared_ptr<void> keep;
    std::function<bool()> ready;  // when set: the picture waits (at most 60 s) until it holds
};

// The certificate validity dialog after a check against a TLS listener on 127.0.0.1.
Shot ValidityShot() {
    auto server = std::make_shared<sicctsim::SicctServer>();
    sicctsim::ServerOptions o;
    o.mode = sicctsim::TlsMode::Tls;
    o.minVersion = o.maxVersion = 0;
    if (!server->Start(o)) std::fprintf(stderr, "tessaly_dialog_screenshot: no TLS listener\n");
    CDeviceInfo record;
    record.ConnectionType = ConnType::LAN;
    record.SetName("KT1");
    record.SetAddressInfo({"", "127.0.0.1", "0A:1E:5C:00:00:01"});
    auto dialog = std::make_unique<CCertValid>(record, server->Port());
    const QLabel* status = dialog->findChild<QLabel*>(QStringLiteral("1000"));
    return Shot{std::move(dialog), server, [status] { return !status->text().isEmpty(); }};
}

struct DialogEntry {
    const char* name;
    std::function<Shot()> make;
};

const DialogEntry kDialogs[] = {
    {"login", [] { return Shot{std::make_unique<CDlgLogin>(nullptr), nullptr, {}}; }},
    {"simple-login", [] { return Shot{std::make_unique<CDlgSimpleLogin>(nullptr), nullptr, {}}; }},
    {"validity", ValidityShot},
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
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (shot.ready && !shot.ready() && std::chrono::steady_clock::now() < until) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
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
