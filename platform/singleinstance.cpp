/*
 * Guards a program against a second instance with a non-blocking flock. The constructor only
 * builds the path; Acquire opens and locks the file, and fd_ stays open while the lock is held.
 */
#include "platform/singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

SingleInstanceLock::SingleInstanceLock(std::string folder, std::string name) : folder_(std::move(folder)) {
    // An empty or relative folder leaves path_ empty, which Acquire reports as Unguarded.
    if (!folder_.empty() && folder_[0] == '/') path_ = folder_ + "/" + name + ".lock";
}

SingleInstanceLock::~SingleInstanceLock() { Release(); }

SingleInstanceLock::Result SingleInstanceLock::Acquire() {
    if (fd_ >= 0) return Result::Acquired;
    if (path_.empty()) return Result::Unguarded;
    // O_CLOEXEC: a program started from here (the browser) must not inherit the lock.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Result::Unguarded;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // errno is read before close can change it.
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? Result::AlreadyRunning : Result::Unguarded;
    }
    fd_ = fd;
    return Result::Acquired;
}

void SingleInstanceLock::Release() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes a second Release harmless and lets Acquire lock again.
        fd_ = -1;
    }
}

std::string RuntimeDirFromEnvironment() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || dir[0] != '/') return {};
    return dir;
}

}  // namespace platform
