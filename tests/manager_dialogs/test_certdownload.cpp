// The certificate list download dialog offscreen: its log pane, the stored path and the file
// choice, the file's failures before any login, the login, a whole run against the simulated
// terminal (TLS), the controls and the close guard during the exchange and the changed-certificate
// question after it.
#include <QCloseEvent>
#include <QGuiApplication>
#include <QTest>
#include <cstdio>

#include "manager/ccertdownload.h"
#include "tests/manager_dialogs/download_dialog_fixture.h"

namespace {

// Adds the certificate dialog's own steps to the shared fixture. StorePath has to come before
// Open, because the dialog takes up the stored path when it opens.
class CertDialog : public dlgui::DownloadDialogTest<CCertDownload> {
protected:
    // Hands a note straight to the dialog, so the log pane can be tested without a worker or a
    // terminal.
    void Note(const WorkerNote& n) { dlg->OnWorkerNote(n); }
    void StorePath(const std::string& path) {
        hives.WriteCU("[SOFTWARE\\Verolt\\Lumark]\n\"LastCertFileLocation\"=\"" + path + "\"\n");
    }
    void Download() {
        Button("1031")->click();
        // Ends only this helper on failure; the test body goes on and its own checks then report
        // the state.
        ASSERT_TRUE(WaitUntil([&] { return !dlg->Running(); })) << "the run did not end";
    }
    void ExpectControlsOn() {
        for (const char* id : {"1", "1028", "1031"}) EXPECT_TRUE(Button(id)->isEnabled()) << id;
    }
};

TEST_F(CertDialog, LogPaneLinesAndDotPairs) {
    // Expected results: three 2011 notes in a row share one line that ends in four dots, while a
    // single one after other text ends in two. The number 9999 adds just a line break, and an icon
    // note leaves the text alone.
    struct Case {
        std::vector<WorkerNote> notes;
        QString text;
    } cases[] = {
        {{WorkerNote::Log(2011), WorkerNote::Log(2011), WorkerNote::Log(2011)},
         QStringLiteral("\nWarte auf Antwort vom Terminal....")},
        {{WorkerNote::Text("A"), WorkerNote::Log(2011), WorkerNote::Text("B")},
         QStringLiteral("A\nWarte auf Antwort vom Terminal..\nB")},
        {{WorkerNote::Text("A"), WorkerNote::Log(9999)}, QStringLiteral("A\n")},
        {{WorkerNote::Text("A"), WorkerNote::Icon(0)}, QStringLiteral("A")},
    };
    for (const Case& c : cases) {
        // A new dialog for each case, so the pane starts empty.
        Open();
        for (const WorkerNote& n : c.notes) Note(n);
        EXPECT_EQ(Pane(), c.text);
    }
}

TEST_F(CertDialog, StoredPathChoiceAndTypedText) {
    Open();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Konnektor CA Zertifikate Download"));
    EXPECT_TRUE(Child<QLineEdit>("1030")->text().isEmpty());
    EXPECT_FALSE(Button("1031")->isEnabled()) << "no stored path";
    // The empty QString plays a file chooser that was cancelled; the start button must then stay
    // off.
    files.answers = {QString()};
    Button("1028")->click();
    EXPECT_FALSE(Button("1031")->isEnabled()) << "cancelled";
    const std::string list = File("list.bin", 252);
    files.answers = {QString::fromStdString(list)};
    Button("1028")->click();
    // The cancelled chooser was recorded too, hence two. ASSERT is used because the next line
    // reads index 1.
    ASSERT_EQ(files.opens.size(), 2u);
    EXPECT_EQ(files.opens[1].selectedFilter, QStringLiteral("Alle Dateien (*)"));
    EXPECT_EQ(Child<QLineEdit>("1030")->text(), QString::fromStdString(list));
    EXPECT_TRUE(Button("1031")->isEnabled());
    Open();  // the next opening starts with the stored path
    EXPECT_EQ(Child<QLineEdit>("1030")->text(), QString::fromStdString(list));
    EXPECT_TRUE(Button("1031")->isEnabled());
    EXPECT_EQ(dlg->CertificatePath(), list);
}

TEST_F(CertDialog, AFullRunWritesTheChosenFileAndTheLog) {
    StartServer();
    StorePath(File("list.bin", 252));
    Open();
    Child<QLineEdit>("1030")->setText(QStringLiteral("/typed/by/hand.bin"));  // not read
    Download();
    // Compares the whole pane, so a missing, additional or reordered line fails, as would a line
    // break at the end.
    EXPECT_EQ(Pane(), QStringLiteral("SSL wird geöffnet\nSSL geöffnet\nCT Sitzung wird geöffnet...\n"
                                     "CT_SESSION_INIT Sitzung wurde erfolgreich geöffnet.\nCT Firmware Version: 1.0.14\n"
                                     "Zertifikate schreiben\nSICCT Antwort 0x9000: Kommando erfolgreich ausgeführt.\n"
                                     "CT Sitzung wird geschlossen...\nCT_SESSION_CLOSE Sitzung wurde erfolgreich geschlossen.\n"
                                     "SSL wurde geschlossen"));
    ASSERT_EQ(terminal.CertificateLists().size(), 1u);
    // Byte for byte the content of the stored file, which shows that the path typed into the field
    // had no influence.
    EXPECT_EQ(terminal.CertificateLists()[0], dlgui::Pattern(252));
    ExpectControlsOn();
    // Null means that each wait cursor set during the run was also taken off again.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
    // The login's password must not turn up in the log.
    EXPECT_FALSE(Pane().contains(QStringLiteral("1234")));
}

TEST_F(CertDialog, FileFailuresComeBeforeAnyLogin) {
    StartServer();
    struct Case {
        // An empty file and a missing one have different messages. The first is really written,
        // while the second is only a path in the temporary folder.
        std::string path;
        QString text;
    } cases[] = {{File("empty.bin", 0), QStringLiteral("Zertifikate können nicht aus Datei gelesen werden.")},
                 {dir.File("missing.bin"), QStringLiteral("Datei kann nicht gelesen werden!")}};
    for (const Case& c : cases) {
        StorePath(c.path);
        Open();
        // click() does nothing on a disabled button, so the expected text also shows that a stored
        // path turns the start button on even if the file is missing.
        Download();
        EXPECT_EQ(Pane(), c.text);
        ExpectControlsOn();
    }
    // No login was asked for and no connection arrived, so the file is read before either step.
    EXPECT_TRUE(login.asked.empty());
    EXPECT_TRUE(server->Connections().empty()) << "no TCP";
}

TEST_F(CertDialog, TheLoginChosenBySetAdminNameAndACancel) {
    StartServer();
    const std::string list = File("list.bin", 252);
    // Replaces the answer that the fixture's constructor had set up.
    login.Cancel();
    for (const uint32_t value : {0u, 1u}) {
        char hive[512];
        std::snprintf(hive, sizeof hive, "[SOFTWARE\\Verolt\\Lumark]\n\"LastCertFileLocation\"=\"%s\"\n\"SetAdminName\"=dword:%08x\n",
                      list.c_str(), value);
        hives.WriteCU(hive);
        Open();
        // Cleared in each round, so the comparison below sees the logins of this run alone.
        login.asked.clear();
        Download();
        // Exactly one login per run: 180 when SetAdminName is 0 and 148 when it is 1.
        EXPECT_EQ(login.asked, std::vector<int>{value ? 148 : 180});
        EXPECT_TRUE(Pane().isEmpty()) << "a cancelled login writes nothing";
        ExpectControlsOn();
    }
    EXPECT_TRUE(server->Connections().empty());
}

TEST_F(CertDialog, DuringTheExchangeTheDialogStaysAndItsControlsAreOff) {
    StartServer();
    // The held answer keeps the run in the middle of the exchange, so the checks below do not race
    // against the worker.
    terminal.HoldAnswer({0x80, 0x23, -1, -1}, 1);
    StorePath(File("list.bin", 300));
    Open();
    dlg->show();
    Button("1031")->click();
    ASSERT_TRUE(WaitUntil([&] { return terminal.Holding(); }));
    // One more pass, so that updates posted before the hold are visible in the controls.
    QApplication::processEvents();
    for (const char* id : {"1", "1028", "1031"}) EXPECT_FALSE(Button(id)->isEnabled()) << id;
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // close() returns false when the dialog refuses its close event. Escape is tried as well,
    // because in a QDialog it goes through reject() and not through that event.
    EXPECT_FALSE(dlg->close());
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible());
    terminal.ReleaseHeld();
    ASSERT_TRUE(WaitUntil([&] { return !dlg->Running(); }));
    ExpectControlsOn();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The same call succeeds after the run, so the guard is lifted again.
    EXPECT_TRUE(dlg->close());
}

TEST_F(CertDialog, AChangedCertificateIsAskedAboutOnceAfterTheRun) {
    StartServer();
    // Saved under the simulator's address and port, so it must follow StartServer. The three-byte
    // value cannot match the certificate the simulator presents.
    services.pins.Save("127.0.0.1", port, "00:11:22");
    StorePath(File("list.bin", 252));
    Open();
    // Set before the run, as the question is answered from here the moment it is asked.
    boxes.answer = IMessageBoxes::IdNo;
    Download();
    // The question may come only after Running() has turned false, so it gets a wait of its own of
    // up to 2 seconds.
    ASSERT_TRUE(WaitUntil([&] { return !boxes.boxes.empty(); }, 2000));
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("00:11:22")));
    // The mismatch ends the run before a session is opened, so no list reaches the terminal.
    EXPECT_EQ(terminal.SessionsOpened(), 0);
    EXPECT_TRUE(terminal.CertificateLists().empty());
    ExpectControlsOn();
}

}  // namespace
