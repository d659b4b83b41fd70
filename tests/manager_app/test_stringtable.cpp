// The string table: sorted unique ids, exact texts, "" for a missing id.
#include <gtest/gtest.h>

#include <cstring>

#include "manager/core/stringtable.h"

namespace {

// Checks the whole table first and samples afterwards: Entries gives the array and its size, and
// each entry must be found again through Text.
TEST(StringTable, LooksUpByIdAndGivesEmptyTextForUnknownIds) {
    size_t count = 0;
    const StringTableEntry* entries = StringTable::Entries(&count);
    // An empty table would pass both loops below without a single check.
    ASSERT_GT(count, 0u);
    for (size_t i = 1; i < count; ++i) EXPECT_LT(entries[i - 1].id, entries[i].id) << "sorted, no duplicates";
    for (size_t i = 0; i < count; ++i) EXPECT_STREQ(StringTable::Text(entries[i].id), entries[i].text);
    EXPECT_STREQ(StringTable::Text(101), "Inf&o über %s...");
    EXPECT_STREQ(StringTable::Text(104), "80 29 00 00 ");
    EXPECT_STREQ(StringTable::Text(182), "Info");
    EXPECT_NE(std::strstr(StringTable::Text(4011), "werden.\r\n  Bitte"), nullptr);
    // 103 lies between the existing ids 101 and 104, so a lookup that settles for a neighbour
    // fails here.
    for (uint32_t missing : {0u, 99u, 103u, 2002u, 6011u, 99999u}) {
        EXPECT_FALSE(StringTable::Has(missing));
        EXPECT_STREQ(StringTable::Text(missing), "");
    }
}

}  // namespace
