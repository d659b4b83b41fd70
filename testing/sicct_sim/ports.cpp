#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/sicct_sim/sicct_sim.h"

namespace sicctsim {

uint16_t ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0;
    if (fd >= 0) ::close(fd);
    return bound ? ntohs(sa.sin_port) : 0;
}

}  // namespace sicctsim
