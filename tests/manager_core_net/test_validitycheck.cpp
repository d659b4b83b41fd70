// The certificate validity check against real TLS listeners on 127.0.0.1, with certificates dated
// relative to a fixed "now" of the timing policy's real-time clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "manager/core/certvaliditycheck.h"
#include "manager/core/longdatetext.h"
#include "manager/core/recordingsink.h"
#include "manager/core/workerrules.h"
#include "platform/timing.h"
#include "testing/sicct_sim/sicct_sim.h"
#include "testing/tlsprobe/tlsprobe.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr time_t kNow = 1907755200;  // Saturday, June 15, 2030 12:00:00 UTC

class ValidityCheck : public ::testing::Test {
protected:
    ValidityCheck() {
        m_Timing->realtime = [] { return timespec{kNow, 0}; };
    }

    static std::unique_ptr<sicctsim::SicctServer> Start(sicctsim::ServerOptions options,
                                                       sicctsim::Certificate certificate = {}) {
        auto server = std::make_unique<sicctsim::SicctServer>();
        if (certificate.valid()) server->SetCertificate(std::move(certificate));
        std::string error;
        EXPECT_TRUE(server->Start(options, &error)) << error;
        return server;
    }

    // The bare TLS listener, any version, with a certificate of the given dates.
    static std::unique_ptr<sicctsim::SicctServer> Listener(const std::string& notBefore, const std::string& notAfter) {
        sicctsim::CertificateOptions c;
        c.notBefore = notBefore;
        c.notAfter = notAfter;
        sicctsim::Certificate certificate = sicctsim::MakeSelfSigned(c);
        EXPECT_TRUE(certificate.valid()) << notBefore << " - " << notAfter;
        sicctsim::ServerOptions o;
        o.mode = sicctsim::TlsMode::Tls;
        o.minVersion = o.maxVersion = 0;
        return Start(o, std::move(certificate));
    }

    static std::unique_ptr<sicctsim::SicctServer> Plain(sicctsim::Script onAccept) {
        sicctsim::ServerOptions o;
        o.onAccept = std::move(onAccept);
        return Start(o);
    }

    std::string Run(const std::string& ip, uint16_t port) {
        CertValidityCheck check;
        check.ValidityThreadProc(ip, port, &m_Sink);
        return m_Sink.Compact();
    }

    platform::ScopedTiming m_Timing;
    RecordingSink m_Sink;
};

TEST_F(ValidityCheck, UtcNowReadsThePolicyClock) {
    const UtcTime now = UtcNow();
    EXPECT_EQ(now, (UtcTime{2030, 6, 15, 12, 0, 0}));
}

// Each row: the certificate's dates, the two texts the dialog shows ("" = not compared) and the verdict.
TEST_F(ValidityCheck, ReadsBothTimesAndJudgesThemAgainstNow) {
    const struct {
        const char* notBefore;
        const char* notAfter;
        const char* fromText;
        const char* toText;
        int verdict;
    } cases[] = {
        {"20300614120000Z", "20300615120000Z", "Friday, June 14, 2030 12:00:00", "Saturday, June 15, 2030 12:00:00", 1},
        {"20300614120000Z", "20300615115959Z", "", "Saturday, June 15, 2030 11:59:59", 2},
        {"20300615120001Z", "20310615120000Z", "Saturday, June 15, 2030 12:00:01", "Sunday, June 15, 2031 12:00:00", 2},
        {"20300615120000Z", "20300615120000Z", "", "", 1},
        {"20300614120000Z", "99991231235959Z", "", "Friday, December 31, 9999 23:59:59", 1},
        {"500101000000Z", "30010101000000Z", "Sunday, January 01, 1950 00:00:00", "Thursday, January 01, 3001 00:00:00",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.notBefore) + " - " + c.notAfter);
        m_Sink.Clear();
        auto server = Listener(c.notBefore, c.notAfter);
        ASSERT_EQ(Run("127.0.0.1", server->Port()), "A1 V");
        const WorkerNote note = m_Sink.Notes().back();
        ASSERT_TRUE(note.validFrom && note.validTo);
        if (*c.fromText) {
            EXPECT_EQ(LongDateTimeText(*note.validFrom), c.fromText);
        }
        if (*c.toText) {
            EXPECT_EQ(LongDateTimeText(*note.validTo), c.toText);
        }
        EXPECT_EQ(ValidityResult(note.validFrom, note.validTo, UtcNow()), c.verdict);
    }
}

// A terminal that speaks only TLS 1.0 with an ECDHE suite: without security level 0 on the check's
// context the handshake fails, so this catches a lost level setting.
TEST_F(ValidityCheck, Tls10OnlyTerminal) {
    TLSPROBE_REQUIRE(TLS1_VERSION, TLS1_VERSION, "ECDHE-RSA-AES128-SHA");
    sicctsim::CertificateOptions c;
    c.notBefore = "20300614120000Z";
    c.notAfter = "20300616120000Z";
    sicctsim::ServerOptions o;
    o.mode = sicctsim::TlsMode::Tls;
    o.minVersion = o.maxVersion = TLS1_VERSION;
    o.cipherList = "ECDHE-RSA-AES128-SHA";
    auto server = Start(o, sicctsim::MakeSelfSigned(c));
    ASSERT_EQ(Run("127.0.0.1", server->Port()), "A1 V");
    const WorkerNote note = m_Sink.Notes().back();
    EXPECT_EQ(ValidityResult(note.validFrom, note.validTo, UtcNow()), 1);
    // The server records the version after its side of the handshake; the check's close ends it.
    ASSERT_TRUE(server->WaitForEnded(1, 10000));
    ASSERT_EQ(server->Connections().size(), 1u);
    EXPECT_EQ(server->Connections()[0].tlsVersion, "TLSv1");
}

TEST_F(ValidityCheck, NoCertificateToBeHad) {
    EXPECT_EQ(Run("127.0.0.1", sicctsim::ClosedPort()), "A1 Icon0") << "closed port";
    m_Sink.Clear();
    auto closing = Plain({sicctsim::Close(false)});
    EXPECT_EQ(Run("127.0.0.1", closing->Port()), "A1 Icon0") << "accept and close";
    m_Sink.Clear();
    const std::string http = "HTTP/1.0 400 Bad Request\r\n\r\n";
    auto talking = Plain({sicctsim::Write(sicctsim::Bytes(http.begin(), http.end()))});
    EXPECT_EQ(Run("127.0.0.1", talking->Port()), "A1 Icon0") << "bytes that are no TLS";
}

// 0.0.0.0 would reach this machine's listener on Linux; none of these is ever connected.
TEST_F(ValidityCheck, RefusedDestinationsAreNeverConnected) {
    auto server = Listener("20300614120000Z", "20300616120000Z");
    for (const char* ip : {"0.0.0.0", "255.255.255.255", "224.0.0.1", "x", ""}) {
        SCOPED_TRACE(ip);
        m_Sink.Clear();
        EXPECT_EQ(Run(ip, server->Port()), "A1 Icon0");
    }
    EXPECT_FALSE(server->WaitForConnections(1, 200)) << "the listener saw a connection";
}

TEST_F(ValidityCheck, StoppedBeforeItRunsSendsNothing) {
    auto server = Listener("20300614120000Z", "20300616120000Z");
    CertValidityCheck check;
    check.Stop();
    check.ValidityThreadProc("127.0.0.1", server->Port(), &m_Sink);
    EXPECT_EQ(m_Sink.Compact(), "");
    EXPECT_FALSE(server->WaitForConnections(1, 200));
}

// A listener that accepts and never answers the handshake.
std::unique_ptr<sicctsim::SicctServer> Silent() {
    sicctsim::ServerOptions o;
    o.mode = sicctsim::TlsMode::Tls;
    o.handshake = false;
    auto server = std::make_unique<sicctsim::SicctServer>();
    std::string error;
    EXPECT_TRUE(server->Start(o, &error)) << error;
    return server;
}

TEST_F(ValidityCheck, StopEndsAHangingHandshakeAtOnce) {
    m_Timing->tlsHandshakeMs = 60000;
    auto server = Silent();
    CertValidityCheck check;
    std::thread worker([&] { check.ValidityThreadProc("127.0.0.1", server->Port(), &m_Sink); });
    ASSERT_TRUE(server->WaitForConnections(1, 5000));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(m_Sink.Compact(), "A1") << "working: no result yet";
    const auto start = Clock::now();
    check.Stop();
    worker.join();
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_TRUE(server->WaitForEnded(1, 2000)) << "the server sees the connection end";
    EXPECT_EQ(m_Sink.Compact(), "A1") << "nothing after the stop";
}

TEST_F(ValidityCheck, HandshakeBoundGivesNoCertificate) {
    m_Timing->tlsHandshakeMs = 300;
    auto server = Silent();
    const auto start = Clock::now();
    EXPECT_EQ(Run("127.0.0.1", server->Port()), "A1 Icon0");
    EXPECT_GE(Clock::now() - start, 300ms);
    EXPECT_TRUE(server->WaitForEnded(1, 2000));
}

}  // namespace
