// Changes edit the hive file's lines: what a change does not concern stays byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/regstore.h"
#include "platform/win32codes.h"
#include "testing/testfs/testfs.h"

namespace {

using namespace platform;

int32_t Dword(RegStore& s, const std::string& key, const std::string& name, uint32_t v) {
    const uint8_t d[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return s.SetValue(key, name, REG_DWORD, d, 4);
}

TEST(RegStoreEdit, ChangesKeepEveryOtherLine) {
    struct Case {
        const char* what;
        std::string before;
        std::function<int32_t(RegStore&)> change;
        int32_t rc;
        std::string after;
    } cases[] = {
        {"a changed value keeps its CR LF, comments and unreadable lines around it",
         "; c\r\n[K]\r\n\"a\"=dword:00000001\r\ngarbage line\r\n\"b\"=\"x\"\r\n",
         [](RegStore& s) { return Dword(s, "K", "A", 2); }, 0,
         "; c\r\n[K]\r\n\"a\"=dword:00000002\r\ngarbage line\r\n\"b\"=\"x\"\r\n"},
        {"an equal value leaves the hand-written spelling", "[K]\n\"a\"=dword:1BB\n",
         [](RegStore& s) { return Dword(s, "K", "a", 0x1bb); }, 0, "[K]\n\"a\"=dword:1BB\n"},
        {"a new value goes after its section's last value",
         "[K]\n\"a\"=dword:00000001\n\n; about L\n[L]\n",
         [](RegStore& s) { return s.SetValue("k", "n", REG_SZ, "t", 1); }, 0,
         "[K]\n\"a\"=dword:00000001\n\"n\"=\"t\"\n\n; about L\n[L]\n"},
        {"a new value of a key given twice goes into its later section",
         "[K]\n\"a\"=dword:00000001\n[L]\n[k]\n\"b\"=dword:00000002\n; end\n",
         [](RegStore& s) { return Dword(s, "K", "c", 3); }, 0,
         "[K]\n\"a\"=dword:00000001\n[L]\n[k]\n\"b\"=dword:00000002\n\"c\"=dword:00000003\n; end\n"},
        {"a value given twice changes on its last line, which is the one read",
         "[K]\n\"a\"=dword:00000001\n[K]\n\"A\"=dword:00000002\n",
         [](RegStore& s) { return Dword(s, "K", "a", 3); }, 0,
         "[K]\n\"a\"=dword:00000001\n[K]\n\"A\"=dword:00000003\n"},
        {"a new key goes at the end with the file's line end; its parents get no section",
         "[A]\r\n\"x\"=dword:00000001",
         [](RegStore& s) { return s.CreateKey("A\\B\\C"); }, 0,
         "[A]\r\n\"x\"=dword:00000001\r\n\r\n[A\\B\\C]\r\n"},
        {"a key that exists only as a parent gets a section for its first value", "[A\\B]\n",
         [](RegStore& s) { return Dword(s, "A", "v", 1); }, 0, "[A\\B]\n\n[A]\n\"v\"=dword:00000001\n"},
        {"a value of the root", "[K]\n\n", [](RegStore& s) { return Dword(s, "", "r", 1); }, 0,
         "[K]\n\n[]\n\"r\"=dword:00000001\n"},
        {"an empty file", "", [](RegStore& s) { return s.CreateKey("K"); }, 0, "[K]\n"},
        {"a byte order mark alone", "\xEF\xBB\xBF", [](RegStore& s) { return s.CreateKey("K"); }, 0,
         "\xEF\xBB\xBF[K]\n"},
        {"a deleted value takes all its lines and nothing else",
         "[K]\n\"a\"=hex:01,\\\n  02\n; keep\n\"b\"=dword:00000001\n[K]\n\"A\"=dword:00000002\n",
         [](RegStore& s) { return s.DeleteValue("K", "a"); }, 0, "[K]\n; keep\n\"b\"=dword:00000001\n[K]\n"},
        {"a deleted key takes its lines; the parent it alone kept stays",
         "; top\n[P\\C]\n\"v\"=dword:00000001\n; about Q\n[Q]\n",
         [](RegStore& s) { return s.DeleteKey("p\\c"); }, 0, "; top\n[P]\n; about Q\n[Q]\n"},
        {"a deleted key keeps the byte order mark", "\xEF\xBB\xBF[K]\n\"v\"=dword:00000001\n[L]\n",
         [](RegStore& s) { return s.DeleteKey("K"); }, 0, "\xEF\xBB\xBF[L]\n"},
        {"a refused change writes nothing", "; c\n[K]\n",
         [](RegStore& s) { return Dword(s, "Missing", "v", 1); }, ERROR_FILE_NOT_FOUND, "; c\n[K]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfs::TempDir dir;
        const std::string path = dir.File("registry.reg");
        testfs::WriteFile(path, c.before);
        RegStore store(path, 0600);
        EXPECT_EQ(c.change(store), c.rc);
        EXPECT_EQ(testfs::ReadFile(path), c.after);
    }
}

// A key name starting with "-" is never written as a deletion entry: "[-k]" names no key, the
// key "-k" is written "[\-k]" and read back as itself.
TEST(RegStoreEdit, KeyNameStartingWithADashStaysAKey) {
    testfs::TempDir dir;
    const std::string path = dir.File("registry.reg");
    {
        RegStore store(path, 0600);
        ASSERT_EQ(store.CreateKey("-k"), ERROR_SUCCESS);
        EXPECT_EQ(store.OpenKey("-k"), ERROR_SUCCESS);
        EXPECT_EQ(testfs::ReadFile(path), "[\\-k]\n");
    }
    // The hand-written file that lost its key at the next unrelated change.
    const std::string fixture = testfs::ReadFile(PLATFORM_TEST_FIXTURES "/hive-key-starting-with-dash.reg");
    ASSERT_FALSE(fixture.empty());
    testfs::WriteFile(path, fixture);
    RegStore store(path, 0600);
    uint32_t v = 0, size = 4;
    ASSERT_EQ(store.QueryValue("-k", "v", nullptr, &v, &size), ERROR_SUCCESS);
    EXPECT_EQ(v, 1u);
    ASSERT_EQ(store.CreateKey("Other"), ERROR_SUCCESS);
    EXPECT_EQ(testfs::ReadFile(path), fixture + "\n[Other]\n");
    ASSERT_EQ(Dword(store, "-K", "w", 2), ERROR_SUCCESS);
    EXPECT_EQ(testfs::ReadFile(path), "[\\-k]\n\"v\"=dword:00000001\n\"w\"=dword:00000002\n\n[Other]\n");
    std::string child;
    EXPECT_EQ(store.EnumKey("", 0, &child), ERROR_SUCCESS);
    EXPECT_EQ(child, "-k");
    // A real deletion entry stays what it is: no key, its values belong to nobody.
    testfs::WriteFile(path, "[-k]\n\"v\"=dword:00000001\n");
    EXPECT_EQ(store.OpenKey("-k"), ERROR_FILE_NOT_FOUND);
}

}  // namespace
