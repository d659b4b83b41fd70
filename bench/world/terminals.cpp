/*
 * Keeps the simulated terminals in a forked child and steers it over two pipes. Serve writes a
 * 32-bit count, the child rebuilds its responder for that many terminals and answers with one
 * byte, 1 for success. Start has to come before Serve, since it enters the namespace and creates
 * the link, the pipes and the child. The destructor closes the pipes before it waits, because the
 * child leaves its loop when the command pipe ends.
 */
#include "bench/world/terminals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "testing/netns/netns_harness.h"
#include "testing/sicct_sim/sicct_sim.h"

namespace benchworld {

namespace {

// A pipe may deliver fewer bytes than asked for, so this loops until n are in; end of file before
// that counts as failure.
bool ReadAll(int fd, void* data, size_t n) {
    auto* p = static_cast<char*>(data);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool WriteAll(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The responder process: serves the counts it is sent until its pipe closes.
[[noreturn]] void ResponderMain(int nsFd, int commands, int answers) {
    netns::ScopedNetns inPeer(nsFd);
    std::unique_ptr<sicctsim::DiscoveryResponder> responder;
    int32_t count = 0;
    // A count of zero or less ends the process just as a closed pipe does.
    while (ReadAll(commands, &count, sizeof count) && count > 0) {
        responder.reset();
        responder = std::make_unique<sicctsim::DiscoveryResponder>();
        for (int i = 0; i < count; ++i) {
            sicctsim::TerminalDescription t;
            t.ip = {198, 18, 1, 1};
            // The index fills the last two bytes, high byte first: i = 300 gives 01 2C. Addresses
            // stay distinct up to 65536 terminals.
            t.mac = {0x00, 0x11, 0x22, 0x44, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
            t.name = "KT" + std::to_string(i);
            // With 50 terminals the delays are 0, 20, 40 up to 980 ms; with 4096 the last is
            // 4095000 / 4096 = 999 ms.
            t.delayMs = i * 1000 / count;
            responder->AddTerminal(t);
        }
        std::string error;
        const char ok = inPeer.ok() && responder->Start(sicctsim::ResponderOptions{}, &error) ? 1 : 0;
        if (!ok) std::fprintf(stderr, "responder: %s\n", error.c_str());
        if (!WriteAll(answers, &ok, 1)) break;
    }
    responder.reset();
    ::_exit(0);
}

}  // namespace

Terminals::Terminals() = default;

Terminals::~Terminals() {
    if (toChild_ >= 0) ::close(toChild_);  // the responder process ends at the end of its pipe
    if (fromChild_ >= 0) ::close(fromChild_);
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool Terminals::Start(std::string* error) {
    if (!netns::EnterTestNamespace()) {
        *error = netns::RefusalText();
        return false;
    }
    peer_ = netns::Peer::Create("198.18.1.20/24", "198.18.1.1/24", error);
    if (!peer_) return false;
    int commands[2], answers[2];
    // Close-on-exec matters here: a program executed later that inherited the write end of
    // commands would keep the responder from seeing the end of its pipe.
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        return false;
    }
    pid_ = ::fork();
    // The child drops its own copy of the write end for the same reason: while it held one, its
    // read would never return end of file.
    if (pid_ == 0) {
        ::close(commands[1]);
        ::close(answers[0]);
        ResponderMain(peer_->nsFd(), commands[0], answers[1]);
    }
    ::close(commands[0]);
    ::close(answers[1]);
    // Stored before the fork result is checked, so that the destructor closes both ends after a
    // failed fork too.
    toChild_ = commands[1];
    fromChild_ = answers[0];
    if (pid_ < 0) {
        *error = "fork failed";
        return false;
    }
    return true;
}

bool Terminals::Serve(int count, std::string* error) {
    // Repeated runs with the same count keep the running responder.
    if (count == count_) return true;
    const int32_t n = count;
    char ok = 0;
    if (!WriteAll(toChild_, &n, sizeof n) || !ReadAll(fromChild_, &ok, 1) || !ok) {
        *error = "the responder did not start with " + std::to_string(count) + " terminals";
        return false;
    }
    count_ = count;
    return true;
}

double ProcessCpuMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace benchworld
