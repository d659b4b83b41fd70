// One offscreen run of the real program against the service-manager stand-in.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "proxy-configurator/core/service_control.h"
#include "testing/systemd_standin/systemd_standin.h"

// Runs the real configurator as a child process on a private bus and checks that it asks for its
// service and then stays up. The bus address and the offscreen platform are put into this
// process's environment first, because posix_spawn hands the child environ as it stands at that
// moment.
extern char** environ;

TEST(Program, StartsShowsTheServiceAndRunsUntilEnded) {
    std::string error;
    auto bus = systemd_standin::PrivateBus::Start(&error);
    ASSERT_TRUE(bus) << error;
    auto standin = systemd_standin::Standin::Start(bus->address(), {brenvik::kServiceUnit}, &error);
    ASSERT_TRUE(standin) << error;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus->address().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // The program takes no options; Qt's own must not reach it either (this one would end it).
    const char* argv[] = {BRENVIK_PROGRAM, "-platform", "brenvik-no-such-platform", nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    bool loaded = false;
    // Waits up to 400 x 50 ms, about 20 seconds. waitpid with WNOHANG gives 0 while the child
    // runs, so an early end fails the test at once.
    for (int i = 0; i < 400 && !loaded; ++i) {
        usleep(50 * 1000);
        const auto calls = standin->Calls();
        loaded = std::find(calls.begin(), calls.end(), "LoadUnit ZoqLAN2USB.service") != calls.end();
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the program ended early, status " << status;
    }
    EXPECT_TRUE(loaded);
    usleep(300 * 1000);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
}
