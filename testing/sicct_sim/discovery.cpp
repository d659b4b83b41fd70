// UDP discovery responder: parses the 16-byte request and answers with the configured terminals.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <queue>

#include "testing/netns/netns_harness.h"
#include "testing/sicct_sim/sicct_sim.h"

namespace sicctsim {

namespace {

using Clock = std::chrono::steady_clock;

std::string Dotted(uint32_t addressNet) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = addressNet;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// Request fields: the asker's address (0x81) and reply port (0x82). False when it is no request.
bool ParseRequest(const Bytes& d, uint32_t* addressNet, uint16_t* port) {
    if (d.size() < 2 || d[0] != 0xA0) return false;
    // The declared length is clipped to the datagram, so an overlong value cannot lead the loop
    // past the received bytes.
    const size_t end = std::min(d.size(), static_cast<size_t>(2) + d[1]);
    bool haveAddress = false, havePort = false;
    for (size_t pos = 2; pos + 2 <= end;) {
        const uint8_t tag = d[pos], len = d[pos + 1];
        if (pos + 2 + len > end) break;
        const uint8_t* v = d.data() + pos + 2;
        if (tag == 0x81 && len == 4) {
            // The address stays in network byte order, as sockaddr_in wants it, while the port is
            // turned into a host number.
            std::memcpy(addressNet, v, 4);
            haveAddress = true;
        } else if (tag == 0x82 && len == 2) {
            *port = static_cast<uint16_t>(v[0] << 8 | v[1]);
            havePort = true;
        }
        pos += 2 + len;
    }
    return haveAddress && havePort;
}

bool IsLoopback(uint32_t addressNet) { return (ntohl(addressNet) >> 24) == 127; }

}  // namespace

// Accepts groups of one or two hex digits separated by ':' or '-', so "0:1A-ff" gives 00 1A FF.
// Bad text and empty text both return an empty result, and the number of groups is left to the
// caller.
Bytes ParseMac(const std::string& text) {
    Bytes out;
    size_t pos = 0;
    while (pos < text.size()) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(text.c_str() + pos, &end, 16);
        const size_t used = static_cast<size_t>(end - (text.c_str() + pos));
        // Zero characters used means there was no hex digit; more than two means a missing
        // separator, as in "001A22".
        if (used == 0 || used > 2 || v > 0xFF) return {};
        out.push_back(static_cast<uint8_t>(v));
        pos += used;
        if (pos < text.size()) {
            if (text[pos] != ':' && text[pos] != '-') return {};
            ++pos;
        }
    }
    return out;
}

Bytes EncodeAnswer(const TerminalDescription& t) {
    // A raw answer goes out exactly as configured, without the A1 wrapper, which lets a test send
    // malformed bytes.
    if (!t.raw.empty()) return t.raw;
    Bytes body{0x80, 0x02, t.versionMajor, t.versionMinor, 0x81, 0x04, t.ip[0], t.ip[1], t.ip[2], t.ip[3],
               0x82, 0x02, static_cast<uint8_t>(t.port >> 8), static_cast<uint8_t>(t.port)};
    body.push_back(0x83);
    body.push_back(static_cast<uint8_t>(t.mac.size()));
    body.insert(body.end(), t.mac.begin(), t.mac.end());
    body.push_back(0x84);
    body.push_back(static_cast<uint8_t>(t.name.size()));
    body.insert(body.end(), t.name.begin(), t.name.end());
    if (!t.protocols.empty()) {
        body.push_back(0x85);
        // Each protocol takes three bytes (8A 01 id), so two protocols give a length of 6.
        body.push_back(static_cast<uint8_t>(t.protocols.size() * 3));
        for (uint8_t id : t.protocols) {
            body.push_back(0x8A);
            body.push_back(0x01);
            body.push_back(id);
        }
    }
    if (!t.wrapA1) return body;
    // All lengths here are single bytes, so a wrapped body must stay within 255 bytes.
    Bytes out{0xA1, static_cast<uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

DiscoveryResponder::DiscoveryResponder() = default;

DiscoveryResponder::~DiscoveryResponder() { Stop(); }

bool DiscoveryResponder::Start(const ResponderOptions& options, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        if (fd_ >= 0) ::close(fd_);
        if (stopFd_ >= 0) ::close(stopFd_);
        fd_ = stopFd_ = -1;
        return false;
    };
    if (thread_.joinable()) return fail("already running");
    // Run reads options_ and onlyLoopback_ without the mutex, so both must be set before the
    // thread starts and stay unchanged while it runs.
    options_ = options;
    in_addr bindAddress{};
    if (inet_pton(AF_INET, options.bindAddress.c_str(), &bindAddress) != 1)
        return fail("bad bind address " + options.bindAddress);
    std::string why;
    const bool inNamespace = netns::InHarnessNamespace(&why);
    if (!inNamespace && options.bindAddress != "127.0.0.1")
        return fail("refusing to bind " + options.bindAddress + " outside a test namespace: " + why);
    onlyLoopback_ = !inNamespace;

    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd_ < 0) return fail(std::string("socket: ") + std::strerror(errno));
    const int on = 1;
    // Directed broadcasts of the loopback variant reach a socket bound to 0.0.0.0; answers need no broadcast.
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = bindAddress;
    sa.sin_port = htons(options.port);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return fail("bind " + options.bindAddress + ":" + std::to_string(options.port) + ": " + std::strerror(errno));
    // With port 0 the kernel picks a free one, so the real port is read back from the socket.
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    // This descriptor exists to wake Run, which would otherwise sit in poll without a time limit.
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) return fail(std::string("eventfd: ") + std::strerror(errno));
    thread_ = std::thread([this] { Run(); });
    return true;
}

// The write wakes poll, and the descriptors are closed only after the join, since Run could
// otherwise poll a closed or reused number. Resetting them to -1 lets the destructor call Stop
// again without closing anything twice. The recordings survive.
void DiscoveryResponder::Stop() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t w = ::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (fd_ >= 0) ::close(fd_);
    if (stopFd_ >= 0) ::close(stopFd_);
    fd_ = stopFd_ = -1;
}

void DiscoveryResponder::AddTerminal(const TerminalDescription& terminal) {
    std::lock_guard<std::mutex> lock(mutex_);
    terminals_.push_back(terminal);
}

void DiscoveryResponder::ClearTerminals() {
    std::lock_guard<std::mutex> lock(mutex_);
    terminals_.clear();
}

void DiscoveryResponder::SetSilent(bool silent) {
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = silent;
}

std::vector<ReceivedDatagram> DiscoveryResponder::Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

// Counts all datagrams recorded so far, not those since the call, so waiting for one more means
// passing the earlier count plus 1. Returns false on timeout.
bool DiscoveryResponder::WaitForReceived(size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return received_.size() >= n; });
}

std::vector<std::pair<std::string, Bytes>> DiscoveryResponder::Sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

namespace {
struct Pending {
    Clock::time_point due;
    uint64_t order;
    sockaddr_in to;
    Bytes bytes;
    // Used with std::greater to put the earliest due answer on top. Answers due at the same moment
    // go out in the order they were queued.
    bool operator>(const Pending& o) const { return due != o.due ? due > o.due : order > o.order; }
};
}  // namespace

// One thread both receives and sends. Answers wait in a local queue, so a terminal's delay never
// blocks the receiving of further requests.
void DiscoveryResponder::Run() {
    std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> queue;
    uint64_t order = 0;
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        int timeout = -1;
        if (!queue.empty()) {
            // The cast rounds down, so with less than a millisecond left poll returns at once and
            // the loop comes round until the answer is due. An empty queue waits without limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(queue.top().due - Clock::now());
            timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        const int n = ::poll(fds, 2, timeout);
        if (n < 0 && errno != EINTR) return;
        // Stopping takes priority: answers still in the queue are dropped.
        if (n > 0 && fds[1].revents) return;
        while (!queue.empty() && queue.top().due <= Clock::now()) {
            const Pending& p = queue.top();
            const ssize_t w = ::sendto(fd_, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&p.to),
                                       sizeof p.to);
            // A failed send is not retried and does not appear in Sent.
            if (w >= 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                sent_.emplace_back(Dotted(p.to.sin_addr.s_addr) + ":" + std::to_string(ntohs(p.to.sin_port)), p.bytes);
            }
            // p refers into the queue, so it must not be used after this.
            queue.pop();
        }
        if (n <= 0 || !(fds[0].revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t r =
            ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (r < 0) continue;
        ReceivedDatagram d;
        d.bytes.assign(buffer.begin(), buffer.begin() + r);
        d.sourceIp = Dotted(from.sin_addr.s_addr);
        d.sourcePort = ntohs(from.sin_port);

        uint32_t askerNet = 0;
        uint16_t replyPort = 0;
        std::vector<TerminalDescription> terminals;
        bool silent;
        {
            // The configuration is copied before the datagram is published in received_. A test
            // that wakes from WaitForReceived and changes the terminals thus no longer affects the
            // answers to that request.
            std::lock_guard<std::mutex> lock(mutex_);
            terminals = terminals_;
            silent = silent_;
        }
        const bool isRequest = ParseRequest(d.bytes, &askerNet, &replyPort);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before any filtering, so datagrams that are no request and those ignored
            // through SetSilent are visible too.
            received_.push_back(d);
        }
        cv_.notify_all();
        if (!isRequest || silent) continue;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(replyPort);
        // The mode selects only the address; the port comes from the request in either case.
        to.sin_addr.s_addr = options_.mode == ReplyMode::ToSender ? from.sin_addr.s_addr : askerNet;
        // Outside a test namespace nothing leaves loopback, whatever the request says.
        if (onlyLoopback_ && !IsLoopback(to.sin_addr.s_addr)) continue;
        const auto now = Clock::now();
        // All delays count from the same moment. A terminal with delayMs 100 and repeats 3 queues
        // three copies due together, and repeats of 0 still sends one.
        for (const TerminalDescription& t : terminals) {
            if (t.silent) continue;
            const Bytes answer = EncodeAnswer(t);
            for (int i = 0; i < std::max(1, t.repeats); ++i)
                queue.push(Pending{now + std::chrono::milliseconds(t.delayMs), order++, to, answer});
        }
    }
}

}  // namespace sicctsim
