// ExecuteCmd: its objects, the library, the card connection and the log of one command.
#include <dlfcn.h>

#include "tests/duror_memcard/memcard_fixture.h"

using namespace memcard;
using fakepcsc::Call;

namespace {

const Bytes kSelectDir = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x00};

}  // namespace

TEST_F(MemcardTest, MissingObjectsAndASmallCapacityLoadNothing) {
    Card(kAtrA, ImageA());
    Bytes apdu = kSelectDir;
    uint8_t dad = 0, sad = 2;
    uint16_t len = static_cast<uint16_t>(apdu.size());
    CBCSCommand command;
    command.SetData(&dad, &sad, apdu.data(), &len);
    ResponseBuffer response(20);
    EXPECT_EQ(sync.ExecuteCmd(nullptr, &response.response), -1);
    EXPECT_EQ(sync.ExecuteCmd(&command, nullptr), -1);
    CPCSCData noLayer;  // a record without its PC/SC layer
    CPCSCDeviceSync orphan(noLayer);
    EXPECT_EQ(orphan.ExecuteCmd(&command, &response.response), -1);
    orphan.Data = nullptr;
    EXPECT_EQ(orphan.ExecuteCmd(&command, &response.response), -1);

    int8_t rc = 0;
    // One byte cannot hold a status word. The buffer's 0xEE filling is still there, so nothing was
    // written.
    EXPECT_EQ(Send(kSelectDir, 1, &rc), Bytes{0xEE});
    EXPECT_EQ(rc, -1);

    EXPECT_FALSE(log.Contains("(CPCSCDeviceSync::ExecuteCmd) LoadLibrary(zoqsyncapi.dll) OK! "));
    EXPECT_TRUE(fake.Calls(Call::Connect).empty());
    EXPECT_TRUE(Calls().empty());
}

// The result is -1 and all 20 bytes keep their filling: unlike a failed connection, which answers
// 6F 00 with -127, a library that cannot be used produces no status word.
TEST_F(MemcardTest, AMissingLibraryOrFunctionIsMinusOneAndLeavesNothingLoaded) {
    Card(kAtrA, ImageA());
    for (const char* folder : {VENDOR_EMPTY_FOLDER, VENDOR_ZOQSYNC_NOEXPORT_FOLDER}) {
        data.VendorFolder = folder;
        int8_t rc = 0;
        EXPECT_EQ(Send(kSelectDir, 20, &rc), Bytes(20, 0xEE)) << folder;
        EXPECT_EQ(rc, -1) << folder;
    }
    // The library and its functions are looked up before the card is touched, so there is no
    // connection to give back.
    EXPECT_TRUE(fake.Calls(Call::Connect).empty());
    // TearDown proves that neither variant stays mapped.
}

TEST_F(MemcardTest, ConnectsOnceSharedForT0AndKeepsTheConnection) {
    Card(kAtrA, ImageA());
    int8_t rc = 0;
    EXPECT_EQ(Send(kSelectDir, 2, &rc), (Bytes{0x90, 0x00}));  // a status word needs no room for the ATR
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(fake.Count(Call::Connect), 1u);
    EXPECT_EQ(fake.Calls(Call::Connect)[0].arg1, pcsc::kShareShared);
    EXPECT_EQ(fake.Calls(Call::Connect)[0].arg2, pcsc::kProtocolT0);
    EXPECT_NE(data.CardHandle, 0);
    EXPECT_EQ(data.ActiveProtocol, 1);
    const int64_t handle = data.CardHandle;

    EXPECT_EQ(Send({0x00, 0xB0, 0x00, 0x00, 0x02}), (Bytes{0x4F, 0x07, 0x90, 0x00}));
    EXPECT_EQ(fake.Count(Call::Connect), 1u);
    // The first command connects and has no held connection to check; the second finds one and
    // asks for its state instead of connecting again. Two commands thus make one Connect and one
    // State call.
    EXPECT_EQ(fake.Count(Call::State), 1u);
    EXPECT_EQ(data.CardHandle, handle);
    // The library works on the very handle kept in the record, not on a connection of its own.
    for (const ZoqSyncCall& c : Calls()) EXPECT_EQ(c.card, handle);
    EXPECT_EQ(fake.Count(Call::Disconnect), 0u);
}

// A held connection goes on only if the state query succeeds and reports present, powered or
// specific. Otherwise the command answers 6F 00, drops the handle and does not reconnect by
// itself: Connect stays at 0 in every row.
TEST_F(MemcardTest, AHeldConnectionInAWrongStateIsDropped) {
    struct Case {
        const char* what;
        uint32_t stateResult;
        uint32_t state;
        bool goesOn;
    };
    const Case cases[] = {
        {"removed", pcsc::kRemovedCard, pcsc::kSpecific, false},
        {"negotiable", pcsc::kSuccess, pcsc::kNegotiable, false},
        {"swallowed", pcsc::kSuccess, pcsc::kSwallowed, false},
        {"present", pcsc::kSuccess, pcsc::kPresent, true},
        {"powered", pcsc::kSuccess, pcsc::kPowered, true},
        {"specific", pcsc::kSuccess, pcsc::kSpecific, true},
    };
    Card(kAtrA, ImageA());
    for (const Case& c : cases) {
        fake.ClearCalls();
        // Opened directly on the layer, this stands for a connection left by an earlier command.
        data.CardHandle = fake.OpenHandle(kReader, pcsc::kProtocolT0);
        data.ActiveProtocol = 1;
        reader->state = c.state;
        // Only the failing row needs a scripted result; the others are decided by reader->state.
        if (c.stateResult != pcsc::kSuccess) fake.Script(Call::State, {c.stateResult});
        int8_t rc = 0;
        const Bytes answer = Send(kSelectDir, 20, &rc);
        if (c.goesOn) {
            EXPECT_EQ(answer, (Bytes{0x90, 0x00})) << c.what;
            EXPECT_EQ(rc, 0) << c.what;
            EXPECT_EQ(fake.Count(Call::Disconnect), 0u) << c.what;
            // The emulator keeps a good connection, so the test closes it, after counting the
            // Disconnect calls and before OpenHandles must be 0.
            fake.Disconnect(data.CardHandle, pcsc::kLeaveCard);
        } else {
            EXPECT_EQ(answer, (Bytes{0x6F, 0x00})) << c.what;
            EXPECT_EQ(rc, -127) << c.what;
            ASSERT_EQ(fake.Count(Call::Disconnect), 1u) << c.what;
            EXPECT_EQ(fake.Calls(Call::Disconnect)[0].arg1, pcsc::kLeaveCard) << c.what;
            EXPECT_EQ(data.CardHandle, 0) << c.what;
            EXPECT_EQ(data.ActiveProtocol, -1) << c.what;
        }
        EXPECT_EQ(fake.Count(Call::Connect), 0u) << c.what;
        EXPECT_EQ(fake.OpenHandles(), 0) << c.what;
    }
}

TEST_F(MemcardTest, AConnectOrATRReadThatFailsIs6F00AndLeavesNoConnection) {
    Card(kAtrA, ImageA());
    fake.Script(Call::Connect, {pcsc::kNoSmartcard});
    int8_t rc = 0;
    EXPECT_EQ(Send(kSelectDir, 20, &rc), (Bytes{0x6F, 0x00}));
    EXPECT_EQ(rc, -127);
    EXPECT_EQ(data.CardHandle, 0);

    // The scripted failure served the first command. This time Connect succeeds and reading the
    // ATR fails, so there is a handle to close.
    reader->attributes[pcsc::kAttrAtrString] = fakepcsc::Attribute{{}, pcsc::kRemovedCard};
    EXPECT_EQ(Send(kSelectDir, 20, &rc), (Bytes{0x6F, 0x00}));
    EXPECT_EQ(rc, -127);
    EXPECT_EQ(data.CardHandle, 0);
    EXPECT_EQ(data.ActiveProtocol, -1);
    EXPECT_EQ(fake.OpenHandles(), 0);  // the connection made for the ATR is given back
}

// The result tells whether the command could be carried to the card at all; what the card or
// handler made of it is only in the status word.
TEST_F(MemcardTest, UnknownInstructionsAndHandlerFailuresStillReturnZero) {
    Card(kAtrA, ImageA());
    int8_t rc = -5;
    EXPECT_EQ(Send({0x00, 0xCA, 0x00, 0x00, 0x00}, 20, &rc), (Bytes{0x6D, 0x00}));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Send({0x80, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}, 20, &rc), (Bytes{0x90, 0x00}));  // CLA is not looked at
    standin.fail(ZS_2WBPReadData, 0x80100069);
    // Set again because the calls above left 0 in it, which would hide a result that was never
    // stored.
    rc = -5;
    // The same 6F 00 as for a failed connection, but with result 0: here the connection was good
    // and the library's read failed.
    EXPECT_EQ(Send({0x00, 0xB0, 0x00, 0x00, 0x04}, 20, &rc), (Bytes{0x6F, 0x00}));
    EXPECT_EQ(rc, 0);
}

TEST_F(MemcardTest, TheLogOfOneSelect) {
    Card(kAtrA, ImageA());
    log.Clear();
    Send(kSelectDir);
    // The messages are compared as a complete, ordered list, so an added, dropped or moved log
    // line fails here. The blank after "OK!" is part of the message.
    const std::vector<std::string> expected = {
        "CPCSCDeviceSync::ExecuteCmd",
        "(CPCSCDeviceSync::ExecuteCmd) LoadLibrary(zoqsyncapi.dll) OK! ",
        "CPCSCDeviceSync::AnalyzeATR",
        "(CPCSCDeviceSync::AnalyzeATR) 2WBP card found!",
        "(CPCSCDeviceSync::ExecuteCmd) Supported Memorycard found!",
        "CPCSCDeviceSync::SelectFile",
        "(CPCSCDeviceSync::SelectFile) set pointer to DIR data section",
        "(CPCSCDeviceSync::ExecuteCmd) leaving...",
    };
    std::vector<std::string> messages;
    for (const logcapture::LogLine& line : log.Lines()) {
        messages.push_back(line.message);
        EXPECT_EQ(line.level, 4u) << line.message;
        EXPECT_EQ(line.component, "CtApi") << line.message;
        EXPECT_EQ(line.code, 0u) << line.message;
        EXPECT_NE(line.file.find("PCSCDeviceSync"), std::string::npos) << line.file;
    }
    EXPECT_EQ(messages, expected);
}
