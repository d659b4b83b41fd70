// The hive's lock: a file of the hive owner's beside it, taken within a bounded wait; readers take none.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/regstore.h"
#include "platform/timing.h"
#include "platform/win32codes.h"
#include "testing/testfs/lockholder.h"
#include "testing/testfs/testfs.h"

namespace {

using namespace platform;
using testfs::LockHolder;

constexpr char kHive[] = "; hand-written\n[K]\n\"v\"=dword:00000001\n";

class RegStoreLock : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);  // other users may look in, as in /etc
        testfs::WriteFile(path_, kHive);
        ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
    }

    testfs::TempDir dir_;
    std::string path_ = dir_.File("registry.reg");
    RegStore store_{path_, 0644};
};

// Someone holds the lock (as another user when the test runs as root): every change fails with its
// own code once the wait is over, the file stays as it was, and readers go on reading.
TEST_F(RegStoreLock, AChangeGivesUpWithinItsWaitAndLeavesTheFile) {
    ASSERT_EQ(store_.CreateKey("K"), ERROR_SUCCESS);  // makes the lock file
    LockHolder holder(path_ + ".lock", O_RDWR, geteuid() == 0 ? LockHolder::User::OtherAfterLock : LockHolder::User::Same);
    ASSERT_EQ(holder.Result(), "ok");
    ScopedTiming timing;
    timing->registryLockWaitMs = 300;
    const uint32_t two = 2;
    struct Change {
        const char* what;
        std::function<int32_t()> run;
    } changes[] = {
        {"SetValue", [&] { return store_.SetValue("K", "v", REG_DWORD, &two, 4); }},
        {"CreateKey", [&] { return store_.CreateKey("New"); }},
        {"DeleteValue", [&] { return store_.DeleteValue("K", "v"); }},
        {"DeleteKey", [&] { return store_.DeleteKey("K"); }},
    };
    for (const Change& c : changes) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.run(), ERROR_LOCK_VIOLATION) << c.what;
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(300)) << c.what;
        EXPECT_LT(waited, std::chrono::milliseconds(300 + 2000)) << c.what;
    }
    EXPECT_EQ(testfs::ReadFile(path_), kHive);
    uint32_t v = 0, size = 4;
    EXPECT_EQ(store_.QueryValue("K", "v", nullptr, &v, &size), ERROR_SUCCESS);
    EXPECT_EQ(v, 1u);
    holder.Release();
    EXPECT_EQ(store_.SetValue("K", "v", REG_DWORD, &two, 4), ERROR_SUCCESS);
}

// Any user may open the hive (0644) and flock it; the lock file they cannot open at all. So the
// lock another user holds on the hive itself holds up no change.
TEST_F(RegStoreLock, AnotherUserCannotHoldChangesUp) {
    if (geteuid() != 0) GTEST_SKIP() << "running a child as uid 65534 needs root";
    ASSERT_EQ(store_.CreateKey("K"), ERROR_SUCCESS);
    struct stat st{};
    ASSERT_EQ(stat((path_ + ".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
    LockHolder onHive(path_, O_RDONLY, LockHolder::User::OtherAtStart);
    ASSERT_EQ(onHive.Result(), "ok");
    for (int flags : {O_RDONLY, O_RDWR}) {
        LockHolder onLock(path_ + ".lock", flags, LockHolder::User::OtherAtStart);
        EXPECT_EQ(onLock.Result(), "open: Permission denied");
    }
    const uint32_t two = 2;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(store_.SetValue("K", "v", REG_DWORD, &two, 4), ERROR_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(Timing().registryLockWaitMs));
}

// The lock file is opened without following a link: a link planted there is no lock and its
// target is not touched.
TEST_F(RegStoreLock, ALinkInPlaceOfTheLockFileIsRefused) {
    const std::string target = dir_.File("elsewhere");
    ASSERT_EQ(symlink(target.c_str(), (path_ + ".lock").c_str()), 0);
    const uint32_t two = 2;
    EXPECT_EQ(store_.SetValue("K", "v", REG_DWORD, &two, 4), ERROR_LOCK_VIOLATION);
    EXPECT_NE(access(target.c_str(), F_OK), 0);
    EXPECT_EQ(testfs::ReadFile(path_), kHive);
}

}  // namespace
