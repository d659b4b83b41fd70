#pragma once
// A child process that holds flock(LOCK_EX) on a file for a test, optionally as another user, until
// the object is destroyed.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace testfs {

class LockHolder {
public:
    enum class User {
        Same,          // the test's own user
        OtherAtStart,  // uid/gid 65534 before the file is opened (needs root)
        OtherAfterLock // opens and locks as the test's user, then goes on as uid/gid 65534 (needs root)
    };
    static constexpr uid_t kOtherUid = 65534;

    // openFlags as for open(2); O_CREAT makes the file with mode 0600.
    LockHolder(const std::string& path, int openFlags, User user) {
        int status[2], release[2];
        if (::pipe(status) != 0 || ::pipe(release) != 0) {
            result_ = "pipe failed";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(status[0]);
            ::close(release[1]);
            char line[160] = "ok";
            if (!Become(user, User::OtherAtStart)) {
                std::snprintf(line, sizeof line, "setresuid: %s", std::strerror(errno));
            } else if (int fd = ::open(path.c_str(), openFlags | O_CLOEXEC, 0600); fd < 0) {
                std::snprintf(line, sizeof line, "open: %s", std::strerror(errno));
            } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                std::snprintf(line, sizeof line, "flock: %s", std::strerror(errno));
            } else if (!Become(user, User::OtherAfterLock)) {
                std::snprintf(line, sizeof line, "setresuid: %s", std::strerror(errno));
            }
            ssize_t n = ::write(status[1], line, std::strlen(line));
            char byte;
            while (::read(release[0], &byte, 1) > 0) {
            }
            _exit(n > 0 ? 0 : 1);
        }
        ::close(status[1]);
        ::close(release[0]);
        release_ = release[1];
        if (pid_ < 0) {
            result_ = "fork failed";
            ::close(status[0]);
            return;
        }
        char line[160] = {};
        ssize_t n = ::read(status[0], line, sizeof line - 1);
        ::close(status[0]);
        result_ = n > 0 ? std::string(line, static_cast<size_t>(n)) : "no answer from the holder";
    }
    ~LockHolder() { Release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // "ok" while the child holds the lock, else what failed ("open: Permission denied").
    const std::string& Result() const { return result_; }

    // Ends the child, which releases the lock.
    void Release() {
        if (release_ >= 0) ::close(release_);
        release_ = -1;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    static bool Become(User user, User when) {
        if (user != when) return true;
        return ::setgroups(0, nullptr) == 0 && ::setresgid(kOtherUid, kOtherUid, kOtherUid) == 0 &&
               ::setresuid(kOtherUid, kOtherUid, kOtherUid) == 0;
    }

    pid_t pid_ = -1;
    int release_ = -1;
    std::string result_;
};

}  // namespace testfs
