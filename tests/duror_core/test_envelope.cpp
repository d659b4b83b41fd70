/*
 * Checks the SICCT envelope code from raw bytes up to CSicctDevice: address mapping, the ten-byte
 * header, splitting a byte stream into messages, and building and judging messages. Msg lays out
 * its bytes by hand, so the inputs do not depend on WriteHeader. A device keeps a sequence counter
 * and a count of keepalives between calls, so the table tests make a new device for each row,
 * while the sequence and keepalive tests keep one on purpose.
 */
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "tests/duror_core/bytes.h"
#include "duror/common/clogging.h"
#include "duror/common/csicctdevice.h"
#include "duror/common/sicctenvelope.h"
#include "testing/logcapture/logcapture.h"

using logcapture::LogCaptureTest;

namespace {

// Builds a message with a big-endian ten-byte header: type, address, sequence, a zero byte and a
// four-byte length. lengthField is written as given and not derived from body, so a test can claim
// 5 bytes and supply 2, or claim 301 and supply none.
Bytes Msg(uint8_t type, uint16_t addr, uint16_t seq, uint32_t lengthField, const Bytes& body) {
    Bytes m = {type,
               uint8_t(addr >> 8),
               uint8_t(addr),
               uint8_t(seq >> 8),
               uint8_t(seq),
               0,
               uint8_t(lengthField >> 24),
               uint8_t(lengthField >> 16),
               uint8_t(lengthField >> 8),
               uint8_t(lengthField)};
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

}  // namespace

// Values 0 and 1 change places between the one-byte DAD or SAD and the envelope address, while 3
// and 5 pass unchanged. SadFromAddress uses the low byte, so 0x0105 gives 5 just as 0x0005 does.
TEST(Envelope, AddressMapping) {
    EXPECT_EQ(sicct::AddressFromDad(1), 0);
    EXPECT_EQ(sicct::AddressFromDad(0), 1);
    EXPECT_EQ(sicct::AddressFromDad(3), 3);
    EXPECT_EQ(sicct::SadFromAddress(0x0000), 1);
    EXPECT_EQ(sicct::SadFromAddress(0x0001), 0);
    EXPECT_EQ(sicct::SadFromAddress(0x0005), 5);
    EXPECT_EQ(sicct::SadFromAddress(0x0105), 5);
}

// The bytes within a field differ, so a swapped byte order shows up in the raw comparison. Nine
// bytes are one short of a header and must be refused.
TEST(Envelope, HeaderRoundTripAndKeepaliveAnswer) {
    sicct::EnvelopeHeader h;
    h.type = sicct::R_COMMAND;
    h.address = 0x0102;
    h.sequence = 0xFCFF;
    h.length = 0x01020304;
    uint8_t raw[10];
    sicct::WriteHeader(raw, h);
    EXPECT_EQ(Bytes(raw, raw + 10), (Bytes{0x83, 0x01, 0x02, 0xFC, 0xFF, 0x00, 0x01, 0x02, 0x03, 0x04}));
    sicct::EnvelopeHeader back;
    EXPECT_FALSE(sicct::ReadHeader(raw, 9, &back));
    ASSERT_TRUE(sicct::ReadHeader(raw, 10, &back));
    EXPECT_EQ(back.address, 0x0102);
    EXPECT_EQ(back.sequence, 0xFCFF);
    EXPECT_EQ(back.length, 0x01020304u);

    // The answer is a C_COMMAND (0x6B) to address 0 that carries the given sequence number, a
    // length of 5 and a five-byte body.
    EXPECT_EQ(sicct::BuildKeepaliveAnswer(0x1234),
              (Bytes{0x6B, 0x00, 0x00, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00, 0x05, 0x20, 0x13, 0x00, 0x81, 0x00}));
}

// The stream is 12 + 13 = 25 bytes, so there are 26 cuts, including 0 and 25, where one piece is
// empty. A cut at 5 splits the first header, and a cut at 12 falls between the messages.
TEST(EnvelopeDecoder, SplitsJoinsAndKeepsTheRest) {
    const Bytes a = Msg(0x83, 0, 1, 2, {0x90, 0x00});
    const Bytes b = Msg(0x50, 0, 0, 3, {0x80, 0x00, 0x00});
    Bytes stream = a;
    stream.insert(stream.end(), b.begin(), b.end());

    // Every split point of the two-message stream, fed in two pieces.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        sicct::EnvelopeDecoder d;
        std::vector<Bytes> out;
        Bytes m;
        d.Feed(stream.data(), cut);
        while (d.Next(m) == sicct::EnvelopeDecoder::Status::Message) out.push_back(m);
        d.Feed(stream.data() + cut, stream.size() - cut);
        while (d.Next(m) == sicct::EnvelopeDecoder::Status::Message) out.push_back(m);
        ASSERT_EQ(out.size(), 2u) << cut;
        EXPECT_EQ(out[0], a);
        EXPECT_EQ(out[1], b);
        EXPECT_EQ(d.Buffered(), 0u);
    }
}

// The cap applies to the length field, not to the whole message: 300 passes and yields 310 bytes,
// 301 is refused. The header alone is enough for the refusal, since big has no body. The refusal
// then sticks, because after a bad length the start of the next message is unknown; Reset clears
// it.
TEST(EnvelopeDecoder, LengthAboveTheCapStopsTheStream) {
    sicct::EnvelopeDecoder d(300);
    const Bytes ok = Msg(0x83, 0, 1, 300, Bytes(300, 0xAB));
    const Bytes big = Msg(0x83, 0, 2, 301, {});
    d.Feed(ok.data(), ok.size());
    d.Feed(big.data(), big.size());
    Bytes m;
    EXPECT_EQ(d.Next(m), sicct::EnvelopeDecoder::Status::Message);
    EXPECT_EQ(m.size(), 310u);
    EXPECT_EQ(d.Next(m), sicct::EnvelopeDecoder::Status::TooLong);
    d.Feed(ok.data(), ok.size());
    EXPECT_EQ(d.Next(m), sicct::EnvelopeDecoder::Status::TooLong);
    d.Reset();
    d.Feed(ok.data(), ok.size());
    EXPECT_EQ(d.Next(m), sicct::EnvelopeDecoder::Status::Message);

    // Without an argument the cap is below 65536, so a header claiming 0x00010000 bytes stops the
    // stream instead of making the decoder wait for them.
    sicct::EnvelopeDecoder standard;
    const Bytes lying = Msg(0x83, 0, 1, 0x00010000, {});
    standard.Feed(lying.data(), lying.size());
    EXPECT_EQ(standard.Next(m), sicct::EnvelopeDecoder::Status::TooLong);
}

class SequenceTest : public LogCaptureTest {};

// The numbers run from 1 to 0xFCFF, then 0, then 1 again, so 0 appears after a wrap but not at the
// start. Close puts the counter back: the call before it returned 1, and the next returns 1
// instead of 2.
TEST_F(SequenceTest, RunsFromOneAndWrapsBelowFD00) {
    CSicctDevice dev;
    EXPECT_EQ(dev.GetNextSequenzNum(), 1);
    logcapture::LogLine l;
    ASSERT_TRUE(log.Find("SequenzNum", &l));
    EXPECT_EQ(l.level, 4u);
    EXPECT_EQ(l.code, 1u);
    for (int i = 2; i <= 0xFCFF; ++i) ASSERT_EQ(dev.GetNextSequenzNum(), i);
    EXPECT_EQ(dev.GetNextSequenzNum(), 0);
    EXPECT_EQ(dev.GetNextSequenzNum(), 1);
    dev.Close();
    EXPECT_EQ(dev.GetNextSequenzNum(), 1);
}

// The threads draw 60000 numbers, fewer than the 64768 values (0 to 0xFCFF) of a full cycle, so a
// repeat can come only from two calls racing on the counter. More than 32384 calls per thread
// would repeat numbers by wrapping and break the test.
TEST(Sequence, TwoThreadsGetDistinctNumbers) {
    CLogging::SetOutputFlags(0);  // 60000 log lines would only slow this down
    CSicctDevice dev;
    std::vector<uint16_t> a, b;
    auto run = [&dev](std::vector<uint16_t>& out) {
        for (int i = 0; i < 30000; ++i) out.push_back(dev.GetNextSequenzNum());
    };
    std::thread t1(run, std::ref(a)), t2(run, std::ref(b));
    t1.join();
    t2.join();
    std::set<uint16_t> all(a.begin(), a.end());
    all.insert(b.begin(), b.end());
    EXPECT_EQ(all.size(), 60000u);
    EXPECT_LT(*all.rbegin(), 0xFD00);
    CLogging::SetOutputFlags(7);
}

class BuildCommandTest : public LogCaptureTest {};

// DAD 1 maps to address 0, and the length 300 appears as 0x0000012C. BuildCommandMessage draws the
// sequence number itself, so the first two builds carry 1 and 2.
TEST_F(BuildCommandTest, HeaderLengthAndDataLine) {
    CSicctDevice dev;
    Bytes apdu(300);
    for (size_t i = 0; i < apdu.size(); ++i) apdu[i] = static_cast<uint8_t>(i);
    Bytes m = dev.BuildCommandMessage(1, apdu.data(), static_cast<uint16_t>(apdu.size()));
    ASSERT_EQ(m.size(), 310u);
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 10), (Bytes{0x6B, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x2C}));
    EXPECT_EQ(Bytes(m.begin() + 10, m.end()), apdu);

    Bytes slot = dev.BuildCommandMessage(0, apdu.data(), 2);
    EXPECT_EQ(Bytes(slot.begin(), slot.begin() + 5), (Bytes{0x6B, 0x00, 0x01, 0x00, 0x02}));
    Bytes other = dev.BuildCommandMessage(3, apdu.data(), 2);
    EXPECT_EQ(Bytes(other.begin(), other.begin() + 3), (Bytes{0x6B, 0x00, 0x03}));

    // One data line is logged per build, holding the body without the ten header bytes. The first
    // has 25 characters of text plus 300 times three, 925 in total, and must come out whole.
    auto data = log.Messages(0x2000);
    ASSERT_EQ(data.size(), 3u);
    std::string expect = "Sending Data to Terminal:";
    for (int i = 0; i < 300; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof(hex), "%02X ", i & 0xFF);
        expect += hex;
    }
    EXPECT_EQ(data[0], expect);
    EXPECT_EQ(data[1], "Sending Data to Terminal:00 01 ");
}

class CheckResponseTest : public LogCaptureTest {};

// The flag becomes 1 for an EVENT with code 0x86 at byte 10 and 0x11 at byte 12. The 11-byte row
// ends before byte 12, so it still counts as a protocol error but with the flag at 0. A result of
// 0 means the message is not accepted, such as a bare header or a C_COMMAND.
TEST_F(CheckResponseTest, Table) {
    struct Case {
        const char* what;
        Bytes msg;
        bool withFlag;
        uint8_t result;
        uint8_t flag;
        const char* logText;  // nullptr: nothing logged
    } cases[] = {
        {"10 bytes", Msg(0x83, 0, 1, 0, {}), true, 0, 0, nullptr},
        {"R_COMMAND", Msg(0x83, 0, 0x0102, 5, {1, 2, 3, 4, 5}), true, 0x83, 0,
         "CheckResponse Response = R_COMMAND 5 Bytes, SEQ_NR = 0x258"},
        {"C_COMMAND", Msg(0x6B, 0, 1, 1, {0}), true, 0, 0, "CheckResponse Response = C_COMMAND (invalid)"},
        {"EVENT, length 0", Msg(0x50, 0, 0, 0, {0x80}), true, 0, 0, nullptr},
        {"protocol error 11", Msg(0x50, 0, 0, 3, {0x86, 0x00, 0x11}), true, 0x50, 1,
         "CheckResponse Response = EVENT Protocol error"},
        {"protocol error 10", Msg(0x50, 0, 0, 3, {0x86, 0x00, 0x10}), true, 0x50, 0,
         "CheckResponse Response = EVENT Protocol error"},
        {"protocol error, no flag", Msg(0x50, 0, 0, 3, {0x86, 0x00, 0x11}), false, 0x50, 0,
         "CheckResponse Response = EVENT Protocol error"},
        {"protocol error, 11 bytes", Msg(0x50, 0, 0, 3, {0x86}), true, 0x50, 0,
         "CheckResponse Response = EVENT Protocol error"},
        {"sign off", Msg(0x50, 0, 0, 1, {0x81}), true, 0x50, 0, "CheckResponse Response = TerminalSignOFF Event"},
        {"card inserted", Msg(0x50, 0, 0, 1, {0x84}), true, 0x50, 0, "CheckResponse Response = Card Inserted Event"},
        {"card removed", Msg(0x50, 0, 0, 1, {0x85}), true, 0x50, 0, "CheckResponse Response = Card Removed Event"},
        {"other code", Msg(0x50, 0, 0, 1, {0x99}), true, 0x50, 0, ""},
        {"other type", Msg(0x12, 0, 0, 1, {0x99}), true, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        CSicctDevice dev;
        Exact m(c.msg);
        // The start value 0xEE shows that CheckResponse writes the flag even when it returns 0.
        uint8_t flag = 0xEE;
        EXPECT_EQ(dev.CheckResponse(m.data.get(), static_cast<uint32_t>(m.size), c.withFlag ? &flag : nullptr),
                  c.result);
        if (c.withFlag) {
            EXPECT_EQ(flag, c.flag);
        }
        auto msgs = log.Messages();
        // An empty logText is not a null pointer: the unknown event code must log one line with
        // empty text, while nullptr rows must log nothing.
        if (c.logText) {
            ASSERT_EQ(msgs.size(), 1u);
            EXPECT_EQ(msgs[0], c.logText);
        } else {
            EXPECT_TRUE(msgs.empty());
        }
    }
    CSicctDevice dev;
    uint8_t flag = 0xEE;
    EXPECT_EQ(dev.CheckResponse(nullptr, 20, &flag), 0);
    EXPECT_EQ(flag, 0);
}

TEST_F(CheckResponseTest, KeepaliveNoteOnTheEleventhInARow) {
    CSicctDevice dev;
    const Bytes keepalive = Msg(0x50, 0, 0, 1, {0x80});
    const Bytes card = Msg(0x50, 0, 0, 1, {0x84});
    const Bytes cmd = Msg(0x6B, 0, 0, 1, {0x00});
    const std::string note = "CheckResponse Response = Keepalive Event => 10 Keepalive Event";
    auto feed = [&](const Bytes& m, int times) {
        for (int i = 0; i < times; ++i) dev.CheckResponse(m.data(), static_cast<uint32_t>(m.size()));
    };
    feed(keepalive, 10);
    EXPECT_EQ(log.Count(note), 0u);
    feed(keepalive, 1);
    EXPECT_EQ(log.Count(note), 1u);
    // The count starts again after the note, a card event resets it, a C_COMMAND does not.
    feed(keepalive, 5);
    feed(card, 1);
    feed(keepalive, 10);
    EXPECT_EQ(log.Count(note), 1u);
    feed(cmd, 1);
    feed(keepalive, 1);
    EXPECT_EQ(log.Count(note), 2u);
    // So far 27 keepalives were fed (10 + 1 + 5 + 10 + 1), and two of them logged the note in
    // place of the plain line, which leaves 25. The note begins with the same text, so Count has
    // to compare whole messages.
    EXPECT_EQ(log.Count("CheckResponse Response = Keepalive Event"), 25u);

    // A response and an event of an unknown code reset the count; an empty event keeps it.
    const Bytes response = Msg(0x83, 0, 1, 2, {0x90, 0x00});
    const Bytes unknown = Msg(0x50, 0, 0, 1, {0x99});
    const Bytes empty = Msg(0x50, 0, 0, 0, {0x80});
    feed(keepalive, 10);
    feed(response, 1);
    feed(keepalive, 10);
    feed(unknown, 1);
    feed(keepalive, 10);
    EXPECT_EQ(log.Count(note), 2u);
    feed(empty, 1);
    feed(keepalive, 1);
    EXPECT_EQ(log.Count(note), 3u);
}

class ReadResponseTest : public LogCaptureTest {};

// The results are 0 for a delivered body, -10 for too few bytes, -11 for a body above the capacity
// and -1 for a bare header or an event. The capacity counts the body without its header, so two
// status bytes fit in 2. It is checked before missing body bytes are: the row with length
// 0x00010002 supplies two bytes and still gets -11. Cutting that length to 16 bits would give 2
// and let it pass.
TEST_F(ReadResponseTest, Table) {
    struct Case {
        const char* what;
        Bytes msg;
        uint32_t capacity;
        int8_t result;
        bool copy;
        uint16_t bodyLength;
        bool addresses;
        uint8_t sad;
        bool dadIsCommandSad;
        uint8_t dad;
    } cases[] = {
        {"9 bytes", Bytes(9, 0x83), 100, -10, false, 0, false, 0, false, 0},
        {"10 bytes", Msg(0x83, 0, 1, 0, {}), 100, -1, false, 0, false, 0, false, 0},
        {"status word", Msg(0x83, 0, 1, 2, {0x90, 0x00}), 2, 0, true, 2, true, 1, true, 0},
        {"slot address", Msg(0x83, 1, 1, 2, {0x90, 0x00}), 2, 0, true, 2, true, 0, true, 0},
        {"address 0105", Msg(0x83, 0x0105, 1, 2, {0x90, 0x00}), 2, 0, true, 2, true, 5, true, 0},
        {"too big for the buffer", Msg(0x83, 0, 1, 300, Bytes(300, 1)), 200, -11, false, 0, true, 1, true, 0},
        {"body shorter than its length", Msg(0x83, 0, 1, 5, {1, 2}), 100, -10, false, 0, false, 0, false, 0},
        {"length beyond 16 bits", Msg(0x83, 0, 1, 0x00010002, {0x90, 0x00}), 0xFFFF, -11, false, 0, true, 1, true,
         0},
        {"protocol error event", Msg(0x50, 0, 0, 3, {0x86, 0x00, 0x11}), 100, -1, false, 0, true, 1, false, 2},
        {"protocol error, 11 bytes", Msg(0x50, 0, 0, 3, {0x86}), 100, -1, false, 0, false, 0, false, 0},
        {"card event", Msg(0x50, 0, 0, 1, {0x84}), 100, -1, false, 0, false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        CSicctDevice dev;
        Exact m(c.msg);
        SicctReadResult r = dev.ReadResponseMessage(m.data.get(), static_cast<uint32_t>(m.size), c.capacity);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.copyBody, c.copy);
        if (c.copy) {
            EXPECT_EQ(r.bodyLength, c.bodyLength);
            // The body is not copied but points into the caller's message, just behind the header,
            // so it is valid only as long as that message.
            EXPECT_EQ(r.body, m.data.get() + 10);
        }
        EXPECT_EQ(r.setAddresses, c.addresses);
        if (c.addresses) {
            EXPECT_EQ(r.sad, c.sad);
            EXPECT_EQ(r.dadIsCommandSad, c.dadIsCommandSad);
            if (!c.dadIsCommandSad) {
                EXPECT_EQ(r.dad, c.dad);
            }
        }
        if (c.msg.size() < 10) {
            EXPECT_EQ(log.Messages(), (std::vector<std::string>{"Output Data Size smaller than Envelope Size"}));
            // 0xFFFFFFF6 is the result -10 as an unsigned 32-bit number.
            EXPECT_EQ(log.Lines()[0].code, 0xFFFFFFF6u);
        } else {
            EXPECT_TRUE(log.Contains(4, "ExecuteCmd ->valid outputdata received"));
        }
        EXPECT_EQ(log.Contains(2, "Buffer too small to receive outputdata"), c.result == -11);
    }
}
