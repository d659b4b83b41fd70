/*
 * Publishes a status block in POSIX shared memory and plays the service's side of it. Create makes
 * and maps the block, and the destructor unmaps it and removes its name. SetBinding and
 * TakeTrigger guard their access with a lock word inside the block itself, so another process that
 * maps it can take part by using the same atomic exchange.
 */
#include "testing/proxy_standin/proxy_standin.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/sharedmemory.h"

namespace proxy_standin {

// The pid separates processes and the counter separates calls: stem "demo" in process 4242 gives
// /demo-4242-0, then /demo-4242-1.
std::string UniqueBlockName(const std::string& stem) {
    static std::atomic<int> counter{0};
    return "/" + stem + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

std::unique_ptr<StatusBlockPublisher> StatusBlockPublisher::Create(const std::string& name, size_t size,
                                                                   std::string* error) {
    // O_EXCL makes an existing name an error, so a block that belongs to someone else is never
    // reused or later unlinked here.
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = std::string("shm_open: ") + std::strerror(errno);
        return nullptr;
    }
    // The new memory reads as zeros, which means unlocked, unbound and no trigger set.
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (error) *error = std::string("ftruncate: ") + std::strerror(errno);
        close(fd);
        shm_unlink(name.c_str());
        return nullptr;
    }
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        if (error) *error = std::string("mmap: ") + std::strerror(errno);
        close(fd);
        shm_unlink(name.c_str());
        return nullptr;
    }
    std::unique_ptr<StatusBlockPublisher> p(new StatusBlockPublisher());
    p->name_ = name;
    p->data_ = static_cast<uint8_t*>(view);
    p->size_ = size;
    p->fd_ = fd;
    return p;
}

StatusBlockPublisher::~StatusBlockPublisher() {
    munmap(data_, size_);
    close(fd_);
    shm_unlink(name_.c_str());
}

void StatusBlockPublisher::SetVersionByte(uint8_t byte0) { data_[0] = byte0; }

// The exchange returns the old value: 0 means the lock was free and is now held, anything else
// means try again. It is not recursive, so a second Lock by the holder would spin forever.
void StatusBlockPublisher::Lock() {
    while (platform::ExchangeUnaligned32(data_ + platform::kStatusLockOffset, 1) != 0) sched_yield();
}

void StatusBlockPublisher::Unlock() { platform::ExchangeUnaligned32(data_ + platform::kStatusLockOffset, 0); }

// Writes the lock word without waiting for it. After a non-zero value, SetBinding and TakeTrigger
// spin until the word is 0 again.
void StatusBlockPublisher::ForceLockWord(uint32_t value) {
    platform::ExchangeUnaligned32(data_ + platform::kStatusLockOffset, value);
}

void StatusBlockPublisher::SetBinding(bool bound, const std::array<uint8_t, 4>& ipv4,
                                      const std::array<uint8_t, 6>& mac, const std::string& adapterName) {
    // A block too small for the name field is left untouched.
    if (size_ < platform::kStatusNameOffset + platform::kStatusNameSize) return;
    Lock();
    data_[platform::kStatusBindingFlagOffset] = bound ? 1 : 0;
    for (size_t i = 0; i < ipv4.size(); ++i) data_[platform::kStatusIpv4Offset + i] = ipv4[i];
    for (size_t i = 0; i < mac.size(); ++i) data_[platform::kStatusMacOffset + i] = mac[i];
    uint8_t* name = data_ + platform::kStatusNameOffset;
    // Clearing the field first and copying at most size - 1 bytes leaves the name NUL-terminated,
    // with no rest of a longer earlier name.
    std::memset(name, 0, platform::kStatusNameSize);
    std::memcpy(name, adapterName.data(), std::min(adapterName.size(), platform::kStatusNameSize - 1));
    Unlock();
}

// Reads and clears under one lock, so a request set by a writer that holds the lock is not lost in
// between.
bool StatusBlockPublisher::TakeTrigger() {
    if (size_ <= platform::kStatusTriggerOffset) return false;
    Lock();
    const bool set = data_[platform::kStatusTriggerOffset] != 0;
    data_[platform::kStatusTriggerOffset] = 0;
    Unlock();
    return set;
}

// A group of -1 leaves the group unchanged.
bool StatusBlockPublisher::Chown(uid_t uid) { return fchown(fd_, uid, static_cast<gid_t>(-1)) == 0; }

}  // namespace proxy_standin
