// The four commands through the PC/SC device's dispatcher.
#include <gtest/gtest.h>

#include <string>

#include "duror/common/cpcscdevice.h"
#include "tests/duror_pin/pin_fixture.h"

namespace {

// Both tests share one device whose reader name, card handle and module name are preset, so a
// command goes straight to the dispatcher without a connect step.
class RoutingTest : public logcapture::LogCaptureTest {
protected:
    RoutingTest() {
        fake.AddReader(kReader, true, {0x3B, 0x02, 0x14, 0x50});
        device.Data.ReaderName = kReader;
        device.Data.CardHandle = fake.OpenHandle(kReader);
        device.Features.SecurePinEntryModule = "SprStandIn.dll";
        // FindReader's result is dereferenced, so the reader has to be added first. The handler
        // answers 90 00 to whatever arrives, which leaves the recorded Control calls as the
        // evidence of the path a command took.
        fake.FindReader(kReader)->control = [](uint32_t, const Bytes&) { return Bytes{0x90, 0x00}; };
    }
    // Also checks that the dispatcher returns 0. A refused command returns 0 too, so a refusal
    // such as 6D 00 shows only in the answer bytes.
    Bytes Exchange(const Bytes& command) {
        CommandBuffer c(command);
        ResponseBuffer r(64);
        EXPECT_EQ(device.ExecuteCmd(&c.command, &r.response), 0);
        return r.Answer();
    }

    // Has to stand before device, which takes it in its initialiser; members are destroyed in
    // reverse order, so it also outlives the device.
    fakepcsc::FakePcsc fake;
    CPCSCDevice device{fake, kPinFolder};
};

// Tag 52 with length 0F, which covers the 15 bytes after it.
const Bytes kPin = {0x52, 0x0F, 0x42, 0x06, 0x00, 0x20, 0x00, 0x01, 0x08, 0x24, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};


TEST_F(RoutingTest, Verifications) {
    StandIn spr(kPinFolder + "/libSprStandIn.so");
    // Called once and not per round, because the record read at the end is a total over the whole
    // loop.
    spr.Get<SprResetFn>("spr_reset")();
    for (bool provider : {false, true}) {
        device.Features.UseSecurePinEntryModule = provider;
        for (uint8_t ins : {uint8_t{0x18}, uint8_t{0x19}}) {
            SCOPED_TRACE(std::to_string(provider) + " " + std::to_string(ins));
            // The counts below are exact numbers for one command, so calls and log lines of the
            // round before must go.
            fake.ClearCalls();
            log.Clear();
            EXPECT_EQ(Exchange(Apdu(ins, kPin)), (Bytes{0x90, 0x00}));
            const std::string cls = ins == 0x18 ? "CBCSCommand_PerformVerification" : "CBCSCommand_ModifyVerification";
            const auto controls = fake.Calls(fakepcsc::Call::Control);
            EXPECT_EQ(log.Count("(" + cls + "::ExecuteCmd) Use secure pin entry service provider!"), provider ? 1u : 0u);
            // The sum over both classes catches a line logged by the wrong command's class, which
            // the count above would miss.
            EXPECT_EQ(log.Count("(CBCSCommand_PerformVerification::ExecuteCmd) Use secure pin entry service provider!") +
                          log.Count("(CBCSCommand_ModifyVerification::ExecuteCmd) Use secure pin entry service provider!"),
                      provider ? 1u : 0u);
            // ASSERT and not EXPECT, since controls[0] is read next and must exist.
            ASSERT_EQ(controls.size(), provider ? 0u : 1u);
            if (!provider) {
                EXPECT_EQ(controls[0].data[0], ins == 0x18 ? 0x6D : 0x6E);
            }
        }
    }
    SprRecord r{};
    spr.Get<SprRecordFn>("spr_record")(&r);
    // One of each: instructions 18 and 19 reach the module only in the two rounds with the
    // provider on.
    EXPECT_EQ(r.verifyCalls, 1);
    EXPECT_EQ(r.modifyCalls, 1);
    EXPECT_TRUE(spr.Unloaded());
}

TEST_F(RoutingTest, InputAndOutputOnlyWithTheDialog) {
    StandIn ostmera(kPinFolder + "/libOstmera.so");
    ostmera.Get<OstmeraResetFn>("ostmera_reset")();
    ostmera.Get<OstmeraScriptFn>("ostmera_script")(1, nullptr, 1, 0x9000);
    const Bytes input = {0x20, 0x16, 0x50, 0x00, 0x00};
    // Body length 05 covers tag 50, its length 03 and the three bytes 41 42 43.
    const Bytes output = {0x20, 0x17, 0x40, 0x00, 0x05, 0x50, 0x03, 0x41, 0x42, 0x43};
    // The same two commands run with the flag off and then on, so the flag alone accounts for 6D
    // 00 turning into 90 00.
    device.Features.UseIODialog = false;
    EXPECT_EQ(Exchange(input), (Bytes{0x6D, 0x00}));
    EXPECT_EQ(Exchange(output), (Bytes{0x6D, 0x00}));
    EXPECT_FALSE(log.Contains("(CBCSCommand_Input::ExecuteCmd) Ostmera Dll Dialog Invisible"));
    device.Features.UseIODialog = true;
    EXPECT_EQ(Exchange(input), (Bytes{0x90, 0x00}));
    EXPECT_EQ(Exchange(output), (Bytes{0x90, 0x00}));
    OstmeraRecord r{};
    ostmera.Get<OstmeraRecordFn>("ostmera_record")(&r);
    EXPECT_EQ(r.calls, 2);
    EXPECT_EQ(r.mode, 17);
    // Counted over the whole test: neither the refused commands nor the ones shown in the dialog
    // go to the reader.
    EXPECT_EQ(fake.Count(fakepcsc::Call::Control) + fake.Count(fakepcsc::Call::Transmit), 0u);
    EXPECT_TRUE(ostmera.Unloaded());
}

}  // namespace
