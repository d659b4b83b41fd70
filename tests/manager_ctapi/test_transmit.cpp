// One exchange: answer copying, success rule, status-word lines of the session opening and of
// DOWNLOAD FINISH, and the CT-API result lines.
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "tests/manager_ctapi/ctapi_fixture.h"

namespace ctapitest {
namespace {

class TransmitTest : public CtApiTest {
protected:
    // Loaded and initialised, with the notes and rules of the opening forgotten.
    void SetUp() override {
        Load();
        ASSERT_TRUE(wrapper_.InitCt(1));
        sink_.Clear();
    }
};

struct TransmitCase {
    const char* name;
    int id;
    Bytes answer;
    int result;
    int reportedLength;
    uint32_t bufferSize;
    bool ok;
    const char* notes;
    uint32_t copied;
};

TEST_F(TransmitTest, Table) {
    const Bytes big(2000, 0x5A);
    const Bytes longAnswer = [] {
        Bytes b(32767, 0x11);
        b[32765] = 0x90;
        b[32766] = 0x00;
        return b;
    }();
    const TransmitCase cases[] = {
        {"90 00", 128, {0x90, 0x00}, 0, -1, 1024, true, "R\"Select SICCT Mode returned: \"", 2},
        {"90 01: only SW1 counts", 128, {0x90, 0x01}, 0, -1, 1024, true, "R\"Select SICCT Mode returned: \"", 2},
        {"6A 82", 138, {0x6A, 0x82}, 0, -1, 1024, false, "R\"BCS Reset CT returned: \"", 2},
        {"a lone 90", 128, {0x90}, 0, -1, 1024, false, "R\"Select SICCT Mode returned: \"", 1},
        {"result -10", 128, {}, -10, -1, 1024, false, "L176", 0},
        {"an answer beyond the area", 128, Bytes(32768, 0x90), 0, -1, 1024, false, "L178", 0},
        {"2000 bytes into 1024", 128, big, 0, -1, 1024, false, "R\"Select SICCT Mode returned: \"", 1024},
        {"lenr 0x8000 is capped", 128, longAnswer, 0, 0x8000, 40000, true, "R\"Select SICCT Mode returned: \"", 32767},
        {"102 64 01", 102, {0x64, 0x01}, 0, -1, 1024, false, "R\"SICCT Init CT Session returned: \" L143", 2},
        {"102 64 02", 102, {0x64, 0x02}, 0, -1, 1024, false, "R\"SICCT Init CT Session returned: \" L144", 2},
        {"102 64 00", 102, {0x64, 0x00}, 0, -1, 1024, false, "R\"SICCT Init CT Session returned: \" L6001", 2},
        {"106 64 00", 106, {0x64, 0x00}, 0, -1, 1024, false, "R\"SICCT Download Finish returned: \" L140", 2},
        {"106 90 00", 106, {0x90, 0x00}, 0, -1, 1024, true, "R\"SICCT Download Finish returned: \" L139", 2},
        {"106 result -10, lenr untouched", 106, {}, -10, -1, 1024, false, "L176", 0},
    };
    for (const TransmitCase& c : cases) {
        SCOPED_TRACE(c.name);
        sink_.Clear();
        sim_.SetAnswer({}, 0, c.answer, c.result, c.reportedLength);
        std::vector<uint8_t> buffer(c.bufferSize);
        uint32_t length = c.bufferSize;
        EXPECT_EQ(wrapper_.Transmit(c.id, nullptr, 0, buffer.data(), &length), c.ok);
        EXPECT_EQ(sink_.Compact(), c.notes);
        EXPECT_EQ(length, c.copied);
        if (c.notes[0] == 'R') {
            const size_t recorded = std::min<size_t>(c.reportedLength >= 0 ? c.reportedLength : c.answer.size(), 32767);
            EXPECT_EQ(sink_.Notes()[0].bytes.size(), recorded);
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + length, c.answer.begin()));
        }
        const Call last = sim_.Calls().back();
        EXPECT_EQ(last.info.function, CTAPI_SIM_DATA);
        EXPECT_EQ(last.info.ctn, 1);
        EXPECT_EQ(last.info.dad, 1);
        EXPECT_EQ(last.info.sad, 2);
        EXPECT_EQ(last.info.lenr, 0x7FFF);
    }
}

TEST_F(TransmitTest, CommandsAsSent) {
    struct {
        int id;
        uint16_t version;
        const char* bytes;
    } const cases[] = {
        {128, 0, "80 20 00 01"},
        {138, 0, "20 11 00 00"},
        {102, 0, "80 58 00 00 00"},
        {104, 0x0114, "80 29 00 00 14 69 12 13 00 13 00 13 0C 51 4F 52 56 41 4E 2D 2D 37 37 30 35"},
        {104, 0x0115, "80 29 00 00 14 73 12 13 00 13 00 13 0C 51 4F 52 56 41 4E 2D 2D 37 37 30 35"},
    };
    for (const auto& c : cases) {
        wrapper_.SetVersion(c.version);
        wrapper_.Transmit(c.id);
        EXPECT_EQ(sim_.Calls().back().command, Hex(c.bytes)) << c.id;
    }
    const uint8_t raw[] = {0x80, 0x13, 0x00, 0x46, 0x00};
    wrapper_.Transmit(-1, raw, sizeof raw);
    EXPECT_EQ(sim_.Calls().back().command, Bytes(raw, raw + sizeof raw));
}

TEST_F(TransmitTest, NothingIsSentWithoutACommand) {
    const size_t before = sim_.Calls().size();
    EXPECT_FALSE(wrapper_.Transmit(-1, nullptr, 0));
    EXPECT_FALSE(wrapper_.Transmit(9999));  // no text in the table
    EXPECT_EQ(sim_.Calls().size(), before);
    EXPECT_EQ(sink_.Compact(), "");
}

TEST_F(TransmitTest, TheResetWaitTakesTheAnnouncedUnits) {
    timing_->ctapiResetUnitMs = 20;
    sim_.SetAnswer(Hex("80 26"), 0, Hex("73 03 80 01 0A 90 00"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(wrapper_.Transmit(106));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15 * 20));
    EXPECT_EQ(sink_.Compact(), R(106) + " L139 L141 L142");
}

TEST_F(TransmitTest, RequestStopEndsTheResetWait) {
    timing_->ctapiResetUnitMs = 1000;
    sim_.SetAnswer(Hex("80 26"), 0, Hex("73 03 80 01 0A 90 00"));
    std::thread stopper([&] {
        sink_.WaitFor([](const WorkerNote& n) { return n.code == 141; }, 10000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        wrapper_.RequestStop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(wrapper_.Transmit(106));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    stopper.join();
    EXPECT_EQ(sink_.Compact(), R(106) + " L139 L141");
}

TEST_F(TransmitTest, ReportCtApiError) {
    const std::pair<int, const char*> cases[] = {{0, ""},       {-1, "L175"},   {-8, "L177"},  {-10, "L176"},
                                                 {-11, "L178"}, {-127, "L179"}, {-128, "L180"}, {-2, ""},
                                                 {1, ""}};
    for (const auto& [result, notes] : cases) {
        sink_.Clear();
        EXPECT_EQ(wrapper_.ReportCtApiError(result), result == 0) << result;
        EXPECT_EQ(sink_.Compact(), notes) << result;
    }
}

TEST(HexTextToBytes, StopsAtTheEndOfTheText) {
    for (const char* text : {"80 20 00 01 ", "80 20 00 01"}) {
        // Exactly the text's size, so that a read past the terminator is caught.
        const size_t n = std::strlen(text) + 1;
        std::unique_ptr<char[]> buffer(new char[n]);
        std::memcpy(buffer.get(), text, n);
        int count = -1;
        EXPECT_EQ(CCtApiWrapper::HexTextToBytes(buffer.get(), &count), 4) << text;
        EXPECT_EQ(count, 4);
        EXPECT_EQ(Bytes(buffer.get(), buffer.get() + 4), Hex("80 20 00 01"));
    }
}

TEST_F(TransmitTest, TransmitHexTextSendsTheBytes) {
    char text[] = "80 20 00 01";
    EXPECT_TRUE(wrapper_.TransmitHexText(text, nullptr, nullptr));
    EXPECT_EQ(sim_.Calls().back().command, Hex("80 20 00 01"));
    EXPECT_EQ(CCtApiWrapper::CountTokens(" 80 20  00 "), 3u);
}

}  // namespace
}  // namespace ctapitest
