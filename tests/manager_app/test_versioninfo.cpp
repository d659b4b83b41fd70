// Version information: translation search, string queries, placeholder fills and the reader
// over fixture files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "manager/core/cversioninfo.h"
#include "platform/versionrecord_format.h"
#include "versionfixtures/paths.h"

namespace {

using Pair = std::pair<uint16_t, uint16_t>;

// A loaded object with the given translations; every translation gets the given strings.
void LoadRecord(CVersionInfo& info, const std::vector<Pair>& translations,
                const std::vector<std::pair<std::string, std::string>>& strings = {}) {
    // Builds the record in memory, so no file is needed. Each translation gets a string table of
    // its own, named after its language and code page, and all tables hold the same strings.
    platform::VersionRecordFields fields;
    fields.translations = translations;
    for (const Pair& t : translations)
        for (const auto& s : strings)
            fields.strings.push_back({platform::VersionTableName(t.first, t.second), s.first, s.second});
    ASSERT_TRUE(info.LoadBlock(platform::BuildVersionBlock(fields)));
}

// The expected value is the index of the chosen entry, or -1. The low ten bits of a language id
// are the primary language, so 0x0807 matches 0x0407. Further cases prefer language 0 to 0x0409,
// and 0x0409 to 0x0809. If nothing fits, as for 0x0411 with 932, entry 0 is taken. With exact set,
// only the very pair counts.
TEST(VersionTranslation, SearchFallsBackStepByStep) {
    struct Case {
        std::vector<Pair> entries;
        Pair asked;
        bool exact;
        int expected;
    } cases[] = {
        {{{0x0407, 1252}}, {0x0411, 932}, false, 0},
        {{{0x0407, 1252}}, {0x040C, 850}, true, -1},
        {{{0x0407, 1252}, {0x0409, 1200}}, {0x0807, 1252}, false, 0},
        {{{0x0407, 1252}, {0x0409, 1200}}, {0x040C, 1200}, false, 1},
        {{{0x0407, 1252}, {0x0409, 1200}}, {0x040C, 850}, false, 1},
        {{{0x0407, 1252}, {0x0409, 1200}}, {0x0807, 1252}, true, -1},
        {{{0x0407, 1252}, {0x0409, 1200}}, {0x0409, 1200}, true, 1},
        {{{0x0409, 1252}, {0x0000, 1252}}, {0x040C, 1252}, false, 1},
        {{{0x0809, 1252}, {0x0409, 1252}}, {0x040C, 1252}, false, 1},
        {{{0x0407, 1252}, {0x040C, 1200}}, {0x0411, 932}, false, 0},
    };
    for (const Case& c : cases) {
        CVersionInfo info(nullptr);
        LoadRecord(info, c.entries);
        EXPECT_EQ(info.FindTranslation(c.asked.first, c.asked.second, c.exact), c.expected)
            << std::hex << c.asked.first << "/" << std::dec << c.asked.second << (c.exact ? " exact" : "");
    }
    // Without a loaded record even the loose search gives -1, so the result can't be used as an
    // index unchecked.
    CVersionInfo empty(nullptr);
    EXPECT_EQ(empty.FindTranslation(0x0407, 1252, false), -1);
}

// A name without a value fills in as empty text and still succeeds. "%%" shrinks to "%" only ahead
// of a filled %s; the text after the last one stays as it is, so "%s 100%%" keeps both signs.
// Other conversions such as %d and %n are left alone. A result that doesn't fit gives false and
// leaves the text unchanged.
TEST(VersionFill, PlaceholdersTakeTheNamedValuesInOrder) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> strings;
        std::vector<const char*> names;
        size_t size;
        bool ok;
        std::string result;
    } cases[] = {
        {"Info über %s V%s", {{"ProductName", "Tessaly"}, {"ProductVersion", "1.2.3.4"}},
         {"ProductName", "ProductVersion"}, 256, true, "Info über Tessaly V1.2.3.4"},
        {"Info über %s V%s", {{"ProductVersion", "1.2.3.4"}}, {"ProductName", "ProductVersion"}, 256, true,
         "Info über  V1.2.3.4"},
        {"100%% %s", {{"N", "x"}}, {"N"}, 256, true, "100% x"},
        {"%s 100%%", {{"N", "x"}}, {"N"}, 256, true, "x 100%%"},
        {"%d and %n", {{"N", "x"}}, {"N"}, 256, true, "%d and %n"},
        {"%s", {{"N", std::string(20, 'v')}}, {"N"}, 10, false, "%s"},
    };
    for (const Case& c : cases) {
        CVersionInfo info(nullptr);
        LoadRecord(info, {{0x0407, 0x04B0}}, c.strings);
        // The text is filled in place, so the buffer must hold the result and not just the format.
        // In the last case 20 characters meet 10 bytes.
        std::vector<char> buffer(c.size, '\0');
        std::strcpy(buffer.data(), c.text);
        EXPECT_EQ(info.FillFormatV(buffer.data(), buffer.size(), -1, c.names), c.ok) << c.text;
        EXPECT_EQ(std::string(buffer.data()), c.result) << c.text;
    }
}

// Differs from a missing name in a loaded record, which succeeds with empty text: with no record
// at all the placeholders stay in the text.
TEST(VersionFill, EmptyObjectFailsAndLeavesTheText) {
    CVersionInfo info(nullptr);
    char text[64] = "Info über %s V%s";
    EXPECT_FALSE(info.FillFormat(text, sizeof text, -1, "ProductName", "ProductVersion"));
    EXPECT_STREQ(text, "Info über %s V%s");
}

// Each "ü" takes two bytes in UTF-8. Of 128 bytes one goes to the terminator, and the 127 left
// hold 63 letters, or 126 bytes; one more byte would split a letter. The 512-byte target is large
// enough not to cause the cut itself.
TEST(VersionFill, LongValuesAreCutOnACharacterBoundary) {
    std::string umlauts;
    for (int i = 0; i < 100; ++i) umlauts += "ü";
    CVersionInfo info(nullptr);
    LoadRecord(info, {{0x0407, 0x04B0}}, {{"N", umlauts}});
    char text[512] = "%s";
    ASSERT_TRUE(info.FillFormat(text, sizeof text, -1, "N"));
    const std::string filled = text;
    EXPECT_EQ(filled.size(), 126u) << "the 128-byte value buffer holds 63 whole letters";
    EXPECT_EQ(filled, umlauts.substr(0, 126));
}

// A parts value of 0 keeps all numbers, and 3 cuts after the third. Spaces after a comma are
// dropped, however many there are.
TEST(VersionText, CommasBecomeDots) {
    struct Case {
        const char* text;
        int parts;
        const char* expected;
    } cases[] = {{"2, 3, 2, 1", 0, "2.3.2.1"}, {"2, 3, 2, 1", 3, "2.3.2"}, {"2.3", 0, "2.3"}, {"1,   2", 0, "1.2"}};
    for (const Case& c : cases) {
        char text[32];
        std::strcpy(text, c.text);
        FormatVersionText(text, sizeof text, c.parts);
        EXPECT_STREQ(text, c.expected) << c.text << " parts " << c.parts;
    }
}

TEST(VersionReader, FixtureFilesLoadOrStayEmptyWithoutCrashing) {
    CVersionInfo info(versionfixtures::kAccepted);
    ASSERT_FALSE(info.IsEmpty());
    char value[128];
    EXPECT_TRUE(info.QueryString(value, sizeof value, "ProductName", -1));
    EXPECT_STREQ(value, "Fixture Product");
    EXPECT_TRUE(info.GetFileVersionText(value, sizeof value, -1, true, 0));
    EXPECT_STREQ(value, "10.0.300.4");
    EXPECT_FALSE(info.QueryString(value, sizeof value, "NoSuchValue", -1));
    // The buffer still held the file version, so this shows that a failed query clears it.
    EXPECT_STREQ(value, "");
    // An unreadable or unsuitable file is not reported by the constructor; the object is just
    // empty and its queries fail.
    for (const char* path : {versionfixtures::kNoSection, versionfixtures::kTruncated, versionfixtures::kBadOffset,
                             versionfixtures::kText, versionfixtures::kNoTranslation, "/nonexistent/file"}) {
        CVersionInfo bad(path);
        EXPECT_TRUE(bad.IsEmpty()) << path;
        EXPECT_FALSE(bad.QueryString(value, sizeof value, "ProductName", -1)) << path;
    }
}

TEST(VersionNumberFormat, FourPartsIntoAnIntegerFormat) {
    // The four parts share one 64-bit value, 16 bits each, with the major part on top. The casts
    // are needed because shifting a 32-bit integer by 32 or 48 is undefined.
    VersionNumber v{(uint64_t(3) << 48) | (uint64_t(4) << 32) | (uint64_t(0) << 16) | 12};
    EXPECT_EQ(v.Major(), 3u);
    EXPECT_EQ(v.Revision(), 12u);
    // Only the four %d are replaced; the %s behind them must survive.
    char text[32] = "%d.%d.%d.%d %s";
    EXPECT_TRUE(v.Format(text, sizeof text));
    EXPECT_STREQ(text, "3.4.0.12 %s");
}

}  // namespace
