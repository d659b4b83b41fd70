/*
 * Exercises reading a version record from an ELF file and querying it by path. The lookup runs in
 * two steps: one call gives the size, a second fills a buffer the caller owns, and queries then
 * return pointers into that buffer, so it must outlive them. Prebuilt fixtures cover normal and
 * variant records, the running test binary supplies a record of its own, and a fixture class
 * assembles small ELF files in memory to damage single fields. The builder that makes records for
 * those files is also queried directly, without a file. A refused file shows up as size zero.
 */
#include "platform/versioninfo.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/exepath.h"
#include "platform/versionrecord_format.h"
#include "versionfixtures/paths.h"

namespace {

using platform::GetFileVersionInfo;
using platform::GetFileVersionInfoSize;
using platform::VerQueryValue;

// Runs the size call and then the read call, and folds a failure of either into an empty vector.
// Callers assert that the result is not empty before they query it, because an empty vector's
// data() may be null.
std::vector<uint8_t> ReadBlock(const char* path) {
    uint32_t size = GetFileVersionInfoSize(path);
    if (size == 0) return {};
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfo(path, size, block.data())) return {};
    return block;
}

// Assembles the value byte by byte, so the pointer needs no alignment and the host's byte order
// does not matter. The top byte is widened to uint32_t first: as a promoted int, 0xFE shifted left
// by 24 would run into the sign bit.
uint32_t Le32(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

std::string QueryText(const std::vector<uint8_t>& block, const char* path) {
    void* value = nullptr;
    uint32_t len = 0;
    if (!VerQueryValue(block.data(), path, &value, &len)) return "<none>";
    const char* text = static_cast<const char*>(value);
    EXPECT_EQ(len, std::strlen(text) + 1) << path;
    return text;
}

TEST(VersionInfo, ReadsRecordOfFixture) {
    std::vector<uint8_t> block = ReadBlock(versionfixtures::kAccepted);
    ASSERT_FALSE(block.empty());

    void* value = nullptr;
    uint32_t len = 0;
    ASSERT_TRUE(VerQueryValue(block.data(), "\\", &value, &len));
    // 52 bytes is the size of the Windows VS_FIXEDFILEINFO structure, which the root path "\\"
    // returns; the offsets below follow its layout.
    ASSERT_EQ(len, 52u);
    EXPECT_EQ(Le32(value), 0xFEEF04BDu);
    EXPECT_EQ(Le32(static_cast<uint8_t*>(value) + 8), (10u << 16) | 0u);
    EXPECT_EQ(Le32(static_cast<uint8_t*>(value) + 12), (300u << 16) | 4u);
    EXPECT_EQ(Le32(static_cast<uint8_t*>(value) + 16), (10u << 16) | 0u);
    EXPECT_EQ(Le32(static_cast<uint8_t*>(value) + 20), (300u << 16) | 4u);
    // Pointers go into the caller's block.
    EXPECT_GE(static_cast<uint8_t*>(value), block.data());
    // The value may end exactly where the block ends, so equality is allowed.
    EXPECT_LE(static_cast<uint8_t*>(value) + len, block.data() + block.size());

    ASSERT_TRUE(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &len));
    ASSERT_EQ(len, 4u);
    EXPECT_EQ(Le32(value), 0x04B00407u);  // language low, code page high

    // The table name puts the language before the code page, so the pair read above as 0x04B00407
    // is spelled 040704B0 here. This path also leaves out the leading backslash, unlike the ones
    // after it.
    EXPECT_EQ(QueryText(block, "StringFileInfo\\040704B0\\CompanyName"),
              std::string("x") + versionfixtures::kPublisher + "y");
    EXPECT_EQ(QueryText(block, "\\StringFileInfo\\040704B0\\FileDescription"), "Fixture");
    EXPECT_EQ(QueryText(block, "\\StringFileInfo\\040704B0\\FileVersion"), "10.0.300.4");
    EXPECT_EQ(QueryText(block, "\\StringFileInfo\\040704B0\\LegalCopyright"), "(c) Fixture");
    EXPECT_EQ(QueryText(block, "\\StringFileInfo\\040704B0\\ProductName"), "Fixture Product");
    EXPECT_EQ(QueryText(block, "\\StringFileInfo\\040704B0\\ProductVersion"), "10.0.300.4");
}

// Pins down the path matching: letter case is ignored and one leading backslash is optional, but a
// second one makes the lookup fail. Names must match in full, so both CompanyNam and CompanyNameX
// miss, as does a table for another language.
TEST(VersionInfo, QuerySpellings) {
    std::vector<uint8_t> block = ReadBlock(versionfixtures::kAccepted);
    ASSERT_FALSE(block.empty());
    const std::string company = std::string("x") + versionfixtures::kPublisher + "y";
    struct Case {
        const char* path;
        bool found;
    } cases[] = {
        {"\\", true},
        {"\\VarFileInfo\\Translation", true},
        {"varfileinfo\\TRANSLATION", true},
        {"StringFileInfo\\040704B0\\CompanyName", true},
        {"\\StringFileInfo\\040704b0\\CompanyName", true},
        {"\\stringfileinfo\\040704b0\\companyname", true},
        {"\\StringFileInfo\\040704B0\\NoSuchName", false},
        {"\\StringFileInfo\\040904B0\\CompanyName", false},
        {"\\StringFileInfo\\040704B0\\CompanyNam", false},
        {"\\StringFileInfo\\040704B0\\CompanyNameX", false},
        {"\\\\VarFileInfo\\Translation", false},
    };
    for (const Case& c : cases) {
        void* value = nullptr;
        uint32_t len = 0;
        EXPECT_EQ(VerQueryValue(block.data(), c.path, &value, &len), c.found) << c.path;
    }
    void* value = nullptr;
    // A null block, a null path and a null result pointer must each lead to false instead of a
    // crash.
    EXPECT_FALSE(VerQueryValue(nullptr, "\\", &value, nullptr));
    EXPECT_FALSE(VerQueryValue(block.data(), nullptr, &value, nullptr));
    EXPECT_FALSE(VerQueryValue(block.data(), "\\", nullptr, nullptr));
}

TEST(VersionInfo, FixtureVariants) {
    std::vector<uint8_t> block = ReadBlock(versionfixtures::kMax);
    ASSERT_FALSE(block.empty());
    // 65535 is the largest value a 16-bit version part can hold, so this is the longest text four
    // such parts can give.
    EXPECT_EQ(QueryText(block, "\\StringFileInfo\\040704B0\\FileVersion"), "65535.65535.65535.65535");

    block = ReadBlock(versionfixtures::kLong);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(QueryText(block, "\\StringFileInfo\\040704B0\\CompanyName"), std::string(200, 'Q'));

    block = ReadBlock(versionfixtures::kNoTranslation);
    ASSERT_FALSE(block.empty());
    void* value = nullptr;
    uint32_t len = 0;
    // The parts of a record are independent: without a translation list the root query still
    // succeeds, and further down a missing company name leaves the translation readable.
    EXPECT_FALSE(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &len));
    EXPECT_TRUE(VerQueryValue(block.data(), "\\", &value, &len));

    block = ReadBlock(versionfixtures::kNoCompany);
    ASSERT_FALSE(block.empty());
    EXPECT_TRUE(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &len));
    EXPECT_EQ(QueryText(block, "\\StringFileInfo\\040704B0\\CompanyName"), "<none>");
}

// A file without a usable record is not told apart from a missing file, a directory (/proc/self)
// or a null path: the size is 0 in each case.
TEST(VersionInfo, FilesWithoutReadableRecordGiveSizeZero) {
    const char* files[] = {versionfixtures::kNoSection, versionfixtures::kTruncated, versionfixtures::kBadOffset,
                           versionfixtures::kText, "/nonexistent/file", "/proc/self"};
    for (const char* path : files) {
        EXPECT_EQ(GetFileVersionInfoSize(path), 0u) << path;
        uint8_t block[4096] = {};
        // The read call gets a real buffer here although the size call reported 0, so it has to
        // refuse the file by itself.
        EXPECT_FALSE(GetFileVersionInfo(path, sizeof(block), block)) << path;
    }
    EXPECT_EQ(GetFileVersionInfoSize(nullptr), 0u);
}

TEST(VersionInfo, BlockMustFitTheCallersBuffer) {
    uint32_t size = GetFileVersionInfoSize(versionfixtures::kAccepted);
    // Has to stop the test on 0, since size - 1 would otherwise wrap to 4294967295 and no longer
    // describe a buffer that is one byte short.
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> block(size);
    EXPECT_FALSE(GetFileVersionInfo(versionfixtures::kAccepted, size - 1, block.data()));
    EXPECT_FALSE(GetFileVersionInfo(versionfixtures::kAccepted, size, nullptr));
}

TEST(VersionInfo, OwnExecutableCarriesItsRecord) {
    const std::string path = platform::ExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    // Ties the test to the name of its binary: renaming the executable so that it no longer
    // contains platform_tests breaks this line. The version and company expected below must
    // likewise match the record built into that binary.
    EXPECT_NE(path.find("platform_tests"), std::string::npos);
    std::vector<uint8_t> block = ReadBlock("/proc/self/exe");
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(QueryText(block, "\\StringFileInfo\\040704B0\\FileVersion"), "7.6.5.4");
    EXPECT_EQ(QueryText(block, "\\StringFileInfo\\040704B0\\CompanyName"), "Platform Test Company");
}

// ELF files built in memory around one section, so that each header field can be broken on its own.
class CraftedElf : public ::testing::Test {
protected:
    // mkstemp writes the unique name into its argument, which is why tmpl is a writable array. The
    // descriptor is closed at once, but the file stays in place and Write reopens it by path.
    void SetUp() override {
        char tmpl[] = "/tmp/platform_elf_XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = tmpl;
    }
    void TearDown() override { unlink(path_.c_str()); }

    // Layout: ELF header | shstrtab | record | 3 section headers (null, shstrtab, record).
    std::vector<uint8_t> Build(const std::vector<uint8_t>& record) {
        // The explicit length 11 keeps the embedded NULs, which a plain C string would lose at the
        // first byte. It also fixes the name offsets used below: ".shstrtab" starts at 1 and the
        // record section's name at 11.
        const std::string names = std::string("\0.shstrtab\0", 11) + platform::kVersionRecordSection + '\0';
        std::vector<uint8_t> out(64, 0);
        const uint64_t strOff = out.size();
        out.insert(out.end(), names.begin(), names.end());
        const uint64_t recOff = out.size();
        out.insert(out.end(), record.begin(), record.end());
        while (out.size() % 8) out.push_back(0);
        const uint64_t shOff = out.size();
        auto put = [&](size_t at, uint64_t v, int n) {
            for (int i = 0; i < n; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        // The space for the headers must exist before section() writes into it, because put() does
        // not grow the vector. The zero fill also serves as the null header at index 0.
        out.resize(out.size() + 3 * 64, 0);
        // The literal is split because E is a hex digit and would otherwise be taken into the \x7F
        // escape.
        std::memcpy(out.data(), "\x7F" "ELF", 4);
        out[4] = 2;  // 64-bit
        out[5] = 1;  // little-endian
        out[6] = 1;
        put(0x28, shOff, 8);
        put(0x3A, 64, 2);  // e_shentsize
        put(0x3C, 3, 2);   // e_shnum
        put(0x3E, 1, 2);   // e_shstrndx
        // Fills header i at shOff + 64 * i. Name and type are 4 bytes each at 0 and 4, file offset
        // and size 8 bytes each at 0x18 and 0x20. The damage table in the test repeats these
        // offsets.
        auto section = [&](int i, uint32_t name, uint32_t type, uint64_t off, uint64_t size) {
            size_t at = shOff + 64 * i;
            put(at, name, 4);
            put(at + 4, type, 4);
            put(at + 0x18, off, 8);
            put(at + 0x20, size, 8);
        };
        section(1, 1, 3 /* SHT_STRTAB */, strOff, names.size());
        section(2, 11, 1 /* SHT_PROGBITS */, recOff, record.size());
        shOff_ = shOff;
        return out;
    }
    // Opening with "wb" truncates the file, so a shorter image leaves no tail of the one before.
    void Write(const std::vector<uint8_t>& bytes) {
        FILE* f = fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    static void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }

    std::string path_;
    // Set by Build; test code that patches section headers must read it after that call.
    uint64_t shOff_ = 0;
};

TEST_F(CraftedElf, BrokenHeadersNeverReadOutOfBounds) {
    platform::VersionRecordFields fields;
    fields.fileVersionMS = 0x00010002;
    fields.translations = {{0x0407, 0x04B0}};
    fields.strings = {{"040704B0", "CompanyName", "Acme"}};
    const std::vector<uint8_t> record = platform::BuildVersionBlock(fields);

    std::vector<uint8_t> good = Build(record);
    Write(good);
    // Proves that the undamaged file is accepted. Without this baseline, the zeros expected below
    // could come from a mistake in Build instead of the changed field.
    ASSERT_EQ(GetFileVersionInfoSize(path_.c_str()), record.size());

    // Positions are absolute file offsets: shOff_ + 64 is the name table's header, shOff_ + 128
    // the record's, and 64 + 11 + sizeof(kVersionRecordSection) the first byte of the record. In
    // the wrapping case the offset is 2^64 - 5, so adding the record size overflows to a small
    // number that a plain "offset + size <= file size" test would accept.
    struct Case {
        const char* what;
        size_t at;
        uint64_t value;
        int width;
    } cases[] = {
        {"32-bit class", 4, 1, 1},
        {"big-endian", 5, 2, 1},
        {"section headers past the end", 0x28, 1u << 30, 8},
        {"section header count past the end", 0x3C, 0xFFF0, 2},
        {"odd header size", 0x3A, 40, 2},
        {"name table index out of range", 0x3E, 7, 2},
        {"name table past the end", shOff_ + 64 + 0x20, 1u << 20, 8},
        {"name offset past the name table", shOff_ + 128, 5000, 4},
        {"record offset past the end", shOff_ + 128 + 0x18, uint64_t{1} << 40, 8},
        {"record size past the end", shOff_ + 128 + 0x20, 1u << 20, 8},
        {"record offset wraps", shOff_ + 128 + 0x18, ~uint64_t{0} - 4, 8},
        {"record declares more than the section", 64 + 11 + sizeof(platform::kVersionRecordSection) + 8, 0xFFFF, 4},
        {"entry count past the record", 64 + 11 + sizeof(platform::kVersionRecordSection) + 6, 200, 2},
    };
    for (const Case& c : cases) {
        // Starts from a fresh copy, so damage from one case does not carry over into the next.
        std::vector<uint8_t> bad = good;
        Put(bad, c.at, c.value, c.width);
        Write(bad);
        EXPECT_EQ(GetFileVersionInfoSize(path_.c_str()), 0u) << c.what;
    }
    // Every prefix of the file is refused without a read past its end.
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        // The section headers come last in the file, so every cut removes at least part of the
        // record's header. The first cut is the empty file, and the step of 7 lets cuts fall
        // inside fields as well as between them.
        Write(std::vector<uint8_t>(good.begin(), good.begin() + cut));
        EXPECT_EQ(GetFileVersionInfoSize(path_.c_str()), 0u) << cut;
    }
}

TEST(VersionBlock, BuilderOmitsWhatIsNotGiven) {
    platform::VersionRecordFields fields;
    fields.fixedInfo = false;
    std::vector<uint8_t> block = platform::BuildVersionBlock(fields);
    void* value = nullptr;
    uint32_t len = 0;
    EXPECT_FALSE(VerQueryValue(block.data(), "\\", &value, &len));
    EXPECT_FALSE(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &len));

    fields.fixedInfo = true;
    fields.translations = {{0x0407, 1252}, {0x0409, 1200}};
    // Strings are given for the second of the two translations. The query below spells the table
    // in lower case, which works because matching ignores case.
    fields.strings = {{platform::VersionTableName(0x0409, 1200), "ProductName", "Zwei"}};
    block = platform::BuildVersionBlock(fields);
    ASSERT_TRUE(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &len));
    // Two translations of 4 bytes each; the second pair therefore starts at offset 4.
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(Le32(static_cast<uint8_t*>(value) + 4), (1200u << 16) | 0x0409u);
    EXPECT_EQ(QueryText(block, "\\StringFileInfo\\040904b0\\ProductName"), "Zwei");
    ASSERT_TRUE(VerQueryValue(block.data(), "\\", &value, &len));
    // Compares remainders instead of asking for 0, because a byte vector's storage need not be
    // aligned. What must hold is that the value lies a multiple of 4 bytes from the start of the
    // block.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(value) % 4, reinterpret_cast<uintptr_t>(block.data()) % 4);
}

}  // namespace
