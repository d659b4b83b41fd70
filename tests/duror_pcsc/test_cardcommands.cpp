// The card-slot executors on the fake layer: parameter checks, the waits they ask for, and the
// outcomes of each PC/SC result.
#include <gtest/gtest.h>

#include "duror/duror/cbcscommand_deactivateicc.h"
#include "duror/duror/cbcscommand_ejecticc.h"
#include "duror/duror/cbcscommand_getstatus.h"
#include "duror/duror/cbcscommand_requesticc.h"
#include "duror/duror/cbcscommand_resetct.h"
#include "platform/timing.h"
#include "tests/duror_pcsc/device_fixture.h"

namespace {

using fakepcsc::Call;
using fakepcsc::StatusChange;

// T0 is 03: no interface bytes and three historical bytes, 41 42 43. With a status word the whole
// ATR makes an answer of 7 bytes.
const Bytes kAtr = {0x3B, 0x03, 0x41, 0x42, 0x43};

// A bad parameter is an answer, not a failure: ExecuteCmd returns 0 and the status word tells what
// was wrong. The checks must come before the first PC/SC call, which the empty call list at the
// end shows for all rows together.
TEST_F(DeviceTest, ParameterErrorsMakeNoCall) {
    UseReader(kReader, true, kAtr);
    struct Case {
        Bytes apdu;
        Bytes answer;
        // Most rows leave room to spare. The three that set 5, 4 and 35 have a well-formed command
        // and get 67 00 only because the answer has too little room.
        uint16_t capacity = 64;
        // Null means that the row does not check the log text.
        const char* line = nullptr;
    };
    const Bytes k6A = {0x6A, 0x00}, k6C = {0x6C, 0x00}, k67 = {0x67, 0x00}, k69 = {0x69, 0x00};
    // Length errors hide inside the data too. In 02 80 01 the tag 80 announces one byte and none
    // follows; in 03 80 02 0A it announces two and only one is there. Both give 67 00. Tag 90 is
    // refused with 69 00 by instruction 12 but with 67 00 by instruction 15.
    const Case cases[] = {
        {{0x20, 0x12, 0x02, 0x00, 0x00}, k6A},
        {{0x20, 0x12, 0x01, 0x03, 0x00}, k6A},
        {{0x20, 0x12, 0x01, 0x13, 0x00}, k6A},
        {{0x20, 0x11, 0x00, 0x01}, k6A},
        {{0x20, 0x11, 0x03, 0x00}, k6A},
        {{0x20, 0x11, 0x01, 0x03}, k6A},
        {{0x20, 0x13, 0x01, 0x46, 0x00}, k6A},
        {{0x20, 0x13, 0x00, 0x82, 0x00}, k6A},
        {{0x20, 0x15, 0x02, 0x00}, k6A},
        {{0x20, 0x15, 0x01, 0x08}, k6A},
        {{0x20, 0x12, 0x01, 0x00, 0x01}, k6C},
        {{0x20, 0x12, 0x01, 0x00, 0x00, 0x00}, k6C},
        {{0x20, 0x11, 0x00, 0x00, 0x01}, k6C},
        {{0x20, 0x13, 0x00, 0x81, 0x01}, k6C},
        {{0x20, 0x12, 0x01, 0x00, 0x02, 0x80, 0x01}, k67},
        {{0x20, 0x12, 0x01, 0x00, 0x01, 0x05, 0x00, 0x00}, k67},
        {{0x20, 0x12, 0x01, 0x00, 0x03, 0x80, 0x02, 0x0A}, k67},
        {{0x20, 0x12, 0x01, 0x00, 0x03, 0x50, 0x01, 0x41, 0x00}, k67},
        {{0x20, 0x11, 0x00, 0x00, 0x00, 0x00}, k67},
        {{0x20, 0x13, 0x00, 0x81}, k67},
        {{0x20, 0x15, 0x01}, k67},
        {{0x20, 0x15, 0x01, 0x00, 0x00}, k67},
        {{0x20, 0x15, 0x01, 0x00, 0x01, 0x0A, 0x00}, k67},
        {{0x20, 0x15, 0x01, 0x00, 0x03, 0x90, 0x01, 0x0A}, k67},
        {{0x20, 0x12, 0x01, 0x00, 0x03, 0x90, 0x01, 0x0A}, k69},
        {{0x20, 0x13, 0x00, 0x81, 0x00}, k67, 5},
        {{0x20, 0x13, 0x00, 0x80, 0x00}, k67, 4},
        {{0x20, 0x13, 0x00, 0x46, 0x00}, k67, 35},
        {{0x20, 0x14, 0x00, 0x00, 0x00}, k6A, 64, "(CBCSCommand_DeactivateICC::ExecuteCmd) Invalid P1"},
        {{0x20, 0x14, 0x01, 0x01, 0x00}, k6A, 64, "(CBCSCommand_DeactivateICC::ExecuteCmd) Invalid P2"},
        {{0x20, 0x14, 0x01, 0x00, 0x01}, k6C, 64, "(CBCSCommand_DeactivateICC::ExecuteCmd) Invalid Le"},
        {{0x20, 0x14, 0x01, 0x00}, k67, 64, "(CBCSCommand_DeactivateICC::ExecuteCmd) Invalid length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.apdu));
        log.Clear();
        EXPECT_EQ(Exec(c.apdu, c.capacity), (Outcome{0, c.answer}));
        if (c.line) {
            EXPECT_TRUE(log.Contains(LogLevel::Info, c.line));
        }
        // The executor itself must have run and refused, so the error does not come from the
        // dispatcher.
        EXPECT_EQ(ExecutorsRun(), 1u);
    }
    EXPECT_TRUE(fake.Calls().empty());
}

// Calls the executor directly, without the device in front of it, because it has to guard its own
// arguments. A refusal returns -1 and writes no status word. The same command bytes serve all
// executors, since the refusal does not depend on them.
template <typename Executor>
void ExpectRefusals(fakepcsc::FakePcsc& fake, CPCSCData& data, CReaderFeatures& features) {
    CommandBuffer c({0x20, 0x12, 0x01, 0x00, 0x00});
    // One byte cannot hold a status word, so small is refused although all four pointers are
    // valid. The other response has ample room and is shared by the null-pointer calls, so that
    // only the missing object can be the cause.
    ResponseBuffer small(1), r(64);
    EXPECT_EQ(Executor(&c.command, &small.response, &data, &features).ExecuteCmd(), -1);
    EXPECT_EQ(small.bytes, Bytes{0xEE});
    EXPECT_EQ(small.response.GetDataLen(), 1);
    EXPECT_EQ(Executor(nullptr, &r.response, &data, &features).ExecuteCmd(), -1);
    EXPECT_EQ(Executor(&c.command, nullptr, &data, &features).ExecuteCmd(), -1);
    EXPECT_EQ(Executor(&c.command, &r.response, nullptr, &features).ExecuteCmd(), -1);
    EXPECT_EQ(Executor(&c.command, &r.response, &data, nullptr).ExecuteCmd(), -1);
    EXPECT_EQ(r.bytes, Bytes(64, 0xEE));
    EXPECT_TRUE(fake.Calls().empty());
}

TEST_F(DeviceTest, ExecutorsRefuseMissingObjectsAndSmallResponses) {
    UseReader(kReader, true, kAtr);
    CPCSCData& data = device.Data;
    CReaderFeatures& features = device.Features;
    ExpectRefusals<CBCSCommand_ResetCT>(fake, data, features);
    ExpectRefusals<CBCSCommand_RequestICC>(fake, data, features);
    ExpectRefusals<CBCSCommand_GetStatus>(fake, data, features);
    ExpectRefusals<CBCSCommand_DeactivateICC>(fake, data, features);
    ExpectRefusals<CBCSCommand_EjectICC>(fake, data, features);
    // ExpectRefusals makes five refused calls per executor, and GetStatus logs its name in all
    // five.
    EXPECT_EQ(log.Count("CBCSCommand_GetStatus::ExecuteCmd"), 5u);
}

// Returns the timeouts in milliseconds in call order, one for each wait, so that a test can check
// their number and values at once.
std::vector<uint32_t> Timeouts(const fakepcsc::FakePcsc& fake) {
    std::vector<uint32_t> out;
    for (const auto& c : fake.Calls(Call::GetStatusChange)) out.push_back(c.arg1);
    return out;
}

// A single data byte, or the value under tag 80, is a time in seconds: 05 becomes 5000 ms. Zero
// becomes 100 ms for REQUEST but stays 0 for EJECT.
TEST_F(DeviceTest, WaitsComeFromTheCommand) {
    fakepcsc::Reader& reader = UseReader(kReader, false);
    reader.attributes[pcsc::kAttrIccTypePerAtr] = {{1}};
    struct Case {
        Bytes apdu;
        uint32_t timeout;
        Bytes answer;
    };
    // Two rows test large values. Of 01 00 00 0A only the low bytes count, giving 10 seconds. 41
    // 89 38 is 4294968 seconds, or 4294968000 ms, which in 32 bits would wrap to 704 ms, so it is
    // capped at 0xFFFFFFFE, one below the value PC/SC takes as infinite. A timeout answers 62 00
    // when a time or other data was given and 64 A1 for a bare REQUEST; EJECT without a time
    // answers 90 00.
    const Case cases[] = {
        {{0x20, 0x12, 0x01, 0x00}, 0, {0x64, 0xA1}},
        {{0x20, 0x12, 0x01, 0x00, 0x00}, 0, {0x64, 0xA1}},
        {{0x20, 0x12, 0x01, 0x00, 0x01, 0x05}, 5000, {0x62, 0x00}},
        {{0x20, 0x12, 0x01, 0x00, 0x01, 0x00}, 100, {0x62, 0x00}},
        {{0x20, 0x12, 0x01, 0x00, 0x03, 0x80, 0x01, 0x0A, 0x00}, 10000, {0x62, 0x00}},
        {{0x20, 0x12, 0x01, 0x00, 0x05, 0x80, 0x04, 0x01, 0x00, 0x00, 0x0A}, 10000, {0x62, 0x00}},
        {{0x20, 0x12, 0x01, 0x00, 0x05, 0x80, 0x03, 0x41, 0x89, 0x38}, 0xFFFFFFFE, {0x62, 0x00}},
        {{0x20, 0x12, 0x01, 0x00, 0x03, 0x50, 0x01, 0x41}, 0, {0x62, 0x00}},
        // EJECT with a card in the reader.
        {{0x20, 0x15, 0x01, 0x00}, 0, {0x90, 0x00}},
        {{0x20, 0x15, 0x01, 0x00, 0x01, 0x00}, 0, {0x90, 0x00}},
        {{0x20, 0x15, 0x01, 0x00, 0x03, 0x50, 0x01, 0x41}, 0, {0x90, 0x00}},
        {{0x20, 0x15, 0x01, 0x00, 0x01, 0x0A}, 10000, {0x62, 0x00}},
        {{0x20, 0x15, 0x01, 0x00, 0x04, 0x80, 0x02, 0x00, 0x0A}, 10000, {0x62, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.apdu));
        // REQUEST waits for a card to arrive and EJECT (instruction 15) for one to leave, so the
        // reader starts in the state that keeps the wait going.
        reader.cardPresent = c.apdu[1] == 0x15;
        fake.ClearCalls();
        // Both waits time out; the first leaves the awaited state unset.
        fake.ScriptStatusChange({{pcsc::kTimeout, 0x00010002}, {pcsc::kTimeout, 0x00010002}});
        EXPECT_EQ(Exec(c.apdu), (Outcome{0, c.answer}));
        // Both waits get the full timeout; the second does not subtract what the first used.
        EXPECT_EQ(Timeouts(fake), (std::vector<uint32_t>{c.timeout, c.timeout}));
    }
    // The EJECT rows opened connections of their own, and none may be left after the loop.
    EXPECT_EQ(fake.OpenHandles(), 0);
    EXPECT_EQ(device.Data.CardHandle, 0);
}

// GetStatusChange returns as soon as the reader differs from the state passed in. The second wait
// must therefore start from what the first one reported, or it would return at once for a change
// already seen.
TEST_F(DeviceTest, SecondWaitStartsFromTheEventState) {
    fakepcsc::Reader& reader = UseReader(kReader, true, kAtr);
    reader.attributes[pcsc::kAttrIccTypePerAtr] = {{1}};
    fake.ScriptStatusChange({{pcsc::kSuccess, 0x00050013}, {pcsc::kTimeout, 0x00050013}});
    EXPECT_EQ(Exec({0x20, 0x12, 0x01, 0x00}), (Outcome{0, {0x64, 0xA1}}));
    auto waits = fake.Calls(Call::GetStatusChange);
    ASSERT_EQ(waits.size(), 2u);
    // Starting from EMPTY makes a card that is already in the reader count as a change.
    EXPECT_EQ(waits[0].arg2, pcsc::kStateEmpty);
    EXPECT_EQ(waits[0].reader, kReader);
    // The reported 0x00050013 loses its two lowest bits and keeps the upper half, where PC/SC
    // holds the event counter.
    EXPECT_EQ(waits[1].arg2, 0x00050010u);
    EXPECT_TRUE(log.Contains(LogLevel::Info, "call SCardGetStatusChange, returned with"));

    // EJECT: from PRESENT, then the event state masked with 0xFFFFFF22.
    fake.ClearCalls();
    // The low byte E6 masked with 22 leaves 22, so 0x000501E6 becomes 0x00050122. The second
    // event, 0x00050112, carries the EMPTY bit 0x10, which is what makes the answer 90 00.
    fake.ScriptStatusChange({{pcsc::kSuccess, 0x000501E6}, {pcsc::kSuccess, 0x00050112}});
    EXPECT_EQ(Exec({0x20, 0x15, 0x01, 0x00}), (Outcome{0, {0x90, 0x00}}));
    waits = fake.Calls(Call::GetStatusChange);
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[0].arg2, pcsc::kStatePresent);
    EXPECT_EQ(waits[1].arg2, 0x00050122u);

    // A failure that leaves the preset: one call.
    fake.ClearCalls();
    fake.ScriptStatusChange({{pcsc::kUnknownReader, std::nullopt}});
    EXPECT_EQ(Exec({0x20, 0x12, 0x01, 0x00}), (Outcome{0, {0x64, 0x00}}));
    EXPECT_EQ(fake.Count(Call::GetStatusChange), 1u);
}

// A successful wait proves only that something changed. 0x122 has PRESENT (0x20) set and EMPTY
// (0x10) clear, so the card is still there and the executor has to wait again instead of reporting
// a removal.
TEST_F(DeviceTest, EjectWakeWithoutEmptyIsNoRemoval) {
    UseReader(kReader, true, kAtr);
    const Bytes eject = {0x20, 0x15, 0x01, 0x00, 0x01, 0x0A};
    fake.ScriptStatusChange({{pcsc::kTimeout, 0x00000122}, {pcsc::kSuccess, 0x00000122}, {pcsc::kTimeout, 0x122}});
    EXPECT_EQ(Exec(eject), (Outcome{0, {0x62, 0x00}}));
    // The first wait times out, the second wakes without a removal, and the one repeat times out,
    // which ends the command with 62 00.
    EXPECT_EQ(fake.Count(Call::GetStatusChange), 3u);

    // Every wake without EMPTY and a clock that stands still: the repeats are bounded.
    platform::ScopedTiming timing;
    // With the time standing still the remaining time never shrinks, so only the count of repeats
    // can end the loop.
    timing->monotonic = [] { return timespec{100, 0}; };
    fake.ClearCalls();
    fake.ScriptStatusChange({{pcsc::kSuccess, 0x00000122}});
    EXPECT_EQ(Exec(eject), (Outcome{0, {0x62, 0x00}}));
    // Two regular waits, then the full number of repeats, each with the undiminished 10000 ms.
    EXPECT_EQ(fake.Count(Call::GetStatusChange), 2u + kEjectRemovalRepeats);
    for (uint32_t t : Timeouts(fake)) EXPECT_EQ(t, 10000u);

    // A clock that moves: each repeat gets what is left.
    long now = 100000;
    // The clock advances three seconds with each reading. The value is kept in milliseconds and
    // split into the seconds and nanoseconds of a timespec.
    timing->monotonic = [&now] {
        now += 3000;
        return timespec{now / 1000, (now % 1000) * 1000000};
    };
    fake.ClearCalls();
    fake.ScriptStatusChange({{pcsc::kSuccess, 0x00000122}});
    EXPECT_EQ(Exec(eject), (Outcome{0, {0x62, 0x00}}));
    // After the two regular waits the repeats get 10000 less 3000 for each further reading: 7000,
    // 4000, 1000. The next reading would leave -2000, so the command stops there, before the limit
    // on repeats matters.
    EXPECT_EQ(Timeouts(fake), (std::vector<uint32_t>{10000, 10000, 7000, 4000, 1000}));

    // Without a time nothing repeats.
    fake.ClearCalls();
    fake.ScriptStatusChange({{pcsc::kSuccess, 0x00000122}});
    EXPECT_EQ(Exec({0x20, 0x15, 0x01, 0x00}), (Outcome{0, {0x90, 0x00}}));
    EXPECT_EQ(fake.Count(Call::GetStatusChange), 2u);
}

// Each row changes one step of REQUEST: the held connection's state, the connect, the type read or
// the ATR read. Besides the answer, the test follows the handle, because each way out must either
// keep the connection and record it or release it.
TEST_F(DeviceTest, RequestIccOutcomes) {
    struct Case {
        const char* name;
        bool held;
        uint32_t state;          // of the held connection
        uint32_t statusCode;     // of its Status call
        uint32_t connect;        // scripted Connect result
        uint32_t type;           // scripted type read result
        // In these rows type 1 leads to 90 01 and type 2 to 90 00, the memory card's answer.
        Bytes typeByte;
        uint32_t atrCode;
        Bytes atr;
        uint32_t protocol;
        // P2 0 asks for the status word only; P2 2 asks for the historical bytes in front of it.
        uint8_t p2;
        Outcome expected;
        bool heldAfter;
    };
    // T0 is 78: three interface bytes (13 00 00) and eight historical bytes, so these start at
    // offset 5. The final 0x99 is the check byte and must not appear in the answer.
    const Bytes t1Atr = {0x3B, 0x78, 0x13, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x99};
    // A failure code without a row of its own, used for the paths that treat it as a general
    // error.
    const uint32_t ok = pcsc::kSuccess, other = 0x80100017;
    // The short ATRs announce 15 historical bytes but end early, so the copy has to stop at the
    // real end. With 41 42 present, protocol 1 returns both, while protocol 2 takes the last one
    // as the check byte and returns 41. With nothing after T0 the count must stay at zero and not
    // go below it. A failed ATR read keeps the connection unless the card was removed.
    const Case cases[] = {
        {"held powered", true, pcsc::kPowered, ok, ok, ok, {1}, ok, kAtr, 1, 0, {0, {0x62, 0x01}}, true},
        {"held specific", true, pcsc::kSpecific, ok, ok, ok, {1}, ok, kAtr, 1, 0, {0, {0x62, 0x01}}, true},
        {"held swallowed", true, pcsc::kSwallowed, ok, ok, ok, {1}, ok, kAtr, 1, 0, {0, {0x90, 0x01}}, true},
        {"held removed", true, pcsc::kSpecific, pcsc::kRemovedCard, ok, ok, {1}, ok, kAtr, 1, 0, {0, {0x90, 0x01}}, true},
        {"no card", false, 0, ok, pcsc::kNoSmartcard, ok, {1}, ok, kAtr, 1, 0, {0, {0x64, 0xA1}}, false},
        {"unpowered", false, 0, ok, pcsc::kUnpoweredCard, ok, {1}, ok, kAtr, 1, 0, {0, {0x64, 0xA2}}, false},
        {"sharing", false, 0, ok, pcsc::kSharingViolation, ok, {1}, ok, kAtr, 1, 0, {0, {0x64, 0x00}}, false},
        {"type removed", false, 0, ok, ok, pcsc::kRemovedCard, {1}, ok, kAtr, 1, 0, {0, {0x64, 0xA1}}, false},
        {"type other", false, 0, ok, ok, other, {1}, ok, kAtr, 1, 0, {-127, {0x6F, 0x00}}, false},
        {"memory type", false, 0, ok, ok, ok, {2}, ok, kAtr, 1, 0, {0, {0x90, 0x00}}, true},
        {"atr other", false, 0, ok, ok, ok, {1}, other, kAtr, 1, 0, {0, {0x6F, 0x00}}, true},
        {"atr removed", false, 0, ok, ok, ok, {1}, pcsc::kRemovedCard, kAtr, 1, 0, {0, {0x64, 0xA1}}, false},
        {"T=1 historical", false, 0, ok, ok, ok, {1}, ok, t1Atr, 2, 2, {0, {1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x01}}, true},
        {"short ATR", false, 0, ok, ok, ok, {1}, ok, {0x3B, 0x0F, 0x41, 0x42}, 1, 2, {0, {0x41, 0x42, 0x90, 0x01}}, true},
        {"short ATR T=1", false, 0, ok, ok, ok, {1}, ok, {0x3B, 0x0F, 0x41, 0x42}, 2, 2, {0, {0x41, 0x90, 0x01}}, true},
        {"two bytes", false, 0, ok, ok, ok, {1}, ok, {0x3B, 0x0F}, 2, 2, {0, {0x90, 0x01}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new layer and device for each row, so that no handle or unused scripted result reaches
        // the next one.
        fakepcsc::FakePcsc pcsc;
        fakepcsc::Reader& reader = pcsc.AddReader(kReader, true, c.atr);
        reader.protocol = c.protocol;
        reader.state = c.state;
        reader.attributes[pcsc::kAttrIccTypePerAtr] = {c.typeByte, c.type};
        if (c.atrCode != ok) reader.attributes[pcsc::kAttrAtrString] = {{}, c.atrCode};
        CPCSCDevice d(pcsc, VENDOR_EMPTY_FOLDER);
        ChooseReader(pcsc, d, kReader);
        int64_t old = 0;
        // Puts the device into the state an earlier REQUEST would have left, with the handle and
        // its protocol set together.
        if (c.held) {
            old = d.Data.CardHandle = pcsc.OpenHandle(kReader, c.protocol);
            d.Data.ActiveProtocol = static_cast<int32_t>(c.protocol);
        }
        if (c.statusCode != ok) pcsc.Script(Call::Status, {c.statusCode});
        if (c.connect != ok) pcsc.Script(Call::Connect, {c.connect});
        EXPECT_EQ(Exchange(d, {0x20, 0x12, 0x01, c.p2, 0x00}, 64), c.expected);
        EXPECT_EQ(d.Data.CardHandle != 0, c.heldAfter);
        // Compares the device's record with the layer's own count. A handle forgotten by the
        // device but still open would show here.
        EXPECT_EQ(pcsc.OpenHandles(), c.heldAfter ? 1 : 0);
        if (c.heldAfter) {
            EXPECT_EQ(d.Data.ActiveProtocol, static_cast<int32_t>(c.protocol));
        } else {
            // -1 marks that no card protocol is active, and it has to be reset whenever the handle
            // is given up.
            EXPECT_EQ(d.Data.ActiveProtocol, -1);
        }
        // 62 01 means that the card was already active, so the very same handle must survive. In
        // the other held rows the old connection is stale and is replaced.
        if (c.held && c.expected.answer == Bytes{0x62, 0x01}) {
            EXPECT_EQ(d.Data.CardHandle, old);
            EXPECT_EQ(pcsc.Count(Call::Disconnect), 0u);
        } else if (c.held) {
            EXPECT_NE(d.Data.CardHandle, old);
            ASSERT_GE(pcsc.Count(Call::Disconnect), 1u);
            // The stale handle is the first one to be released.
            EXPECT_EQ(pcsc.Calls(Call::Disconnect)[0].handle, old);
        }
        for (const auto& connect : pcsc.Calls(Call::Connect)) {
            EXPECT_EQ(connect.arg1, pcsc::kShareShared);
            EXPECT_EQ(connect.arg2, pcsc::kProtocolT0 | pcsc::kProtocolT1);
        }
    }
}

// With P1 00 the command resets the terminal alone and makes no PC/SC call. With P1 01 and P2 01
// it activates the card and returns its ATR.
TEST_F(DeviceTest, ResetCtOnTheFake) {
    fakepcsc::Reader& reader = UseReader(kReader, true, kAtr);
    reader.attributes[pcsc::kAttrIccTypePerAtr] = {{1}};
    EXPECT_EQ(Exec({0x20, 0x11, 0x00, 0x00}), (Outcome{0, {0x90, 0x00}}));
    EXPECT_TRUE(fake.Calls().empty());
    // The inner answer (ATR and status word, 7 bytes) does not fit into 6.
    EXPECT_EQ(Exec({0x20, 0x11, 0x01, 0x01}, 6), (Outcome{0, {0x67, 0x00}}));
    // The answer did not fit, but the card was activated before that was known, and the connection
    // stays held.
    EXPECT_NE(device.Data.CardHandle, 0);
    // Held now: reported from the held connection without a probe.
    fake.ClearCalls();
    EXPECT_EQ(Exec({0x20, 0x11, 0x01, 0x01}, 7), (Outcome{0, Cat({kAtr, {0x90, 0x01}})}));
    EXPECT_EQ(fake.Count(Call::Connect), 0u);
    // The same limit applies when the card is already held: 5 ATR bytes and 2 status bytes need 7.
    EXPECT_EQ(Exec({0x20, 0x11, 0x01, 0x01}, 6), (Outcome{0, {0x67, 0x00}}));
}

// A DIRECT connect also succeeds on an empty reader, so success does not prove that a card is
// there. The first row must still answer 64 A1. Failures outside the expected ones return -127
// together with 6F 00.
TEST_F(DeviceTest, DeactivateOutcomes) {
    struct Case {
        const char* name;
        bool card;
        uint32_t connect, disconnect;
        Outcome expected;
    };
    const Case cases[] = {
        {"no card, DIRECT succeeds", false, pcsc::kSuccess, pcsc::kSuccess, {0, {0x64, 0xA1}}},
        {"DIRECT sharing violation", true, pcsc::kSharingViolation, pcsc::kSuccess, {0, {0x64, 0xA1}}},
        {"DIRECT other", true, 0x80100017, pcsc::kSuccess, {-127, {0x6F, 0x00}}},
        {"Disconnect fails", true, pcsc::kSuccess, 0x80100017, {-127, {0x6F, 0x00}}},
        {"card", true, pcsc::kSuccess, pcsc::kSuccess, {0, {0x90, 0x00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakepcsc::FakePcsc pcsc;
        pcsc.AddReader(kReader, c.card, kAtr);
        if (c.connect != pcsc::kSuccess) pcsc.Script(Call::Connect, {c.connect});
        if (c.disconnect != pcsc::kSuccess) pcsc.Script(Call::Disconnect, {c.disconnect});
        CPCSCDevice d(pcsc, VENDOR_EMPTY_FOLDER);
        ChooseReader(pcsc, d, kReader);
        EXPECT_EQ(Exchange(d, {0x20, 0x14, 0x01, 0x00, 0x00}, 64), c.expected);
        for (const auto& connect : pcsc.Calls(Call::Connect)) EXPECT_EQ(connect.arg1, pcsc::kShareDirect);
        // The DIRECT connection to an empty reader is released, not leaked.
        if (c.disconnect == pcsc::kSuccess) {
            EXPECT_EQ(pcsc.OpenHandles(), 0);
        }
    }
}

// One scripted failure per row. A card that is already gone counts as success with the warning 90
// 01, while an unpowered one gives 64 A2.
TEST_F(DeviceTest, EjectOutcomes) {
    struct Case {
        const char* name;
        Call call;
        uint32_t code;
        bool held;
        Outcome expected;
    };
    const Case cases[] = {
        {"EXCLUSIVE sharing violation", Call::Connect, pcsc::kSharingViolation, false, {0, {0x6F, 0x00}}},
        {"EXCLUSIVE no card", Call::Connect, pcsc::kNoSmartcard, false, {0, {0x90, 0x01}}},
        {"EXCLUSIVE unpowered", Call::Connect, pcsc::kUnpoweredCard, false, {0, {0x64, 0xA2}}},
        {"EJECT release fails", Call::Disconnect, 0x80100017, false, {-127, {0x6F, 0x00}}},
        {"EJECT release removed", Call::Disconnect, pcsc::kRemovedCard, false, {0, {0x90, 0x01}}},
        {"held release removed", Call::Disconnect, pcsc::kRemovedCard, true, {0, {0x90, 0x01}}},
        {"held release unpowered", Call::Disconnect, pcsc::kUnpoweredCard, true, {0, {0x64, 0xA2}}},
        {"held release other, then ejected", Call::Disconnect, 0x80100017, true, {0, {0x90, 0x00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakepcsc::FakePcsc pcsc;
        pcsc.AddReader(kReader, true, kAtr);
        // The scripted code hits only the first such call. In the held rows that is the release of
        // the old connection, so in the last row the later release with eject succeeds and the
        // answer is 90 00.
        pcsc.Script(c.call, {c.code});
        CPCSCDevice d(pcsc, VENDOR_EMPTY_FOLDER);
        ChooseReader(pcsc, d, kReader);
        if (c.held) d.Data.CardHandle = pcsc.OpenHandle(kReader);
        EXPECT_EQ(Exchange(d, {0x20, 0x15, 0x01, 0x00}, 64), c.expected);
        // Ejecting needs the card to itself, so no other sharing mode may be used.
        for (const auto& connect : pcsc.Calls(Call::Connect)) EXPECT_EQ(connect.arg1, pcsc::kShareExclusive);
    }
    // The removal wait fails.
    UseReader(kReader, true, kAtr);
    fake.ScriptStatusChange({{0x80100017, std::nullopt}});
    EXPECT_EQ(Exec({0x20, 0x15, 0x01, 0x00}), (Outcome{-127, {0x6F, 0x00}}));
    const auto releases = fake.Calls(Call::Disconnect);
    ASSERT_EQ(releases.size(), 1u);
    // The card was already ejected when the wait failed. The single release shows that the error
    // path does not disconnect a second time.
    EXPECT_EQ(releases[0].arg1, pcsc::kEjectCard);
}

}  // namespace
