// The simple-TLV search of the secure PIN entry.
#include <gtest/gtest.h>

#include <vector>

#include "duror/duror/cpcscdevicesecure.h"
#include "tests/duror_pin/pin_fixture.h"

namespace {

// n picks the nth record with the tag, counted from 1. copied is the whole record with its tag and
// length bytes, and is left empty where result is 0.
struct Row {
    const char* name;
    Bytes data;
    uint8_t tag;
    uint32_t n;
    uint32_t capacity;  // 0: no out buffer
    int result;
    Bytes copied;
};

class TlvTest : public logcapture::LogCaptureTest {};

TEST_F(TlvTest, Table) {
    // Three records: 80 01 0F, 52 02 00 00 and 80 01 1E. The second 80 starts at offset 7 and
    // takes 3 bytes.
    const Bytes d = {0x80, 0x01, 0x0F, 0x52, 0x02, 0x00, 0x00, 0x80, 0x01, 0x1E};
    // The misses are 2 bytes of room for a 3-byte record, a null buffer, a third 80 that does not
    // exist, a length of 05 with 2 bytes left, and a tag as the last byte. A record of length 0 is
    // still a hit and copies its 2 bytes.
    const std::vector<Row> rows = {
        {"second 80", d, 0x80, 2, 258, 1, {0x80, 0x01, 0x1E}},
        {"capacity just too small", d, 0x80, 2, 2, 0, {}},
        {"no out", d, 0x80, 2, 0, 0, {}},
        {"first 52", d, 0x52, 1, 258, 1, {0x52, 0x02, 0x00, 0x00}},
        {"no third 80", d, 0x80, 3, 258, 0, {}},
        {"value past the end", {0x80, 0x01, 0x0F, 0x52, 0x05, 0x00, 0x00}, 0x52, 1, 258, 0, {}},
        {"no length byte", {0x80}, 0x80, 1, 258, 0, {}},
        {"empty value", {0x80, 0x00}, 0x80, 1, 258, 1, {0x80, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Larger than the biggest capacity in the table and filled with EE, so the byte right
        // behind a copied record shows whether the search wrote too far.
        Bytes out(300, 0xEE);
        uint32_t size = row.capacity;
        EXPECT_EQ(CPCSCDeviceSecure::GetTLVData(row.tag, row.data.data(), static_cast<uint32_t>(row.data.size()),
                                                row.capacity ? out.data() : nullptr, &size, row.n),
                  row.result);
        if (row.result) {
            EXPECT_EQ(size, row.copied.size());
            EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(row.copied.size())), row.copied);
            EXPECT_EQ(out[row.copied.size()], 0xEE);
        }
    }
}

TEST_F(TlvTest, LogLinesCarryTheirFile) {
    const Bytes d = {0x80, 0x01, 0x0F, 0x52, 0x02, 0x00, 0x00, 0x80, 0x01, 0x1E};
    uint8_t out[258];
    uint32_t size = sizeof out;
    ASSERT_EQ(CPCSCDeviceSecure::GetTLVData(0x80, d.data(), 10, out, &size, 2), 1);
    // The way to the second 80 passes the first 80, whose tag matches but whose turn it is not,
    // and the 52. Both are logged as wrong, and only the third record is logged as found.
    EXPECT_EQ(log.Count("(CPCSCDeviceSecure::GetTLVData) wrong Tag, go to next Tag"), 2u);
    EXPECT_EQ(log.Count("(CPCSCDeviceSecure::GetTLVData) found correct Tag"), 1u);
    EXPECT_EQ(log.Count("(CPCSCDeviceSecure::GetTLVData) copy data to pcValu"), 1u);
    logcapture::LogLine line;
    ASSERT_TRUE(log.Find("CPCSCDeviceSecure::GetTLVData", &line));
    EXPECT_EQ(FileBase(line.file), "PCSCDeviceSecure");
    EXPECT_EQ(line.component, "CtApi");
    EXPECT_EQ(line.level, 4u);
    // size is both room and result: the hit above left the record's length in it. It is set again,
    // to one byte less than the 3 that the first 80 needs.
    size = 2;
    log.Clear();
    EXPECT_EQ(CPCSCDeviceSecure::GetTLVData(0x80, d.data(), 10, out, &size, 1), 0);
    EXPECT_TRUE(log.Contains("(CPCSCDeviceSecure::GetTLVData) Not enough memory for return data"));
}

}  // namespace
