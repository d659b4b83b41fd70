#pragma once
// Finds a socket of this process by its port, so that a test can read or set options of the
// sockets the transport made.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

namespace lantest {

// The socket of `type` whose local port (remote port when `remote`) is `port`, or -1.
inline int OwnSocket(int type, uint16_t port, bool remote) {
    for (int fd = 3; fd < 1024; ++fd) {
        int actual = 0;
        socklen_t typeLen = sizeof actual;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &actual, &typeLen) != 0 || actual != type) continue;
        sockaddr_in address{};
        socklen_t len = sizeof address;
        const int r = remote ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &len)
                             : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len);
        if (r == 0 && address.sin_family == AF_INET && ntohs(address.sin_port) == port) return fd;
    }
    return -1;
}

}  // namespace lantest
