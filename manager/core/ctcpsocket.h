#pragma once
// Owner of one TCP socket with plain and time-limited socket calls. The owner closes its socket
// once, when destroyed; ownership moves only through Attach and Detach.
//
// Errors: the plain calls leave errno as the system set it. The owner's own failures set
// EBADF (no socket held, or one already held where none may be), EINVAL (a bad argument) and
// ETIMEDOUT (a time-limited call whose time ran out).
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "manager/core/csocketaddress.h"

class CTcpSocket {
public:
    static constexpr int kInvalid = -1;

    // Bits of the Select masks.
    static constexpr int kReadable = 1;   // data, or the peer closed or failed (the next Recv tells)
    static constexpr int kWritable = 2;
    static constexpr int kException = 4;  // urgent data

    CTcpSocket() = default;
    ~CTcpSocket();
    CTcpSocket(const CTcpSocket&) = delete;
    CTcpSocket& operator=(const CTcpSocket&) = delete;
    CTcpSocket(CTcpSocket&&) = delete;
    CTcpSocket& operator=(CTcpSocket&&) = delete;

    // Closes the held socket and holds s; nothing when s is the held one.
    void Assign(int s);
    // EINVAL for kInvalid, EBADF when a socket is held already.
    bool Attach(int s);
    // The same checks on other's socket; on success other holds none.
    bool Attach(CTcpSocket& other);
    int Detach();
    int Handle() const { return m_Socket; }

    // EBADF (the held socket kept) when a socket is held; the arguments are not used.
    bool Create(int family = AF_INET, int type = SOCK_STREAM, int protocol = 0);
    // True when nothing is held; otherwise close and hold none, false when close failed.
    bool Close();

    bool GetSockName(sockaddr* address, socklen_t* length);
    bool SetSockOpt(int level, int option, int32_t value);
    bool SetSockOpt(int level, int option, uint32_t value);
    bool SetSockOpt(int level, int option, const int32_t* value);
    bool SetSockOpt(int level, int option, const uint32_t* value);
    // True only when the call succeeds and reports 4 bytes.
    bool GetSockOpt(int level, int option, int32_t& value);
    bool GetSockOpt(int level, int option, uint32_t& value);
    bool GetSockOpt(int level, int option, int32_t* value);
    bool GetSockOpt(int level, int option, void* buffer, socklen_t* length);

    bool Connect(const CSocketAddress& address);
    bool Connect(const sockaddr_in& address);
    bool Connect(const sockaddr* address, socklen_t length);
    bool Bind(const CSocketAddress& address);
    bool Bind(const sockaddr_in& address);
    bool Bind(const sockaddr* address, socklen_t length);

    // Waits for the conditions of mask (kReadable | kWritable | kException); the untimed form waits
    // as long as it takes. -1 on an error (EINVAL for an empty mask), 0 when nothing is ready,
    // else the ready conditions.
    int Select(int mask);
    int Select(int64_t timeoutUs, int mask);

    // The plain calls; sends never raise SIGPIPE.
    ssize_t Send(const void* data, size_t length, int flags = 0);
    ssize_t Recv(void* buffer, size_t size, int flags = 0);
    ssize_t SendTo(const void* data, size_t length, const sockaddr* to, socklen_t toLength, int flags = 0);
    ssize_t SendTo(const void* data, size_t length, const CSocketAddress& to, int flags = 0);
    ssize_t SendTo(const void* data, size_t length, const sockaddr_in& to, int flags = 0);
    ssize_t RecvFrom(void* buffer, size_t size, int flags = 0);
    // The sender's address goes into from; its length is not passed back.
    ssize_t RecvFrom(void* buffer, size_t size, sockaddr* from, socklen_t fromLength, int flags = 0);
    ssize_t RecvFrom(void* buffer, size_t size, CSocketAddress& from, int flags = 0);
    ssize_t RecvFrom(void* buffer, size_t size, sockaddr_in& from, int flags = 0);

    // Time-limited forms: wait up to timeoutUs for writable (sending) or readable (receiving), then
    // the plain call. -1 with ETIMEDOUT when the time ran out, -1 when the wait failed.
    ssize_t Send(int64_t timeoutUs, const void* data, size_t length, int flags = 0);
    ssize_t Recv(int64_t timeoutUs, void* buffer, size_t size, int flags = 0);
    ssize_t SendTo(int64_t timeoutUs, const void* data, size_t length, const sockaddr* to, socklen_t toLength,
                   int flags = 0);
    ssize_t SendTo(int64_t timeoutUs, const void* data, size_t length, const CSocketAddress& to, int flags = 0);
    ssize_t RecvFrom(int64_t timeoutUs, void* buffer, size_t size, sockaddr* from, socklen_t fromLength,
                     int flags = 0);
    ssize_t RecvFrom(int64_t timeoutUs, void* buffer, size_t size, CSocketAddress& from, int flags = 0);

private:
    bool Held() const;  // false with EBADF when no socket is held
    // -1 on error, 0 when the time ran out (errno ETIMEDOUT), 1 when ready.
    int WaitFor(int64_t timeoutUs, int condition);
    int Poll(const struct timespec* timeout, int mask);

    int m_Socket = kInvalid;
};
