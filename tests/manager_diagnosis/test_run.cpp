// Whole diagnosis runs of a network terminal against the simulated terminal on 127.0.0.1 (TLS):
// the notes in order, the session closed after every opening, the cancel, the display text and
// a changed terminal certificate.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "duror/common/vendorprefixes.h"
#include "manager/core/diagnosisdetails.h"
#include "testing/tlsprobe/tlsprobe.h"
#include "tests/manager_core_admin/admin_fixture.h"
#include "tests/manager_diagnosis/diagnosis_fixture.h"

namespace {

using adminsim::Bytes;
using adminsim::Concat;
using adminsim::kOk;
using adminsim::Text;
using adminsim::Tlv;

// Runs whole diagnoses over TLS against a simulated terminal and judges them from three sides: the
// notes in the sink, the commands the terminal received and the calls made on the view. A test
// starts the server, scripts the answers it cares about, and then calls Diagnose, which starts the
// worker and returns when it has ended. Answers have to be scripted before that call, because the
// worker talks to the terminal at once. Notes and counters of the simulation are then compared
// with what the run should have done.
class RunTest : public admintest::AdminTest {
protected:
    RunTest() {
        timing->diagnosisCloseWaitMs = 5000;
        connectVersion = TLS1_2_VERSION;  // protocol id 0x30
    }
    // The run was given the client, the sink and the view, so it is destroyed first, while they
    // still exist.
    ~RunTest() override { run.reset(); }

    // Every run speaks TLS 1.2 with the library's default suites.
    void SetUp() override { TLSPROBE_REQUIRE(TLS1_2_VERSION, TLS1_2_VERSION, ""); }

    DiagnosisInputs Inputs(bool maker = true) {
        DiagnosisInputs in;
        in.ip = "127.0.0.1";
        in.port = port;
        in.major = 1;
        in.minor = 21;
        in.protocolId = 0x30;  // TLS 1.2
        in.connectionType = 3;
        // The MAC starts at byte 12 of the record. The maker's prefix there makes the terminal
        // count as one of the maker's, which decides about the display text.
        if (maker) std::copy(VendorPrefixes::kMakerMacPrefixBytes.begin(), VendorPrefixes::kMakerMacPrefixBytes.end(), in.record.begin() + 12);
        return in;
    }

    // Runs one diagnosis and waits for its end.
    void Diagnose(const DiagnosisInputs& in) {
        run->Start(in);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls with a limit of 20 seconds, so a run that hangs becomes a failure with its notes
        // and does not block the test program.
        while (run->WorkerActive() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // A failed assertion leaves only this helper; the calling test goes on with its own
        // checks.
        ASSERT_FALSE(run->WorkerActive()) << "the run did not end: " << Notes();
        EXPECT_EQ(view.Calls().back(), "ended");
        EXPECT_TRUE(run->Idle());
    }

    // Compares the complete command, unlike SentIns, which looks at the instruction byte alone and
    // so also finds commands with other parameters.
    bool Sent(const Bytes& apdu) {
        const auto apdus = terminal.Apdus();
        return std::find(apdus.begin(), apdus.end(), apdu) != apdus.end();
    }
    bool SentIns(uint8_t ins) {
        for (const Bytes& a : terminal.Apdus())
            if (a.size() > 1 && a[1] == ins) return true;
        return false;
    }

    diagtest::RecordingView view;
    std::unique_ptr<DiagnosisRun> run = std::make_unique<DiagnosisRun>(*client, &sink, &view);
};

TEST_F(RunTest, ACleanRunClosesItsSessionAndSendsNoEndIcon) {
    StartServer(TLS1_2_VERSION, TLS1_2_VERSION);
    // The unit list is made of pairs of type and number, so this terminal reports a single card
    // slot of type 0x01 with number 0x01.
    terminal.SetAnswer({0x80, 0x13, 0x00, 0x81}, Concat({Tlv(0x81, {0x01, 0x01}), kOk}));
    Diagnose(Inputs());
    // Icon1 from the start stays the only icon of a good run. An error adds Icon0 and a cancel
    // adds Icon2.
    EXPECT_EQ(Notes(), "B0 Icon1 A1 B0 L2009 L2010 L2007 L6003 L6028 L2006 L6008 A0 L2012 A0 B1");
    EXPECT_EQ(terminal.SessionsOpened(), 1);
    EXPECT_EQ(terminal.SessionsClosed(), 1);
    EXPECT_TRUE(Sent({0x80, 0x11, 0x01, 0x01, 0x00})) << "a card is in: its ATR is read";
    EXPECT_EQ(view.Calls("row "), (std::vector<std::string>{"row 0|0|ICC1|01|01"}));
    EXPECT_EQ(view.Last("1054 "), "ZUVUD");
    EXPECT_EQ(view.Last("1051 "), "1.0.14");
    ASSERT_TRUE(view.slots[0].atr.has_value());
    EXPECT_EQ(*view.slots[0].atr, "3B 9F 96");
    EXPECT_FALSE(run->Error());
}

// At 1.20 the slot still gets a keypad record, but all its values are zero and no command goes
// out; at 1.21 the terminal is really asked. The walk itself requests the keypad at both versions,
// as the tests with the fake queries show, so this difference lies behind the query call.
TEST_F(RunTest, AKeypadAt120GetsAZeroRecordWithoutACommand) {
    StartServer(TLS1_2_VERSION, TLS1_2_VERSION);
    terminal.SetAnswer({0x80, 0x13, 0x00, 0x81}, Concat({Tlv(0x81, {0x50, 0x50}), kOk}));
    DiagnosisInputs in = Inputs();
    in.minor = 20;
    Diagnose(in);
    EXPECT_FALSE(Sent({0x80, 0x13, 0x50, 0x6A, 0x00}));
    ASSERT_TRUE(view.slots[0].keypad.has_value());
    const auto rows = DiagnosisDetails(view.slots[0]);
    ASSERT_EQ(rows.size(), 7u);
    for (const auto& [name, value] : rows) EXPECT_EQ(value, "0") << name;
    in.minor = 21;
    Diagnose(in);
    EXPECT_TRUE(Sent({0x80, 0x13, 0x50, 0x6A, 0x00}));
}

TEST_F(RunTest, NoConnectionEndsWithTheErrorIcon) {
    StartServer(TLS1_2_VERSION, TLS1_2_VERSION);
    // Starting and then stopping the server yields a port number on which nothing listens any
    // more.
    const uint16_t open = port;
    server->Stop();  // the port is closed now
    struct Case {
        const char* what;
        std::string ip;
    } cases[] = {{"closed port", "127.0.0.1"}, {"address 0.0.0.0", "0.0.0.0"}};
    for (const Case& c : cases) {
        // The sink collects across runs, so it is emptied for the notes to belong to this case
        // alone.
        sink.Clear();
        DiagnosisInputs in = Inputs();
        in.ip = c.ip;
        in.port = open;
        Diagnose(in);
        EXPECT_EQ(Notes(), "B0 Icon1 A1 B0 L4001 Icon0 B1 L124 Icon0 A0 B1") << c.what;
        EXPECT_TRUE(run->Error()) << c.what;
    }
}

TEST_F(RunTest, ARefusedSessionIsNotClosed) {
    StartServer(TLS1_2_VERSION, TLS1_2_VERSION);
    // The terminal refuses the session request, instruction 0x28, with status 64 02. As no session
    // exists, the run must not send the close, instruction 0x29.
    terminal.SetAnswer({0x80, 0x28, -1, -1}, {0x64, 0x02});
    Diagnose(Inputs());
    EXPECT_EQ(Notes(), "B0 Icon1 A1 B0 L2009 L2010 L2007 L144 L2012 Icon0 A0 B1");
    EXPECT_FALSE(SentIns(0x29)) << "no CLOSE after a refused opening";
}

TEST_F(RunTest, TheDemoTerminalOpensSessionsWithoutCredentialsWhenAnonymous) {
    StartServer(TLS1_2_VERSION, TLS1_2_VERSION);
    terminal.SetCredentials("admin", "demo");
    Diagnose(Inputs());
    // The run sends an empty user name, which a terminal with credentials refuses until it allows
    // anonymous sessions. The session counter goes on over both runs, so 1 further down means that
    // the second run alone opened one.
    EXPECT_EQ(terminal.SessionsOpened(), 0);
    EXPECT_TRUE(run->Error());
    terminal.SetAnonymous(true);
    Diagnose(Inputs());
    EXPECT_EQ(terminal.SessionsOpened(), 1);
    EXPECT_FALSE(run->Error());
    EXPECT_EQ(terminal.UsersTried(), (std::vector<std::string>{"", ""}));
}

TEST_F(RunTest, CancelAtTheCapabilitiesQueryClosesTheSessionAndWarns) {
    StartServer(TLS1_2_VERSION, TLS1_2_VERSION);
    terminal.SetAnswer({0x80, 0x13, 0x00, 0x81}, Concat({Tlv(0x81, {0x01, 0x01}), kOk}));
    // Cancels while the query is being answered, and the answer is still delivered. The run must
    // therefore notice the cancel by itself before the ATR query, rather than through a failed
    // command.
    server->On({0x80, 0x13, 0x01, 0x66}, [this](const sicctsim::RecordedMessage& m) {
        run->Cancel();
        return sicctsim::Script{sicctsim::Write(sicctsim::Answer(m, Concat({Tlv(0x66, {}), kOk})))};
    });
    Diagnose(Inputs());
    EXPECT_EQ(Notes(), "B0 Icon1 A1 B0 L2009 L2010 L2007 L6003 L2006 L6008 A0 L2012 L1999 Icon2 A0 B1");
    EXPECT_FALSE(Sent({0x80, 0x11, 0x01, 0x01, 0x00})) << "no RESET ICC after the cancel";
    // The row selection that ends a complete walk is left out after a cancel.
    EXPECT_TRUE(view.Calls("select0").empty());
    EXPECT_EQ(terminal.SessionsClosed(), 1);
}

// A connection lost in the middle of the walk is reported like a cancel, with Icon2 and without
// the error flag, whereas a failed connection or a refused session gives Icon0.
TEST_F(RunTest, ASendThatFailsDuringTheWalkEndsItAsCancelled) {
    StartServer(TLS1_2_VERSION, TLS1_2_VERSION);
    terminal.SetAnswer({0x80, 0x13, 0x00, 0x81}, Concat({Tlv(0x81, {0x01, 0x01}), kOk}));
    // The connection is gone when the status query is sent.
    server->OnScript({0x80, 0x13, 0x01, 0xA1}, {sicctsim::Reset()});
    Diagnose(Inputs());
    const std::string notes = Notes();
    EXPECT_NE(notes.find("L1999 Icon2 A0 B1"), std::string::npos) << notes;
    EXPECT_FALSE(run->Error()) << notes;
}

TEST_F(RunTest, ASessionThatOpensAsTheUserCancelsIsClosed) {
    StartServer(TLS1_2_VERSION, TLS1_2_VERSION);
    // Answered after a few wait steps, before the client honours a cancel.
    terminal.SetDelay({0x80, 0x28, -1, -1}, 3 * kWaitStepMs);
    // Note 2007 comes before the answer to the session request, so the cancel falls into the
    // delayed opening. The terminal still opens the session, and the run has to close it although
    // it makes no query.
    sink.OnNote([](const WorkerNote& n) { return n.kind == WorkerNoteKind::Log && n.code == 2007; },
                [this](const WorkerNote&) { run->Cancel(); });
    Diagnose(Inputs());
    EXPECT_EQ(Notes(), "B0 Icon1 A1 B0 L2009 L2010 L2007 L6003 L2006 L6008 A0 L2012 L1999 Icon2 A0 B1");
    EXPECT_EQ(terminal.SessionsOpened(), 1);
    EXPECT_EQ(terminal.SessionsClosed(), 1);
    EXPECT_FALSE(SentIns(0x13)) << "no query after the cancel";
}

TEST_F(RunTest, DisplayTextUnlessTheMakersFirstFirmwareLines) {
    StartServer(TLS1_2_VERSION, TLS1_2_VERSION);
    // For the maker's terminals versions 11001 and 11012 get no text while 12001 does; another
    // maker's terminal gets it even with 11001.
    struct Case {
        const char* version;
        bool maker;
        bool text;
    } cases[] = {{"11001", true, false}, {"11001", false, true}, {"11012", true, false}, {"12001", true, true}};
    for (const Case& c : cases) {
        // The terminal counts display texts over all runs, so the difference is what this run
        // added.
        const int before = terminal.DisplayTexts();
        // The length 0x0A covers five characters of "ZUVUD" and five digits of the version, so a
        // case needs a version of exactly five characters.
        terminal.SetAnswer({0x80, 0x13, 0x00, 0x46}, Concat({{0x46, 0x0A}, Text("ZUVUD"), Text(c.version), kOk}));
        Diagnose(Inputs(c.maker));
        EXPECT_EQ(terminal.DisplayTexts() - before, c.text ? 1 : 0) << c.version << " maker " << c.maker;
    }
}

TEST_F(RunTest, AChangedCertificateIsRefusedBeforeTheSession) {
    StartServer(TLS1_2_VERSION, TLS1_2_VERSION);
    // Stores a fingerprint that cannot match for this address and port, so the terminal looks as
    // if its certificate had changed since it was pinned.
    pins.Save("127.0.0.1", port, "00:11:22");
    Diagnose(Inputs());
    const std::string notes = Notes();
    EXPECT_NE(notes.find("R\""), std::string::npos) << notes;
    EXPECT_NE(notes.find(" M "), std::string::npos) << notes;
    // The expected ending is 11 characters long, which is where the number comes from.
    EXPECT_EQ(notes.substr(notes.size() - 11), "Icon0 A0 B1") << notes;
    EXPECT_FALSE(SentIns(0x28)) << "no session request to a changed terminal";
}

}  // namespace
