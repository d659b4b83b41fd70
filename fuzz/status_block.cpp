// The proxy service's shared status block: an object of any size and content under a name of this
// process, read by a poll and written by a trigger as Brenvik does it.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sharedmemory.h"
#include "platform/timing.h"
#include "proxy-configurator/core/status_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string name = [] {
        // A held lock word is given up on at once.
        platform::Timing().brenvikShmLockWaitMs = 0;
        return "/verolt-fuzz-status-" + std::to_string(getpid());
    }();
    if (size > 2 * platform::kStatusBlockSize) return 0;
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
    for (size_t done = 0; ok && done < size;) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    close(fd);
    if (ok) {
        const std::vector<std::string> names = {name};
        brenvik::read_binding(names);
        brenvik::write_trigger(names);
    }
    shm_unlink(name.c_str());
    // The copy a poll takes, read on its own.
    std::vector<uint8_t> copy(platform::kStatusBlockSize, 0);
    std::copy_n(data, std::min(size, copy.size()), copy.begin());
    brenvik::format_binding(copy.data());
    return 0;
}
