// netns-run: runs a command inside a fresh network namespace that holds only lo and veth links to
// simulated hosts on 198.18.0.0/15, so that nothing the command sends leaves the machine.
//
//   netns-run [--veth LOCAL/N PEER/N]... [--local-addr I A/N]... [--peer-addr I A/N]...
//             [--route I DEST]... [--peer-exec I PROG [ARG...] ';']... -- PROG [ARG...]
//
// --veth adds host I (0, 1, ... in order) behind its own veth pair; --peer-exec starts a program
// inside host I's namespace (for instance the terminal simulator) before PROG runs and stops it
// after. The temp folders of VEROLT_COMMON_APPDATA, XDG_CONFIG_HOME and XDG_RUNTIME_DIR are fresh.
// The exit status is PROG's.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "testing/netns/netns_harness.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: netns-run [--veth LOCAL/N PEER/N]... [--local-addr I A/N]... [--peer-addr I A/N]...\n"
                 "                 [--route I DEST]... [--peer-exec I PROG [ARG...] ';']... -- PROG [ARG...]\n");
    return 2;
}

struct PeerExec {
    size_t peer;
    std::vector<std::string> argv;
};

}  // namespace

int main(int argc, char** argv) {
    if (!netns::EnterTestNamespace()) {
        std::fprintf(stderr, "netns-run: %s\n", netns::SkipReason().c_str());
        return 77;
    }
    std::vector<std::unique_ptr<netns::Peer>> peers;
    std::vector<PeerExec> execs;
    std::vector<std::string> command;
    auto peerAt = [&](const char* text) -> netns::Peer* {
        const size_t i = std::strtoul(text, nullptr, 10);
        return i < peers.size() ? peers[i].get() : nullptr;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            for (++i; i < argc; ++i) command.push_back(argv[i]);
            break;
        }
        if (a == "--veth" && i + 2 < argc) {
            std::string error;
            auto p = netns::Peer::Create(argv[i + 1], argv[i + 2], &error);
            if (!p) {
                std::fprintf(stderr, "netns-run: %s\n", error.c_str());
                return 1;
            }
            peers.push_back(std::move(p));
            i += 2;
        } else if ((a == "--local-addr" || a == "--peer-addr" || a == "--route") && i + 2 < argc) {
            netns::Peer* p = peerAt(argv[i + 1]);
            if (!p) return Usage();
            const bool ok = a == "--local-addr" ? p->AddLocalAddress(argv[i + 2])
                            : a == "--peer-addr" ? p->AddPeerAddress(argv[i + 2])
                                                 : p->AddLocalRoute(argv[i + 2]);
            if (!ok) {
                std::fprintf(stderr, "netns-run: %s %s failed\n", a.c_str(), argv[i + 2]);
                return 1;
            }
            i += 2;
        } else if (a == "--peer-exec" && i + 2 < argc) {
            PeerExec e{std::strtoul(argv[i + 1], nullptr, 10), {}};
            for (i += 2; i < argc && std::strcmp(argv[i], ";") != 0; ++i) e.argv.push_back(argv[i]);
            if (e.peer >= peers.size() || e.argv.empty()) return Usage();
            execs.push_back(std::move(e));
        } else {
            return Usage();
        }
    }
    if (command.empty()) return Usage();

    std::vector<int> helpers;
    for (const auto& e : execs) {
        const int pid = netns::SpawnIn(peers[e.peer]->nsFd(), e.argv);
        if (pid < 0) {
            std::fprintf(stderr, "netns-run: cannot start %s\n", e.argv[0].c_str());
            return 1;
        }
        helpers.push_back(pid);
    }
    const int pid = netns::SpawnIn(-1, command);
    int status = 0;
    if (pid > 0) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    for (int h : helpers) {
        kill(h, SIGTERM);
        waitpid(h, nullptr, 0);
    }
    if (pid < 0) return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
