// GET STATUS answers into records, one table per kind. Each answer lies in a buffer of exactly its
// length, so that a read past the answer is caught by the address sanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "manager/core/statusparser.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes T(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Builds one element with a one-byte length. The cast would cut larger sizes silently, and from
// 128 on a BER length needs the 81 form, so longer values have to be put together by hand as in
// the display test.
Bytes E(uint8_t tag, const Bytes& v) { return Cat({{tag, static_cast<uint8_t>(v.size())}, v}); }
// The status word stays at the end of the answers handed to the parser, which therefore has to
// cope with two bytes behind the last element.
const Bytes kSw{0x90, 0x00};

// Parses from a heap copy of exactly the answer's size.
template <typename R>
bool Parse(const Bytes& answer, int kind, R* record, int16_t* valueLength = nullptr) {
    // A vector may own more memory than its size, which would hide a short overrun. This block
    // ends right at the last byte.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[answer.size() ? answer.size() : 1]);
    if (!answer.empty()) std::memcpy(exact.get(), answer.data(), answer.size());
    // The block is freed on return, so the records checked afterwards must hold their own copies
    // and no pointers into the answer.
    return ParseStatusResponse({exact.get(), answer.size()}, kind, record, valueLength);
}

}  // namespace

TEST(StatusParser, FunctionUnitName) {
    // A name has room for 33 characters and the closing zero. One of 34 is not cut but left out as
    // a whole, while the type byte after it is still read: the content there is 2 + 34 + 3 = 39 =
    // 0x27 bytes. Answers without usable elements still count as parsed and give an empty record.
    struct Case {
        const char* what;
        Bytes answer;
        std::string name;
        uint8_t type0, type1;
    } cases[] = {
        {"two bytes", {0x90, 0x00}, "", 0, 0},
        {"display", Cat({{0xA1, 0x0C}, E(0x13, T("Display")), E(0x84, {0x40}), kSw}), "Display", 0x40, 0},
        {"wrapped in a foreign tag", Cat({{0xA1, 0x0B, 0xB0, 0x09}, E(0x13, T("ICC1")), E(0x84, {0x01, 0x02}), kSw}),
         "ICC1", 0x01, 0x02},
        {"34 characters", Cat({{0xA1, 0x27}, E(0x13, T(std::string(34, 'N'))), E(0x84, {0x21}), kSw}), "", 0x21, 0},
        {"33 characters", Cat({{0xA1, 0x26}, E(0x13, T(std::string(33, 'N'))), kSw}), std::string(33, 'N'), 0, 0},
        {"value past the end", {0xA1, 0x05, 0x13, 0x09, 'A', 'B'}, "", 0, 0},
    };
    for (const Case& c : cases) {
        FunctionUnitName r;
        // Filled with rubbish first, so the empty names, zero types and closing zero expected
        // below must be written by the parser.
        for (char& ch : r.Name) ch = 'x';
        r.TypeBytes[0] = r.TypeBytes[1] = 0x55;
        ASSERT_TRUE(Parse(c.answer, kParseFuName, &r)) << c.what;
        EXPECT_EQ(std::string(r.Name), c.name) << c.what;
        EXPECT_EQ(r.Name[33], 0) << c.what;
        EXPECT_EQ(r.TypeBytes[0], c.type0) << c.what;
        EXPECT_EQ(r.TypeBytes[1], c.type1) << c.what;
    }
}

TEST(StatusParser, Display) {
    DisplayInfo r;
    ASSERT_TRUE(Parse(Cat({{0x67, 0x07}, E(0x80, {0x10}), E(0x81, {0x10, 0x00}), kSw}), kParseDisplay, &r));
    EXPECT_EQ(r.VisibleCharsPerLine, 16);
    // 10 00 is 0x0010 = 16; read the other way round it would be 4096. The interface record below
    // reads its two-byte value big-endian, so the two cannot share one reader unchanged.
    EXPECT_EQ(r.VisibleLines, 16);  // two bytes, low byte first
    // Unused places hold a marker rather than 0, because 0 is a value that a real entry can have,
    // as the next answer shows.
    for (uint16_t e : r.CharacterSets) EXPECT_EQ(e, DisplayInfo::kNoEntry);

    Bytes many;
    // Forty elements of 3 bytes make 120; with the 3 bytes of the 84 element the length is 123,
    // written in the 81 form. The table keeps the first 32 entries and the other eight are dropped
    // without an error.
    for (int i = 0; i < 40; ++i) many = Cat({many, E(0x85, {static_cast<uint8_t>(i)})});
    ASSERT_TRUE(Parse(Cat({{0x67, 0x81, static_cast<uint8_t>(many.size() + 3)}, E(0x84, {0x31}), many, kSw}),
                      kParseDisplay, &r));
    for (int i = 0; i < 32; ++i) EXPECT_EQ(r.CharacterSets[i], i);
    EXPECT_TRUE(r.BeeperPresent());
    EXPECT_TRUE(r.LedPresent());
    EXPECT_EQ(r.LedCount(), 1);

    // A three-byte size clears its field; the walk goes on.
    ASSERT_TRUE(Parse(Cat({{0x67, 0x08}, E(0x82, {1, 2, 3}), E(0x83, {4}), kSw}), kParseDisplay, &r));
    EXPECT_EQ(r.VirtualCharsPerLine, 0);
    EXPECT_EQ(r.VirtualLines, 4);
}

TEST(StatusParser, Keypad) {
    KeypadInfo r;
    ASSERT_TRUE(Parse(Cat({{0x6A, 0x06}, E(0x80, {10}), E(0x86, {3}), kSw}), kParseKeypad, &r));
    EXPECT_EQ(r.NumericKeyCount, 10);
    EXPECT_EQ(r.FunctionKeyCount, 3);
    // Counts without an element in the answer must come out as 0.
    EXPECT_EQ(r.AlphaNumericKeyCount + r.EntryKeyCount + r.CancelKeyCount + r.MenuKeyCount + r.CorrectionKeyCount, 0);
}

TEST(StatusParser, CardSlotStatus) {
    StatusDataObject r;
    ASSERT_TRUE(Parse({0x80, 0x02, 0x05, 0x00, 0x90, 0x00}, kParseIccStatus, &r));
    ASSERT_EQ(r.SlotCount, 2);
    EXPECT_EQ(r.Slots[0].Raw, 0x05);
    EXPECT_EQ(r.Slots[0].NoModeInfo, 1);
    EXPECT_EQ(r.Slots[0].NoInterfaceInfo, 0);
    // A raw byte of 00 sets both flags: with no bit set, the slot gives neither kind of
    // information. 05 sets just the first, and 18 further down clears that one.
    EXPECT_EQ(r.Slots[1].Raw, 0x00);
    EXPECT_EQ(r.Slots[1].NoModeInfo, 1);
    EXPECT_EQ(r.Slots[1].NoInterfaceInfo, 1);
    // A count past the answer is cut to the bytes present (status word included).
    ASSERT_TRUE(Parse({0x80, 0x09, 0x18, 0x90, 0x00}, kParseIccStatus, &r));
    // The answer claims 9 slots, but after the two head bytes just 18 90 00 remain, so the count
    // is 3.
    EXPECT_EQ(r.SlotCount, 3);
    EXPECT_EQ(r.Slots[0].NoModeInfo, 0);
}

TEST(StatusParser, InterfaceCapabilities) {
    InterfaceDataObject r;
    ASSERT_TRUE(Parse(Cat({{0x66, 0x07}, E(0x80, {1}), E(0x87, {0x01, 0x00}), kSw}), kParseInterface, &r));
    EXPECT_EQ(r.CardSize, 1);
    // 01 00 is 0x0100 = 256; with the low byte first it would be 1.
    EXPECT_EQ(r.ExtendedLengthIndication, 256);  // big-endian
}

TEST(StatusParser, FirmwareVersion) {
    // The 15 covers three fixed fields of five characters: maker, model and version. The fields
    // are found by position, so a maker of another length would shift everything behind it.
    auto longAnswer = [](const std::string& maker, const Bytes& discretionary) {
        return Cat({{0x46, static_cast<uint8_t>(15 + discretionary.size())}, T(maker), T("KT-01"), T("1014 "),
                    discretionary, kSw});
    };
    // Lays out the 40 discretionary bytes: tag, length 38, a text from offset 2 and nine version
    // digits from offset 30. The two copies below differ only in the text at offset 2.
    Bytes d7(40, '0');
    d7[0] = 0xD7;
    d7[1] = 38;
    std::memcpy(&d7[2], "Firmware", 8);
    std::memcpy(&d7[30], "001000014", 9);
    Bytes gematik = d7;
    std::memcpy(&gematik[2], "gematik_", 8);
    Bytes zls = d7;
    std::memcpy(&zls[2], "ZLS_", 4);

    struct Case {
        const char* what;
        Bytes answer;
        int32_t version;
        std::string text, maker;
    } cases[] = {
        {"short ZUVUD", Cat({{0x46, 0x0A}, T("ZUVUD"), T("10014"), kSw}), 10014, "1.0.14", "ZUVUD"},
        {"short, one-digit build", Cat({{0x46, 0x0A}, T("ZUVUD"), T("1024 "), kSw}), 10204, "1.2.4", "ZUVUD"},
        {"short, other maker", Cat({{0x46, 0x0A}, T("OTHER"), T("10014"), kSw}), -1, "", "OTHER"},
        {"long ZUVUD, gematik text", longAnswer("ZUVUD", gematik), 10104, "1.0.1.4", "ZUVUD"},
        {"long other maker, gematik text", longAnswer("OTHER", gematik), -1, "", "OTHER"},
        {"long ZUVUD, ZLS text", longAnswer("ZUVUD", zls), 10104, "1.0.1.4", "ZUVUD"},
        {"D7 digits", longAnswer("OTHER", d7), 1000014, "1.0.14", "OTHER"},
        {"too short", {0x46, 0x02, 0x90, 0x00}, -1, "", ""},
    };
    for (const Case& c : cases) {
        FirmwareVersionInfo r;
        ASSERT_TRUE(Parse(c.answer, kParseFirmware, &r)) << c.what;
        EXPECT_EQ(r.Version, c.version) << c.what;
        EXPECT_EQ(std::string(r.VersionText), c.text) << c.what;
        EXPECT_EQ(std::string(r.Manufacturer), c.maker) << c.what;
    }

    // Byte 1 claims 112 discretionary bytes; only 23 are present and nothing beyond is read.
    Bytes claim = Cat({{0x46, 127}, T("OTHER"), T("KT-01"), T("1014 "), {0xD7, 0x30}, Bytes(19, '9'), kSw});
    FirmwareVersionInfo r;
    ASSERT_TRUE(Parse(claim, kParseFirmware, &r));
    EXPECT_EQ(r.Discretionary[0], 0xD7);
    EXPECT_EQ(r.Discretionary[22], 0x00);  // the status word's second byte, the last present
    EXPECT_EQ(r.Discretionary[23], 0);
    EXPECT_EQ(r.Version, 0);  // every digit past the copied bytes is 0
}

TEST(StatusParser, Atr) {
    // The second and third rows differ in the tag. In 5F 81 00 the set high bit of 81 says that
    // another tag byte follows, so the length is the 02 after it. In the last row 9 bytes are
    // claimed and the single one present is returned.
    struct Case {
        Bytes answer;
        std::string text;
    } cases[] = {
        {{0x5F, 0x51, 0x00, 0x90, 0x00}, ""},
        {{0x5F, 0x51, 0x03, 0x3B, 0x9F, 0x96, 0x90, 0x00}, "3B 9F 96"},
        {{0x5F, 0x81, 0x00, 0x02, 0x3B, 0x00, 0x90, 0x00}, "3B 00"},
        {{0x5F, 0x51, 0x09, 0x3B}, "3B"},
    };
    for (const Case& c : cases) {
        // Preset so that the row without ATR bytes proves the text is emptied, not left alone.
        std::string text = "old";
        ASSERT_TRUE(Parse(c.answer, kParseAtr, &text));
        EXPECT_EQ(text, c.text);
    }
}

TEST(StatusParser, FunctionUnitList) {
    FunctionUnitList list;
    int16_t n = -1;
    Bytes big = Cat({{0x81, 0x82, 0x01, 0x00}, Bytes(256, 0xAB), kSw});
    // The first value byte, behind one tag byte and the three length bytes 82 01 00. It differs
    // from the fill, so a start that is off by one is noticed.
    big[4] = 0x01;
    ASSERT_TRUE(Parse(big, kParseFuList, &list, &n));
    EXPECT_EQ(n, 256);
    EXPECT_EQ(list[0], 0x01);
    EXPECT_EQ(list[255], 0xAB);
    EXPECT_EQ(list[256], 0);

    Bytes huge = Cat({{0x81, 0x82, 0x02, 0x58}, Bytes(600, 0x11), kSw});
    ASSERT_TRUE(Parse(huge, kParseFuList, &list, &n));
    // 0x0258 = 600 bytes are announced and present, but the list takes 510. The returned length is
    // the number stored, not the number claimed.
    EXPECT_EQ(n, 510);
}

TEST(StatusParser, UnknownKindOrRecordTypeWritesNothing) {
    KeypadInfo r;
    // For a known kind the record is cleared and filled; here the 7 must survive. The answer
    // offers 10 under tag 0x80, so a mistaken write would show. The second call uses a valid kind
    // with the wrong record type.
    r.NumericKeyCount = 7;
    const Bytes answer = Cat({{0x6A, 0x03}, E(0x80, {10}), kSw});
    EXPECT_FALSE(Parse(answer, 8, &r));
    EXPECT_FALSE(Parse(answer, kParseDisplay, &r));
    EXPECT_EQ(r.NumericKeyCount, 7);
}
