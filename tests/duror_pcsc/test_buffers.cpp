// The exchange buffers: SetData's refusals, the capacity guard, the status word and the APDU accessors.
#include <gtest/gtest.h>

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"
#include "testing/logcapture/logcapture.h"
#include "tests/duror_core/bytes.h"

namespace {

// SetData has not run yet, so the command reports the built-in addresses 1 and 0, no buffer and
// length 0.
TEST(BcsData, StartsAtTerminalAddressesWithoutData) {
    CBCSCommand c;
    EXPECT_EQ(c.GetDAD(), 1);
    EXPECT_EQ(c.GetSAD(), 0);
    EXPECT_EQ(c.GetData(), nullptr);
    EXPECT_EQ(c.GetDataLen(), 0);
}

// Each row breaks exactly one argument: four missing pointers in turn, then a length of zero. A
// refused call must return -1 and leave the object exactly as the last accepted call set it.
TEST(BcsData, SetDataRefusesMissingPointersAndLengthZero) {
    uint8_t dad = 7, sad = 8, bytes[4] = {1, 2, 3, 4};
    uint16_t len = 4, zero = 0;
    struct Case {
        const uint8_t* dad;
        const uint8_t* sad;
        uint8_t* data;
        const uint16_t* len;
    };
    const Case cases[] = {
        {nullptr, &sad, bytes, &len}, {&dad, nullptr, bytes, &len}, {&dad, &sad, nullptr, &len},
        {&dad, &sad, bytes, nullptr}, {&dad, &sad, bytes, &zero},
    };
    uint8_t other[2] = {9, 9};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        CBCSResponse r;
        uint8_t d0 = 2, s0 = 1;
        uint16_t l0 = 2;
        // An accepted call comes first, with addresses 2 and 1 that differ both from the defaults
        // 1 and 0 and from the rows' 7 and 8. The checks after the refusal can therefore tell
        // "kept" from "reset" and from "half overwritten".
        ASSERT_EQ(r.SetData(&d0, &s0, other, &l0), 0);
        EXPECT_EQ(r.SetData(cases[i].dad, cases[i].sad, cases[i].data, cases[i].len), -1);
        EXPECT_EQ(r.GetDAD(), 2);
        EXPECT_EQ(r.GetSAD(), 1);
        EXPECT_EQ(r.GetData(), other);
        EXPECT_EQ(r.GetDataLen(), 2);
    }
    CBCSResponse r;
    EXPECT_EQ(r.SetData(&dad, &sad, bytes, &len), 0);
    EXPECT_EQ(r.GetData(), bytes);  // the caller's buffer, not a copy
    EXPECT_EQ(r.GetDAD(), 7);
    EXPECT_EQ(r.GetSAD(), 8);
    EXPECT_EQ(r.GetDataLen(), 4);
}

// The capacity is fixed when SetData accepts the buffer. SetDataLen changes only the reported
// length, and CopyData goes on measuring against the capacity.
TEST(BcsData, WritesStayInsideTheAcceptedCapacity) {
    // An allocation of exactly the capacity: any write past it fails under AddressSanitizer.
    Exact buffer(Bytes{0xAA, 0xBB, 0xCC});
    uint8_t dad = 0, sad = 1;
    uint16_t len = 3;
    CBCSResponse r;
    ASSERT_EQ(r.SetData(&dad, &sad, buffer.data.get(), &len), 0);
    r.SetDataLen(200);  // a broken caller's length does not widen the buffer
    const Bytes src = {1, 2, 3, 4};
    EXPECT_FALSE(r.CopyData(src.data(), 4, 0));
    // CopyData takes source, count and offset. Two bytes at offset 2 would end at 4, past the
    // capacity of 3, so nothing is copied, not even the byte that would fit. Two bytes at offset 1
    // end exactly at 3 and are accepted below.
    EXPECT_FALSE(r.CopyData(src.data(), 2, 2));
    EXPECT_EQ(Bytes(buffer.data.get(), buffer.data.get() + 3), (Bytes{0xAA, 0xBB, 0xCC}));
    EXPECT_TRUE(r.CopyData(src.data(), 2, 1));
    EXPECT_EQ(Bytes(buffer.data.get(), buffer.data.get() + 3), (Bytes{0xAA, 1, 2}));

    Exact one(Bytes{0x55});
    uint16_t oneLen = 1;
    CBCSResponse small;
    ASSERT_EQ(small.SetData(&dad, &sad, one.data.get(), &oneLen), 0);
    // A status word needs two bytes. With a capacity of one it is dropped whole, and neither the
    // byte nor the length changes.
    small.SetStatusWord(0x90, 0x00);
    EXPECT_EQ(one.data[0], 0x55);
    EXPECT_EQ(small.GetDataLen(), 1);
}

class StatusWordTest : public logcapture::LogCaptureTest {};

TEST_F(StatusWordTest, LogsLengthAndBothBytesBeforeReturningThem) {
    Bytes b = {0x3B, 0x02, 0x14, 0x50, 0x90, 0x01};
    uint8_t dad = 2, sad = 1;
    uint16_t len = 6;
    CBCSResponse r;
    ASSERT_EQ(r.SetData(&dad, &sad, b.data(), &len), 0);
    // Cleared so that the three lines counted below come from GetStatusWord alone.
    log.Clear();
    // The status word is the last two bytes, high byte first: with length 6, bytes 4 and 5 are
    // 0x90 and 0x01, which gives 0x9001.
    EXPECT_EQ(r.GetStatusWord(), 0x9001);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].message, "apRes->GetDataLen()");
    EXPECT_EQ(lines[0].code, 6u);
    EXPECT_EQ(lines[1].message, "apRes->GetData()[apRes->GetDataLen() - 2]");
    EXPECT_EQ(lines[1].code, 0x90u);
    EXPECT_EQ(lines[2].message, "apRes->GetData()[apRes->GetDataLen() - 1]");
    EXPECT_EQ(lines[2].code, 0x1u);
    for (const auto& l : lines) {
        EXPECT_EQ(l.level, 4u);
        EXPECT_EQ(l.component, "CtApi");
    }
}

TEST_F(StatusWordTest, FewerThanTwoBytesOrNoDataGiveFFFFWithoutALine) {
    Bytes one = {0x90};
    uint8_t dad = 2, sad = 1;
    uint16_t len = 1;
    CBCSResponse r;
    ASSERT_EQ(r.SetData(&dad, &sad, one.data(), &len), 0);
    CBCSResponse noData;
    // Here the length alone would be enough for a status word, but there is no buffer behind it,
    // so GetStatusWord has to check the pointer as well as the length.
    noData.SetDataLen(2);
    log.Clear();
    EXPECT_EQ(r.GetStatusWord(), 0xFFFF);
    EXPECT_EQ(noData.GetStatusWord(), 0xFFFF);
    EXPECT_TRUE(log.Lines().empty());
}

// A field beyond the command's end reads as 0. In the last row INS is A4, but class 20 makes it a
// BCS command and not an ICC one. The row with B2 is neither, because the class is 00 but the
// instruction is not one of the five.
TEST(BcsCommand, ApduAccessorsReadOnlyBytesTheCommandHolds) {
    struct Case {
        Bytes apdu;
        uint8_t ins, p1, p2, lc;
        bool bcs, icc, ins12;
    };
    const Case cases[] = {
        {{}, 0, 0, 0, 0, false, false, false},
        {{0x20}, 0, 0, 0, 0, true, false, false},
        {{0x20, 0x12, 0x01}, 0x12, 0x01, 0, 0, true, false, true},
        {{0x00, 0xA4, 0x04, 0x00, 0x02}, 0xA4, 0x04, 0x00, 0x02, false, true, false},
        {{0x00, 0xB2, 0x01, 0x04, 0x00}, 0xB2, 0x01, 0x04, 0x00, false, false, false},
        {{0x20, 0xA4, 0x00, 0x00}, 0xA4, 0x00, 0x00, 0, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.apdu));
        // Exactly sized, so a read past the command's length fails under AddressSanitizer.
        Exact bytes(c.apdu);
        CBCSCommand cmd;
        uint8_t dad = 1, sad = 2;
        uint16_t len = static_cast<uint16_t>(c.apdu.size());
        // SetData refuses length zero, so for the empty row the command keeps its null buffer and
        // the accessors must cope with that.
        if (len) {
            ASSERT_EQ(cmd.SetData(&dad, &sad, bytes.data.get(), &len), 0);
        }
        EXPECT_EQ(cmd.GetINS(), c.ins);
        EXPECT_EQ(cmd.GetP1(), c.p1);
        EXPECT_EQ(cmd.GetP2(), c.p2);
        EXPECT_EQ(cmd.GetLc(), c.lc);
        EXPECT_EQ(cmd.IsBCSCommand(), c.bcs);
        EXPECT_EQ(cmd.IsICCCommand(), c.icc);
        EXPECT_EQ(cmd.IsINS(0x12), c.ins12);
    }
    // The five card instructions memory-card emulation answers, each with CLA 00 only.
    for (uint8_t ins : {0x20, 0x24, 0xA4, 0xB0, 0xD6}) {
        for (uint8_t cla : {0x00, 0x80}) {
            Bytes apdu = {cla, ins};
            CBCSCommand cmd;
            uint8_t dad = 0, sad = 2;
            uint16_t len = 2;
            ASSERT_EQ(cmd.SetData(&dad, &sad, apdu.data(), &len), 0);
            EXPECT_EQ(cmd.IsICCCommand(), cla == 0x00) << int(cla) << " " << int(ins);
        }
    }
}

}  // namespace
