// The LAN transport against the simulated SICCT server on 127.0.0.1, plain and TLS 1.0.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "duror/common/cconfiguration.h"
#include "duror/common/clandevice.h"
#include "duror/common/clogging.h"
#include "duror/common/csicctdevice.h"
#include "duror/common/peerpinstore.h"
#include "platform/timing.h"
#include "testing/failalloc/failalloc.h"
#include "testing/logcapture/logcapture.h"
#include "testing/netns/netns_harness.h"
#include "testing/sicct_sim/sicct_sim.h"
#include "testing/testfs/testfs.h"
#include "tests/duror_lan/ownsocket.h"
#include "testing/tlsprobe/tlsprobe.h"

namespace {

using sicctsim::Bytes;
using sicctsim::CommandKey;
using sicctsim::RecordedMessage;
using sicctsim::Script;

// Default wait for an answer in milliseconds, far above the short delays the scripts use, so only
// a test that passes its own timeout should run into one.
constexpr uint32_t kWaitMs = 2000;

// Builds a response body that ends in the status bytes 90 00 when there is room for both. Body(4)
// gives 5A 5A 90 00, while Body(1) is a single fill byte.
Bytes Body(size_t n, uint8_t fill = 0x5A) {
    Bytes b(n, fill);
    if (n >= 2) {
        b[n - 2] = 0x90;
        b[n - 1] = 0x00;
    }
    return b;
}

class TransportTest : public logcapture::LogCaptureTest {
protected:
    // The time limits are set before the device exists, so each connection made by a test runs
    // under them. The device gets plain pointers to owner and pins, which therefore have to
    // outlive it.
    void SetUp() override {
        timing->lanIdleTimeoutMs = 5000;
        timing->tlsHandshakeMs = 2000;
        timing->tlsConnectMs = 2000;
        lan = std::make_unique<CLanDevice>();
        lan->SetOwner(&owner);
        lan->SetPinStore(&pins);
    }
    // A test may already have destroyed the device, hence the null check. The keepalive switch is
    // static and would carry over into the next test if it were left on.
    void TearDown() override {
        if (lan) lan->DisConnect();
        CConfiguration::HandleLANKeepalive.store(false);
    }

    // The tls argument overwrites whatever mode the passed options hold. Callers have to assert
    // the result, because a failed start is only recorded as a non-fatal failure here.
    bool StartServer(bool tls, sicctsim::ServerOptions options = {}) {
        options.mode = tls ? sicctsim::TlsMode::Tls : sicctsim::TlsMode::Plain;
        std::string error;
        const bool ok = server.Start(options, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    // Builds address, port and protocol id joined by colons. Id 0 selects plain TCP, 16 and 17
    // select TLS.
    std::string Target(int id) const { return "127.0.0.1:" + std::to_string(server.Port()) + ":" + std::to_string(id); }

    // A command to the terminal with the owner's next sequence number; INS picks the script.
    Bytes Command(uint8_t ins) {
        const uint8_t apdu[] = {0x20, ins, 0x00, 0x00, 0x00};
        return owner.BuildCommandMessage(1, apdu, sizeof apdu);
    }
    // The number sits in bytes 3 and 4 with the high byte first, so 01 02 reads as 0x0102. The
    // message must hold at least five bytes.
    static uint16_t Sequence(const Bytes& m) { return static_cast<uint16_t>(m[3] << 8 | m[4]); }

    // The length variable carries the buffer's capacity into Write and the received size out of
    // it. On failure the response is emptied, so a test cannot mistake bytes of an earlier call
    // for an answer.
    int32_t Send(const Bytes& message, Bytes* response, uint32_t capacity = 8192, uint32_t timeoutMs = kWaitMs) {
        Bytes buffer(capacity);
        uint32_t length = capacity;
        const int32_t rc = lan->Write(message.data(), static_cast<uint32_t>(message.size()), buffer.data(), &length,
                                      timeoutMs, true);
        if (response) response->assign(buffer.begin(), buffer.begin() + (rc == 0 ? length : 0));
        return rc;
    }
    // Registers the script for one INS. The last two key fields stay at -1, so the handler is not
    // tied to particular values of the two bytes after INS.
    void React(uint8_t ins, std::function<Script(const RecordedMessage&)> handler) {
        server.On(CommandKey{0x20, ins, -1, -1}, std::move(handler));
    }
    // Counts the error lines that start with the sequence check text; rfind with position 0
    // matches a prefix only. Tests use the number to tell how many received messages Write
    // compared with its request.
    size_t CheckSequenceLines() const {
        size_t n = 0;
        for (const auto& m : log.Messages(LogLevel::Error)) n += m.rfind("->check sequence", 0) == 0;
        return n;
    }

    // Members are destroyed in reverse order, so the device, declared last, goes first. Its
    // listener has then ended before the server, pins and owner it works with disappear.
    platform::ScopedTiming timing;
    CSicctDevice owner;
    duror::MemoryPinStore pins;
    sicctsim::SicctServer server;
    std::unique_ptr<CLanDevice> lan;
};

TEST_F(TransportTest, ConnectByProtocolId) {
    struct Row {
        const char* name;
        bool tls;
        int minVersion, maxVersion;
        std::string ciphers;
        bool handshake;
        int id;
        int32_t expected;
        std::vector<std::string> lines;
    };
    const std::vector<Row> rows = {
        {"plain", false, 0, 0, "", true, 0, 0, {"Initiating NON-SSL Connection", "Socket initiated without SSL"}},
        {"TLS 1.0 id 16", true, TLS1_VERSION, TLS1_VERSION, "", true, 16, 0,
         {"Initiating SSL Connection to 127.0.0.1", "Initiating TLSv1_client_method", "Connecting SSL Socket",
          "SSL Socket Connection intitiated successfully"}},
        {"TLS 1.0 id 17", true, TLS1_VERSION, TLS1_VERSION, "", true, 17, 0,
         {"SSL Socket Connection intitiated successfully"}},
        {"id 32", false, 0, 0, "", true, 32, -1,
         {"Initiating SSL Connection to 127.0.0.1", "Initiated SSL Connection", "No Protocol Specified"}},
        {"id 48", false, 0, 0, "", true, 48, -1, {"No Protocol Specified"}},
        {"id 1", false, 0, 0, "", true, 1, -1, {"No Protocol Specified"}},
        {"server TLS 1.2 only", true, TLS1_2_VERSION, TLS1_2_VERSION, "", true, 16, -1, {"Error connecting SSL Socket"}},
        // ECDHE under TLS 1.0 needs security level 0 on the client.
        {"ECDHE-RSA-AES128-SHA", true, TLS1_VERSION, TLS1_VERSION, "ECDHE-RSA-AES128-SHA", true, 16, 0,
         {"SSL Socket Connection intitiated successfully"}},
        {"AES128-SHA", true, TLS1_VERSION, TLS1_VERSION, "AES128-SHA", true, 16, 0,
         {"SSL Socket Connection intitiated successfully"}},
        {"no handshake", true, TLS1_VERSION, TLS1_VERSION, "", false, 16, -1, {"Error connecting SSL Socket"}},
    };
    timing->tlsHandshakeMs = 300;
    std::string missing;  // rows this machine's OpenSSL cannot run
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.tls && (!tlsprobe::Supports(row.minVersion, row.maxVersion, row.ciphers) ||
                        !tlsprobe::Supports(TLS1_VERSION, TLS1_VERSION))) {
            const bool serverSide = !tlsprobe::Supports(row.minVersion, row.maxVersion, row.ciphers);
            missing += std::string(missing.empty() ? "" : "; ") + row.name + ": " +
                       (serverSide ? tlsprobe::MissingReason(row.minVersion, row.maxVersion, row.ciphers)
                                   : tlsprobe::MissingReason(TLS1_VERSION, TLS1_VERSION));
            continue;
        }
        sicctsim::SicctServer rowServer;
        sicctsim::ServerOptions options;
        options.mode = row.tls ? sicctsim::TlsMode::Tls : sicctsim::TlsMode::Plain;
        options.minVersion = row.minVersion;
        options.maxVersion = row.maxVersion;
        options.cipherList = row.ciphers;
        options.handshake = row.handshake;
        std::string error;
        ASSERT_TRUE(rowServer.Start(options, &error)) << error;
        CLanDevice device;
        device.SetOwner(&owner);
        device.SetPinStore(&pins);
        EXPECT_EQ(device.Connect("127.0.0.1:" + std::to_string(rowServer.Port()) + ":" + std::to_string(row.id)),
                  row.expected);
        for (const auto& line : row.lines) EXPECT_TRUE(log.Contains(line)) << line;
        EXPECT_EQ(device.IsRunning(), row.expected == 0);
        EXPECT_EQ(log.Contains(LogLevel::Leave, "(Connect) leaving"), row.expected == 0);
        device.DisConnect();
        log.Clear();
    }
    // After the rows that ran: a failure among them still fails the test.
    if (!missing.empty()) GTEST_SKIP() << missing;
}

TEST_F(TransportTest, PortWithoutIdTakesThePortAsId) {
    ASSERT_TRUE(StartServer(false));
    // With no third part in the target, the low byte of the port serves as the id. Port 40016 is
    // 0x9C50, which gives id 0x50 and therefore no protocol.
    const int id = server.Port() & 0xFF;
    const int32_t rc = lan->Connect("127.0.0.1:" + std::to_string(server.Port()));
    if (id == 0) {
        EXPECT_EQ(rc, 0);
    } else {
        EXPECT_EQ(rc, -1);
        // Ids 0x10 and 0x11 do select TLS and fail later, against a server that speaks plain TCP,
        // so the missing-protocol line is not expected for them.
        if (id != 0x10 && id != 0x11) {
            EXPECT_TRUE(log.Contains("No Protocol Specified"));
        }
    }
}

TEST_F(TransportTest, RefusedDestinationsAreNeverConnected) {
    NETNS_REQUIRE();
    ASSERT_TRUE(StartServer(false));
    const std::string port = std::to_string(server.Port());
    for (const std::string host : {"0.0.0.0", "255.255.255.255", "224.0.0.1", "x"}) {
        SCOPED_TRACE(host);
        EXPECT_EQ(lan->Connect(host + ":" + port + ":0"), -1);
        logcapture::LogLine line;
        ASSERT_TRUE(log.Find("Connect to Socket failed", &line));
        EXPECT_EQ(line.level, LogLevel::Error);
        EXPECT_EQ(static_cast<int32_t>(line.code), -1);
        log.Clear();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(server.Connections().empty());
}

// A listener that cannot be started undoes the connection: -1 at once, and nothing is sent later.
TEST_F(TransportTest, ListenerThatCannotStartUndoesTheConnection) {
    class NoListener : public CLanDevice {
    protected:
        bool StartListenerThread(std::thread&) override { return false; }
    };
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        sicctsim::SicctServer terminal;
        sicctsim::ServerOptions options;
        options.mode = tls ? sicctsim::TlsMode::Tls : sicctsim::TlsMode::Plain;
        std::string error;
        ASSERT_TRUE(terminal.Start(options, &error)) << error;
        NoListener device;
        device.SetOwner(&owner);
        device.SetPinStore(&pins);
        log.Clear();
        EXPECT_EQ(device.Connect("127.0.0.1:" + std::to_string(terminal.Port()) + (tls ? ":16" : ":0")), -1);
        EXPECT_FALSE(device.IsRunning());
        EXPECT_TRUE(log.Contains(LogLevel::Error, "Listener thread could not be started"));
        EXPECT_FALSE(log.Contains("SSL Socket Connection intitiated successfully"));
        EXPECT_FALSE(log.Contains(LogLevel::Leave, "(Connect) leaving"));
        const Bytes command = Command(0x01);
        Bytes buffer(64);
        uint32_t length = static_cast<uint32_t>(buffer.size());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(device.Write(command.data(), static_cast<uint32_t>(command.size()), buffer.data(), &length, kWaitMs,
                               true),
                  -10);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kWaitMs / 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(terminal.Messages().empty());
        device.DisConnect();
    }
}

// Two TLS sessions in one process: a global library clean-up after the first breaks the second.
TEST_F(TransportTest, TwoTlsCyclesAndDestructionWithRunningListener) {
    TLSPROBE_REQUIRE(TLS1_VERSION, TLS1_VERSION, "");
    ASSERT_TRUE(StartServer(true));
    React(0x01, [](const RecordedMessage& m) { return Script{sicctsim::Write(sicctsim::Answer(m, Body(4)))}; });
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(lan->Connect(Target(16)), 0);
        Bytes response;
        EXPECT_EQ(Send(Command(0x01), &response), 0);
        EXPECT_EQ(response.size(), 14u);
        EXPECT_EQ(lan->DisConnect(), 0);
        EXPECT_TRUE(log.Contains("Clearing SSL Socket"));
    }
    EXPECT_EQ(pins.Size(), 1u);
    ASSERT_EQ(lan->Connect(Target(16)), 0);
    lan.reset();  // the destructor stops and joins the listener
    EXPECT_TRUE(log.Contains(LogLevel::Leave, "(ListenerThread) leaving"));
    EXPECT_FALSE(log.Contains("ListenerThread ran into Timeout and has been Terminated."));
}

TEST_F(TransportTest, ChangedCertificateIsRefused) {
    TLSPROBE_REQUIRE(TLS1_VERSION, TLS1_VERSION, "");
    ASSERT_TRUE(StartServer(true));
    ASSERT_EQ(lan->Connect(Target(16)), 0);
    lan->DisConnect();
    std::string pinned;
    ASSERT_EQ(pins.Find("127.0.0.1", server.Port(), &pinned), duror::PinLookup::Found);
    EXPECT_EQ(pinned, server.CertificateFingerprint());

    sicctsim::CertificateOptions fresh;
    fresh.freshKey = true;
    server.SetCertificate(sicctsim::MakeSelfSigned(fresh));
    EXPECT_EQ(lan->Connect(Target(16)), -1);
    const std::string expected = "Certificate of terminal 127.0.0.1:" + std::to_string(server.Port()) +
                                 " changed: pinned " + pinned + ", presented " + server.CertificateFingerprint();
    EXPECT_TRUE(log.Contains(LogLevel::Error, expected)) << ::testing::PrintToString(log.Messages(LogLevel::Error));
    EXPECT_FALSE(lan->IsRunning());
}

// A terminal on 127.0.0.1 that reads one command and then only floods keepalive events, never
// reading again, with a tiny receive buffer: the host's answers soon cannot be sent.
class FloodingPeer {
public:
    FloodingPeer(Bytes event, size_t count) : event_(std::move(event)), count_(count) {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 2048;
        setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);  // inherited by the accepted socket
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ok_ = bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listen_, 1) == 0 &&
              getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0;
        port_ = ntohs(a.sin_port);
        if (ok_) thread_ = std::thread([this] { Run(); });
    }
    ~FloodingPeer() {
        stop_ = true;
        shutdown(listen_, SHUT_RDWR);
        if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
        close(listen_);
    }
    bool ok() const { return ok_; }
    uint16_t port() const { return port_; }

private:
    void Run() {
        fd_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd_ < 0) return;
        uint8_t header[64];
        if (recv(fd_, header, sizeof header, 0) <= 0) return;  // the command; never read again
        Bytes flood;
        for (size_t i = 0; i < count_; ++i) flood.insert(flood.end(), event_.begin(), event_.end());
        size_t done = 0;
        while (!stop_ && done < flood.size()) {
            const ssize_t n = send(fd_, flood.data() + done, flood.size() - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    }

    Bytes event_;
    size_t count_;
    int listen_ = -1;
    std::atomic<int> fd_{-1};
    std::atomic<bool> stop_{false};
    bool ok_ = false;
    uint16_t port_ = 0;
    std::thread thread_;
};

// Keepalive handling on, a peer floods keepalives and stops reading: every Write still ends
// within its own time-out (the listener never waits for an answer to be sent).
TEST_F(TransportTest, KeepaliveFloodDoesNotHoldWriteBeyondItsTimeOut) {
    const std::string raw = testfs::ReadFile(BAD_INPUTS_DIR "/sicct-keepalive-event.bin");
    const Bytes event(raw.begin(), raw.end());
    ASSERT_EQ(event, sicctsim::KeepaliveEvent());
    timing->lanReadPauseMs = 1;
    timing->tlsWriteMs = 5000;
    FloodingPeer peer(event, 20000);
    ASSERT_TRUE(peer.ok());
    CConfiguration::HandleLANKeepalive.store(true);
    ASSERT_EQ(lan->Connect("127.0.0.1:" + std::to_string(peer.port()) + ":0"), 0);
    // A small send buffer on the host's side too, so that the answers soon find it full.
    const int fd = lantest::OwnSocket(SOCK_STREAM, peer.port(), true);
    ASSERT_GE(fd, 0);
    const int small = 4096;
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    constexpr uint32_t kTimeoutMs = 1000;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Send(Command(0x01), nullptr, 8192, kTimeoutMs), -10);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::milliseconds(kTimeoutMs + 500))
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
    EXPECT_TRUE(log.Contains("-> retrigger Sending Data..."));
}

// Stream cases, over plain TCP and over TLS 1.0.
class StreamTest : public TransportTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        TransportTest::SetUp();
        if (GetParam()) TLSPROBE_REQUIRE(TLS1_VERSION, TLS1_VERSION, "");
        ASSERT_TRUE(StartServer(GetParam()));
        ASSERT_EQ(lan->Connect(Target(GetParam() ? 16 : 0)), 0);
    }
    // Ends the fixture's connection and starts a terminal whose GET STATUS answers the test scripts.
    bool StartTerminalWithoutKeepaliveAnswers(sicctsim::SicctServer& terminal) {
        lan->DisConnect();
        sicctsim::ServerOptions options;
        options.mode = GetParam() ? sicctsim::TlsMode::Tls : sicctsim::TlsMode::Plain;
        options.answerKeepalive = false;
        std::string error;
        const bool ok = terminal.Start(options, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
};

TEST_P(StreamTest, HeaderSplitAcrossReads) {
    React(0x01, [](const RecordedMessage& m) {
        const Bytes answer = sicctsim::Answer(m, Body(6));
        // The 16 bytes go out as 1, 9 and 6. The pauses keep the pieces from arriving together, so
        // the reader has to gather the ten-byte header over two reads and the body over a third.
        return Script{sicctsim::Write(Bytes(answer.begin(), answer.begin() + 1)), sicctsim::Delay(80),
                      sicctsim::Write(Bytes(answer.begin() + 1, answer.begin() + 10)), sicctsim::Delay(80),
                      sicctsim::Write(Bytes(answer.begin() + 10, answer.end()))};
    });
    const Bytes command = Command(0x01);
    Bytes response;
    ASSERT_EQ(Send(command, &response), 0);
    ASSERT_EQ(response.size(), 16u);
    EXPECT_EQ(response[0], 0x83);
    EXPECT_EQ(Sequence(response), Sequence(command));
    EXPECT_EQ(Bytes(response.begin() + 10, response.end()), Body(6));
}

TEST_P(StreamTest, WrongNumberThenRightOneInOneWrite) {
    React(0x01, [](const RecordedMessage& m) {
        return Script{sicctsim::Merged({sicctsim::AnswerWithNumber(m, static_cast<uint16_t>(m.sequence + 5), Body(3)),
                                        sicctsim::Answer(m, Body(4))})};
    });
    Bytes response;
    ASSERT_EQ(Send(Command(0x01), &response), 0);
    EXPECT_EQ(response.size(), 14u);
    // Both messages were compared: the first, five numbers ahead, was dropped and the second
    // accepted. As they arrive in one piece, the reader must also split them by their lengths.
    EXPECT_EQ(CheckSequenceLines(), 2u);
}

TEST_P(StreamTest, KeepaliveBetweenRequestAndAnswer) {
    // The terminal sends a keepalive, answers the GET STATUS that comes back, then answers the command:
    // the GET STATUS answer arrives while Write waits and must not reach it.
    sicctsim::SicctServer terminal;
    ASSERT_TRUE(StartTerminalWithoutKeepaliveAnswers(terminal));
    std::mutex mutex;
    RecordedMessage pending;
    terminal.On(CommandKey{0x20, 0x01, -1, -1}, [&](const RecordedMessage& m) {
        std::lock_guard<std::mutex> lock(mutex);
        pending = m;
        return Script{sicctsim::Write(sicctsim::KeepaliveEvent())};
    });
    terminal.On(CommandKey{0x20, 0x13, 0x00, 0x81}, [&](const RecordedMessage& status) {
        std::lock_guard<std::mutex> lock(mutex);
        return Script{sicctsim::Write(sicctsim::Answer(status, Body(2))), sicctsim::Write(sicctsim::Answer(pending, Body(4)))};
    });
    terminal.On(CommandKey{0x20, 0x02, -1, -1}, [](const RecordedMessage& m) {
        return Script{sicctsim::Merged({sicctsim::KeepaliveEvent(), sicctsim::Answer(m, Body(4))})};
    });
    ASSERT_EQ(lan->Connect("127.0.0.1:" + std::to_string(terminal.Port()) + (GetParam() ? ":16" : ":0")), 0);

    CConfiguration::HandleLANKeepalive.store(true);
    const Bytes command = Command(0x01);
    Bytes response;
    ASSERT_EQ(Send(command, &response), 0);
    EXPECT_EQ(Sequence(response), Sequence(command));
    EXPECT_EQ(response.size(), 14u);
    // The GET STATUS carries the first number of the keepalive range, not a command number.
    const Bytes expected{0x6B, 0x00, 0x00, 0xFD, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x20, 0x13, 0x00, 0x81, 0x00};
    const auto messages = terminal.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].raw, expected);
    EXPECT_TRUE(log.Contains("-> retrigger Sending Data..."));
    EXPECT_EQ(CheckSequenceLines(), 1u);

    // Off: the event is only logged. The keepalive took no command number.
    CConfiguration::HandleLANKeepalive.store(false);
    const Bytes second = Command(0x02);
    EXPECT_EQ(Sequence(second), static_cast<uint16_t>(Sequence(command) + 1));
    ASSERT_EQ(Send(second, &response), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(terminal.Messages().size(), 3u);
    EXPECT_EQ(log.Count("-> retrigger Sending Data..."), 1u);
    lan->DisConnect();
}

TEST_P(StreamTest, ProtocolErrorEventWhileWaiting) {
    React(0x01, [](const RecordedMessage&) { return Script{sicctsim::Write(sicctsim::ProtocolErrorEvent(0x11))}; });
    React(0x02, [](const RecordedMessage& m) {
        return Script{sicctsim::Write(sicctsim::ProtocolErrorEvent(0x10)), sicctsim::Delay(100),
                      sicctsim::Write(sicctsim::Answer(m, Body(2)))};
    });
    Bytes response;
    ASSERT_EQ(Send(Command(0x01), &response), 0);
    // The event with 0x11 is handed to the caller as the response and ends the wait, although no
    // answer to the command came.
    EXPECT_EQ(response, sicctsim::ProtocolErrorEvent(0x11));
    // The event with 0x10 must not end the wait: the real answer, sent 100 ms later, is what comes
    // back.
    ASSERT_EQ(Send(Command(0x02), &response), 0);
    EXPECT_EQ(response[0], 0x83);
}

TEST_P(StreamTest, ResponseLargerThanTheBuffer) {
    React(0x01, [](const RecordedMessage& m) { return Script{sicctsim::Write(sicctsim::Answer(m, Body(290)))}; });
    // The 290 body bytes and the ten-byte header make 300, which does not fit into 200. Write
    // returns -11 for this, distinct from the -10 of a timeout or closed connection.
    EXPECT_EQ(Send(Command(0x01), nullptr, 200), -11);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "->Response Buffer too small, 300 bytes rec, buffersize = 200"));
}

TEST_P(StreamTest, LateAnswerIsDiscardedByTheNextRequest) {
    React(0x05, [](const RecordedMessage& m) {
        return Script{sicctsim::Delay(300), sicctsim::Write(sicctsim::Answer(m, Body(2)))};
    });
    React(0x01, [](const RecordedMessage& m) { return Script{sicctsim::Write(sicctsim::Answer(m, Body(4)))}; });
    // The wait of 100 ms ends well before the answer, which the script holds back for 300 ms.
    EXPECT_EQ(Send(Command(0x05), nullptr, 8192, 100), -10);
    EXPECT_TRUE(log.Contains("->timeout on wait for response"));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the late answer has arrived
    log.Clear();
    Bytes response;
    ASSERT_EQ(Send(Command(0x01), &response), 0);
    EXPECT_EQ(response.size(), 14u);
    // One comparison, for the new answer. The late one was thrown away before the request, not
    // received and rejected by its number.
    EXPECT_EQ(CheckSequenceLines(), 1u);
}

TEST_P(StreamTest, AnswerLargerThanOneRead) {
    React(0x01, [](const RecordedMessage& m) { return Script{sicctsim::Write(sicctsim::Answer(m, Body(5000)))}; });
    Bytes response;
    ASSERT_EQ(Send(Command(0x01), &response), 0);
    EXPECT_EQ(response.size(), 5010u);
}

TEST_P(StreamTest, EndsOfTheConnection) {
    // One way for the terminal to end the exchange. failureLine tells whether a socket error must
    // be logged, and extraLine is a further error text, empty if none is expected.
    struct Row {
        const char* name;
        std::function<Script(const RecordedMessage&)> reaction;
        bool failureLine;
        std::string extraLine;
    };
    const std::vector<Row> rows = {
        {"close mid-message",
         [](const RecordedMessage& m) {
             const Bytes answer = sicctsim::Answer(m, Body(10));
             // Twelve bytes are the whole header and two of the ten body bytes, so the reader
             // knows the length and is still waiting when the connection closes.
             return Script{sicctsim::Write(Bytes(answer.begin(), answer.begin() + 12)), sicctsim::Delay(60),
                           sicctsim::Close(false)};
         },
         false, ""},
        {"close without notify", [](const RecordedMessage&) { return Script{sicctsim::Close(false)}; }, false, ""},
        {"reset", [](const RecordedMessage&) { return Script{sicctsim::Reset()}; }, true, ""},
        {"lying length",
         [](const RecordedMessage& m) {
             // Announces 0x00010000, which is 65536 and just one above the limit, though only four
             // body bytes follow.
             return Script{sicctsim::Write(sicctsim::EnvelopeWithLength(0x83, 0, m.sequence, 0x00010000, Body(4)))};
         },
         false, "Announced message length exceeds 65535 bytes, connection ended"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        // The first row uses the connection made by the set-up; the others need a new one because
        // the row before ended it. The log is cleared after the reconnect so that its lines do not
        // count.
        if (i > 0) {
            lan->DisConnect();
            ASSERT_EQ(lan->Connect(Target(GetParam() ? 16 : 0)), 0);
        }
        log.Clear();
        // A separate INS for each row, from 0x10 to 0x13, so each reaction is registered under its
        // own key.
        const uint8_t ins = static_cast<uint8_t>(0x10 + i);
        React(ins, row.reaction);
        EXPECT_EQ(Send(Command(ins), nullptr), -10);
        EXPECT_TRUE(log.Contains("->connection closed"));
        logcapture::LogLine line;
        EXPECT_EQ(log.Find("WSAGetLastError returned with error", &line), row.failureLine);
        if (row.failureLine) {
            EXPECT_EQ(line.code, 0x68u);  // ECONNRESET
        }
        if (!row.extraLine.empty()) {
            EXPECT_TRUE(log.Contains(LogLevel::Error, row.extraLine));
        }
        // A later Write reports the closed connection at once.
        EXPECT_EQ(Send(Command(ins), nullptr), -10);
    }
}

TEST_P(StreamTest, IdleLimitEndsTheListener) {
    lan->DisConnect();
    // The limit is lowered before the new connect, so the listener started there runs with it from
    // the beginning.
    timing->lanIdleTimeoutMs = 150;
    ASSERT_EQ(lan->Connect(Target(GetParam() ? 16 : 0)), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(log.Contains(LogLevel::Timeout, "-> Connection timeout..."));
    // No reaction is registered for this command and the wait would be 2000 ms; the result comes
    // from the connection the idle limit has already ended.
    EXPECT_EQ(Send(Command(0x01), nullptr), -10);
    EXPECT_TRUE(log.Contains("->response for Command received"));
    EXPECT_TRUE(log.Contains("->connection closed"));
}

// More answers to our keepalives than the response queue holds, then the command's answer: the
// keepalive replies never enter the queue and take no command numbers.
TEST_P(StreamTest, KeepaliveRepliesNeverFillTheResponseQueue) {
    constexpr size_t kKeepalives = CLanDevice::kMaxQueuedResponses + 4;
    sicctsim::SicctServer terminal;
    ASSERT_TRUE(StartTerminalWithoutKeepaliveAnswers(terminal));
    std::mutex mutex;
    RecordedMessage pending;
    std::vector<Bytes> replies;
    terminal.On(CommandKey{0x20, 0x01, -1, -1}, [&](const RecordedMessage& m) {
        std::lock_guard<std::mutex> lock(mutex);
        pending = m;
        return Script{sicctsim::Merged(std::vector<Bytes>(kKeepalives, sicctsim::KeepaliveEvent()))};
    });
    terminal.On(CommandKey{0x20, 0x13, 0x00, 0x81}, [&](const RecordedMessage& status) {
        std::lock_guard<std::mutex> lock(mutex);
        replies.push_back(sicctsim::Answer(status, Body(2)));
        if (replies.size() < kKeepalives) return Script{};
        // All replies and then the real answer, in one write: they reach one read.
        std::vector<Bytes> all = replies;
        all.push_back(sicctsim::Answer(pending, Body(4)));
        return Script{sicctsim::Merged(all)};
    });
    ASSERT_EQ(lan->Connect("127.0.0.1:" + std::to_string(terminal.Port()) + (GetParam() ? ":16" : ":0")), 0);
    CConfiguration::HandleLANKeepalive.store(true);
    const Bytes command = Command(0x01);
    Bytes response;
    ASSERT_EQ(Send(command, &response), 0);
    EXPECT_EQ(Sequence(response), Sequence(command));
    EXPECT_FALSE(log.Contains(LogLevel::Error, "Response queue full, message dropped"));
    std::vector<uint16_t> numbers;
    for (const auto& m : terminal.Messages()) {
        if (m.body.size() >= 2 && m.body[1] == 0x13) numbers.push_back(m.sequence);
    }
    ASSERT_EQ(numbers.size(), kKeepalives);
    for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], CLanDevice::kKeepaliveSequenceFirst + i);
    EXPECT_EQ(Sequence(Command(0x02)), static_cast<uint16_t>(Sequence(command) + 1));
}

// A message whose rest never comes: the Write that gives up ends the connection, and the next
// command is not sent into a stream whose position is unknown.
TEST_P(StreamTest, IncompleteAnswerEndsTheConnection) {
    const std::string raw = testfs::ReadFile(BAD_INPUTS_DIR "/sicct-answer-announces-1000-bytes-sends-2.bin");
    const Bytes cut(raw.begin(), raw.end());
    ASSERT_EQ(cut.size(), 12u);
    React(0x01, [cut](const RecordedMessage&) { return Script{sicctsim::Write(cut)}; });
    EXPECT_EQ(Send(Command(0x01), nullptr, 8192, 300), -10);
    EXPECT_TRUE(log.Contains("->timeout on wait for response"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "->incomplete message on timeout, connection ended"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Send(Command(0x02), nullptr, 8192, 2000), -10);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.Messages().size(), 1u);
}

// Memory running out in the connection listener ends it as a failed read does: its line with the
// error, the writer woken with "->connection closed".
TEST_P(StreamTest, OutOfMemoryInTheListenerEndsTheConnection) {
    class Exposed : public CLanDevice {
    public:
        std::thread::id ListenerId() const { return m_ListenerThread.get_id(); }
    };
    lan->DisConnect();
    auto exposed = std::make_unique<Exposed>();
    Exposed& device = *exposed;
    lan = std::move(exposed);
    device.SetOwner(&owner);
    device.SetPinStore(&pins);
    ASSERT_EQ(device.Connect(Target(GetParam() ? 16 : 0)), 0);
    React(0x01, [](const RecordedMessage& m) { return Script{sicctsim::Write(sicctsim::Answer(m, Body(4)))}; });
    for (int i = 0; i < 400 && !log.Contains(LogLevel::Enter, "(ListenerThread) entering"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    log.Clear();
    failalloc::FailOn(device.ListenerId());
    EXPECT_EQ(Send(Command(0x01), nullptr), -10);
    EXPECT_FALSE(failalloc::Armed());
    failalloc::Disarm();
    logcapture::LogLine line;
    ASSERT_TRUE(log.Find("WSAGetLastError returned with error", &line));
    EXPECT_EQ(line.code, 12u);  // ENOMEM
    EXPECT_TRUE(log.Contains("->connection closed"));
    for (int i = 0; i < 400 && !log.Contains(LogLevel::Leave, "(ListenerThread) leaving"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(log.Contains(LogLevel::Leave, "(ListenerThread) leaving"));
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, StreamTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tls10" : "Plain"; });

}  // namespace
