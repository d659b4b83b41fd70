#pragma once
// Network-namespace harness: every test that sends discovery datagrams or opens the main window
// runs inside a network namespace it made itself, with simulated terminals behind veth links on
// 198.18.0.0/15. Nothing a test sends can leave the machine.
//
// Use:
//   int main(int argc, char** argv) {
//       netns::EnterTestNamespace();   // first, before any thread exists
//       ... run the tests; fixtures start with NETNS_REQUIRE(), which fails them when it did not work
//   }
// Links are set up with iproute2's `ip` (run as a child process, never through a shell).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace netns {

// Link names the harness creates start with this prefix; the guard accepts no other links but lo.
inline constexpr const char* kLinkPrefix = "tsyv";
// Environment variable holding the inode of the namespace the harness left (for child programs).
inline constexpr const char* kOriginEnv = "TESSALY_NETNS_ORIGIN";

struct EnterOptions {
    bool setEnvironment = true;  // temp folders for VEROLT_COMMON_APPDATA, XDG_CONFIG_HOME, XDG_RUNTIME_DIR;
                                 // QT_QPA_PLATFORM=offscreen
};

// Unshares a new network namespace for the whole process (as root CLONE_NEWNET alone, otherwise a
// user and network namespace with one-line uid/gid maps), checks the guard and brings lo up.
// Must run while the process has one thread. Returns true on success; otherwise the reason is
// kept for SkipReason(). Calling it again after success does nothing.
bool EnterTestNamespace(const EnterOptions& options = {});

// Empty when EnterTestNamespace succeeded; else a one-line reason (what was tried and how it failed).
const std::string& SkipReason();

// The failure message of a test that needs a namespace when none could be made: the reason, the
// user it was tried as, and what the machine must allow.
std::string RefusalText();

// The guard: true when the calling thread stands in a network namespace that is not the one the
// harness started from (nor, when readable, that of pid 1) and that holds no links but lo and the
// harness's own. Works in child programs through kOriginEnv. `why` receives the refusal.
bool InHarnessNamespace(std::string* why = nullptr);

// Inode of the calling thread's network namespace, 0 when unreadable.
uint64_t CurrentNetnsInode();

// Temp folders set by EnterTestNamespace (empty before).
const std::string& CommonAppDataDir();  // VEROLT_COMMON_APPDATA
const std::string& ConfigHomeDir();     // XDG_CONFIG_HOME
const std::string& RuntimeDir();        // XDG_RUNTIME_DIR

// Runs `ip args...` inside the namespace open at nsFd (-1: the caller's). True on exit status 0.
bool RunIp(const std::vector<std::string>& args, int nsFd = -1, std::string* error = nullptr);

// Switches the calling thread into the namespace open at fd, and back when destroyed.
class ScopedNetns {
public:
    explicit ScopedNetns(int nsFd);
    ~ScopedNetns();
    ScopedNetns(const ScopedNetns&) = delete;
    ScopedNetns& operator=(const ScopedNetns&) = delete;
    bool ok() const { return ok_; }

private:
    int saved_ = -1;
    bool ok_ = false;
};

// A simulated host: a namespace held by a child process, joined to the test namespace by a veth
// pair. Addresses are "a.b.c.d/prefix" from 198.18.0.0/15, set up with `brd +`.
class Peer {
public:
    // localCidr goes on the test side, peerCidr on the peer side; both links are brought up.
    static std::unique_ptr<Peer> Create(const std::string& localCidr, const std::string& peerCidr,
                                        std::string* error = nullptr);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool AddLocalAddress(const std::string& cidr);
    bool AddPeerAddress(const std::string& cidr);
    // Route on the test side: destination "a.b.c.d[/n]" reached through this link (unicast targets).
    bool AddLocalRoute(const std::string& destination);
    // Runs fn on a thread standing in the peer's namespace; sockets it makes stay in that namespace.
    void Run(const std::function<void()>& fn);

    int nsFd() const { return nsFd_; }
    int holderPid() const { return pid_; }
    const std::string& localLink() const { return localLink_; }
    const std::string& peerLink() const { return peerLink_; }

private:
    Peer() = default;
    int pid_ = -1;
    int nsFd_ = -1;
    std::string localLink_;
    std::string peerLink_;
};

// Starts prog with args as a child process inside the namespace open at nsFd; returns its pid or -1.
int SpawnIn(int nsFd, const std::vector<std::string>& argv);

}  // namespace netns

// In a test body or fixture set-up (needs gtest): a namespace that could not be made fails the test;
// it never skips, because a skipped namespace test would count as passed.
#define NETNS_REQUIRE() \
    do { if (!::netns::SkipReason().empty()) FAIL() << ::netns::RefusalText(); } while (0)
