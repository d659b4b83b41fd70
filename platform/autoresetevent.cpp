#include "platform/autoresetevent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

namespace platform {
namespace {

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

AutoResetEvent::AutoResetEvent() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

AutoResetEvent::~AutoResetEvent() {
    if (fd_ >= 0) ::close(fd_);
}

void AutoResetEvent::Set() {
    if (fd_ < 0) return;
    uint64_t one = 1;
    // EAGAIN only when the counter is at its maximum: the event is set anyway.
    while (::write(fd_, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
}

bool AutoResetEvent::Wait(int ms) {
    // Kept in nanoseconds and rounded up to whole milliseconds for poll: a time-out is never
    // reported before the full time has passed.
    const int64_t deadline = ms < 0 ? -1 : NowNs() + static_cast<int64_t>(ms) * 1000000;
    for (;;) {
        if (fd_ >= 0) {
            uint64_t count = 0;
            // The read takes the whole count: the event is reset by the one waiter that wins.
            if (::read(fd_, &count, sizeof(count)) == static_cast<ssize_t>(sizeof(count))) return true;
            if (errno != EAGAIN && errno != EINTR) return false;
        }
        int timeout = -1;
        if (deadline >= 0) {
            const int64_t left = deadline - NowNs();
            if (left <= 0) return false;
            const int64_t leftMs = (left + 999999) / 1000000;
            timeout = leftMs > INT_MAX ? INT_MAX : static_cast<int>(leftMs);
        }
        if (fd_ < 0) {
            // No eventfd: nothing can wake us, so wait out the time.
            if (timeout < 0) return false;
            ::poll(nullptr, 0, timeout);
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        int r = ::poll(&p, 1, timeout);
        if (r < 0 && errno != EINTR) return false;
        // Readable, timed out or interrupted: the read above decides; another waiter may have
        // taken the count, and then the remaining time is waited out.
    }
}

int AutoResetEvent::fd() const { return fd_; }

}  // namespace platform
