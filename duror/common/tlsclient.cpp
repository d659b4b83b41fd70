/*
 * Runs one outgoing IPv4 connection, plain or with TLS, on a non-blocking socket. The order is
 * CreateSocket and Connect, then for TLS CreateContext, CreateSsl, AttachFd, Handshake and
 * CheckPeer; Read and Write use TLS as soon as an SSL object exists. m_SslMutex serialises the
 * calls on the SSL object but is released while polling, so a waiting writer does not block a
 * reader. m_FdMutex covers closing and waking the socket. m_Fatal keeps the state that ended the
 * connection, and later reads return it again.
 */
#include "duror/common/tlsclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "duror/common/peerpinstore.h"
#include "platform/timing.h"

namespace duror {

namespace {

// Bounds run on the real monotonic clock, as poll does; only their lengths come from the policy.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Never negative, because poll takes a negative time-out as "wait for ever".
int RemainingMs(int64_t deadline) {
    const int64_t left = deadline - NowMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for events on fd until the deadline. 1 ready, 0 time-out, -1 error (errno set).
int PollUntil(int fd, short events, int64_t deadline, short* revents) {
    // The deadline is absolute, so a restart after a signal waits for the rest and not for the
    // full time again.
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, RemainingMs(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 && NowMs() < deadline) continue;  // poll rounds its wait down
        if (n > 0 && revents) *revents = p.revents;
        // poll counts an invalid descriptor as ready; it is turned into an error here so that
        // callers do not retry on it. POLLERR and POLLHUP stay "ready", and the caller's next
        // socket call finds the cause.
        if (n > 0 && (p.revents & POLLNVAL)) {
            errno = EBADF;
            return -1;
        }
        return n;
    }
}

// Tells an end of the connection by the peer from a real failure. It peeks at the OpenSSL error
// queue, so it has to run on the thread of the failed call and before the queue is cleared.
bool IsPeerClosedError(int sslError, int savedErrno) {
    if (sslError == SSL_ERROR_ZERO_RETURN) return true;
    // No errno and an empty queue mean a plain end of file without a TLS close.
    if (sslError == SSL_ERROR_SYSCALL) return savedErrno == 0 && ERR_peek_error() == 0;
    if (sslError == SSL_ERROR_SSL) {
        const unsigned long e = ERR_peek_error();
        return ERR_GET_LIB(e) == ERR_LIB_SSL && ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
    }
    return false;
}

}  // namespace

TlsClient::TlsClient() = default;

TlsClient::~TlsClient() { Release(); }

bool TlsClient::IsConnectableAddress(uint32_t addressNet) {
    const uint32_t a = ntohl(addressNet);
    if (a == 0 || a == 0xFFFFFFFFu) return false;
    if ((a & 0xF0000000u) == 0xE0000000u) return false;  // 224.0.0.0/4
    return true;
}

bool TlsClient::CreateSocket() {
    if (m_Fd.load() >= 0) CloseFd();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    m_LastErrno = fd < 0 ? errno : 0;
    if (fd < 0) return false;
    m_Fd.store(fd);
    // Data stands for "nothing fatal yet"; without this a new socket would inherit the end state
    // of the previous connection.
    m_Fatal.store(IoStatus::Data);
    return true;
}

TlsResult TlsClient::Connect(const char* address, uint16_t port, int timeoutMs) {
    // inet_addr returns INADDR_NONE for text it cannot parse. That is the broadcast address, which
    // the overload below refuses, so bad text and null end as Refused.
    return Connect(address ? inet_addr(address) : INADDR_NONE, port, timeoutMs);
}

// Needs a socket from CreateSocket. The failures after the first check close it, so another
// attempt has to start with CreateSocket again.
TlsResult TlsClient::Connect(uint32_t addressNet, uint16_t port, int timeoutMs) {
    TlsResult res;
    res.r = -1;
    const int fd = m_Fd.load();
    if (fd < 0) {
        res.sysErrno = EBADF;
        res.kind = TlsErrorKind::Failed;
        return res;
    }
    if (!IsConnectableAddress(addressNet)) {
        CloseFd();
        res.sysErrno = EADDRNOTAVAIL;
        res.kind = TlsErrorKind::Refused;
        return res;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // The socket stays non-blocking after the connect; the WouldBlock results of Read and the
    // polling in Write depend on it.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        // errno is saved before CloseFd, whose system call may overwrite it.
        res.sysErrno = errno;
        res.kind = TlsErrorKind::Failed;
        CloseFd();
        return res;
    }
    // One deadline for the whole connect. A negative time-out selects the policy's value; 0 polls
    // once without waiting.
    const int64_t deadline = NowMs() + (timeoutMs < 0 ? platform::Timing().tlsConnectMs : timeoutMs);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = addressNet;
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (r != 0 && errno == EINPROGRESS) {
        short revents = 0;
        const int n = PollUntil(fd, POLLOUT, deadline, &revents);
        if (n == 0) {
            res.timedOut = true;
            res.sysErrno = ETIMEDOUT;
            res.kind = TlsErrorKind::TimedOut;
            CloseFd();
            return res;
        }
        // Writability signals the end of the attempt, good or bad; SO_ERROR holds the actual
        // result.
        int soError = 0;
        socklen_t len = sizeof soError;
        if (n < 0) {
            soError = errno;
        } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) {
            soError = errno;
        } else if (soError == 0) {
            // A socket shut down by Wake() while connecting reports no error but is not connected.
            sockaddr_in peer{};
            socklen_t plen = sizeof peer;
            if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) != 0) soError = errno;
        }
        r = soError == 0 ? 0 : -1;
        // Puts the late result where an immediate connect would have left it, so that the check
        // below serves both cases.
        errno = soError;
    }
    if (r != 0) {
        res.sysErrno = errno;
        res.kind = TlsErrorKind::Failed;
        CloseFd();
        return res;
    }
    res.ok = true;
    res.r = 0;
    res.kind = TlsErrorKind::None;
    return res;
}

// Does nothing when a context exists, so changed options take effect only after Release.
bool TlsClient::CreateContext(const TlsContextOptions& options) {
    if (m_Ctx) return true;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return false;
    // After SSL_CTX_new so that they override the system configuration, on this context only.
    SSL_CTX_set_security_level(ctx, 0);
    // With SSL_OP_IGNORE_UNEXPECTED_EOF a peer that drops the connection without close_notify
    // appears as SSL_ERROR_ZERO_RETURN, which ReadTls reports as Closed.
    SSL_CTX_set_options(ctx, SSL_OP_LEGACY_SERVER_CONNECT | SSL_OP_IGNORE_UNEXPECTED_EOF);
    bool ok = SSL_CTX_set_min_proto_version(ctx, options.minVersion) == 1 &&
              SSL_CTX_set_max_proto_version(ctx, options.maxVersion) == 1;
    if (ok && !options.caFile.empty()) {
        ok = SSL_CTX_load_verify_locations(ctx, options.caFile.c_str(), nullptr) == 1;
        // With a CA file, a chain that does not verify aborts the handshake itself. Without one
        // the handshake completes and the decision is left to CheckPeer.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    }
    if (!ok) {
        SSL_CTX_free(ctx);
        return false;
    }
    // Stored only after every setting succeeded, so a failed call leaves no half-configured
    // context and can be repeated.
    m_Ctx = ctx;
    m_CaFile = !options.caFile.empty();
    return true;
}

bool TlsClient::CreateSsl() {
    std::lock_guard<std::mutex> lock(m_SslMutex);
    if (m_Ssl) return true;
    if (!m_Ctx) return false;
    m_Ssl = SSL_new(m_Ctx);
    m_SslBroken = false;
    m_ShutdownSent = false;
    return m_Ssl != nullptr;
}

int TlsClient::AttachFd() {
    std::lock_guard<std::mutex> lock(m_SslMutex);
    if (!m_Ssl || m_Fd.load() < 0) return 0;
    // SSL_set_fd does not pass ownership: SSL_free leaves the socket open, and CloseFd closes it.
    return SSL_set_fd(m_Ssl, m_Fd.load());
}

// Drives SSL_connect until it succeeds, fails or the deadline passes. A failure or time-out marks
// the session broken, after which only Release and a new setup help.
TlsResult TlsClient::Handshake(int timeoutMs) {
    TlsResult res;
    res.r = -1;
    if (!m_Ssl || m_Fd.load() < 0) {
        res.kind = TlsErrorKind::Failed;
        res.sysErrno = EBADF;
        return res;
    }
    const int64_t deadline = NowMs() + (timeoutMs < 0 ? platform::Timing().tlsHandshakeMs : timeoutMs);
    for (;;) {
        int r, e, savedErrno;
        {
            std::lock_guard<std::mutex> lock(m_SslMutex);
            ERR_clear_error();
            errno = 0;
            r = SSL_connect(m_Ssl);
            savedErrno = errno;
            // SSL_get_error depends on the return value and on the thread's error queue, so it
            // follows directly under the same lock, with the queue emptied before the call.
            e = r == 1 ? SSL_ERROR_NONE : SSL_get_error(m_Ssl, r);
            res.r = r;
            res.sslError = e;
            if (r == 1) {
                res.ok = true;
                res.kind = TlsErrorKind::None;
                return res;
            }
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                res.sysErrno = savedErrno;
                // Tested before the verify result, so that a peer that hangs up is not reported as
                // a certificate problem.
                if (IsPeerClosedError(e, savedErrno)) {
                    res.kind = TlsErrorKind::PeerClosed;
                } else if (m_CaFile && SSL_get_verify_result(m_Ssl) != X509_V_OK) {
                    res.kind = TlsErrorKind::VerifyFailed;
                } else {
                    res.kind = TlsErrorKind::Failed;
                }
                m_SslBroken = true;
                m_Fatal.store(IoStatus::Failed);
                // Falls back to the SSL error code when errno is 0, so that a failure does not
                // carry the error value 0.
                m_FatalErr = savedErrno ? savedErrno : e;
                m_FatalSslError = e;
                return res;
            }
        }
        short revents = 0;
        // The direction comes from TLS and not from the caller: the handshake alternates between
        // waiting for the peer's messages and for room to send its own.
        const int n = PollUntil(m_Fd.load(), e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, &revents);
        if (n <= 0) {
            // The SSL object stays mid-handshake: no read, write or shutdown may touch it now.
            res.timedOut = n == 0;
            res.sysErrno = n == 0 ? ETIMEDOUT : errno;
            res.kind = n == 0 ? TlsErrorKind::TimedOut : TlsErrorKind::Failed;
            std::lock_guard<std::mutex> lock(m_SslMutex);
            m_SslBroken = true;
            m_FatalErr = res.sysErrno;
            m_FatalSslError = e;
            m_Fatal.store(IoStatus::Failed);
            return res;
        }
    }
}

// Applies the policy to the certificate seen in the handshake, so it belongs after Handshake. The
// fingerprint is returned whatever the outcome, so that a caller can show it; on Mismatch the
// stored one comes along for comparison.
PeerCheckResult TlsClient::CheckPeer(PeerPolicy policy, PeerPinStore* store, const std::string& address,
                                     uint16_t port) {
    PeerCheckResult res;
    X509* peer = PeerCertificate();
    const bool cert = peer != nullptr;
    if (peer) {
        res.fingerprint = Fingerprint(peer);
        X509_free(peer);
    }
    switch (policy) {
        case PeerPolicy::None:
            res.outcome = PeerOutcome::Trusted;
            return res;
        case PeerPolicy::CaFile: {
            bool verified = false;
            {
                // The lock ends with this block because Release at the end takes the same
                // non-recursive mutex.
                std::lock_guard<std::mutex> lock(m_SslMutex);
                verified = m_CaFile && m_Ssl && SSL_get_verify_result(m_Ssl) == X509_V_OK;
            }
            res.outcome = cert && verified ? PeerOutcome::Trusted : PeerOutcome::Failed;
            break;
        }
        case PeerPolicy::PinOnFirstUse: {
            if (!cert || !store) {
                res.outcome = PeerOutcome::Failed;
                break;
            }
            std::string stored;
            switch (store->Find(address, port, &stored)) {
                case PinLookup::Found:
                    res.storedFingerprint = stored;
                    // Hex digits may have been stored in either case, so the comparison ignores
                    // it.
                    res.outcome = strcasecmp(stored.c_str(), res.fingerprint.c_str()) == 0 ? PeerOutcome::Trusted
                                                                                          : PeerOutcome::Mismatch;
                    break;
                case PinLookup::Missing:
                    // FirstUse is reported only when the pin was really saved; otherwise the next
                    // connection would count as a first use again.
                    res.outcome = store->Save(address, port, res.fingerprint) ? PeerOutcome::FirstUse
                                                                             : PeerOutcome::Failed;
                    break;
                case PinLookup::Error:
                    res.outcome = PeerOutcome::Failed;
                    break;
            }
            break;
        }
    }
    // A refused peer loses session, context and socket at once, so no later Read or Write can
    // reach it.
    if (res.outcome == PeerOutcome::Mismatch || res.outcome == PeerOutcome::Failed) Release();
    return res;
}

// Records the end state for later calls. The callers hold m_SslMutex, which keeps the two error
// fields and the status consistent for Read.
IoResult TlsClient::Fatal(IoResult result) {
    m_FatalErr = result.err;
    m_FatalSslError = result.sslError;
    m_Fatal.store(result.status);
    return result;
}

// Makes one attempt and does not wait; on WouldBlock the caller waits and calls again. An end
// state is returned again without touching the socket or the SSL object.
IoResult TlsClient::Read(uint8_t* buffer, size_t n) {
    std::lock_guard<std::mutex> lock(m_SslMutex);
    const IoStatus fatal = m_Fatal.load();
    if (fatal != IoStatus::Data) {
        IoResult res;
        res.status = fatal;
        res.err = m_FatalErr;
        res.sslError = m_FatalSslError;
        return res;
    }
    if (m_Fd.load() < 0) {
        IoResult res;
        res.err = EBADF;
        return res;
    }
    return m_Ssl ? ReadTls(buffer, n) : ReadPlain(buffer, n);
}

IoResult TlsClient::ReadPlain(uint8_t* buffer, size_t n) {
    IoResult res;
    // 0 is taken as the peer's close, so n must be above 0: recv also returns 0 for an empty
    // request.
    const ssize_t r = ::recv(m_Fd.load(), buffer, n, 0);
    if (r > 0) {
        res.status = IoStatus::Data;
        res.bytes = static_cast<size_t>(r);
        return res;
    }
    if (r == 0) {
        res.status = IoStatus::Closed;
        return Fatal(res);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        res.status = IoStatus::WouldBlock;
        return res;
    }
    res.status = IoStatus::Failed;
    res.err = errno;
    return Fatal(res);
}

IoResult TlsClient::ReadTls(uint8_t* buffer, size_t n) {
    IoResult res;
    // SSL_get_error reads the queue: a stale entry would turn a clean result into a failure.
    ERR_clear_error();
    errno = 0;
    // SSL_read takes an int length; a larger buffer is simply filled in several calls.
    const int want = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
    const int r = SSL_read(m_Ssl, buffer, want);
    const int savedErrno = errno;
    if (r > 0) {
        res.status = IoStatus::Data;
        res.bytes = static_cast<size_t>(r);
        return res;
    }
    const int e = SSL_get_error(m_Ssl, r);
    res.sslError = e;
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        res.status = IoStatus::WouldBlock;
        return res;
    }
    if (IsPeerClosedError(e, savedErrno)) {
        res.status = IoStatus::Closed;
        // After an orderly close_notify the sending direction is still usable, so WriteTls is not
        // barred. Any other end leaves the session unusable.
        if (e != SSL_ERROR_ZERO_RETURN) m_SslBroken = true;
        return Fatal(res);
    }
    m_SslBroken = true;
    res.status = IoStatus::Failed;
    res.err = savedErrno ? savedErrno : e;
    return Fatal(res);
}

// Decrypted bytes waiting inside the SSL object do not make the socket readable. A caller has to
// ask here before it polls, or it could wait while data is already there.
bool TlsClient::HasPending() {
    std::lock_guard<std::mutex> lock(m_SslMutex);
    return m_Ssl && m_Fatal.load() == IoStatus::Data && SSL_pending(m_Ssl) > 0;
}

// Sends all n bytes or reports in bytes how far it got. The lock is released between rounds, so
// two threads must not write at the same time or their data could mix.
IoResult TlsClient::Write(const uint8_t* data, size_t n, int timeoutMs) {
    const int bound = timeoutMs < 0 ? platform::Timing().tlsWriteMs : timeoutMs;
    bool tls;
    {
        std::lock_guard<std::mutex> lock(m_SslMutex);
        tls = m_Ssl != nullptr;
    }
    if (m_Fd.load() < 0) {
        IoResult res;
        res.err = EBADF;
        return res;
    }
    return tls ? WriteTls(data, n, bound) : WritePlain(data, n, bound);
}

IoResult TlsClient::WritePlain(const uint8_t* data, size_t n, int timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    IoResult res;
    size_t done = 0;
    while (done < n) {
        ssize_t r;
        int fd;
        {
            std::lock_guard<std::mutex> lock(m_SslMutex);
            // Read again in each round under the lock, as the socket may have been closed during
            // the last wait.
            fd = m_Fd.load();
            // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; without it SIGPIPE
            // could end the process.
            r = fd < 0 ? -1 : ::send(fd, data + done, n - done, MSG_NOSIGNAL);
            if (fd < 0) errno = EBADF;
        }
        if (r > 0) {
            done += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The same deadline serves all rounds, so slow progress does not extend the waiting
            // time.
            const int p = PollUntil(fd, POLLOUT, deadline, nullptr);
            if (p > 0) continue;
            if (p == 0) {
                res.timedOut = true;
                res.err = ETIMEDOUT;
            } else {
                res.err = errno;
            }
            res.bytes = done;
            return res;
        }
        res.err = r == 0 ? EPIPE : errno;
        res.bytes = done;
        return res;
    }
    res.status = IoStatus::Data;
    res.bytes = n;
    return res;
}

IoResult TlsClient::WriteTls(const uint8_t* data, size_t n, int timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    IoResult res;
    size_t done = 0;
    while (done < n) {
        int r, e, savedErrno;
        {
            std::lock_guard<std::mutex> lock(m_SslMutex);
            if (!m_Ssl || m_SslBroken) {
                // Reports the error that broke the session, or EPIPE when none was recorded.
                res.err = m_FatalErr ? m_FatalErr : EPIPE;
                res.sslError = m_FatalSslError;
                res.bytes = done;
                return res;
            }
            ERR_clear_error();
            errno = 0;
            const size_t left = n - done;
            // After a WANT result done is unchanged, so the retry passes the same data and length,
            // as SSL_write demands.
            r = SSL_write(m_Ssl, data + done, left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left));
            savedErrno = errno;
            e = r > 0 ? SSL_ERROR_NONE : SSL_get_error(m_Ssl, r);
            if (r <= 0 && e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                m_SslBroken = true;
                res.sslError = e;
                res.err = savedErrno ? savedErrno : e;
                res.bytes = done;
                return Fatal(res);
            }
        }
        if (r > 0) {
            done += static_cast<size_t>(r);
            continue;
        }
        // TLS may have to read before it can go on writing, for instance during a renegotiation,
        // so waiting for POLLOUT alone could spin.
        const int p = PollUntil(m_Fd.load(), e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, nullptr);
        if (p <= 0) {
            res.timedOut = p == 0;
            res.err = p == 0 ? ETIMEDOUT : errno;
            res.sslError = e;
            res.bytes = done;
            return res;
        }
    }
    res.status = IoStatus::Data;
    res.bytes = n;
    return res;
}

void TlsClient::Shutdown() {
    std::lock_guard<std::mutex> lock(m_SslMutex);
    // OpenSSL forbids SSL_shutdown after a fatal error, and it fails during a handshake.
    // m_ShutdownSent keeps a second call from sending or waiting for more.
    if (!m_Ssl || m_SslBroken || m_ShutdownSent || m_Fatal.load() != IoStatus::Data || !SSL_is_init_finished(m_Ssl))
        return;
    m_ShutdownSent = true;
    ERR_clear_error();
    SSL_shutdown(m_Ssl);  // sends close_notify; the peer's answer is not awaited
    ERR_clear_error();
}

// Interrupts a poll in another thread. It shuts the socket down without closing it, so the
// descriptor number cannot be reused while that thread still holds it. Not taking m_SslMutex means
// it need not wait for a running SSL call.
void TlsClient::Wake() {
    std::lock_guard<std::mutex> lock(m_FdMutex);
    const int fd = m_Fd.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void TlsClient::CloseFd() {
    std::lock_guard<std::mutex> lock(m_FdMutex);
    // The exchange hands the descriptor to one caller, so repeated calls close it once.
    const int fd = m_Fd.exchange(-1);
    if (fd >= 0) ::close(fd);
}

// Can be called repeatedly, as each pointer is cleared after its release. It locks m_SslMutex
// first and m_FdMutex inside CloseFd; new code must keep this order to avoid a deadlock.
void TlsClient::Release() {
    std::lock_guard<std::mutex> lock(m_SslMutex);
    if (m_Ssl) SSL_free(m_Ssl);
    m_Ssl = nullptr;
    if (m_Ctx) SSL_CTX_free(m_Ctx);
    m_Ctx = nullptr;
    m_CaFile = false;
    CloseFd();
    m_SslBroken = false;
}

// The returned certificate carries its own reference: it outlives the session, and the caller must
// free it with X509_free.
X509* TlsClient::PeerCertificate() {
    std::lock_guard<std::mutex> lock(m_SslMutex);
    return m_Ssl ? SSL_get1_peer_certificate(m_Ssl) : nullptr;
}

std::string TlsClient::LastErrorText() {
    // Takes the oldest entry off the calling thread's queue, so a repeated call gives the next
    // one. Call it before another TLS operation clears the queue.
    const unsigned long e = ERR_get_error();
    if (e == 0) return {};
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return text;
}

std::string TlsClient::Fingerprint(X509* certificate) {
    if (!certificate) return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (X509_digest(certificate, EVP_sha256(), md, &len) != 1) return {};
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // SHA-256 gives 32 bytes: 64 hex digits and 31 colons, 95 characters in all.
    out.reserve(len * 3);
    for (unsigned int i = 0; i < len; ++i) {
        if (i) out.push_back(':');
        out.push_back(kHex[md[i] >> 4]);
        out.push_back(kHex[md[i] & 0x0F]);
    }
    return out;
}

}  // namespace duror
