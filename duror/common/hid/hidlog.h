#pragma once
// Small helpers of the HID device: formatted log lines cut to a size, and the monotonic clock of
// the timing policy in milliseconds.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace hidlog {

// Formats into a buffer of `size` bytes (the text is cut to size - 1 characters) and logs it.
void Logf(size_t size, uint32_t level, const char* component, int32_t code, const char* file, int line,
          const char* format, ...) __attribute__((format(printf, 7, 8)));

using TimePoint = std::chrono::steady_clock::time_point;

// The policy's monotonic clock, so that tests can move it.
TimePoint Now();
// Milliseconds until the deadline, rounded up; 0 or less when it has passed.
int RemainingMs(TimePoint deadline);
int64_t ElapsedMs(TimePoint start);

}  // namespace hidlog
