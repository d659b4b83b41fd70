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

#include <QPushButton>
#include <chrono>

#include "duror/common/cdeviceinfo.h"
#include "duror/common/peerpinstore.h"
#include "manager/ccertvalid.h"
#include "manager/cdiagnosticsdialog.h"
#include "manager/cdlgsimplelogin.h"
#include "manager/core/adminsettings.h"
#include "manager/core/lumarksettings.h"
#include "manager/lumarkresources.h"
#include "manager/terminalservices.h"
#include "testing/netns/netns_harness.h"
#include "testing/sicct_admin_sim/sicct_admin_sim.h"
#include "testing/sicct_sim/sicct_sim.h"
#include "tests/manager_app/apptest.h"
#include "tests/manager_dialogs/dialog_terminal.h"
#include "tests/manager_dialogs/download_shots.h"

namespace {

// A dialog to show, and whatever it needs alive while it is shown (simulators, records).
struct Shot {
    // Null when the entry could not set up its peer; main then exits with 1 and writes no picture.
    std::unique_ptr<QWidget> dialog;
    // A shared_ptr<void> still runs the deleter of the type it was made from, so one field can
    // hold a simulator, a DiagnosisWorld or a download stage.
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
    // Looked up before the dialog is moved into the Shot. The move passes on ownership and not the
    // widget itself, so the captured pointer stays valid as long as the Shot holds the dialog.
    const QLabel* status = dialog->findChild<QLabel*>(QStringLiteral("1000"));
    return Shot{std::move(dialog), server, [status] { return !status->text().isEmpty(); }};
}

// The download dialogs after a run; the demo's rows go to KT-Alpha.
constexpr char kDemoTerminal[] = "198.18.0.11";
// The run has already ended when a DownloadShot arrives, so ready stays empty and main goes
// straight to its settling rounds.
Shot FromDownload(DownloadShot shot) { return Shot{std::move(shot.dialog), shot.keep, {}}; }

// The maker is stored and not its result, so only the chosen entry starts a simulator or contacts
// a terminal.
struct DialogEntry {
    const char* name;
    std::function<Shot()> make;
};

// The diagnosis dialog after one run: against a simulated terminal on 127.0.0.1 that this program
// starts, or (demo) against the demo's KT-Alpha, only inside a namespace made by the harness.
// Settings and certificate pins stay in memory and the temporary folders.
struct DiagnosisWorld {
    FakeSettings settings;
    duror::MemoryPinStore pins;
    std::unique_ptr<sicctsim::SicctServer> server;
    // Made from a reference to the server above it, so it stands below and is destroyed first.
    std::unique_ptr<adminsim::AdminTerminal> terminal;
    DiagnosisWorld() { SetTerminalServices(&settings, &pins); }
    // The body of a destructor runs before the members go, so the services are taken back while
    // settings and pins still exist.
    ~DiagnosisWorld() { SetTerminalServices(nullptr, nullptr); }
};

ServiceInfoRecord DiagnosisRecord(const uint8_t ip[4], uint16_t port, const std::string& name) {
    ServiceInfoRecord r{};
    const uint8_t head[] = {0x80, 0x02, 0x14, 0x01, 0x81, 0x04};
    std::copy(std::begin(head), std::end(head), r.begin());
    std::copy(ip, ip + 4, r.begin() + 6);
    const uint8_t mac[] = {0x83, 0x06, 0x0A, 0x1E, 0x5C, 0x00, 0x00, 0x01, 0x84};
    std::copy(std::begin(mac), std::end(mac), r.begin() + 10);
    // Name and length must fit the 32 bytes before the port group at 52; the 8 characters of
    // "KT-Alpha" end at byte 27.
    r[19] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), r.begin() + 20);
    r[52] = 0x82, r[53] = 0x02, r[54] = static_cast<uint8_t>(port & 0xFF), r[55] = static_cast<uint8_t>(port >> 8);
    r[56] = 0x10;  // TLS 1.0, as the demo's terminals speak it
    return r;
}

// Does the whole run before it returns, so the Shot needs no ready condition. An empty Shot tells
// main that the namespace was refused or the simulator did not start; the world is then released
// and its services are taken back.
Shot DiagnosisShot(bool demo) {
    auto world = std::make_shared<DiagnosisWorld>();
    uint8_t ip[4] = {127, 0, 0, 1};
    uint16_t port = 0;
    if (demo) {
        std::string why;
        // Comes before the demo's address is filled in, so outside such a namespace no dialog is
        // built that could connect to it.
        if (!netns::InHarnessNamespace(&why)) {
            std::fprintf(stderr, "tessaly_dialog_screenshot: refusing to reach the demo's terminal here: %s\n",
                         why.c_str());
            return {};
        }
        const uint8_t alpha[4] = {198, 18, 0, 11};
        std::copy(alpha, alpha + 4, ip);
        port = 4742;
    } else {
        world->server = std::make_unique<sicctsim::SicctServer>();
        world->terminal = std::make_unique<adminsim::AdminTerminal>(*world->server);
        // The answer is set before the listener starts, so it is there for the first connection.
        world->terminal->SetAnswer({0x80, 0x13, 0x00, 0x81},
                                   adminsim::Concat({adminsim::Tlv(0x81, {0x01, 0x01, 0x40, 0x40, 0x50, 0x50}),
                                                     adminsim::kOk}));
        std::string error;
        if (!dialogtest::StartTlsTerminal(*world->server, &error)) {
            std::fprintf(stderr, "tessaly_dialog_screenshot: simulator: %s\n", error.c_str());
            return {};
        }
        // Known only once the simulator listens; the record and the dialog both need it.
        port = world->server->Port();
    }
    // Lands in the temporary folders because main sets those up before it calls the maker. It is
    // written before the dialog is constructed.
    LumarkSettings::WriteDword(LumarkSettings::kShowDiagnosticsLogOnInit, 1);
    auto dialog = std::make_unique<CDiagnosticsDialog>(DiagnosisRecord(ip, port, demo ? "KT-Alpha" : "KT1"), port,
                                                       "", "", 3);
    dialog->show();
    dialog->findChild<QPushButton*>(QStringLiteral("1055"))->click();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Events must be processed by hand, as exec() is not called. The limit of 60 seconds keeps a
    // hanging run from blocking the program; the dialog is then shown as it stands.
    while (dialog->WorkerActive() && std::chrono::steady_clock::now() < until) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    // The world travels with the dialog, so the services stay registered while main takes the
    // picture.
    return Shot{std::move(dialog), world, {}};
}

// The first column is what the command line must give exactly. Names have to be unique: the search
// in main does not stop at a match, so the last of two equal names would win.
const DialogEntry kDialogs[] = {
    {"diagnosis", [] { return DiagnosisShot(false); }},
    {"diagnosis-demo", [] { return DiagnosisShot(true); }},
    {"login", [] { return Shot{std::make_unique<CDlgLogin>(nullptr), nullptr, {}}; }},
    {"simple-login", [] { return Shot{std::make_unique<CDlgSimpleLogin>(nullptr), nullptr, {}}; }},
    {"validity", ValidityShot},
    {"firmware", [] { return FromDownload(FirmwareShot("", 0)); }},
    {"firmware-demo", [] { return FromDownload(FirmwareShot(kDemoTerminal, 4742)); }},
    {"certlist", [] { return FromDownload(CertListShot("", 0)); }},
    {"certlist-demo", [] { return FromDownload(CertListShot(kDemoTerminal, 4742)); }},
};

void Usage() {
    std::fprintf(stderr, "usage: tessaly_dialog_screenshot DIALOG OUT.png\ndialogs:");
    // Printed from the table, so a new row appears in the usage text without further work.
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
    // Has to precede QApplication, which chooses its platform plugin on construction; a value
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Created before the application and before any maker runs, so settings written by the makers
    // end up here.
    apptest::TemporaryUserFolders folders;
    if (!folders.ok()) {
        std::fprintf(stderr, "tessaly_dialog_screenshot: no temporary folders\n");
        return 1;
    }
    QApplication app(argc, argv);
    InitLumarkResources();
    // The makers create widgets, which Qt allows only once a QApplication exists.
    Shot shot = entry->make();
    if (!shot.dialog) return 1;
    shot.dialog->show();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Skipped when the entry set no ready condition. On a timeout the picture is taken all the
    // same.
    while (shot.ready && !shot.ready() && std::chrono::steady_clock::now() < until) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    // Twenty rounds of 10 ms, about 200 ms, for repaints and updates still in the queue.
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
