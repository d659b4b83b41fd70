// The executor base on the real stack: activation probes and the ATR read through the layer's fallbacks.
#include <gtest/gtest.h>

#include "duror/common/cbcscommand.h"
#include "duror/common/cpcscdata.h"
#include "duror/common/creaderfeatures.h"
#include "duror/duror/cpcscexecutable.h"
#include "tests/duror_pcsc/pcsc_fixture.h"
#include "tests/duror_pcsc/stack_fixture.h"

namespace {

// Runs the executor base directly on the system PC/SC layer, without a device around it. SetUp
// copies the context and reader name into the connection record, which each executor then reads
// and updates. The first two tests ask for the activation state with no card held; the last one
// connects by itself, stores the handle in the record and reads the ATR through it.
class StackExecutableTest : public StackTest {
protected:
    // The base must run first, because it supplies the context copied here.
    void SetUp() override {
        StackTest::SetUp();
        data.Context = context;
        data.ReaderName = vicc::kReader0;
    }
    CPCSCData data{&platform::SystemPcsc()};
    CBCSCommand command;
    CReaderFeatures features;
};

// 64 A2 stands for a card that is present but not connected. Finding this out may not leave a
// handle in the record or a connection in the service.
TEST_F(StackExecutableTest, CardInReaderButNotHeldLeavesNoConnection) {
    Insert(kProcessorAtr);
    ResponseBuffer r(16);
    CPCSCExecutable e(&command, &r.response, &data, &features);
    EXPECT_FALSE(e.IsCardActivated());
    EXPECT_EQ(r.Answer(), (Bytes{0x64, 0xA2}));
    EXPECT_EQ(data.CardHandle, 0);
    EXPECT_EQ(ExclusiveProbe(), pcsc::kSuccess);
}

TEST_F(StackExecutableTest, EmptyReaderIsRemoved) {
    ResponseBuffer r(16);
    CPCSCExecutable e(&command, &r.response, &data, &features);
    EXPECT_FALSE(e.IsCardActivated());
    EXPECT_EQ(r.Answer(), (Bytes{0x64, 0xA1}));
}

TEST_F(StackExecutableTest, ReadAtrOfHeldCards) {
    const struct {
        Bytes atr;
        bool memory;
    } cases[] = {{kMemoryAtr, true}, {kT1Atr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.atr));
        Insert(c.atr);
        uint32_t protocol = 0;
        // ReadATR works on a held card, so handle and protocol are put into the record first.
        ASSERT_EQ(platform::SystemPcsc().Connect(context, vicc::kReader0, pcsc::kShareShared,
                                                 pcsc::kProtocolT0 | pcsc::kProtocolT1, &data.CardHandle, &protocol),
                  pcsc::kSuccess);
        data.ActiveProtocol = static_cast<int32_t>(protocol);
        ResponseBuffer r(40);
        CPCSCExecutable e(&command, &r.response, &data, &features);
        // 0xEE is neither of the expected types 1 and 2, so a type that was never written would
        // show.
        uint8_t type = 0xEE;
        uint32_t typeLength = 1, atrLength = 0;
        bool flag = false;
        EXPECT_EQ(e.ReadATR(&atrLength, &typeLength, &type, &flag), 0);
        EXPECT_EQ(flag, c.memory);
        EXPECT_EQ(type, c.memory ? 2 : 1);
        EXPECT_EQ(atrLength, c.atr.size());
        EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.begin() + atrLength), c.atr);
        // Releases the connection made above before the card is removed for the next round.
        e.ReleaseCardHandle();
        RemoveAll();
    }
}

}  // namespace
