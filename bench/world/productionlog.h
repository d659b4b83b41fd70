#pragma once
// The log as the program writes it: the system sinks (syslog for errors, one write(2) per line to
// standard error) with standard error sent to a file, as a desktop session does. It also notes when
// the last "new LAN device answered " line came: the search's wake-up for a terminal not seen before
// (answers repeated by a terminal never wake it).
#include <chrono>
#include <mutex>
#include <string>

#include "platform/logsink.h"

namespace benchworld {

class ProductionLog : public platform::LogSink {
public:
    using Clock = std::chrono::steady_clock;

    // Sends standard error to path (created or emptied) and installs this sink.
    bool Open(const std::string& path, std::string* error);
    ~ProductionLog() override;  // uninstalls the sink

    void EventLog(const std::string& lineWithoutLf) override;
    void DebugOutput(const std::string& line) override;

    // Forgets the last new terminal; returns the file's size so far.
    long Reset();
    // Zero time point when no new terminal answered since Reset.
    Clock::time_point LastNewTerminal();
    const std::string& Path() const { return path_; }

private:
    std::mutex mutex_;
    Clock::time_point lastNew_{};
    std::string path_;
    bool installed_ = false;
};

}  // namespace benchworld
