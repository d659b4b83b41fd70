/*
 * Opens a shared-memory block that another process maps too, guards it with a lock word inside the
 * block, and decodes its bytes into plain values. Open yields a mapped block or null, Lock and
 * Unlock exchange the word at byte 1, and DecodeStatusBlock works on any 1024-byte buffer, so a
 * copy made under the lock can be decoded after Unlock.
 */
#include "platform/sharedmemory.h"

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/timing.h"

#if !defined(__x86_64__)
#error "ExchangeUnaligned32 needs an atomic exchange on an unaligned word for this architecture"
#endif

namespace platform {

std::array<std::string, 2> StatusBlockNames(const std::string& base, uid_t uid) {
    return {base, base + "-" + std::to_string(uid)};
}

uint32_t ExchangeUnaligned32(volatile void* p, uint32_t value) {
    // xchg with a memory operand is locked implicitly and is a full barrier. The operand is named
    // as a byte array so that no misaligned 32-bit object is ever formed in C++.
    asm volatile("xchgl %0, %1"
                 : "+r"(value), "+m"(*static_cast<volatile unsigned char(*)[4]>(p))
                 :
                 : "memory");
    return value;
}

std::unique_ptr<SharedBlock> SharedBlock::Open(const std::string& name, int* errorOut) {
    int error = 0;
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errorOut) *errorOut = errno;
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kStatusBlockSize)) {
        error = EINVAL;
    } else if (st.st_uid != 0 && st.st_uid != geteuid()) {
        error = EPERM;
    }
    void* view = MAP_FAILED;
    if (!error) {
        view = mmap(nullptr, kStatusBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED) error = errno;
    }
    // The mapping outlives the descriptor, so it is closed on success and failure alike. error was
    // saved earlier because close may change errno.
    close(fd);
    if (error) {
        if (errorOut) *errorOut = error;
        return nullptr;
    }
    if (errorOut) *errorOut = 0;
    return std::unique_ptr<SharedBlock>(new SharedBlock(static_cast<uint8_t*>(view)));
}

SharedBlock::~SharedBlock() { munmap(data_, kStatusBlockSize); }

bool SharedBlock::Lock(int maxWaitMs) {
    const timespec start = Timing().Monotonic();
    // Writing 1 over a held lock changes nothing, and only the caller that gets 0 back owns it.
    // The time is checked after a failed exchange, so even maxWaitMs 0 makes one try.
    while (ExchangeUnaligned32(data_ + kStatusLockOffset, 1) != 0) {
        if (ElapsedMs(start, Timing().Monotonic()) >= maxWaitMs) return false;
        sched_yield();
    }
    return true;
}

// Stores 0 whoever holds the lock, so call it only after Lock returned true.
void SharedBlock::Unlock() { ExchangeUnaligned32(data_ + kStatusLockOffset, 0); }

StatusBlockView DecodeStatusBlock(const uint8_t* block) {
    StatusBlockView v;
    v.version = static_cast<uint8_t>(block[0] >> 4);
    v.bound = block[kStatusBindingFlagOffset] != 0;
    for (size_t i = 0; i < v.ipv4.size(); ++i) v.ipv4[i] = block[kStatusIpv4Offset + i];
    for (size_t i = 0; i < v.mac.size(); ++i) v.mac[i] = block[kStatusMacOffset + i];
    const uint8_t* name = block + kStatusNameOffset;
    // Stops at 127, so a name without a terminator is cut there and never read past its field.
    size_t len = 0;
    while (len < kStatusNameSize - 1 && name[len] != 0) ++len;
    v.adapterName.assign(reinterpret_cast<const char*>(name), len);
    return v;
}

}  // namespace platform
