// The six texts of a list row, and the two maker-prefix predicates.
#include <gtest/gtest.h>

#include <string>

#include "duror/common/vendorprefixes.h"
#include "tests/manager_search/search_fixture.h"

namespace {

using searchtest::Terminal;

// Taken from the code rather than written out, so the rows below follow the prefix. Only the
// lower-case row in the MacTextAndServiceInfoRecord test spells its digits.
const std::string M = MakerMacPrefixText();
const std::string P = "0E:11:22";  // locally administered, neither the maker's nor excluded

// Checks what the other tests here build on: that M is a full prefix and that P is really foreign
// to both lists.
TEST(MakerPrefix, TextIsDerivedFromTheBytesAndOtherPrefixIsForeign) {
    EXPECT_EQ(M.size(), VendorPrefixes::kPrefixLength);
    EXPECT_EQ(M, VendorPrefixes::kMakerMacPrefix);
    EXPECT_NE(P, M);
    EXPECT_FALSE(VendorPrefixes::IsExcludedVendorMac(P + ":00:00:01"));
}

TEST(TerminalRow, TextsByTypeMacVersionAndPort) {
    struct Case {
        int32_t type;
        std::string mac;
        uint16_t version;
        uint16_t port;
        const char* typ;
        const char* sicct;
        const char* portCell;
    };
    // The version is two bytes, each written in decimal: 0x0114 is 1 and 0x14, so "1.20", and
    // 0x0103 is "1.3". Port 0 gives an empty cell. For type 3 the MAC decides between "LAN" and
    // "LAN-Proxy", and a prefix cut to 7 characters does not count as the maker's.
    const Case cases[] = {
        {3, M + ":00:00:01", 0x0114, 5, "LAN", "1.20", "5"},
        {3, P + ":00:00:02", 0x0103, 0, "LAN-Proxy", "1.3", ""},
        {3, "", 0, 0, "LAN-Proxy", "0.0", ""},
        {3, M.substr(0, 7), 0xFFFF, 65535, "LAN-Proxy", "255.255", "65535"},
        {0, P + ":00:00:02", 0x0114, 0, "USB", "1.20", ""},
        {1, P + ":00:00:02", 0x0114, 0, "USB", "1.20", ""},
        {5, "", 0x0114, 0, "USB", "1.20", ""},
        {2, M + ":00:00:01", 0x0114, 0, "Seriell", "1.20", ""},
        {4, M + ":00:00:01", 0x0114, 0, "PC/SC", "1.20", ""},
        {6, P + ":00:00:02", 0x0114, 0, "Unbekannt", "1.20", ""},
        {7, P + ":00:00:02", 0x0114, 0, "Unbekannt", "1.20", ""},
        {99, P + ":00:00:02", 0x0114, 0, "Unbekannt", "1.20", ""},
        {-1, P + ":00:00:02", 0x0114, 0, "Unbekannt", "1.20", ""},
    };
    for (const Case& c : cases) {
        const CDeviceInfo d = Terminal(c.type, "KT", "L", "198.18.0.11", c.mac, c.version, c.port);
        const TerminalRow row = TerminalRowTexts(&d);
        const std::string what = "type " + std::to_string(c.type) + " mac '" + c.mac + "'";
        EXPECT_EQ(row[kColumnPort], c.portCell) << what;
        EXPECT_EQ(row[kColumnName], "KT") << what;
        EXPECT_EQ(row[kColumnIp], "198.18.0.11") << what;
        EXPECT_EQ(row[kColumnMac], c.mac) << what;
        EXPECT_EQ(row[kColumnType], c.typ) << what;
        EXPECT_EQ(row[kColumnVersion], c.sicct) << what;
    }
}

// A null record must not be read; its type text equals that of an unknown type, and its version
// that of 0.
TEST(TerminalRow, MissingRecordGivesEmptyTextsAndUnknownType) {
    const TerminalRow row = TerminalRowTexts(nullptr);
    EXPECT_EQ(row, (TerminalRow{"", "", "", "", "Unbekannt", "0.0"}));
}

// The text form needs the maker's prefix in either letter case and a full length of 17 characters.
TEST(MakerPredicates, MacTextAndServiceInfoRecord) {
    struct Case {
        std::string mac;
        bool maker;
    };
    const Case cases[] = {
        {M + ":00:00:01", true},
        {"0a:1e:5c:00:00:01", true},
        {M + ":00:00:01:", false},  // 18 characters
        {M + ":00:00", false},      // 14 characters
        {P + ":00:00:01", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsMakerMacAddress(c.mac), c.maker) << c.mac;

    ServiceInfoRecord record{};
    const auto& b = VendorPrefixes::kMakerMacPrefixBytes;
    // Bytes 12 to 14 of the record carry the prefix; the rest stay zero and must not matter.
    record[12] = b[0];
    record[13] = b[1];
    record[14] = b[2];
    EXPECT_TRUE(IsMakerServiceInfo(record));
    // One flipped bit in the last prefix byte is enough, so all three bytes have to be compared.
    record[14] ^= 0x01;
    EXPECT_FALSE(IsMakerServiceInfo(record));
}

}  // namespace
