// The PC/SC device makes the emulator for readers that emulate memory cards and hands it to the router.
#include "duror/common/cdeviceinfo.h"
#include "duror/common/cpcscdevice.h"
#include "tests/duror_memcard/memcard_fixture.h"
#include "tests/duror_pcsc/device_fixture.h"

using namespace memcard;

namespace {

// The entry's name has no index and still applies to "Card Reader 0". "Other Reader 0" has no
// entry and therefore gets no emulator.
const char* kSyncReader = "<Reader><Name>Card Reader</Name><SynchronousChipCards>true</SynchronousChipCards></Reader>";

class MemcardDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the macro a failed Open would only end Open itself, and the setImage call below
        // would go through a null pointer.
        ASSERT_NO_FATAL_FAILURE(standin.Open());
        fakepcsc::Reader& r = fake.AddReader("Card Reader 0", true, kAtrA);
        r.protocol = pcsc::kProtocolT0;
        fake.AddReader("Other Reader 0", true, kAtrA);
        const Bytes image = ImageA();
        standin.setImage(image.data(), static_cast<uint32_t>(image.size()));
    }
    void TearDown() override {
        // The device is closed before Release checks that the library has been let go.
        device.Close();
        standin.Release();
    }
    static CDeviceInfo Wanted(const char* name) {
        CDeviceInfo d;
        CDeviceInfo::SetLogicalName(&d, name);
        return d;
    }

    CommonAppData appData;
    Standin standin;
    // Declared before device, whose constructor takes a reference to it; members are destroyed in
    // reverse order, so the layer also outlives the device.
    fakepcsc::FakePcsc fake;
    CPCSCDevice device{fake, VENDOR_ZOQSYNC_FOLDER};
};

}  // namespace

TEST_F(MemcardDeviceTest, OpenMakesAnEmulatorOnlyForReadersThatAskForOne) {
    appData.WriteFeatures(kSyncReader);
    const CDeviceInfo other = Wanted("Other Reader 0");
    ASSERT_EQ(device.Open(&other), 0);
    EXPECT_EQ(device.SyncCard, nullptr);

    // No reader is named, and the emulator that results shows that "Card Reader 0", added first,
    // was taken.
    ASSERT_EQ(device.Open(nullptr), 0);
    auto* first = dynamic_cast<CPCSCDeviceSync*>(device.SyncCard.get());
    ASSERT_NE(first, nullptr);
    // Emulator and device work on one record, so a card handle opened by either is seen by both.
    EXPECT_EQ(first->Data, &device.Data);

    ASSERT_EQ(device.Open(nullptr), 0);  // a new emulator replaces the earlier one
    EXPECT_NE(dynamic_cast<CPCSCDeviceSync*>(device.SyncCard.get()), nullptr);
    ASSERT_EQ(device.Open(&other), 0);  // a reader without emulation keeps it
    EXPECT_NE(device.SyncCard, nullptr);
}

TEST_F(MemcardDeviceTest, TheRouterHandsMemoryCardAPDUsToTheEmulator) {
    appData.WriteFeatures(kSyncReader);
    ASSERT_EQ(device.Open(nullptr), 0);
    CommandBuffer select({0x00, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x00}, 0, 2);
    ResponseBuffer response(20);
    EXPECT_EQ(device.ExecuteCmd(&select.command, &response.response), 0);
    EXPECT_EQ(response.Answer(), (Bytes{0x90, 0x00}));
    // The answer goes back to the sender: the command's addresses 0 and 2 come back exchanged.
    EXPECT_EQ(response.response.GetDAD(), 2);
    EXPECT_EQ(response.response.GetSAD(), 0);
    EXPECT_NE(device.Data.CardHandle, 0);  // the emulator's connection stays with the device

    // This READ names no file and relies on the selection that the emulator kept from the command
    // before. Le 0 asks for the whole object: 4F, length 07 and seven bytes of AID, nine in all.
    CommandBuffer read({0x00, 0xB0, 0x00, 0x00, 0x00}, 0, 2);
    ResponseBuffer answer(20);
    EXPECT_EQ(device.ExecuteCmd(&read.command, &answer.response), 0);
    EXPECT_EQ(answer.Answer(), Cat({Bytes{0x4F, 0x07, 0xD2, 0x76, 0x00, 0x00, 0x01, 0x02, 0x03}, Bytes{0x90, 0x00}}));
    // Neither APDU was passed to the reader; both were answered through the library.
    EXPECT_EQ(fake.Count(fakepcsc::Call::Transmit), 0u);
}
