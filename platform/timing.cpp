/*
 * Supplies the clocks, real or replaced, from one process-wide policy that ScopedTiming copies on
 * construction and writes back on destruction, so nested scopes must end in reverse order.
 */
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

TimingPolicy& Timing() {
    static TimingPolicy policy;
    return policy;
}

ScopedTiming::ScopedTiming() : saved_(Timing()) {}
ScopedTiming::~ScopedTiming() { Timing() = saved_; }

}  // namespace platform
