// Whole diagnosis runs of the dialog against the simulated terminal on 127.0.0.1 (TLS): the
// filled controls, the states of the start button, the guard while busy, a second run, the
// export of what a run found, the question about a changed certificate and the dialog's end
// during a run.
#include <QCloseEvent>
#include <QTest>

#include <QDir>

#include "manager/statusdisplay.h"
#include "tests/manager_ctapi/ctapi_fixture.h"
#include "tests/manager_dialogs/diagnosis_dialog_fixture.h"

namespace {

using adminsim::Concat;
using adminsim::kOk;
using adminsim::Text;
using adminsim::Tlv;
using diagui::Bytes;
using diagui::DialogTest;

// Each row comes back as its column texts joined with "|".
std::vector<std::string> Rows(const QTreeWidget* list) { return apptest::RowTexts(list); }

TEST_F(DialogTest, AFullRunFillsTheTextsTheListsAndTheDetails) {
    StartServer();
    Open(3);
    Diagnose();
    EXPECT_EQ(Text("1054"), QStringLiteral("ZUVUD"));
    EXPECT_EQ(Text("1051"), QStringLiteral("1.0.14"));
    EXPECT_EQ(Text("1053"), QString()) << "1.21 without a text element";
    // The leading "|" comes from the first column, which holds only the icon and has no text.
    EXPECT_EQ(Rows(Child<QTreeWidget>("1049")), (std::vector<std::string>{"|ICC1|01|01", "|Display|40|40"}));
    EXPECT_FALSE(Child<QTreeWidget>("1049")->topLevelItem(0)->icon(0).isNull());
    const auto details = Rows(Child<QTreeWidget>("1050"));
    // The details are there without a click, since the run selects the first row itself. The
    // assertion also guards the access to element 0 below.
    ASSERT_FALSE(details.empty()) << "row 0 was selected";
    EXPECT_EQ(details[0], "CC inserted|True");
    EXPECT_NE(std::find(details.begin(), details.end(), "ATR|3B 9F 96"), details.end());
    EXPECT_EQ(Button("1055")->text(), QStringLiteral("&Aktualisieren"));
    EXPECT_TRUE(Button("1055")->isEnabled());
    EXPECT_TRUE(Button("1057")->isEnabled());
    EXPECT_TRUE(Button("1")->isEnabled());
    EXPECT_EQ(dlg->Status().ShownIcon(), 1);
    EXPECT_FALSE(dlg->Status().Animating());
    EXPECT_TRUE(boxes.boxes.empty());
    // The display's details.
    Child<QTreeWidget>("1049")->topLevelItem(1)->setSelected(true);
    Child<QTreeWidget>("1049")->topLevelItem(0)->setSelected(false);
    // Called directly with the row index, so the details are filled for the display whatever the
    // selection change has triggered before.
    dlg->FillFuDetails(1);
    // at() throws on an empty list, which fails this test instead of reading past the end.
    EXPECT_EQ(Rows(Child<QTreeWidget>("1050")).at(0), "Visible Chars per Line|16");
}

TEST_F(DialogTest, A100TerminalOpensItsSessionIn103Form) {
    StartServer();
    // 0x0100 must open the session with tag 0x73, while 0x0105 must use 0x69. The special
    // treatment therefore belongs to 1.00 and not to low versions in general.
    for (auto [word, tag] : {std::pair<uint16_t, uint8_t>{0x0100, 0x73}, {0x0105, 0x69}}) {
        Open(3, word);
        Diagnose();
        Bytes init;
        for (const Bytes& apdu : terminal.Apdus())
            if (apdu.size() > 5 && apdu[1] == 0x28) init = apdu;
        // The loop keeps the last command with instruction byte 0x28, so this round's session is
        // examined even if earlier ones are still recorded. The length check there makes index 5,
        // the first data byte after the five header bytes, available.
        ASSERT_FALSE(init.empty()) << std::hex << word;
        EXPECT_EQ(init[5], tag) << std::hex << word;
    }
}

TEST_F(DialogTest, StatesOfTheButtonAndTheGuardWhileBusy) {
    StartServer();
    // The unit's status query waits long enough for a cancel to be honoured; a cancelled unit
    // query is no error.
    terminal.SetDelay({0x80, 0x13, 0x01, 0x80}, 300);
    Open(3);
    // Without this the close and Esc checks would mean nothing, as isVisible() would be false from
    // the start.
    dlg->show();
    Button("1055")->click();
    // The caption changes within the click itself, while Busy() is waited for below because the
    // worker first has to get going.
    EXPECT_EQ(Button("1055")->text(), QStringLiteral("&Abbrechen"));
    ASSERT_TRUE(WaitUntil([&] { return dlg->Busy(); }));
    EXPECT_FALSE(Button("1057")->isEnabled());
    EXPECT_FALSE(Button("1")->isEnabled());
    // close() returns false when the close event is ignored, so the window stays open. The same
    // call at the end of the test succeeds.
    EXPECT_FALSE(dlg->close()) << "the window's close is ignored while busy";
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible()) << "Esc is ignored while busy";
    // Cancel: the button waits for the worker's end.
    ASSERT_TRUE(WaitUntil([&] { return Child<QTreeWidget>("1049")->topLevelItemCount() == 1; }));
    // One unit is listed by now, so the run has reached the queries of the units, where the delay
    // set above leaves time for the cancel.
    ASSERT_TRUE(Button("1055")->isEnabled());
    Button("1055")->click();
    EXPECT_EQ(Button("1055")->text(), QStringLiteral("&Aktualisieren"));
    // The caption is back at once, but the button stays disabled until the worker has ended, so no
    // second run can start beside the first.
    EXPECT_FALSE(Button("1055")->isEnabled());
    Button("1068")->click();  // hidden for a network terminal, but its handler must not enable a start
    EXPECT_FALSE(Button("1055")->isEnabled());
    WaitForEnd();
    EXPECT_TRUE(Button("1055")->isEnabled());
    EXPECT_EQ(dlg->Status().ShownIcon(), 2) << "cancelled without error: the warning icon";
    EXPECT_TRUE(Pane().contains(QStringLiteral("[WARNUNG]: Ausführung durch den Benutzer abgebrochen.")));
    EXPECT_TRUE(Button("1")->isEnabled());
    EXPECT_TRUE(dlg->close());
}

TEST_F(DialogTest, ASecondRunKeepsThePaneAndTheExportHoldsOnlyItsUnits) {
    StartServer();
    // Each unit takes two bytes in the answer, so these six bytes describe three units and give
    // three rows.
    terminal.SetAnswer({0x80, 0x13, 0x00, 0x81}, Concat({Tlv(0x81, {0x01, 0x01, 0x40, 0x40, 0x50, 0x50}), kOk}));
    Open(3);
    testfs::TempDir dir;
    files.answers = {QString::fromStdString(dir.File("a.xml")), QString::fromStdString(dir.File("b.xml"))};
    Diagnose();
    EXPECT_EQ(Child<QTreeWidget>("1049")->topLevelItemCount(), 3);
    Button("1057")->click();
    const QString firstPane = Pane();
    // Now only the pair 40 40, the display, is reported. The list must shrink to one row instead
    // of growing to four.
    terminal.SetAnswer({0x80, 0x13, 0x00, 0x81}, Concat({Tlv(0x81, {0x40, 0x40}), kOk}));
    Diagnose();
    EXPECT_EQ(Child<QTreeWidget>("1049")->topLevelItemCount(), 1);
    EXPECT_TRUE(Pane().startsWith(firstPane)) << "a network run keeps the pane's text";
    Button("1057")->click();
    // Counts the opening tags; moving on by one character after each hit keeps find from returning
    // the same place again.
    auto units = [](const std::string& xml) {
        size_t n = 0;
        for (size_t at = 0; (at = xml.find("<FunctionUnit name=", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    EXPECT_EQ(units(testfs::ReadFile(dir.File("a.xml"))), 3u);
    EXPECT_EQ(units(testfs::ReadFile(dir.File("b.xml"))), 1u);
    EXPECT_NE(testfs::ReadFile(dir.File("b.xml")).find("\t\t<FunctionUnit name=\"Display\">\r\n\t\t\t<VisibleCharsPerLine>16<"),
              std::string::npos);
}

TEST_F(DialogTest, AChangedCertificateIsAskedAboutOnceAfterTheRun) {
    StartServer();
    // The stored fingerprint differs from any the server could present, so the first run already
    // ends in the question.
    services.pins.Save("127.0.0.1", port, "00:11:22");
    const std::string presented = server->CertificateFingerprint();
    Open(3);
    boxes.answer = IMessageBoxes::IdNo;
    Diagnose();
    // The boxes are not cleared between the runs, so the counts below are totals: 1 and 2 after
    // the two runs answered No, 3 after Yes, and still 3 after the run that succeeds.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].buttons, IMessageBoxes::Buttons::YesNoDefaultNo);
    EXPECT_TRUE(boxes.boxes[0].text.contains("00:11:22"));
    // Only the first 20 characters are compared, in either letter case, so the check does not
    // depend on how the box writes the rest.
    EXPECT_TRUE(boxes.boxes[0].text.contains(QString::fromStdString(presented).left(20), Qt::CaseInsensitive))
        << boxes.boxes[0].text.toStdString() << " / " << presented;
    EXPECT_EQ(dlg->Status().ShownIcon(), 0);
    EXPECT_EQ(terminal.SessionsOpened(), 0) << "nothing passed the handshake";

    Diagnose();  // No: refused again
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(terminal.SessionsOpened(), 0);

    boxes.answer = IMessageBoxes::IdYes;
    Diagnose();
    EXPECT_EQ(boxes.boxes.size(), 3u);
    // Yes only replaces the stored fingerprint. The run that asked has failed already, and the
    // user has to start the next one.
    EXPECT_EQ(terminal.SessionsOpened(), 0) << "no automatic retry";
    Diagnose();  // Yes stored the presented certificate
    EXPECT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(terminal.SessionsOpened(), 1);
    EXPECT_EQ(dlg->Status().ShownIcon(), 1);
}

TEST_F(DialogTest, ACtApiRunLoadsABareNameFromTheWorkingDirectoryAndClearsThePane) {
    timing->ctapiPacketMsPerByte = 1;
    timing->ctapiResetUnitMs = 1;
    ctapitest::SimControl sim(ctapitest::kStandIn);
    // The calls are counted from here on, which the exact counts of init and close below need.
    sim.Reset();
    const QFileInfo library(QString::fromStdString(ctapitest::kStandIn));
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(library.absolutePath()));
    Open(4, 0x0115, 0);
    // The name without its folder is resolved against the working directory set above.
    Child<QLineEdit>("1066")->setText(library.fileName());
    Diagnose();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(dlg->Status().ShownIcon(), 1) << Pane().toStdString();
    EXPECT_EQ(Text("1054"), QStringLiteral("ZUVUD"));
    EXPECT_GT(Child<QTreeWidget>("1049")->topLevelItemCount(), 0);
    const auto inits = sim.Calls(CTAPI_SIM_INIT);
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0].info.pn, 1) << "no configured port: 1";
    // The run closes what it opened; the second run brings the total to 2.
    EXPECT_EQ(sim.Calls(CTAPI_SIM_CLOSE).size(), 1u);
    const QString first = Pane();
    ASSERT_FALSE(first.isEmpty());
    Diagnose();
    // Put back only after the second run, because that run has to find the bare name again.
    QDir::setCurrent(cwd);
    EXPECT_TRUE(boxes.boxes.empty());
    // Equality, not just a common beginning: a second run that appended would make the text twice
    // as long. A network run, in contrast, keeps the old text.
    EXPECT_EQ(Pane(), first) << "a CT-API run starts with an empty pane";
    EXPECT_EQ(sim.Calls(CTAPI_SIM_CLOSE).size(), 2u);
}

TEST_F(DialogTest, TheDialogsEndDuringARunStopsTheWorker) {
    StartServer();
    // The terminal receives this query but never answers it, which holds the worker in its wait.
    terminal.SetSilent({0x80, 0x13, 0x00, 0x46});
    timing->adminWaitStepMs = 50;  // the wait for the answer would last 30 s
    Open(3);
    Button("1055")->click();
    // The fourth byte of the last command identifies the silent query. Once it has arrived the
    // worker is waiting for the answer. The check for an empty list must come first, as back()
    // needs an element.
    ASSERT_TRUE(WaitUntil([&] { return !terminal.Apdus().empty() && terminal.Apdus().back()[3] == 0x46; }));
    const auto start = std::chrono::steady_clock::now();
    dlg.reset();
    // 5 s is well below the 30 s of the full wait, so passing means that the wait was broken off
    // and not sat out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    QApplication::processEvents();  // what the worker posted last goes nowhere
    const auto apdus = terminal.Apdus();
    // The silent query is still the last command, so the worker did not go on with the run after
    // the dialog was destroyed.
    EXPECT_EQ(apdus.back()[3], 0x46) << "nothing is sent after the end";
}

}  // namespace
