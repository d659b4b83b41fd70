// Loading the library: what loads, what is refused, and that a second load keeps the first.
#include "testing/testfs/testfs.h"
#include "tests/manager_ctapi/ctapi_fixture.h"

namespace ctapitest {
namespace {

using LoadTest = CtApiTest;

TEST_F(LoadTest, TheStandInLoads) {
    EXPECT_TRUE(wrapper_.LoadDll(kStandIn, 3));
    EXPECT_TRUE(wrapper_.IsLoaded());
    EXPECT_EQ(wrapper_.Port(), 3);
    EXPECT_TRUE(sim_.Calls().empty());
}

TEST_F(LoadTest, RefusedFiles) {
    testfs::TempDir dir;
    testfs::WriteFile(dir.File("libtext.so"), "not a library\n");
    const std::string relative = "lib/" + kStandIn.substr(kStandIn.rfind('/') + 1);
    for (const std::string& path : {dir.File("missing.so"), dir.File("libtext.so"), relative, std::string(),
                                    kUnresolved}) {
        CCtApiWrapper w;
        EXPECT_FALSE(w.LoadDll(path, 1)) << path;
        EXPECT_FALSE(w.IsLoaded()) << path;
    }
}

TEST_F(LoadTest, ALibraryWithoutCtCloseIsRefusedAndNotCalled) {
    SimControl noClose(kNoClose);
    noClose.Reset();
    EXPECT_FALSE(wrapper_.LoadDll(kNoClose, 1));
    EXPECT_FALSE(wrapper_.IsLoaded());
    EXPECT_FALSE(wrapper_.InitCt(1));
    EXPECT_TRUE(noClose.Calls().empty());
    EXPECT_EQ(sink_.Compact(), "L2007 A1 L175 L181");
}

TEST_F(LoadTest, ASecondLoadKeepsTheFirstLibrary) {
    SimControl noClose(kNoClose);
    noClose.Reset();
    ASSERT_TRUE(wrapper_.LoadDll(kStandIn, 1));
    EXPECT_TRUE(wrapper_.LoadDll(kNoClose, 2));
    EXPECT_EQ(wrapper_.Port(), 2);
    EXPECT_TRUE(wrapper_.InitCt(2));
    EXPECT_EQ(sim_.Calls(CTAPI_SIM_INIT).size(), 1u);
    EXPECT_TRUE(noClose.Calls().empty());
}

}  // namespace
}  // namespace ctapitest
