// The LAN transport's stream reassembly: a real plain connection on 127.0.0.1 whose peer answers
// one command with the input's bytes, cut into the pieces the input names, and then closes. The
// transport's listener reassembles and routes what arrives (keepalive handling on or off) and
// Write takes the answer into a response buffer of the chosen capacity.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "duror/common/cconfiguration.h"
#include "duror/common/clandevice.h"
#include "duror/common/csicctdevice.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_log.h"
#include "platform/timing.h"

namespace {

constexpr int kPeerWaitMs = 2000;

int Listener(uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        std::abort();
    }
    *port = ntohs(a.sin_port);
    return fd;
}

bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

// Accepts one connection, reads the command, sends the pieces, ends its side and drains what the
// transport still sends (keepalive answers) until the transport closes, so that nothing is reset.
void Peer(int listener, const std::vector<std::vector<uint8_t>>& pieces) {
    if (!Readable(listener, kPeerWaitMs)) return;
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    uint8_t command[64];
    if (Readable(fd, kPeerWaitMs)) (void)!recv(fd, command, sizeof command, 0);
    for (const auto& piece : pieces) {
        if (send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
    }
    shutdown(fd, SHUT_WR);
    uint8_t sink[4096];
    while (Readable(fd, kPeerWaitMs) && recv(fd, sink, sizeof sink, 0) > 0) {
    }
    close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::LogToStandardErrorOnly();
    static uint16_t port = 0;
    static const int listener = [] {
        platform::TimingPolicy& t = platform::Timing();
        t.lanReadPauseMs = 0;
        t.lanIdleTimeoutMs = kPeerWaitMs;
        t.tlsConnectMs = kPeerWaitMs;
        t.tlsWriteMs = kPeerWaitMs;
        return Listener(&port);
    }();

    fuzz::Input in(data, size);
    const uint8_t flags = in.Byte();
    const uint32_t capacity = in.Word();
    std::vector<std::vector<uint8_t>> pieces;
    while (in.Left() > 0) {
        std::vector<uint8_t> piece = in.Bytes(1 + in.Byte());
        if (!piece.empty()) pieces.push_back(std::move(piece));
    }
    CConfiguration::HandleLANKeepalive.store(flags & 1);

    CSicctDevice owner;
    CLanDevice lan;
    lan.SetOwner(&owner);
    std::thread peer(Peer, listener, pieces);
    if (lan.Connect("127.0.0.1:" + std::to_string(port) + ":0") == 0) {
        const uint8_t apdu[] = {0x20, 0x13, 0x00, 0x80, 0x00};
        const std::vector<uint8_t> command = owner.BuildCommandMessage(1, apdu, sizeof apdu);
        std::vector<uint8_t> response(capacity);
        uint32_t length = capacity;
        const int32_t rc = lan.Write(command.data(), static_cast<uint32_t>(command.size()), response.data(), &length,
                                     2 * kPeerWaitMs, true);
        if (rc == 0 && length > capacity) __builtin_trap();
        lan.DisConnect();
    }
    peer.join();
    return 0;
}
