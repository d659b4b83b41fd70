#pragma once
// Where the log's event-log and debugger lines go. The system sinks are syslog (ident "DAREZiRE")
// and standard error; tests install their own sink to capture lines.
#include <string>

namespace platform {

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void EventLog(const std::string& lineWithoutLf) = 0;
    virtual void DebugOutput(const std::string& line) = 0;
};

// nullptr = system sinks. The sink must outlive its installation.
void SetLogSink(LogSink* sink);

// syslog(LOG_ERR) with ident "DAREZiRE"; the line is data, never a format.
void WriteEventLog(const std::string& lineWithoutLf);
// One write(2) of the whole line to fd 2.
void WriteDebugOutput(const std::string& line);

// The system sinks themselves, whatever sink is installed (for a sink that passes lines on).
void WriteSystemEventLog(const std::string& lineWithoutLf);
void WriteSystemDebugOutput(const std::string& line);

}  // namespace platform
