// The firmware run over the SICCT client: the packets and their INS by terminal age and file
// size, the end icons of every way out, the session close rules, a cancel during a packet and the
// log of a good run.
#include <cstdio>
#include <functional>
#include <thread>

#include "manager/core/workerrules.h"
#include "tests/manager_downloads/download_fixture.h"

namespace {

using adminsim::Concat;
using adminsim::kOk;
using adminsim::Text;
using dltest::Bytes;
using dltest::DownloadRunTest;
using sicctsim::CommandKey;

const CommandKey kStatus46{0x80, 0x13, 0x00, 0x46};
const CommandKey kInit{0x80, 0x24, 0x00, 0x00};
const CommandKey kFinish{0x80, 0x26, 0x00, 0x00};
const CommandKey kSessionOpen{0x80, 0x28, -1, -1};
const CommandKey kSessionClose{0x80, 0x29, -1, -1};
const CommandKey kData{0x80, 0x25, -1, -1};

Bytes Version(const std::string& maker, const std::string& value) {
    return Concat({{0x46, 0x0A}, Text(maker), Text(value), kOk});
}

class TextPane : public CLog {
public:
    void Write(const std::string& text) override { text_ += text; }
    void WriteLine(const std::string& text) override { text_ += (text_.empty() ? "" : "\n") + text; }
    void Clear() override { text_.clear(); }
    std::string text_;
};

std::vector<uint8_t> Ins(const std::vector<adminsim::Packet>& packets) {
    std::vector<uint8_t> out;
    for (const auto& p : packets) out.push_back(p.ins);
    return out;
}

TEST_F(DownloadRunTest, PacketsFinishAndEndIconByTerminalAndAnswers) {
    struct Case {
        const char* what;
        size_t file;
        std::function<void(adminsim::AdminTerminal&, FakeSettings&)> setup;
        std::vector<uint8_t> ins;
        int finish;
        const char* icon;
        std::vector<std::string> also;  // shorthands that must be among the notes
        int closes;                     // CLOSE CT SESSION commands
    } cases[] = {
        {"10014, 2.5 packets", 2560, nullptr, {0x25, 0x25, 0x25}, 1, "Icon1", {"L6014", "L139"}, 1},
        {"10013, 2.5 packets", 2560, [](auto& t, auto&) { t.SetAnswer(kStatus46, Version("ZUVUD", "10013")); },
         {0x25, 0x25, 0x26}, 0, "Icon1", {}, 1},
        {"10013, exactly 2 packets", 2048, [](auto& t, auto&) { t.SetAnswer(kStatus46, Version("ZUVUD", "10013")); },
         {0x25, 0x26}, 0, "Icon1", {}, 1},
        {"another maker's version (-1)", 2560, [](auto& t, auto&) { t.SetAnswer(kStatus46, Version("OTHER", "10013")); },
         {0x25, 0x25, 0x25}, 1, "Icon1", {}, 1},
        {"FINISH answered 64 00", 2560, [](auto& t, auto&) { t.SetAnswer(kFinish, {0x64, 0x00}); },
         {0x25, 0x25, 0x25}, 1, "Icon0", {"L140"}, 1},
        {"packet 2 answered 64 00", 2560, [](auto& t, auto&) { t.SetPacketError(2, {0x64, 0x00}); },
         {0x25, 0x25}, 0, "Icon0", {"L6009"}, 1},
        {"CLOSE answered 64 00 after success", 2560, [](auto& t, auto&) { t.SetAnswer(kSessionClose, {0x64, 0x00}); },
         {0x25, 0x25, 0x25}, 1, "Icon2", {"L6005"}, 1},
        {"INIT answered 64 02", 2560, [](auto& t, auto&) { t.SetAnswer(kSessionOpen, {0x64, 0x02}); },
         {}, 0, "Icon0", {"L144"}, 0},
        {"MaxDataPacketSize 512", 1536, [](auto&, auto& s) { s.SetDword("MaxDataPacketSize", 512); },
         {0x25, 0x25, 0x25}, 1, "Icon1", {"S(512)"}, 1},
        {"MaxDataPacketSize 2048", 1536, [](auto&, auto& s) { s.SetDword("MaxDataPacketSize", 2048); },
         {0x25, 0x25}, 1, "Icon1", {"S(1024)"}, 1},
        {"terminal size 65535", 65531 + 10,
         [](auto& t, auto&) { t.SetAnswer(kInit, {0x73, 0x07, 0x04, 0x01, 0x01, 0x04, 0x02, 0xFF, 0xFF, 0x90, 0x00}); },
         {0x25, 0x25}, 1, "Icon1", {"S(65531)", "P(1,65531)"}, 1},
        {"empty file", 0, nullptr, {}, 1, "Icon1", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server->Stop();
        server = std::make_unique<sicctsim::SicctServer>();
        adminsim::AdminTerminal rowTerminal(*server);
        rowTerminal.SetCredentials("admin", "1234");
        StartServer();
        settings.SetDword("MaxDataPacketSize", 0);
        if (c.setup) c.setup(rowTerminal, settings);
        const Bytes firmware = dltest::Pattern(c.file);
        Firmware(c.file);
        sink.Clear();
        client->SetCredentials("admin", std::string("1234"));
        FirmwareRun run(*client, &sink, &view);
        run.Execute(Inputs());
        EXPECT_EQ(Ins(rowTerminal.Packets()), c.ins) << Notes();
        EXPECT_EQ(rowTerminal.FinishCount(), c.finish);
        EXPECT_EQ(LastIcon(), c.icon) << Notes();
        for (const std::string& s : c.also) EXPECT_TRUE(Has(s)) << s << " in " << Notes();
        int closes = 0;
        for (const auto& a : rowTerminal.Apdus()) closes += a.size() > 1 && a[1] == 0x29;
        EXPECT_EQ(closes, c.closes);
        if (std::string(c.icon) == "Icon1") {
            EXPECT_EQ(rowTerminal.Firmware(), firmware);
        }
        if (std::string(c.what).rfind("CLOSE", 0) == 0) {
            EXPECT_FALSE(Has("Icon1")) << "the warning is the result";
        }
        // Every end: the animation stops, the dialog goes idle, the view hears of it last.
        const auto all = All();
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ(all[all.size() - 2], "A0");
        EXPECT_EQ(all.back(), "B1");
        EXPECT_EQ(view.calls.back(), "end");
        EXPECT_TRUE(run.Idle());
    }
}

TEST_F(DownloadRunTest, AGoodRunWritesTheLogAndTheProgressOfTheDialog) {
    Firmware(2560);
    FirmwareRun run(*client, &sink, &view);
    run.Execute(Inputs());
    TextPane pane;
    FirmwareLogRule rule;
    ProgressRule progress;
    progress.SetRange(0, 2560);
    sink.Render([&](const WorkerNote& n) {
        rule.Apply(n, pane);
        if (n.kind == WorkerNoteKind::PacketSize) progress.SetStep(n.code);
        progress.Apply(n);
    });
    EXPECT_EQ(pane.text_,
              "SSL wird geöffnet\nSSL geöffnet\nCT Sitzung wird geöffnet...\n"
              "CT_SESSION_INIT Sitzung wurde erfolgreich geöffnet.\nCT Firmware Version: 1.0.14\n"
              "Downloadsitzung wird geöffnet\nDownload wurde initialisiert.\nSende Daten\n...\n"
              "Downloadsitzung wird geschlossen\nDownload wurde beendet.\nSignatur OK\nCT Sitzung wird geschlossen...\n"
              "CT_SESSION_CLOSE Sitzung wurde erfolgreich geschlossen.\nSSL wurde geschlossen");
    EXPECT_EQ(progress.TotalText(), "2560");
    EXPECT_EQ(progress.PercentText(), "100 %");
    EXPECT_EQ(view.calls, (std::vector<std::string>{"E0", "E1", "end"}));
    EXPECT_EQ(view.ended, std::vector<uint8_t>{48});
    EXPECT_EQ(terminal.UsersTried(), std::vector<std::string>{"admin"});
    // The password is in no note, neither as text nor among a record's bytes.
    const std::string secret = "1234";
    for (const auto& n : sink.Notes()) {
        EXPECT_EQ(n.text.find(secret), std::string::npos) << n.text;
        EXPECT_EQ(std::search(n.bytes.begin(), n.bytes.end(), secret.begin(), secret.end()), n.bytes.end());
    }
}

TEST_F(DownloadRunTest, NoCloseAfterAFailedOpeningAlsoWithAnEarlierSessionsIdentifier) {
    Firmware(1024);
    FirmwareRun run(*client, &sink, &view);
    run.Execute(Inputs());
    ASSERT_EQ(LastIcon(), "Icon1");
    ASSERT_EQ(CommandsWith(0x29), 1);
    terminal.SetAnswer(kSessionOpen, {0x64, 0x02});
    sink.Clear();
    client->SetCredentials("admin", std::string("1234"));
    run.Execute(Inputs());
    EXPECT_EQ(LastIcon(), "Icon0");
    EXPECT_TRUE(Has("L144"));
    EXPECT_EQ(CommandsWith(0x29), 1) << "the first run's identifier is not sent again";
}

TEST_F(DownloadRunTest, AClosedPortEndsWithTheConnectionError) {
    dltest::ClosedPort closed;
    Firmware(1024);
    FirmwareRun run(*client, &sink, &view);
    FirmwareInputs in = Inputs();
    in.port = closed.port;
    run.Execute(in);
    EXPECT_TRUE(Has("L4001"));
    EXPECT_TRUE(Has("L124"));
    EXPECT_EQ(LastIcon(), "Icon0");
    EXPECT_TRUE(terminal.Apdus().empty());
}

TEST_F(DownloadRunTest, AFileThatGoesAtDownloadInitSendsNoPacket) {
    Firmware(2048);
    server->On(kInit, [this](const sicctsim::RecordedMessage& m) {
        std::remove(path.c_str());
        return sicctsim::Script{sicctsim::Write(sicctsim::Answer(
            m, {0x73, 0x07, 0x04, 0x01, 0x01, 0x04, 0x02, 0x04, 0x00, 0x90, 0x00}))};
    });
    FirmwareRun run(*client, &sink, &view);
    run.Execute(Inputs());
    EXPECT_TRUE(terminal.Packets().empty());
    char line[512];
    std::snprintf(line, sizeof line, "R\"Datei %s enthält keine gültige Firmware.\"", path.c_str());
    EXPECT_TRUE(Has(line)) << Notes();
    EXPECT_EQ(LastIcon(), "Icon0");
    EXPECT_EQ(CommandsWith(0x29), 1) << "the session is closed";
    EXPECT_EQ(terminal.FinishCount(), 0);
}

// A cancel during packet 2's answer: honoured after the answer (warning), or after the 20th wait
// step without it (error); the session is closed either way.
TEST_F(DownloadRunTest, CancelWhileAPacketsAnswerIsHeld) {
    for (const bool pastTheWait : {false, true}) {
        SCOPED_TRACE(pastTheWait ? "held past the 20th wait step" : "released at once");
        server->Stop();
        server = std::make_unique<sicctsim::SicctServer>();
        adminsim::AdminTerminal rowTerminal(*server);
        rowTerminal.SetCredentials("admin", "1234");
        rowTerminal.HoldAnswer(kData, 2);
        StartServer();
        Firmware(2560);
        sink.Clear();
        client->SetCredentials("admin", std::string("1234"));
        FirmwareRun run(*client, &sink, &view);
        run.Start(Inputs());
        ASSERT_TRUE(dltest::Until([&] { return rowTerminal.Holding(); }));
        run.Cancel().store(true);
        if (pastTheWait) {
            ASSERT_TRUE(sink.WaitFor([](const WorkerNote& n) { return n.code == 4004; }, 10000));
        }
        rowTerminal.ReleaseHeld();
        ASSERT_TRUE(sink.WaitFor([](const WorkerNote& n) { return n.kind == WorkerNoteKind::Busy && n.code == 1; }, 10000));
        run.Stop(5000);
        EXPECT_EQ(Ins(rowTerminal.Packets()), (std::vector<uint8_t>{0x25, 0x25}));
        EXPECT_EQ(rowTerminal.FinishCount(), 0);
        EXPECT_TRUE(Has("L1999"));
        EXPECT_EQ(Has("L4004"), pastTheWait);
        EXPECT_EQ(LastIcon(), pastTheWait ? "Icon0" : "Icon2") << Notes();
        int closes = 0;
        for (const auto& a : rowTerminal.Apdus()) closes += a.size() > 1 && a[1] == 0x29;
        EXPECT_EQ(closes, 1);
        server->Stop();
    }
}

TEST_F(DownloadRunTest, AChangedCertificateSendsNothingAndIsReported) {
    pins.Save("127.0.0.1", port, "00:11:22");
    Firmware(1024);
    FirmwareRun run(*client, &sink, &view);
    run.Execute(Inputs());
    EXPECT_TRUE(Has("M"));
    EXPECT_EQ(LastIcon(), "Icon0");
    EXPECT_EQ(CommandsWith(0x28), 0);
}

}  // namespace
