/*
 * Sends descriptor 2 to a file, then sits between the program's logger and the system sinks: each
 * line is passed on, and one that announces a new device also leaves a time stamp. The mutex
 * guards that stamp, which DebugOutput sets, Reset clears and LastNewTerminal reads.
 */
#include "bench/world/productionlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace benchworld {

bool ProductionLog::Open(const std::string& path, std::string* error) {
    // dup2 does not carry over the close-on-exec flag, so descriptor 2 stays open across an exec
    // while fd itself would not.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || ::dup2(fd, 2) < 0) {
        if (error) *error = "cannot write the log file " + path + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(fd);
    path_ = path;
    platform::SetLogSink(this);
    installed_ = true;
    return true;
}

ProductionLog::~ProductionLog() {
    if (installed_) platform::SetLogSink(nullptr);
}

void ProductionLog::EventLog(const std::string& lineWithoutLf) { platform::WriteSystemEventLog(lineWithoutLf); }

void ProductionLog::DebugOutput(const std::string& line) {
    platform::WriteSystemDebugOutput(line);
    if (line.find(";new LAN device answered ;") != std::string::npos) {
        std::lock_guard<std::mutex> lock(mutex_);
        lastNew_ = Clock::now();
    }
}

long ProductionLog::Reset() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastNew_ = {};
    }
    // Measured through descriptor 2, so callers get the lines written between two calls by
    // subtracting the sizes; -1 means fstat failed.
    struct stat st {};
    return ::fstat(2, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

ProductionLog::Clock::time_point ProductionLog::LastNewTerminal() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastNew_;
}

}  // namespace benchworld
