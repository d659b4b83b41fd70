// The simulator's own behaviour that other tests rely on: answer bytes, reassembly, scripts, guard.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/sicct_sim/simconfig.h"
#include "tests/tls/tls_fixture.h"

namespace {

using sicctsim::Bytes;
using namespace tlstest;

TEST(SimDiscovery, AnswerBytesFollowTheTlvLayout) {
    sicctsim::TerminalDescription t;
    t.ip = {192, 168, 1, 20};
    t.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    t.name = "KT1";
    t.protocols = {0x10};
    // The outer tag A1 has length 0x20, the 32 bytes that follow it. Inside, tag 81 holds the
    // address, 82 the port 0x1286 = 4742, which is the default as the test sets none, 83 the MAC
    // and 84 the name "KT1". Tag 85 nests another element, 8A, with the protocol list.
    const Bytes expected{0xA1, 0x20, 0x80, 0x02, 0x01, 0x14, 0x81, 0x04, 0xC0, 0xA8, 0x01, 0x14,
                         0x82, 0x02, 0x12, 0x86, 0x83, 0x06, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                         0x84, 0x03, 0x4B, 0x54, 0x31, 0x85, 0x03, 0x8A, 0x01, 0x10};
    EXPECT_EQ(sicctsim::EncodeAnswer(t), expected);
    t.wrapA1 = false;
    // Without the wrapper just the first two bytes, outer tag and length, disappear.
    EXPECT_EQ(sicctsim::EncodeAnswer(t), Bytes(expected.begin() + 2, expected.end()));
    // Raw bytes replace the whole encoding, whatever the other fields say.
    t.raw = {0xA1};
    EXPECT_EQ(sicctsim::EncodeAnswer(t), Bytes{0xA1});
}

// A client socket on 127.0.0.1 asking the responder; returns the datagrams it got back.
std::vector<Bytes> Ask(uint16_t responderPort, const Bytes& request, int sock, size_t want, int quietMs) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(responderPort);
    EXPECT_EQ(::sendto(sock, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(request.size()));
    std::vector<Bytes> out;
    // Stops at the wanted number of datagrams or after quietMs without a new one; the wait starts
    // again for each datagram. A caller that wants to prove nothing extra arrives asks for more
    // than it expects and lets the wait run out.
    while (out.size() < want) {
        pollfd p{sock, POLLIN, 0};
        if (::poll(&p, 1, quietMs) <= 0) break;
        uint8_t buffer[512];
        const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        out.emplace_back(buffer, buffer + n);
    }
    return out;
}

// The port is left at zero, so the kernel picks a free one, and getsockname reads back which. The
// caller owns the returned socket and closes it.
int BoundUdp(uint16_t* port) {
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&sa), &len);
    *port = ntohs(sa.sin_port);
    return sock;
}

TEST(SimDiscovery, AnswersToTheRequestedPortWithEveryTerminalAndRepeat) {
    uint16_t myPort = 0;
    const int sock = BoundUdp(&myPort);
    sicctsim::DiscoveryResponder responder;
    sicctsim::TerminalDescription a, b;
    b.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x66};
    b.repeats = 2;
    // Delays this terminal's answers so that they arrive after the one from a, which the order
    // checked below depends on.
    b.delayMs = 50;
    sicctsim::TerminalDescription quiet;
    quiet.silent = true;
    responder.AddTerminal(a);
    responder.AddTerminal(b);
    responder.AddTerminal(quiet);
    sicctsim::ResponderOptions options;
    options.bindAddress = "127.0.0.1";
    // Port 0 lets the system choose; responder.Port() gives the real number after Start.
    options.port = 0;
    std::string error;
    ASSERT_TRUE(responder.Start(options, &error)) << error;
    // Tag 81 names the address to answer and tag 82 the port, high byte first. The length 0x0E
    // covers the three elements of 4, 6 and 4 bytes.
    const Bytes request{0xA0, 0x0E, 0x80, 0x02, 0x01, 0x14, 0x81, 0x04, 127, 0, 0, 1,
                        0x82, 0x02, static_cast<uint8_t>(myPort >> 8), static_cast<uint8_t>(myPort)};
    // Asks for four answers where three are due, one from a and two from b. Ask then waits out the
    // 500 ms, so a fourth datagram, for instance from the silent terminal, would be noticed.
    const std::vector<Bytes> answers = Ask(responder.Port(), request, sock, 4, 500);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], sicctsim::EncodeAnswer(a));
    EXPECT_EQ(answers[1], sicctsim::EncodeAnswer(b));
    EXPECT_EQ(answers[2], sicctsim::EncodeAnswer(b));
    ASSERT_EQ(responder.Received().size(), 1u);
    EXPECT_EQ(responder.Received()[0].bytes, request);
    EXPECT_EQ(responder.Received()[0].sourcePort, myPort);
    ::close(sock);
}

// Expects to run outside a test namespace; inside one, the wildcard bind would not be refused with
// this message.
TEST(SimDiscovery, OutsideANamespaceOnlyLoopbackIsUsed) {
    sicctsim::DiscoveryResponder wide;
    sicctsim::ResponderOptions options;  // 0.0.0.0:4742
    std::string error;
    EXPECT_FALSE(wide.Start(options, &error));
    EXPECT_NE(error.find("outside a test namespace"), std::string::npos) << error;

    // On 127.0.0.1, a request naming an outside address as asker gets no answer at all.
    sicctsim::DiscoveryResponder local;
    local.AddTerminal(sicctsim::TerminalDescription{});
    options.bindAddress = "127.0.0.1";
    options.port = 0;
    ASSERT_TRUE(local.Start(options, &error)) << error;
    uint16_t myPort = 0;
    const int sock = BoundUdp(&myPort);
    const Bytes request{0xA0, 0x0E, 0x80, 0x02, 0x01, 0x14, 0x81, 0x04, 198, 51, 100, 7,
                        0x82, 0x02, static_cast<uint8_t>(myPort >> 8), static_cast<uint8_t>(myPort)};
    EXPECT_TRUE(Ask(local.Port(), request, sock, 1, 300).empty());
    // The empty receive above covers this socket alone; the responder's own log shows that nothing
    // went out to another address either.
    EXPECT_TRUE(local.Sent().empty());
    ::close(sock);
}

// A plain client of the simulator's SICCT server.
int ConnectPlain(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    // A failed connect is recorded and the descriptor is still returned, so the caller's later
    // reads come up short instead of blocking.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    return fd;
}

// Returns fewer than n bytes if the peer closes, an error occurs or nothing arrives for 3 seconds,
// so callers compare the whole result. It never takes more than n from the socket, which lets two
// calls in a row split answers that arrived merged.
Bytes ReadExactly(int fd, size_t n) {
    Bytes out;
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0) break;
        uint8_t buffer[1024];
        const ssize_t r = ::recv(fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
        if (r <= 0) break;
        out.insert(out.end(), buffer, buffer + r);
    }
    return out;
}

TEST(SimServer, ReassemblesScriptsByCommandAndAnswersKeepalive) {
    sicctsim::SicctServer server;
    // -1 matches any byte, so this entry fits the command too, and it is registered first. Were it
    // chosen, its empty script would send nothing and the read of the first answer would time out.
    server.OnScript({0x80, 0x10, -1, -1}, {});  // less specific: never chosen below
    server.On({0x80, 0x10, 0x01, 0x00}, [](const sicctsim::RecordedMessage& m) {
        return sicctsim::Script{sicctsim::Write(sicctsim::Answer(m, {0x90, 0x00}))};
    });
    std::string error;
    ASSERT_TRUE(server.Start(sicctsim::ServerOptions{}, &error)) << error;
    const int fd = ConnectPlain(server.Port());
    // An envelope is a 10-byte header followed by the body: type, 2-byte address, 2-byte sequence,
    // a zero byte and a 4-byte length. With its 5-byte body the command is 15 bytes long.
    const Bytes command = sicctsim::Envelope(0x6B, 0x0001, 0x1234, {0x80, 0x10, 0x01, 0x00, 0x00});
    const Bytes keepalive = sicctsim::Envelope(0x6B, 0, 0x0042, {0x20, 0x13, 0x00, 0x81, 0x00});
    // The command in three pieces (header split after one byte), the keepalive answer merged behind it.
    ASSERT_EQ(::send(fd, command.data(), 1, 0), 1);
    ::usleep(20000);
    // Sends the other 9 header bytes and 3 of the 5 body bytes. The pauses around it give the
    // server time to read each piece separately, as TCP could otherwise join them.
    ASSERT_EQ(::send(fd, command.data() + 1, 12, 0), 12);
    ::usleep(20000);
    Bytes rest(command.begin() + 13, command.end());
    rest.insert(rest.end(), keepalive.begin(), keepalive.end());
    ASSERT_EQ(::send(fd, rest.data(), rest.size(), 0), static_cast<ssize_t>(rest.size()));

    const Bytes expected1{0x83, 0x00, 0x01, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00, 0x02, 0x90, 0x00};
    // No script is registered for 20 13, so this answer comes from the server itself. Address and
    // sequence are copied from the request, here 0 and 0x0042.
    const Bytes expected2{0x83, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x00, 0x00, 0x02, 0x90, 0x00};
    EXPECT_EQ(ReadExactly(fd, 12), expected1);
    EXPECT_EQ(ReadExactly(fd, 12), expected2);
    ASSERT_TRUE(server.WaitForMessages(2, 3000));
    const auto messages = server.Messages();
    EXPECT_EQ(messages[0].raw, command);
    EXPECT_EQ(messages[0].sequence, 0x1234);
    EXPECT_EQ(messages[0].address, 0x0001);
    EXPECT_EQ(messages[1].body, Bytes({0x20, 0x13, 0x00, 0x81, 0x00}));
    Bytes all = command;
    all.insert(all.end(), keepalive.begin(), keepalive.end());
    // The raw stream keeps the bytes in order of arrival and shows no trace of where the sends
    // were split.
    EXPECT_EQ(server.RawReceived(1), all);
    ::close(fd);
}

TEST(SimServer, PushedEventsAndEndings) {
    sicctsim::SicctServer server;
    std::string error;
    ASSERT_TRUE(server.Start(sicctsim::ServerOptions{}, &error)) << error;
    const int fd = ConnectPlain(server.Port());
    // connect() can return before the server has accepted the connection, so the push has to wait
    // until there is one to push to.
    ASSERT_TRUE(server.WaitForConnections(1, 3000));
    // The two events go out in a single write, followed by a header that announces 0x00010000 =
    // 65536 body bytes but carries none, and then the close.
    server.Push({sicctsim::Merged({sicctsim::KeepaliveEvent(), sicctsim::ProtocolErrorEvent(0x11)}),
                 sicctsim::Write(sicctsim::EnvelopeWithLength(0x83, 0, 1, 0x00010000, {})), sicctsim::Close(false)});
    const Bytes expected{0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x80, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0x03,
                         0x86, 0x00, 0x11, 0x83, 0, 0, 0, 1, 0, 0x00, 0x01, 0x00, 0x00};
    // Requests 35 bytes where 34 are due (11 + 13 + 10), so a surplus byte would make the
    // comparison fail.
    EXPECT_EQ(ReadExactly(fd, expected.size() + 1), expected) << "then the close";
    ::close(fd);
}

TEST(SimConfig, ParsesTheDescription) {
    const char* text =
        "# demo\n"
        "udp 0.0.0.0 sender\n"
        "terminal ip=198.18.1.2 port=4743 mac=02:00:00:00:00:01 name=KT-A version=1.20 protocols=10,30\n"
        "terminal raw=A1 repeats=3 delay=20\n"
        "tcp 198.18.1.2 4743 tls1.0\n"
        "ciphers ECDHE-RSA-AES128-SHA\n"
        "answer 80 10 * 00 => 90 00\n"
        "cert notbefore=500101000000Z notafter=99991231235959Z\n"
        "admin user=admin password=pw anonymous=yes\n";
    sicctsim::SimDescription d;
    std::string error;
    ASSERT_TRUE(sicctsim::ParseDescription(text, &d, &error)) << error;
    EXPECT_TRUE(d.haveResponder);
    EXPECT_EQ(d.responder.mode, sicctsim::ReplyMode::ToSender);
    EXPECT_EQ(d.responder.port, 4742);
    ASSERT_EQ(d.terminals.size(), 2u);
    EXPECT_EQ(d.terminals[0].ip, (std::array<uint8_t, 4>{198, 18, 1, 2}));
    EXPECT_EQ(d.terminals[0].port, 4743);
    EXPECT_EQ(d.terminals[0].protocols, Bytes({0x10, 0x30}));
    EXPECT_EQ(d.terminals[1].raw, Bytes{0xA1});
    EXPECT_EQ(d.terminals[1].repeats, 3);
    ASSERT_EQ(d.servers.size(), 1u);
    EXPECT_EQ(d.servers[0].options.mode, sicctsim::TlsMode::Tls);
    EXPECT_EQ(d.servers[0].options.maxVersion, TLS1_VERSION);
    EXPECT_EQ(d.servers[0].options.cipherList, "ECDHE-RSA-AES128-SHA");
    ASSERT_EQ(d.servers[0].answers.size(), 1u);
    EXPECT_EQ(d.servers[0].answers[0].first.p1, -1);
    EXPECT_TRUE(d.servers[0].haveCertificate);
    EXPECT_EQ(d.servers[0].certificate.notBefore, "500101000000Z");
    EXPECT_EQ(d.servers[0].certificate.notAfter, "99991231235959Z");
    EXPECT_TRUE(d.servers[0].admin);
    EXPECT_EQ(d.servers[0].adminOptions.user, "admin");
    EXPECT_EQ(d.servers[0].adminOptions.password, "pw");
    EXPECT_TRUE(d.servers[0].adminOptions.anonymous);

    for (const char* bad : {"udp\n", "terminal mac=zz\n", "tcp 1.2.3.4 70000 plain\n", "answer 80 => 90\n",
                            "cert notafter=99991231235959Z\n", "frobnicate\n", "admin user=a\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(sicctsim::ParseDescription(bad, &d, &error));
        EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
    }
    // A certificate needs a TLS server and times OpenSSL can read.
    for (const char* bad : {"tcp 1.2.3.4 443 plain\ncert notafter=99991231235959Z\n",
                            "tcp 1.2.3.4 443 flexible\ncert notafter=2030\n",
                            "tcp 1.2.3.4 443 flexible\ncert notafter=20301345000000Z\n",
                            "tcp 1.2.3.4 443 flexible\ncert until=99991231235959Z\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(sicctsim::ParseDescription(bad, &d, &error));
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
    }
}

}  // namespace
