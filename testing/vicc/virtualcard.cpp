#include "testing/vicc/virtualcard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/autoresetevent.h"

namespace vicc {

namespace {
// Poll step of the card's thread; the stop event ends a wait at once.
constexpr int kPollStepMs = 200;
}  // namespace

VirtualCard::VirtualCard(Bytes atr) : atr_(std::move(atr)) {
    if (atr_.size() > 33) atr_.resize(33);
}

VirtualCard::~VirtualCard() { Remove(); }

bool VirtualCard::Insert(uint16_t port, std::string* error) {
    if (fd_ >= 0) return true;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        if (error) *error = "connect to 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    fd_ = fd;
    stop_ = std::make_unique<platform::AutoResetEvent>();
    thread_ = std::thread([this] { Run(); });
    return true;
}

void VirtualCard::Remove() {
    if (fd_ < 0) return;
    stop_->Set();
    if (thread_.joinable()) thread_.join();
    close(fd_);
    fd_ = -1;
}

void VirtualCard::SetAnswer(const Bytes& apdu, const Bytes& answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[apdu] = answer;
}

void VirtualCard::SetHandler(std::function<Bytes(const Bytes&)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<Received> VirtualCard::Frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

std::vector<Bytes> VirtualCard::Apdus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Bytes> out;
    for (const Received& r : frames_) {
        if (!r.control) out.push_back(r.apdu);
    }
    return out;
}

bool VirtualCard::SendFrame(const Bytes& payload) {
    Bytes frame;
    frame.push_back(static_cast<uint8_t>(payload.size() >> 8));
    frame.push_back(static_cast<uint8_t>(payload.size() & 0xFF));
    frame.insert(frame.end(), payload.begin(), payload.end());
    size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool VirtualCard::Handle(const Bytes& payload) {
    Received r;
    Bytes answer;
    bool answered = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (payload.size() == 1) {
            r.control = true;
            r.controlByte = payload[0];
            if (payload[0] == 4) {
                answer = atr_;
                answered = true;
            }
        } else {
            r.apdu = payload;
            auto it = answers_.find(payload);
            if (it != answers_.end()) {
                answer = it->second;
            } else if (handler_) {
                answer = handler_(payload);
            } else {
                answer = {0x90, 0x00};
            }
            if (answer.empty()) answer = {0x6F, 0x00};
            answered = true;
        }
        frames_.push_back(r);
    }
    return !answered || SendFrame(answer);
}

void VirtualCard::Run() {
    Bytes buffer;
    uint8_t chunk[4096];
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_->fd(), POLLIN, 0}};
        const int rc = poll(fds, 2, kPollStepMs);
        if (rc < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) return;
        if (rc <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // vpcd went away
        buffer.insert(buffer.end(), chunk, chunk + n);
        // Frames may arrive split or several in one read.
        size_t pos = 0;
        while (buffer.size() - pos >= 2) {
            const size_t len = (size_t(buffer[pos]) << 8) | buffer[pos + 1];
            if (buffer.size() - pos - 2 < len) break;
            const Bytes payload(buffer.begin() + pos + 2, buffer.begin() + pos + 2 + len);
            pos += 2 + len;
            if (!Handle(payload)) return;
        }
        buffer.erase(buffer.begin(), buffer.begin() + pos);
    }
}

}  // namespace vicc
