// The firmware download dialog offscreen: its log pane and progress, the icons, the animation's
// cursor, the close guard, the start button's states, the file choice and the login, whole runs
// against the simulated terminal (TLS) and the CT-API stand-in, and the dialog's end during a run.
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QProgressBar>
#include <QTest>
#include <cstdio>

#include "manager/cfwdownloaddlg.h"
#include "manager/clogedit.h"
#include "manager/statusdisplay.h"
#include "tests/manager_ctapi/ctapi_fixture.h"
#include "tests/manager_dialogs/download_dialog_fixture.h"

namespace {

using sicctsim::CommandKey;

class FirmwareDialog : public dlgui::DownloadDialogTest<CFWDownloadDlg> {
protected:
    QString LogText() const { return Child<CLogEdit>("1000")->toPlainText(); }
    void Note(const WorkerNote& n) { dlg->OnWorkerNote(n); }
    // A whole run from the button.
    void Download() {
        Button("1031")->click();
        ASSERT_TRUE(WaitUntil([&] { return !dlg->WorkerActive(); })) << "the run did not end";
        ASSERT_TRUE(WaitUntil([&] { return Button("1031")->text() == QStringLiteral("Starten"); }, 2000));
    }
    void UseFirmware(size_t bytes) { Child<QLineEdit>("1030")->setText(QString::fromStdString(File("fw.bin", bytes))); }
};

TEST_F(FirmwareDialog, LogPaneDotsAndLines) {
    struct Case {
        const char* what;
        std::vector<WorkerNote> notes;
        QString text;
    } cases[] = {
        {"101 packets", std::vector<WorkerNote>(101, WorkerNote::Log(2004)),
         QStringLiteral("Sende Daten\n") + QString(100, QLatin1Char('.')) + QStringLiteral("\n.")},
        {"then a wait",
         {WorkerNote::Log(2004), WorkerNote::Log(2004), WorkerNote::Log(2004), WorkerNote::Log(2011)},
         QStringLiteral("Sende Daten\n...\nWarte auf Antwort vom Terminal\n.")},
        {"a line between", {WorkerNote::Log(2004), WorkerNote::Log(2010), WorkerNote::Log(2004)},
         QStringLiteral("Sende Daten\n.\nSSL geöffnet\nSende Daten\n.")},
        {"a record", {WorkerNote::Record("x", {0x01, 0xAB})}, QStringLiteral("x01 AB ")},
    };
    for (const Case& c : cases) {
        Open();
        for (const WorkerNote& n : c.notes) Note(n);
        EXPECT_EQ(LogText(), c.text) << c.what;
    }
}

TEST_F(FirmwareDialog, ProgressOfTheBytesTheBarAndThePercentage) {
    struct Step {
        int64_t bytes;
        QString total;
        int position;
        QString percent;
    };
    struct Case {
        size_t file;
        int step;
        std::vector<Step> steps;
    } cases[] = {
        {2560, 1024, {{1024, "1024", 1024, "40 %"}, {1024, "2048", 2048, "80 %"}, {512, "2560", 2560, "100 %"}}},
        {4096, 1024, {{1024, "1024", 1024, "25 %"}, {1024, "2048", 2048, "50 %"}, {1024, "3072", 3072, "75 %"},
                      {1024, "4096", 4096, "100 %"}}},
        {0, 1024, {{1024, "1024", 0, "100 %"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Open();
        UseFirmware(c.file);
        dlg->ResetProgress();
        EXPECT_EQ(Text("1071"), QStringLiteral("0 %"));
        Note(WorkerNote::PacketSize(c.step));
        Note(WorkerNote::PacketSize(0));  // ignored
        int k = 0;
        for (const Step& s : c.steps) {
            Note(WorkerNote::Progress(++k, s.bytes));
            EXPECT_EQ(Text("1038"), s.total);
            EXPECT_EQ(Child<QProgressBar>("1069")->value(), s.position);
            EXPECT_EQ(Text("1071"), s.percent);
        }
        EXPECT_LT(Child<QProgressBar>("1069")->minimum(), Child<QProgressBar>("1069")->maximum()) << "never a busy bar";
    }
}

TEST_F(FirmwareDialog, IconsAnimationCursorAndTheCloseGuard) {
    Open();
    dlg->show();
    for (const int i : {0, 1, 2}) {
        Note(WorkerNote::Icon(i));
        EXPECT_EQ(dlg->Status().ShownIcon(), i);
    }
    for (const int i : {3, 6, -1, -2}) {
        Note(WorkerNote::Icon(i));
        EXPECT_EQ(dlg->Status().ShownIcon(), 2) << i;
    }
    Note(WorkerNote::Animation(true));
    Note(WorkerNote::Animation(true));
    EXPECT_TRUE(dlg->Status().Animating());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    Note(WorkerNote::Animation(false));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    Note(WorkerNote::Animation(false));
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr) << "a cursor the dialog did not set stays";
    QGuiApplication::restoreOverrideCursor();

    Note(WorkerNote::Busy(true));
    for (const char* id : {"1", "1028", "1068"}) EXPECT_FALSE(Button(id)->isEnabled()) << id;
    EXPECT_FALSE(dlg->close());
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible());
    Note(WorkerNote::Busy(false));
    for (const char* id : {"1", "1028", "1068"}) EXPECT_TRUE(Button(id)->isEnabled()) << id;
    EXPECT_TRUE(dlg->close());
}

TEST_F(FirmwareDialog, StartIsOnWithTheFilesTheKindNeeds) {
    struct Case {
        int32_t type;
        const char* firmware;
        const char* library;
        bool on;
    } cases[] = {{3, "", "", false}, {3, "f", "", true}, {0, "f", "", false}, {0, "f", "l", true}, {4, "", "l", false}};
    for (const Case& c : cases) {
        Open(c.type);
        Child<QLineEdit>("1066")->setText(QString::fromLatin1(c.library));
        Child<QLineEdit>("1030")->setText(QString::fromLatin1(c.firmware));
        dlg->UpdateStartButton();
        EXPECT_EQ(Button("1031")->isEnabled(), c.on) << c.type << " " << c.firmware << " " << c.library;
        EXPECT_EQ(Child<QLineEdit>("1066")->isVisibleTo(dlg.get()), c.type != 3);
        EXPECT_FALSE(Child<QLineEdit>("1062")->isVisibleTo(dlg.get()));
    }
}

TEST_F(FirmwareDialog, InitialisationFromTheSettings) {
    hives.WriteCU("[SOFTWARE\\Verolt\\Lumark]\n\"LastFirmwareFileLocation\"=\"/x/fw.bin\"\n\"CtApi\"=\"/x/lib.so\"\n");
    Open(0, 4742);
    EXPECT_EQ(Child<QLineEdit>("1030")->text(), QStringLiteral("/x/fw.bin"));
    EXPECT_EQ(Child<QLineEdit>("1066")->text(), QStringLiteral("/x/lib.so"));
    EXPECT_EQ(Child<QLineEdit>("1039")->text(), QStringLiteral("4742"));
    EXPECT_EQ(Child<QLineEdit>("1062")->text(), QStringLiteral("1024"));
    EXPECT_EQ(Text("1038"), QStringLiteral("0"));
    EXPECT_EQ(Text("1071"), QStringLiteral("0 %"));
    EXPECT_EQ(Child<QProgressBar>("1069")->maximum(), 4095);
    EXPECT_EQ(Button("1031")->text(), QStringLiteral("St&arten"));
    EXPECT_TRUE(Button("1031")->isEnabled());
    EXPECT_EQ(dlg->Status().ShownIcon(), 1);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Firmware Download"));
    Open(3);
    EXPECT_TRUE(Child<QLineEdit>("1066")->text().isEmpty()) << "a network terminal reads no library";
}

TEST_F(FirmwareDialog, BrowseStoresThePathAndNamesAFileThatDoesNotOpen) {
    Open();
    const std::string missing = dir.File("gone.bin");
    files.answers = {QString::fromStdString(missing)};
    Button("1028")->click();
    ASSERT_EQ(files.opens.size(), 1u);
    EXPECT_EQ(files.opens[0].filters.size(), 3);
    EXPECT_EQ(files.opens[0].selectedFilter, QStringLiteral("Alle Dateien (*)"));
    EXPECT_EQ(Child<QLineEdit>("1030")->text(), QString::fromStdString(missing));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Datei %1 enthält keine gültige Firmware.").arg(QString::fromStdString(missing)));
    EXPECT_EQ(boxes.boxes[0].icon, IMessageBoxes::Icon::Error);
    EXPECT_TRUE(Button("1031")->isEnabled());
    EXPECT_NE(testfs::ReadFile(hives.cuPath()).find(missing), std::string::npos);
}

TEST_F(FirmwareDialog, TheLoginChosenBySetAdminNameAndACancel) {
    struct Case {
        const char* cu;
        const char* lm;
        int dialog;
    } cases[] = {{"\"SetAdminName\"=dword:00000000\n", "", 180},
                 {"\"SetAdminName\"=dword:00000001\n", "", 148},
                 {"", "\"SetAdminName\"=dword:00000001\n", 148}};
    login.Cancel();
    for (const Case& c : cases) {
        hives.WriteCU(std::string("[SOFTWARE\\Verolt\\Lumark]\n") + c.cu);
        hives.WriteLM(std::string("[SOFTWARE\\Verolt\\Lumark]\n") + c.lm);
        Open();
        UseFirmware(100);
        login.asked.clear();
        Button("1031")->click();
        EXPECT_EQ(login.asked, std::vector<int>{c.dialog});
        EXPECT_FALSE(dlg->WorkerActive());
        EXPECT_EQ(Button("1031")->text(), QStringLiteral("St&arten"));
    }
}

TEST_F(FirmwareDialog, AFullNetworkRun) {
    StartServer();
    Open();
    UseFirmware(2560);
    Download();
    EXPECT_EQ(dlg->Status().ShownIcon(), 1) << LogText().toStdString();
    EXPECT_EQ(Text("1038"), QStringLiteral("2560"));
    EXPECT_EQ(Text("1071"), QStringLiteral("100 %"));
    EXPECT_EQ(terminal.Firmware(), dlgui::Pattern(2560));
    EXPECT_TRUE(LogText().startsWith(QStringLiteral("SSL wird geöffnet\nSSL geöffnet\n")));
    EXPECT_TRUE(LogText().endsWith(QStringLiteral("Signatur OK\nCT Sitzung wird geschlossen...\n"
                                                  "CT_SESSION_CLOSE Sitzung wurde erfolgreich geschlossen.\nSSL wurde geschlossen")));
    EXPECT_FALSE(LogText().contains(QStringLiteral("1234"))) << "no password in the pane";
    for (const char* id : {"1", "1028", "1031"}) EXPECT_TRUE(Button(id)->isEnabled()) << id;
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
    // A second run on the same client.
    Download();
    EXPECT_EQ(terminal.SessionsOpened(), 2);
    EXPECT_EQ(dlg->Status().ShownIcon(), 1);
}

TEST_F(FirmwareDialog, AUserNameOutsideAsciiGoesOutAsLatin1) {
    StartServer();
    hives.WriteCU("[SOFTWARE\\Verolt\\Lumark]\n\"SetAdminName\"=dword:00000001\n");
    terminal.SetCredentials("J\xFCrgen", "1234");
    login.Answer("J\xFCrgen", "1234");
    Open();
    UseFirmware(100);
    Download();
    ASSERT_EQ(terminal.UsersTried().size(), 1u);
    const std::string user = terminal.UsersTried()[0];
    EXPECT_EQ(dlgui::Bytes(user.begin(), user.end()), (dlgui::Bytes{0x4A, 0xFC, 0x72, 0x67, 0x65, 0x6E}));
    EXPECT_EQ(dlg->Status().ShownIcon(), 1);
}

TEST_F(FirmwareDialog, DuringARunAndACancel) {
    StartServer();
    terminal.HoldAnswer({0x80, 0x25, -1, -1}, 2);
    Open();
    dlg->show();
    UseFirmware(2560);
    Button("1031")->click();
    EXPECT_EQ(Button("1031")->text(), QStringLiteral("Abbrechen"));
    ASSERT_TRUE(WaitUntil([&] { return terminal.Holding(); }));
    ASSERT_TRUE(WaitUntil([&] { return dlg->Busy(); }));
    for (const char* id : {"1", "1028", "1068"}) EXPECT_FALSE(Button(id)->isEnabled()) << id;
    EXPECT_TRUE(Button("1031")->isEnabled());
    EXPECT_FALSE(dlg->close());
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible());
    Button("1031")->click();  // cancel
    EXPECT_FALSE(Button("1031")->isEnabled());
    terminal.ReleaseHeld();
    ASSERT_TRUE(WaitUntil([&] { return !dlg->WorkerActive(); }));
    ASSERT_TRUE(WaitUntil([&] { return Button("1031")->text() == QStringLiteral("Starten"); }));
    EXPECT_EQ(dlg->Status().ShownIcon(), 2);
    EXPECT_TRUE(LogText().contains(QStringLiteral("[WARNUNG]: Ausführung durch den Benutzer abgebrochen.")));
    EXPECT_TRUE(Button("1031")->isEnabled());
    EXPECT_TRUE(dlg->close());
}

TEST_F(FirmwareDialog, CancelWithTheFileGoneShowsTheBoxAndDoesNotCancel) {
    StartServer();
    terminal.HoldAnswer({0x80, 0x25, -1, -1}, 1);
    Open();
    UseFirmware(2048);
    Button("1031")->click();
    ASSERT_TRUE(WaitUntil([&] { return terminal.Holding(); }));
    std::remove(dir.File("fw.bin").c_str());
    Button("1031")->click();
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(Button("1031")->isEnabled()) << "not cancelled";
    EXPECT_EQ(Button("1031")->text(), QStringLiteral("Abbrechen"));
    terminal.ReleaseHeld();
    ASSERT_TRUE(WaitUntil([&] { return !dlg->WorkerActive(); }));
    EXPECT_FALSE(LogText().contains(QStringLiteral("[WARNUNG]")));
}

TEST_F(FirmwareDialog, AChangedCertificateIsAskedAboutAfterTheRun) {
    StartServer();
    services.pins.Save("127.0.0.1", port, "00:11:22");
    Open();
    UseFirmware(100);
    boxes.answer = IMessageBoxes::IdNo;
    Download();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].buttons, IMessageBoxes::Buttons::YesNoDefaultNo);
    EXPECT_EQ(dlg->Status().ShownIcon(), 0);
    Download();
    EXPECT_EQ(boxes.boxes.size(), 2u) << "No: refused again";
    EXPECT_EQ(terminal.SessionsOpened(), 0);
    boxes.answer = IMessageBoxes::IdYes;
    Download();
    EXPECT_EQ(boxes.boxes.size(), 3u);
    Download();
    EXPECT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(terminal.SessionsOpened(), 1) << "Yes: the next run connects";
    EXPECT_EQ(dlg->Status().ShownIcon(), 1);
}

TEST_F(FirmwareDialog, TheDialogsEndWhileTheTerminalIsSilent) {
    StartServer();
    terminal.SetSilent({0x80, 0x24, -1, -1});
    timing->adminWaitStepMs = 50;  // the wait would last 30 s
    Open();
    UseFirmware(1024);
    Button("1031")->click();
    ASSERT_TRUE(WaitUntil([&] { return !terminal.Apdus().empty() && terminal.Apdus().back()[1] == 0x24; }));
    const auto start = std::chrono::steady_clock::now();
    dlg.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    QApplication::processEvents();
    EXPECT_EQ(terminal.Apdus().back()[1], 0x24) << "nothing is sent after the end";
}

TEST_F(FirmwareDialog, CtApiRunsOverTheStandIn) {
    timing->ctapiPacketMsPerByte = 5;
    timing->ctapiResetUnitMs = 1;
    ctapitest::SimControl sim(ctapitest::kStandIn);
    sim.Reset();
    Open(0, 4742);
    Child<QLineEdit>("1066")->setText(QString::fromStdString(ctapitest::kStandIn));
    UseFirmware(2048);
    Download();
    EXPECT_TRUE(login.asked.empty()) << "no login";
    EXPECT_EQ(dlg->Status().ShownIcon(), 1) << LogText().toStdString();
    EXPECT_EQ(sim.Firmware(), dlgui::Pattern(2048));
    ASSERT_EQ(sim.Calls(CTAPI_SIM_INIT).size(), 1u);
    EXPECT_EQ(sim.Calls(CTAPI_SIM_INIT)[0].info.pn, 4742);
    EXPECT_EQ(Text("1038"), QStringLiteral("2048"));
    sim.Reset();
    Child<QLineEdit>("1039")->setText(QStringLiteral("abc"));
    Download();
    ASSERT_EQ(sim.Calls(CTAPI_SIM_INIT).size(), 1u);
    EXPECT_EQ(sim.Calls(CTAPI_SIM_INIT)[0].info.pn, 0);

    // A library path that names no file: the box, the error icon, no worker.
    Child<QLineEdit>("1066")->setText(QString::fromStdString(dir.File("none.so")));
    Button("1031")->click();
    EXPECT_FALSE(dlg->WorkerActive());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Die CTAPI-DLL konnte unter dem angegebenen Pfad nicht gefunden werden!"));
    EXPECT_EQ(dlg->Status().ShownIcon(), 0);
}

}  // namespace
