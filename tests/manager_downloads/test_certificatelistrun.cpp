// The certificate list run against the simulated terminal: the command's length forms, the
// failures of every step with the session closed only after an opening, a write that is never
// answered, the receive thread's line after the exchange and a changed certificate.
#include <algorithm>
#include <functional>

#include "manager/core/certificatelistrun.h"
#include "tests/manager_downloads/download_fixture.h"

namespace {

using adminsim::Concat;
using adminsim::kOk;
using dltest::Bytes;
using sicctsim::CommandKey;

const CommandKey kWrite{0x80, 0x23, -1, -1};

class Ended : public CertificateListView {
public:
    void RunEnded(uint8_t protocolId) override { ended.push_back(protocolId); }
    std::vector<uint8_t> ended;
};

class CertListRunTest : public dltest::DownloadRunTest {
protected:
    // One run on its own thread, as the dialog starts it; returns after its end.
    void Run(size_t bytes, uint32_t runPort = 0) {
        sink.Clear();
        CertificateListInputs in;
        in.ip = "127.0.0.1";
        in.port = runPort ? runPort : port;
        in.protocolId = 48;
        in.version = 0x0114;
        in.list = dltest::Pattern(bytes);
        in.user = "admin";
        in.password = std::make_unique<SecureBuffer>();
        in.password->Reset(4);
        in.password->Append(reinterpret_cast<const uint8_t*>("1234"), 4);
        CertificateListRun run(&settings, &pins, &sink, &view);
        run.Start(std::move(in));
        ASSERT_TRUE(dltest::Until([&] { return !run.WorkerActive(); }, 30000));
    }
    // The lines only (log codes and texts), in order.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const auto& s : All())
            if (s[0] == 'L' || s[0] == 'T' || s[0] == 'R') out.push_back(s);
        return out;
    }
    std::vector<Bytes> Writes() {
        std::vector<Bytes> out;
        for (const auto& a : terminal.Apdus())
            if (a.size() > 1 && a[0] == 0x80 && a[1] == 0x23) out.push_back(a);
        return out;
    }
    Ended view;
};

TEST_F(CertListRunTest, AListOf252BytesIsWrittenWithAOneByteLength) {
    Run(252);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"L2009", "L2010", "L2007", "L6003", "T\"CT Firmware Version: 1.0.14\"",
                                                 "T\"Zertifikate schreiben\"", "L6028", "L2006", "L6008", "L2012"}));
    const auto writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Bytes(writes[0].begin(), writes[0].begin() + 5), (Bytes{0x80, 0x23, 0xC0, 0x05, 0xFC}));
    EXPECT_EQ(writes[0].size(), 257u);
    ASSERT_EQ(terminal.CertificateLists().size(), 1u);
    EXPECT_EQ(terminal.CertificateLists()[0], dltest::Pattern(252));
    EXPECT_EQ(view.ended, std::vector<uint8_t>{48});
    EXPECT_EQ(terminal.UsersTried(), std::vector<std::string>{"admin"});
}

TEST_F(CertListRunTest, LongerListsUseTheThreeByteLength) {
    struct Case {
        size_t bytes;
        Bytes head;
        size_t apdu;
    } cases[] = {{253, {0x80, 0x23, 0xC0, 0x05, 0x00, 0x00, 0xFD}, 260},
                 {65535, {0x80, 0x23, 0xC0, 0x05, 0x00, 0xFF, 0xFF}, 65542}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const size_t before = Writes().size();
        Run(c.bytes);
        const auto writes = Writes();
        ASSERT_EQ(writes.size(), before + 1);
        EXPECT_EQ(Bytes(writes.back().begin(), writes.back().begin() + 7), c.head);
        EXPECT_EQ(writes.back().size(), c.apdu);
    }
}

TEST_F(CertListRunTest, FailuresOfEachStep) {
    struct Case {
        const char* what;
        size_t bytes;
        std::function<void(adminsim::AdminTerminal&)> setup;
        std::vector<std::string> contains;  // in this order among the lines
        std::vector<std::string> absent;
        bool closed;
        bool written;
    } cases[] = {
        {"65536 bytes", 65536, nullptr,
         {"T\"Zertifikate schreiben\"", "R\"Übergabe parameter ungültig, Data ", "T\"Zertifikatdownload fehlgeschlagen\"",
          "L2006"},
         {},
         true,
         false},
        {"write 6A 80", 252, [](auto& t) { t.SetAnswer(kWrite, {0x6A, 0x80}); },
         {"L6021", "T\"Zertifikatdownload fehlgeschlagen\"", "L2006"}, {}, true, true},
        {"GET STATUS 46 64 00", 252, [](auto& t) { t.SetAnswer({0x80, 0x13, 0x00, 0x46}, {0x64, 0x00}); },
         {"L6030", "L2006"}, {"T\"Zertifikate schreiben\""}, true, false},
        {"INIT 64 01", 252, [](auto& t) { t.SetAnswer({0x80, 0x28, -1, -1}, {0x64, 0x01}); }, {"L143", "L2012"},
         {"L2006"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server->Stop();
        server = std::make_unique<sicctsim::SicctServer>();
        adminsim::AdminTerminal rowTerminal(*server);
        rowTerminal.SetCredentials("admin", "1234");
        if (c.setup) c.setup(rowTerminal);
        StartServer();
        Run(c.bytes);
        const auto lines = Lines();
        auto at = lines.begin();
        for (const std::string& s : c.contains) {
            at = std::find_if(at, lines.end(), [&](const std::string& l) { return l.rfind(s, 0) == 0; });
            EXPECT_NE(at, lines.end()) << s << " in " << Notes();
        }
        for (const std::string& s : c.absent) EXPECT_EQ(std::find(lines.begin(), lines.end(), s), lines.end()) << s;
        int closes = 0, writes = 0;
        for (const auto& a : rowTerminal.Apdus()) {
            closes += a.size() > 1 && a[1] == 0x29;
            writes += a.size() > 1 && a[1] == 0x23;
        }
        EXPECT_EQ(closes, c.closed ? 1 : 0);
        EXPECT_EQ(writes, c.written ? 1 : 0);
        server->Stop();
    }
}

TEST_F(CertListRunTest, AWriteNeverAnsweredWaitsAllSixHundredSteps) {
    // The receive thread's own limit (60 steps of its poll) stays beyond the 600 wait steps.
    timing->adminWaitStepMs = 2;
    timing->adminReceiveStepMs = 100;
    terminal.SetSilent(kWrite);
    Run(252);
    const std::string notes = Notes();
    EXPECT_NE(notes.find("L2011"), std::string::npos) << "the dots";
    const auto lines = Lines();
    const auto none = std::find(lines.begin(), lines.end(), "R\"Keine Antwort empfangen\"");
    ASSERT_NE(none, lines.end()) << notes;
    EXPECT_EQ(*(none + 1), "T\"Zertifikatdownload fehlgeschlagen\"");
    EXPECT_EQ(*(none + 2), "L2006");
    int waits = 0;
    for (const auto& s : All()) waits += s == "L2011";
    EXPECT_EQ(waits, 600 / 15) << "every 15th of the 600 steps";
}

TEST_F(CertListRunTest, TheReceiveThreadsLineFollowsTheExchange) {
    server->OnScript(kWrite, {sicctsim::Close(false)});
    Run(252);
    const auto lines = Lines();
    const auto none = std::find(lines.begin(), lines.end(), "R\"Keine Antwort empfangen\"");
    const auto ended = std::find(lines.begin(), lines.end(), "L4012");
    ASSERT_NE(none, lines.end()) << Notes();
    ASSERT_NE(ended, lines.end()) << Notes();
    EXPECT_EQ(*(none + 1), "T\"Zertifikatdownload fehlgeschlagen\"");
    EXPECT_EQ(ended, lines.end() - 1) << "delivered after the exchange's lines: " << Notes();
}

TEST_F(CertListRunTest, AClosedPortAndAChangedCertificate) {
    {
        dltest::ClosedPort closed;
        Run(252, closed.port);
        EXPECT_EQ(Lines(), (std::vector<std::string>{"L4001", "L124"}));
    }
    pins.Save("127.0.0.1", port, "00:11:22");
    Run(252);
    EXPECT_TRUE(Has("M"));
    ASSERT_GE(Lines().size(), 2u);
    EXPECT_EQ(Lines()[1].rfind("R\"[FEHLER]: Das Zertifikat des Terminals", 0), 0u) << Notes();
    int opens = 0;
    for (const auto& a : terminal.Apdus()) opens += a.size() > 1 && a[1] == 0x28;
    EXPECT_EQ(opens, 0);
}

}  // namespace
