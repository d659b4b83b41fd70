#pragma once
// Captures the log's lines in tests: installs a sink for the event log and the debugger output,
// sets the log state to the start-up routing (debug output and event log on, no debug file) and
// hands back the lines, raw or split into their fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace logcapture {

struct LogLine {
    uint32_t level = 0;
    std::string time;  // "dd.mm.yyyy hh:mm:ss:mmm"
    std::string component;
    std::string message;
    uint32_t code = 0;
    uint32_t pid = 0;
    uint32_t tid = 0;
    std::string file;
    int line = 0;
    std::string raw;  // the whole line as written, LF included
};

// Splits one formatted line; false when it does not have the log's shape.
bool ParseLogLine(const std::string& raw, LogLine* out);

class LogCapture {
public:
    LogCapture();
    ~LogCapture();  // restores the system sinks
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> DebugLines() const;  // debugger output, as written
    std::vector<std::string> EventLines() const;  // event log, without the LF
    std::vector<LogLine> Lines() const;           // debugger output, parsed
    std::vector<std::string> Messages() const;    // message field of every line
    std::vector<std::string> Messages(uint32_t level) const;
    bool Contains(const std::string& message) const;  // a line with exactly this message
    bool Contains(uint32_t level, const std::string& message) const;
    size_t Count(const std::string& message) const;
    // The first line with this message, copied to out (may be null); false when there is none.
    bool Find(const std::string& message, LogLine* out) const;
    void Clear();

private:
    struct Sink;
    std::unique_ptr<Sink> m_Sink;
};

// Fixture for tests that check log lines: `log` captures from SetUp to TearDown.
class LogCaptureTest : public ::testing::Test {
protected:
    LogCapture log;
};

}  // namespace logcapture
