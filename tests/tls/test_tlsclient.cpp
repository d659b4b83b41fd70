// TlsClient against the simulator: versions and key exchanges, reads and writes, endings, bounds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/timing.h"
#include "testing/tlsprobe/tlsprobe.h"
#include "tests/tls/tls_fixture.h"

namespace {

using duror::IoStatus;
using duror::TlsClient;
using duror::TlsErrorKind;
using sicctsim::Bytes;
using namespace tlstest;

// One row pairs the client's options with the server's version range and ciphers, plus the outcome
// to expect. `cipher` and `version` are read only when `connects` is true, so failing rows leave
// them empty.
struct VersionCase {
    const char* name;
    duror::TlsContextOptions client;
    // Both bounds go straight into TlsServer. The rows give them equal values, so the server side
    // speaks one fixed version and the outcome depends on the client's options.
    int serverMin, serverMax;
    const char* serverCiphers;
    bool connects;
    const char* cipher;  // negotiated suite when it connects, "" for any
    const char* version;
};
// Test names and failure output show the case name, not the bytes of the case.
inline void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }


class VersionTable : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionTable, HandshakeAsExpected) {
    const VersionCase& c = GetParam();
    // Each end must be able to speak its own side on this machine; only then is the outcome the case's.
    TLSPROBE_REQUIRE(c.serverMin, c.serverMax, c.serverCiphers);
    TLSPROBE_REQUIRE(c.client.minVersion, c.client.maxVersion, "");
    auto server = StartServer(TlsServer(c.serverMin, c.serverMax, c.serverCiphers));
    TlsClient client;
    const duror::TlsResult r = ConnectTls(client, server->Port(), c.client);
    if (!c.connects) {
        EXPECT_FALSE(r.ok);
        EXPECT_LT(r.r, 0);
        EXPECT_EQ(r.sslError, SSL_ERROR_SSL);
        EXPECT_EQ(r.kind, TlsErrorKind::Failed);
        EXPECT_FALSE(r.timedOut);
        EXPECT_FALSE(TlsClient::LastErrorText().empty()) << "the reason stays queued for the caller";
        return;
    }
    ASSERT_TRUE(r.ok) << "r=" << r.r << " ssl=" << r.sslError << " " << TlsClient::LastErrorText();
    EXPECT_EQ(r.r, 1);
    EXPECT_STREQ(SSL_get_version(client.Ssl()), c.version);
    if (*c.cipher) {
        EXPECT_STREQ(SSL_get_cipher_name(client.Ssl()), c.cipher);
    }
    // Dates of the server certificate are readable whatever the version.
    X509* cert = client.PeerCertificate();
    ASSERT_NE(cert, nullptr);
    tm notBefore{}, notAfter{};
    EXPECT_EQ(ASN1_TIME_to_tm(X509_get0_notBefore(cert), &notBefore), 1);
    EXPECT_EQ(ASN1_TIME_to_tm(X509_get0_notAfter(cert), &notAfter), 1);
    EXPECT_GT(notAfter.tm_year, notBefore.tm_year);
    X509_free(cert);
}

// Pinned sets minimum and maximum to the same version, so these clients cannot fall back to
// another one. The rows with a default TlsContextOptions cover the client that can.
const duror::TlsContextOptions k10 = Pinned(TLS1_VERSION);
const duror::TlsContextOptions k11 = Pinned(TLS1_1_VERSION);
const duror::TlsContextOptions k12 = Pinned(TLS1_2_VERSION);

// Three groups: client and server pinned to the same version, pinned to different ones, and a
// flexible client against either. The lambda turns `name` into the test name, so names must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Tls, VersionTable,
    testing::Values(
        VersionCase{"tls10_ecdhe", k10, TLS1_VERSION, TLS1_VERSION, "ECDHE-RSA-AES128-SHA", true, "ECDHE-RSA-AES128-SHA", "TLSv1"},
        VersionCase{"tls10_dhe", k10, TLS1_VERSION, TLS1_VERSION, "DHE-RSA-AES128-SHA", true, "DHE-RSA-AES128-SHA", "TLSv1"},
        VersionCase{"tls10_rsa", k10, TLS1_VERSION, TLS1_VERSION, "AES128-SHA", true, "AES128-SHA", "TLSv1"},
        VersionCase{"tls11_ecdhe", k11, TLS1_1_VERSION, TLS1_1_VERSION, "ECDHE-RSA-AES128-SHA", true, "ECDHE-RSA-AES128-SHA", "TLSv1.1"},
        VersionCase{"tls12_default", k12, TLS1_2_VERSION, TLS1_2_VERSION, "", true, "", "TLSv1.2"},
        VersionCase{"tls10_client_tls12_server", k10, TLS1_2_VERSION, TLS1_2_VERSION, "", false, "", ""},
        VersionCase{"tls12_client_tls10_server", k12, TLS1_VERSION, TLS1_VERSION, "", false, "", ""},
        VersionCase{"flexible_tls10_server", duror::TlsContextOptions{}, TLS1_VERSION, TLS1_VERSION, "", true, "", "TLSv1"},
        VersionCase{"flexible_tls12_server", duror::TlsContextOptions{}, TLS1_2_VERSION, TLS1_2_VERSION, "", true, "", "TLSv1.2"}),
    [](const testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

// The reason for the level-0 setting: at the library's default level a TLS 1.0 (EC)DHE handshake
// cannot complete (the key exchange is signed with MD5+SHA1).
TEST(TlsClient, Tls10EcdheFailsWithoutLevelZero) {
    TLSPROBE_REQUIRE(TLS1_VERSION, TLS1_VERSION, "ECDHE-RSA-AES128-SHA");
    auto server = StartServer(TlsServer(TLS1_VERSION, TLS1_VERSION, "ECDHE-RSA-AES128-SHA"));
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(ctx, nullptr);
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_VERSION);
    if (SSL_CTX_get_security_level(ctx) == 0) SSL_CTX_set_security_level(ctx, 1);
    TlsClient tcp;
    ASSERT_TRUE(tcp.CreateSocket());
    ASSERT_TRUE(tcp.Connect("127.0.0.1", server->Port(), 5000).ok);
    const int flags = fcntl(tcp.Fd(), F_GETFL);
    fcntl(tcp.Fd(), F_SETFL, flags & ~O_NONBLOCK);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, tcp.Fd());
    EXPECT_LE(SSL_connect(ssl), 0);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ERR_clear_error();
}

// No global clean-up between connections: the second handshake in the process still works.
TEST(TlsClient, TwoHandshakesInOneProcess) {
    TLSPROBE_REQUIRE(TLS1_VERSION, TLS1_VERSION, "ECDHE-RSA-AES128-SHA");
    auto server = StartServer(TlsServer(TLS1_VERSION, TLS1_VERSION, "ECDHE-RSA-AES128-SHA"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TlsClient client;
        const duror::TlsResult r = ConnectTls(client, server->Port(), k10);
        ASSERT_TRUE(r.ok) << TlsClient::LastErrorText();
        client.Shutdown();
        client.Release();
        EXPECT_EQ(client.Fd(), -1);
    }
    EXPECT_TRUE(server->WaitForConnections(2, 5000));
}

// A reader and a writer thread on one connection at once: every answer arrives whole.
TEST(TlsClient, ReaderAndWriterThreadsAtOnce) {
    auto server = StartServer(TlsServer(TLS1_2_VERSION, TLS1_2_VERSION));
    server->SetDefault([](const sicctsim::RecordedMessage& m) {
        return sicctsim::Script{sicctsim::Write(sicctsim::Answer(m, m.body))};
    });
    TlsClient client;
    ASSERT_TRUE(ConnectTls(client, server->Port(), k12).ok);
    constexpr int kMessages = 200;
    // The server echoes the body, so an answer counts as 14 bytes: 4 of body and 10 around it. 200
    // messages give 2800 bytes, and a different body length in the writer must change this factor
    // too.
    const size_t expected = kMessages * 14;
    std::atomic<bool> writeFailed{false};
    std::thread writer([&] {
        for (int i = 0; i < kMessages; ++i) {
            const Bytes m = sicctsim::Envelope(0x6B, 0, static_cast<uint16_t>(i), {0x80, 0x10, 0x00, 0x00});
            if (client.Write(m.data(), m.size()).status != IoStatus::Data) writeFailed = true;
        }
    });
    size_t received = 0;
    uint8_t buffer[512];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The deadline ends the loop if an answer goes missing. Bytes are summed because a read may
    // return part of an answer or several at once.
    while (received < expected && std::chrono::steady_clock::now() < deadline) {
        const duror::IoResult r = client.Read(buffer, sizeof buffer);
        if (r.status == IoStatus::Data) {
            received += r.bytes;
        } else if (r.status == IoStatus::WouldBlock) {
            pollfd p{client.Fd(), POLLIN, 0};
            // Bytes already decrypted inside the SSL object do not make the socket readable, so
            // polling then could wait for nothing. The 100 ms cap lets the loop look at the
            // deadline again.
            if (!client.HasPending()) ::poll(&p, 1, 100);
        } else {
            break;
        }
    }
    // Destroying a joinable std::thread terminates the process, so no ASSERT or return may stand
    // between its start and this join. `writeFailed` is final only afterwards.
    writer.join();
    EXPECT_FALSE(writeFailed);
    EXPECT_EQ(received, expected);
    EXPECT_EQ(server->Messages().size(), static_cast<size_t>(kMessages));
}

// Reads until something other than WouldBlock comes.
duror::IoResult ReadUntilEnd(TlsClient& client, int timeoutMs) {
    uint8_t buffer[256];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    duror::IoResult r;
    // The read comes before the time check, so even a zero timeout reads once. If the deadline
    // passes, the caller gets the last WouldBlock, which matches no expected ending.
    do {
        r = client.Read(buffer, sizeof buffer);
        if (r.status != IoStatus::WouldBlock) return r;
        pollfd p{client.Fd(), POLLIN, 0};
        ::poll(&p, 1, 50);
    } while (std::chrono::steady_clock::now() < deadline);
    return r;
}

// `ending` is the step the server runs after accepting; `expected` and `err` are what Read must
// then report. With `tls` false the client stops after Connect, so the same reads run without an
// SSL object.
struct EndingCase {
    const char* name;
    bool tls;
    sicctsim::Step ending;
    IoStatus expected;
    int err;
};
// Test names and failure output show the case name, not the bytes of the case.
inline void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }


class EndingTable : public testing::TestWithParam<EndingCase> {};

TEST_P(EndingTable, ReadReportsTheEndAndStaysThere) {
    const EndingCase& c = GetParam();
    if (c.tls) TLSPROBE_REQUIRE(TLS1_VERSION, TLS1_VERSION, "");
    sicctsim::ServerOptions options = c.tls ? TlsServer(TLS1_VERSION, TLS1_VERSION) : sicctsim::ServerOptions{};
    options.onAccept = {sicctsim::Delay(100), c.ending};
    auto server = StartServer(options);
    TlsClient client;
    if (c.tls) {
        ASSERT_TRUE(ConnectTls(client, server->Port(), k10).ok);
    } else {
        ASSERT_TRUE(client.CreateSocket());
        ASSERT_TRUE(client.Connect("127.0.0.1", server->Port(), 5000).ok);
    }
    const duror::IoResult first = ReadUntilEnd(client, 5000);
    EXPECT_EQ(first.status, c.expected);
    EXPECT_EQ(first.err, c.err);
    // Sticky: the same at once, without touching the SSL object; shutdown is then a no-op.
    uint8_t b[8];
    const duror::IoResult again = client.Read(b, sizeof b);
    EXPECT_EQ(again.status, c.expected);
    EXPECT_EQ(again.err, c.err);
    EXPECT_TRUE(client.IsFatal());
    client.Shutdown();
    client.Release();
}

// A TLS close without close_notify is expected to look the same as one with it, Closed and error
// 0. Only the resets give Failed with ECONNRESET.
INSTANTIATE_TEST_SUITE_P(
    Endings, EndingTable,
    testing::Values(EndingCase{"tls_close_notify", true, sicctsim::Close(true), IoStatus::Closed, 0},
                    EndingCase{"tls_close_without_notify", true, sicctsim::Close(false), IoStatus::Closed, 0},
                    EndingCase{"tls_reset", true, sicctsim::Reset(), IoStatus::Failed, ECONNRESET},
                    EndingCase{"plain_close", false, sicctsim::Close(false), IoStatus::Closed, 0},
                    EndingCase{"plain_reset", false, sicctsim::Reset(), IoStatus::Failed, ECONNRESET}),
    [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

TEST(TlsClient, SilentServerRunsIntoTheHandshakeBound) {
    platform::ScopedTiming timing;
    // The steps are written out below because ConnectTls passes its own bound of 10000 ms to
    // Handshake. `timing` must stay in scope until Handshake returns.
    timing->tlsHandshakeMs = 300;
    sicctsim::ServerOptions options = TlsServer(TLS1_VERSION, TLS1_VERSION);
    options.handshake = false;
    auto server = StartServer(options);
    TlsClient client;
    ASSERT_TRUE(client.CreateSocket());
    ASSERT_TRUE(client.Connect("127.0.0.1", server->Port()).ok);
    ASSERT_TRUE(client.CreateContext(k10) && client.CreateSsl() && client.AttachFd() == 1);
    const auto start = std::chrono::steady_clock::now();
    const duror::TlsResult r = client.Handshake();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.kind, TlsErrorKind::TimedOut);
    EXPECT_EQ(r.sslError, SSL_ERROR_WANT_READ);
    EXPECT_LT(r.r, 0);
    // One millisecond of slack allows for rounding in the 300 ms wait. There is no upper limit, so
    // a slow machine does not fail the test.
    EXPECT_GE(elapsed, std::chrono::milliseconds(299));
}

// A peer that closes during the handshake is told apart from other failures (2.110 maps it apart).
TEST(TlsClient, PeerClosingDuringHandshakeIsPeerClosed) {
    sicctsim::ServerOptions options;  // plain: closes right after accept
    options.onAccept = {sicctsim::Close(false)};
    auto server = StartServer(options);
    TlsClient client;
    const duror::TlsResult r = ConnectTls(client, server->Port(), k10);
    EXPECT_FALSE(r.ok);
    EXPECT_LT(r.r, 0);
    EXPECT_EQ(r.kind, TlsErrorKind::PeerClosed);
    EXPECT_FALSE(r.timedOut);
}

// One record longer than the read: the rest waits decrypted inside the SSL object, not in the socket.
TEST(TlsClient, RecordLongerThanTheReadIsPending) {
    TLSPROBE_REQUIRE(TLS1_VERSION, TLS1_VERSION, "");
    const Bytes big = sicctsim::Envelope(0x83, 0, 1, Bytes(5000, 0xA5));
    sicctsim::ServerOptions options = TlsServer(TLS1_VERSION, TLS1_VERSION);
    options.onAccept = {sicctsim::Write(big)};
    auto server = StartServer(options);
    TlsClient client;
    ASSERT_TRUE(ConnectTls(client, server->Port(), k10).ok);
    std::vector<uint8_t> buffer(4096);
    duror::IoResult r;
    for (int i = 0; i < 100; ++i) {
        r = client.Read(buffer.data(), buffer.size());
        if (r.status != IoStatus::WouldBlock) break;
        pollfd p{client.Fd(), POLLIN, 0};
        ::poll(&p, 1, 50);
    }
    ASSERT_EQ(r.status, IoStatus::Data);
    ASSERT_EQ(r.bytes, 4096u);
    EXPECT_TRUE(client.HasPending());
    pollfd p{client.Fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 100), 0) << "the socket itself has nothing more";
    r = client.Read(buffer.data(), buffer.size());
    ASSERT_EQ(r.status, IoStatus::Data);
    EXPECT_EQ(r.bytes, big.size() - 4096);
    EXPECT_FALSE(client.HasPending());
}

// 0.0.0.0 would reach a local listener on Linux; these destinations are never connected.
TEST(TlsClient, RefusedDestinationsAreNeverConnected) {
    // The port has a real listener, so a connect that slipped through to this machine would be
    // counted by the final check.
    auto server = StartServer(sicctsim::ServerOptions{});
    for (const char* address : {"0.0.0.0", "255.255.255.255", "224.0.0.1", "239.255.255.250", "x"}) {
        SCOPED_TRACE(address);
        TlsClient client;
        ASSERT_TRUE(client.CreateSocket());
        const duror::TlsResult r = client.Connect(address, server->Port(), 1000);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.kind, TlsErrorKind::Refused);
        EXPECT_EQ(client.Fd(), -1) << "a refused connect closes the socket";
    }
    EXPECT_FALSE(server->WaitForConnections(1, 200));
}

TEST(TlsClient, ConnectToAClosedPortFails) {
    // Binding with port 0 lets the kernel pick a free port, and getsockname reads back which one
    // it was.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(probe);  // bound, never listened: nothing accepts on this port now
    TlsClient client;
    ASSERT_TRUE(client.CreateSocket());
    const duror::TlsResult r = client.Connect("127.0.0.1", ntohs(sa.sin_port), 1000);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.kind, TlsErrorKind::Failed);
    EXPECT_EQ(r.sysErrno, ECONNREFUSED);
    EXPECT_EQ(client.Fd(), -1);
}

// A peer that never reads: the write gives up at its bound instead of blocking.
TEST(TlsClient, WriteIsBounded) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    TlsClient client;
    ASSERT_TRUE(client.CreateSocket());
    ASSERT_TRUE(client.Connect("127.0.0.1", ntohs(sa.sin_port), 1000).ok);  // completes in the backlog
    // 32 << 20 is 33,554,432 bytes, meant to exceed what the socket buffers on both ends take in,
    // so the write stalls with nobody reading.
    const std::vector<uint8_t> data(32 << 20, 0x55);
    const duror::IoResult r = client.Write(data.data(), data.size(), 200);
    EXPECT_EQ(r.status, IoStatus::Failed);
    EXPECT_TRUE(r.timedOut);
    // Some bytes do fit into the buffers before the stall, so the count is compared with the full
    // size and not with zero.
    EXPECT_LT(r.bytes, data.size());
    client.Release();
    ::close(listener);
}

// Wake from another thread ends a wait on the socket at once.
TEST(TlsClient, WakeEndsABlockedPoll) {
    TLSPROBE_REQUIRE(TLS1_VERSION, TLS1_VERSION, "");
    auto server = StartServer(TlsServer(TLS1_VERSION, TLS1_VERSION));
    TlsClient client;
    ASSERT_TRUE(ConnectTls(client, server->Port(), k10).ok);
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        client.Wake();
    });
    pollfd p{client.Fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 10000), 1);
    waker.join();
    uint8_t b[16];
    // Closed, or a reset when the peer's alert meets our shut-down receive side: the stream is over.
    const IoStatus status = client.Read(b, sizeof b).status;
    EXPECT_TRUE(status == IoStatus::Closed || status == IoStatus::Failed);
}

}  // namespace
