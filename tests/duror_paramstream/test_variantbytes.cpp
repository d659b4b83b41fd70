// Automation values as bytes: sizes, bytes, and values that nest, point nowhere or are too large.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/duror_paramstream/paramstream_fixture.h"

namespace {

// A value that frees what it owns.
struct Value {
    Value() { VariantInit(&v); }
    explicit Value(VARTYPE vt) : Value() { v.vt = vt; }
    ~Value() { VariantClear(&v); }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    VARIANT v;
};

// The value's bytes as hex; also checks that the bytes written are as many as its size says.
std::string BytesOf(const VARIANT& v) {
    uint32_t length = 0;
    uint8_t* buffer = nullptr;
    CParameterStream::VariantToBytes(&v, &length, &buffer);
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(length, CParameterStream::VariantDataSize(&v));
    const std::string hex = ToHex(buffer, length);
    std::free(buffer);
    return hex;
}

void Text(VARIANT& v, const char16_t* text) {
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
}

SAFEARRAY* I4Array(std::initializer_list<int32_t> values) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, static_cast<uint32_t>(values.size()));
    int32_t* e = static_cast<int32_t*>(psa->pvData);
    for (int32_t x : values) *e++ = x;
    return psa;
}

struct Case {
    const char* what;
    std::function<std::string()> run;
    std::string expected;
};

std::string BuiltBytes(VARTYPE vt, const std::function<void(VARIANT&)>& fill) {
    Value value(vt);
    fill(value.v);
    return BytesOf(value.v);
}

}  // namespace

TEST(VariantBytes, DirectValuesTextsAndReferences) {
    const Case cases[] = {
        {"I2", [] { return BuiltBytes(VT_I2, [](VARIANT& v) { v.iVal = -2; }); }, "FE FF"},
        {"BOOL", [] { return BuiltBytes(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }); }, "FF FF"},
        {"UI1", [] { return BuiltBytes(VT_UI1, [](VARIANT& v) { v.bVal = 0x7F; }); }, "7F"},
        {"I4", [] { return BuiltBytes(VT_I4, [](VARIANT& v) { v.lVal = 0x01020304; }); }, "04 03 02 01"},
        {"R8", [] { return BuiltBytes(VT_R8, [](VARIANT& v) { v.dblVal = 1.0; }); }, "00 00 00 00 00 00 F0 3F"},
        {"R4", [] { return BuiltBytes(VT_R4, [](VARIANT& v) { v.fltVal = 1.0f; }); }, "00 00 80 3F"},
        {"DISPATCH", [] { return BuiltBytes(VT_DISPATCH, [](VARIANT& v) { v.pdispVal = nullptr; }); }, "00 00 00 00"},
        {"BSTR ab", [] { return BuiltBytes(VT_EMPTY, [](VARIANT& v) { Text(v, u"ab"); }); },
         "04 00 00 00 61 00 62 00 00 00"},
        {"BSTR euro", [] { return BuiltBytes(VT_EMPTY, [](VARIANT& v) { Text(v, u"€"); }); }, "02 00 00 00 AC 20 00 00"},
        {"BSTR empty", [] { return BuiltBytes(VT_EMPTY, [](VARIANT& v) { Text(v, u""); }); }, ""},
        {"BSTR null", [] { return BuiltBytes(VT_BSTR, [](VARIANT& v) { v.bstrVal = nullptr; }); }, ""},
        {"I4 by reference",
         [] {
             int32_t five = 5;
             return BuiltBytes(VT_I4 | VT_BYREF, [&](VARIANT& v) { v.plVal = &five; });
         },
         "05 00 00 00"},
        {"R8 by reference",
         [] {
             double one = 1.0;
             return BuiltBytes(VT_R8 | VT_BYREF, [&](VARIANT& v) { v.pdblVal = &one; });
         },
         "00 00 00 00 00 00 F0 3F"},
        {"DISPATCH by reference",
         [] {
             IDispatch* object = reinterpret_cast<IDispatch*>(0x1234);
             return BuiltBytes(VT_DISPATCH | VT_BYREF, [&](VARIANT& v) { v.ppdispVal = &object; });
         },
         "00 00 00 00"},
        {"VARIANT by reference",
         [] {
             Value text;
             Text(text.v, u"ab");
             return BuiltBytes(VT_VARIANT | VT_BYREF, [&](VARIANT& v) { v.pvarVal = &text.v; });
         },
         "04 00 00 00 61 00 62 00 00 00"},
        {"BSTR by reference",
         [] {
             BSTR text = SysAllocString(u"a");
             std::string hex = BuiltBytes(VT_BSTR | VT_BYREF, [&](VARIANT& v) { v.pbstrVal = &text; });
             SysFreeString(text);
             return hex;
         },
         "02 00 00 00 61 00 00 00"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

TEST(VariantBytes, ValuesWithoutBytes) {
    const Case cases[] = {
        {"EMPTY", [] { return BuiltBytes(VT_EMPTY, [](VARIANT&) {}); }, ""},
        {"VARIANT held directly", [] { return BuiltBytes(VT_VARIANT, [](VARIANT&) {}); }, ""},
        {"code 7", [] { return BuiltBytes(7, [](VARIANT& v) { v.lVal = 1; }); }, ""},
        {"a foreign flag", [] { return BuiltBytes(VT_I4 | 0x8000, [](VARIANT& v) { v.lVal = 1; }); }, ""},
        {"null array", [] { return BuiltBytes(VT_ARRAY | VT_I4, [](VARIANT& v) { v.parray = nullptr; }); }, ""},
        {"null array by reference", [] { return BuiltBytes(VT_ARRAY | VT_I4 | VT_BYREF, [](VARIANT& v) { v.pparray = nullptr; }); },
         ""},
        {"null reference", [] { return BuiltBytes(VT_I4 | VT_BYREF, [](VARIANT& v) { v.plVal = nullptr; }); }, ""},
        {"null VARIANT reference", [] { return BuiltBytes(VT_VARIANT | VT_BYREF, [](VARIANT& v) { v.pvarVal = nullptr; }); },
         ""},
        {"itself by reference", [] { return BuiltBytes(VT_VARIANT | VT_BYREF, [](VARIANT& v) { v.pvarVal = &v; }); }, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

TEST(VariantBytes, Arrays) {
    const Case cases[] = {
        {"I4", [] { return BuiltBytes(VT_ARRAY | VT_I4, [](VARIANT& v) { v.parray = I4Array({1, 2, -1}); }); },
         "01 00 00 00 02 00 00 00 FF FF FF FF"},
        {"I4 by reference",
         [] {
             Value array(VT_ARRAY | VT_I4);
             array.v.parray = I4Array({7});
             return BuiltBytes(VT_ARRAY | VT_I4 | VT_BYREF, [&](VARIANT& v) { v.pparray = &array.v.parray; });
         },
         "07 00 00 00"},
        {"R4",
         [] {
             return BuiltBytes(VT_ARRAY | VT_R4, [](VARIANT& v) {
                 v.parray = SafeArrayCreateVector(VT_R4, 0, 2);
                 static_cast<float*>(v.parray->pvData)[1] = 1.0f;
             });
         },
         "00 00 00 00 00 00 80 3F"},
        {"5 I2 keep the size of one",
         [] { return BuiltBytes(VT_ARRAY | VT_I2, [](VARIANT& v) { v.parray = SafeArrayCreateVector(VT_I2, 0, 5); }); },
         "00 00"},
        {"BSTR",
         [] {
             return BuiltBytes(VT_ARRAY | VT_BSTR, [](VARIANT& v) {
                 v.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
                 static_cast<BSTR*>(v.parray->pvData)[0] = SysAllocString(u"");
                 static_cast<BSTR*>(v.parray->pvData)[1] = SysAllocString(u"a");
             });
         },
         "00 00 00 00 00 00 02 00 00 00 61 00 00 00"},
        {"VARIANT",
         [] {
             return BuiltBytes(VT_ARRAY | VT_VARIANT, [](VARIANT& v) {
                 v.parray = SafeArrayCreateVector(VT_VARIANT, 1, 2);
                 VARIANT* e = static_cast<VARIANT*>(v.parray->pvData);
                 e[0].vt = VT_I4;
                 e[0].lVal = 5;
                 Text(e[1], u"a");
             });
         },
         "00 00 00 00 04 00 00 00 03 00 05 00 00 00 01 00 00 00 08 00 00 00 08 00 02 00 00 00 61 00 00 00"},
        {"elements in another size",
         [] { return BuiltBytes(VT_ARRAY | VT_I4, [](VARIANT& v) { v.parray = SafeArrayCreateVector(VT_I2, 0, 3); }); }, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;

    Value grid(VT_ARRAY | VT_I4);
    const SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 1}};
    grid.v.parray = SafeArrayCreate(VT_I4, 2, bounds);
    EXPECT_EQ(SafeArrayGetDim(grid.v.parray), 2);
    EXPECT_EQ(CParameterStream::SafeArrayElementCount(&grid.v), 6u);
    EXPECT_EQ(CParameterStream::VariantDataSize(&grid.v), 24u);
}

TEST(VariantBytes, ElementCounts) {
    SAFEARRAY noDimension{};
    Value bare(VT_ARRAY | VT_I4);
    bare.v.parray = &noDimension;
    EXPECT_EQ(CParameterStream::SafeArrayElementCount(&bare.v), 1u);
    bare.v.vt = VT_EMPTY;  // not ours to free

    Value none(VT_ARRAY | VT_I4);
    none.v.parray = SafeArrayCreateVector(VT_I4, 0, 0);
    EXPECT_EQ(CParameterStream::SafeArrayElementCount(&none.v), 0u);
    EXPECT_EQ(BytesOf(none.v), "");

    Value plain(VT_I4);
    EXPECT_EQ(CParameterStream::SafeArrayElementCount(&plain.v), 1u);
}

TEST(VariantBytes, NestingIsBoundedAndSizesFitFourBytes) {
    // A chain of 16 references still reaches its number; one more counts as nothing.
    std::vector<VARIANT> chain(18);
    chain[17].vt = VT_I4;
    chain[17].lVal = 9;
    for (size_t i = 0; i < 17; ++i) {
        chain[i].vt = VT_VARIANT | VT_BYREF;
        chain[i].pvarVal = &chain[i + 1];
    }
    EXPECT_EQ(BytesOf(chain[1]), "09 00 00 00");
    EXPECT_EQ(BytesOf(chain[0]), "");

    // An array that holds a reference to itself ends where the nesting ends.
    Value loop(VT_ARRAY | VT_VARIANT);
    loop.v.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    VARIANT* e = static_cast<VARIANT*>(loop.v.parray->pvData);
    e[0].vt = VT_VARIANT | VT_BYREF;
    e[0].pvarVal = &loop.v;
    e[1].vt = VT_I4;
    e[1].lVal = 1;
    EXPECT_GT(CParameterStream::VariantDataSize(&loop.v), 0u);
    BytesOf(loop.v);

    // 65536 x 65536 numbers are 16 GiB: too large for the 4-byte size, so nothing (never read).
    int32_t few[1] = {0};
    SAFEARRAYBOUND huge[2] = {{65536, 0}, {65536, 0}};
    SAFEARRAY big{2, 4, VT_I4, huge, few};
    VARIANT bigValue{};
    bigValue.vt = VT_ARRAY | VT_I4;
    bigValue.parray = &big;
    EXPECT_EQ(BytesOf(bigValue), "");
    EXPECT_EQ(CParameterStream::SafeArrayElementCount(&bigValue), 65536ull * 65536ull);
}

TEST(VariantBytes, BufferIsReusedOnlyAtTheValuesSize) {
    Value five(VT_I4);
    five.v.lVal = 5;
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(4));
    uint8_t* const first = buffer;
    uint32_t length = 4;
    CParameterStream::VariantToBytes(&five.v, &length, &buffer);
    EXPECT_EQ(buffer, first);
    EXPECT_EQ(ToHex(buffer, length), "05 00 00 00");

    Value two(VT_I2);
    two.v.iVal = 2;
    CParameterStream::VariantToBytes(&two.v, &length, &buffer);  // the old one is freed (ASan: no leak)
    EXPECT_EQ(ToHex(buffer, length), "02 00");

    Value empty;
    CParameterStream::VariantToBytes(&empty.v, &length, &buffer);
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(length, 0u);
    std::free(buffer);
}

TEST(Bstr, LengthsAndLayout) {
    BSTR s = SysAllocStringLen(u"abc", 2);
    EXPECT_EQ(SysStringByteLen(s), 4u);
    EXPECT_EQ(SysStringLen(s), 2u);
    EXPECT_EQ(s[2], u'\0');
    SysFreeString(s);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
}
