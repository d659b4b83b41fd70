// The firmware dialog module's unused helpers: the copy, the stored path check, the token count.
#include <gtest/gtest.h>

#include "manager/core/firmwarehelpers.h"
#include "manager/core/lumarkregistry.h"
#include "manager/core/lumarksettings.h"
#include "testing/testfs/testfs.h"

TEST(FirmwareHelpers, CopyCheckAndTokens) {
    char target[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(BoundedCopy(target, "ab", 2), 2u);
    EXPECT_EQ(std::string(target, 4), "abxx");
    EXPECT_EQ(BoundedCopy(nullptr, "ab", 2), 0u);
    EXPECT_EQ(BoundedCopy(target, nullptr, 2), 0u);

    testfs::TempDir dir;
    RegistrySetHives(MakeFileHive(dir.File("cu/registry.reg"), 0600), MakeFileHive(dir.File("lm/registry.reg"), 0644));
    testfs::WriteFile(dir.File("fw.bin"), "x");
    EXPECT_TRUE(StoreFirmwarePathAndCheck(dir.File("fw.bin")));
    EXPECT_FALSE(StoreFirmwarePathAndCheck(dir.File("gone.bin")));
    EXPECT_EQ(LumarkSettings::LastFirmwareFileLocation(), dir.File("gone.bin")) << "written in either case";
    RegistrySetHives(nullptr, nullptr);

    struct Case {
        const char* text;
        size_t tokens;
    } cases[] = {{"", 0}, {"80", 1}, {"80 20 00 01", 4}, {" 8 20", 2}, {"  ", 1}, {"a b c", 2}};
    for (const Case& c : cases) EXPECT_EQ(CountTemplateTokens(c.text), c.tokens) << '"' << c.text << '"';
}
