// The socket owner on 127.0.0.1 and on socket pairs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "manager/core/ctcpsocket.h"

namespace {

bool IsOpen(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) != -1; }

// A listener on 127.0.0.1 with an ephemeral port.
class Listener {
public:
    Listener() {
        m_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (::bind(m_Fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_Fd, 4) != 0 ||
            ::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
            ADD_FAILURE() << "listener: " << std::strerror(errno);
        m_Port = ntohs(sa.sin_port);
    }
    ~Listener() { ::close(m_Fd); }
    uint16_t Port() const { return m_Port; }
    int Accept() { return ::accept4(m_Fd, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    int m_Fd = -1;
    uint16_t m_Port = 0;
};

// A connected owner and the listener's end of the connection.
struct Connection {
    Listener listener;
    CTcpSocket client;
    int peer = -1;

    Connection() {
        EXPECT_TRUE(client.Create());
        EXPECT_TRUE(client.Connect(CSocketAddress("127.0.0.1", listener.Port())));
        peer = listener.Accept();
        EXPECT_GE(peer, 0);
    }
    ~Connection() {
        if (peer >= 0) ::close(peer);
    }
};

TEST(CTcpSocket, Ownership) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    {
        CTcpSocket owner;
        ASSERT_TRUE(owner.Attach(sv[0]));
        errno = 0;
        EXPECT_FALSE(owner.Attach(sv[1]));
        EXPECT_EQ(errno, EBADF) << "already holding";
    }
    EXPECT_FALSE(IsOpen(sv[0])) << "destroyed while holding: closed";

    {
        CTcpSocket owner;
        errno = 0;
        EXPECT_FALSE(owner.Attach(CTcpSocket::kInvalid));
        EXPECT_EQ(errno, EINVAL);
        ASSERT_TRUE(owner.Attach(sv[1]));
        EXPECT_EQ(owner.Detach(), sv[1]);
        EXPECT_EQ(owner.Handle(), CTcpSocket::kInvalid);
    }
    EXPECT_TRUE(IsOpen(sv[1])) << "detached: left open";

    {
        CTcpSocket from;
        CTcpSocket to;
        ASSERT_TRUE(from.Attach(sv[1]));
        EXPECT_TRUE(to.Attach(from));
        EXPECT_EQ(to.Handle(), sv[1]);
        EXPECT_EQ(from.Handle(), CTcpSocket::kInvalid);
        CTcpSocket empty;
        errno = 0;
        EXPECT_FALSE(from.Attach(empty));
        EXPECT_EQ(errno, EINVAL) << "the other holds none";
        CTcpSocket third;
        ASSERT_TRUE(third.Create());
        errno = 0;
        EXPECT_FALSE(to.Attach(third));
        EXPECT_EQ(errno, EBADF) << "already holding";
        EXPECT_NE(third.Handle(), CTcpSocket::kInvalid) << "a failed attach leaves the other as it was";

        errno = 0;
        EXPECT_FALSE(to.Create());
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(to.Handle(), sv[1]) << "Create keeps the held socket";
        EXPECT_TRUE(to.Close());
        EXPECT_FALSE(IsOpen(sv[1]));
        EXPECT_TRUE(to.Close()) << "nothing held";
    }
}

TEST(CTcpSocket, AssignOfTheHeldSocketNeverClosesItTwice) {
    CTcpSocket* owner = new CTcpSocket;
    ASSERT_TRUE(owner->Create());
    const int s = owner->Handle();
    owner->Assign(s);
    EXPECT_TRUE(IsOpen(s)) << "assigning the held socket keeps it";
    // Whatever now gets the lowest free number must survive the owner's destruction.
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(devNull, 0);
    delete owner;
    EXPECT_FALSE(IsOpen(s));
    EXPECT_TRUE(IsOpen(devNull));
    ::close(devNull);

    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    CTcpSocket other;
    ASSERT_TRUE(other.Attach(sv[0]));
    other.Assign(sv[1]);
    EXPECT_FALSE(IsOpen(sv[0])) << "another socket: the held one is closed first";
    EXPECT_EQ(other.Handle(), sv[1]);
}

TEST(CTcpSocket, EveryCallWithoutSocketFailsWithEbadf) {
    CTcpSocket none;
    char b[4] = {};
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int32_t v = 0;
    const auto ebadf = [](bool failed) { return failed && errno == EBADF; };
    errno = 0;
    EXPECT_TRUE(ebadf(!none.GetSockName(reinterpret_cast<sockaddr*>(&sa), &len)));
    EXPECT_TRUE(ebadf(!none.SetSockOpt(SOL_SOCKET, SO_REUSEADDR, 1)));
    EXPECT_TRUE(ebadf(!none.GetSockOpt(SOL_SOCKET, SO_ERROR, v)));
    EXPECT_TRUE(ebadf(!none.Connect(CSocketAddress("127.0.0.1", 9))));
    EXPECT_TRUE(ebadf(!none.Bind(CSocketAddress("127.0.0.1", 0))));
    EXPECT_TRUE(ebadf(none.Select(1) == -1));
    EXPECT_TRUE(ebadf(none.Select(1000, 1) == -1));
    EXPECT_TRUE(ebadf(none.Send(b, sizeof b) == -1));
    EXPECT_TRUE(ebadf(none.Recv(b, sizeof b) == -1));
    EXPECT_TRUE(ebadf(none.Recv(int64_t{1000}, b, sizeof b) == -1));
    EXPECT_TRUE(ebadf(none.SendTo(b, sizeof b, CSocketAddress("127.0.0.1", 9)) == -1));
    EXPECT_TRUE(ebadf(none.RecvFrom(b, sizeof b) == -1));
}

TEST(CTcpSocket, SocketOptionsAndNames) {
    Connection c;
    EXPECT_TRUE(c.client.SetSockOpt(SOL_SOCKET, SO_KEEPALIVE, 1));
    int32_t on = 0;
    EXPECT_TRUE(c.client.GetSockOpt(SOL_SOCKET, SO_KEEPALIVE, on));
    EXPECT_EQ(on, 1);
    uint32_t type = 0;
    EXPECT_TRUE(c.client.GetSockOpt(SOL_SOCKET, SO_TYPE, type));
    EXPECT_EQ(type, static_cast<uint32_t>(SOCK_STREAM));
    // An option reported with another length is no 32-bit value: TCP_ULP without an upper layer
    // protocol reports 0 bytes.
    char name[16] = {};
    socklen_t len = sizeof name;
    ASSERT_TRUE(c.client.GetSockOpt(IPPROTO_TCP, TCP_ULP, name, &len));
    ASSERT_EQ(len, 0u);
    int32_t asInt = 0;
    EXPECT_FALSE(c.client.GetSockOpt(IPPROTO_TCP, TCP_ULP, asInt));

    sockaddr_in sa{};
    socklen_t saLen = sizeof sa;
    ASSERT_TRUE(c.client.GetSockName(reinterpret_cast<sockaddr*>(&sa), &saLen));
    EXPECT_EQ(sa.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_NE(sa.sin_port, 0);
}

TEST(CTcpSocket, SelectMasks) {
    Connection c;
    errno = 0;
    EXPECT_EQ(c.client.Select(8), -1);
    EXPECT_EQ(errno, EINVAL);
    const auto start = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_EQ(c.client.Select(int64_t{5000000}, 0), -1) << "an empty mask waits for nothing";
    EXPECT_EQ(errno, EINVAL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    EXPECT_EQ(c.client.Select(int64_t{0}, 1), 0) << "nothing to read yet";
    EXPECT_EQ(c.client.Select(2), 2) << "a fresh connection is writable";
    ASSERT_EQ(::send(c.peer, "x", 1, 0), 1);
    EXPECT_EQ(c.client.Select(1), 1);
    EXPECT_EQ(c.client.Select(3), 3) << "data waiting and room to write";
    char b[8];
    EXPECT_EQ(c.client.Recv(b, sizeof b), 1);

    ::close(c.peer);
    c.peer = -1;
    EXPECT_EQ(c.client.Select(int64_t{2000000}, 1), 1) << "the close makes it readable";
    EXPECT_EQ(c.client.Recv(b, sizeof b), 0);
}

TEST(CTcpSocket, TimedCalls) {
    Connection c;
    char b[8];
    const auto start = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_EQ(c.client.Recv(int64_t{20000}, b, sizeof b), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));

    EXPECT_EQ(c.client.Send(int64_t{1000000}, "abc", 3), 3);
    EXPECT_EQ(::recv(c.peer, b, 3, MSG_WAITALL), 3);
    ASSERT_EQ(::send(c.peer, "de", 2, 0), 2);
    EXPECT_EQ(c.client.Recv(int64_t{1000000}, b, sizeof b), 2);
    CSocketAddress from("0.0.0.0", 0);
    ASSERT_EQ(::send(c.peer, "f", 1, 0), 1);
    EXPECT_EQ(c.client.RecvFrom(int64_t{1000000}, b, sizeof b, from), 1);
    EXPECT_EQ(c.client.SendTo(int64_t{1000000}, "g", 1, from), 1) << "a connected stream ignores the address";
}

// Descriptor numbers of 1024 and above are beyond select's sets; poll takes them.
TEST(CTcpSocket, HighDescriptorNumber) {
    constexpr int kHigh = 1500;
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= static_cast<rlim_t>(kHigh))
        GTEST_SKIP() << "the hard descriptor limit " << limit.rlim_max << " is not above " << kHigh;
    const rlimit saved = limit;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= static_cast<rlim_t>(kHigh)) {
        limit.rlim_cur = kHigh + 1;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    {
        Connection c;
        ASSERT_EQ(::dup2(c.client.Handle(), kHigh), kHigh);
        c.client.Assign(kHigh);
        EXPECT_EQ(c.client.Select(int64_t{0}, 1), 0);
        ASSERT_EQ(::send(c.peer, "hi", 2, 0), 2);
        EXPECT_EQ(c.client.Select(1), 1);
        char b[4];
        EXPECT_EQ(c.client.Recv(int64_t{1000000}, b, sizeof b), 2);
        errno = 0;
        EXPECT_EQ(c.client.Recv(int64_t{10000}, b, sizeof b), -1);
        EXPECT_EQ(errno, ETIMEDOUT);
    }
    EXPECT_FALSE(IsOpen(kHigh));
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

// A send to a reset connection fails with an error and never raises SIGPIPE.
TEST(CTcpSocket, SendAfterResetRaisesNoSignal) {
    Connection c;
    const linger l{1, 0};
    ASSERT_EQ(::setsockopt(c.peer, SOL_SOCKET, SO_LINGER, &l, sizeof l), 0);
    ::close(c.peer);
    c.peer = -1;
    ASSERT_EQ(c.client.Select(int64_t{2000000}, 1), 1) << "the reset has arrived";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        int result = 0;
        // The first send reports the reset, the next ones EPIPE, which is where SIGPIPE would come.
        for (int i = 0; i < 3; ++i) {
            errno = 0;
            if (c.client.Send("x", 1) != -1 || (errno != EPIPE && errno != ECONNRESET)) result = 1;
        }
        ::_exit(result);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "each send gives -1 with EPIPE or ECONNRESET";
}

}  // namespace
