#pragma once
// Single-instance guard of a program: an exclusive flock on "<folder>/<name>.lock". The lock is
// held as long as the object lives (or the process, whichever ends first); the file is never
// removed, so every start locks the same file.
#include <string>

namespace platform {

class SingleInstanceLock {
public:
    enum class Result {
        Acquired,        // this is the only instance
        AlreadyRunning,  // another process holds the lock
        Unguarded,       // no usable folder or file: run without the guard
    };

    // folder: normally $XDG_RUNTIME_DIR (see RuntimeDirFromEnvironment).
    SingleInstanceLock(std::string folder, std::string name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    Result Acquire();
    void Release();
    const std::string& Path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
    int fd_ = -1;
};

// $XDG_RUNTIME_DIR when it is set to an absolute path, else "".
std::string RuntimeDirFromEnvironment();

}  // namespace platform
