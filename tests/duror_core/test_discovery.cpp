/*
 * Feeds hand-built discovery answers to CSicctDevice and checks which fields of a device record
 * change. Interprete puts sentinel values into a fresh record, runs the call and returns a copy of
 * the fields. An accepted answer must replace the sentinels, with zeros where an element is
 * absent, and a refused one must leave them. The log lines are compared too, since they tell
 * accepted, refused and missing input apart.
 */
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/duror_core/bytes.h"
#include "duror/common/cdeviceinfo.h"
#include "duror/common/csicctdevice.h"
#include "testing/logcapture/logcapture.h"

using logcapture::LogCaptureTest;

namespace {

// A list of three bytes with the single protocol id 0x10, which appears as 16 at the end of a
// logical name.
const Bytes kList10 = {0x85, 0x03, 0x8A, 0x01, 0x10};

// The member order matters: the expected values in the tables and the return of Interprete fill it
// by position.
struct Result {
    std::string name, logical, info, ip, mac;
    uint16_t version = 0, port = 0;
};

// The answer in an allocation of exactly its length, so that any over-read fails under ASan.
constexpr int32_t kAnswerSize = INT32_MIN;  // pass the answer's own size

Result Interprete(const Bytes& answer, int32_t type = ConnType::LAN, int32_t length = kAnswerSize) {
    CDeviceInfo d;
    d.ConnectionType = type;
    d.SetName("sentinel");
    d.SetLogicalName("sentinel");
    d.SicctVersion = 0xEEEE;
    d.SicctPort = 0xEEEE;
    std::unique_ptr<uint8_t[]> exact(new uint8_t[answer.size() ? answer.size() : 1]);
    // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
    if (!answer.empty()) std::memcpy(exact.get(), answer.data(), answer.size());
    CSicctDevice owner;
    // INT32_MIN serves as the marker for the real size, which leaves other negative lengths such
    // as -1 free to be passed on as they are.
    owner.InterpreteServiceDiscovery(&d, exact.get(),
                                     length == kAnswerSize ? static_cast<int32_t>(answer.size()) : length);
    return {d.GetName(), d.GetLogicalName(), d.GetAdditionalInfo(), d.GetIPAddress(), d.GetMACAddress(),
            d.SicctVersion, d.SicctPort};
}

}  // namespace

TEST(DiscoveryRequest, Defaults) {
    ServiceDiscoveryRequest r;
    r.fill(0xEE);
    CSicctDevice::InitServiceDiscoveryRequest(r);
    const ServiceDiscoveryRequest expect = {0x80, 0x02, 0x01, 0x14, 0x81, 0x04, 0x7F,
                                            0x00, 0x00, 0x01, 0x82, 0x02, 0x12, 0x86};
    EXPECT_EQ(r, expect);
}

class DiscoveryAnswerTest : public LogCaptureTest {};

TEST_F(DiscoveryAnswerTest, AcceptedAnswers) {
    const Bytes example = Cat({{0xA1, 0x20}, kVersion, kAddress, kPort, kMac, kName, kList10});
    // 32 characters is the longest name taken. The letters start again after Z, so the last one is
    // F.
    Bytes name32 = {0x84, 0x20};
    for (int i = 0; i < 32; ++i) name32.push_back(static_cast<uint8_t>('A' + i % 26));
    // The logical name is address, port and protocol in decimal. On HID it is empty and the
    // address becomes localhost, though version and port are still taken from the answer. A MAC of
    // three bytes is filled up with zeros, but one of seven is ignored as a whole. Elements read
    // before a bad length still count, and a repeated tag overwrites the earlier value.
    struct Case {
        const char* what;
        Bytes answer;
        int32_t type;
        Result expect;
    } cases[] = {
        {"example", example, ConnType::LAN,
         {"KT1", "192.168.1.20:4742:16", "IP-Address=192.168.1.20;MAC-Address=00:11:22:33:44:55;", "192.168.1.20",
          "00:11:22:33:44:55", 0x0114, 4742}},
        {"example on HID", example, ConnType::HID_UNSECURE,
         {"KT1", "", "IP-Address=localhost;MAC-Address=00:11:22:33:44:55;", "localhost", "00:11:22:33:44:55", 0x0114,
          4742}},
        {"name only", kName, ConnType::LAN,
         {"KT1", "0.0.0.0:0:0", "IP-Address=0.0.0.0;MAC-Address=00:00:00:00:00:00;", "0.0.0.0", "00:00:00:00:00:00", 0,
          0}},
        {"short MAC", Cat({{0x83, 0x03, 0xAA, 0xBB, 0xCC}, kName}), ConnType::LAN,
         {"KT1", "0.0.0.0:0:0", "IP-Address=0.0.0.0;MAC-Address=AA:BB:CC:00:00:00;", "0.0.0.0", "AA:BB:CC:00:00:00", 0,
          0}},
        {"long MAC ignored", Cat({{0x83, 0x07, 1, 2, 3, 4, 5, 6, 7}, kName}), ConnType::LAN,
         {"KT1", "0.0.0.0:0:0", "IP-Address=0.0.0.0;MAC-Address=00:00:00:00:00:00;", "0.0.0.0", "00:00:00:00:00:00", 0,
          0}},
        {"32-character name", name32, ConnType::LAN,
         {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF", "0.0.0.0:0:0", "IP-Address=0.0.0.0;MAC-Address=00:00:00:00:00:00;",
          "0.0.0.0", "00:00:00:00:00:00", 0, 0}},
        {"A1 length ignored", Cat({{0xA1, 0xFF}, kAddress, kPort, kName}), ConnType::LAN,
         {"KT1", "192.168.1.20:4742:0", "IP-Address=192.168.1.20;MAC-Address=00:00:00:00:00:00;", "192.168.1.20",
          "00:00:00:00:00:00", 0, 4742}},
        {"no wrapper", Cat({kVersion, kName}), ConnType::LAN,
         {"KT1", "0.0.0.0:0:0", "IP-Address=0.0.0.0;MAC-Address=00:00:00:00:00:00;", "0.0.0.0", "00:00:00:00:00:00",
          0x0114, 0}},
        {"length past the end stops the walk", Cat({kName, {0x81, 0x09, 1, 2}}), ConnType::LAN,
         {"KT1", "0.0.0.0:0:0", "IP-Address=0.0.0.0;MAC-Address=00:00:00:00:00:00;", "0.0.0.0", "00:00:00:00:00:00", 0,
          0}},
        {"second name wins", Cat({kName, {0x84, 0x02, 'Z', 'Y'}}), ConnType::LAN,
         {"ZY", "0.0.0.0:0:0", "IP-Address=0.0.0.0;MAC-Address=00:00:00:00:00:00;", "0.0.0.0", "00:00:00:00:00:00", 0,
          0}},
    };
    for (const Case& c : cases) {
        log.Clear();
        Result r = Interprete(c.answer, c.type);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(r.name, c.expect.name);
        EXPECT_EQ(r.logical, c.expect.logical);
        EXPECT_EQ(r.info, c.expect.info);
        EXPECT_EQ(r.ip, c.expect.ip);
        EXPECT_EQ(r.mac, c.expect.mac);
        EXPECT_EQ(r.version, c.expect.version);
        EXPECT_EQ(r.port, c.expect.port);
        // The full list is compared, so an additional message on the accepted path fails the test
        // as well.
        EXPECT_EQ(log.Messages(), (std::vector<std::string>{"(InterpreteServiceDiscovery) entering",
                                                             "->device found (ServiceDiscovery)",
                                                             "(InterpreteServiceDiscovery) leaving"}));
    }
}

TEST_F(DiscoveryAnswerTest, BestProtocolOfTheList) {
    // The order in the list does not matter: 0x30 before 0x10 gives 48. 0x40 alone gives 0 here,
    // although CServiceInfo reports it as best protocol. The tag A3 is read like 85.
    struct Case {
        Bytes list;
        const char* logical;
    } cases[] = {
        {{0x85, 0x06, 0x8A, 0x01, 0x10, 0x8A, 0x01, 0x11}, "0.0.0.0:0:17"},
        {{0x85, 0x06, 0x8A, 0x01, 0x30, 0x8A, 0x01, 0x10}, "0.0.0.0:0:48"},
        {{0x85, 0x06, 0x8A, 0x01, 0x20, 0x8A, 0x01, 0x11}, "0.0.0.0:0:32"},
        {{0x85, 0x03, 0x8A, 0x01, 0x40}, "0.0.0.0:0:0"},
        {{0xA3, 0x03, 0x8A, 0x01, 0x11}, "0.0.0.0:0:17"},
        // a list of 16 bytes is ignored, the name still makes the answer count
        {Cat({{0x85, 0x10}, Bytes{0x8A, 0x01, 0x30, 0x8A, 0x01, 0x30, 0x8A, 0x01, 0x30, 0x8A, 0x01, 0x30, 0x8A, 0x01,
                                  0x30, 0x00}}),
         "0.0.0.0:0:0"},
        // 8A in the last two places of the 15-byte part names no id
        {{0x85, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8A, 0x01}, "0.0.0.0:0:0"},
    };
    for (const Case& c : cases) {
        // The name makes the answer acceptable by itself, so the last number of the logical name
        // depends on the list alone.
        Result r = Interprete(Cat({c.list, kName}));
        EXPECT_EQ(r.logical, c.logical);
    }
}

TEST_F(DiscoveryAnswerTest, RefusedAnswersLeaveTheRecord) {
    Bytes name33 = {0x84, 0x21};
    // Two bytes of tag and length plus 33 characters. A name of this length is ignored, which
    // leaves nothing that would make the answer count.
    name33.resize(2 + 33, 'N');
    // Version, address and port are well formed in the second row, yet they do not suffice without
    // a name or the like.
    struct Case {
        const char* what;
        Bytes answer;
        int32_t length = kAnswerSize;
    } cases[] = {
        {"one byte", {0x84}},
        {"version, address and port only", Cat({kVersion, kAddress, kPort})},
        {"33-byte name alone", name33},
        // A negative length reads nothing and is refused like a short answer, not taken as missing.
        {"negative length", kName, -1},
    };
    for (const Case& c : cases) {
        log.Clear();
        Result r = Interprete(c.answer, ConnType::LAN, c.length);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(r.name, "sentinel");
        EXPECT_EQ(r.logical, "sentinel");
        // The version must keep its sentinel even when the answer held one, so nothing is written
        // before the answer is accepted.
        EXPECT_EQ(r.version, 0xEEEE);
        EXPECT_EQ(r.port, 0xEEEE);
        logcapture::LogLine l;
        ASSERT_TRUE(log.Find("Response too small for ServiceDiscovery Packet -> discarded", &l));
        EXPECT_EQ(l.level, 4u);
        // Works out the length that was really passed, since it is logged as the code: 1 for the
        // single byte, and 0xFFFFFFFF for -1.
        const int32_t length = c.length == kAnswerSize ? static_cast<int32_t>(c.answer.size()) : c.length;
        EXPECT_EQ(l.code, static_cast<uint32_t>(length));
    }
}

TEST_F(DiscoveryAnswerTest, MissingArgumentsOnlyEnterAndLeave) {
    CSicctDevice owner;
    CDeviceInfo d;
    const uint8_t one = 0x84;
    owner.InterpreteServiceDiscovery(nullptr, &one, 1);
    owner.InterpreteServiceDiscovery(&d, nullptr, 1);
    // Length 0 is treated like a missing argument and logs no refusal, unlike the -1 in the test
    // above.
    owner.InterpreteServiceDiscovery(&d, &one, 0);
    const std::vector<std::string> pair = {"(InterpreteServiceDiscovery) entering",
                                           "(InterpreteServiceDiscovery) leaving"};
    std::vector<std::string> expect;
    // Three calls with two messages each make six, so a refusal or a device found would break the
    // comparison.
    for (int i = 0; i < 3; ++i) expect.insert(expect.end(), pair.begin(), pair.end());
    EXPECT_EQ(log.Messages(), expect);
    for (const auto& l : log.Lines()) {
        EXPECT_EQ(l.component, "CtApi");
        EXPECT_EQ(l.code, 0u);
    }
}
