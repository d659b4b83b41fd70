// The emulator on the real stack: a private pcscd with vpcd, a virtual memory card, and the
// stand-in library, reached through the PC/SC device's dispatcher and card router.
#include "duror/common/cpcscdevice.h"
#include "tests/duror_memcard/memcard_fixture.h"
#include "tests/duror_pcsc/device_fixture.h"
#include "tests/duror_pcsc/stack_fixture.h"

using namespace memcard;

namespace {

class MemcardStackTest : public StackTest {
protected:
    void SetUp() override {
        StackTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(standin.Open());
        const Bytes image = ImageA();
        standin.setImage(image.data(), static_cast<uint32_t>(image.size()));
        appData.WriteFeatures(
            "<Reader><Name>Virtual PCD</Name><SynchronousChipCards>true</SynchronousChipCards></Reader>");
    }
    void TearDown() override {
        device.Close();
        standin.Release();
        StackTest::TearDown();
    }
    Outcome Exec(const Bytes& apdu) {
        CommandBuffer c(apdu, 0, 2);
        ResponseBuffer r(64);
        Outcome o;
        o.result = device.ExecuteCmd(&c.command, &r.response);
        o.answer = r.Answer();
        return o;
    }

    CommonAppData appData;
    Standin standin;
    CPCSCDevice device{platform::SystemPcsc(), VENDOR_ZOQSYNC_FOLDER};
};

}  // namespace

TEST_F(MemcardStackTest, AMemoryCardAnswersFromItsMemory) {
    vicc::VirtualCard& card = Insert(kMemoryAtr);
    ASSERT_EQ(device.Open(nullptr), 0);
    ASSERT_TRUE(device.Features.SynchronousChipCards);
    ASSERT_NE(device.SyncCard, nullptr);

    EXPECT_EQ(Exec({0x00, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x00}), (Outcome{0, {0x90, 0x00}}));
    const int64_t handle = device.Data.CardHandle;
    EXPECT_NE(handle, 0);
    EXPECT_EQ(device.Data.ActiveProtocol, 1);  // vpcd runs the card as T=0

    EXPECT_EQ(Exec({0x00, 0xB0, 0x00, 0x00, 0x00}),
              (Outcome{0, {0x4F, 0x07, 0xD2, 0x76, 0x00, 0x00, 0x01, 0x02, 0x03, 0x90, 0x00}}));
    EXPECT_EQ(device.Data.CardHandle, handle);  // the held connection, no new one
    for (const ZoqSyncCall& c : standin.Calls()) EXPECT_EQ(c.card, handle);
    EXPECT_TRUE(card.Apdus().empty());  // the emulator talks only to the library

    device.Close();
    EXPECT_EQ(ExclusiveProbe(), pcsc::kSuccess);
}

TEST_F(MemcardStackTest, ACardThatIsNotRecognisedKeepsNoConnection) {
    Insert({0x3B, 0x04, 0xA2, 0x23, 0x10, 0x91});
    ASSERT_EQ(device.Open(nullptr), 0);
    EXPECT_EQ(Exec({0x00, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x00}), (Outcome{0, {0x69, 0x00}}));
    EXPECT_EQ(device.Data.CardHandle, 0);
    EXPECT_EQ(ExclusiveProbe(), pcsc::kSuccess);  // with the device still open
}
