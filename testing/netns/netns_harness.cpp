#include "testing/netns/netns_harness.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace netns {

namespace {

// Starts non-empty, so fixtures also skip when EnterTestNamespace was never called.
std::string g_skipReason = "network namespace not entered";
bool g_entered = false;
uint64_t g_origin = 0;
std::string g_appData, g_configHome, g_runtime, g_tempRoot;
std::atomic<int> g_linkCounter{0};

// stat follows the /proc link to the namespace itself, so two equal inode numbers mean the same
// namespace. 0 stands for "unreadable", and callers must test for it before comparing.
uint64_t InodeOf(const char* path) {
    struct stat st {};
    if (stat(path, &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_ino);
}

// Sends the text in a single write, because the kernel accepts a uid or gid map only once and
// whole; a short write counts as failure.
bool WriteFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

bool BringLoUp(std::string* error) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ifreq req{};
    std::strcpy(req.ifr_name, "lo");
    bool ok = ioctl(fd, SIOCGIFFLAGS, &req) == 0;
    if (ok) {
        req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
        ok = ioctl(fd, SIOCSIFFLAGS, &req) == 0;
    }
    // The error text is built before close, which may overwrite errno.
    if (!ok && error) *error = std::string("bringing lo up: ") + std::strerror(errno);
    close(fd);
    return ok;
}

int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

// FTW_DEPTH visits a folder's contents before the folder, which remove needs because it deletes
// only empty ones. FTW_PHYS keeps the walk from following symbolic links out of the temp root.
void RemoveTempRoot() {
    if (!g_tempRoot.empty()) nftw(g_tempRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool MakeEnvironment(std::string* error) {
    char tmpl[] = "/tmp/tessaly-netns-XXXXXX";
    if (!mkdtemp(tmpl)) {
        if (error) *error = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    g_tempRoot = tmpl;
    g_appData = g_tempRoot + "/appdata";
    g_configHome = g_tempRoot + "/config";
    g_runtime = g_tempRoot + "/runtime";
    for (const auto* dir : {&g_appData, &g_configHome, &g_runtime}) mkdir(dir->c_str(), 0700);
    // Replaces values inherited from the caller; programs started later receive the temp folders
    // through their environment.
    setenv("VEROLT_COMMON_APPDATA", g_appData.c_str(), 1);
    setenv("XDG_CONFIG_HOME", g_configHome.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", g_runtime.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Runs on normal exit of this process only: the forked children leave through _exit or exec,
    // so they never delete the parent's folders.
    std::atexit(RemoveTempRoot);
    return true;
}

const char* IpPath() {
    for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (access(p, X_OK) == 0) return p;
    }
    return nullptr;
}

// The pointers refer to the strings in args, which must stay alive and unchanged until exec.
// Callers build the array before fork, so the child need not allocate.
std::vector<char*> ArgvOf(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Waits for a child without leaving it behind; true on exit status 0.
bool WaitOk(pid_t pid) {
    // Retries when a signal interrupts the wait. A child killed by a signal counts as failed,
    // since WIFEXITED is false for it.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Uses thread-self rather than self, which would show the main thread's namespace even when the
// caller has switched with setns.
uint64_t CurrentNetnsInode() { return InodeOf("/proc/thread-self/ns/net"); }

const std::string& SkipReason() { return g_skipReason; }

std::string RefusalText() {
    return "no network namespace could be made for this test: " + g_skipReason + " (tried as uid " +
           std::to_string(geteuid()) +
           "); it needs root or unprivileged user namespaces (kernel.unprivileged_userns_clone=1, "
           "user.max_user_namespaces above 0)";
}
const std::string& CommonAppDataDir() { return g_appData; }
const std::string& ConfigHomeDir() { return g_configHome; }
const std::string& RuntimeDir() { return g_runtime; }

bool InHarnessNamespace(std::string* why) {
    auto refuse = [why](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    // The process that entered the namespace has the origin in memory; a child program finds it in
    // the environment. Text that is not a number parses as 0 and is refused like a missing value.
    uint64_t origin = g_origin;
    if (!origin) {
        const char* env = std::getenv(kOriginEnv);
        if (env) origin = std::strtoull(env, nullptr, 10);
    }
    if (!origin) return refuse("no harness namespace recorded");
    const uint64_t current = CurrentNetnsInode();
    if (!current) return refuse("own network namespace unreadable");
    if (current == origin) return refuse("still in the network namespace the harness started from");
    // An unreadable /proc/1/ns/net (inside a user namespace) proves nothing either way.
    const uint64_t init = InodeOf("/proc/1/ns/net");
    if (init && current == init) return refuse("in the machine's network namespace");
    struct if_nameindex* names = if_nameindex();
    if (!names) return refuse("link list unreadable");
    std::string foreign;
    // The list ends with an entry whose index is 0. The rfind test means "starts with the prefix":
    // tsyv23456a0 passes, eth0 is refused.
    for (struct if_nameindex* n = names; n->if_index; ++n) {
        const std::string name = n->if_name ? n->if_name : "";
        if (name != "lo" && name.rfind(kLinkPrefix, 0) != 0) foreign = name;
    }
    if_freenameindex(names);
    if (!foreign.empty()) return refuse("namespace holds a foreign link: " + foreign);
    return true;
}

bool EnterTestNamespace(const EnterOptions& options) {
    if (g_entered) return true;
    const uint64_t before = InodeOf("/proc/self/ns/net");
    if (!before) {
        g_skipReason = "cannot read /proc/self/ns/net";
        return false;
    }
    // Read before unshare: inside a new user namespace without maps, these calls return the
    // overflow ids instead of the real ones.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0) {
        if (unshare(CLONE_NEWNET) != 0) {
            g_skipReason = std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
            return false;
        }
    } else {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            g_skipReason = std::string("unshare(CLONE_NEWUSER|CLONE_NEWNET) failed: ") + std::strerror(errno);
            return false;
        }
        // Map ourselves to root inside, so that `ip` keeps its capabilities across exec.
        WriteFile("/proc/self/setgroups", "deny");
        // For uid 1000 the line is "0 1000 1": id 0 inside stands for 1000 outside, for one id. An
        // unprivileged process may write gid_map only after setgroups has been set to "deny".
        if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
            g_skipReason = "writing the uid/gid maps failed";
            return false;
        }
    }
    const uint64_t after = InodeOf("/proc/self/ns/net");
    if (!after || after == before) {
        g_skipReason = "network namespace did not change";
        return false;
    }
    // Must be recorded before the guard runs below, which refuses when no origin is known.
    g_origin = before;
    setenv(kOriginEnv, std::to_string(before).c_str(), 1);
    std::string error;
    if (!BringLoUp(&error)) {
        g_skipReason = error;
        return false;
    }
    std::string why;
    if (!InHarnessNamespace(&why)) {
        g_skipReason = "guard refused: " + why;
        return false;
    }
    if (options.setEnvironment && !MakeEnvironment(&error)) {
        g_skipReason = error;
        return false;
    }
    g_entered = true;
    g_skipReason.clear();
    return true;
}

// Arguments go to execv one by one, so spaces or shell characters in them have no special meaning.
bool RunIp(const std::vector<std::string>& args, int nsFd, std::string* error) {
    const char* ip = IpPath();
    if (!ip) {
        if (error) *error = "iproute2 `ip` not found";
        return false;
    }
    std::vector<std::string> all{ip};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv = ArgvOf(all);
    const pid_t pid = fork();
    if (pid < 0) {
        if (error) *error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        // The switch happens in the child, so the caller's namespace stays as it was. Codes 126
        // and 127 both reach the caller as a plain failure through WaitOk.
        if (nsFd >= 0 && setns(nsFd, CLONE_NEWNET) != 0) _exit(126);
        const int devnull = open("/dev/null", O_WRONLY);
        // Only stdout is silenced; messages that `ip` writes to stderr still appear.
        if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (!WaitOk(pid)) {
        if (error) {
            *error = "ip";
            for (const auto& a : args) *error += " " + a;
            *error += " failed";
        }
        return false;
    }
    return true;
}

// Returns as soon as fork succeeds. A failed setns or exec shows up only later, as exit status 126
// or 127, and the caller has to wait for the pid.
int SpawnIn(int nsFd, const std::vector<std::string>& args) {
    if (args.empty()) return -1;
    std::vector<std::string> copy = args;
    std::vector<char*> argv = ArgvOf(copy);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The kernel sends this signal when the thread that forked the child ends, not just the
        // process, so call SpawnIn from a thread that outlives the child.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (nsFd >= 0 && setns(nsFd, CLONE_NEWNET) != 0) _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Without a saved descriptor there would be no way back, so no switch is attempted and ok() stays
// false. Check ok() before relying on the new namespace.
ScopedNetns::ScopedNetns(int nsFd) {
    saved_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (saved_ < 0) return;
    ok_ = setns(nsFd, CLONE_NEWNET) == 0;
}

// Must run on the thread that constructed the object, because setns acts on the calling thread.
ScopedNetns::~ScopedNetns() {
    if (saved_ < 0) return;
    if (ok_) setns(saved_, CLONE_NEWNET);
    close(saved_);
}

std::unique_ptr<Peer> Peer::Create(const std::string& localCidr, const std::string& peerCidr, std::string* error) {
    // The holder reports over this pipe once its unshare is done. Opening its /proc entry earlier
    // could catch the namespace it was forked in.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        if (error) *error = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(ready[0]);
        close(ready[1]);
        if (error) *error = std::string("fork: ") + std::strerror(errno);
        return nullptr;
    }
    if (pid == 0) {
        // The holder: a new network namespace that lives as long as this process.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Covers a parent that died before prctl took effect, for which no signal would come.
        if (getppid() != parent) _exit(0);
        const char ok = unshare(CLONE_NEWNET) == 0 ? 1 : 0;
        (void)!write(ready[1], &ok, 1);
        if (!ok) _exit(1);
        for (;;) pause();
    }
    // With the parent's write end closed, read returns 0 instead of blocking if the holder dies
    // before writing.
    close(ready[1]);
    char ok = 0;
    const bool gotByte = read(ready[0], &ok, 1) == 1;
    close(ready[0]);
    // From here the Peer owns the child, so each early return below kills and reaps it through the
    // destructor.
    std::unique_ptr<Peer> peer(new Peer);
    peer->pid_ = pid;
    if (!gotByte || !ok) {
        if (error) *error = "peer namespace could not be made";
        return nullptr;
    }
    const std::string nsPath = "/proc/" + std::to_string(pid) + "/ns/net";
    peer->nsFd_ = open(nsPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (peer->nsFd_ < 0) {
        if (error) *error = "cannot open " + nsPath;
        return nullptr;
    }
    const int n = g_linkCounter.fetch_add(1);
    // Pid 123456 with n = 7 gives tsyv23456a7. IFNAMSIZ includes the ending NUL, so names may have
    // 15 characters; longer ones drop the pid part.
    peer->localLink_ = std::string(kLinkPrefix) + std::to_string(getpid() % 100000) + "a" + std::to_string(n);
    peer->peerLink_ = std::string(kLinkPrefix) + std::to_string(getpid() % 100000) + "b" + std::to_string(n);
    if (peer->localLink_.size() >= IFNAMSIZ) {
        peer->localLink_ = std::string(kLinkPrefix) + "a" + std::to_string(n);
        peer->peerLink_ = std::string(kLinkPrefix) + "b" + std::to_string(n);
    }
    std::string err;
    // The chain stops at the first failure and err names that command. Creating the far end
    // directly in the holder's namespace lets the later commands find it through nsFd_.
    const bool done =
        RunIp({"link", "add", peer->localLink_, "type", "veth", "peer", "name", peer->peerLink_, "netns",
               std::to_string(pid)}, -1, &err) &&
        RunIp({"addr", "add", localCidr, "brd", "+", "dev", peer->localLink_}, -1, &err) &&
        RunIp({"link", "set", peer->localLink_, "up"}, -1, &err) &&
        RunIp({"link", "set", "lo", "up"}, peer->nsFd_, &err) &&
        RunIp({"addr", "add", peerCidr, "brd", "+", "dev", peer->peerLink_}, peer->nsFd_, &err) &&
        RunIp({"link", "set", peer->peerLink_, "up"}, peer->nsFd_, &err);
    if (!done) {
        if (error) *error = err;
        return nullptr;
    }
    return peer;
}

Peer::~Peer() {
    // An open descriptor would keep the namespace, and with it the veth pair, alive after the
    // holder is gone.
    if (nsFd_ >= 0) close(nsFd_);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // The far end vanishes with the holder's namespace, and the near end with it.
}

bool Peer::AddLocalAddress(const std::string& cidr) {
    return RunIp({"addr", "add", cidr, "brd", "+", "dev", localLink_});
}

bool Peer::AddPeerAddress(const std::string& cidr) {
    return RunIp({"addr", "add", cidr, "brd", "+", "dev", peerLink_}, nsFd_);
}

bool Peer::AddLocalRoute(const std::string& destination) {
    return RunIp({"route", "add", destination, "dev", localLink_});
}

// Uses a separate thread so the caller's own namespace never changes. The join makes the call
// synchronous, which keeps the reference to fn valid; if setns fails, fn is not called.
void Peer::Run(const std::function<void()>& fn) {
    std::thread t([this, &fn] {
        if (setns(nsFd_, CLONE_NEWNET) != 0) return;
        fn();
    });
    t.join();
}

}  // namespace netns
