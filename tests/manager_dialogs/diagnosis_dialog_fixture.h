/*
 * Drives the diagnosis dialog through its widgets, found by object name, while the test thread
 * plays the part of the Qt event loop. A test calls StartServer first, because Open builds its
 * record from the port learned there, then starts a run with Diagnose or with a click and a wait
 * of its own. The wait helpers process events as they poll, since updates posted to the dialog are
 * handled only on this thread. Teardown ends the dialog before the simulator.
 */
#pragma once
// The diagnosis dialog against the simulated terminal on 127.0.0.1: temporary hives, recorded
// boxes and file choosers, fresh terminal services, short waits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <chrono>
#include <memory>
#include <thread>

#include "manager/cdiagnosticsdialog.h"
#include "manager/clogedit.h"
#include "platform/timing.h"
#include "tests/manager_dialogs/dialog_terminal.h"
#include "testing/sicct_admin_sim/sicct_admin_sim.h"
#include "testing/tlsprobe/tlsprobe.h"
#include "tests/manager_app/apptest.h"
#include "tests/manager_app/apptest_dialogs.h"

namespace diagui {

using sicctsim::Bytes;

class DialogTest : public ::testing::Test {
protected:
    // The members are already constructed when this body runs, so the waits are shortened before
    // any test opens a dialog.
    DialogTest() {
        dialogtest::ShortenAdminWaits(platform::Timing());
        timing->diagnosisStartWaitMs = 1000;
        timing->diagnosisCloseWaitMs = 5000;
    }
    // Member order alone would not do: Stop() runs in this body, before any member is destroyed,
    // so the dialog has to be reset by hand first.
    ~DialogTest() override {
        dlg.reset();  // joins the worker before the simulator goes
        server->Stop();
    }

    void StartServer() {
        TLSPROBE_REQUIRE(TLS1_2_VERSION, TLS1_2_VERSION, "");
        std::string error;
        // ASSERT leaves only this function, so after a failed start the test body goes on with
        // port 0.
        ASSERT_TRUE(dialogtest::StartTlsTerminal(*server, &error)) << error;
        port = server->Port();
    }

    // A record for 127.0.0.1 at the simulator's port with TLS 1.2.
    ServiceInfoRecord Record(uint16_t word = 0x0115, const std::string& name = "KT1") const {
        ServiceInfoRecord r{};
        // The word is stored low byte first: 0x0115 gives r[2] = 0x15 and r[3] = 0x01. The six
        // value bytes of the 0x83 group, 12 to 17, stay zero.
        r[0] = 0x80, r[1] = 0x02, r[2] = static_cast<uint8_t>(word & 0xFF), r[3] = static_cast<uint8_t>(word >> 8);
        r[4] = 0x81, r[5] = 0x04, r[6] = 127, r[7] = 0, r[8] = 0, r[9] = 1;
        r[10] = 0x83, r[11] = 0x06;
        r[18] = 0x84, r[19] = static_cast<uint8_t>(name.size());
        std::copy(name.begin(), name.end(), r.begin() + 20);
        r[52] = 0x82, r[53] = 0x02, r[54] = static_cast<uint8_t>(port & 0xFF), r[55] = static_cast<uint8_t>(port >> 8);
        r[56] = 0x30;
        return r;
    }

    CDiagnosticsDialog& Open(int32_t type = 3, uint16_t word = 0x0115, uint32_t portArgument = 4742) {
        // The record carries the simulator's port, while portArgument is passed on separately and
        // defaults to 4742. A second Open destroys the earlier dialog, so references to it must
        // not be kept.
        dlg = std::make_unique<CDiagnosticsDialog>(Record(word), portArgument, "", "", type);
        return *dlg;
    }

    template <typename T = QWidget>
    T* Child(const char* id) const {
        // Gives null when no child has this name and type; Text and Pane dereference the result at
        // once, so their ids must exist.
        return dlg->findChild<T*>(QString::fromLatin1(id));
    }
    QPushButton* Button(const char* id) const { return Child<QPushButton>(id); }
    QString Text(const char* id) const { return Child<QLabel>(id)->text(); }
    QString Pane() const { return Child<CLogEdit>("1039")->toPlainText(); }

    // Waits until the worker has ended and everything it posted was handled.
    void WaitForEnd() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (dlg->WorkerActive() && std::chrono::steady_clock::now() < until) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The worker may post its last events after the loop's final pass and then end, so one
        // more pass is needed.
        QApplication::processEvents();
        ASSERT_FALSE(dlg->WorkerActive()) << "the run did not end";
    }
    // Processes events until pred holds (at most ms).
    bool WaitUntil(const std::function<bool()>& pred, int ms = 10000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!pred() && std::chrono::steady_clock::now() < until) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Asked once more after the loop, so a condition that came true right at the deadline
        // still counts.
        return pred();
    }

    // A whole run from the button.
    void Diagnose() {
        Button("1055")->click();
        WaitForEnd();
    }

    // Declaration order matters: dlg comes last and is built on everything above it, and terminal
    // follows server because it takes it by reference.
    platform::ScopedTiming timing;
    apptest::ScopedHives hives;
    apptest::RecordingBoxes boxes;
    apptest::RecordingFileDialogs files;
    apptest::ScopedTerminalServices services;
    std::unique_ptr<sicctsim::SicctServer> server = std::make_unique<sicctsim::SicctServer>();
    adminsim::AdminTerminal terminal{*server};
    uint16_t port = 0;
    std::unique_ptr<CDiagnosticsDialog> dlg;
};

}  // namespace diagui
