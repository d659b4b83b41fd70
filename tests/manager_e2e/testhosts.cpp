/*
 * Runs each simulated terminal in a forked child and steers it over two pipes, one for orders and
 * one for replies. Fork() returns once the child has its own network namespace; Attach() then
 * moves a link into that namespace and has the child configure it and start the responder. After
 * that SetSilent() and Received() each send a one-letter command and wait for a single
 * length-prefixed reply, so the two sides stay in step only if every command is answered exactly
 * once. Destroying the host closes the pipes, then stops and reaps the child.
 */
#include "tests/manager_e2e/testhosts.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "testing/netns/netns_harness.h"

namespace e2e {

namespace {

// write() may take only part of the data, so the loop advances by what was taken. An interrupted
// call is repeated; any other error ends it with false, possibly after part of the data went out.
bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// read() returns 0 once every write end is closed, so false also means that the other side is
// gone.
bool ReadAll(int fd, void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size) {
        const ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Replies are length-prefixed texts: "ok", "error: ...", or a report of datagrams.
bool SendReply(int fd, const std::string& text) {
    // The length goes out in the machine's own byte order, which is enough because both ends are
    // the same forked program.
    const uint32_t size = static_cast<uint32_t>(text.size());
    return WriteAll(fd, &size, sizeof size) && WriteAll(fd, text.data(), text.size());
}

bool ReadReply(int fd, std::string* text) {
    uint32_t size = 0;
    // Refuses lengths above 16 MiB (1 << 24 bytes), so a garbled prefix cannot cause a huge
    // allocation. Length 0 is valid: it is the report of a host that has received nothing.
    if (!ReadAll(fd, &size, sizeof size) || size > (1u << 24)) return false;
    text->assign(size, '\0');
    return ReadAll(fd, text->data(), size);
}

void PutText(std::string& out, const std::string& text) {
    const uint32_t n = static_cast<uint32_t>(text.size());
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    out += text;
}

// Reads one text at pos and moves pos past it. Both bounds are checked before the copy; on false
// pos may already stand behind the length, so the caller must stop.
bool TakeText(const std::string& in, size_t& pos, std::string* text) {
    uint32_t n = 0;
    if (pos + sizeof n > in.size()) return false;
    std::memcpy(&n, in.data() + pos, sizeof n);
    pos += sizeof n;
    if (pos + n > in.size()) return false;
    *text = in.substr(pos, n);
    pos += n;
    return true;
}

std::string Report(const std::vector<sicctsim::ReceivedDatagram>& received) {
    std::string out;
    for (const auto& d : received) {
        PutText(out, d.sourceIp);
        PutText(out, std::string(d.bytes.begin(), d.bytes.end()));
    }
    return out;
}

// The child: its own namespace, then orders until the parent goes or stops it.
[[noreturn]] void RunChild(int in, int out, const std::string& cidr, const sicctsim::TerminalDescription& terminal,
                           bool silent) {
    const bool unshared = unshare(CLONE_NEWNET) == 0;
    SendReply(out, unshared ? "ok" : std::string("error: unshare(CLONE_NEWNET): ") + std::strerror(errno));
    // _exit skips the exit handlers and the flushing of stdio buffers that the child copied from
    // the test process.
    if (!unshared) _exit(1);
    sicctsim::DiscoveryResponder responder;
    for (;;) {
        char command = 0;
        if (!ReadAll(in, &command, 1)) _exit(0);
        switch (command) {
            case 'L': {
                std::string error;
                const bool up = netns::RunIp({"link", "set", "lo", "up"}, -1, &error) &&
                                netns::RunIp({"addr", "add", cidr, "brd", "+", "dev", kHostLink}, -1, &error) &&
                                netns::RunIp({"link", "set", kHostLink, "up"}, -1, &error);
                if (up) {
                    responder.AddTerminal(terminal);
                    responder.SetSilent(silent);
                    sicctsim::ResponderOptions options;  // 0.0.0.0:4742: broadcasts reach only a wildcard bind
                    options.mode = sicctsim::ReplyMode::ToRequestedAddress;
                    if (responder.Start(options, &error)) {
                        SendReply(out, "ok");
                        break;
                    }
                }
                SendReply(out, "error: " + error);
                break;
            }
            case 'S':
            case 'A':
                // The reply follows the switch, so the parent knows that the new state holds when
                // its call returns.
                responder.SetSilent(command == 'S');
                SendReply(out, "ok");
                break;
            case 'R':
                SendReply(out, Report(responder.Received()));
                break;
            default:
                _exit(2);
        }
    }
}

}  // namespace

// Waits for the child's "ok" before returning, because Attach() names the namespace by pid: before
// the unshare that pid still stands in the test's own namespace.
std::unique_ptr<TestHost> TestHost::Fork(const std::string& cidr, const sicctsim::TerminalDescription& terminal,
                                         bool silent, std::string* error) {
    int down[2], up[2];
    if (pipe2(down, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }
    if (pipe2(up, O_CLOEXEC) != 0) {
        close(down[0]);
        close(down[1]);
        *error = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }
    // Taken before the fork so that the child can compare it. The death signal covers only a
    // parent that dies after prctl; a changed getppid() shows that it died earlier.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {down[0], down[1], up[0], up[1]}) close(fd);
        *error = std::string("fork: ") + std::strerror(errno);
        return nullptr;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);
        close(down[1]);
        close(up[0]);
        RunChild(down[0], up[1], cidr, terminal, silent);
    }
    // The parent must drop the child's ends: while it held up[1] itself, reading from a dead child
    // would block instead of reporting end of file.
    close(down[0]);
    close(up[1]);
    // From here the object owns pid and pipe ends, so the failure return below also closes them
    // and reaps the child.
    std::unique_ptr<TestHost> host(new TestHost);
    host->pid_ = pid;
    host->toChild_ = down[1];
    host->fromChild_ = up[0];
    std::string reply;
    if (!ReadReply(host->fromChild_, &reply) || reply != "ok") {
        *error = reply.empty() ? "host did not start" : reply;
        return nullptr;
    }
    return host;
}

// Children forked later hold copies of the earlier pipe ends, so closing them here need not end
// this child; the signal does. waitpid is repeated when interrupted, so no zombie is left.
TestHost::~TestHost() {
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

bool TestHost::Command(char command, std::string* reply) {
    return WriteAll(toChild_, &command, 1) && ReadReply(fromChild_, reply);
}

bool TestHost::Attach(const std::string& bridge, const std::string& nearName, std::string* error) {
    // The order matters: the pair must exist before its near end can join the bridge and come up.
    // Only then is the child told to configure the far end.
    const bool linked =
        netns::RunIp({"link", "add", nearName, "type", "veth", "peer", "name", kHostLink, "netns",
                      std::to_string(pid_)}, -1, error) &&
        netns::RunIp({"link", "set", nearName, "master", bridge}, -1, error) &&
        netns::RunIp({"link", "set", nearName, "up"}, -1, error);
    if (!linked) return false;
    std::string reply;
    if (!Command('L', &reply)) {
        *error = "host gone";
        return false;
    }
    if (reply != "ok") *error = reply;
    return reply == "ok";
}

bool TestHost::SetSilent(bool silent) {
    std::string reply;
    return Command(silent ? 'S' : 'A', &reply) && reply == "ok";
}

// An empty result means either that nothing arrived or that the command failed. A cut-off report
// yields the datagrams before the cut.
std::vector<sicctsim::ReceivedDatagram> TestHost::Received() {
    std::vector<sicctsim::ReceivedDatagram> out;
    std::string reply;
    if (!Command('R', &reply)) return out;
    for (size_t pos = 0; pos < reply.size();) {
        sicctsim::ReceivedDatagram d;
        std::string bytes;
        if (!TakeText(reply, pos, &d.sourceIp) || !TakeText(reply, pos, &bytes)) break;
        d.bytes.assign(bytes.begin(), bytes.end());
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace e2e
