#include "platform/exepath.h"

#include <limits.h>
#include <unistd.h>

namespace platform {

std::string ExecutablePath() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return "";
    // readlink does not terminate; a full buffer may be a cut path.
    if (static_cast<size_t>(n) >= sizeof(buf) - 1) return "";
    buf[n] = '\0';
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace platform
