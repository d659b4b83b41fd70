#include "platform/timing.h"

namespace platform {

namespace {
timespec ReadClock(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return ts;
}
}  // namespace

timespec TimingPolicy::Realtime() const { return realtime ? realtime() : ReadClock(CLOCK_REALTIME); }
timespec TimingPolicy::Monotonic() const { return monotonic ? monotonic() : ReadClock(CLOCK_MONOTONIC); }

long ElapsedMs(const timespec& from, const timespec& to) {
    // In nanoseconds first: whole milliseconds that never count a part of one as a whole.
    const long long ns = (static_cast<long long>(to.tv_sec) - from.tv_sec) * 1000000000LL + (to.tv_nsec - from.tv_nsec);
    return static_cast<long>(ns / 1000000LL);
}

TimingPolicy& Timing() {
    static TimingPolicy policy;
    return policy;
}

ScopedTiming::ScopedTiming() : saved_(Timing()) {}
ScopedTiming::~ScopedTiming() { Timing() = saved_; }

}  // namespace platform
