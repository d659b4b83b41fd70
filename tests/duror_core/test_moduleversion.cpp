#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "duror/common/cversiondll.h"
#include "duror/common/moduleversion.h"
#include "platform/versionrecord_format.h"
#include "testing/logcapture/logcapture.h"
#include "tests/duror_core/tempdir.h"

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
        h.Load();
        h.m_pGetFileVersionInfoSize = &FakeSize;
        h.m_pGetFileVersionInfo = &FakeRead;
    }
};

TEST_F(ModuleVersionTest, VersionAndPublisherTable) {
    const std::string first = kAcceptedPublishers[0];
    std::string lower = first;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string longName(200, 'q');
    struct Case {
        const char* what;
        platform::VersionRecordFields fields;
        const char* version;
        bool flag;
        std::string logged;  // "" = no line
    } cases[] = {
        {"accepted inside", Fields(0x000A0000, 0x012C0004, "x" + first + "y"), "10.0.300.4", true, ""},
        {"largest parts", Fields(0xFFFFFFFF, 0xFFFFFFFF, first), "65535.65535.65535.65535", true, ""},
        {"lower case is not accepted", Fields(0x00010002, 0x00030004, lower), "1.2.3.4", false,
         "DUROR no verolt lib name = " + lower},
        {"long name is cut", Fields(0x00010002, 0x00030004, longName), "1.2.3.4", false,
         ("DUROR no verolt lib name = " + longName).substr(0, 127)},
        {"no company name", Fields(0x00010002, 0x00030004, ""), "1.2.3.4", false, ""},
        {"no translation", Fields(0x00010002, 0x00030004, first, false), "1.2.3.4", false, ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        g_Block = platform::BuildVersionBlock(c.fields);
        CVersionDll holder;
        BindFake(holder);
        Outcome o = RunWith(holder);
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

TEST_F(ModuleVersionTest, UnreadableOrMissingReaderKeepsTheCallersValues) {
    TempDir dir;
    const std::string text = dir.File("plain.txt");
    std::ofstream(text) << "not a program\n";
    {
        CVersionDll holder;
        holder.Load();  // the real reader on a file without a record
        Outcome o = RunWith(holder, text.c_str());
        EXPECT_EQ(o.path, "/reported/path");
        EXPECT_EQ(o.version, "keep");
        EXPECT_TRUE(o.flag);
    }
    {
        CVersionDll holder;  // nothing bound
        g_Block = platform::BuildVersionBlock(Fields(0x00010002, 0x00030004, "x"));
        Outcome o = RunWith(holder);
        EXPECT_EQ(o.version, "keep");
        EXPECT_TRUE(o.flag);
        EXPECT_EQ(holder.GetFileVersionInfoSize("/x"), 0u);
        EXPECT_FALSE(holder.VerQueryValue(g_Block.data(), "\\", nullptr, nullptr));
    }
    EXPECT_TRUE(log.Messages(0x2000).empty());
}

TEST_F(ModuleVersionTest, OptionalArgumentsAndThePublicForm) {
    GetModuleVersionInfo(nullptr, nullptr, nullptr);  // nothing to fill
    char path[kModulePathSize];
    std::memset(path, 'x', sizeof(path));
    GetModuleVersionInfo(path, nullptr, nullptr);
    char link[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", link, sizeof(link) - 1);
    ASSERT_GT(n, 0);
    link[n] = '\0';
    EXPECT_EQ(std::string(path), std::string(link).substr(0, kModulePathSize - 1));
}
