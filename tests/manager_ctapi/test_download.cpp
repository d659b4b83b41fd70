// The firmware download over the CT-API library and its DOWNLOAD DATA frames.
#include "testing/testfs/testfs.h"
#include "tests/manager_ctapi/ctapi_fixture.h"

namespace ctapitest {
namespace {

Bytes Counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i % 251);
    return b;
}

const std::string kOpened = "B0 R\"CT_Init returned with 0\" " + R(128) + " " + R(138) + " " + R(104) + " L145 " +
                            R(102) + " " + R(105);

class DownloadTest : public CtApiTest {
protected:
    std::string Firmware(size_t n) {
        const std::string path = dir_.File("fw.bin");
        const Bytes b = Counting(n);
        testfs::WriteFile(path, std::string(b.begin(), b.end()));
        return path;
    }
    size_t Packets() {
        size_t n = 0;
        for (const Call& c : sim_.Calls(CTAPI_SIM_DATA)) n += c.command.size() > 1 && c.command[1] == 0x25;
        return n;
    }
    bool FinishSent() {
        for (const Call& c : sim_.Calls(CTAPI_SIM_DATA))
            if (c.command == Hex("80 26 00 00 00")) return true;
        return false;
    }
    testfs::TempDir dir_;
};

TEST_F(DownloadTest, TwoFullPackets) {
    wrapper_.SetDownloadPacketSize();
    EXPECT_EQ(sink_.Compact(), "S(1024)");
    sink_.Clear();
    EXPECT_TRUE(wrapper_.FirmwareDownload(kStandIn, 1, Firmware(2048), nullptr));
    EXPECT_EQ(sink_.Compact(), kOpened + " L2004 P(1,1024) L2004 P(2,1024) " + R(106) + " L139 L2006 L6008");
    EXPECT_EQ(sim_.Firmware(), Counting(2048));
    EXPECT_EQ(sim_.Calls(CTAPI_SIM_CLOSE).size(), 1u);
    EXPECT_EQ(Packets(), 2u);
}

TEST_F(DownloadTest, Outcomes) {
    struct Case {
        const char* name;
        size_t size;
        int packet;  // the packet answered as below, 0 none
        Bytes answer;
        int result;
        bool ok;
        std::string tail;  // notes after the opening
        size_t packets;
        bool finish;
    };
    const std::string closed = " L2006 L6008";
    const Case cases[] = {
        {"2.5 packets", 2560, 0, {}, 0, true,
         " L2004 P(1,1024) L2004 P(2,1024) L2004 P(3,512) " + R(106) + " L139" + closed, 3, true},
        {"empty file", 0, 0, {}, 0, true, " " + R(106) + " L139" + closed, 0, true},
        {"packet 2 answers 90 01", 2048, 2, {0x90, 0x01}, 0, false,
         " L2004 P(1,1024) L2004 R\"SICCT Fehler 0x9001\"" + closed, 2, false},
        {"69 85", 1024, 1, {0x69, 0x85}, 0, false, " L2004 L6012" + closed, 1, false},
        {"64 00", 1024, 1, {0x64, 0x00}, 0, false, " L2004 L6009" + closed, 1, false},
        {"result -10", 1024, 1, {}, -10, false, " L2004 L176" + closed, 1, false},
        {"a lone 90 is no status word", 1024, 1, {0x90}, 0, false, " L2004 L6034" + closed, 1, false},
        {"status word in the last two bytes", 1024, 1, {0x01, 0x02, 0x90, 0x00}, 0, true,
         " L2004 P(1,1024) " + R(106) + " L139" + closed, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto wrapper = Fresh();
        wrapper->SetPacketSize(1024);
        if (c.packet) sim_.SetAnswer(Hex("80 25"), c.packet, c.answer, c.result);
        EXPECT_EQ(wrapper->FirmwareDownload(kStandIn, 1, Firmware(c.size), nullptr), c.ok);
        EXPECT_EQ(sink_.Compact(), kOpened + c.tail);
        EXPECT_EQ(Packets(), c.packets);
        EXPECT_EQ(FinishSent(), c.finish);
        EXPECT_EQ(sim_.Calls(CTAPI_SIM_CLOSE).size(), 1u);
    }
}

TEST_F(DownloadTest, TheLastCommandOfTwoAndAHalfPackets) {
    wrapper_.SetPacketSize(1024);
    ASSERT_TRUE(wrapper_.FirmwareDownload(kStandIn, 1, Firmware(2560), nullptr));
    const auto calls = sim_.Calls(CTAPI_SIM_DATA);
    std::vector<size_t> lengths;
    for (const Call& c : calls)
        if (c.command[1] == 0x25) lengths.push_back(c.command.size());
    EXPECT_EQ(lengths, (std::vector<size_t>{1035, 1035, 523}));
    EXPECT_EQ(sim_.Firmware(), Counting(2560));
}

TEST_F(DownloadTest, CancelAfterTheFirstPacket) {
    wrapper_.SetPacketSize(1024);
    CancelFlag cancel{false};
    sink_.OnNote([](const WorkerNote& n) { return n.kind == WorkerNoteKind::Progress; },
                 [&](const WorkerNote&) { cancel = true; });
    EXPECT_TRUE(wrapper_.FirmwareDownload(kStandIn, 1, Firmware(4096), &cancel));
    EXPECT_EQ(sink_.Compact(), kOpened + " L2004 P(1,1024) L2006 L6008");
    EXPECT_FALSE(FinishSent());
}

TEST_F(DownloadTest, FailuresBeforeAnyPacket) {
    // Packet size 0.
    wrapper_.SetPacketSize(0);
    EXPECT_FALSE(wrapper_.FirmwareDownload(kStandIn, 1, Firmware(10), nullptr));
    EXPECT_EQ(sink_.Compact(), kOpened + " L4006 Icon0 L2006 L6008");

    // A file that cannot be opened.
    auto second = Fresh();
    second->SetPacketSize(1024);
    const std::string missing = dir_.File("missing.bin");
    EXPECT_FALSE(second->FirmwareDownload(kStandIn, 1, missing, nullptr));
    EXPECT_EQ(sink_.Compact(),
              kOpened + " R\"Datei " + missing + " enthält keine gültige Firmware.\" Icon0 L2006 L6008");
    EXPECT_EQ(Packets(), 0u);

    // CT_init fails: nothing to close.
    auto third = Fresh();
    sim_.SetResult(CTAPI_SIM_INIT, 1, -1);
    EXPECT_FALSE(third->FirmwareDownload(kStandIn, 1, Firmware(10), nullptr));
    EXPECT_EQ(sink_.Compact(), "B0 R\"CT_Init returned with -1\" L175");
    EXPECT_TRUE(sim_.Calls(CTAPI_SIM_CLOSE).empty());

    // No firmware path, or no library: nothing at all.
    auto fourth = Fresh();
    EXPECT_FALSE(fourth->FirmwareDownload(kStandIn, 1, "", nullptr));
    EXPECT_FALSE(fourth->FirmwareDownload(kNoClose, 1, Firmware(10), nullptr));
    EXPECT_TRUE(sim_.Calls().empty());
}

TEST(WrapDownloadData, LengthForms) {
    const Bytes data = Counting(65532);
    struct {
        uint32_t n;
        bool ok;
        Bytes head;
    } const cases[] = {
        {0, true, Hex("80 25 00 00 02 73 00")},
        {127, true, Hex("80 25 00 00 81 73 7F")},
        {128, true, Hex("80 25 00 00 83 73 81 80")},
        {252, true, Hex("80 25 00 00 FF 73 81 FC")},
        {253, true, Hex("80 25 00 00 00 01 01 73 82 00 FD")},
        {65531, true, Hex("80 25 00 00 00 FF FF 73 82 FF FB")},
        {65532, false, {}},
    };
    for (const auto& c : cases) {
        CCtApiWrapper w;
        EXPECT_EQ(w.WrapDownloadData(data.data(), c.n, false), c.ok) << c.n;
        const auto command = w.Command();
        ASSERT_EQ(command.size(), c.ok ? c.head.size() + c.n : 0u) << c.n;
        if (!c.ok) continue;
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), command.begin())) << c.n;
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + c.n, command.begin() + c.head.size())) << c.n;
    }
    CCtApiWrapper w;
    ASSERT_TRUE(w.WrapDownloadData(data.data(), 3, true));
    EXPECT_EQ(w.Command()[1], 0x26);
}

}  // namespace
}  // namespace ctapitest
