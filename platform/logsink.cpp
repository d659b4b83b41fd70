#include "platform/logsink.h"

#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace platform {
namespace {

// openlog keeps the pointer, so the ident must live for the whole process.
constexpr const char kEventSource[] = "DAREZiRE";

std::atomic<LogSink*> g_sink{nullptr};

void SystemEventLog(const std::string& line) {
    static std::once_flag opened;
    std::call_once(opened, [] { openlog(kEventSource, LOG_PID, LOG_USER); });
    syslog(LOG_ERR, "%s", line.c_str());
}

void SystemDebugOutput(const std::string& line) {
    // One write so that lines of several threads do not interleave; a short write is finished.
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(2, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

void SetLogSink(LogSink* sink) { g_sink.store(sink); }

void WriteSystemEventLog(const std::string& lineWithoutLf) { SystemEventLog(lineWithoutLf); }
void WriteSystemDebugOutput(const std::string& line) { SystemDebugOutput(line); }

void WriteEventLog(const std::string& lineWithoutLf) {
    if (LogSink* sink = g_sink.load()) {
        sink->EventLog(lineWithoutLf);
        return;
    }
    SystemEventLog(lineWithoutLf);
}

void WriteDebugOutput(const std::string& line) {
    if (LogSink* sink = g_sink.load()) {
        sink->DebugOutput(line);
        return;
    }
    SystemDebugOutput(line);
}

}  // namespace platform
