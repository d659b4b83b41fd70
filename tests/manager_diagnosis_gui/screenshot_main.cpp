// tessaly_diagnosis_screenshot OUT.png [ADDRESS PORT]: runs one diagnosis in the diagnosis dialog
// offscreen and saves a picture of the dialog after the run. Without an address it starts its own
// simulated terminal on 127.0.0.1; with one (the demo's terminals) it runs only inside a network
// namespace made by the harness. Settings and certificate pins stay in a temporary folder.
#include <QApplication>
#include <QPushButton>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <memory>

#include "duror/common/peerpinstore.h"
#include "manager/cdiagnosticsdialog.h"
#include "manager/core/adminsettings.h"
#include "manager/core/lumarkregistry.h"
#include "manager/core/lumarksettings.h"
#include "manager/lumarkresources.h"
#include "manager/terminalservices.h"
#include "testing/netns/netns_harness.h"
#include "testing/sicct_admin_sim/sicct_admin_sim.h"
#include "testing/testfs/testfs.h"

namespace {

// Lays the record out by hand as tag, length and value groups at fixed offsets: 0x80 at 0, 0x81
// with the four address bytes at 4, 0x83 at 10, 0x84 with the name at 18 and 0x82 with the port at
// 52. Bytes that no group fills stay zero from the value initialisation.
ServiceInfoRecord Record(const uint8_t ip[4], uint16_t port, const std::string& name) {
    ServiceInfoRecord r{};
    const uint8_t head[] = {0x80, 0x02, 0x14, 0x01, 0x81, 0x04};
    std::copy(std::begin(head), std::end(head), r.begin());
    std::copy(ip, ip + 4, r.begin() + 6);
    const uint8_t mac[] = {0x83, 0x06, 0x0A, 0x1E, 0x5C, 0x00, 0x00, 0x01, 0x84};
    std::copy(std::begin(mac), std::end(mac), r.begin() + 10);
    // The name has the 32 bytes from 20 to 51 before the port group starts, so callers must keep
    // it within that; "KT-Alpha" stores length 8.
    r[19] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), r.begin() + 20);
    // The port goes in low byte first: 4742 is 0x1286, so r[54] becomes 0x86 and r[55] 0x12.
    r[52] = 0x82, r[53] = 0x02, r[54] = static_cast<uint8_t>(port & 0xFF), r[55] = static_cast<uint8_t>(port >> 8);
    r[56] = 0x10;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: tessaly_diagnosis_screenshot OUT.png [ADDRESS PORT]\n");
        return 2;
    }
    uint8_t ip[4] = {127, 0, 0, 1};
    uint16_t port = 0;
    if (argc == 4) {
        std::string why;
        // Asked before the address is even parsed, so a refused call ends before any connection is
        // tried.
        if (!netns::InHarnessNamespace(&why)) {
            std::fprintf(stderr, "tessaly_diagnosis_screenshot: refusing to reach %s outside a test namespace: %s\n",
                         argv[2], why.c_str());
            return 1;
        }
        unsigned a, b, c, d;
        if (std::sscanf(argv[2], "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return 2;
        ip[0] = static_cast<uint8_t>(a), ip[1] = static_cast<uint8_t>(b), ip[2] = static_cast<uint8_t>(c),
        ip[3] = static_cast<uint8_t>(d);
        port = static_cast<uint16_t>(std::atoi(argv[3]));
    }
    testfs::TempDir home;
    // Both hives must be in place before the settings write further down, which then lands in the
    // temporary folder.
    RegistrySetHives(MakeFileHive(home.File("cu/registry.reg"), 0600), MakeFileHive(home.File("lm/registry.reg"), 0644));
    FakeSettings settings;
    duror::MemoryPinStore pins;
    // Registers pointers to locals of main, which is why they are taken back before main returns.
    SetTerminalServices(&settings, &pins);

    std::unique_ptr<sicctsim::SicctServer> server;
    // Declared after the server because it holds on to it by reference and so has to be destroyed
    // first.
    std::unique_ptr<adminsim::AdminTerminal> terminal;
    if (argc == 2) {
        server = std::make_unique<sicctsim::SicctServer>();
        terminal = std::make_unique<adminsim::AdminTerminal>(*server);
        terminal->SetAnswer({0x80, 0x13, 0x00, 0x81},
                            adminsim::Concat({adminsim::Tlv(0x81, {0x01, 0x01, 0x40, 0x40, 0x50, 0x50}), adminsim::kOk}));
        sicctsim::ServerOptions o;
        o.mode = sicctsim::TlsMode::Tls;
        o.minVersion = TLS1_VERSION;
        o.maxVersion = TLS1_2_VERSION;
        std::string error;
        if (!server->Start(o, &error)) {
            std::fprintf(stderr, "tessaly_diagnosis_screenshot: simulator: %s\n", error.c_str());
            return 1;
        }
        // The port is known only after Start; it goes into both the record and the dialog's port
        // argument.
        port = server->Port();
    }

    // Qt picks its platform plugin while QApplication is constructed, so this has to come first. A
    // value set from outside wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitLumarkResources();
    LumarkSettings::WriteDword(LumarkSettings::kShowDiagnosticsLogOnInit, 1);
    int result = 0;
    {
        // The inner scope destroys the dialog while the services, the hives and the simulator it
        // may still use are in place.
        CDiagnosticsDialog dlg(Record(ip, port, argc == 4 ? "KT-Alpha" : "KT1"), port, "", "", 3);
        dlg.show();
        dlg.findChild<QPushButton*>(QStringLiteral("1055"))->click();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // There is no exec() here, so this loop is the event loop. After 60 seconds it gives up
        // and the picture shows whatever state was reached.
        while (dlg.WorkerActive() && std::chrono::steady_clock::now() < until) {
            QApplication::processEvents();
            QThread::msleep(5);
        }
        // About 100 ms more of event handling lets the last posted updates and repaints reach the
        // dialog before the picture.
        for (int i = 0; i < 10; ++i) {
            QApplication::processEvents();
            QThread::msleep(10);
        }
        // A failed save only sets the result, so that the teardown below still runs.
        if (!dlg.grab().save(QString::fromLocal8Bit(argv[1]))) {
            std::fprintf(stderr, "tessaly_diagnosis_screenshot: cannot write %s\n", argv[1]);
            result = 1;
        }
    }
    SetTerminalServices(nullptr, nullptr);
    RegistrySetHives(nullptr, nullptr);
    if (server) server->Stop();
    return result;
}
