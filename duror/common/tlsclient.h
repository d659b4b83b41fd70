#pragma once
// One TCP connection to a terminal, plain or TLS, in separate steps so that each user keeps its own
// order of log lines and messages:
//   CreateSocket -> Connect -> [CreateContext -> CreateSsl -> AttachFd -> Handshake -> CheckPeer]
//   -> Read / Write ... -> Shutdown -> Release
// Without the bracketed TLS steps Read and Write work on the plain socket.
//
// Rules kept here for every user:
// - the socket is non-blocking from Connect on; connect, handshake and write are bounded by the
//   timing policy (tlsConnectMs, tlsHandshakeMs, tlsWriteMs) unless the caller gives a bound;
// - 0.0.0.0, 255.255.255.255 and 224.0.0.0/4 are never connected;
// - every context runs at security level 0 with SSL_OP_LEGACY_SERVER_CONNECT and
//   SSL_OP_IGNORE_UNEXPECTED_EOF, set on that context only; no global OpenSSL clean-up, ever;
// - one internal mutex guards every call on the SSL object; a caller with a lock of its own takes
//   that lock first;
// - nothing written is logged or kept.
#include <openssl/ssl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace duror {

class PeerPinStore;

// What went wrong in a step.
enum class TlsErrorKind {
    None,          // the step succeeded
    Refused,       // destination never connected (0.0.0.0, broadcast, multicast) or bad argument
    TimedOut,      // the bound ran out
    PeerClosed,    // the peer closed the connection in an orderly way (also EOF without close_notify)
    VerifyFailed,  // CA-file policy: the peer's chain did not verify against the CA file
    Failed,        // any other failure (errno, TLS alert, library error)
};

// Result of Connect and Handshake.
struct TlsResult {
    bool ok = false;
    int r = 0;              // last return value of the call (connect(2) or SSL_connect)
    int sslError = 0;       // SSL_get_error(ssl, r); 0 for plain steps
    int sysErrno = 0;       // errno after the call, 0 when none
    bool timedOut = false;  // the bound ran out
    TlsErrorKind kind = TlsErrorKind::None;
};

enum class IoStatus {
    Data,        // bytes were read or everything was written
    WouldBlock,  // nothing now (read only)
    Closed,      // the peer closed (0 bytes, close_notify, or EOF without close_notify)
    Failed,      // errno in IoResult::err (the SSL_get_error value when errno is 0)
};

struct IoResult {
    IoStatus status = IoStatus::Failed;
    size_t bytes = 0;       // bytes read / written
    int err = 0;            // errno, or the SSL_get_error value when errno was 0
    int sslError = 0;       // SSL_get_error value of the failing call (TLS only)
    bool timedOut = false;  // Write: the bound ran out
};

// Peer check after the handshake, before any application byte.
enum class PeerPolicy {
    None,           // dates only, nothing secret sent (certificate validity check)
    PinOnFirstUse,  // SHA-256 fingerprint per address and port in a PeerPinStore
    CaFile,         // chain verified against the CA file given to CreateContext
};

enum class PeerOutcome {
    Trusted,   // pin equal, or chain verified, or policy None
    FirstUse,  // no pin yet: the fingerprint was stored
    Mismatch,  // pin differs: the connection is closed; both fingerprints in the result
    Failed,    // no certificate, no store, store failure or chain not verified: connection closed
};

struct PeerCheckResult {
    PeerOutcome outcome = PeerOutcome::Failed;
    std::string fingerprint;        // the peer's certificate now
    std::string storedFingerprint;  // the pin found in the store (Mismatch, Trusted by pin)
};

// Range for CreateContext; versions are TLS1_VERSION .. TLS1_3_VERSION, 0 = no bound on that side.
struct TlsContextOptions {
    int minVersion = TLS1_VERSION;  // "flexible" = TLS1_VERSION .. 0
    int maxVersion = 0;
    std::string caFile;  // when set: SSL_VERIFY_PEER with this file as the only trust anchor
};

class TlsClient {
public:
    TlsClient();
    ~TlsClient();  // Release()
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP). False with errno kept in LastErrno().
    bool CreateSocket();
    // Non-blocking connect, bounded (timeoutMs < 0: the policy's tlsConnectMs). The address is in
    // network byte order. Refused destinations close the socket and give kind Refused.
    TlsResult Connect(uint32_t addressNet, uint16_t port, int timeoutMs = -1);
    // Dotted text (inet_addr rules: a bad text is 255.255.255.255 and thus refused).
    TlsResult Connect(const char* address, uint16_t port, int timeoutMs = -1);

    // TLS_client_method with the given range, level 0 and the two options; default ciphers.
    bool CreateContext(const TlsContextOptions& options);
    bool CreateSsl();
    // SSL_set_fd; returns its result (1 on success).
    int AttachFd();
    // SSL_connect repeated on want-read/write with poll, bounded (timeoutMs < 0: tlsHandshakeMs).
    TlsResult Handshake(int timeoutMs = -1);

    // After the handshake. For PinOnFirstUse the key is address and port; store may not be null.
    // Mismatch and Failed close the connection (Release).
    PeerCheckResult CheckPeer(PeerPolicy policy, PeerPinStore* store, const std::string& address, uint16_t port);

    // One read of at most n bytes. ERR_clear_error first. After Closed or Failed every call gives the
    // same at once without touching the SSL object.
    IoResult Read(uint8_t* buffer, size_t n);
    // Decrypted bytes are waiting (they do not make the socket readable).
    bool HasPending();
    // All n bytes or failure, bounded (timeoutMs < 0: tlsWriteMs). MSG_NOSIGNAL on plain sends.
    IoResult Write(const uint8_t* data, size_t n, int timeoutMs = -1);

    // One SSL_shutdown without waiting for the peer (once per session); nothing after a fatal error,
    // before the handshake or without TLS.
    void Shutdown();
    // shutdown(fd, SHUT_RDWR) from any thread: wakes a blocked poll in another thread.
    void Wake();
    // SSL_free, SSL_CTX_free, close; the fd becomes -1. Safe to call again.
    void Release();

    // The oldest queued OpenSSL error text of this thread, or "".
    static std::string LastErrorText();
    // SHA-256 of the DER certificate: upper-case hex pairs joined by ":".
    static std::string Fingerprint(X509* certificate);

    // The peer's certificate (SSL_get1_peer_certificate, the caller frees it), or null.
    X509* PeerCertificate();

    int Fd() const { return m_Fd.load(); }
    bool IsTls() const { return m_Ssl != nullptr; }
    bool IsFatal() const { return m_Fatal.load() != IoStatus::Data; }
    int LastErrno() const { return m_LastErrno; }
    SSL* Ssl() const { return m_Ssl; }

    // True when the destination may be connected (not 0.0.0.0, 255.255.255.255, 224.0.0.0/4).
    static bool IsConnectableAddress(uint32_t addressNet);

private:
    IoResult ReadPlain(uint8_t* buffer, size_t n);
    IoResult ReadTls(uint8_t* buffer, size_t n);
    IoResult WritePlain(const uint8_t* data, size_t n, int timeoutMs);
    IoResult WriteTls(const uint8_t* data, size_t n, int timeoutMs);
    IoResult Fatal(IoResult result);
    void CloseFd();

    std::mutex m_SslMutex;  // every call on m_Ssl
    std::mutex m_FdMutex;   // closing the fd against Wake()
    std::atomic<int> m_Fd{-1};
    SSL_CTX* m_Ctx = nullptr;
    SSL* m_Ssl = nullptr;
    std::atomic<IoStatus> m_Fatal{IoStatus::Data};  // Closed or Failed once the stream is over
    int m_FatalErr = 0;
    int m_FatalSslError = 0;
    bool m_SslBroken = false;  // a fatal TLS error: SSL_shutdown is forbidden
    bool m_CaFile = false;     // the context verifies the peer against a CA file
    bool m_ShutdownSent = false;
    int m_LastErrno = 0;
};

}  // namespace duror
