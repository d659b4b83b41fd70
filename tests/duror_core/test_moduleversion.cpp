/*
 * Checks how a file's version record turns into the path, version and publisher flag that
 * GetModuleVersionInfo and its From form hand back. Fixture files are read through a loaded
 * CVersionDll, while one test swaps in fake readers that hand out g_Block, which therefore has to
 * be built before RunWith. RunWith starts with recognisable values, so a test can tell an output
 * that was left alone from one that was written.
 */
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "duror/common/cversiondll.h"
#include "duror/common/moduleversion.h"
#include "platform/versionrecord_format.h"
#include "testing/logcapture/logcapture.h"
#include "versionfixtures/paths.h"

using logcapture::LogCaptureTest;

namespace {

// The block the substituted reader hands out.
std::vector<uint8_t> g_Block;

uint32_t FakeSize(const char*) { return static_cast<uint32_t>(g_Block.size()); }
bool FakeRead(const char*, uint32_t size, void* block) {
    if (size < g_Block.size()) return false;
    std::memcpy(block, g_Block.data(), g_Block.size());
    return true;
}

// The string table key 040704B0 is the translation pair 0x0407, 0x04B0 written in hex, so the two
// have to change together. An empty company leaves the string out.
platform::VersionRecordFields Fields(uint32_t ms, uint32_t ls, const std::string& company, bool translation = true) {
    platform::VersionRecordFields f;
    f.fileVersionMS = ms;
    f.fileVersionLS = ls;
    if (translation) f.translations.push_back({0x0407, 0x04B0});
    if (!company.empty()) f.strings.push_back({"040704B0", "CompanyName", company});
    return f;
}

struct Outcome {
    std::string path, version;
    bool flag;
};

Outcome RunWith(CVersionDll& holder, const char* file = "/fake") {
    char path[kModulePathSize];
    char version[kModuleVersionSize];
    std::strcpy(version, "keep");
    bool flag = true;
    GetModuleVersionInfoFrom(file, "/reported/path", holder, path, version, &flag);
    return {path, version, flag};
}

}  // namespace

class ModuleVersionTest : public LogCaptureTest {
protected:
    // The real query on a block that the fake reader hands out.
    static void BindFake(CVersionDll& h) {
        // Load comes first, so that the fakes set after it are what remains; the query function
        // stays as Load left it.
        h.Load();
        h.m_pGetFileVersionInfoSize = &FakeSize;
        h.m_pGetFileVersionInfo = &FakeRead;
    }
};

TEST_F(ModuleVersionTest, VersionAndPublisherOfFilesWithRecords) {
    namespace vf = versionfixtures;
    ASSERT_STREQ(vf::kPublisher, kAcceptedPublishers[0]);
    // The publisher comparison is case-sensitive: the accepted name in lower case must be refused
    // and logged.
    std::string lower = vf::kPublisher;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The long name is cut in the log: 27 characters of prefix and 100 of the 200 Qs make 127. A
    // missing company name or translation clears the flag without a line.
    struct Case {
        const char* file;
        const char* version;
        bool flag;
        std::string logged;  // "" = no line
    } cases[] = {
        {vf::kAccepted, "10.0.300.4", true, ""},
        {vf::kMax, "65535.65535.65535.65535", true, ""},
        {vf::kLower, "1.2.3.4", false, "DUROR no verolt lib name = " + lower},
        {vf::kLong, "1.2.3.4", false, ("DUROR no verolt lib name = " + std::string(200, 'Q')).substr(0, 127)},
        {vf::kNoCompany, "1.2.3.4", false, ""},
        {vf::kNoTranslation, "1.2.3.4", false, ""},
        // Unreadable records: the caller's values stay.
        {vf::kNoSection, "keep", true, ""},
        {vf::kTruncated, "keep", true, ""},
        {vf::kBadOffset, "keep", true, ""},
        {vf::kText, "keep", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        log.Clear();
        CVersionDll holder;
        EXPECT_TRUE(holder.Load());
        Outcome o = RunWith(holder, c.file);
        EXPECT_EQ(o.path, "/reported/path");
        EXPECT_EQ(o.version, c.version);
        EXPECT_EQ(o.flag, c.flag);
        auto data = log.Messages(0x2000);
        if (c.logged.empty()) {
            EXPECT_TRUE(data.empty());
        } else {
            ASSERT_EQ(data.size(), 1u);
            EXPECT_EQ(data[0], c.logged);
        }
    }
}

// Version and publisher are read independently: without fixed information the version stays as it
// was, while the foreign company name still clears the flag.
TEST_F(ModuleVersionTest, BlockWithoutFixedInformationStillAnswersThePublisher) {
    platform::VersionRecordFields f = Fields(0, 0, "Other Inc.");
    f.fixedInfo = false;
    g_Block = platform::BuildVersionBlock(f);
    CVersionDll holder;
        BindFake(holder);
    Outcome o = RunWith(holder);
    EXPECT_EQ(o.version, "keep");
    EXPECT_FALSE(o.flag);
}

TEST_F(ModuleVersionTest, UnboundReaderKeepsTheCallersValues) {
    {
        CVersionDll holder;  // nothing bound
        g_Block = platform::BuildVersionBlock(Fields(0x00010002, 0x00030004, "x"));
        Outcome o = RunWith(holder);
        EXPECT_EQ(o.version, "keep");
        EXPECT_TRUE(o.flag);
        EXPECT_EQ(holder.GetFileVersionInfoSize("/x"), 0u);
        EXPECT_FALSE(holder.VerQueryValue(g_Block.data(), "\\", nullptr, nullptr));
    }
    // The holder is destroyed by now, so this check covers its destructor as well.
    EXPECT_TRUE(log.Messages(0x2000).empty());
}

TEST_F(ModuleVersionTest, OptionalArgumentsAndThePublicForm) {
    GetModuleVersionInfo(nullptr, nullptr, nullptr);  // nothing to fill
    char path[kModulePathSize];
    std::memset(path, 'x', sizeof(path));
    GetModuleVersionInfo(path, nullptr, nullptr);
    char link[PATH_MAX];
    // readlink does not terminate the string, hence the byte kept free for the terminator.
    ssize_t n = readlink("/proc/self/exe", link, sizeof(link) - 1);
    ASSERT_GT(n, 0);
    link[n] = '\0';
    // A path longer than the buffer is cut to kModulePathSize - 1 characters and still terminated.
    EXPECT_EQ(std::string(path), std::string(link).substr(0, kModulePathSize - 1));

    // This test program carries a record of its own.
    char version[kModuleVersionSize] = "keep";
    // Starts as false, unlike in RunWith, so a true afterwards must have been written.
    bool flag = false;
    GetModuleVersionInfo(path, version, &flag);
    EXPECT_STREQ(version, "7.6.5.4");
    EXPECT_TRUE(flag);
    EXPECT_TRUE(log.Messages(0x2000).empty());
}
