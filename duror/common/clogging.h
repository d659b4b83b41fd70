#pragma once
// The one log of the access layer: one text line per event, serialised by one process-wide mutex,
// written to the debugger output (stderr), the event log (syslog, level 2 only) and an optional debug file.
#include <cstdint>
#include <mutex>

// Levels used by the callers; the log treats 2 and 0x2000 specially.
namespace LogLevel {
constexpr uint32_t HidConnect = 0x0001;  // a failed HID connection attempt
constexpr uint32_t Error = 0x0002;       // also goes to the event log
constexpr uint32_t Info = 0x0004;
constexpr uint32_t Timeout = 0x0006;     // connection time-out of the LAN transport
constexpr uint32_t Data = 0x2000;        // raw data line: only the message is printed
constexpr uint32_t Enter = 0x4000;       // "(Name) entering"
constexpr uint32_t Leave = 0x8000;       // "(Name) leaving"
}  // namespace LogLevel

// Serialises every log line of the process; a lock attempt waits at most the log wait (1000 ms).
class Mutex {
public:
    Mutex();
    virtual ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Waits at most the log wait; true when obtained. Unlock only after a successful Lock.
    bool Lock();
    void Unlock();
    // There is no abandoned state on this platform: always false.
    bool IsAbandoned() const;

private:
    std::timed_mutex m_Mutex;
};

// The process-wide log mutex (built on first use, before any line can be written).
Mutex& LogMutex();

// Front of the process-wide log state. Everything it sets is static; the object only sets it up
// and closes the debug file when it goes away.
class CLogging {
public:
    // Takes the time base, empties the debug-file path, installs the event source.
    CLogging();
    // Takes the time base, sets the debug-output and event-log flags and the path (cut to 259 chars).
    CLogging(const char* path, bool debugOutput, bool eventLog);
    virtual ~CLogging();  // closes the debug file; flags, path and time base stay
    CLogging(const CLogging&) = delete;
    CLogging& operator=(const CLogging&) = delete;

    // Writes one line: "0x%04X;dd.mm.yyyy hh:mm:ss:mmm;component;message;0x%X;0x%X;0x%X;file;line\n".
    // Dropped when the mutex is not had within the wait, no sink is active, or a text is null.
    static void Log(uint32_t level, const char* component, const char* message, int32_t code, const char* file,
                    int line);

    static void InitTimeBase();
    static bool InstallEventSource();  // nothing to register here; returns IsEnabled()
    static bool IsEnabled();

    static void WriteEventLog(const char* text);
    static void WriteDebugFile(const char* text);
    static void WriteDebugOutput(const char* text);

    // As the three-argument constructor, without taking the time base.
    static void Init(const char* path, bool debugOutput, bool eventLog);
    static void SetDebugFile(const char* path);
    // Bit 0 debug file, bit 1 debug output, bit 2 event log.
    static void SetOutputFlags(uint32_t bits);
    static uint32_t GetOutputFlags();
    static void CloseDebugFile();

private:
    // Formats and writes one line; the caller holds the log mutex.
    static void WriteLine(uint32_t level, const char* component, const char* message, int32_t code, const char* file,
                          int line);
};

// Stopwatch on the monotonic clock (counts in ns).
struct StopWatch {
    int64_t startCount = 0;
    int64_t stopCount = 0;
    int64_t frequency = 0;

    StopWatch();
    void Start();
    void Stop();
    double Elapsed() const;              // seconds
    double ToSeconds(int64_t count) const;
};
