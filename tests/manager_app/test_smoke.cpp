// One run of the real program, offscreen, inside the test's network namespace with fresh
// configuration folders: it starts, logs its banner and keeps running until it is ended.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "testing/netns/netns_harness.h"
#include "tests/manager_app/apptest.h"

extern char** environ;

namespace {

TEST(TessalySmoke, StartsInsideTheNamespaceAndLogsItsBanner) {
    NETNS_REQUIRE();
    std::string why;
    ASSERT_TRUE(netns::InHarnessNamespace(&why)) << why;
    apptest::TempDir dir;
    const std::string errPath = dir.File("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The program takes no options; Qt's own must not reach it either (this one would end it).
    char program[] = TESSALY_PROGRAM;
    char platform[] = "-platform";
    char noSuchPlatform[] = "tessaly-no-such-platform";
    char reverse[] = "-reverse";
    char* argv[] = {program, platform, noSuchPlatform, reverse, nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Bounded wait for the start (the program under the sanitizers starts slowly).
    std::string err;
    for (int i = 0; i < 600 && err.find("ProcessID = ") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        err = apptest::ReadFile(errPath);
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            break;
        }
    }
    // Give the queued first search a moment to run before the program is ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const bool alive = pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0;
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    err = apptest::ReadFile(errPath);
    EXPECT_TRUE(alive) << err;
    EXPECT_NE(err.find(";**** " TESSALY_PROGRAM " V"), std::string::npos) << err;
    EXPECT_NE(err.find(", ProcessID = "), std::string::npos) << err;
    EXPECT_EQ(err.find("no verolt lib name"), std::string::npos) << "the program's publisher is accepted: " << err;
}

}  // namespace
