// Requests, status words and answers of the administration client that need no terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "duror/common/peerpinstore.h"
#include "manager/core/csicctclient.h"
#include "manager/core/recordingsink.h"
#include "manager/core/securebuffer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads two digits at a time. The extra step at the end of the body and the one in the loop head
// together pass a pair, while a space takes a single step. The digits of a pair must stand
// together, and std::stoi throws on text that isn't hexadecimal.
Bytes Hex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size() + 1; ++i) {
        if (text[i] == ' ') continue;
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        ++i;
    }
    return out;
}

// Drops the ten-byte envelope in front of the command. A request shorter than that, including an
// empty one, gives no bytes.
Bytes Apdu(const CSicctClient& c) {
    const auto r = c.PreparedRequest();
    return r.size() >= 10 ? Bytes(r.begin() + 10, r.end()) : Bytes{};
}

// A client that is never connected, so its sends fail. The client is declared last because it
// keeps using the other members: they are built before it and destroyed after it.
struct Offline {
    FakeSettings settings;
    duror::MemoryPinStore pins;
    RecordingSink sink;
    CSicctClient client{&settings, &pins};
    Offline() { client.SetNotifySink(&sink); }
};

}  // namespace

// The text for 0x6400 depends on the kind, while 0x6F00 gives 6026 for the kinds tried. The error
// flag can't be derived from the list: 0x1234 is an error without a message, and 0x9000 can carry
// messages without being one. The order of the ids counts too.
TEST(StatusWords, MessagesAndErrorFlag) {
    struct Case {
        int kind;
        uint16_t sw;
        std::vector<int> ids;
        bool error;
    } cases[] = {
        {0, 0x6F00, {6026}, true}, {1, 0x6F00, {6026}, true}, {3, 0x6F00, {6026}, true}, {6, 0x6F00, {6026}, true},
        {0, 0x6400, {6029}, true}, {1, 0x6400, {6001}, true}, {2, 0x6400, {6005}, true}, {3, 0x6400, {6009}, true},
        {4, 0x6400, {6009}, true}, {5, 0x6400, {140}, true},  {6, 0x6400, {6030}, true},
        {0, 0x9001, {}, false},    {1, 0x9001, {}, false},    {5, 0x9001, {}, false},    {6, 0x9001, {}, false},
        {7, 0x9001, {6027}, false}, {7, 0x6700, {6017}, true}, {-1, 0x6400, {6027}, true},
        {3, 0x6900, {6002}, true}, {4, 0x6900, {6012}, true}, {5, 0x9000, {6014, 139}, false},
        {4, 0x9000, {}, false},    {3, 0x9000, {6016}, false}, {0, 0x9000, {6028}, false}, {6, 0x9000, {}, false},
        {1, 0x6401, {143}, true},  {1, 0x6402, {144}, true},  {2, 0x6403, {6006}, true}, {6, 0x64A1, {6031}, true},
        {2, 0x1234, {}, true},     {1, 0x900F, {}, false},    {6, 0x9002, {}, false},   {4, 0x9003, {}, false},
    };
    for (const Case& c : cases) {
        const StatusWordReport r = StatusWordMessages(c.kind, c.sw);
        EXPECT_EQ(r.messageIds, c.ids) << c.kind << "/" << std::hex << c.sw;
        EXPECT_EQ(r.error, c.error) << c.kind << "/" << std::hex << c.sw;
    }
    Offline o;
    // The return value is the error flag, so true means failure. The sink shows the messages in
    // the order of the list, 6014 before 139.
    EXPECT_TRUE(o.client.ReportStatusWord(5, 0x6400));
    EXPECT_FALSE(o.client.ReportStatusWord(5, 0x9000));
    EXPECT_EQ(o.sink.Compact(), "L140 L6014 L139");
}

TEST(Builders, CommandTextsAndEnvelope) {
    Offline o;
    // Without a text the id selects a built-in command. The last envelope byte, 05, is the length
    // of the five command bytes after it.
    ASSERT_TRUE(o.client.BuildCommand(112, nullptr));
    const auto r = o.client.PreparedRequest();
    EXPECT_EQ(Bytes(r.begin(), r.end()), Hex("6B 00 00 00 00 00 00 00 00 05 80 13 00 46 00"));
    ASSERT_TRUE(o.client.BuildCommand(100, nullptr));
    EXPECT_EQ(Apdu(o.client).size(), 21u);
    EXPECT_EQ(o.client.PreparedRequest()[4], 1);  // the sequence counts from 0

    // Malformed texts build nothing and use no sequence number.
    for (const char* bad : {"", "   ", "80 1", "80 13 00 46 0G", "801300", "80 13 0x 46"})
        EXPECT_FALSE(o.client.BuildCommand(-1, bad)) << bad;
    EXPECT_FALSE(o.client.BuildCommand(9999, nullptr));
    // Two builds have succeeded so far, and the refused ones in between must not have counted.
    EXPECT_EQ(o.client.Sequence(), 2);
    // With id -1 the given text is used. Extra spaces around and between the bytes are accepted.
    ASSERT_TRUE(o.client.BuildCommand(-1, "  20 11   00 00 "));
    EXPECT_EQ(Apdu(o.client), Hex("20 11 00 00"));

    // The sequence is a 16-bit number sent high byte first in bytes 3 and 4. 65535 is still sent
    // as FF FF, and the next request starts again at 0.
    o.client.SetSequence(65535);
    ASSERT_TRUE(o.client.BuildCommand(126, nullptr));
    EXPECT_EQ(o.client.PreparedRequest()[3], 0xFF);
    EXPECT_EQ(o.client.PreparedRequest()[4], 0xFF);
    ASSERT_TRUE(o.client.BuildCommand(126, nullptr));
    EXPECT_EQ(o.client.PreparedRequest()[3], 0x00);
    EXPECT_EQ(o.client.PreparedRequest()[4], 0x00);
}

// The version decides the tag of the data object: 73 for 1.3 and 69 for 1.20. With a 12-byte
// identifier the inner length is 6 + 12 = 18 (0x12), and the outer one adds tag and length byte to
// reach 20 (0x14).
TEST(Builders, CloseSessionDataObject) {
    const std::string id12 = " 01 02 03 04 05 06 07 08 09 0a 0b 0c";
    struct Case {
        uint8_t major, minor;
        std::string id, apdu;
    } cases[] = {
        {1, 3, id12, "80 29 00 00 14 73 12 13 00 13 00 13 0c 01 02 03 04 05 06 07 08 09 0a 0b 0c"},
        {1, 20, id12, "80 29 00 00 14 69 12 13 00 13 00 13 0c 01 02 03 04 05 06 07 08 09 0a 0b 0c"},
        // The inner length follows the identifier: 6 + 4.
        {1, 20, " aa bb cc dd", "80 29 00 00 0c 69 0a 13 00 13 00 13 04 aa bb cc dd"},
    };
    for (const Case& c : cases) {
        Offline o;
        o.client.SetVersion(c.major, c.minor);
        o.client.SetSessionId(c.id);
        ASSERT_TRUE(o.client.BuildCommand(104, nullptr));
        EXPECT_EQ(Apdu(o.client), Hex(c.apdu));
    }
    Offline o;
    // With no session id set there is nothing to close, so both the build and the close call fail.
    EXPECT_FALSE(o.client.BuildCommand(104, nullptr));
    EXPECT_FALSE(o.client.CloseCtSession(nullptr));
    EXPECT_EQ(o.sink.Compact(), "A0");
}

// The length form changes with the size. Up to 127 bytes the command is n + 8 long, up to 252 it
// is n + 9, and above that n + 13. The first switch comes from the data object's length, which
// needs an 0x81 prefix from 128 on. The second comes from the outer length byte: 252 + 3 = 255 is
// the most it can hold. The two-byte form ends at 65531 + 4 = 65535.
TEST(Builders, DownloadDataForms) {
    struct Case {
        uint32_t n;
        size_t length;
    } cases[] = {{0, 8},     {100, 108},  {127, 135},  {128, 137},     {200, 209},
                 {252, 261}, {253, 266},  {1024, 1037}, {65531, 65544}, {65532, 0}};
    const Bytes data(70000, 0x5A);
    for (const Case& c : cases) {
        Offline o;
        // 65532 bytes also return true, but the command is then empty, so success alone doesn't
        // mean there is data to send.
        ASSERT_TRUE(o.client.BuildDownloadData(data.data(), c.n, false)) << c.n;
        const Bytes apdu = Apdu(o.client);
        ASSERT_EQ(apdu.size(), c.length) << c.n;
        const auto r = o.client.PreparedRequest();
        // Bytes 6 to 9 of the envelope hold the command length, high byte first.
        EXPECT_EQ(static_cast<size_t>(r[6]) << 24 | r[7] << 16 | r[8] << 8 | r[9], c.length);
        if (!c.length) continue;
        EXPECT_EQ(apdu[1], 0x25);
        if (c.n <= 127) {
            EXPECT_EQ(Bytes(apdu.begin(), apdu.begin() + 7), (Bytes{0x80, 0x25, 0, 0, uint8_t(c.n + 2), 0x73, uint8_t(c.n)}));
            EXPECT_EQ(apdu.back(), 0x00);
        } else if (c.n <= 252) {
            EXPECT_EQ(Bytes(apdu.begin() + 4, apdu.begin() + 8), (Bytes{uint8_t(c.n + 3), 0x73, 0x81, uint8_t(c.n)}));
        } else {
            // For 253 bytes the outer length is 257, written 00 01 01, and the data object starts
            // 73 82 00 FD.
            EXPECT_EQ(Bytes(apdu.begin() + 4, apdu.begin() + 11),
                      (Bytes{0, uint8_t((c.n + 4) >> 8), uint8_t(c.n + 4), 0x73, 0x82, uint8_t(c.n >> 8), uint8_t(c.n)}));
            EXPECT_EQ(Bytes(apdu.end() - 2, apdu.end()), (Bytes{0x01, 0x00}));
        }
    }
    Offline o;
    // The last argument changes only the instruction byte checked here, from 0x25 to 0x26.
    ASSERT_TRUE(o.client.BuildDownloadData(data.data(), 10, true));
    EXPECT_EQ(Apdu(o.client)[1], 0x26);
}

// The size comes in two byte orders: 04 02 04 00 has the high byte first and 02 02 00 04 the low
// byte first, and both mean 1024. An answer that breaks off before the value gives 0.
TEST(Builders, DownloadInitAnswers) {
    struct Case {
        std::string answer;
        uint16_t size;
    } cases[] = {
        {"73 07 04 01 01 04 02 04 00 90 00", 1024}, {"73 07 80 01 01 02 02 00 04 90 00", 1024},
        {"73 06 05 04 02 04 00 90 00", 1024},       {"73 08 04 03 04 01 40 90 00", 64},
        {"73 05 80 01 01 02 01 90 00", 144},        {"73 05 80 01 01 02 01", 0},
        {"73 05 04 01 01 04 02 04 00 90 00", 0},    {"73 07 80 02 01 02 02 00 04 90 00", 0},
        {"73 07 04 02 01 02 04 02 01 00", 0x0100},  {"73", 0},
    };
    for (const Case& c : cases) {
        Offline o;
        // Starts from a value no case expects, so a 0 shows that the parser wrote it and didn't
        // just leave the old size.
        o.client.SetPacketSize(999);
        const Bytes a = Hex(c.answer);
        std::vector<uint8_t> exact(a);  // exactly the answer's bytes
        o.client.ParseDownloadInitResponse(exact.data(), static_cast<uint32_t>(exact.size()));
        EXPECT_EQ(o.client.PacketSize(), c.size) << c.answer;
    }
}

// Refuses unspecified, broadcast and multicast addresses, incomplete text and null. The second
// argument may be null when only the verdict is wanted.
TEST(Builders, TerminalAddresses) {
    for (const char* refused : {"0.0.0.0", "255.255.255.255", "224.0.0.1", "239.255.255.250", "1.2.3", "", "abc"})
        EXPECT_FALSE(CSicctClient::TerminalAddress(refused, nullptr)) << refused;
    EXPECT_FALSE(CSicctClient::TerminalAddress(nullptr, nullptr));
    for (const char* allowed : {"127.0.0.1", "198.18.0.1"}) EXPECT_TRUE(CSicctClient::TerminalAddress(allowed, nullptr));
}

TEST(Builders, RefusedAddressNeverConnects) {
    Offline o;
    SocketConn conn;
    uint8_t id = 16;
    EXPECT_FALSE(o.client.Connect(&conn, "0.0.0.0", 0, &id));
    // Port 0 is replaced by 4742 even though the address is refused, and the socket stays at -1.
    EXPECT_EQ(conn.port, 4742u);
    EXPECT_EQ(conn.sock, -1);
    EXPECT_EQ(o.sink.Compact(), "A1 B0 L4001 Icon0 B1");
    // Disconnecting a connection that was never opened succeeds.
    EXPECT_TRUE(o.client.Disconnect(&conn));
    EXPECT_FALSE(o.client.Connect(nullptr, "127.0.0.1", 0, &id));
}

// The arguments are checked before the data is read: the length 65536 comes with a pointer to a
// single byte. The length is signed, so -1 is refused and not taken for a huge size.
TEST(Builders, CertificateListInvalidArguments) {
    const uint8_t byte = 1;
    struct Case {
        const uint8_t* data;
        int32_t length;
    } cases[] = {{nullptr, 10}, {&byte, 0}, {&byte, 65536}, {&byte, -1}};
    for (const Case& c : cases) {
        Offline o;
        EXPECT_FALSE(o.client.WriteCertificateList(c.data, c.length));
        char expected[128];
        // Formats the pointer with %p as well, because its printed form depends on the C library.
        std::snprintf(expected, sizeof expected, "Übergabe parameter ungültig, Data %p, Datenlänge %d",
                      static_cast<const void*>(c.data), c.length);
        EXPECT_EQ(o.sink.Compact(), std::string("R\"") + expected + "\"");
    }
}

// With no connection the send fails. The status and ATR queries then set the caller's cancel flag,
// but the display query leaves it alone.
TEST(Builders, FailedSendOfCardSlotQueriesCancels) {
    Offline o;
    CancelFlag cancel{false};
    StatusDataObject status;
    EXPECT_FALSE(o.client.GetIccStatus(&status, "01", &cancel));
    EXPECT_TRUE(cancel.load());
    EXPECT_TRUE(o.client.GetError());

    // The flag stays set after a failure, so it is cleared before the next query.
    cancel = false;
    std::string atr;
    EXPECT_FALSE(o.client.GetAtr("01", &atr, &cancel));
    EXPECT_TRUE(cancel.load());
    // The output isn't left empty on failure, so callers have to go by the return value.
    EXPECT_EQ(atr, "No ATR given");

    cancel = false;
    DisplayInfo display;
    EXPECT_FALSE(o.client.GetDisplayInfo(&display, "40", &cancel));
    EXPECT_FALSE(cancel.load());
    EXPECT_TRUE(o.client.PreparedRequest().empty());  // freed by the failed send
}

TEST(SecureBufferTest, FixedCapacityAndCleanse) {
    SecureBuffer b;
    b.Reset(4);
    const uint8_t* before = b.data();
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_TRUE(b.Append(bytes, 3));
    EXPECT_TRUE(b.Append(uint8_t{4}));
    EXPECT_FALSE(b.Append(uint8_t{5}));  // never grows, so no copy is left behind
    // The storage hasn't moved, so no earlier copy of the bytes exists elsewhere.
    EXPECT_EQ(b.data(), before);
    EXPECT_EQ(b.size(), 4u);
    // Cleansing also gives up the storage, so a pointer taken earlier must not be used any more.
    b.Cleanse();
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_EQ(b.data(), nullptr);
}
