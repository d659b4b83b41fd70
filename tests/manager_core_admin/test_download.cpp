// Firmware download and certificate list write against the simulator.
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "admin_fixture.h"
#include "manager/core/stringtable.h"

using namespace admintest;
using sicctsim::CommandKey;

namespace {

// -1 is no byte value, so these two places name no particular parameter bytes.
const CommandKey kInit{0x80, 0x24, -1, -1};

// i * 7 alone repeats every 256 bytes, which would make all 1024-byte packets alike. The i / 251
// term shifts them: byte 0 is 0 and byte 1024 is 4, so a swapped or repeated packet shows up in
// the comparison.
Bytes Pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return b;
}

// Each test starts with a connected client and its own file name, made from the process id and the
// test's name, so parallel runs do not share a file.
class DownloadTest : public AdminTest {
protected:
    void SetUp() override {
        StartServer();
        ASSERT_TRUE(Connect());
        path = ::testing::TempDir() + "admin-fw-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
    }
    void TearDown() override { ::unlink(path.c_str()); }

    void WriteFile(const Bytes& bytes) {
        // Binary mode, so that the bytes reach the file unchanged and its size equals the
        // vector's.
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string path;
};

}  // namespace

// The packet size is the smallest of the terminal's size, the cap if it is not 0, and 65531. 1500
// bytes with a cap of 512 give 512, 512 and 476. For an old terminal the last packet carries 0x26
// and ends the download; a new one gets 0x25 throughout and then a separate DownloadFinish.
TEST_F(DownloadTest, PacketsByFileSizeTerminalSizeCapAndAge) {
    struct Case {
        const char* what;
        size_t file;
        uint16_t terminalSize;
        uint32_t cap;
        bool old;
        std::vector<size_t> sizes;
        std::vector<uint8_t> ins;
    } cases[] = {
        {"three full packets", 3 * 1024, 1024, 0, false, {1024, 1024, 1024}, {0x25, 0x25, 0x25}},
        {"three full, old terminal", 3 * 1024, 1024, 0, true, {1024, 1024, 1024}, {0x25, 0x25, 0x26}},
        {"two and a half, old terminal", 2560, 1024, 0, true, {1024, 1024, 512}, {0x25, 0x25, 0x26}},
        {"two and a half, new terminal", 2560, 1024, 0, false, {1024, 1024, 512}, {0x25, 0x25, 0x25}},
        {"cap below the terminal's size", 1500, 1024, 512, false, {512, 512, 476}, {0x25, 0x25, 0x25}},
        {"cap above the terminal's size", 1500, 1024, 2048, false, {1024, 476}, {0x25, 0x25}},
        {"terminal size above the limit", 65531 + 10, 65535, 0, false, {65531, 10}, {0x25, 0x25}},
        {"small packets use the short forms", 300, 200, 0, true, {200, 100}, {0x25, 0x26}},
        {"empty file", 0, 1024, 0, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh terminal and client per row.
        client->Disconnect(&conn);
        server->Stop();
        server = std::make_unique<sicctsim::SicctServer>();
        adminsim::AdminTerminal rowTerminal(*server);
        // 0x73 wraps 7 bytes: 04 01 01, then 04 02 and the packet size, high byte first, so 1024
        // is sent as 04 00.
        rowTerminal.SetAnswer(kInit, {0x73, 0x07, 0x04, 0x01, 0x01, 0x04, 0x02, static_cast<uint8_t>(c.terminalSize >> 8),
                                      static_cast<uint8_t>(c.terminalSize), 0x90, 0x00});
        StartServer();
        ASSERT_TRUE(Connect());
        settings.SetDword("MaxDataPacketSize", c.cap);
        const Bytes firmware = Pattern(c.file);
        WriteFile(firmware);
        sink.Clear();
        ASSERT_TRUE(client->DownloadInit(nullptr));
        // PacketSize returns what the terminal named, for example 65535. The cap and the 65531
        // limit are applied later, during the download.
        EXPECT_EQ(client->PacketSize(), c.terminalSize);
        EXPECT_TRUE(client->DownloadFirmwareFile(path.c_str(), c.old, nullptr));
        if (!c.old) {
            EXPECT_TRUE(client->DownloadFinish(nullptr));
        }

        std::vector<size_t> sizes;
        std::vector<uint8_t> ins;
        for (const auto& p : rowTerminal.Packets()) {
            EXPECT_TRUE(p.wellFormed);
            sizes.push_back(p.data.size());
            ins.push_back(p.ins);
        }
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(ins, c.ins);
        // The joined packets must equal the file byte for byte, which also catches wrong order and
        // loss at packet borders.
        EXPECT_EQ(rowTerminal.Firmware(), firmware);
        EXPECT_EQ(rowTerminal.FinishCount(), c.old ? 0 : 1);

        // S carries the size of the first packet, or the computed packet size if the file is
        // empty. For 2560 bytes on an old terminal the whole text is L2003 L6016 S(1024) L2004
        // P(1,1024) L2004 P(2,1024) L2004 P(3,512).
        std::string expected = "L2003 L6016 S(" + std::to_string(c.sizes.empty() ? std::min<uint32_t>(c.terminalSize, 65531)
                                                                                   : c.sizes[0]) + ")";
        for (size_t k = 0; k < c.sizes.size(); ++k)
            expected += " L2004 P(" + std::to_string(k + 1) + "," + std::to_string(c.sizes[k]) + ")";
        if (!c.old) expected += " L2005 L6014 L139";
        EXPECT_EQ(Notes(), expected);
        client->Disconnect(&conn);
        // Stopped inside the row, because rowTerminal is destroyed at the end of it while the
        // server object lives on.
        server->Stop();
    }
}

TEST_F(DownloadTest, FailuresEndTheDownload) {
    WriteFile(Pattern(4 * 1024));
    ASSERT_TRUE(client->DownloadInit(nullptr));
    terminal.SetPacketError(2, {0x64, 0x00});
    sink.Clear();
    EXPECT_FALSE(client->DownloadFirmwareFile(path.c_str(), false, nullptr));
    // The progress note of packet 2 appears although the terminal refused that packet, so P does
    // not prove acceptance. Packets 3 and 4 are not sent.
    EXPECT_EQ(Notes(), "S(1024) L2004 P(1,1024) L2004 P(2,1024) L6009");
    EXPECT_EQ(terminal.Packets().size(), 2u);
}

TEST_F(DownloadTest, CancelAfterAnAcknowledgedPacket) {
    WriteFile(Pattern(4 * 1024));
    ASSERT_TRUE(client->DownloadInit(nullptr));
    CancelFlag cancel{false};
    // For a progress note the code is the packet number, so the flag is set during packet 2 of 4.
    sink.OnNote([](const WorkerNote& n) { return n.kind == WorkerNoteKind::Progress && n.code == 2; },
                [&cancel](const WorkerNote&) { cancel = true; });
    // A cancelled download returns true like a complete one, so a caller that must tell them apart
    // has to look at its own flag.
    EXPECT_TRUE(client->DownloadFirmwareFile(path.c_str(), false, &cancel));
    EXPECT_EQ(terminal.Packets().size(), 2u);
}

TEST_F(DownloadTest, SilentTerminal) {
    WriteFile(Pattern(2048));
    ASSERT_TRUE(client->DownloadInit(nullptr));
    terminal.SetSilent({0x80, 0x25, -1, -1});
    sink.Clear();
    EXPECT_FALSE(client->DownloadFirmwareFile(path.c_str(), false, nullptr));
    EXPECT_EQ(Count("L146"), 1);
    EXPECT_EQ(Count("L4004"), 1);
    // A packet without an answer is not sent again: one attempt, then the download fails.
    EXPECT_EQ(terminal.Packets().size(), 1u);
}

TEST_F(DownloadTest, NoPacketSizeOrNoFileSendsNothing) {
    // Takes the place of DownloadInit, which would have set a size and sent a message to the
    // server.
    client->SetPacketSize(0);
    WriteFile(Pattern(100));
    EXPECT_FALSE(client->DownloadFirmwareFile(path.c_str(), false, nullptr));
    // The first four notes come from the Connect in SetUp; the missing packet size adds L4006 and
    // Icon0.
    EXPECT_EQ(Notes(), "A1 B0 L2009 L2010 L4006 Icon0");
    EXPECT_TRUE(client->GetError());

    // A valid size again, so that the missing file is the one reason left for the failure.
    client->SetPacketSize(1024);
    sink.Clear();
    const std::string missing = path + ".missing";
    EXPECT_FALSE(client->DownloadFirmwareFile(missing.c_str(), false, nullptr));
    char line[1024];
    std::snprintf(line, sizeof line, StringTable::Text(113), missing.c_str());
    EXPECT_EQ(Notes(), std::string("R\"") + line + "\" Icon0");
    EXPECT_TRUE(client->GetError());
    EXPECT_TRUE(terminal.Packets().empty());
    EXPECT_TRUE(server->Messages().empty());
}

// The status word decides the outcome: 90 00 is success, 64 00 ends in L140 and 69 00 in L6012.
// L2005 comes first in each case.
TEST_F(DownloadTest, FinishReportsTheSignature) {
    struct Case {
        Bytes sw;
        bool ok;
        const char* notes;
    } cases[] = {
        {{0x90, 0x00}, true, "L2005 L6014 L139"},
        {{0x64, 0x00}, false, "L2005 L140"},
        {{0x69, 0x00}, false, "L2005 L6012"},
    };
    for (const Case& c : cases) {
        terminal.SetAnswer({0x80, 0x26, 0x00, 0x00}, c.sw);
        sink.Clear();
        EXPECT_EQ(client->DownloadFinish(nullptr), c.ok);
        EXPECT_EQ(Notes(), c.notes);
    }
}

TEST_F(DownloadTest, CertificateListForms) {
    struct Case {
        size_t n;
        size_t apduLength;
    } cases[] = {{1, 6}, {252, 257}, {253, 260}, {65535, 65542}};
    // Up to 252 bytes the length takes one byte, from 253 on three: 4 + 1 + 252 = 257, but 4 + 3 +
    // 253 = 260. The sizes on both sides of that border, the smallest list and the largest
    // two-byte length are covered.
    for (const Case& c : cases) {
        const Bytes list = Pattern(c.n);
        sink.Clear();
        EXPECT_TRUE(client->WriteCertificateList(list.data(), static_cast<int32_t>(c.n)));
        EXPECT_EQ(Notes(), "L6028");
        EXPECT_EQ(terminal.Apdus().back().size(), c.apduLength);
        EXPECT_EQ(terminal.CertificateLists().back(), list);
    }
    const Bytes list = Pattern(300);
    // A refusal by the terminal gives L6021 alone; the lost connection below gives the receive
    // side's L4012 and then a text note.
    terminal.SetAnswer({0x80, 0x23, 0xC0, 0x05}, {0x6A, 0x80});
    sink.Clear();
    EXPECT_FALSE(client->WriteCertificateList(list.data(), 300));
    EXPECT_EQ(Notes(), "L6021");

    // Has to stay the last step, since the connection is gone afterwards.
    server->OnScript({0x80, 0x23, 0xC0, 0x05}, {sicctsim::Close(false)});
    sink.Clear();
    EXPECT_FALSE(client->WriteCertificateList(list.data(), 300));
    EXPECT_EQ(Notes(), "L4012 R\"Keine Antwort empfangen\"");
}
