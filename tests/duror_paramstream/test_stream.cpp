// The parameter stream's values, its byte block and reading blocks back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/duror_paramstream/paramstream_fixture.h"

namespace {

const std::string kAbcHeader = "61 62 63 00 00 00 01 00 07 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00";
const std::string kI4Entry = "00 00 00 00 03 00 04 00 00 00 05 00 00 00";
const std::string kUi1BoolEntries = "FF FF FF FF 11 00 01 00 00 00 7F 02 00 00 00 0B 00 02 00 00 00 FF FF";

void AddI4(CParameterStream& s, int32_t key, int32_t v) {
    const Bytes le = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                      static_cast<uint8_t>(v >> 24)};
    s.AddValue(key, VT_I4, le.data(), 4);
}

void AddBytes(CParameterStream& s, int32_t key, VARTYPE type, const std::string& hex) {
    const Bytes b = Hex(hex);
    s.AddValue(key, type, b.data(), static_cast<uint32_t>(b.size()));
}

// The value under key as "type: hex", or "absent".
std::string ValueOf(const CParameterStream& s, int32_t key) {
    VARTYPE type = 0;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!s.GetValue(key, &type, &data, &length)) return "absent";
    EXPECT_NE(data, nullptr);  // a block even for a value without bytes
    std::string out = std::to_string(type) + ": " + ToHex(data, length);
    std::free(data);
    return out;
}

// Deserialises hex from a heap block of exactly its size, so that any over-read trips ASan.
int DeserializeExact(CParameterStream& s, const Bytes& block) {
    const Exact exact(block);
    return s.Deserialize(exact.data.get(), static_cast<uint32_t>(exact.size));
}

uint32_t IdOf(const CParameterStream& s) {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(s.Serialize(&block, &size), 1);
    const size_t nul = std::strlen(reinterpret_cast<const char*>(block));
    const uint8_t* f = block + nul + 1 + 8;
    const uint32_t id = f[0] | f[1] << 8 | f[2] << 16 | static_cast<uint32_t>(f[3]) << 24;
    std::free(block);
    return id;
}

}  // namespace

TEST(ParameterStreamBlock, SerialisesNameHeaderAndEntriesInKeyOrder) {
    struct Case {
        const char* what;
        std::function<void(CParameterStream&)> fill;
        std::string expected;
    };
    const Case cases[] = {
        {"no values", [](CParameterStream&) {}, kAbcHeader},
        {"an I4", [](CParameterStream& s) { AddI4(s, 0, 5); }, kAbcHeader + " " + kI4Entry},
        {"keys ascend signed",
         [](CParameterStream& s) {
             AddBytes(s, 2, VT_BOOL, "FF FF");
             AddBytes(s, -1, VT_UI1, "7F");
         },
         kAbcHeader + " " + kUi1BoolEntries},
        {"I4 by reference without data is 4 zeros",
         [](CParameterStream& s) { s.AddValue(5, VT_I4 | VT_BYREF, nullptr, 0); },
         kAbcHeader + " 05 00 00 00 03 40 04 00 00 00 00 00 00 00"},
        {"no data with a length stores nothing", [](CParameterStream& s) { s.AddValue(1, VT_I4, nullptr, 4); },
         kAbcHeader},
        {"a value without bytes",
         [](CParameterStream& s) { s.AddValue(1, VT_EMPTY, nullptr, 0); },
         kAbcHeader + " 01 00 00 00 00 00 00 00 00 00"},
        {"the first writer wins",
         [](CParameterStream& s) {
             AddI4(s, 0, 5);
             AddI4(s, 0, 6);
         },
         kAbcHeader + " " + kI4Entry},
    };
    for (const Case& c : cases) {
        CParameterStream s("abc", 7, 0, 1);
        c.fill(s);
        EXPECT_EQ(Serialized(s), ToHex(Hex(c.expected))) << c.what;
    }
    EXPECT_EQ(Serialized(CParameterStream()), ToHex(Cat({Hex("00 00 00 01 00"), Bytes(16, 0)})));
}

TEST(ParameterStreamBlock, HeaderValuesAndRemoval) {
    CParameterStream s("abc", 7, 0, 1);
    s.SetHeaderValue3(0x11223344);
    s.SetHeaderValue1(9);
    EXPECT_EQ(s.GetHeaderValue3(), 0x11223344u);
    AddI4(s, 0, 5);
    s.RemoveValue(0);
    s.RemoveValue(12);
    EXPECT_EQ(Serialized(s), ToHex(Hex("61 62 63 00 00 00 01 00 09 00 00 00 01 00 00 00 00 00 00 00 44 33 22 11")));
    EXPECT_EQ(ValueOf(s, 0), "absent");
}

TEST(ParameterStreamRead, AcceptsItsOwnBlockAndRefusesOthersUnchanged) {
    const Bytes block38 = Hex(kAbcHeader + " " + kI4Entry);
    CParameterStream fresh;
    EXPECT_EQ(DeserializeExact(fresh, block38), 1);
    EXPECT_EQ(Serialized(fresh), ToHex(block38));

    // A refused block leaves this stream's name, version and values as they were.
    CParameterStream own("xyz", 1, 2, 3);
    AddI4(own, 4, 4);
    const std::string before = Serialized(own);
    Bytes otherVersion = block38;
    otherVersion[4] = 0x00, otherVersion[5] = 0x00, otherVersion[6] = 0x02, otherVersion[7] = 0x00;
    EXPECT_EQ(DeserializeExact(own, otherVersion), 0);
    EXPECT_EQ(DeserializeExact(own, Bytes{'a', 'b', 'c', 'd', 'e'}), 0);  // no NUL in the block
    EXPECT_EQ(DeserializeExact(own, Cat({Bytes(32, 'n'), Bytes{0}})), 0);  // 32 characters
    EXPECT_EQ(own.Deserialize(nullptr, 24), 0);
    EXPECT_EQ(Serialized(own), before);

    CParameterStream longest;
    EXPECT_EQ(DeserializeExact(longest, Cat({Bytes(31, 'n'), Bytes{0}})), 1);
    EXPECT_EQ(Serialized(longest), ToHex(Cat({Bytes(31, 'n'), Bytes{0, 0, 0, 1, 0}, Bytes(16, 0)})));
}

TEST(ParameterStreamRead, CutBlocksKeepWhatIsWhole) {
    const Bytes block38 = Hex(kAbcHeader + " " + kI4Entry);
    for (size_t cut : {24u, 30u, 34u, 37u}) {
        CParameterStream s;
        EXPECT_EQ(DeserializeExact(s, Bytes(block38.begin(), block38.begin() + cut)), 1) << cut;
        EXPECT_EQ(ValueOf(s, 0), "absent") << cut;
    }

    const Bytes block47 = Hex(kAbcHeader + " " + kUi1BoolEntries);
    CParameterStream s;
    EXPECT_EQ(DeserializeExact(s, Bytes(block47.begin(), block47.end() - 1)), 1);
    EXPECT_EQ(ValueOf(s, -1), "17: 7F");
    EXPECT_EQ(ValueOf(s, 2), "absent");

    // Only the name: the header fields keep their values.
    CParameterStream named;
    named.SetHeaderValue1(9);
    EXPECT_EQ(DeserializeExact(named, Hex("61 62 63 00")), 1);
    EXPECT_EQ(Serialized(named), ToHex(Cat({Hex("61 62 63 00 00 00 01 00 09"), Bytes(15, 0)})));

    // A length far beyond the block, 4 bytes left.
    CParameterStream huge;
    EXPECT_EQ(DeserializeExact(huge, Hex(kAbcHeader + " 00 00 00 00 03 00 FF FF FF FF 05 00 00 00")), 1);
    EXPECT_EQ(ValueOf(huge, 0), "absent");
}

TEST(ParameterStreamRead, AddsToTheValuesItHolds) {
    CParameterStream s;
    AddI4(s, 0, 9);
    AddI4(s, 1, 1);
    EXPECT_EQ(DeserializeExact(s, Hex(kAbcHeader + " " + kI4Entry + " " + kUi1BoolEntries)), 1);
    EXPECT_EQ(ValueOf(s, 0), "3: 09 00 00 00");
    EXPECT_EQ(ValueOf(s, 1), "3: 01 00 00 00");
    EXPECT_EQ(ValueOf(s, -1), "17: 7F");
    EXPECT_EQ(ValueOf(s, 2), "11: FF FF");
}

TEST(ParameterStreamValues, GetParameterTakesOnlyParametersOfTheAskedTypeAndSize) {
    CParameterStream s;
    AddI4(s, 0, 5);
    AddBytes(s, 1, VT_BOOL, "FF FF");
    AddBytes(s, 2, VT_I4 | VT_BYREF, "07 00 00 00");
    uint8_t buffer[8];

    struct Case {
        int32_t key;
        VARTYPE type;
        int result;
        std::string bytes;  // the buffer afterwards
    };
    const Case cases[] = {
        {0, VT_I4, 1, "05 00 00 00 EE EE EE EE"},
        {1, VT_BOOL, 1, "FF FF EE EE EE EE EE EE"},   // the canary after the two bytes stays
        {0, VT_BOOL, 0, "EE EE EE EE EE EE EE EE"},   // another type
        {2, VT_I4 | VT_BYREF, 0, "EE EE EE EE EE EE EE EE"},  // the last key is the result
        {7, VT_I4, 0, "EE EE EE EE EE EE EE EE"},
    };
    for (const Case& c : cases) {
        std::memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(s.GetParameter(c.key, c.type, buffer), c.result) << c.key;
        EXPECT_EQ(ToHex(buffer, sizeof buffer), ToHex(Hex(c.bytes))) << c.key;
    }

    CParameterStream negative;
    AddI4(negative, -1, 3);
    AddI4(negative, 0, 0);
    AddI4(negative, 1, 0);
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(negative.GetParameter(-1, VT_I4, buffer), 1);
    EXPECT_EQ(ToHex(buffer, 4), "03 00 00 00");

    CParameterStream text;
    AddBytes(text, 0, VT_BSTR, "02 00 00 00 61 00 00 00");
    AddI4(text, 1, 0);
    EXPECT_EQ(text.GetParameter(0, VT_BSTR, buffer), 0);  // not a parameter type

    CParameterStream wide;
    AddBytes(wide, 0, VT_I4, "01 02 03 04 05 06 07 08");
    AddI4(wide, 1, 0);
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(wide.GetParameter(0, VT_I4, buffer), 0);
    EXPECT_EQ(ToHex(buffer, sizeof buffer), "EE EE EE EE EE EE EE EE");

    CParameterStream empty;
    EXPECT_EQ(empty.GetParameter(-1, VT_I4, buffer), 0);
    EXPECT_EQ(empty.GetParameter(0, VT_I4, buffer), 0);
}

TEST(ParameterStreamValues, GetResultValueCopiesOnlyAnI4ByReferenceUnderTheLastKey) {
    struct Case {
        const char* what;
        std::function<void(CParameterStream&)> fill;
        std::string bytes;
    };
    const Case cases[] = {
        {"result",
         [](CParameterStream& s) {
             AddI4(s, 0, 5);
             AddBytes(s, 1, VT_I4 | VT_BYREF, "2A 00 00 00");
         },
         "2A 00 00 00 EE EE EE EE"},
        {"plain I4", [](CParameterStream& s) { AddI4(s, 0, 5); }, "EE EE EE EE EE EE EE EE"},
        {"empty", [](CParameterStream&) {}, "EE EE EE EE EE EE EE EE"},
        {"keys 0 and 5",
         [](CParameterStream& s) {
             AddI4(s, 0, 5);
             AddBytes(s, 5, VT_I4 | VT_BYREF, "2A 00 00 00");
         },
         "EE EE EE EE EE EE EE EE"},
        {"8 bytes", [](CParameterStream& s) { AddBytes(s, 0, VT_I4 | VT_BYREF, "01 02 03 04 05 06 07 08"); },
         "EE EE EE EE EE EE EE EE"},
    };
    for (const Case& c : cases) {
        CParameterStream s;
        c.fill(s);
        uint8_t buffer[8];
        std::memset(buffer, 0xEE, sizeof buffer);
        s.GetResultValue(buffer);
        EXPECT_EQ(ToHex(buffer, sizeof buffer), ToHex(Hex(c.bytes))) << c.what;
    }
}

TEST(ParameterStreamIds, IdZeroTakesTheNextCounterValue) {
    const CParameterStream a("a", 0, 0, 0);
    const CParameterStream b("b", 0, 0, 0);
    const uint32_t k = IdOf(a);
    EXPECT_EQ(IdOf(b), k + 1);

    const CParameterStream tooLong(std::string(32, 'x').c_str(), 7, 8, 0);
    EXPECT_EQ(Serialized(tooLong), Serialized(CParameterStream()));  // every default, Id 0
    const CParameterStream c("c", 0, 0, 0);
    EXPECT_EQ(IdOf(c), k + 2);

    const CParameterStream fixed("d", 0, 0, 42);
    EXPECT_EQ(IdOf(fixed), 42u);
    EXPECT_EQ(CParameterStream::NextStreamId(), k + 3);
}
