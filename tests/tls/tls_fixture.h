#pragma once
// Shared helpers of the TLS tests: a simulator on 127.0.0.1 with an ephemeral port and a client
// that runs the connection steps in the order the access layer uses them.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>

#include "duror/common/tlsclient.h"
#include "testing/sicct_sim/sicct_sim.h"

namespace tlstest {

// OpenSSL's socket writes cannot pass MSG_NOSIGNAL.
inline const bool kSigpipeIgnored = (::signal(SIGPIPE, SIG_IGN), true);

inline std::unique_ptr<sicctsim::SicctServer> StartServer(const sicctsim::ServerOptions& options,
                                                          sicctsim::Certificate certificate = {}) {
    auto server = std::make_unique<sicctsim::SicctServer>();
    if (certificate.valid()) server->SetCertificate(std::move(certificate));
    std::string error;
    EXPECT_TRUE(server->Start(options, &error)) << error;
    return server;
}

inline sicctsim::ServerOptions TlsServer(int minVersion, int maxVersion, const std::string& ciphers = {}) {
    sicctsim::ServerOptions o;
    o.mode = sicctsim::TlsMode::Tls;
    o.minVersion = minVersion;
    o.maxVersion = maxVersion;
    o.cipherList = ciphers;
    return o;
}

// Socket, connect, context, SSL, fd, handshake. Returns the handshake result (or the first failure).
inline duror::TlsResult ConnectTls(duror::TlsClient& client, uint16_t port, const duror::TlsContextOptions& options,
                                   int handshakeMs = 10000) {
    duror::TlsResult failed;
    failed.kind = duror::TlsErrorKind::Failed;
    if (!client.CreateSocket()) return failed;
    const duror::TlsResult connected = client.Connect("127.0.0.1", port, 5000);
    if (!connected.ok) return connected;
    if (!client.CreateContext(options) || !client.CreateSsl() || client.AttachFd() != 1) return failed;
    return client.Handshake(handshakeMs);
}

inline duror::TlsContextOptions Pinned(int version) {
    duror::TlsContextOptions o;
    o.minVersion = o.maxVersion = version;
    return o;
}

inline duror::TlsContextOptions Flexible() { return duror::TlsContextOptions{}; }

}  // namespace tlstest
