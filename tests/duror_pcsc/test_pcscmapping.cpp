// The PC/SC layer's pure mappings: card state, ICC type, attribute fallbacks and the request length.
#include <gtest/gtest.h>

#include "platform/pcscapi.h"
#include "tests/duror_core/bytes.h"

namespace {

TEST(PcscMapping, StatusBitmaskBecomesTheCardState) {
    const struct {
        uint32_t bits, protocol, state;
    } cases[] = {
        {0x00020002, 0, pcsc::kAbsent},   {0x00010034, 2, pcsc::kSpecific}, {0x00010034, 1, pcsc::kSpecific},
        {0x00000034, 0, pcsc::kPowered},  {0x0000000C, 0, pcsc::kSwallowed}, {0x00000004, 0, pcsc::kPresent},
        {0x00000001, 0, pcsc::kStateUnknownCard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.bits << " " << c.protocol);
        EXPECT_EQ(pcsc::MapCardState(c.bits, c.protocol), c.state);
    }
}

TEST(PcscMapping, IccTypeFromAtr) {
    const Bytes memory = {0x3B, 0x04, 0xA2, 0x13, 0x10, 0x91};
    const Bytes processor = {0x3B, 0x02, 0x14, 0x50};
    const Bytes other = {0x00};
    EXPECT_EQ(pcsc::IccTypeFromAtr(memory.data(), 6), 2);
    EXPECT_EQ(pcsc::IccTypeFromAtr(processor.data(), 4), 1);
    EXPECT_EQ(pcsc::IccTypeFromAtr(other.data(), 1), 0);
    EXPECT_EQ(pcsc::IccTypeFromAtr(memory.data(), 2), 1);  // byte 2 not part of the ATR
}

TEST(PcscMapping, OnlyUnsupportedFeatureOfTheFiveIdsFallsBack) {
    for (uint32_t id : {pcsc::kAttrAtrString, pcsc::kAttrIccTypePerAtr, pcsc::kAttrIccPresence,
                        pcsc::kAttrIccInterfaceStatus, pcsc::kAttrVendorName}) {
        EXPECT_TRUE(pcsc::NeedsAttribFallback(id, pcsc::kUnsupportedFeature)) << std::hex << id;
        EXPECT_FALSE(pcsc::NeedsAttribFallback(id, pcsc::kNotTransacted)) << std::hex << id;
        EXPECT_FALSE(pcsc::NeedsAttribFallback(id, pcsc::kSuccess)) << std::hex << id;
    }
    EXPECT_FALSE(pcsc::NeedsAttribFallback(0x00090302, pcsc::kUnsupportedFeature));
}

pcsc::CardStatus StatusOf(uint32_t bits, const Bytes& atr) {
    pcsc::CardStatus s;
    s.bitmask = bits;
    std::copy(atr.begin(), atr.end(), s.atr.begin());
    s.atrLength = static_cast<uint32_t>(atr.size());
    return s;
}

TEST(PcscMapping, FallbackValuesFromTheStatus) {
    const Bytes memory = {0x3B, 0x04, 0xA2, 0x13, 0x10, 0x91};
    const struct {
        uint32_t id;
        uint32_t bits;
        Bytes atr;
        Bytes value;
    } cases[] = {
        {pcsc::kAttrAtrString, 0x00010034, memory, memory},
        {pcsc::kAttrIccTypePerAtr, 0x34, memory, {0x02}},
        {pcsc::kAttrIccTypePerAtr, 0x34, {0x3B, 0x02, 0x14, 0x50}, {0x01}},
        {pcsc::kAttrIccTypePerAtr, 0x34, {0x00}, {0x00}},
        {pcsc::kAttrIccPresence, 0x00020002, {}, {0x00}},
        {pcsc::kAttrIccPresence, 0x00010034, memory, {0x02}},
        {pcsc::kAttrIccInterfaceStatus, 0x34, memory, {0x01}},
        {pcsc::kAttrIccInterfaceStatus, 0x04, memory, {0x00}},
        {pcsc::kAttrVendorName, 0x34, memory, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.id << " " << c.bits);
        Bytes out(40, 0xEE);
        uint32_t length = 40;
        EXPECT_EQ(pcsc::FillAttribFromStatus(c.id, StatusOf(c.bits, c.atr), out.data(), &length), pcsc::kSuccess);
        ASSERT_EQ(length, c.value.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + length), c.value);
    }
}

TEST(PcscMapping, FallbackObeysTheCallersLength) {
    Exact two(Bytes{0xEE, 0xEE});
    uint32_t length = 2;
    EXPECT_EQ(pcsc::FillAttribFromStatus(pcsc::kAttrAtrString, StatusOf(0x34, {0x3B, 0x02, 0x14, 0x50}),
                                         two.data.get(), &length),
              pcsc::kInsufficientBuffer);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(two.data[0], 0xEE);
    uint32_t zero = 0;
    EXPECT_EQ(pcsc::FillAttribFromStatus(pcsc::kAttrIccTypePerAtr, StatusOf(0x34, {0x3B}), two.data.get(), &zero),
              pcsc::kInsufficientBuffer);
    EXPECT_EQ(pcsc::FillAttribFromStatus(0x00090302, StatusOf(0x34, {0x3B}), two.data.get(), &length),
              pcsc::kUnsupportedFeature);
}

TEST(PcscMapping, RequestLengthIsCappedAtTheLibrarysLimit) {
    EXPECT_EQ(pcsc::AttribRequestLength(300), 264u);
    EXPECT_EQ(pcsc::AttribRequestLength(264), 264u);
    EXPECT_EQ(pcsc::AttribRequestLength(40), 40u);
    EXPECT_TRUE(pcsc::IsInvalidHandle(0x80100003));
    EXPECT_TRUE(pcsc::IsInvalidHandle(6));
    EXPECT_FALSE(pcsc::IsInvalidHandle(pcsc::kRemovedCard));
}

}  // namespace
