// Recognising the card: the ATR of 2WBP and 3WBP cards, and the header of I2C cards.
#include "tests/duror_memcard/memcard_fixture.h"

using namespace memcard;
using fakepcsc::Call;

namespace {

// P1 00 selects by identifier: Lc is 2 and the two data bytes are the identifier, 2F 00 for the
// DIR and 2F 01 for the ATR object.
const Bytes kSelectDir = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x00};
const Bytes kSelectAtr = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x01};
const Bytes kOk = {0x90, 0x00};
const Bytes kNotFound = {0x6A, 0x82};
const Bytes kUnsupported = {0x69, 0x00};

}  // namespace

// H1 separates the families (A2 or 92), H2 goes with the size (13 for 256 bytes, 23 for 1024) and
// H4 without its top bit is the DIR's address: 0x91 gives 0x11, 0x84 gives 4.
TEST_F(MemcardTest, RecognisesWireBusCardsByTheirATR) {
    Card(kAtrA, ImageA());
    EXPECT_EQ(Send(kSelectDir), kOk);
    EXPECT_EQ(sync.CardType, CPCSCDeviceSync::k2WBP);
    EXPECT_EQ(sync.MemorySize, 256u);
    EXPECT_EQ(sync.DirAddress, 0x11u);
    EXPECT_EQ(sync.AtrAddress, 4u);
    EXPECT_EQ(sync.CurrentFile, 0x11u);
    EXPECT_EQ(Send(kSelectAtr), kOk);
    EXPECT_EQ(sync.CurrentFile, 4u);

    Card(kAtrC, ImageC());
    EXPECT_EQ(Send(kSelectDir), kOk);
    EXPECT_EQ(sync.CardType, CPCSCDeviceSync::k3WBP);
    EXPECT_EQ(sync.MemorySize, 1024u);
    EXPECT_EQ(sync.DirAddress, 4u);
    // The same emulator served the first card, so the 4 found there has to be replaced. An
    // AtrAddress of 0 means that the card has no ATR object, which is why selecting 2F 01 is then
    // refused.
    EXPECT_EQ(sync.AtrAddress, 0u);
    EXPECT_EQ(Send(kSelectAtr), kNotFound);
    EXPECT_TRUE(CallNames().empty());  // recognised from the ATR alone
}

// H3 and H4 are 00 00 here, while H1 and H2 still identify a 2WBP card. The status word cannot
// show which address was used, so CurrentFile is compared.
TEST_F(MemcardTest, WithoutADirReferenceTheAddressesStay) {
    Card({0x3B, 0x04, 0xA2, 0x13, 0x00, 0x00}, ImageA());
    EXPECT_EQ(Send(kSelectDir), kOk);
    EXPECT_EQ(sync.CurrentFile, 0u);
    EXPECT_EQ(Send(kSelectAtr), kNotFound);

    // A card without a reference after one with it keeps the earlier addresses.
    Card(kAtrA, ImageA());
    Send(kSelectDir);
    Card({0x3B, 0x04, 0xA2, 0x13, 0x00, 0x00}, ImageA());
    Send(kSelectDir);
    EXPECT_EQ(sync.CurrentFile, 0x11u);
    EXPECT_EQ(sync.AtrAddress, 4u);
}

TEST_F(MemcardTest, CardsThatAreNotRecognisedAre6900AndLoseTheirConnection) {
    const Bytes atrs[] = {
        {0x3B, 0x04, 0xA2, 0x23, 0x10, 0x91},  // 2WBP with the 3WBP's H2
        {0x3B, 0x04, 0x92, 0x13, 0x10, 0x84},  // 3WBP with the 2WBP's H2
        {0x3B, 0x04, 0xB2, 0x13, 0x10, 0x91},  // another protocol family
        {0x3B, 0x04, 0xA6, 0x13, 0x10, 0x91},  // not a synchronous protocol, not I2C
        {0x3B, 0x02, 0xA2, 0x13},
        {0x3B, 0x04, 0xA2, 0x13, 0x10},  // too short to hold H1 to H4
    };
    for (const Bytes& atr : atrs) {
        Card(atr, ImageA());
        fake.ClearCalls();
        // A value the emulator does not return here, so that the 0 below proves that the result
        // was stored by this call.
        int8_t rc = -5;
        EXPECT_EQ(Send(kSelectDir, 20, &rc), kUnsupported) << atr.size();
        EXPECT_EQ(rc, 0);
        // ClearCalls in each round makes this the count for one ATR. The layer's own count of open
        // handles below shows that the handle was really closed and not just zeroed in the record.
        ASSERT_EQ(fake.Count(Call::Disconnect), 1u);
        EXPECT_EQ(fake.Calls(Call::Disconnect)[0].arg1, pcsc::kLeaveCard);
        EXPECT_EQ(data.CardHandle, 0);
        EXPECT_EQ(data.ActiveProtocol, -1);
        EXPECT_EQ(fake.OpenHandles(), 0);
    }
}

// The emulator tries the type codes 14, 17, 19, 20, 21 and 22 in turn, each with an I2CInit and a
// read of the four header bytes, and stops at the first that fits. The header then gives size and
// addresses as H1 to H4 do for the other cards.
TEST_F(MemcardTest, I2CCardsAreProbedAndSetUpFromTheirHeader) {
    struct Case {
        const char* what;
        Bytes header;
        uint32_t accepted;
        std::vector<std::string> calls;
        Bytes answer;
        uint32_t memory, dir, atr;
    };
    const char* kInit14 = "I2CInit(NULL, 14)";
    const char* kInit17 = "I2CInit(NULL, 17)";
    const char* kProbe = "I2CRead(4, 0x0, 4)";
    // The 12 bytes of a later I2CInit are three little-endian 32-bit numbers: address bytes, page
    // size and memory size. 02 00 00 00, 08 00 00 00, 00 04 00 00 is 2, 8 and 1024. The first row
    // expects no such call: code 14 with 256 bytes is used as probed.
    const Case cases[] = {
        {"256 bytes, the first code", {0x82, 0x13, 0x10, 0x91}, 14, {kInit14, kProbe}, kOk, 256, 0x11, 4},
        {"256 bytes, the second code",
         {0x82, 0x13, 0x10, 0x91},
         17,
         {kInit14, kProbe, kInit17, kProbe, "I2CInit(01 00 00 00 08 00 00 00 00 01 00 00, 0)"},
         kOk, 256, 0x11, 4},
        {"1024 bytes, two address bytes",
         {0x82, 0x23, 0x10, 0x84},
         14,
         {kInit14, kProbe, "I2CInit(02 00 00 00 08 00 00 00 00 04 00 00, 0)"},
         kOk, 1024, 4, 0},
        {"a page of one byte counts two",
         {0x82, 0x10, 0x10, 0x91},
         17,
         {kInit14, kProbe, kInit17, kProbe, "I2CInit(01 00 00 00 02 00 00 00 00 01 00 00, 0)"},
         kOk, 256, 0x11, 4},
        {"no size", {0x82, 0x53, 0x10, 0x91}, 14, {kInit14, kProbe}, kUnsupported, 0, 0, 0},
        {"no code fits",
         {0x82, 0x13, 0x10, 0x91},
         0,
         {kInit14, kProbe, kInit17, kProbe, "I2CInit(NULL, 19)", kProbe, "I2CInit(NULL, 20)", kProbe,
          "I2CInit(NULL, 21)", kProbe, "I2CInit(NULL, 22)", kProbe},
         kUnsupported, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A new emulator for each row keeps the type, size and addresses of the row before from
        // satisfying the checks. Send works on the fixture's sync, so the command is put together
        // by hand below.
        CPCSCDeviceSync fresh(data);
        // The call list is compared as a whole, so it must start empty; image and accepted code
        // are set after the reset.
        standin.reset();
        Card(kAtrI2C, ImageI2C(c.header, 2048));
        standin.acceptI2C(c.accepted);
        log.Clear();
        Bytes apdu = kSelectDir;
        uint8_t dad = 0, sad = 2;
        uint16_t len = static_cast<uint16_t>(apdu.size());
        CBCSCommand command;
        command.SetData(&dad, &sad, apdu.data(), &len);
        ResponseBuffer response(20);
        EXPECT_EQ(fresh.ExecuteCmd(&command, &response.response), 0) << c.what;
        EXPECT_EQ(response.Answer(), c.answer) << c.what;
        EXPECT_EQ(CallNames(), c.calls) << c.what;
        // The rows that answer 69 00 do not have their memory, dir and atr columns compared.
        if (c.answer == kOk) {
            EXPECT_EQ(fresh.CardType, CPCSCDeviceSync::kI2C) << c.what;
            EXPECT_EQ(fresh.I2CType, c.accepted) << c.what;
            EXPECT_EQ(fresh.MemorySize, c.memory) << c.what;
            EXPECT_EQ(fresh.DirAddress, c.dir) << c.what;
            EXPECT_EQ(fresh.AtrAddress, c.atr) << c.what;
            EXPECT_TRUE(log.Contains("(CPCSCDeviceSync::AnalyzeATR) I2C card found!")) << c.what;
        }
        if (c.accepted == 0) {
            EXPECT_TRUE(log.Contains("(CPCSCDeviceSync::ObserveI2CType) no supported card found"));
            EXPECT_EQ(fresh.MemorySize, 0u);
        }
    }
}

// Code 14 would be accepted, but the read itself fails. Unlike a code that does not fit, this must
// not lead on to 17, so the list ends after one attempt.
TEST_F(MemcardTest, AnI2CLibraryErrorEndsTheProbe) {
    Card(kAtrI2C, ImageI2C({0x82, 0x13, 0x10, 0x91}, 256));
    standin.acceptI2C(14);
    standin.fail(ZS_I2CReadData, 0x80100069);
    EXPECT_EQ(Send(kSelectDir), kUnsupported);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"I2CInit(NULL, 14)", "I2CRead(4, 0x0, 4)"}));
}
