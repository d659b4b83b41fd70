// One real handshake over 127.0.0.1 per question: the library's build options, its configuration file
// and the distribution's patches all decide which versions and suites work, and only a handshake
// shows their sum.
#include "testing/tlsprobe/tlsprobe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>

namespace tlsprobe {

namespace {

// Loopback handshakes take milliseconds; the bound only keeps a broken library from hanging a test.
constexpr int kHandshakeBoundMs = 5000;
constexpr int kPollStepMs = 50;

struct Identity {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

// One self-signed RSA identity per process. 1024 bits: key size does not decide which suites run at
// security level 0, and generation is slow under the sanitizers.
const Identity& ProbeIdentity() {
    static std::once_flag once;
    static Identity id;
    std::call_once(once, [] {
        id.key = EVP_RSA_gen(1024);
        id.cert = X509_new();
        if (!id.key || !id.cert) return;
        X509_set_version(id.cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(id.cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(id.cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(id.cert), 24L * 3600);
        X509_NAME* name = X509_get_subject_name(id.cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("tlsprobe"), -1,
                                   -1, 0);
        X509_set_issuer_name(id.cert, name);
        X509_set_pubkey(id.cert, id.key);
        if (X509_sign(id.cert, id.key, EVP_sha256()) <= 0) {
            X509_free(id.cert);
            id.cert = nullptr;
        }
    });
    return id;
}

// The same order as the simulator: the cipher list first (it may carry a level of its own), then level 0.
bool Configure(SSL_CTX* ctx, int minVersion, int maxVersion, const std::string& cipherList) {
    if (!cipherList.empty() && SSL_CTX_set_cipher_list(ctx, cipherList.c_str()) != 1) return false;
    SSL_CTX_set_security_level(ctx, 0);
    return SSL_CTX_set_min_proto_version(ctx, minVersion) == 1 && SSL_CTX_set_max_proto_version(ctx, maxVersion) == 1;
}

// A connected pair of TCP sockets over 127.0.0.1, both non-blocking.
bool LoopbackPair(int* clientFd, int* serverFd) {
    const int listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0) return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    bool ok = ::bind(listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(listenFd, 1) == 0 &&
              ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&sa), &len) == 0;
    *clientFd = ok ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    // A loopback connect to a listening socket completes at once, and the accept finds it queued.
    ok = ok && *clientFd >= 0 && ::connect(*clientFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    *serverFd = ok ? ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK) : -1;
    ::close(listenFd);
    ok = ok && *serverFd >= 0 && ::fcntl(*clientFd, F_SETFL, ::fcntl(*clientFd, F_GETFL) | O_NONBLOCK) == 0;
    if (!ok) {
        if (*clientFd >= 0) ::close(*clientFd);
        if (*serverFd >= 0) ::close(*serverFd);
        *clientFd = *serverFd = -1;
    }
    return ok;
}

// One step of a handshake side: true while it may still complete.
bool Step(SSL* ssl, bool isClient, bool* done) {
    if (*done) return true;
    const int r = isClient ? SSL_connect(ssl) : SSL_accept(ssl);
    if (r == 1) {
        *done = true;
        return true;
    }
    const int e = SSL_get_error(ssl, r);
    return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
}

bool RunHandshake(SSL_CTX* clientCtx, SSL_CTX* serverCtx) {
    int clientFd = -1, serverFd = -1;
    if (!LoopbackPair(&clientFd, &serverFd)) return false;
    SSL* client = SSL_new(clientCtx);
    SSL* server = SSL_new(serverCtx);
    bool ok = client && server && SSL_set_fd(client, clientFd) == 1 && SSL_set_fd(server, serverFd) == 1;
    bool clientDone = false, serverDone = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandshakeBoundMs);
    while (ok && !(clientDone && serverDone)) {
        ok = Step(client, true, &clientDone) && Step(server, false, &serverDone);
        if (!ok || (clientDone && serverDone)) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ok = false;
            break;
        }
        pollfd fds[2] = {{clientFd, POLLIN, 0}, {serverFd, POLLIN, 0}};
        ::poll(fds, 2, kPollStepMs);
    }
    SSL_free(client);
    SSL_free(server);
    ::close(clientFd);
    ::close(serverFd);
    return ok;
}

bool Probe(int minVersion, int maxVersion, const std::string& cipherList) {
    const Identity& id = ProbeIdentity();
    if (!id.key || !id.cert) return false;
    SSL_CTX* serverCtx = SSL_CTX_new(TLS_server_method());
    SSL_CTX* clientCtx = SSL_CTX_new(TLS_client_method());
    bool ok = serverCtx && clientCtx && Configure(serverCtx, minVersion, maxVersion, cipherList) &&
              Configure(clientCtx, minVersion, maxVersion, cipherList) &&
              SSL_CTX_use_certificate(serverCtx, id.cert) == 1 && SSL_CTX_use_PrivateKey(serverCtx, id.key) == 1;
    if (ok) {
        SSL_CTX_set_dh_auto(serverCtx, 1);
        SSL_CTX_set_verify(clientCtx, SSL_VERIFY_NONE, nullptr);
        ok = RunHandshake(clientCtx, serverCtx);
    }
    SSL_CTX_free(serverCtx);
    SSL_CTX_free(clientCtx);
    // The probe's failures are no concern of the test that asked.
    ERR_clear_error();
    return ok;
}

std::string VersionName(int version) {
    switch (version) {
        case TLS1_VERSION: return "TLS 1.0";
        case TLS1_1_VERSION: return "TLS 1.1";
        case TLS1_2_VERSION: return "TLS 1.2";
        case TLS1_3_VERSION: return "TLS 1.3";
        default: return "protocol version 0x" + [version] {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(version) & 0xffffu);
            return std::string(hex);
        }();
    }
}

std::string RangeText(int minVersion, int maxVersion) {
    if (minVersion == 0 && maxVersion == 0) return "any protocol version";
    if (minVersion == 0) return "versions up to " + VersionName(maxVersion);
    if (maxVersion == 0) return VersionName(minVersion) + " or later";
    if (minVersion == maxVersion) return VersionName(minVersion);
    return VersionName(minVersion) + " to " + VersionName(maxVersion);
}

}  // namespace

bool Supports(int minVersion, int maxVersion, const std::string& cipherList) {
    static std::mutex mutex;
    static std::map<std::tuple<int, int, std::string>, bool> answers;
    const auto key = std::make_tuple(minVersion, maxVersion, cipherList);
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = answers.find(key);
    if (found != answers.end()) return found->second;
    const bool ok = Probe(minVersion, maxVersion, cipherList);
    answers.emplace(key, ok);
    return ok;
}

std::string MissingReason(int minVersion, int maxVersion, const std::string& cipherList) {
    const std::string range = RangeText(minVersion, maxVersion);
    // A suite is only missing when the versions themselves work; otherwise the versions are what is missing.
    if (cipherList.empty() || !Supports(minVersion, maxVersion, ""))
        return "this machine's OpenSSL offers no " + range;
    return "this machine's OpenSSL offers no " + cipherList + " at " + range;
}

}  // namespace tlsprobe
