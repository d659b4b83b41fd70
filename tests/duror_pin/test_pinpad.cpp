// The reader PIN pad path on the fake layer with the PIN dialog stand-in: the control blocks it
// sends, the dialog around the control call, and the answers of probe and control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "duror/duror/cpcscdevicesecurestd.h"
#include "tests/duror_pin/pin_fixture.h"

namespace {


// Length 4, Format 2, position 6; with the inserted zero byte; after the workaround as well.
const Bytes kO = {0x52, 0x0F, 0x42, 0x06, 0x00, 0x20, 0x00, 0x01, 0x08, 0x24, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kO1 = {0x52, 0x10, 0x42, 0x00, 0x06, 0x00, 0x20, 0x00, 0x01, 0x08,
                   0x24, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kOw1 = {0x52, 0x10, 0x40, 0x00, 0x07, 0x00, 0x20, 0x00, 0x01, 0x08,
                    0x25, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kTimeout = {0x80, 0x01, 0x1E};

class PinPadTest : public PinTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(travlin.IsOpen());
        travlin.Get<TravlinResetFn>("travlin_reset")();
        // The control call sees what the dialog recorded up to then.
        fake.FindReader(kReader)->control = [this](uint32_t, const Bytes&) {
            travlin.Get<TravlinRecordFn>("travlin_record")(&atControl);
            return controlAnswer;
        };
    }
    void TearDown() override { EXPECT_TRUE(travlin.Unloaded()) << "the dialog library stayed loaded"; }
    void Hold() { data.CardHandle = fake.OpenHandle(kReader); }
    int8_t Run(bool modify, const Bytes& command, Bytes* answer, uint16_t capacity = 64) {
        CommandBuffer c(command);
        ResponseBuffer r(capacity);
        CPCSCDeviceSecureStd std(&data, &features);
        const int8_t result = modify ? std.Modify(&c.command, &r.response) : std.Verify(&c.command, &r.response);
        EXPECT_EQ(c.bytes, c.original);
        *answer = r.Answer();
        return result;
    }
    TravlinRecord Dialog() {
        TravlinRecord r{};
        travlin.Get<TravlinRecordFn>("travlin_record")(&r);
        return r;
    }

    StandIn travlin{kPinFolder + "/libTravlin.so"};
    TravlinRecord atControl{};
    Bytes controlAnswer = {0x90, 0x00};
};

TEST_F(PinPadTest, ControlBlocks) {
    Hold();
    struct Row {
        const char* name;
        bool modify;
        Bytes data;
        bool workaround;
        Bytes block;
        int32_t pinLength, timeout;
    };
    const Bytes modifyPin = Cat({{0x52, 0x10, 0x42, 0x06, 0x0E}, Bytes(13, 0x33)});
    const std::vector<Row> rows = {
        {"trailing timeout moves in front", false, Cat({kO, kTimeout}), false, Cat({{0x6D}, kTimeout, kO1}), 4, 30},
        {"with the workaround", false, Cat({kO, kTimeout}), true, Cat({{0x6D}, kTimeout, kOw1}), 4, 30},
        {"timeout in front", false, Cat({kTimeout, kO}), true, Cat({{0x6D}, kTimeout, kO1}), 4, 30},
        {"52 alone: not found, no workaround", false, kO, true, Cat({{0x6D}, kO1}), 4, 0},
        {"other object dropped, no move", false, Cat({kO, kTimeout, {0x50, 0x01, 0x41}}), false,
         Cat({{0x6D}, kO1, kTimeout}), 4, 0},
        {"modify", true, Cat({modifyPin, kTimeout}), false,
         Cat({{0x6E}, kTimeout, {0x52, 0x11, 0x42, 0x00, 0x06, 0x0E}, Bytes(13, 0x33)}), 4, 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        travlin.Get<TravlinResetFn>("travlin_reset")();
        fake.ClearCalls();
        atControl = {};
        features.Format2PINWorkAround = row.workaround;
        Bytes answer;
        EXPECT_EQ(Run(row.modify, Apdu(row.modify ? 0x19 : 0x18, row.data), &answer), 0);
        EXPECT_EQ(answer, (Bytes{0x90, 0x00}));
        const auto controls = fake.Calls(fakepcsc::Call::Control);
        ASSERT_EQ(controls.size(), 1u);
        EXPECT_EQ(controls[0].handle, data.CardHandle);
        EXPECT_EQ(controls[0].arg1, 0x330000u);
        EXPECT_EQ(controls[0].data, row.block);
        // Shown before the control call, closed after it.
        ASSERT_EQ(atControl.count, 1);
        EXPECT_EQ(atControl.events[0].kind, 1);
        EXPECT_EQ(atControl.events[0].mode, row.modify ? 1 : 0);
        EXPECT_EQ(atControl.events[0].pinLength, row.pinLength);
        EXPECT_EQ(atControl.events[0].timeoutSeconds, row.timeout);
        const TravlinRecord after = Dialog();
        ASSERT_EQ(after.count, 2);
        EXPECT_EQ(after.events[1].kind, 2);
    }
    EXPECT_EQ(log.Count("(CPCSCDeviceSecureStd::Verify) Format 2 PIN Block coding => we need the workaround"), 1u);
    EXPECT_EQ(log.Count("(CPCSCDeviceSecureStd::Verify) Return OK"), 5u);
    EXPECT_EQ(log.Count("(CPCSCDeviceSecureStd::Modify) This is a M52-4418 => Old SecurePinEntry handling!"), 1u);
    logcapture::LogLine line;
    ASSERT_TRUE(log.Find("CPCSCDeviceSecureStd::Verify", &line));
    EXPECT_EQ(FileBase(line.file), "pcscdevicesecurestd");
}

TEST_F(PinPadTest, RefusedCommands) {
    Hold();
    struct Row {
        const char* name;
        bool modify;
        Bytes command;
        Bytes answer;
    };
    const std::vector<Row> rows = {
        {"short", false, {0x20, 0x18}, {0x6A, 0x00}},
        {"P1", false, Apdu(0x18, kO, 0x02), {0x6A, 0x00}},
        {"P2", true, Apdu(0x19, kO, 0x01, 0x01), {0x6A, 0x00}},
        {"Lc mismatch", false, Cat({Apdu(0x18, kO), {0x00}}), {0x67, 0x00}},
        {"no data", false, {0x20, 0x18, 0x01, 0x00, 0x00}, {0x69, 0x00}},
        {"neither 80 nor 52", true, Apdu(0x19, {0x50, 0x01, 0x41}), {0x69, 0x00}},
        {"52 behind 80 not inside", false, Apdu(0x18, {0x80, 0x01, 0x1E, 0x52, 0x09, 0x42}), {0x69, 0x00}},
        {"80 past the data", true, Apdu(0x19, {0x80, 0x05, 0x1E}), {0x69, 0x00}},
        // The '52' object ends one byte before the end and holds the "trailing" 80 01: moved in
        // front of it, the data would pass 255 bytes.
        {"trailing three inside a long 52", false,
         Apdu(0x18, Cat({{0x52, 0xFC, 0x42, 0x06}, Bytes(248, 0x11), {0x80, 0x01, 0x1E}})), {0x67, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.ClearCalls();
        Bytes answer;
        EXPECT_EQ(Run(row.modify, row.command, &answer), 0);
        EXPECT_EQ(answer, row.answer);
        EXPECT_EQ(fake.Calls().size(), 0u);
    }
    EXPECT_EQ(Dialog().count, 0);
    EXPECT_TRUE(log.Contains("(CPCSCDeviceSecureStd::Verify) Invalid Parameter in P1 return OK"));
    EXPECT_TRUE(log.Contains("(CPCSCDeviceSecureStd::Modify) Invalid Parameter in P2"));
    EXPECT_TRUE(log.Contains("(CPCSCDeviceSecureStd::Modify) Invalid Parameter"));

    Bytes answer;
    CommandBuffer c(Apdu(0x18, kO));
    ResponseBuffer small(1);
    EXPECT_EQ(CPCSCDeviceSecureStd(&data, &features).Verify(&c.command, &small.response), -1);
    EXPECT_EQ(CPCSCDeviceSecureStd(&data, nullptr).Modify(&c.command, &small.response), -1);
    EXPECT_EQ(small.bytes, Bytes(1, 0xEE));
}

TEST_F(PinPadTest, ProbeAndControlResults) {
    const Bytes verify = Apdu(0x18, Cat({kTimeout, kO}));
    const Bytes modify = Apdu(0x19, Cat({kTimeout, kO}));
    struct Row {
        const char* name;
        bool held;
        uint32_t probe;    // not held: the probe's result
        uint32_t control;  // scripted control result
        Bytes verifyAnswer, modifyAnswer;
        int8_t verifyResult, modifyResult;
        bool controlCalled;
    };
    const std::vector<Row> rows = {
        {"no card", false, pcsc::kNoSmartcard, 0, {0x64, 0xA1}, {0x64, 0xA1}, 0, 0, false},
        {"unpowered", false, pcsc::kUnpoweredCard, 0, {0x64, 0xA2}, {0x64, 0xA2}, 0, 0, false},
        {"unknown reader", false, pcsc::kUnknownReader, 0, {0x69, 0x00}, {0x69, 0x00}, -128, -128, false},
        {"probe ok, control on handle 0", false, pcsc::kSuccess, 0, {0x6F, 0x00}, {}, -127, -127, true},
        {"held, answer", true, 0, 0, {0x01, 0x02, 0x03}, {0x01, 0x02, 0x03}, 0, 0, true},
        {"held, no card", true, 0, pcsc::kNoSmartcard, {0x64, 0xA1}, {0x64, 0xA1}, 0, 0, true},
        {"held, removed", true, 0, pcsc::kRemovedCard, {0x64, 0xA1}, {0x64, 0xA1}, 0, 0, true},
        {"held, unsupported", true, 0, pcsc::kUnsupportedFeature, {0x6F, 0x00}, {}, -127, -127, true},
    };
    controlAnswer = {0x01, 0x02, 0x03};
    for (const Row& row : rows) {
        for (bool isModify : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (isModify ? " (modify)" : " (verify)"));
            data.CardHandle = row.held ? fake.OpenHandle(kReader) : 0;
            fake.ClearCalls();
            log.Clear();
            if (!row.held) fake.Script(fakepcsc::Call::Connect, {row.probe});
            if (row.control) fake.Script(fakepcsc::Call::Control, {row.control});
            Bytes answer;
            EXPECT_EQ(Run(isModify, isModify ? modify : verify, &answer), isModify ? row.modifyResult : row.verifyResult);
            EXPECT_EQ(answer, isModify ? row.modifyAnswer : row.verifyAnswer);
            const auto controls = fake.Calls(fakepcsc::Call::Control);
            ASSERT_EQ(controls.size(), row.controlCalled ? 1u : 0u);
            if (!row.held) {
                const auto connects = fake.Calls(fakepcsc::Call::Connect);
                ASSERT_EQ(connects.size(), 1u);
                EXPECT_EQ(connects[0].arg1, pcsc::kShareShared);
                EXPECT_EQ(connects[0].arg2, pcsc::kProtocolT0 | pcsc::kProtocolT1);
                EXPECT_EQ(fake.OpenHandles(), 0);
            }
            if (row.controlCalled) {
                EXPECT_EQ(controls[0].handle, data.CardHandle);
                EXPECT_EQ(controls[0].data.size(), verify[4] + 2u);
            }
            const std::string prefix = isModify ? "(CPCSCDeviceSecureStd::Modify) " : "(CPCSCDeviceSecureStd::Verify) ";
            if (row.name == std::string("unknown reader")) {
                EXPECT_EQ(log.Contains(prefix + "Request ICC Must be performed first"), isModify);
            }
            if (row.name == std::string("probe ok, control on handle 0")) {
                EXPECT_EQ(log.Contains(prefix + "RequestICC Must be performed"), !isModify);
                EXPECT_EQ(log.Contains(prefix + "SCardControl Failed"), isModify);
            }
            if (data.CardHandle) fake.Disconnect(data.CardHandle, pcsc::kLeaveCard);
        }
    }
}

TEST_F(PinPadTest, WithoutDialogFunctions) {
    Hold();
    const Bytes verify = Apdu(0x18, Cat({kTimeout, kO}));
    for (const std::string& folder : {kEmptyFolder, kPinNoExportFolder}) {
        SCOPED_TRACE(folder);
        data.VendorFolder = folder;
        fake.ClearCalls();
        log.Clear();
        Bytes answer;
        EXPECT_EQ(Run(false, verify, &answer), 0);
        EXPECT_EQ(answer, (Bytes{0x90, 0x00}));
        EXPECT_EQ(fake.Count(fakepcsc::Call::Control), 1u);
        EXPECT_EQ(log.Contains("(CPCSCDeviceSecureStd::Verify) NO Secure PIN DLL"), folder == kEmptyFolder);
        EXPECT_EQ(Run(true, Apdu(0x19, Cat({kTimeout, kO})), &answer), 0);
    }
    const std::string path = kPinNoExportFolder + "/libTravlin.so";
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(h, nullptr) << "the dialog library stayed loaded";
    if (h) dlclose(h);
    EXPECT_EQ(Dialog().count, 0);
}

}  // namespace
