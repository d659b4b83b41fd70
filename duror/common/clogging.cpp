/*
 * Turns log calls into semicolon-separated text lines and hands each one to up to three sinks:
 * event log, debug output and debug file. Log takes the process-wide mutex, WriteLine formats the
 * line, and the sink functions write it while the mutex is still held. Flags, path, open file and
 * time base sit in one shared LogState, so CLogging objects carry no settings of their own.
 * InitTimeBase pairs a wall time with a monotonic count, and StampNow derives later stamps from
 * that pair.
 */
#include "duror/common/clogging.h"

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "platform/logsink.h"
#include "platform/timing.h"

#ifndef DUROR_BUILD_TREE_PREFIX
#define DUROR_BUILD_TREE_PREFIX ""
#endif

namespace {

constexpr size_t kMaxPathChars = 259;
constexpr long kRollOverSize = 51200000;
constexpr int64_t kNsPerSecond = 1000000000;

// Process-wide log state. Flags are read by every thread; the path and the file are used under
// the log mutex (set-up runs before other threads log).
struct LogState {
    std::atomic<bool> eventLog{true};
    std::atomic<bool> debugOutput{true};
    std::atomic<bool> debugFile{true};
    std::atomic<bool> hasPath{false};
    std::string path;
    FILE* file = nullptr;
    timespec baseTime{};    // wall time when the base was taken
    int64_t baseCount = 0;  // monotonic count (ns) read with it
    std::atomic<int64_t> frequency{0};
};

LogState& State() {
    static LogState* state = new LogState;  // never destroyed: lines may come from static destructors
    return *state;
}

int64_t ToNs(const timespec& ts) { return int64_t(ts.tv_sec) * kNsPerSecond + ts.tv_nsec; }

std::string CutPath(const char* path) {
    std::string p = path ? path : "";
    if (p.size() > kMaxPathChars) p.resize(kMaxPathChars);
    return p;
}

void SetPath(const char* path) {
    LogState& s = State();
    // A line being written reads the path: it is never changed without the mutex.
    if (!LogMutex().Lock()) {
        platform::WriteDebugOutput("*** Could not set the Debug-File path: log busy! ***\n");
        return;
    }
    s.path = CutPath(path);
    // Updated under the same lock as the path so that the two agree. IsEnabled tests this flag
    // instead of the string, which needs the mutex.
    s.hasPath = !s.path.empty();
    LogMutex().Unlock();
}

// Control characters would let an outside text start a new line or forge fields.
std::string Sanitize(const char* text) {
    std::string out = text;
    for (char& c : out) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
        // there, count as below 0x20 and be blanked.
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    return out;
}

// Returns a pointer into file rather than a copy, so the result lives only as long as the
// argument. With a prefix of "/src/", "/src/a.cpp" comes out as "a.cpp".
const char* StripPrefix(const char* file) {
    static const char kPrefix[] = DUROR_BUILD_TREE_PREFIX;
    const size_t n = sizeof(kPrefix) - 1;
    if (n > 0 && std::strncmp(file, kPrefix, n) == 0) return file + n;
    return file;
}

// Adds the monotonic time passed since InitTimeBase to the wall time taken there, so a later step
// of the wall clock does not shift the stamps. With a base of 100.9 s and 0.3 s elapsed, ns is
// 101200000000, split into 101 s and 200000000 ns.
timespec StampNow() {
    LogState& s = State();
    const platform::TimingPolicy& t = platform::Timing();
    if (s.frequency.load() == 0) return t.Realtime();  // no time base yet: the wall time as it is
    int64_t elapsed = ToNs(t.Monotonic()) - s.baseCount;
    int64_t ns = ToNs(s.baseTime) + elapsed;
    timespec out{};
    out.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
    out.tv_nsec = static_cast<long>(ns % kNsPerSecond);
    // Division truncates towards zero, so a negative total leaves a negative remainder: -300000000
    // ns splits into 0 s and -300000000, then becomes -1 s and 700000000, within the range a
    // timespec requires.
    if (out.tv_nsec < 0) {
        out.tv_nsec += kNsPerSecond;
        out.tv_sec -= 1;
    }
    return out;
}

}  // namespace

// ---- Mutex ----

Mutex::Mutex() = default;
Mutex::~Mutex() = default;

// The timed mutex is not recursive: code that runs with it held, such as WriteLine and the sinks,
// must not call Log, SetPath or CloseDebugFile.
bool Mutex::Lock() {
    return m_Mutex.try_lock_for(std::chrono::milliseconds(platform::Timing().logMutexWaitMs));
}

void Mutex::Unlock() { m_Mutex.unlock(); }

bool Mutex::IsAbandoned() const { return false; }

Mutex& LogMutex() {
    static Mutex* mutex = new Mutex;  // never destroyed, see State()
    return *mutex;
}

// ---- CLogging ----

CLogging::CLogging() {
    InitTimeBase();
    SetPath("");
    if (State().eventLog) InstallEventSource();
}

CLogging::CLogging(const char* path, bool debugOutput, bool eventLog) {
    InitTimeBase();
    Init(path, debugOutput, eventLog);
}

CLogging::~CLogging() { CloseDebugFile(); }

void CLogging::InitTimeBase() {
    LogState& s = State();
    const platform::TimingPolicy& t = platform::Timing();
    // Take the base right after a tick of the wall clock (bounded: a frozen test clock never ticks).
    timespec first = t.Realtime();
    timespec now = first;
    timespec count = t.Monotonic();
    for (int i = 0; i < 100000; ++i) {
        now = t.Realtime();
        count = t.Monotonic();
        if (now.tv_sec != first.tv_sec || now.tv_nsec != first.tv_nsec) break;
    }
    s.baseTime = now;
    s.baseCount = ToNs(count);
    // Stored last, because StampNow takes a non-zero frequency as the sign that baseTime and
    // baseCount are ready.
    s.frequency = kNsPerSecond;
}

bool CLogging::InstallEventSource() { return IsEnabled(); }

bool CLogging::IsEnabled() {
    LogState& s = State();
    return s.debugOutput || s.eventLog || (s.debugFile && s.hasPath);
}

void CLogging::Init(const char* path, bool debugOutput, bool eventLog) {
    State().debugOutput = debugOutput;
    State().eventLog = eventLog;
    SetPath(path);
    if (State().eventLog) InstallEventSource();
}

void CLogging::SetDebugFile(const char* path) {
    SetPath(path);
    if (State().eventLog) InstallEventSource();
}

void CLogging::SetOutputFlags(uint32_t bits) {
    State().debugFile = (bits & 1) != 0;
    State().debugOutput = (bits & 2) != 0;
    State().eventLog = (bits & 4) != 0;
}

uint32_t CLogging::GetOutputFlags() {
    LogState& s = State();
    return (s.debugFile ? 1u : 0u) | (s.debugOutput ? 2u : 0u) | (s.eventLog ? 4u : 0u);
}

void CLogging::CloseDebugFile() {
    LogState& s = State();
    if (!LogMutex().Lock()) {
        // A line is being written: the file stays open, and the caller learns it.
        platform::WriteDebugOutput("*** Could not close the Debug-File: log busy! ***\n");
        return;
    }
    if (s.file) {
        std::fclose(s.file);
        // A null file makes WriteDebugFile open the path again, so after a close the next line for
        // the file sink reopens it.
        s.file = nullptr;
    }
    LogMutex().Unlock();
}

void CLogging::WriteEventLog(const char* text) {
    std::string line = text ? text : "";
    if (!line.empty() && line.back() == '\n') line.pop_back();
    platform::WriteEventLog(line);
}

void CLogging::WriteDebugOutput(const char* text) { platform::WriteDebugOutput(text ? text : ""); }

// Opens the file on first need and keeps it open between lines. It uses path and file without
// locking, so the caller must hold the log mutex, as Log does around WriteLine.
void CLogging::WriteDebugFile(const char* text) {
    LogState& s = State();
    if (s.path.empty()) return;
    if (!s.file) {
        s.file = std::fopen(s.path.c_str(), "a+e");
        if (!s.file) {
            platform::WriteDebugOutput("*** Could not write to Debug-File! ***\n");
            return;
        }
    }
    if (std::fseek(s.file, 0, SEEK_END) == 0) {
        long size = std::ftell(s.file);
        std::fseek(s.file, 0, SEEK_SET);
        if (size >= kRollOverSize) {
            // The old content moves to ".old" by rename; nothing is copied under the log mutex.
            std::string old = s.path + ".old";
            // The open stream follows the renamed file, so it is closed and a new file is opened
            // under the configured path. An earlier ".old" is replaced, which keeps one past
            // generation. When the rename fails, the line still goes to the current file, which
            // then grows past the limit.
            if (std::rename(s.path.c_str(), old.c_str()) == 0) {
                std::fclose(s.file);
                s.file = std::fopen(s.path.c_str(), "a+e");
                if (!s.file) {
                    platform::WriteDebugOutput("*** Could not write to Debug-File! ***\n");
                    return;
                }
            }
        }
    }
    std::fputs(text, s.file);
    std::fflush(s.file);
}

void CLogging::Log(uint32_t level, const char* component, const char* message, int32_t code, const char* file,
                   int line) {
    if (!LogMutex().Lock()) return;
    // A line that cannot be formatted for lack of memory is dropped; the mutex is released
    // whatever happens, or every later line would be lost.
    try {
        WriteLine(level, component, message, code, file, line);
    } catch (const std::bad_alloc&) {
    }
    LogMutex().Unlock();
}

void CLogging::WriteLine(uint32_t level, const char* component, const char* message, int32_t code, const char* file,
                         int line) {
    LogState& s = State();
    if (!IsEnabled() || !component || !message || !file) return;

    std::string fileText(StripPrefix(file));
    if (fileText.size() > kMaxPathChars) fileText.resize(kMaxPathChars);
    std::string comp = Sanitize(component);
    std::string msg = Sanitize(message);
    uint32_t printedCode = static_cast<uint32_t>(code);
    int printedLine = line;
    // Fields are blanked, not left out, so a data line keeps the same nine fields:
    // "0x2000;time;;message;0x0;pid;tid;;0".
    if (level == LogLevel::Data) {
        comp.clear();
        fileText.clear();
        printedCode = 0;
        printedLine = 0;
    }

    timespec stamp = StampNow();
    tm utc{};
    time_t secs = stamp.tv_sec;
    gmtime_r(&secs, &utc);
    int ms = static_cast<int>(stamp.tv_nsec / 1000000);

    static const char kFormat[] = "0x%04X;%02d.%02d.%4d %02d:%02d:%02d:%03d;%s;%s;0x%X;0x%X;0x%X;%s;%d\n";
    uint32_t pid = static_cast<uint32_t>(getpid());
    uint32_t tid = static_cast<uint32_t>(gettid());
    // This pass only measures: n excludes the final zero byte, hence the buffer of n + 1 and the
    // resize back to n afterwards. Both calls must take the same arguments, or the text could be
    // cut or padded.
    int n = std::snprintf(nullptr, 0, kFormat, level, utc.tm_mday, utc.tm_mon + 1, utc.tm_year + 1900, utc.tm_hour,
                          utc.tm_min, utc.tm_sec, ms, comp.c_str(), msg.c_str(), printedCode, pid, tid,
                          fileText.c_str(), printedLine);
    if (n > 0) {
        std::string text(static_cast<size_t>(n) + 1, '\0');
        std::snprintf(text.data(), text.size(), kFormat, level, utc.tm_mday, utc.tm_mon + 1, utc.tm_year + 1900,
                      utc.tm_hour, utc.tm_min, utc.tm_sec, ms, comp.c_str(), msg.c_str(), printedCode, pid, tid,
                      fileText.c_str(), printedLine);
        text.resize(static_cast<size_t>(n));
        if (s.eventLog && level == LogLevel::Error) WriteEventLog(text.c_str());
        if (s.debugOutput) WriteDebugOutput(text.c_str());
        if (s.debugFile) WriteDebugFile(text.c_str());
    }
}

// ---- StopWatch ----

namespace {
int64_t MonotonicNs() { return ToNs(platform::Timing().Monotonic()); }
}  // namespace

StopWatch::StopWatch() : frequency(kNsPerSecond) {}
void StopWatch::Start() { startCount = MonotonicNs(); }
void StopWatch::Stop() { stopCount = MonotonicNs(); }
// Works on the two stored counts, so Stop must follow Start: read while running, it measures
// against the previous stop. A difference of 1500000000 gives 1.5.
double StopWatch::Elapsed() const { return ToSeconds(stopCount - startCount); }
double StopWatch::ToSeconds(int64_t count) const {
    return frequency ? static_cast<double>(count) / static_cast<double>(frequency) : 0.0;
}
