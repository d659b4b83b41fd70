// Both programs' registry writers on hand-written hive files: Tessaly's setting write and Brenvik's
// store change their own lines and keep every other byte, and a hive whose lock someone else holds
// fails them within the lock's wait, leaving the file as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "manager/core/lumarkregistry.h"
#include "manager/core/lumarksettings.h"
#include "platform/regstore.h"
#include "platform/timing.h"
#include "platform/win32codes.h"
#include "proxy-configurator/core/settings_registry.h"
#include "testing/testfs/lockholder.h"
#include "testing/testfs/testfs.h"

namespace {

constexpr char kCtApi[] = "/usr/lib/verolt/libctapi.so";
constexpr int32_t kHttpsPort = 8443;

std::string Fixture(const std::string& name) { return testfs::ReadFile(HIVE_FIXTURES "/" + name + ".reg"); }

// Tessaly's write of the CT-API library path to the hive file at path.
bool TessalyWrite(const std::string& path) {
    RegistrySetHives(MakeFileHive(path, 0600), nullptr);
    const bool ok = LumarkSettings::SetCtApi(kCtApi);
    RegistrySetHives(nullptr, nullptr);
    return ok;
}

// Brenvik as "Speichern" runs it: the record loaded from the hive, one field changed, stored.
bool BrenvikStore(const std::string& path, int32_t* result) {
    platform::RegStore store(path, 0644);
    brenvik::proxy_settings record;
    if (!brenvik::settings_load_registry(store, record)) return false;
    record.https_port = kHttpsPort;
    return brenvik::settings_store_registry(store, record, result);
}

TEST(HiveWriters, EachWriteChangesOnlyItsLines) {
    const char* fixtures[] = {"comment-lines",  "unparsable-lines", "foreign-key",
                              "quoted-text",    "crlf-line-ends",   "value-in-a-later-section"};
    for (const char* name : fixtures) {
        SCOPED_TRACE(name);
        const std::string before = Fixture(name);
        ASSERT_FALSE(before.empty());
        testfs::TempDir dir;
        const std::string tessaly = dir.File("tessaly.reg"), brenvik = dir.File("brenvik.reg");
        testfs::WriteFile(tessaly, before);
        testfs::WriteFile(brenvik, before);
        EXPECT_TRUE(TessalyWrite(tessaly));
        EXPECT_EQ(testfs::ReadFile(tessaly), Fixture(std::string(name) + ".tessaly"));
        int32_t result = -1;
        EXPECT_TRUE(BrenvikStore(brenvik, &result)) << result;
        EXPECT_EQ(testfs::ReadFile(brenvik), Fixture(std::string(name) + ".brenvik"));
        // What was written reads back.
        RegistrySetHives(MakeFileHive(tessaly, 0600), nullptr);
        EXPECT_EQ(LumarkSettings::CtApi(), kCtApi);
        RegistrySetHives(nullptr, nullptr);
        platform::RegStore store(brenvik, 0644);
        brenvik::proxy_settings back;
        ASSERT_TRUE(brenvik::settings_load_registry(store, back));
        EXPECT_EQ(back.https_port, kHttpsPort);
    }
}

// The lock holder is another user (uid 65534) when the test runs as root.
TEST(HiveWriters, ALockHeldBySomeoneElseFailsBothWritersWithinTheWait) {
    testfs::TempDir dir;
    const std::string path = dir.File("registry.reg");
    const std::string before = Fixture("comment-lines");
    testfs::WriteFile(path, before);
    platform::RegStore(path, 0644).CreateKey("");  // makes the lock file
    testfs::LockHolder holder(path + ".lock", O_RDWR,
                              geteuid() == 0 ? testfs::LockHolder::User::OtherAfterLock
                                             : testfs::LockHolder::User::Same);
    ASSERT_EQ(holder.Result(), "ok");
    platform::ScopedTiming timing;
    timing->registryLockWaitMs = 300;
    const std::chrono::milliseconds bound(300), slack(2000);

    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(TessalyWrite(path));
    EXPECT_LT(std::chrono::steady_clock::now() - start, bound + slack);

    start = std::chrono::steady_clock::now();
    int32_t result = -1;
    EXPECT_FALSE(BrenvikStore(path, &result));
    EXPECT_EQ(result, platform::ERROR_LOCK_VIOLATION);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, bound);
    EXPECT_LT(waited, bound + slack) << "one wait for the whole store, not one per value";

    EXPECT_EQ(testfs::ReadFile(path), before);
}

}  // namespace
