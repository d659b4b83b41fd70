// Both PIN paths against pcscd with vpcd: the probe, the control code on a real reader, and the
// context and handle as the provider receives them.
#include <gtest/gtest.h>

#include <string>

#include "duror/common/cbcscommand.h"
#include "duror/common/cpcscdata.h"
#include "duror/common/creaderfeatures.h"
#include "duror/duror/cpcscdevicesecurespe.h"
#include "duror/duror/cpcscdevicesecurestd.h"
#include "tests/duror_pcsc/stack_fixture.h"
#include "tests/duror_pin/pin_fixture.h"

namespace {

const Bytes kVerify = {0x20, 0x18, 0x01, 0x00, 0x14, 0x80, 0x01, 0x1E, 0x52, 0x0F, 0x42, 0x06, 0x00, 0x20,
                       0x00, 0x01, 0x08, 0x24, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

class PinStackTest : public StackTest {
protected:
    void SetUp() override {
        StackTest::SetUp();
        data.Context = context;
        data.ReaderName = vicc::kReader0;
        data.VendorFolder = kPinFolder;
        features.SecurePinEntryModule = "SprStandIn.dll";
        ASSERT_TRUE(spr.IsOpen() && travlin.IsOpen());
        spr.Get<SprResetFn>("spr_reset")();
        travlin.Get<TravlinResetFn>("travlin_reset")();
    }
    void TearDown() override {
        if (data.CardHandle) api.Disconnect(data.CardHandle, pcsc::kLeaveCard);
        data.CardHandle = 0;
        EXPECT_TRUE(spr.Unloaded());
        EXPECT_TRUE(travlin.Unloaded());
        StackTest::TearDown();
    }
    void Hold() {
        uint32_t protocol = 0;
        ASSERT_EQ(api.Connect(context, vicc::kReader0, pcsc::kShareShared, pcsc::kProtocolT0 | pcsc::kProtocolT1,
                              &data.CardHandle, &protocol),
                  pcsc::kSuccess);
    }
    // Runs one path; command ins 0x19 runs Modify.
    int8_t Run(bool provider, Bytes command, Bytes* answer) {
        const bool modify = command[1] == 0x19;
        CommandBuffer c(std::move(command));
        ResponseBuffer r(64);
        CPCSCDeviceSecureSpe spe(&data, &features);
        CPCSCDeviceSecureStd std(&data, &features);
        CPCSCDeviceSecure& path = provider ? static_cast<CPCSCDeviceSecure&>(spe) : std;
        const int8_t result = modify ? path.Modify(&c.command, &r.response) : path.Verify(&c.command, &r.response);
        *answer = r.Answer();
        return result;
    }
    static Bytes AsModify(Bytes b) {
        b[1] = 0x19;
        return b;
    }

    CPCSCData data{&platform::SystemPcsc()};
    CReaderFeatures features;
    StandIn spr{kPinFolder + "/libSprStandIn.so"};
    StandIn travlin{kPinFolder + "/libTravlin.so"};
};

TEST_F(PinStackTest, ProbeWithoutCard) {
    Bytes answer;
    for (bool provider : {false, true}) {
        EXPECT_EQ(Run(provider, kVerify, &answer), 0);
        EXPECT_EQ(answer, (Bytes{0x64, 0xA1}));
    }
}

TEST_F(PinStackTest, CardPresentNoneHeld) {
    Insert(kProcessorAtr);
    Bytes answer;
    EXPECT_EQ(Run(true, kVerify, &answer), 0);
    EXPECT_EQ(answer, (Bytes{0x64, 0xA2}));
    EXPECT_EQ(ExclusiveProbe(), pcsc::kSuccess);  // the probe was released

    // The PIN pad path releases its probe and asks on handle 0, which the client refuses itself.
    EXPECT_EQ(Run(false, kVerify, &answer), -127);
    EXPECT_EQ(answer, (Bytes{0x6F, 0x00}));
    EXPECT_TRUE(log.Contains("(CPCSCDeviceSecureStd::Verify) RequestICC Must be performed"));
    EXPECT_EQ(Run(false, AsModify(kVerify), &answer), -127);
    EXPECT_EQ(answer, Bytes{});
    EXPECT_EQ(ExclusiveProbe(), pcsc::kSuccess);
}

TEST_F(PinStackTest, HeldControlRefusedByTheReader) {
    Insert(kProcessorAtr);
    Hold();
    Bytes answer;
    EXPECT_EQ(Run(false, kVerify, &answer), -127);
    EXPECT_EQ(answer, (Bytes{0x6F, 0x00}));
    EXPECT_EQ(Run(false, AsModify(kVerify), &answer), -127);
    EXPECT_EQ(answer, Bytes{});
    TravlinRecord dialog{};
    travlin.Get<TravlinRecordFn>("travlin_record")(&dialog);
    ASSERT_EQ(dialog.count, 4);
    EXPECT_EQ(dialog.events[0].kind, 1);
    EXPECT_EQ(dialog.events[0].timeoutSeconds, 30);
    EXPECT_EQ(dialog.events[1].kind, 2);
    EXPECT_EQ(dialog.events[2].mode, 1);
    EXPECT_EQ(dialog.events[3].kind, 2);
}

TEST_F(PinStackTest, ProviderGetsContextAndHandleWhole) {
    Insert(kProcessorAtr);
    Hold();
    Bytes answer;
    EXPECT_EQ(Run(true, kVerify, &answer), 0);
    EXPECT_EQ(answer, (Bytes{0x90, 0x00}));
    SprRecord r{};
    spr.Get<SprRecordFn>("spr_record")(&r);
    ASSERT_EQ(r.connectCalls, 1);
    const uint8_t* c = r.connectData;
    const auto le32 = [](const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24; };
    EXPECT_EQ(static_cast<int64_t>(le32(c)), data.Context);
    EXPECT_EQ(static_cast<int64_t>(le32(c + 4)), data.CardHandle);
    EXPECT_EQ(c[8], 30);
}

TEST_F(PinStackTest, UnknownReaderIsAnotherCode) {
    data.ReaderName = "No Such Reader 00 00";
    Bytes answer;
    EXPECT_EQ(Run(true, kVerify, &answer), 0);
    EXPECT_EQ(answer, (Bytes{0x69, 0x00}));
    EXPECT_EQ(Run(false, kVerify, &answer), -128);
    EXPECT_EQ(answer, (Bytes{0x69, 0x00}));
}

}  // namespace
