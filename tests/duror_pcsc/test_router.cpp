// The card router and the processor path on the fake layer, with a recording stand-in of the
// memory-card emulator.
#include <gtest/gtest.h>

#include "duror/duror/cicccommand.h"
#include "duror/duror/cicccommand_common.h"
#include "duror/duror/cpcscdeviceproc.h"
#include "tests/duror_pcsc/device_fixture.h"

namespace {

using fakepcsc::Call;

// Answers 91 23 and returns -5, so that the router's own 0 shows; records the call count the
// fake had seen by then.
class RecordingEmulator : public CICCCommand {
public:
    explicit RecordingEmulator(const fakepcsc::FakePcsc& fake) : fake_(fake) {}
    int8_t ExecuteCmd(CBCSCommand*, CBCSResponse* response) override {
        ++calls;
        callsBefore = fake_.Calls();
        response->SetStatusWord(0x91, 0x23);
        return -5;
    }
    int calls = 0;
    std::vector<fakepcsc::CallRecord> callsBefore;

private:
    const fakepcsc::FakePcsc& fake_;
};

class RouterTest : public DeviceTest {
protected:
    Outcome Route(CICCCommand* emulator, uint16_t capacity = 64, const Bytes& apdu = {0x00, 0xA4, 0x04, 0x00}) {
        CommandBuffer c(apdu, 0, 2);
        ResponseBuffer r(capacity);
        CICCCommand_Common router(&c.command, &r.response, &device.Data, &device.Features, emulator);
        Outcome o;
        o.result = router.ExecuteCmd();
        o.answer = r.Answer();
        return o;
    }
    // The probe: one SHARED connect, released (LEAVE) before anything else happened.
    void ExpectProbeGoneFirst(const std::vector<fakepcsc::CallRecord>& calls) {
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[0].call, Call::Connect);
        EXPECT_EQ(calls[0].arg1, pcsc::kShareShared);
        EXPECT_EQ(calls[0].arg2, pcsc::kProtocolT0 | pcsc::kProtocolT1);
        EXPECT_EQ(calls[1].call, Call::GetAttrib);
        EXPECT_EQ(calls[1].arg1, pcsc::kAttrAtrString);
        EXPECT_EQ(calls[2].call, Call::Disconnect);
        EXPECT_EQ(calls[2].arg1, pcsc::kLeaveCard);
        EXPECT_NE(calls[2].handle, device.Data.CardHandle);
    }
};

TEST_F(RouterTest, RoutesByAtrAndFeatures) {
    struct Case {
        Bytes atr;
        bool sync, proc, emulator;
        enum { None, Emulator, Transmit } path;
        Outcome expected;
    };
    const Bytes k9000 = {0x90, 0x00};
    const Case cases[] = {
        {{0x3B, 0x04, 0x92, 0x23, 0x10, 0x91}, true, false, true, Case::Emulator, {0, {0x91, 0x23}}},
        {{0x3B, 0x04, 0xA2, 0x13, 0x10, 0x91}, true, false, true, Case::Emulator, {0, {0x91, 0x23}}},
        {{0x3B, 0x04, 0x49, 0x32, 0x43, 0x2E}, true, false, true, Case::Emulator, {0, {0x91, 0x23}}},
        {{0x3B, 0x04, 0x92, 0x23, 0x10, 0x91}, true, true, false, Case::None, {-1, Bytes(64, 0xEE)}},
        {{0x3B, 0x04, 0x92, 0x23, 0x10, 0x91}, false, true, true, Case::Transmit, {0, k9000}},
        {{0x3B, 0x03, 0x41, 0x42, 0x43}, true, true, true, Case::Transmit, {0, k9000}},
        {{0x3B, 0x00}, true, true, true, Case::Transmit, {0, k9000}},
        {{0x3B, 0x03, 0x41, 0x42, 0x43}, false, false, true, Case::None, {0, {0x6E, 0x00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.atr) + (c.sync ? " sync" : "") + (c.proc ? " proc" : ""));
        fakepcsc::FakePcsc pcsc;
        pcsc.AddReader(kReader, true, c.atr);
        CPCSCDevice d(pcsc, VENDOR_EMPTY_FOLDER);
        ChooseReader(pcsc, d, kReader);
        d.Data.CardHandle = pcsc.OpenHandle(kReader);
        d.Data.ActiveProtocol = 1;
        d.Features.SynchronousChipCards = c.sync;
        d.Features.ProcessorChipCards = c.proc;
        pcsc.ClearCalls();
        RecordingEmulator emulator(pcsc);
        CommandBuffer cmd({0x00, 0xA4, 0x04, 0x00}, 0, 2);
        ResponseBuffer r(64);
        CICCCommand_Common router(&cmd.command, &r.response, &d.Data, &d.Features, c.emulator ? &emulator : nullptr);
        EXPECT_EQ((Outcome{router.ExecuteCmd(), r.Answer()}), c.expected);
        EXPECT_EQ(emulator.calls, c.path == Case::Emulator ? 1 : 0);
        EXPECT_EQ(pcsc.Count(Call::Transmit), c.path == Case::Transmit ? 1u : 0u);
        if (c.path == Case::Emulator) {
            ExpectProbeGoneFirst(emulator.callsBefore);
            EXPECT_EQ(emulator.callsBefore.size(), 3u);
        } else {
            ExpectProbeGoneFirst(pcsc.Calls());
        }
        EXPECT_EQ(pcsc.OpenHandles(), 1);  // only the held connection
        EXPECT_EQ(pcsc.Count(Call::GetAttrib), 1u);  // no type read
    }
}

TEST_F(RouterTest, FailuresOfProbeAtrAndTransmit) {
    UseReader(kReader, true, {0x3B, 0x03, 0x41, 0x42, 0x43});
    device.Data.CardHandle = fake.OpenHandle(kReader);
    device.Features.ProcessorChipCards = true;
    fake.Script(Call::Connect, {pcsc::kNoSmartcard});
    EXPECT_EQ(Route(nullptr), (Outcome{-127, {0x6F, 0x00}}));
    fake.Script(Call::GetAttrib, {0x80100017});
    EXPECT_EQ(Route(nullptr), (Outcome{-127, {0x6F, 0x00}}));
    EXPECT_EQ(fake.OpenHandles(), 1);  // the probe is released on the failure
    fake.Script(Call::Transmit, {pcsc::kRemovedCard});
    EXPECT_EQ(Route(nullptr), (Outcome{0, {0x6F, 0x00}}));
    EXPECT_EQ(fake.Count(Call::Transmit), 1u);
    EXPECT_EQ(log.Count("CICCCommand_Common::ExecuteCmd"), 3u);
}

TEST_F(RouterTest, RefusesMissingObjectsAndSmallResponses) {
    UseReader(kReader, true, {0x3B, 0x03, 0x41, 0x42, 0x43});
    CommandBuffer c({0x00, 0xA4, 0x04, 0x00}, 0, 2);
    ResponseBuffer r(64), small(1);
    EXPECT_EQ(CICCCommand_Common(nullptr, &r.response, &device.Data, &device.Features, nullptr).ExecuteCmd(), -1);
    EXPECT_EQ(CICCCommand_Common(&c.command, nullptr, &device.Data, &device.Features, nullptr).ExecuteCmd(), -1);
    EXPECT_EQ(CICCCommand_Common(&c.command, &r.response, nullptr, &device.Features, nullptr).ExecuteCmd(), -1);
    EXPECT_EQ(CICCCommand_Common(&c.command, &r.response, &device.Data, nullptr, nullptr).ExecuteCmd(), -1);
    EXPECT_EQ(CICCCommand_Common(&c.command, &small.response, &device.Data, &device.Features, nullptr).ExecuteCmd(), -1);
    EXPECT_EQ(small.bytes, Bytes{0xEE});
    EXPECT_TRUE(fake.Calls().empty());
}

TEST_F(RouterTest, ProcessorPathProtocolsAndLengths) {
    fakepcsc::Reader& reader = UseReader(kReader, true, {0x3B, 0x8A, 0x80, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    device.Data.CardHandle = fake.OpenHandle(kReader);
    device.Features.ProcessorChipCards = true;
    for (int32_t protocol : {1, 2, -1, 0, 4}) {
        fake.ClearCalls();
        device.Data.ActiveProtocol = protocol;
        EXPECT_EQ(Route(nullptr), (Outcome{0, {0x90, 0x00}}));
        const auto sent = fake.Calls(Call::Transmit);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(static_cast<int32_t>(sent[0].arg2), protocol);
        EXPECT_EQ(sent[0].handle, device.Data.CardHandle);
        EXPECT_EQ(sent[0].data, (Bytes{0x00, 0xA4, 0x04, 0x00}));
    }
    Bytes twenty(20);
    for (size_t i = 0; i < twenty.size(); ++i) twenty[i] = static_cast<uint8_t>(i);
    for (const Bytes& answer : {Bytes{0x6A, 0x82}, twenty, Bytes{0x61, 0x10}}) {
        reader.transmit = [answer](const Bytes&) { return answer; };
        EXPECT_EQ(Route(nullptr), (Outcome{0, answer}));
    }
    // A status word alone fits into 2 bytes although the ATR has 14.
    reader.transmit = nullptr;
    EXPECT_EQ(Route(nullptr, 2), (Outcome{0, {0x90, 0x00}}));
    // An answer longer than the buffer is a transmission failure.
    reader.transmit = [twenty](const Bytes&) { return twenty; };
    EXPECT_EQ(Route(nullptr, 10), (Outcome{0, {0x6F, 0x00}}));
    // The ATR read never asks the service for more than it takes.
    fake.ClearCalls();
    reader.transmit = nullptr;
    EXPECT_EQ(Route(nullptr, 300), (Outcome{0, {0x90, 0x00}}));
    ASSERT_EQ(fake.Count(Call::GetAttrib), 1u);
    EXPECT_EQ(fake.Calls(Call::GetAttrib)[0].arg2, pcsc::kMaxAttribLength);
}

TEST(CICCCommand, BaseAnswersNothing) {
    CICCCommand base;
    CICCCommand copy(base);
    EXPECT_EQ(copy.ExecuteCmd(nullptr, nullptr), 0);
    CPCSCDeviceProc proc(nullptr);
    EXPECT_EQ(proc.ExecuteCmd(nullptr, nullptr), -1);
}

}  // namespace
