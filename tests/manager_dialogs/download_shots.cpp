/*
 * Carries out one real download per call and hands back the finished dialog for its picture.
 * Prepare builds a Stage, which registers the services and scripts the login, and settles on the
 * peer: a simulator of its own or the given address. Each shot function then stores the path of a
 * generated file, opens its dialog, clicks start and processes events until the run is over. The
 * Stage is returned with the dialog, because its destructor takes the services back and stops the
 * simulator.
 */
#include "tests/manager_dialogs/download_shots.h"

#include "tests/manager_dialogs/dialog_terminal.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <functional>

#include "duror/common/peerpinstore.h"
#include "manager/ccertdownload.h"
#include "manager/cfwdownloaddlg.h"
#include "manager/core/adminsettings.h"
#include "manager/core/lumarksettings.h"
#include "manager/terminalservices.h"
#include "testing/netns/netns_harness.h"
#include "testing/sicct_admin_sim/sicct_admin_sim.h"
#include "tests/manager_dialogs/dialog_terminal.h"
#include "testing/testfs/testfs.h"
#include "tests/manager_app/apptest.h"

namespace {

// Used for both the simulator's credentials and the scripted login, which have to agree for the
// run to get through.
constexpr char kPassword[] = "1234";

// Everything a run needs beside its dialog; the simulator only without an address.
struct Stage {
    Stage() { SetTerminalServices(&settings, &pins); }
    // Runs before the members are destroyed, so the registered pointers are cleared while settings
    // and pins still exist.
    ~Stage() {
        SetTerminalServices(nullptr, nullptr);
        if (server) server->Stop();
    }
    // On failure the reason is printed and the half-built members stay in the Stage, whose
    // destructor clears them up.
    bool StartSimulator() {
        server = std::make_unique<sicctsim::SicctServer>();
        terminal = std::make_unique<adminsim::AdminTerminal>(*server);
        terminal->SetCredentials("admin", kPassword);
        std::string error;
        if (!dialogtest::StartTlsTerminal(*server, &error)) {
            std::fprintf(stderr, "download picture: simulator: %s\n", error.c_str());
            return false;
        }
        return true;
    }
    std::string Write(const std::string& name, size_t n) {
        std::string bytes(n, '\0');
        // Counts from 0 to 255 and starts again; the 2560 bytes of the firmware file are ten such
        // rounds.
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i);
        testfs::WriteFile(dir.File(name), bytes);
        return dir.File(name);
    }

    FakeSettings settings;
    duror::MemoryPinStore pins;
    apptest::ScriptedLogin login;
    testfs::TempDir dir;
    std::unique_ptr<sicctsim::SicctServer> server;
    std::unique_ptr<adminsim::AdminTerminal> terminal;
};

// Gives no result: after 60 seconds the caller goes on with the dialog as it is. The pass after
// the loop handles updates posted just before done() came true.
void RunUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < until) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    QApplication::processEvents();
}

// The stage and the terminal's address: the given one, or the simulator's (protocol id 48).
std::shared_ptr<Stage> Prepare(const std::string& address, uint16_t* port, std::string* ip, uint8_t* protocolId) {
    // Each early return of null drops the only reference to the stage, which takes the services
    // back at once.
    auto stage = std::make_shared<Stage>();
    stage->login.Answer("admin", kPassword);
    if (address.empty()) {
        if (!stage->StartSimulator()) return nullptr;
        *port = stage->server->Port();
        *ip = "127.0.0.1";
        *protocolId = 48;
    } else {
        std::string why;
        // Refusing here means that the caller never builds a dialog for the address.
        if (!netns::InHarnessNamespace(&why)) {
            std::fprintf(stderr, "download picture: refusing to reach %s outside a test namespace: %s\n",
                         address.c_str(), why.c_str());
            return nullptr;
        }
        *ip = address;
        *protocolId = 16;
    }
    return stage;
}

}  // namespace

DownloadShot FirmwareShot(const std::string& address, uint16_t port) {
    std::string ip;
    uint8_t protocolId = 0;
    // The port parameter is both input and output: it is overwritten with the simulator's port
    // when the address is empty and otherwise kept as given.
    auto stage = Prepare(address, &port, &ip, &protocolId);
    if (!stage) return {};
    // Stored before the dialog is constructed, so the path is already there when it opens.
    LumarkSettings::SetLastFirmwareFileLocation(stage->Write("firmware.bin", 2560));
    auto dlg = std::make_unique<CFWDownloadDlg>(ip, port, nullptr, protocolId, 3, 0x0114);
    dlg->findChild<QPushButton*>(QStringLiteral("1031"))->click();
    CFWDownloadDlg* d = dlg.get();
    RunUntil([d] {
        // Both conditions are needed: the worker can have ended before the dialog has handled its
        // last message, and the button's text shows that the dialog is back in its idle state.
        return !d->WorkerActive() && d->findChild<QPushButton*>(QStringLiteral("1031"))->text() == QStringLiteral("Starten");
    });
    return {std::move(dlg), stage};
}

DownloadShot CertListShot(const std::string& address, uint16_t port) {
    std::string ip;
    uint8_t protocolId = 0;
    auto stage = Prepare(address, &port, &ip, &protocolId);
    if (!stage) return {};
    // As with the firmware, the path must be stored before the dialog opens, since the start
    // button works from it.
    LumarkSettings::SetLastCertFileLocation(stage->Write("certificates.bin", 252));
    auto dlg = std::make_unique<CCertDownload>(ip, port, nullptr, protocolId, 3, 0x0114);
    dlg->findChild<QPushButton*>(QStringLiteral("1031"))->click();
    CCertDownload* d = dlg.get();
    RunUntil([d] { return !d->Running(); });
    return {std::move(dlg), stage};
}
