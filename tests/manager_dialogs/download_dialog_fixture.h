/*
 * Holds what the tests of both download dialogs have in common, as a template over the dialog
 * class. The constructor shortens the waits and gives the terminal and the scripted login the same
 * credentials, so a login succeeds unless a test changes one side. StartServer must run before
 * Open when the simulator's port is wanted, and File supplies content that can be compared with
 * what the terminal received. WaitUntil processes Qt events while it polls, which the dialog needs
 * in order to make progress.
 */
#pragma once
// The two download dialogs against the simulated terminal on 127.0.0.1 (TLS 1.2, protocol id 48,
// credentials admin / 1234): temporary hives, recorded boxes, file choosers and logins, fresh
// terminal services, short waits, and a firmware file with a counting pattern.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/timing.h"
#include "tests/manager_dialogs/dialog_terminal.h"
#include "testing/sicct_admin_sim/sicct_admin_sim.h"
#include "testing/tlsprobe/tlsprobe.h"
#include "tests/manager_app/apptest.h"
#include "tests/manager_app/apptest_dialogs.h"

namespace dlgui {

using sicctsim::Bytes;

inline Bytes Pattern(size_t n) {
    Bytes b(n);
    // Adding i / 256 shifts each block of 256 by one, so a block that is repeated or swapped shows
    // up: b[0] is 0, b[256] is 1 and b[512] is 2.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i + i / 256);
    return b;
}

// Dialog must be constructible from address, port, parent, protocol id, type and a version word,
// as Open passes them.
template <typename Dialog>
class DownloadDialogTest : public ::testing::Test {
protected:
    DownloadDialogTest() {
        dialogtest::ShortenAdminWaits(platform::Timing());
        timing->firmwareStartWaitMs = 1000;
        timing->firmwareCloseWaitMs = 5000;
        terminal.SetCredentials("admin", "1234");
        login.Answer("admin", "1234");
    }
    // Stop() is called here, before the members are destroyed, so leaving dlg to its own
    // destructor would be too late.
    ~DownloadDialogTest() override {
        dlg.reset();  // joins the worker before the simulator goes
        server->Stop();
    }

    void StartServer() {
        TLSPROBE_REQUIRE(TLS1_2_VERSION, TLS1_2_VERSION, "");
        std::string error;
        ASSERT_TRUE(dialogtest::StartTlsTerminal(*server, &error)) << error;
        port = server->Port();
    }

    Dialog& Open(int32_t type = 3, uint32_t portArgument = 0) {
        // A portArgument of 0 stands for the simulator's port, which is itself 0 until StartServer
        // has run. The null parent leaves dlg as the sole owner.
        dlg = std::make_unique<Dialog>("127.0.0.1", portArgument ? portArgument : port, nullptr, 48, type, 0x0114);
        return *dlg;
    }

    std::string File(const std::string& name, size_t bytes) {
        const Bytes b = Pattern(bytes);
        const std::string path = dir.File(name);
        // Built from iterators, so the zero bytes of the pattern do not cut the content short. A
        // size of 0 writes an empty file.
        testfs::WriteFile(path, std::string(b.begin(), b.end()));
        return path;
    }

    template <typename T = QWidget>
    T* Child(const char* id) const {
        // The type of dlg depends on Dialog, so the compiler needs the word template to read
        // findChild<T*> as a template call.
        return dlg->template findChild<T*>(QString::fromLatin1(id));
    }
    QPushButton* Button(const char* id) const { return Child<QPushButton>(id); }
    QString Text(const char* id) const { return Child<QLabel>(id)->text(); }
    QString Pane() const { return Child<QPlainTextEdit>("1000")->toPlainText(); }

    // Processes events until pred holds (at most ms).
    bool WaitUntil(const std::function<bool()>& pred, int ms = 20000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!pred() && std::chrono::steady_clock::now() < until) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Handles what was posted just before the condition came true, so the caller looks at an
        // up-to-date dialog.
        QApplication::processEvents();
        return pred();
    }

    // dlg is last because it relies on all the others; terminal takes server by reference and must
    // follow it.
    platform::ScopedTiming timing;
    apptest::ScopedHives hives;
    apptest::RecordingBoxes boxes;
    apptest::RecordingFileDialogs files;
    apptest::ScriptedLogin login;
    apptest::ScopedTerminalServices services;
    testfs::TempDir dir;
    std::unique_ptr<sicctsim::SicctServer> server = std::make_unique<sicctsim::SicctServer>();
    adminsim::AdminTerminal terminal{*server};
    uint16_t port = 0;
    std::unique_ptr<Dialog> dlg;
};

}  // namespace dlgui
