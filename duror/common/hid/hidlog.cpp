/*
 * Formats printf-style text into a log line of bounded size, and turns the timing policy's
 * monotonic clock into remaining and elapsed milliseconds, both measured against Now().
 */
#include "duror/common/hid/hidlog.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "duror/common/clogging.h"
#include "platform/timing.h"

namespace hidlog {

void Logf(size_t size, uint32_t level, const char* component, int32_t code, const char* file, int line,
          const char* format, ...) {
    // With zero bytes there is no room even for the terminator, so nothing is logged.
    if (size == 0) return;
    std::vector<char> text(size, '\0');
    va_list args;
    va_start(args, format);
    std::vsnprintf(text.data(), size, format, args);
    va_end(args);
    CLogging::Log(level, component, text.data(), code, file, line);
}

TimePoint Now() {
    const timespec ts = platform::Timing().Monotonic();
    return TimePoint(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

int RemainingMs(TimePoint deadline) {
    const auto left = deadline - Now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    // Rounding up keeps a wait from ending early: 0.2 ms left gives 1, not 0.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : int(ms);
}

int64_t ElapsedMs(TimePoint start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Now() - start).count();
}

}  // namespace hidlog
