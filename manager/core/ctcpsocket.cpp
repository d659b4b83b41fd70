#include "manager/core/ctcpsocket.h"

#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

constexpr int kAllConditions = CTcpSocket::kReadable | CTcpSocket::kWritable | CTcpSocket::kException;
constexpr int64_t kUsPerSecond = 1000000;

timespec Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

// a - b, never below zero.
timespec Left(const timespec& a, const timespec& b) {
    timespec d{a.tv_sec - b.tv_sec, a.tv_nsec - b.tv_nsec};
    if (d.tv_nsec < 0) {
        d.tv_nsec += 1000000000L;
        --d.tv_sec;
    }
    if (d.tv_sec < 0) d = timespec{0, 0};
    return d;
}

}  // namespace

CTcpSocket::~CTcpSocket() {
    if (m_Socket != kInvalid) ::close(m_Socket);
}

bool CTcpSocket::Held() const {
    if (m_Socket != kInvalid) return true;
    errno = EBADF;
    return false;
}

void CTcpSocket::Assign(int s) {
    // Closing the held number and keeping it would close it a second time later, when it may
    // already belong to another descriptor of this process.
    if (s == m_Socket) return;
    if (m_Socket != kInvalid) ::close(m_Socket);
    m_Socket = s;
}

bool CTcpSocket::Attach(int s) {
    if (s == kInvalid) {
        errno = EINVAL;
        return false;
    }
    if (m_Socket != kInvalid) {
        errno = EBADF;
        return false;
    }
    m_Socket = s;
    return true;
}

bool CTcpSocket::Attach(CTcpSocket& other) {
    if (!Attach(other.m_Socket)) return false;
    other.m_Socket = kInvalid;
    return true;
}

int CTcpSocket::Detach() {
    const int s = m_Socket;
    m_Socket = kInvalid;
    return s;
}

bool CTcpSocket::Create(int /*family*/, int /*type*/, int /*protocol*/) {
    if (m_Socket != kInvalid) {
        errno = EBADF;
        return false;
    }
    m_Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return m_Socket != kInvalid;
}

bool CTcpSocket::Close() {
    if (m_Socket == kInvalid) return true;
    const int r = ::close(m_Socket);
    m_Socket = kInvalid;
    return r != -1;
}

bool CTcpSocket::GetSockName(sockaddr* address, socklen_t* length) {
    return Held() && ::getsockname(m_Socket, address, length) == 0;
}

bool CTcpSocket::SetSockOpt(int level, int option, int32_t value) { return SetSockOpt(level, option, &value); }

bool CTcpSocket::SetSockOpt(int level, int option, uint32_t value) { return SetSockOpt(level, option, &value); }

bool CTcpSocket::SetSockOpt(int level, int option, const int32_t* value) {
    return Held() && ::setsockopt(m_Socket, level, option, value, 4) == 0;
}

bool CTcpSocket::SetSockOpt(int level, int option, const uint32_t* value) {
    return Held() && ::setsockopt(m_Socket, level, option, value, 4) == 0;
}

bool CTcpSocket::GetSockOpt(int level, int option, int32_t& value) { return GetSockOpt(level, option, &value); }

bool CTcpSocket::GetSockOpt(int level, int option, uint32_t& value) {
    int32_t v = 0;
    if (!GetSockOpt(level, option, &v)) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

bool CTcpSocket::GetSockOpt(int level, int option, int32_t* value) {
    socklen_t length = 4;
    return GetSockOpt(level, option, static_cast<void*>(value), &length) && length == 4;
}

bool CTcpSocket::GetSockOpt(int level, int option, void* buffer, socklen_t* length) {
    return Held() && ::getsockopt(m_Socket, level, option, buffer, length) == 0;
}

bool CTcpSocket::Connect(const CSocketAddress& address) { return Connect(address.Get(), CSocketAddress::Length()); }

bool CTcpSocket::Connect(const sockaddr_in& address) {
    return Connect(reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

bool CTcpSocket::Connect(const sockaddr* address, socklen_t length) {
    return Held() && ::connect(m_Socket, address, length) == 0;
}

bool CTcpSocket::Bind(const CSocketAddress& address) { return Bind(address.Get(), CSocketAddress::Length()); }

bool CTcpSocket::Bind(const sockaddr_in& address) {
    return Bind(reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

bool CTcpSocket::Bind(const sockaddr* address, socklen_t length) {
    return Held() && ::bind(m_Socket, address, length) == 0;
}

// poll in place of select: select's descriptor sets cannot hold a number of 1024 or above.
int CTcpSocket::Poll(const timespec* timeout, int mask) {
    pollfd p{m_Socket, 0, 0};
    if (mask & kReadable) p.events |= POLLIN;
    if (mask & kWritable) p.events |= POLLOUT;
    if (mask & kException) p.events |= POLLPRI;
    timespec deadline{};
    timespec left{};
    if (timeout) {
        const timespec now = Now();
        deadline = timespec{now.tv_sec + timeout->tv_sec, now.tv_nsec + timeout->tv_nsec};
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_nsec -= 1000000000L;
            ++deadline.tv_sec;
        }
        left = *timeout;
    }
    int n;
    for (;;) {
        n = ::ppoll(&p, 1, timeout ? &left : nullptr, nullptr);
        if (n >= 0 || errno != EINTR) break;
        if (timeout) left = Left(deadline, Now());
    }
    if (n <= 0) return n;
    if (p.revents & POLLNVAL) {
        errno = EBADF;
        return -1;
    }
    int ready = 0;
    if ((mask & kReadable) && (p.revents & (POLLIN | POLLHUP | POLLERR))) ready |= kReadable;
    if ((mask & kWritable) && (p.revents & (POLLOUT | POLLERR))) ready |= kWritable;
    if ((mask & kException) && (p.revents & POLLPRI)) ready |= kException;
    return ready;
}

int CTcpSocket::Select(int mask) {
    if (!Held()) return -1;
    if ((mask & kAllConditions) == 0) {
        errno = EINVAL;
        return -1;
    }
    return Poll(nullptr, mask);
}

int CTcpSocket::Select(int64_t timeoutUs, int mask) {
    if (!Held()) return -1;
    // With no condition to wait for there is nothing to wait on: an error at once, as select
    // without a descriptor in any set.
    if ((mask & kAllConditions) == 0 || timeoutUs < 0) {
        errno = EINVAL;
        return -1;
    }
    const timespec timeout{static_cast<time_t>(timeoutUs / kUsPerSecond),
                           static_cast<long>(timeoutUs % kUsPerSecond) * 1000L};
    return Poll(&timeout, mask);
}

int CTcpSocket::WaitFor(int64_t timeoutUs, int condition) {
    const int r = Select(timeoutUs, condition);
    if (r < 0) return -1;
    if (r == 0) {
        errno = ETIMEDOUT;
        return 0;
    }
    return 1;
}

ssize_t CTcpSocket::Send(const void* data, size_t length, int flags) {
    return Held() ? ::send(m_Socket, data, length, flags | MSG_NOSIGNAL) : -1;
}

ssize_t CTcpSocket::Recv(void* buffer, size_t size, int flags) {
    return Held() ? ::recv(m_Socket, buffer, size, flags) : -1;
}

ssize_t CTcpSocket::SendTo(const void* data, size_t length, const sockaddr* to, socklen_t toLength, int flags) {
    return Held() ? ::sendto(m_Socket, data, length, flags | MSG_NOSIGNAL, to, toLength) : -1;
}

ssize_t CTcpSocket::SendTo(const void* data, size_t length, const CSocketAddress& to, int flags) {
    return SendTo(data, length, to.Get(), CSocketAddress::Length(), flags);
}

ssize_t CTcpSocket::SendTo(const void* data, size_t length, const sockaddr_in& to, int flags) {
    return SendTo(data, length, reinterpret_cast<const sockaddr*>(&to), sizeof to, flags);
}

ssize_t CTcpSocket::RecvFrom(void* buffer, size_t size, int flags) {
    return Held() ? ::recvfrom(m_Socket, buffer, size, flags, nullptr, nullptr) : -1;
}

ssize_t CTcpSocket::RecvFrom(void* buffer, size_t size, sockaddr* from, socklen_t fromLength, int flags) {
    return Held() ? ::recvfrom(m_Socket, buffer, size, flags, from, &fromLength) : -1;
}

ssize_t CTcpSocket::RecvFrom(void* buffer, size_t size, CSocketAddress& from, int flags) {
    return RecvFrom(buffer, size, from.Get(), CSocketAddress::Length(), flags);
}

ssize_t CTcpSocket::RecvFrom(void* buffer, size_t size, sockaddr_in& from, int flags) {
    return RecvFrom(buffer, size, reinterpret_cast<sockaddr*>(&from), sizeof from, flags);
}

ssize_t CTcpSocket::Send(int64_t timeoutUs, const void* data, size_t length, int flags) {
    return WaitFor(timeoutUs, kWritable) == 1 ? Send(data, length, flags) : -1;
}

ssize_t CTcpSocket::Recv(int64_t timeoutUs, void* buffer, size_t size, int flags) {
    return WaitFor(timeoutUs, kReadable) == 1 ? Recv(buffer, size, flags) : -1;
}

ssize_t CTcpSocket::SendTo(int64_t timeoutUs, const void* data, size_t length, const sockaddr* to,
                           socklen_t toLength, int flags) {
    return WaitFor(timeoutUs, kWritable) == 1 ? SendTo(data, length, to, toLength, flags) : -1;
}

ssize_t CTcpSocket::SendTo(int64_t timeoutUs, const void* data, size_t length, const CSocketAddress& to,
                           int flags) {
    return SendTo(timeoutUs, data, length, to.Get(), CSocketAddress::Length(), flags);
}

ssize_t CTcpSocket::RecvFrom(int64_t timeoutUs, void* buffer, size_t size, sockaddr* from, socklen_t fromLength,
                             int flags) {
    return WaitFor(timeoutUs, kReadable) == 1 ? RecvFrom(buffer, size, from, fromLength, flags) : -1;
}

ssize_t CTcpSocket::RecvFrom(int64_t timeoutUs, void* buffer, size_t size, CSocketAddress& from, int flags) {
    return RecvFrom(timeoutUs, buffer, size, from.Get(), CSocketAddress::Length(), flags);
}
