// The executor base on the fake layer: card activation, the ATR read and the error mapping.
#include <gtest/gtest.h>

#include "duror/common/cbcscommand.h"
#include "duror/common/creaderfeatures.h"
#include "duror/duror/cpcscexecutable.h"
#include "testing/fake_pcsc/fakepcsc.h"
#include "testing/logcapture/logcapture.h"
#include "tests/duror_pcsc/pcsc_fixture.h"

namespace {

using fakepcsc::Call;
constexpr const char* kReader = "Some Reader 0";

class ExecutableTest : public logcapture::LogCaptureTest {
protected:
    ExecutableTest() : data(&fake) {
        fake.AddReader(kReader, true, {0x3B, 0x02, 0x14, 0x50});
        fake.EstablishContext(&data.Context);
        data.ReaderName = kReader;
        fake.ClearCalls();
    }
    fakepcsc::FakePcsc fake;
    CPCSCData data;
    CBCSCommand command;
    CReaderFeatures features;
};

TEST_F(ExecutableTest, BaseExecuteReturnsZero) {
    ResponseBuffer r(16);
    CPCSCExecutable e(&command, &r.response, &data, &features);
    EXPECT_EQ(e.ExecuteCmd(), 0);
    EXPECT_TRUE(fake.Calls().empty());
}

TEST_F(ExecutableTest, HeldConnectionIsActivatedWithoutACall) {
    data.CardHandle = fake.OpenHandle(kReader);
    fake.ClearCalls();
    ResponseBuffer r(16);
    CPCSCExecutable e(&command, &r.response, &data, &features);
    EXPECT_TRUE(e.IsCardActivated());
    EXPECT_EQ(r.response.GetDataLen(), 16);
    EXPECT_EQ(r.bytes, Bytes(16, 0xEE));
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"CPCSCExecutable::IsCardActivated entering!",
                                                        "(CPCSCExecutable::IsCardActivated) Card is activated!"}));
}

TEST_F(ExecutableTest, ProbeResultDecidesTheStatusWord) {
    struct Case {
        uint32_t probe;
        Bytes answer;
        const char* text;
    };
    const Case cases[] = {
        {pcsc::kRemovedCard, {0x64, 0xA1}, "(CPCSCExecutable::IsCardActivated) Card Removed!"},
        {pcsc::kNoSmartcard, {0x64, 0xA1}, "(CPCSCExecutable::IsCardActivated) Card Removed!"},
        {pcsc::kSuccess, {0x64, 0xA2},
         "(CPCSCExecutable::IsCardActivated) There is a Card in the reader, but not activated!"},
        {pcsc::kUnpoweredCard, {0x69, 0x00}, "(CPCSCExecutable::IsCardActivated) Other Error!"},
        {pcsc::kNoService, {0x69, 0x00}, "(CPCSCExecutable::IsCardActivated) Other Error!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.probe);
        fake.ClearCalls();
        log.Clear();
        fake.Script(Call::Connect, {c.probe});
        ResponseBuffer r(16);
        CPCSCExecutable e(&command, &r.response, &data, &features);
        EXPECT_FALSE(e.IsCardActivated());
        EXPECT_EQ(r.Answer(), c.answer);
        EXPECT_EQ(data.CardHandle, 0);
        EXPECT_EQ(fake.OpenHandles(), 0);  // a successful probe is released
        const auto connects = fake.Calls(Call::Connect);
        ASSERT_EQ(connects.size(), 1u);
        EXPECT_EQ(connects[0].arg1, pcsc::kShareShared);
        EXPECT_EQ(connects[0].arg2, pcsc::kProtocolT0 | pcsc::kProtocolT1);
        EXPECT_EQ(connects[0].reader, kReader);
        const auto disconnects = fake.Calls(Call::Disconnect);
        ASSERT_EQ(disconnects.size(), c.probe == pcsc::kSuccess ? 1u : 0u);
        if (!disconnects.empty()) {
            EXPECT_EQ(disconnects[0].arg1, pcsc::kLeaveCard);
        }
        logcapture::LogLine line;
        ASSERT_TRUE(log.Find("SCardConnect: lResult = %x", &line));
        EXPECT_EQ(line.code, c.probe);
        EXPECT_TRUE(log.Contains(4, c.text));
    }
}

TEST_F(ExecutableTest, SharedCheckNamesTheCallersClass) {
    ResponseBuffer r(16);
    fake.Script(Call::Connect, {pcsc::kRemovedCard});
    EXPECT_FALSE(CPCSCExecutable::IsCardActivated("CPCSCDeviceSecureSpe", &data, &r.response));
    EXPECT_TRUE(log.Contains("CPCSCDeviceSecureSpe::IsCardActivated entering!"));
    EXPECT_TRUE(log.Contains("(CPCSCDeviceSecureSpe::IsCardActivated) Card Removed!"));
}

struct AtrCase {
    const char* name;
    Bytes type;        // the type attribute's bytes
    uint32_t typeCode;  // or its code
    Bytes atr;
    uint32_t atrCode;
    bool flagBefore;
    int8_t result;
    bool flagAfter;
    Bytes answer;        // the response's bytes when the result is -1
    uint32_t atrLength;  // when the result is 0
};

TEST_F(ExecutableTest, ReadAtrTable) {
    const AtrCase cases[] = {
        {"processor card keeps false", {0x01}, 0, {0x3B, 0x02, 0x14, 0x50}, 0, false, 0, false, {}, 4},
        {"processor card keeps true", {0x01}, 0, {0x3B, 0x02, 0x14, 0x50}, 0, true, 0, true, {}, 4},
        {"memory card by ATR", {0x01}, 0, {0x3B, 0x02, 0x92, 0x50}, 0, false, 0, true, {}, 4},
        {"memory card by type", {0x02}, 0, {0x3B, 0x02, 0x14, 0x50}, 0, false, 0, true, {}, 4},
        {"short ATR reads no stale byte", {0x01}, 0, {0x3B, 0x02}, 0, false, 0, false, {}, 2},
        {"type: removed", {}, pcsc::kRemovedCard, {0x3B}, 0, false, -1, false, {0x64, 0xA1}, 0},
        {"type: unpowered", {}, pcsc::kUnpoweredCard, {0x3B}, 0, false, -1, false, {0x64, 0xA2}, 0},
        {"type: other", {}, pcsc::kNotTransacted, {0x3B}, 0, false, -1, false, {0x64, 0x00}, 0},
        {"type: 4-byte value", {0x01, 0x02, 0x03, 0x04}, 0, {0x3B}, 0, false, -1, false, {0x64, 0x00}, 0},
        {"ATR: no card", {0x01}, 0, {}, pcsc::kNoSmartcard, false, -1, false, {0x64, 0xA1}, 0},
        {"ATR: buffer", {0x01}, 0, {}, pcsc::kInsufficientBuffer, false, -1, false, {0x64, 0x00}, 0},
    };
    for (const AtrCase& c : cases) {
        SCOPED_TRACE(c.name);
        fakepcsc::Reader* reader = fake.FindReader(kReader);
        reader->attributes.clear();
        reader->attributes[pcsc::kAttrIccTypePerAtr] = {c.type, c.typeCode};
        reader->attributes[pcsc::kAttrAtrString] = {c.atr, c.atrCode};
        data.CardHandle = fake.OpenHandle(kReader);
        ResponseBuffer r(40);
        r.bytes[2] = 0x92;  // a stale memory-card byte that only an ATR of 3 bytes may replace
        // A one-byte type buffer of its own allocation: an overrun fails under AddressSanitizer.
        Exact type(Bytes{0x00});
        uint32_t typeLength = 1;
        uint32_t atrLength = 0;
        bool flag = c.flagBefore;
        CPCSCExecutable e(&command, &r.response, &data, &features);
        EXPECT_EQ(e.ReadATR(&atrLength, &typeLength, type.data.get(), &flag), c.result);
        EXPECT_EQ(flag, c.flagAfter);
        if (c.result == 0) {
            EXPECT_EQ(r.response.GetDataLen(), 40);
            EXPECT_EQ(atrLength, c.atrLength);
            EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.begin() + atrLength), c.atr);
        } else {
            EXPECT_EQ(r.Answer(), c.answer);
        }
        const auto reads = fake.Calls(Call::GetAttrib);
        ASSERT_GE(reads.size(), 1u);
        EXPECT_EQ(reads[0].arg1, pcsc::kAttrIccTypePerAtr);
        EXPECT_EQ(reads[0].arg2, 1u);  // the caller's type length, not the response capacity
        if (reads.size() > 1) {
            EXPECT_EQ(reads[1].arg1, pcsc::kAttrAtrString);
            EXPECT_EQ(reads[1].arg2, 40u);
        }
        fake.ClearCalls();
    }
}

TEST_F(ExecutableTest, MapSCardErrorWritesOnlyCardStateCodes) {
    const struct {
        uint32_t code;
        int8_t result;
        Bytes answer;
    } cases[] = {
        {pcsc::kRemovedCard, 0, {0x64, 0xA1}}, {pcsc::kNoSmartcard, 0, {0x64, 0xA1}},
        {pcsc::kUnpoweredCard, 0, {0x64, 0xA2}}, {pcsc::kSuccess, -1, Bytes(4, 0xEE)},
        {pcsc::kSharingViolation, -1, Bytes(4, 0xEE)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ResponseBuffer r(4);
        CPCSCExecutable e(&command, &r.response, &data, &features);
        EXPECT_EQ(e.MapSCardError(c.code), c.result);
        EXPECT_EQ(r.Answer(), c.answer);
    }
}

TEST_F(ExecutableTest, ClearForgetsAndReleaseDisconnectsFirst) {
    ResponseBuffer r(4);
    CPCSCExecutable e(&command, &r.response, &data, &features);
    data.CardHandle = fake.OpenHandle(kReader);
    e.ClearCardHandle();
    EXPECT_EQ(data.CardHandle, 0);
    EXPECT_EQ(data.ActiveProtocol, -1);
    EXPECT_EQ(fake.OpenHandles(), 1);
    EXPECT_TRUE(fake.Calls().empty());

    data.CardHandle = fake.OpenHandle(kReader);
    data.ActiveProtocol = 2;
    e.ReleaseCardHandle();
    EXPECT_EQ(data.CardHandle, 0);
    EXPECT_EQ(data.ActiveProtocol, -1);
    EXPECT_EQ(fake.OpenHandles(), 1);  // only the one forgotten above
    ASSERT_EQ(fake.Count(Call::Disconnect), 1u);
    EXPECT_EQ(fake.Calls(Call::Disconnect)[0].arg1, pcsc::kLeaveCard);
}

}  // namespace
