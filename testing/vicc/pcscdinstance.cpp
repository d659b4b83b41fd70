#include "testing/vicc/pcscdinstance.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "testing/netns/netns_harness.h"

namespace vicc {

namespace {

constexpr int kReadyWaitMs = 5000;  // measured: a few milliseconds
constexpr int kStopWaitMs = 2000;

std::unique_ptr<PcscdInstance> g_instance;
std::string g_failure;

// Waits until path exists, watching its folder (and the folder above, which pcscd may still have
// to make) with inotify: pcscd may report ready before its socket is there.
bool WaitForPath(const std::string& path, std::chrono::steady_clock::time_point deadline) {
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string parent = folder.substr(0, folder.rfind('/'));
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) return false;
    inotify_add_watch(fd, parent.c_str(), IN_CREATE | IN_MOVED_TO);
    bool found = false;
    for (;;) {
        inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO);  // once the folder exists
        struct stat st;
        if (stat(path.c_str(), &st) == 0) {
            found = true;
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) > 0) {
            char events[4096];
            while (read(fd, events, sizeof(events)) > 0) {
            }
        }
    }
    close(fd);
    return found;
}

}  // namespace

PcscdInstance::PcscdInstance() = default;

PcscdInstance::~PcscdInstance() { Stop(); }

std::string PcscdInstance::SocketPath() const { return dir_.path() + "/run/pcscd/pcscd.comm"; }

std::string PcscdInstance::Output() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
}

bool PcscdInstance::Start(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (pid_ > 0) return true;
    if (!netns::SkipReason().empty() || !netns::InHarnessNamespace())
        return fail("pcscd runs only inside the test's own network namespace: " + netns::SkipReason());
    if (access(kPcscdPath, X_OK) != 0) return fail(std::string(kPcscdPath) + " is missing (install package pcscd)");
    if (access(kVpcdDriverPath, R_OK) != 0)
        return fail(std::string(kVpcdDriverPath) + " is missing (install package vsmartcard-vpcd)");
    if (dir_.path().empty()) return fail("no temporary folder");

    const std::string conf = dir_.File("reader.conf");
    const std::string run = dir_.File("run");
    testfs::WriteFile(conf, std::string("FRIENDLYNAME \"Virtual PCD\"\n"
                                        "DEVICENAME   /dev/null:0x8C7B\n"
                                        "LIBPATH      ") +
                                kVpcdDriverPath +
                                "\n"
                                "CHANNELID    0x8C7B\n");
    std::error_code ec;
    std::filesystem::create_directories(run, ec);
    if (ec) return fail("cannot make " + run + ": " + ec.message());

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));

    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    std::vector<std::string> args = {"pcscd", "-f", "-i", "-c", conf};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const char* runPath = run.c_str();

    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return fail(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        static const char kMountFailed[] = "private mount namespace failed\n";
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(runPath, "/run", nullptr, MS_BIND, nullptr) != 0) {
            ssize_t ignored = write(STDERR_FILENO, kMountFailed, sizeof(kMountFailed) - 1);
            (void)ignored;
            _exit(126);
        }
        execv(kPcscdPath, argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    pid_ = pid;
    reader_ = std::thread([this, fd = pipeFds[0]] { ReadOutput(fd); });

    const auto deadline = started + std::chrono::milliseconds(kReadyWaitMs);
    bool ready = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        readyCv_.wait_until(lock, deadline, [this] { return ready_ || ended_; });
        ready = ready_;
    }
    readyLineMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (ready && !WaitForPath(SocketPath(), deadline)) {
        Stop();
        return fail("pcscd reported ready, but its socket " + SocketPath() + " did not appear; its output:\n" +
                    Output());
    }
    startupMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (!ready) {
        Stop();
        return fail("pcscd did not report ready within " + std::to_string(kReadyWaitMs) + " ms; its output:\n" +
                    Output());
    }
    // The client library reads this once, at the process's first PC/SC call.
    setenv("PCSCLITE_CSOCK_NAME", SocketPath().c_str(), 1);
    return true;
}

void PcscdInstance::ReadOutput(int fd) {
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // pcscd ended (the write end closes with it)
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(chunk, static_cast<size_t>(n));
        if (!ready_ && output_.find("daemon ready") != std::string::npos) {
            ready_ = true;
            readyCv_.notify_all();
        }
    }
    close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    readyCv_.notify_all();
}

void PcscdInstance::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // pcscd's output closes when it exits: the reader thread's end is the signal to wait for.
        bool ended = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ended = readyCv_.wait_for(lock, std::chrono::milliseconds(kStopWaitMs), [this] { return ended_; });
        }
        if (!ended) kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
}

PcscdInstance* Pcscd() { return g_instance.get(); }
const std::string& PcscdFailure() { return g_failure; }

void PcscdEnvironment::SetUp() {
    g_instance = std::make_unique<PcscdInstance>();
    // A failure here would make gtest report every test as skipped: each test fails instead
    // (VICC_REQUIRE_PCSCD).
    if (!g_instance->Start(&g_failure)) {
        std::fprintf(stderr, "no private pcscd: %s\n", g_failure.c_str());
        return;
    }
    std::fprintf(stderr, "private pcscd ready after %.1f ms (its ready line after %.1f ms)\n", g_instance->StartupMs(),
                 g_instance->ReadyLineMs());
}

void PcscdEnvironment::TearDown() { g_instance.reset(); }

}  // namespace vicc
