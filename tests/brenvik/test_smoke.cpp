// One offscreen run of the real program against the service-manager stand-in. The program reads
// the machine's hive under /etc/verolt and its shared memory objects; it runs in a private mount
// namespace with a temporary folder in /etc/verolt's place and an empty /dev/shm, so that the
// machine's files neither change the result nor get touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "proxy-configurator/core/service_control.h"
#include "testing/systemd_standin/systemd_standin.h"
#include "tests/brenvik/brenvik_testutil.h"

// Runs the real configurator as a child process on a private bus and checks that it asks for its
// service and then stays up. The bus address and the offscreen platform are put into this
// process's environment first, because posix_spawn hands the child environ as it stands at that
// moment.
extern char** environ;

namespace {

// The program's machine locations: the test's folder as /etc/verolt, an empty /dev/shm.
std::vector<std::string> PrivateMachine(const std::string& etcVerolt) {
    return {"--bind", etcVerolt, "/etc/verolt", "--tmpfs", "/dev/shm"};
}

// Starts argv under mountns-run with the given mounts; stdout and stderr go to files in dir.
// Returns the pid, or -1.
pid_t SpawnPrivate(const brenvik_test::TempDir& dir, const std::vector<std::string>& mounts,
                   const std::vector<std::string>& argv) {
    std::vector<std::string> all = {MOUNTNS_RUN};
    all.insert(all.end(), mounts.begin(), mounts.end());
    all.push_back("--");
    all.insert(all.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (std::string& a : all) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, dir.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, dir.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Exists(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0;
}

// A shared memory object of the machine's namespace, removed with the object.
class ShmProbe {
public:
    ShmProbe() : name_("/brenvik-mountns-probe-" + std::to_string(getpid())) {
        const int fd = shm_open(name_.c_str(), O_CREAT | O_RDWR, 0600);
        if (fd >= 0) close(fd);
    }
    ~ShmProbe() { shm_unlink(name_.c_str()); }
    std::string file() const { return "/dev/shm" + name_; }

private:
    std::string name_;
};

TEST(PrivateMounts, ProgramSeesTheTestsHiveAndNoSharedObjectOfTheMachine) {
    brenvik_test::TempDir dir;
    const std::string etc = dir.File("etc-verolt");
    brenvik_test::WriteFile(etc + "/registry.reg", "[SOFTWARE\\Verolt\\Quessel]\n\"loglevel\"=dword:00000003\n");
    ShmProbe probe;
    ASSERT_TRUE(Exists(probe.file().c_str()));
    const bool machineHadFolder = Exists("/etc/verolt");

    pid_t pid = SpawnPrivate(dir, PrivateMachine(etc), {"/usr/bin/cat", "/etc/verolt/registry.reg"});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(Wait(pid), 0) << brenvik_test::ReadFile(dir.File("stderr"));
    EXPECT_EQ(brenvik_test::ReadFile(dir.File("stdout")), brenvik_test::ReadFile(etc + "/registry.reg"));

    pid = SpawnPrivate(dir, PrivateMachine(etc), {"/usr/bin/ls", "-A", "/dev/shm"});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(Wait(pid), 0) << brenvik_test::ReadFile(dir.File("stderr"));
    EXPECT_EQ(brenvik_test::ReadFile(dir.File("stdout")), "") << "the machine's shared objects are out of sight";

    EXPECT_EQ(Exists("/etc/verolt"), machineHadFolder) << "the machine got no folder";
    EXPECT_TRUE(Exists(probe.file().c_str()));

    // A folder that exists is replaced in place (/etc/verolt is one on a machine with the service).
    const std::string other = dir.File("other");
    brenvik_test::WriteFile(other + "/marker", "x");
    ASSERT_TRUE(Exists("/srv"));
    pid = SpawnPrivate(dir, {"--bind", other, "/srv"}, {"/usr/bin/ls", "-A", "/srv"});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(Wait(pid), 0) << brenvik_test::ReadFile(dir.File("stderr"));
    EXPECT_EQ(brenvik_test::ReadFile(dir.File("stdout")), "marker\n");
    EXPECT_FALSE(Exists("/srv/marker"));
}

TEST(Program, StartsShowsTheServiceAndRunsUntilEnded) {
    std::string error;
    auto bus = systemd_standin::PrivateBus::Start(&error);
    ASSERT_TRUE(bus) << error;
    auto standin = systemd_standin::Standin::Start(bus->address(), {brenvik::kServiceUnit}, &error);
    ASSERT_TRUE(standin) << error;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus->address().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    brenvik_test::TempDir dir;
    const std::string etc = dir.File("etc-verolt");
    const std::string hive = "[SOFTWARE\\Verolt\\Quessel]\n\"https-port\"=dword:000020fb\n";
    brenvik_test::WriteFile(etc + "/registry.reg", hive);

    // The program takes no options; Qt's own must not reach it either (this one would end it).
    const pid_t pid = SpawnPrivate(dir, PrivateMachine(etc), {BRENVIK_PROGRAM, "-platform", "brenvik-no-such-platform"});
    ASSERT_GT(pid, 0);
    bool loaded = false;
    for (int i = 0; i < 400 && !loaded; ++i) {
        usleep(50 * 1000);
        const auto calls = standin->Calls();
        loaded = std::find(calls.begin(), calls.end(), "LoadUnit ZoqLAN2USB.service") != calls.end();
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0)
            << "the program ended early, status " << status << ": " << brenvik_test::ReadFile(dir.File("stderr"));
    }
    EXPECT_TRUE(loaded);
    usleep(300 * 1000);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    EXPECT_EQ(brenvik_test::ReadFile(etc + "/registry.reg"), hive) << "the program only read its hive";
}

}  // namespace
