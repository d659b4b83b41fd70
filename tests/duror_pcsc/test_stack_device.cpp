// The PC/SC device on the private pcscd with vpcd and the virtual card: the reader list, Open,
// REQUEST ICC and RESET CT.
#include <gtest/gtest.h>

#include <thread>

#include "duror/common/cdeviceinfo.h"
#include "tests/duror_pcsc/device_stack_fixture.h"

namespace {

// Exercises reader listing, opening, card requests and resets on a device connected to the virtual
// readers. Commands go in through Exec, and the tests then look at the answer, at the handle and
// protocol kept in device->Data, and at what the virtual card received. A successful request
// leaves the card connected, and later commands reuse that connection. For this reason a test
// closes the card and probes the reader before it changes cards.
const Bytes kAbc = {0x3B, 0x03, 0x41, 0x42, 0x43};

// Builds 17 + 15 + 1 = 33 bytes. The historical bytes 0x41 to 0x4F sit at index 17 to 31, and the
// final 0x94 is the XOR of all bytes after the first, the check byte that an ATR naming T=1 must
// carry. Changing any byte means working it out again.
Bytes Atr33() {
    Bytes atr = {0x3B, 0xFF, 0x96, 0x00, 0x00, 0x81, 0xF1, 0xFE, 0x45, 0x00, 0xF1, 0xFE, 0x45, 0x00, 0x3F, 0x03, 0x00};
    for (uint8_t b = 0x41; b <= 0x4F; ++b) atr.push_back(b);
    atr.push_back(0x94);
    return atr;
}

TEST_F(DeviceStackTest, ListsAndOpensTheVirtualReaders) {
    CDeviceInfo existing;
    std::vector<CDeviceInfo*> list{&existing};
    device->GetDevices(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], &existing);
    EXPECT_EQ(CDeviceInfo::GetName(list[1]), vicc::kReader0);
    EXPECT_EQ(CDeviceInfo::GetName(list[2]), vicc::kReader1);
    // GetDevices appends and leaves earlier entries alone. The records it adds belong to the
    // caller and are deleted here; the loop starts at 1 because entry 0 is a local object.
    for (size_t i = 1; i < list.size(); ++i) {
        EXPECT_EQ(CDeviceInfo::GetConnectionType(list[i]), ConnType::PCSC);
        EXPECT_EQ(CDeviceInfo::GetLogicalName(list[i]), CDeviceInfo::GetName(list[i]));
        delete list[i];
    }

    // Open without a wanted record takes the first name the service lists.
    uint32_t size = 0;
    // The first call only asks for the size, the second fills the buffer.
    ASSERT_EQ(api.ListReaders(context, nullptr, &size), pcsc::kSuccess);
    std::string names(size, '\0');
    ASSERT_EQ(api.ListReaders(context, names.data(), &size), pcsc::kSuccess);
    // The list is a run of NUL-terminated names, so c_str() stops after the first one.
    EXPECT_EQ(device->Data.ReaderName, std::string(names.c_str()));

    CDeviceInfo wanted;
    CDeviceInfo::SetLogicalName(&wanted, vicc::kReader1);
    EXPECT_EQ(device->Open(&wanted), 0);
    EXPECT_EQ(device->Data.ReaderName, vicc::kReader1);
    EXPECT_TRUE(log.Contains("->device found"));
}

TEST_F(DeviceStackTest, RequestIccCardAnswers) {
    struct Case {
        Bytes atr;
        uint8_t p2;
        uint16_t capacity;
        Bytes answer;
        int32_t protocol;  // 0: not checked
    };
    // Kept in one object because the last atr33 row takes two iterators from it, and they must
    // belong to the same vector.
    const Bytes atr33 = Atr33();
    // The low part of P2 picks the answer: 0 the status alone, 1 the whole ATR, 2 the historical
    // bytes; F2 behaves like 02. Capacities sit on the edge: 33 + 2 = 35 fits and 34 gives 67 00,
    // and for the five-byte ATR 6 is one short of 7. Processor cards end in 90 01, memory cards in
    // 90 00.
    const Case cases[] = {
        {kAbc, 0x00, 64, {0x90, 0x01}, 1},
        {kAbc, 0x01, 64, Cat({kAbc, {0x90, 0x01}}), 1},
        {kAbc, 0x02, 64, {0x41, 0x42, 0x43, 0x90, 0x01}, 1},
        {kAbc, 0xF2, 64, {0x41, 0x42, 0x43, 0x90, 0x01}, 1},
        {kMemoryAtr, 0x01, 64, Cat({kMemoryAtr, {0x90, 0x00}}), 0},
        {kMemoryAtr, 0x02, 64, {0x10, 0x91, 0x90, 0x00}, 0},
        {kT1Atr, 0x02, 64, {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x90, 0x01}, 2},
        {atr33, 0x01, 35, Cat({atr33, {0x90, 0x01}}), 2},
        {atr33, 0x01, 34, {0x67, 0x00}, 2},
        {atr33, 0x02, 64, Cat({Bytes(atr33.begin() + 17, atr33.begin() + 32), {0x90, 0x01}}), 2},
        {kAbc, 0x01, 6, {0x67, 0x00}, 1},
        {kAbc, 0x00, 2, {0x90, 0x01}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.atr) + " P2 " + std::to_string(c.p2) + " capacity " +
                     std::to_string(c.capacity));
        Insert(c.atr);
        EXPECT_EQ(Exec({0x20, 0x12, 0x01, c.p2, 0x00}, c.capacity), (Outcome{0, c.answer}));
        // The card stays connected even in the rows answered with 67 00, so every row has to close
        // it before the next card goes in.
        EXPECT_NE(device->Data.CardHandle, 0);
        if (c.protocol) {
            EXPECT_EQ(device->Data.ActiveProtocol, c.protocol);
        }
        EXPECT_EQ(CloseCardAndProbe(), pcsc::kSuccess);
        RemoveAll();
    }
}

TEST_F(DeviceStackTest, RequestIccWaitsForTheCard) {
    // No card: two waits of one second each.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Exec({0x20, 0x12, 0x01, 0x00, 0x01, 0x01}), (Outcome{0, {0x62, 0x00}}));
    long ms = MsSince(start);
    EXPECT_GE(ms, 1800);
    EXPECT_LT(ms, 4000);

    // A card inserted 300 ms into the wait.
    vicc::VirtualCard card(kAbc);
    start = std::chrono::steady_clock::now();
    // The request below blocks, so the card is plugged in from another thread.
    std::thread inserter([&card] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        card.Insert(vicc::kPort0);
    });
    const Outcome o = Exec({0x20, 0x12, 0x01, 0x01, 0x01, 0x02});
    ms = MsSince(start);
    inserter.join();
    EXPECT_EQ(o, (Outcome{0, Cat({kAbc, {0x90, 0x01}})}));
    // The time allowed is longer than this, so the insertion must have ended the wait.
    EXPECT_LT(ms, 1800);

    // Asked again while the card is held: 62 01 and the same connection.
    const int64_t held = device->Data.CardHandle;
    EXPECT_EQ(Exec({0x20, 0x12, 0x01, 0x00, 0x00}), (Outcome{0, {0x62, 0x01}}));
    EXPECT_EQ(device->Data.CardHandle, held);
    EXPECT_EQ(CloseCardAndProbe(), pcsc::kSuccess);
    // This card was not put in through Insert, so it is taken out by hand, and the test waits
    // until the service reports the reader as empty.
    card.Remove();
    EXPECT_TRUE(vicc::WaitForCard(api, context, vicc::kReader0, false));
}

TEST_F(DeviceStackTest, ResetCt) {
    EXPECT_EQ(Exec({0x20, 0x11, 0x01, 0x01}), (Outcome{0, {0x64, 0xA1}}));

    vicc::VirtualCard& card = Insert(kAbc);
    EXPECT_EQ(Exec({0x20, 0x11, 0x01, 0x01}, 6), (Outcome{0, {0x67, 0x00}}));  // inner answer: 5 + 2 bytes
    EXPECT_EQ(CloseCardAndProbe(), pcsc::kSuccess);
    // P1 02 gives 64 00 while no card is held and must not connect to one; the same P1 succeeds
    // further down once the card is held.
    EXPECT_EQ(Exec({0x20, 0x11, 0x02, 0x01}), (Outcome{0, {0x64, 0x00}}));
    EXPECT_EQ(ExclusiveProbe(), pcsc::kSuccess);
    EXPECT_EQ(device->Data.CardHandle, 0);

    EXPECT_EQ(Exec({0x20, 0x11, 0x01, 0x01}), (Outcome{0, Cat({kAbc, {0x90, 0x01}})}));
    EXPECT_NE(device->Data.CardHandle, 0);
    // Held: reported from the connection, no reset reaches the card.
    const size_t framesBefore = card.Frames().size();
    EXPECT_EQ(Exec({0x20, 0x11, 0x01, 0x01}), (Outcome{0, Cat({kAbc, {0x90, 0x01}})}));
    EXPECT_EQ(Exec({0x20, 0x11, 0x02, 0x00}), (Outcome{0, {0x90, 0x01}}));
    const auto frames = card.Frames();
    for (size_t i = framesBefore; i < frames.size(); ++i) {
        EXPECT_FALSE(frames[i].control && frames[i].controlByte == 2) << "reset at frame " << i;
    }
    EXPECT_EQ(CloseCardAndProbe(), pcsc::kSuccess);
    RemoveAll();

    Insert(kMemoryAtr);
    EXPECT_EQ(Exec({0x20, 0x11, 0x01, 0x00}), (Outcome{0, {0x90, 0x00}}));
    EXPECT_EQ(CloseCardAndProbe(), pcsc::kSuccess);
}

}  // namespace
