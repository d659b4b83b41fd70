// The PC/SC layer against a real pcscd with vpcd and the virtual card.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "tests/duror_pcsc/stack_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Pins down how the PC/SC layer behaves on a real service, so that code built on it can rely on
// these codes and lengths. Tests open a connection with this helper, which offers both T=0 and T=1
// and reports a failed connect as a test failure while still returning the handle. They then call
// the layer directly and disconnect with the card left in place. Length arguments go in as
// capacity and come out as the number of bytes written, so they are set again before each call.
int64_t ConnectOk(platform::PcscApi& api, int64_t context, const char* reader, uint32_t share,
                  uint32_t* protocol = nullptr) {
    int64_t h = 0;
    uint32_t p = 0;
    EXPECT_EQ(api.Connect(context, reader, share, pcsc::kProtocolT0 | pcsc::kProtocolT1, &h, &p), pcsc::kSuccess);
    if (protocol) *protocol = p;
    return h;
}

TEST_F(StackTest, BothReadersAreListedAtOnce) {
    uint32_t size = 0;
    ASSERT_EQ(api.ListReaders(context, nullptr, &size), pcsc::kSuccess);
    std::string names(size, '\0');
    ASSERT_EQ(api.ListReaders(context, names.data(), &size), pcsc::kSuccess);
    // Each name takes 17 characters and a NUL, and one more NUL ends the list: 18 + 18 + 1 = 37.
    // The length is passed explicitly because the literal contains NULs.
    EXPECT_EQ(names.substr(0, size), std::string("Virtual PCD 00 00\0Virtual PCD 00 01\0\0", 37));
}

TEST_F(StackTest, EmptyReader) {
    int64_t h = 0;
    uint32_t p = 0;
    EXPECT_EQ(api.Connect(context, vicc::kReader0, pcsc::kShareShared, pcsc::kProtocolT0 | pcsc::kProtocolT1, &h, &p),
              pcsc::kNoSmartcard);
    // A direct connection needs no card and no protocol, so it works where the shared one is
    // refused, and the protocol comes back as 0.
    ASSERT_EQ(api.Connect(context, vicc::kReader0, pcsc::kShareDirect, 0, &h, &p), pcsc::kSuccess);
    EXPECT_EQ(p, 0u);
    // The value 99 cannot be mistaken for a result, so the checks show that State wrote both.
    uint32_t state = 99, protocol = 99;
    EXPECT_EQ(api.State(h, &state, &protocol), pcsc::kSuccess);
    EXPECT_EQ(state, pcsc::kAbsent);
    EXPECT_EQ(protocol, 0u);
    EXPECT_EQ(api.Disconnect(h, pcsc::kLeaveCard), pcsc::kSuccess);
}

// Both protocols are offered each time, so the ATR decides. In 3B 78 the high half 7 announces
// three interface bytes (13 00 00) but no TD1, which means T=0, and the low half announces the
// eight historical bytes.
TEST_F(StackTest, ProtocolsPcscdPicksFromTheAtr) {
    const struct {
        Bytes atr;
        uint32_t protocol;
    } cases[] = {
        {kT1Atr, pcsc::kProtocolT1},
        {{0x3B, 0x03, 0x41, 0x42, 0x43}, pcsc::kProtocolT0},
        {kMemoryAtr, pcsc::kProtocolT0},
        {{0x3B, 0x78, 0x13, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, pcsc::kProtocolT0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.atr));
        Insert(c.atr);
        uint32_t p = 0;
        const int64_t h = ConnectOk(api, context, vicc::kReader0, pcsc::kShareShared, &p);
        EXPECT_EQ(p, c.protocol);
        uint32_t state = 0, protocol = 0;
        uint8_t atr[pcsc::kMaxAtrSize];
        uint32_t atrLength = sizeof(atr);
        EXPECT_EQ(api.Status(h, nullptr, nullptr, &state, &protocol, atr, &atrLength), pcsc::kSuccess);
        EXPECT_EQ(state, pcsc::kSpecific);
        EXPECT_EQ(Bytes(atr, atr + atrLength), c.atr);
        api.Disconnect(h, pcsc::kLeaveCard);
        RemoveAll();
    }
}

// The longest ATR allowed has 33 bytes, here 17 + 15 + 1. Its TD1 byte 0x81 names T=1, hence the
// protocol expected below.
TEST_F(StackTest, ThirtyThreeByteAtrFillsTheAtrBuffer) {
    Bytes atr = {0x3B, 0xFF, 0x96, 0x00, 0x00, 0x81, 0xF1, 0xFE, 0x45, 0x00, 0xF1, 0xFE, 0x45, 0x00, 0x3F, 0x03, 0x00};
    for (uint8_t b = 0x41; b <= 0x4F; ++b) atr.push_back(b);
    atr.push_back(0x94);
    ASSERT_EQ(atr.size(), 33u);
    Insert(atr);
    uint32_t p = 0;
    const int64_t h = ConnectOk(api, context, vicc::kReader0, pcsc::kShareShared, &p);
    EXPECT_EQ(p, pcsc::kProtocolT1);
    uint8_t out[pcsc::kMaxAtrSize];
    uint32_t n = sizeof(out);
    EXPECT_EQ(api.Status(h, nullptr, nullptr, nullptr, nullptr, out, &n), pcsc::kSuccess);
    EXPECT_EQ(Bytes(out, out + n), atr);
    // One byte less than the ATR needs: the call must fail and not hand back a shortened ATR as
    // success.
    uint32_t shortLength = 32;
    EXPECT_EQ(api.Status(h, nullptr, nullptr, nullptr, nullptr, out, &shortLength), pcsc::kInsufficientBuffer);
    Bytes attr(40);
    uint32_t attrLength = 40;
    EXPECT_EQ(api.GetAttrib(h, pcsc::kAttrAtrString, attr.data(), &attrLength), pcsc::kSuccess);
    EXPECT_EQ(Bytes(attr.begin(), attr.begin() + attrLength), atr);
    api.Disconnect(h, pcsc::kLeaveCard);
}

// A shared connection keeps an exclusive one out but still lets a direct one in. The exclusive
// probe succeeds only after both are closed.
TEST_F(StackTest, SharingRules) {
    Insert(kProcessorAtr);
    const int64_t held = ConnectOk(api, context, vicc::kReader0, pcsc::kShareShared);
    EXPECT_EQ(ExclusiveProbe(), pcsc::kSharingViolation);
    const int64_t direct = ConnectOk(api, context, vicc::kReader0, pcsc::kShareDirect);
    api.Disconnect(direct, pcsc::kLeaveCard);
    api.Disconnect(held, pcsc::kLeaveCard);
    EXPECT_EQ(ExclusiveProbe(), pcsc::kSuccess);
}

TEST_F(StackTest, TransmitRoundTripAndItsFailures) {
    vicc::VirtualCard& card = Insert(kProcessorAtr);
    // The reply holds four data bytes and 90 00, six bytes in all, which is why a capacity of 3
    // fails below.
    card.SetAnswer({0x00, 0xB0, 0x00, 0x00, 0x04}, {0x01, 0x02, 0x03, 0x04, 0x90, 0x00});
    uint32_t p = 0;
    const int64_t h = ConnectOk(api, context, vicc::kReader0, pcsc::kShareShared, &p);
    ASSERT_EQ(p, pcsc::kProtocolT0);
    const Bytes read = {0x00, 0xB0, 0x00, 0x00, 0x04};
    uint8_t out[16];
    uint32_t n = sizeof(out);
    ASSERT_EQ(api.Transmit(h, 1, read.data(), 5, out, &n), pcsc::kSuccess);
    EXPECT_EQ(Bytes(out, out + n), (Bytes{0x01, 0x02, 0x03, 0x04, 0x90, 0x00}));

    // The error concerns only the way back. The card has already carried out the command, so
    // sending it again with a larger buffer would run it twice.
    uint32_t small = 3;
    EXPECT_EQ(api.Transmit(h, 1, read.data(), 5, out, &small), pcsc::kInsufficientBuffer);
    EXPECT_EQ(card.Apdus().size(), 2u);  // the APDU reached the card all the same
    n = sizeof(out);
    // The connection was made with T=0, so a transmission marked as protocol 2 is refused.
    EXPECT_EQ(api.Transmit(h, 2, read.data(), 5, out, &n), pcsc::kProtocolMismatch);
    n = sizeof(out);
    EXPECT_EQ(api.Transmit(0, 1, read.data(), 5, out, &n), pcsc::kInvalidHandle);
    // Checked through the helper and not against one code, so any value it accepts as an invalid
    // handle will do.
    EXPECT_TRUE(pcsc::IsInvalidHandle(api.Disconnect(0, pcsc::kLeaveCard)));
    api.Disconnect(h, pcsc::kLeaveCard);
}

TEST_F(StackTest, ControlCodePassesUnchanged) {
    Insert(kProcessorAtr);
    const int64_t h = ConnectOk(api, context, vicc::kReader0, pcsc::kShareShared);
    const Bytes block = {0x01, 0x02};
    uint8_t out[16];
    uint32_t got = 99;
    // The stack turns this control code down, and the layer has to pass on that very error.
    EXPECT_EQ(api.Control(h, pcsc::kControlSecurePinEntry, block.data(), 2, out, sizeof(out), &got),
              pcsc::kUnsupportedFeature);
    api.Disconnect(h, pcsc::kLeaveCard);
}

TEST_F(StackTest, AttributeFallbacksForProcessorAndMemoryCards) {
    const struct {
        Bytes atr;
        uint8_t type;
    } cards[] = {{kProcessorAtr, 1}, {kMemoryAtr, 2}};
    for (const auto& c : cards) {
        SCOPED_TRACE(::testing::PrintToString(c.atr));
        Insert(c.atr);
        const int64_t h = ConnectOk(api, context, vicc::kReader0, pcsc::kShareShared);
        // Built inside the loop because the ATR and the card type differ from card to card. The
        // empty vendor name is still a success, with length 0.
        const struct {
            uint32_t id;
            Bytes value;
        } attrs[] = {{pcsc::kAttrAtrString, c.atr},
                     {pcsc::kAttrIccTypePerAtr, {c.type}},
                     {pcsc::kAttrIccPresence, {0x02}},
                     {pcsc::kAttrIccInterfaceStatus, {0x01}},
                     {pcsc::kAttrVendorName, {}}};
        for (const auto& a : attrs) {
            SCOPED_TRACE(a.id);
            Bytes out(300, 0xEE);
            uint32_t n = 300;  // above the library's limit: asked as 264
            EXPECT_EQ(api.GetAttrib(h, a.id, out.data(), &n), pcsc::kSuccess);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + n), a.value);
        }
        // Two bytes cannot hold either ATR, so the fallback must report the short buffer too.
        uint8_t two[2];
        uint32_t n = 2;
        EXPECT_EQ(api.GetAttrib(h, pcsc::kAttrAtrString, two, &n), pcsc::kInsufficientBuffer);
        api.Disconnect(h, pcsc::kLeaveCard);
        RemoveAll();
    }
}

TEST_F(StackTest, RemovalAndEject) {
    vicc::VirtualCard& card = Insert(kProcessorAtr);
    int64_t h = ConnectOk(api, context, vicc::kReader0, pcsc::kShareShared);
    // Eject is accepted although the virtual reader cannot push a card out, so a new connection
    // works right after it.
    EXPECT_EQ(api.Disconnect(h, pcsc::kEjectCard), pcsc::kSuccess);
    h = ConnectOk(api, context, vicc::kReader0, pcsc::kShareShared);  // the card stayed in
    card.Remove();
    // The service notices a removal with a delay; without this wait State could still see the
    // card.
    ASSERT_TRUE(vicc::WaitForCard(api, context, vicc::kReader0, false));
    uint32_t state = 99;
    EXPECT_EQ(api.State(h, &state, nullptr), pcsc::kRemovedCard);
    // State returns an error here but still overwrites the preset 99.
    EXPECT_EQ(state, pcsc::kStateUnknownCard);
    api.Disconnect(h, pcsc::kLeaveCard);
}

// The card goes to the second port, and the first reader must go on reporting that it is empty.
TEST_F(StackTest, SecondReaderHasItsOwnPort) {
    Insert(kProcessorAtr, 1);
    int64_t h = 0;
    uint32_t p = 0;
    EXPECT_EQ(api.Connect(context, vicc::kReader0, pcsc::kShareShared, pcsc::kProtocolT0 | pcsc::kProtocolT1, &h, &p),
              pcsc::kNoSmartcard);
    h = ConnectOk(api, context, vicc::kReader1, pcsc::kShareShared);
    api.Disconnect(h, pcsc::kLeaveCard);
}

TEST_F(StackTest, UnknownReaderAndStatusChangeTimeouts) {
    int64_t h = 0;
    uint32_t p = 0;
    EXPECT_EQ(api.Connect(context, "No Such Reader 0", pcsc::kShareShared, pcsc::kProtocolT0, &h, &p),
              pcsc::kUnknownReader);
    platform::PcscReaderState unknown;
    unknown.reader = "No Such Reader 0";
    unknown.currentState = pcsc::kStateEmpty;
    unknown.eventState = pcsc::kStatePresent;
    EXPECT_EQ(api.GetStatusChange(context, 0, &unknown, 1), pcsc::kUnknownReader);
    EXPECT_EQ(unknown.eventState, pcsc::kStatePresent);  // the preset stays

    platform::PcscReaderState empty;
    empty.reader = vicc::kReader0;
    empty.currentState = pcsc::kStateEmpty;
    // The state given matches the real one, so there is no change to report, and timeout 0 returns
    // at once.
    EXPECT_EQ(api.GetStatusChange(context, 0, &empty, 1), pcsc::kTimeout);
    const auto start = Clock::now();
    EXPECT_EQ(api.GetStatusChange(context, 300, &empty, 1), pcsc::kTimeout);
    // The bound lies 50 ms under the requested 300 to allow for timer tolerance.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
}

}  // namespace
