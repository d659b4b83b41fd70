/*
 * Checks that log lines go to an installed sink and, once it is removed with null, to the system
 * output again, with fd 2 led into a pipe to read it back.
 */
#include "platform/logsink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class Capture : public platform::LogSink {
public:
    void EventLog(const std::string& line) override { events.push_back(line); }
    void DebugOutput(const std::string& line) override { debug.push_back(line); }
    std::vector<std::string> events, debug;
};

TEST(LogSink, InstalledSinkReceivesLinesAndNullRestoresSystemSinks) {
    Capture capture;
    platform::SetLogSink(&capture);
    // The percent signs must arrive as they are; a sink using the line as a format would look for
    // arguments that do not exist.
    platform::WriteEventLog("event %s %n line");
    platform::WriteDebugOutput("debug line\n");
    platform::SetLogSink(nullptr);
    EXPECT_EQ(capture.events, std::vector<std::string>{"event %s %n line"});
    EXPECT_EQ(capture.debug, std::vector<std::string>{"debug line\n"});

    // The system debug output writes the whole line to fd 2.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // Flushed first, so that text still buffered does not land in the pipe.
    fflush(stderr);
    int saved = dup(2);
    dup2(pipeFds[1], 2);
    platform::WriteDebugOutput("to stderr %s\n");
    dup2(saved, 2);
    close(saved);
    // With fd 2 restored, this is the last write end. Closing it makes the read below return 0
    // instead of blocking if nothing was written.
    close(pipeFds[1]);
    char buf[64] = {};
    ssize_t n = read(pipeFds[0], buf, sizeof(buf) - 1);
    close(pipeFds[0]);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "to stderr %s\n");
    EXPECT_EQ(capture.debug.size(), 1u);
}

}  // namespace
