// The SICCT device's session half over a stub transport: ExecuteCmd's envelope, Open's choices and
// exchanges, Close and the destructor.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"
#include "duror/common/csicctdevice.h"
#include "testing/logcapture/logcapture.h"
#include "tests/duror_sicct/sicct_fixture.h"
#include "tests/duror_sicct/stubtransport.h"

namespace {

// Gives a test a transport and a sequence number without Open.
class AttachedDevice : public CSicctDevice {
public:
    explicit AttachedDevice(std::shared_ptr<StubRecord> record) : CSicctDevice(StubFactory(record)) {
        // This stub does not come from the factory, so it counts in transportsAlive but leaves no
        // entry in makers.
        m_Transport = std::make_unique<StubTransport>(record);
    }
    // n is the last number used, not the next one: after SetSequence(5) the next message carries
    // 6.
    void SetSequence(uint16_t n) { m_SequenceNumber = n; }
};

// Owns the bytes behind one command and its response. The response writes into out, so the object
// has to stay alive and in place while the device works with it.
struct Exchange {
    // out is filled with EE and the response starts with both addresses at 7. A test that finds
    // these values afterwards knows that the device did not touch them.
    Exchange(const Bytes& apdu, uint8_t dad, uint16_t capacity) : apduBytes(apdu), out(capacity, 0xEE) {
        uint8_t sad = 2;
        uint16_t len = static_cast<uint16_t>(apduBytes.size());
        command.SetData(&dad, &sad, apduBytes.data(), &len);
        uint8_t rdad = 7, rsad = 7;
        response.SetData(&rdad, &rsad, out.data(), &capacity);
    }
    Bytes apduBytes;
    Bytes out;
    CBCSCommand command;
    CBCSResponse response;
};

class SicctExecuteTest : public logcapture::LogCaptureTest {
protected:
    // Has to stand before device, whose initialiser uses it.
    std::shared_ptr<StubRecord> record = std::make_shared<StubRecord>();
    AttachedDevice device{record};
};

TEST_F(SicctExecuteTest, EnvelopeCarriesAddressNumberAndLength) {
    Exchange a({0x20, 0x12, 0x01, 0x00, 0x00}, 1, 16);
    EXPECT_EQ(device.ExecuteCmd(&a.command, &a.response, 100), 0);
    device.SetSequence(5);
    Exchange b({0x00, 0xA4, 0x04, 0x00}, 0, 16);
    EXPECT_EQ(device.ExecuteCmd(&b.command, &b.response, 100), 0);
    ASSERT_EQ(record->messages.size(), 2u);
    // Bytes 1 and 2 depend on the destination address: 1 gives 00 00 here, 0 gives 00 01 in the
    // next message. Bytes 3 and 4 hold the number, and the last four header bytes the APDU's
    // length, here 5.
    EXPECT_EQ(record->messages[0], (Bytes{0x6B, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x05, 0x20, 0x12,
                                          0x01, 0x00, 0x00}));
    EXPECT_EQ(record->messages[1],
              (Bytes{0x6B, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0xA4, 0x04, 0x00}));
}

TEST_F(SicctExecuteTest, ReadResultIsAppliedToTheResponse) {
    const Bytes body300(300, 0x42);
    struct Case {
        const char* name;
        Bytes raw;
        uint16_t capacity;
        int8_t result;
        Bytes data;  // the response's bytes afterwards (length included)
        uint8_t sad, dad;
    };
    // An answer from 00 01 sets the source address to 0, one from 00 00 sets it to 1. The body of
    // 0x12C = 300 bytes does not fit into 200 and gives -11. Nine bytes are less than a header, so
    // the result is -10 and both addresses keep their 7. The event starts with 50 instead of 83;
    // it gives -1 and sets the addresses, but no data.
    const Case cases[] = {
        {"answer", {0x83, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x90, 0x00}, 16, 0, {0x90, 0x00}, 0, 2},
        {"too large", Cat({{0x83, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x2C}, body300}), 200, -11,
         Bytes(200, 0xEE), 1, 2},
        {"short", {0x83, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, 16, -10, Bytes(16, 0xEE), 7, 7},
        {"event", {0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x86, 0x00, 0x11}, 16, -1,
         Bytes(16, 0xEE), 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes apdu = {0x20, 0x13, 0x00, 0x81, 0x00};
        // Set as raw, so the stub hands the bytes over as they are and adds no header of its own.
        record->replies[apdu] = StubReply{0, {}, c.raw};
        Exchange x(apdu, 1, c.capacity);
        EXPECT_EQ(device.ExecuteCmd(&x.command, &x.response, 100), c.result);
        // After a failure GetDataLen is still the full capacity, so this compares the whole buffer
        // with EE.
        EXPECT_EQ(Bytes(x.out.begin(), x.out.begin() + x.response.GetDataLen()), c.data);
        EXPECT_EQ(x.response.GetSAD(), c.sad);
        EXPECT_EQ(x.response.GetDAD(), c.dad);
    }
}

TEST_F(SicctExecuteTest, ReceiveRoomIsCapacityPlusTenAtLeastFourteen) {
    Exchange small({0x20, 0x13, 0x00, 0x81, 0x00}, 1, 2);
    Exchange full({0x20, 0x13, 0x00, 0x81, 0x00}, 1, 256);
    device.ExecuteCmd(&small.command, &small.response, 100);
    device.ExecuteCmd(&full.command, &full.response, 100);
    // 2 + 10 = 12 is under the lower limit, so 14 is offered; 256 + 10 = 266 is over it and is
    // used as it is.
    EXPECT_EQ(record->capacities, (std::vector<uint32_t>{14, 266}));
}

TEST_F(SicctExecuteTest, WriteFailureIsTheResult) {
    const Bytes apdu = {0x20, 0x13, 0x00, 0x81, 0x00};
    record->replies[apdu] = StubReply{-10, {}, {}};
    Exchange x(apdu, 1, 16);
    EXPECT_EQ(device.ExecuteCmd(&x.command, &x.response, 100), -10);
    // The stub fails before it writes to its buffer, so the EE bytes show that the device does not
    // touch the response either.
    EXPECT_EQ(x.out, Bytes(16, 0xEE));
    // The elapsed time is logged for a failed exchange as well.
    EXPECT_TRUE(log.Contains("ExecuteCmd ->timeElapsed"));
}

TEST_F(SicctExecuteTest, MissingPiecesSendNothing) {
    Exchange x({0x20, 0x13, 0x00, 0x81, 0x00}, 1, 16);
    CBCSCommand lengthWithoutData;
    // A length with no data pointer behind it; noBuffer below is the same on the response side.
    lengthWithoutData.SetDataLen(5);
    CBCSResponse noBuffer;
    noBuffer.SetDataLen(16);
    EXPECT_EQ(device.ExecuteCmd(&lengthWithoutData, &x.response, 100), -1);
    EXPECT_EQ(device.ExecuteCmd(&x.command, &noBuffer, 100), -1);
    EXPECT_EQ(device.ExecuteCmd(nullptr, &x.response, 100), -1);
    EXPECT_EQ(device.ExecuteCmd(&x.command, nullptr, 100), -1);
    // A stub records a message even when it fails, so an empty list proves that Write was not
    // called for any of these.
    EXPECT_TRUE(record->messages.empty());

    // A plain CSicctDevice has no transport until Open makes one.
    CSicctDevice unopened(StubFactory(record));
    log.Clear();
    EXPECT_EQ(unopened.ExecuteCmd(&x.command, &x.response, 100), -1);
    // The single line shows that the call ends before a sequence number is taken, as that would
    // log "SequenzNum" next.
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"ExecuteCmd"});
}

// ---------------------------------------------------------------- Open

enum class Wanted { LanM, LanMapping, Hid1NoHandshake, None };

const std::string kMacM = "02:11:22:33:44:55";
const std::string kMacA = "02:AA:AA:AA:AA:AA";
const std::string kMacB = "02:BB:BB:BB:BB:BB";

// One row says who is wanted, what discovery finds, how the stub answers the three exchanges of
// Open, and what must be seen afterwards. apdus also lists the exchanges of the Close that follows
// a failed Open.
struct OpenCase {
    const char* name;
    Wanted wanted;
    bool lan;
    std::vector<CDeviceInfo> found;
    Bytes init, select, reset;
    // When not 0, INIT fails with this value and the bytes in init are not used.
    int32_t initWrite;
    int32_t result;
    std::vector<Bytes> apdus;
    std::string maker;
    std::string connect;  // empty: no Connect
    // Whether the device still holds its transport after Open; a failed Open gives it up.
    bool kept;
};

const Bytes kOk = {0x90, 0x00};
const Bytes kInitOk = {0x01, 0x02, 0x03, 0x90, 0x00};
// The closing message returns the session bytes that INIT delivered. Without any its length is 00,
// while the stored 01 02 03 below give length 03.
const std::vector<Bytes> kCloseEmpty = {kSelectClose, kResetClose, CloseSession({})};
const std::vector<Bytes> kCloseStored = {kSelectClose, kResetClose, CloseSession({0x01, 0x02, 0x03})};

// a is taken by value, so the caller's list stays as it is.
std::vector<Bytes> Then(std::vector<Bytes> a, const std::vector<Bytes>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class SicctOpenTest : public logcapture::LogCaptureTest {};

TEST_F(SicctOpenTest, Table) {
    // Differs from m only in its version: 0x0100 makes the device send INIT with tag 73, 0x0114
    // with tag 69.
    const CDeviceInfo m10 = Terminal(ConnType::LAN, kMacM, "127.0.0.1:4742:16", 0x0100);
    const CDeviceInfo m = Terminal(ConnType::LAN, kMacM, "127.0.0.1:4742:16", 0x0114);
    const CDeviceInfo a = Terminal(ConnType::LAN, kMacA, "127.0.0.2:4742:16");
    const CDeviceInfo b = Terminal(ConnType::LAN, kMacB, "127.0.0.3:4742:16");
    const CDeviceInfo x = Terminal(ConnType::HID_UNSECURE, kMacA, "hid-x", 0x0114, "localhost");
    const CDeviceInfo y = Terminal(ConnType::HID_UNSECURE, kMacB, "hid-y", 0x0114, "localhost");
    const std::string lanM = "127.0.0.1:4742:16";
    // INIT must bring data in front of 90 00: a bare 90 00 gives -1, 69 82 gives -10. SELECT may
    // answer 62 00, and then no RESET is sent; 6A 00 gives -10. A refused RESET gives -1. Each
    // failure after the connect is followed by the three exchanges of Close, with an empty session
    // if INIT delivered none.
    const OpenCase cases[] = {
        {"SICCT 1.0", Wanted::LanM, true, {m10}, kInitOk, kOk, kOk, 0, 0,
         {InitSession(0x73), kSelectOpen, kResetOpen}, "lan", lanM, true},
        {"select 62 00", Wanted::LanM, true, {m}, kInitOk, {0x62, 0x00}, kOk, 0, 0,
         {InitSession(0x69), kSelectOpen}, "lan", lanM, true},
        {"init status word only", Wanted::LanM, true, {m}, kOk, kOk, kOk, 0, -1,
         Then({InitSession(0x69)}, kCloseEmpty), "lan", lanM, false},
        {"init refused", Wanted::LanM, true, {m}, {0x69, 0x82}, kOk, kOk, 0, -10,
         Then({InitSession(0x69)}, kCloseEmpty), "lan", lanM, false},
        {"select refused", Wanted::LanM, true, {m}, kInitOk, {0x6A, 0x00}, kOk, 0, -10,
         Then({InitSession(0x69), kSelectOpen}, kCloseStored), "lan", lanM, false},
        {"reset refused", Wanted::LanM, true, {m}, kInitOk, kOk, {0x6F, 0x00}, 0, -1,
         Then({InitSession(0x69), kSelectOpen, kResetOpen}, kCloseStored), "lan", lanM, false},
        {"init write fails", Wanted::LanM, true, {m}, kInitOk, kOk, kOk, -10, -1,
         Then({InitSession(0x69)}, kCloseEmpty), "lan", lanM, false},
        {"other terminals", Wanted::LanM, true, {a, b}, kInitOk, kOk, kOk, 0, -10, {}, "lan", "", false},
        {"mapping without MAC", Wanted::LanMapping, true, {a, b}, kInitOk, kOk, kOk, 0, 0,
         {InitSession(0x69), kSelectOpen, kResetOpen}, "lan", "127.0.0.2:4742:16", true},
        {"HID type 1 itself", Wanted::Hid1NoHandshake, false, {}, kInitOk, kOk, kOk, 0, 0,
         {InitSession(0x69), kSelectOpen, kResetOpen}, "hid 1 0", "hid-w", true},
        {"HID without wanted", Wanted::None, false, {x, y}, kInitOk, kOk, kOk, 0, 0,
         {InitSession(0x69), kSelectOpen, kResetOpen}, "hid defaults", "hid-x", true},
    };
    // The rows also cover the choice of terminal. A wanted MAC that neither a nor b has ends with
    // -10 before any connect. The mapping record without a MAC gets the first terminal found,
    // 127.0.0.2. The HID record of type 1 is connected under its own logical name although
    // discovery finds nothing, and without a wanted record the first HID entry, hid-x, is used.
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        auto record = std::make_shared<StubRecord>();
        record->lan = c.lan;
        record->found = c.found;
        // The key must equal the INIT that the device will build, or the stub falls back to a bare
        // 90 00. found[0] is read only in the LanM rows, which list at least one terminal; the HID
        // row with an empty list stops at the first condition.
        const Bytes init = InitSession(c.wanted == Wanted::LanM && c.found[0].SicctVersion == 0x0100 ? 0x73 : 0x69);
        record->replies[init] = StubReply{c.initWrite, c.init, {}};
        record->replies[kSelectOpen] = StubReply{0, c.select, {}};
        record->replies[kResetOpen] = StubReply{0, c.reset, {}};

        // Counted apart from the entries of GetDevices, so that freeing the caller's record cannot
        // hide among the device's own deletions.
        int wantedDeleted = 0;
        CountedInfo wanted(&wantedDeleted);
        switch (c.wanted) {
        case Wanted::LanM:
            // The assignment through the base leaves the counter pointer of wanted in place.
            static_cast<CDeviceInfo&>(wanted) = Terminal(ConnType::LAN, kMacM, "");
            break;
        case Wanted::LanMapping:
            static_cast<CDeviceInfo&>(wanted) = Terminal(ConnType::LAN, "", "");
            wanted.SetName("ClientTerminalMapping.xml");
            break;
        case Wanted::Hid1NoHandshake:
            static_cast<CDeviceInfo&>(wanted) = Terminal(ConnType::HID_SECURE, kMacM, "hid-w", 0x0114, "localhost");
            // Appears as the last 0 in the maker's note "hid 1 0".
            wanted.UseHIDHandshake = 0;
            break;
        case Wanted::None:
            break;
        }
        {
            // The inner block ends the device before wanted is used again below, so its destructor
            // has run by then too.
            CSicctDevice device(StubFactory(record));
            EXPECT_EQ(device.Open(c.wanted == Wanted::None ? nullptr : &wanted), c.result);
            EXPECT_EQ(record->Apdus(), c.apdus);
            EXPECT_EQ(record->makers, std::vector<std::string>{c.maker});
            EXPECT_EQ(record->connects, c.connect.empty() ? std::vector<std::string>{}
                                                          : std::vector<std::string>{c.connect});
            EXPECT_EQ(device.HasTransport(), c.kept);
            // A transport given up must also be destroyed, not merely dropped from the device.
            EXPECT_EQ(record->transportsAlive, c.kept ? 1 : 0);
            EXPECT_EQ(record->entriesDeleted, record->entriesMade);  // every entry but the wanted record
            EXPECT_EQ(wantedDeleted, 0);
            // The two lines tell the failures apart: this one follows a connect that led to no
            // session, the next one a search without a match.
            EXPECT_EQ(log.Contains("--> Device couldn't be opened"), c.result != 0 && !c.connect.empty());
            EXPECT_EQ(log.Contains("Open -> no device found"), c.connect.empty());
            if (c.initWrite != 0) {
                EXPECT_TRUE(log.Contains("->Init Session failed"));
            }
            std::vector<uint16_t> numbers;  // one per message, Close's included
            // The numbers run on without a gap from Open into the Close after a failure: a refused
            // select gives 1 and 2, then 3 to 5.
            for (size_t i = 1; i <= c.apdus.size(); ++i) numbers.push_back(static_cast<uint16_t>(i));
            EXPECT_EQ(record->Sequences(), numbers);
            if (c.result == 0) {
                // Holds after SELECT answered 62 00 as well: the stored session is INIT's data
                // without its status word.
                EXPECT_EQ(device.SessionData(), (Bytes{0x01, 0x02, 0x03}));
                EXPECT_TRUE(device.IsOpen());
            }
            record->messages.clear();
        }
        wanted.SetName("");  // the wanted record is still the caller's to use
    }
}

TEST_F(SicctOpenTest, LinesOfOneOpen) {
    auto record = std::make_shared<StubRecord>();
    record->found = {Terminal(ConnType::LAN, kMacM, "127.0.0.1:4742:16")};
    // Only INIT needs an entry, since SELECT and RESET get the stub's default 90 00.
    record->replies[InitSession(0x69)] = StubReply{0, kInitOk, {}};
    CDeviceInfo wanted = Terminal(ConnType::LAN, kMacM, "");
    CSicctDevice device(StubFactory(record));
    ASSERT_EQ(device.Open(&wanted), 0);

    logcapture::LogLine line;
    ASSERT_TRUE(log.Find("LAN interface selected", &line));
    EXPECT_EQ(line.level, 0x2000u);
    ASSERT_TRUE(log.Find("device connected", &line));
    EXPECT_EQ(line.component, "CTApi");
    EXPECT_TRUE(log.Contains(4, "device found on IP 127.0.0.1"));
    EXPECT_TRUE(log.Contains(4, "open device 127.0.0.1:4742:16, MAC: " + kMacM));
    ASSERT_TRUE(log.Find("->call Init Session", &line));
    // No status word exists yet when this line is logged; the "returned" line further down carries
    // the real one, 9000.
    EXPECT_EQ(line.code, 0xFFFFu);

    // One INIT exchange, in order (the transport's own lines would sit after the data line).
    const std::vector<std::string> expected = {
        "->call Init Session",
        "ExecuteCmd",
        "SequenzNum",
        "Sending Data to Terminal:80 28 00 00 08 69 06 13 00 13 00 13 00 00 ",
        "ExecuteCmd ->valid outputdata received",
        "CheckResponse Response = R_COMMAND 5 Bytes, SEQ_NR = 0x1",
        "ExecuteCmd ->timeElapsed",
        "apRes->GetDataLen()",
        "apRes->GetData()[apRes->GetDataLen() - 2]",
        "apRes->GetData()[apRes->GetDataLen() - 1]",
        "->Init Session returned",
        "ExecuteCmd",
    };
    const auto messages = log.Messages();
    // Skips the lines of discovery and connect that Open logs first.
    auto it = std::find(messages.begin(), messages.end(), expected[0]);
    ASSERT_NE(it, messages.end());
    // The last expected line already belongs to the SELECT exchange, which proves that nothing
    // else is logged between INIT's result and the next command.
    EXPECT_EQ(std::vector<std::string>(it, it + static_cast<std::ptrdiff_t>(expected.size())), expected);
    ASSERT_TRUE(log.Find("->Init Session returned", &line));
    EXPECT_EQ(line.code, 0x9000u);
    ASSERT_TRUE(log.Find("->Init SelectMode returned", &line));
    EXPECT_EQ(line.code, 0x9000u);
    ASSERT_TRUE(log.Find("->Init Reset CT returned", &line));
    EXPECT_EQ(line.code, 0x9000u);
}

TEST_F(SicctOpenTest, CloseSendsTheStoredSessionAndRestartsNumbering) {
    auto record = std::make_shared<StubRecord>();
    record->found = {Terminal(ConnType::LAN, kMacM, "127.0.0.1:4742:16")};
    record->replies[InitSession(0x69)] = StubReply{0, kInitOk, {}};
    record->replies[kResetClose] = StubReply{-10, {}, {}};  // a failed RESET does not stop Close
    CDeviceInfo wanted = Terminal(ConnType::LAN, kMacM, "");
    CSicctDevice device(StubFactory(record));
    ASSERT_EQ(device.Open(&wanted), 0);
    // Drops the messages of Open, so that the comparison below sees only those of Close.
    record->messages.clear();
    EXPECT_EQ(device.Close(), 0);
    EXPECT_EQ(record->Apdus(), kCloseStored);
    EXPECT_EQ(record->disconnects, 1);
    // An exchange that failed has no status word to log, while the SELECT before it and the CLOSE
    // SESSION after it log theirs.
    EXPECT_FALSE(log.Contains("Reset CT returned"));
    EXPECT_TRUE(log.Contains("select SicctMode returned"));
    EXPECT_TRUE(log.Contains("Close CT-Session returned"));
    // Close sends the session bytes but does not erase them.
    EXPECT_EQ(device.SessionData(), (Bytes{0x01, 0x02, 0x03}));
    EXPECT_TRUE(device.HasTransport());  // kept, disconnected

    // A second Open reuses the transport, whatever the record asks; numbering starts at 1 again.
    record->messages.clear();
    // On a new device this type would lead to MakeHid; makers still holding only "lan" shows that
    // no maker ran again.
    CDeviceInfo hidWanted = Terminal(ConnType::HID_SECURE, kMacM, "");
    ASSERT_EQ(device.Open(&hidWanted), 0);
    EXPECT_EQ(record->makers, std::vector<std::string>{"lan"});
    ASSERT_FALSE(record->messages.empty());
    // Open used the numbers 1 to 3 and Close 4 to 6, so a 1 here can only come from a restart.
    EXPECT_EQ(record->Sequences()[0], 1);
}

TEST_F(SicctOpenTest, CloseEndsAfterAFailedSelectAndReturnsItsResult) {
    auto record = std::make_shared<StubRecord>();
    record->found = {Terminal(ConnType::LAN, kMacM, "127.0.0.1:4742:16")};
    CDeviceInfo wanted = Terminal(ConnType::LAN, kMacM, "");
    CSicctDevice device(StubFactory(record));
    ASSERT_EQ(device.Open(&wanted), -1);  // INIT answered 90 00 only

    // A record of its own, so that the messages and disconnects of the first device do not mix
    // with the second one's.
    auto second = std::make_shared<StubRecord>();
    second->found = record->found;
    second->replies[InitSession(0x69)] = StubReply{0, kInitOk, {}};
    CSicctDevice open(StubFactory(second));
    ASSERT_EQ(open.Open(&wanted), 0);
    second->messages.clear();
    second->replies[kSelectClose] = StubReply{-10, {}, {}};
    EXPECT_EQ(open.Close(), -10);
    // Unlike a failed RESET, a failed SELECT stops the sequence: neither RESET nor CLOSE SESSION
    // is sent. The transport is disconnected all the same.
    EXPECT_EQ(second->Apdus(), std::vector<Bytes>{kSelectClose});
    EXPECT_EQ(second->disconnects, 1);

    second->replies[kSelectClose] = StubReply{0, {0x6A, 0x00}, {}};
    // Close can run again on the same device because the first one kept the transport.
    EXPECT_EQ(open.Close(), 0);  // an error status word is still a successful exchange

    // Has no transport, so there is nothing to close and the result is -1.
    CSicctDevice none(StubFactory(second));
    EXPECT_EQ(none.Close(), -1);
}

TEST_F(SicctOpenTest, DestructorClosesOnlyAnOpenDevice) {
    auto record = std::make_shared<StubRecord>();
    record->found = {Terminal(ConnType::LAN, kMacM, "127.0.0.1:4742:16")};
    record->replies[InitSession(0x69)] = StubReply{0, kInitOk, {}};
    CDeviceInfo wanted = Terminal(ConnType::LAN, kMacM, "");
    { CSicctDevice neverOpened(StubFactory(record)); }
    EXPECT_TRUE(record->messages.empty());
    // Constructing a device calls no maker, so a device that was never opened has nothing to close
    // or free.
    EXPECT_TRUE(record->makers.empty());
    {
        CSicctDevice device(StubFactory(record));
        ASSERT_EQ(device.Open(&wanted), 0);
        // Cleared while the device is still open, so that what the checks below find comes from
        // the destructor alone.
        record->messages.clear();
        record->events.clear();
    }
    EXPECT_EQ(record->Apdus(), kCloseStored);
    // The order matters: the three closing messages still need the connection, so the disconnect
    // has to come last.
    EXPECT_EQ(record->events, (std::vector<std::string>{"write", "write", "write", "disconnect"}));
    EXPECT_EQ(record->transportsAlive, 0);
}

}  // namespace
