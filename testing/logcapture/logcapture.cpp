/*
 * Captures the logger's output in memory and answers test queries about it. The constructor
 * installs a Sink and initialises CLogging; the sink then stores debug and event lines under its
 * mutex. Queries on messages copy the debug lines, parse them afresh with ParseLogLine and compare
 * fields. Lines that do not parse still show in DebugLines, but not in those queries.
 */
#include "testing/logcapture/logcapture.h"

#include <cstdlib>
#include <mutex>

#include "duror/common/clogging.h"
#include "platform/logsink.h"

namespace logcapture {

struct LogCapture::Sink : platform::LogSink {
    mutable std::mutex mutex;
    std::vector<std::string> debug;
    std::vector<std::string> events;

    void EventLog(const std::string& line) override {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(line);
    }
    void DebugOutput(const std::string& line) override {
        std::lock_guard<std::mutex> lock(mutex);
        debug.push_back(line);
    }
};

namespace {

bool ParseHex(const std::string& text, uint32_t* out) {
    if (text.size() < 3 || text[0] != '0' || text[1] != 'x') return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str() + 2, &end, 16);
    if (!end || *end != '\0') return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

bool ParseLogLine(const std::string& raw, LogLine* out) {
    std::string s = raw;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    // Level, time and component from the left; code, pid, tid, file and line from the right; the
    // message is what lies between (it may hold ';').
    std::vector<size_t> left;
    for (size_t p = 0; left.size() < 3; ++p) {
        p = s.find(';', p);
        if (p == std::string::npos) return false;
        left.push_back(p);
    }
    // Positions run from right to left, so right[0] is the last separator and right[4] the one
    // that ends the message. In 0x1;12:00;net;a;b;0x5;0xA;0xB;x.cpp;42 the message comes out as
    // a;b and the code as 5.
    std::vector<size_t> right;
    for (size_t p = s.size(); right.size() < 5;) {
        if (p == 0) return false;
        // rfind starts at the given position and goes left, hence p - 1; the test for 0 above
        // keeps that from wrapping. Running into left[2] means the line has too few fields.
        p = s.rfind(';', p - 1);
        if (p == std::string::npos || p <= left[2]) return false;
        right.push_back(p);
    }
    LogLine l;
    l.raw = raw;
    if (!ParseHex(s.substr(0, left[0]), &l.level)) return false;
    l.time = s.substr(left[0] + 1, left[1] - left[0] - 1);
    l.component = s.substr(left[1] + 1, left[2] - left[1] - 1);
    l.message = s.substr(left[2] + 1, right[4] - left[2] - 1);
    if (!ParseHex(s.substr(right[4] + 1, right[3] - right[4] - 1), &l.code)) return false;
    if (!ParseHex(s.substr(right[3] + 1, right[2] - right[3] - 1), &l.pid)) return false;
    if (!ParseHex(s.substr(right[2] + 1, right[1] - right[2] - 1), &l.tid)) return false;
    l.file = s.substr(right[1] + 1, right[0] - right[1] - 1);
    // Unlike a bad hex field, a line number that is no number does not reject the line: atoi
    // yields 0.
    l.line = std::atoi(s.c_str() + right[0] + 1);
    *out = l;
    return true;
}

LogCapture::LogCapture() : m_Sink(std::make_unique<Sink>()) {
    platform::SetLogSink(m_Sink.get());
    CLogging::InitTimeBase();
    CLogging::Init("", true, true);
    CLogging::SetOutputFlags(1 | 2 | 4);
}

LogCapture::~LogCapture() {
    // Back to the start-up state with the system sinks.
    CLogging::CloseDebugFile();
    CLogging::Init("", true, true);
    CLogging::SetOutputFlags(1 | 2 | 4);
    // The sink is taken out here, before m_Sink is destroyed as a member, so the platform is not
    // left with a pointer to freed memory.
    platform::SetLogSink(nullptr);
}

std::vector<std::string> LogCapture::DebugLines() const {
    std::lock_guard<std::mutex> lock(m_Sink->mutex);
    return m_Sink->debug;
}

std::vector<std::string> LogCapture::EventLines() const {
    std::lock_guard<std::mutex> lock(m_Sink->mutex);
    return m_Sink->events;
}

std::vector<LogLine> LogCapture::Lines() const {
    std::vector<LogLine> out;
    // DebugLines returns a copy, so the sink's lock is not held during parsing and other threads
    // can go on logging.
    for (const std::string& raw : DebugLines()) {
        LogLine l;
        if (ParseLogLine(raw, &l)) out.push_back(l);
    }
    return out;
}

std::vector<std::string> LogCapture::Messages() const {
    std::vector<std::string> out;
    for (const LogLine& l : Lines()) out.push_back(l.message);
    return out;
}

std::vector<std::string> LogCapture::Messages(uint32_t level) const {
    std::vector<std::string> out;
    for (const LogLine& l : Lines()) {
        if (l.level == level) out.push_back(l.message);
    }
    return out;
}

// Compares the whole message text, not a part of it, and ignores the level.
bool LogCapture::Contains(const std::string& message) const { return Count(message) > 0; }

bool LogCapture::Contains(uint32_t level, const std::string& message) const {
    for (const LogLine& l : Lines()) {
        if (l.level == level && l.message == message) return true;
    }
    return false;
}

size_t LogCapture::Count(const std::string& message) const {
    size_t n = 0;
    for (const LogLine& l : Lines()) n += (l.message == message) ? 1 : 0;
    return n;
}

// Gives the earliest match. out may be null to ask just whether there is one, and is left
// unchanged when nothing matches.
bool LogCapture::Find(const std::string& message, LogLine* out) const {
    for (const LogLine& l : Lines()) {
        if (l.message == message) {
            if (out) *out = l;
            return true;
        }
    }
    return false;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> lock(m_Sink->mutex);
    m_Sink->debug.clear();
    m_Sink->events.clear();
}

}  // namespace logcapture
