// GET STATUS, DEACTIVATE ICC, EJECT ICC and the card router on the private pcscd with vpcd.
#include <gtest/gtest.h>

#include <thread>

#include "tests/duror_pcsc/device_stack_fixture.h"
#include "tests/duror_pcsc/fwcheck_standin.h"

namespace {

// Drives status, deactivate, eject and plain card commands through Exec and compares both the
// result and the exact answer bytes. A card goes in with Insert, and once a request has connected
// to it the device holds a handle that later commands see. The exclusive probes after a command
// show whether it left a connection behind, because an open shared connection would make them
// fail. Tests that end with a card held therefore finish with CloseCardAndProbe.
const Bytes kAbc = {0x3B, 0x03, 0x41, 0x42, 0x43};
const Bytes kRequest = {0x20, 0x12, 0x01, 0x00, 0x00};

// The answer is tag 80, length 01, one state byte and 90 00. The state byte is 00 for an empty
// reader, 03 for a card that is in but not connected, and 05 once the request has connected it. P1
// 00 and P1 01 must agree in every state.
TEST_F(DeviceStackTest, GetStatusSlotState) {
    const Bytes status = {0x20, 0x13, 0x00, 0x80, 0x00};
    const Bytes status01 = {0x20, 0x13, 0x01, 0x80, 0x00};
    EXPECT_EQ(Exec(status), (Outcome{0, {0x80, 0x01, 0x00, 0x90, 0x00}}));
    EXPECT_EQ(Exec(status01), (Outcome{0, {0x80, 0x01, 0x00, 0x90, 0x00}}));
    Insert(kAbc);
    EXPECT_EQ(ExclusiveProbe(), pcsc::kSuccess);  // the probes on the empty reader are gone
    EXPECT_EQ(Exec(status), (Outcome{0, {0x80, 0x01, 0x03, 0x90, 0x00}}));
    EXPECT_EQ(Exec(status01), (Outcome{0, {0x80, 0x01, 0x03, 0x90, 0x00}}));
    // Asking for the status of an inserted card may not leave a connection either.
    EXPECT_EQ(ExclusiveProbe(), pcsc::kSuccess);
    EXPECT_EQ(Exec(kRequest), (Outcome{0, {0x90, 0x01}}));
    EXPECT_EQ(Exec(status), (Outcome{0, {0x80, 0x01, 0x05, 0x90, 0x00}}));
    EXPECT_EQ(Exec(status01), (Outcome{0, {0x80, 0x01, 0x05, 0x90, 0x00}}));
    EXPECT_EQ(CloseCardAndProbe(), pcsc::kSuccess);
}

TEST_F(DeviceStackTest, GetStatusManufacturerWithTheFirmwareCheck) {
    device->Data.VendorFolder = VENDOR_FWCHECK_FOLDER;
    const std::string name = vicc::kReader0;
    const struct {
        // Each byte of v1 gives one character after the "v". Values 0 to 9 become digits, so
        // 0x01020304 reads "v1234", while larger values pass unchanged: 0x00090A41 gives '0', '9',
        // 0x0A and 'A'. The second literal is split because "\x0AA" would be read as a single
        // escape.
        uint32_t v1;
        std::string version;
    } cases[] = {{0x01020304, "v1234"}, {0x00090A41, std::string("v09\x0A" "A")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        FwCheckStandIn standIn(VENDOR_FWCHECK_FOLDER);
        ASSERT_TRUE(standIn.Ready());
        standIn.Script(c.v1);
        const Outcome o = Exec({0x20, 0x13, 0x00, 0x46, 0x00}, 36);
        // The text is 10 + 5 + 17 = 32 bytes, which is the length byte 0x20. With the two leading
        // bytes and 90 00 the answer is 36 bytes, exactly the capacity passed to Exec.
        const std::string text = "ZUVUDPC/SC" + c.version + name;
        EXPECT_EQ(o, (Outcome{0, Cat({{0x46, 0x20}, Bytes(text.begin(), text.end()), {0x90, 0x00}})}));
        EXPECT_EQ(o.answer.size(), 36u);
        const FwCheckRecord rec = standIn.Record();
        EXPECT_EQ(rec.calls, 1);
        EXPECT_EQ(rec.context, device->Data.Context);
        EXPECT_EQ(std::string(rec.name), name);
        standIn.Drop();
        EXPECT_FALSE(standIn.Mapped());
    }
}

TEST_F(DeviceStackTest, Deactivate) {
    EXPECT_EQ(Exec({0x20, 0x14, 0x01, 0x00, 0x00}), (Outcome{0, {0x64, 0xA1}}));
    Insert(kAbc);
    EXPECT_EQ(ExclusiveProbe(), pcsc::kSuccess);  // the DIRECT connection to the empty reader is gone

    EXPECT_EQ(Exec({0x20, 0x14, 0x01, 0x00, 0x00}), (Outcome{0, {0x90, 0x00}}));  // nothing held
    EXPECT_EQ(ExclusiveProbe(), pcsc::kSuccess);

    EXPECT_EQ(Exec(kRequest), (Outcome{0, {0x90, 0x01}}));
    // Clearing first ties the log line below to this command, since the deactivations above may
    // have logged the same text.
    log.Clear();
    EXPECT_EQ(Exec({0x20, 0x14, 0x02, 0x00, 0x00}), (Outcome{0, {0x90, 0x00}}));
    EXPECT_TRUE(log.Contains("(CBCSCommand_DeactivateICC::ExecuteCmd) leaving..."));
    // A handle of 0 together with protocol -1 is the state for "no card held", so both have to be
    // reset.
    EXPECT_EQ(device->Data.CardHandle, 0);
    EXPECT_EQ(device->Data.ActiveProtocol, -1);
    EXPECT_EQ(ExclusiveProbe(), pcsc::kSuccess);
}

// The status tells how the command ended: 90 01 when no card is in, 90 00 when no waiting time was
// given and the card is still there, 62 00 when the time ran out with the card left in.
TEST_F(DeviceStackTest, EjectWaitsForTheRemoval) {
    EXPECT_EQ(Exec({0x20, 0x15, 0x01, 0x00}), (Outcome{0, {0x90, 0x01}}));  // empty

    vicc::VirtualCard& card = Insert(kAbc);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Exec({0x20, 0x15, 0x01, 0x00}), (Outcome{0, {0x90, 0x00}}));  // no time: at once
    EXPECT_LT(MsSince(start), 1000);

    start = std::chrono::steady_clock::now();
    EXPECT_EQ(Exec({0x20, 0x15, 0x01, 0x00, 0x01, 0x01}), (Outcome{0, {0x62, 0x00}}));  // left in
    long ms = MsSince(start);
    EXPECT_GE(ms, 1800);
    EXPECT_LT(ms, 4000);

    // Taken out 300 ms into the wait.
    start = std::chrono::steady_clock::now();
    // Exec blocks while it waits, so the card has to be removed from a second thread.
    std::thread taker([&card] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        card.Remove();
    });
    const Outcome o = Exec({0x20, 0x15, 0x01, 0x00, 0x01, 0x02});
    // Taken before the join, so only the command itself is measured. A time below 1800 ms shows
    // that the removal ended the wait and not the timer.
    ms = MsSince(start);
    taker.join();
    EXPECT_EQ(o, (Outcome{0, {0x90, 0x01}}));
    EXPECT_LT(ms, 1800);
}

TEST_F(DeviceStackTest, RouterPassesApdusToTheCard) {
    device->Features.ProcessorChipCards = true;
    const Bytes select = {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00};
    const Bytes answer = {0x6F, 0x05, 0x84, 0x03, 0x41, 0x42, 0x43, 0x61, 0x10};

    // No card: the probe fails.
    EXPECT_EQ(Exec(select, 64, 0, 2), (Outcome{-127, {0x6F, 0x00}}));

    vicc::VirtualCard& card = Insert(kAbc);
    card.SetAnswer(select, answer);
    // Without REQUEST ICC the transmission on handle 0 never reaches the card.
    EXPECT_EQ(Exec(select, 64, 0, 2), (Outcome{0, {0x6F, 0x00}}));
    EXPECT_TRUE(card.Apdus().empty());
    EXPECT_EQ(ExclusiveProbe(), pcsc::kSuccess);

    EXPECT_EQ(Exec(kRequest), (Outcome{0, {0x90, 0x01}}));
    EXPECT_EQ(Exec(select, 64, 0, 2), (Outcome{0, answer}));
    // One APDU only: the trailing 61 10 goes back to the caller as it is, with no follow-up
    // command sent to the card.
    ASSERT_EQ(card.Apdus().size(), 1u);
    EXPECT_EQ(card.Apdus()[0], select);
    EXPECT_EQ(CloseCardAndProbe(), pcsc::kSuccess);
    RemoveAll();

    // T=1, and a memory card on a reader that does not emulate them.
    for (const Bytes& atr : {kT1Atr, Bytes{0x3B, 0x04, 0x92, 0x23, 0x10, 0x91}}) {
        SCOPED_TRACE(::testing::PrintToString(atr));
        vicc::VirtualCard& c = Insert(atr);
        c.SetAnswer(select, {0x90, 0x00});
        EXPECT_EQ(Exec(kRequest).result, 0);
        // Capacity 2 is just enough for the card's 90 00, so a bare status must fit without spare
        // room.
        EXPECT_EQ(Exec(select, 2, 0, 2), (Outcome{0, {0x90, 0x00}}));
        EXPECT_EQ(c.Apdus(), std::vector<Bytes>{select});
        EXPECT_EQ(CloseCardAndProbe(), pcsc::kSuccess);
        RemoveAll();
    }
}

}  // namespace
