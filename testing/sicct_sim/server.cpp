// TCP/TLS SICCT server of the simulator: one accept thread, one thread per connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

#include "testing/sicct_sim/sicct_sim.h"

namespace sicctsim {

namespace {

using Clock = std::chrono::steady_clock;

// Largest body the simulator reassembles; a larger announced length ends the connection.
constexpr uint32_t kMaxRecordedBody = 1u << 20;
constexpr int kHandshakeLimitMs = 20000;

const Bytes kKeepaliveCommand{0x20, 0x13, 0x00, 0x81, 0x00};

// Empties the calling thread's OpenSSL error queue, oldest entry first, and joins the texts with
// "; ". The result is empty when nothing was queued.
std::string ErrorQueueText() {
    std::string out;
    char text[256];
    while (unsigned long e = ERR_get_error()) {
        ERR_error_string_n(e, text, sizeof text);
        if (!out.empty()) out += "; ";
        out += text;
    }
    return out;
}

}  // namespace

// State shared by the caller's threads, the accept thread and the connection threads. The mutex
// guards what is declared after it, except acceptThread. The options, descriptors and ctx are set
// before the accept thread starts and are read by the threads without the lock.
struct SicctServer::Impl {
    ServerOptions options;
    int listenFd = -1;
    // Stop writes to it and nobody reads it, so it stays readable and wakes every thread that
    // polls it, however many there are.
    int stopFd = -1;  // eventfd: stop everything
    int pushFd = -1;  // eventfd: a script was pushed
    SSL_CTX* ctx = nullptr;

    std::mutex mutex;
    std::condition_variable cv;
    Certificate certificate;
    struct Entry {
        CommandKey key;
        Handler handler;
    };
    std::vector<Entry> handlers;
    Handler defaultHandler;
    std::deque<Script> pushed;
    std::vector<RecordedMessage> messages;
    // Received bytes by connection number; for TLS these are the decrypted bytes.
    std::map<int, Bytes> raw;
    std::vector<ConnectionInfo> connections;
    std::vector<std::string> handshakeFailures;
    int connectionCount = 0;

    std::thread acceptThread;
    std::vector<std::thread> connectionThreads;

    void AcceptLoop();
    void Serve(int fd);
};

namespace {

// One accepted connection as seen by its thread.
struct Conn {
    SicctServer::Impl* server;
    int fd;
    int number;
    SSL* ssl = nullptr;
    bool silent = false;
    // Set when a write fails, a delay is cut short by stop, or a Close or Reset step ran. Callers
    // check it and return up to Serve, which closes the socket.
    bool ended = false;

    // Waits for events on fd (or only the stop event when fd < 0); false on stop or time-out.
    bool Wait(short events, int timeoutMs) {
        pollfd p[2] = {{server->stopFd, POLLIN, 0}, {fd, events, 0}};
        const int n = ::poll(p, fd >= 0 ? 2 : 1, timeoutMs);
        if (n <= 0) return false;
        // Stop wins even when the socket is ready too. An error or hang-up on fd also counts as
        // ready, and the caller's next socket call then reports it.
        return !p[0].revents;
    }
    bool Stopping() {
        pollfd p{server->stopFd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    // The socket is non-blocking, so one call may take only part of the bytes; the loop carries on
    // from done. Each wait for the peer is bounded by 5 seconds, not the whole write. Empty input
    // succeeds without sending anything.
    bool WriteAll(const Bytes& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            if (ssl) {
                // SSL_get_error also looks at the thread's error queue, so an old entry left there
                // would make a mere retry look like a failure.
                ERR_clear_error();
                const int r = SSL_write(ssl, bytes.data() + done, static_cast<int>(bytes.size() - done));
                if (r > 0) {
                    done += static_cast<size_t>(r);
                    continue;
                }
                const int e = SSL_get_error(ssl, r);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return false;
                // TLS may have to read before it can go on writing, so the awaited event follows
                // the error code and not the direction of the call.
                if (!Wait(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, 5000)) return false;
            } else {
                const ssize_t r = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (r > 0) {
                    done += static_cast<size_t>(r);
                    continue;
                }
                if (r < 0 && errno == EINTR) continue;
                if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    if (!Wait(POLLOUT, 5000)) return false;
                    continue;
                }
                return false;
            }
        }
        return true;
    }

    // Runs on the connection's own thread, so nothing is read from the peer while the steps run.
    // Steps after the one that sets ended are dropped.
    void Run(const Script& script) {
        for (const Step& step : script) {
            if (ended) return;
            switch (step.kind) {
                case Step::Kind::Write:
                    if (!WriteAll(step.bytes)) ended = true;
                    break;
                case Step::Kind::Delay: {
                    // Sleeps by polling only the stop event, so Stop does not have to wait for a
                    // long delay to pass.
                    pollfd p{server->stopFd, POLLIN, 0};
                    if (::poll(&p, 1, step.ms) > 0) ended = true;
                    break;
                }
                case Step::Kind::Close:
                    // The alert has to go out before OrderlyClose, which shuts the sending side. A
                    // single SSL_shutdown call sends it without waiting for the peer's own alert.
                    if (ssl && step.closeNotify) SSL_shutdown(ssl);
                    OrderlyClose();
                    ended = true;
                    break;
                case Step::Kind::Reset: {
                    // Linger with time 0 only prepares the reset: the close in Serve then drops
                    // unsent data and sends RST instead of FIN.
                    const linger l{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                    ended = true;
                    break;
                }
                case Step::Kind::SilenceForever:
                    silent = true;
                    break;
            }
        }
    }

    // FIN first, then take what the peer still sends: closing with unread bytes would be a reset.
    void OrderlyClose() {
        ::shutdown(fd, SHUT_WR);
        // One deadline for the whole drain, so a peer that keeps sending cannot hold the thread
        // longer than about 200 ms.
        const auto deadline = Clock::now() + std::chrono::milliseconds(200);
        char sink[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || !Wait(POLLIN, static_cast<int>(left))) return;
            const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
        }
    }

    // Repeats SSL_accept on the non-blocking socket until it succeeds, fails or runs out of time.
    // The limit covers all rounds together, since the time left is worked out anew before each
    // wait. Both ways of failing add a text to handshakeFailures and wake the waiters.
    bool Handshake() {
        const auto deadline = Clock::now() + std::chrono::milliseconds(kHandshakeLimitMs);
        for (;;) {
            ERR_clear_error();
            const int r = SSL_accept(ssl);
            if (r == 1) return true;
            const int e = SSL_get_error(ssl, r);
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                std::string why = ErrorQueueText();
                // The queue can be empty, for instance after a plain socket error; the number from
                // SSL_get_error is then the only reason to report.
                if (why.empty()) why = "SSL_accept error " + std::to_string(e);
                std::lock_guard<std::mutex> lock(server->mutex);
                server->handshakeFailures.push_back(why);
                server->cv.notify_all();
                return false;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || !Wait(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, static_cast<int>(left))) {
                std::lock_guard<std::mutex> lock(server->mutex);
                server->handshakeFailures.push_back("handshake not completed");
                server->cv.notify_all();
                return false;
            }
        }
    }

    // Order of choice: registered keys, the built-in keepalive answer, the default handler. The
    // handler is returned as a copy and called after the lock is released, so it may itself call
    // server methods that take the mutex.
    Handler Lookup(const RecordedMessage& m) {
        std::lock_guard<std::mutex> lock(server->mutex);
        const Entry* best = nullptr;
        for (const auto& e : server->handlers)
            if (e.key.Matches(m.body) && (!best || e.key.Specificity() >= best->key.Specificity())) best = &e;
        if (best) return best->handler;
        // Compares the whole body, so a longer or shorter command does not get the built-in
        // answer. Reached only when no registered key matched, which lets a test replace this
        // answer through On.
        if (server->options.answerKeepalive && m.type == 0x6B && m.body == kKeepaliveCommand) {
            const Bytes body = server->options.keepaliveAnswerBody;
            return [body](const RecordedMessage& msg) { return Script{Write(Answer(msg, body))}; };
        }
        return server->defaultHandler;
    }
    using Entry = SicctServer::Impl::Entry;

    void RunPushed() {
        // One read resets the counter, however many pushes it stands for, so the loop below has to
        // empty the queue. Reading first matters: a script pushed later is either found by the
        // loop or makes the event readable again.
        uint64_t count = 0;
        [[maybe_unused]] ssize_t r = ::read(server->pushFd, &count, sizeof count);
        for (;;) {
            Script script;
            {
                std::lock_guard<std::mutex> lock(server->mutex);
                if (server->pushed.empty()) return;
                // Taken out under the lock but run without it, since a script may contain long
                // delays and other threads need the mutex meanwhile.
                script = std::move(server->pushed.front());
                server->pushed.pop_front();
            }
            Run(script);
            if (ended) return;
        }
    }

    // Takes complete messages out of the stream; false when the stream cannot be followed.
    bool Dispatch(Bytes& stream) {
        // start marks the first byte not yet consumed. With 25 bytes buffered and a first length
        // of 5, that message takes 15; if the next header announces 4, only 10 of its 14 bytes are
        // there, so they stay for the next read.
        size_t start = 0;
        while (stream.size() - start >= 10) {
            const uint8_t* h = stream.data() + start;
            // The cast comes before the shift because h[6] would otherwise be promoted to int,
            // where a value of 0x80 or more shifted by 24 reaches the sign bit.
            const uint32_t length = static_cast<uint32_t>(h[6]) << 24 | static_cast<uint32_t>(h[7]) << 16 |
                                    static_cast<uint32_t>(h[8]) << 8 | h[9];
            // Checked before waiting for the body, so a huge announced length is refused from the
            // header alone and never buffered.
            if (length > kMaxRecordedBody) return false;
            if (stream.size() - start < 10 + static_cast<size_t>(length)) break;
            RecordedMessage m;
            m.connection = number;
            m.type = h[0];
            m.address = static_cast<uint16_t>(h[1] << 8 | h[2]);
            m.sequence = static_cast<uint16_t>(h[3] << 8 | h[4]);
            m.raw.assign(h, h + 10 + length);
            m.body.assign(h + 10, h + 10 + length);
            start += 10 + length;
            {
                // Recorded before the handler runs, so a message is already in Messages() when its
                // answer reaches the peer.
                std::lock_guard<std::mutex> lock(server->mutex);
                server->messages.push_back(m);
            }
            server->cv.notify_all();
            // A silent connection still records and consumes messages; only the handler is left
            // out.
            if (silent) continue;
            Handler handler = Lookup(m);
            // The handler may be empty, as the default one is until SetDefault, and calling an
            // empty std::function throws.
            if (handler) Run(handler(m));
            if (ended) break;
        }
        // Removes all consumed messages in one go, which moves the remaining bytes only once.
        stream.erase(stream.begin(), stream.begin() + static_cast<long>(start));
        return true;
    }

    void Loop() {
        Bytes stream;
        std::vector<uint8_t> buffer(16384);
        while (!ended) {
            // Bytes that OpenSSL has already decrypted no longer show on the socket, so poll alone
            // could wait while data is at hand. With such bytes pending, poll gets time-out 0 and
            // the read goes ahead regardless of revents.
            const bool pending = ssl && SSL_pending(ssl) > 0;
            pollfd p[3] = {{server->stopFd, POLLIN, 0}, {server->pushFd, POLLIN, 0}, {fd, POLLIN, 0}};
            if (::poll(p, 3, pending ? 0 : 1000) < 0 && errno != EINTR) return;
            if (p[0].revents) return;
            // Pushed scripts run before new input is read, so their bytes go out ahead of answers
            // to messages still in the socket.
            if (p[1].revents) {
                RunPushed();
                if (ended) return;
            }
            // Hang-up and error are let through as well, so that the read below finds the end of
            // the connection; otherwise the loop would keep spinning on them.
            if (!pending && !(p[2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n;
            if (ssl) {
                ERR_clear_error();
                const int r = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
                if (r <= 0) {
                    const int e = SSL_get_error(ssl, r);
                    // Normal when only part of a TLS record has arrived, or a record without
                    // application data.
                    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) continue;
                    return;
                }
                n = r;
            } else {
                n = ::recv(fd, buffer.data(), buffer.size(), 0);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
                if (n <= 0) return;
            }
            {
                std::lock_guard<std::mutex> lock(server->mutex);
                // The first bytes of a connection create its entry. This copy keeps everything,
                // while stream holds just what Dispatch has not consumed yet.
                Bytes& r = server->raw[number];
                r.insert(r.end(), buffer.begin(), buffer.begin() + n);
            }
            stream.insert(stream.end(), buffer.begin(), buffer.begin() + n);
            if (!Dispatch(stream)) return;
        }
    }
};

}  // namespace

void SicctServer::Impl::AcceptLoop() {
    for (;;) {
        pollfd p[2] = {{stopFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
        // Waits without a time-out; the stop event is what ends the thread.
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[0].revents) return;
        if (!(p[1].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // The client may be gone between poll and accept; as the listening socket does not block,
        // accept then fails at once and the loop goes on.
        if (fd < 0) continue;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // each write leaves at once
        // Stop takes connectionThreads under the same lock. Finished threads stay in the vector
        // until Stop joins them.
        std::lock_guard<std::mutex> lock(mutex);
        connectionThreads.emplace_back([this, fd] { Serve(fd); });
    }
}

void SicctServer::Impl::Serve(int fd) {
    Conn c{this, fd, 0};
    {
        std::lock_guard<std::mutex> lock(mutex);
        c.number = ++connectionCount;
        ConnectionInfo info;
        info.number = c.number;
        connections.push_back(info);
    }
    cv.notify_all();
    bool ok = true;
    if (options.mode == TlsMode::Tls && !options.handshake) {
        // Accepted, never answered: the client's handshake runs into its bound.
        while (c.Wait(POLLIN, 1000) || !c.Stopping()) {
            char sink[4096];
            const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
        }
        ok = false;
    } else if (options.mode == TlsMode::Tls) {
        c.ssl = SSL_new(ctx);
        {
            std::lock_guard<std::mutex> lock(mutex);
            ok = c.ssl && SSL_use_certificate(c.ssl, certificate.cert()) == 1 &&
                 SSL_use_PrivateKey(c.ssl, certificate.key()) == 1 && SSL_set_fd(c.ssl, fd) == 1;
        }
        ok = ok && c.Handshake();
        if (ok) {
            std::lock_guard<std::mutex> lock(mutex);
            for (auto& info : connections) {
                if (info.number != c.number) continue;
                info.handshakeDone = true;
                info.tlsVersion = SSL_get_version(c.ssl);
                info.cipher = SSL_get_cipher_name(c.ssl);
            }
            cv.notify_all();
        }
    }
    if (ok) {
        c.Run(options.onAccept);
        if (!c.ended) c.Loop();
    }
    if (c.ssl) SSL_free(c.ssl);  // no close_notify unless a Close step asked for it
    ::close(fd);
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& info : connections)
            if (info.number == c.number) info.ended = true;
    }
    cv.notify_all();
}

SicctServer::SicctServer() : impl_(std::make_unique<Impl>()) {}

SicctServer::~SicctServer() { Stop(); }

bool SicctServer::Start(const ServerOptions& options, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        Stop();
        return false;
    };
    if (impl_->acceptThread.joinable()) return fail("already running");
    ::signal(SIGPIPE, SIG_IGN);
    Impl& s = *impl_;
    s.options = options;
    in_addr bindAddress{};
    if (inet_pton(AF_INET, options.bindAddress.c_str(), &bindAddress) != 1)
        return fail("bad bind address " + options.bindAddress);
    if (options.mode == TlsMode::Tls) {
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            // A certificate that was set earlier or made by a previous Start is kept, so the
            // fingerprint stays the same over a restart.
            if (!s.certificate.valid()) s.certificate = MakeSelfSigned();
            if (!s.certificate.valid()) return fail("no certificate");
        }
        s.ctx = SSL_CTX_new(TLS_server_method());
        if (!s.ctx) return fail("SSL_CTX_new: " + ErrorQueueText());
        if (!options.cipherList.empty() && SSL_CTX_set_cipher_list(s.ctx, options.cipherList.c_str()) != 1)
            return fail("cipher list: " + ErrorQueueText());
        // After the cipher list, which may carry a level of its own: TLS 1.0 suites need level 0.
        SSL_CTX_set_security_level(s.ctx, 0);
        // Lets OpenSSL choose Diffie-Hellman parameters itself; without any parameters, DHE cipher
        // suites could not be negotiated.
        SSL_CTX_set_dh_auto(s.ctx, 1);
        if (SSL_CTX_set_min_proto_version(s.ctx, options.minVersion) != 1 ||
            SSL_CTX_set_max_proto_version(s.ctx, options.maxVersion) != 1)
            return fail("protocol range: " + ErrorQueueText());
    }
    s.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (s.listenFd < 0) return fail(std::string("socket: ") + std::strerror(errno));
    const int on = 1;
    ::setsockopt(s.listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = bindAddress;
    sa.sin_port = htons(options.port);
    if (::bind(s.listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s.listenFd, 64) != 0)
        return fail("bind " + options.bindAddress + ":" + std::to_string(options.port) + ": " + std::strerror(errno));
    socklen_t len = sizeof sa;
    ::getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&sa), &len);
    // With options.port 0 the kernel picks the port at bind, so the real number has to be read
    // back from the socket.
    port_ = ntohs(sa.sin_port);
    s.stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    s.pushFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.stopFd < 0 || s.pushFd < 0) return fail(std::string("eventfd: ") + std::strerror(errno));
    // Started last, because the thread uses the listening socket, both events and ctx without a
    // lock.
    s.acceptThread = std::thread([&s] { s.AcceptLoop(); });
    return true;
}

// The order matters: signal, join the accept thread so that no connection can be added, join the
// connections, and only then close the descriptors and free ctx they were using. Handlers and
// recordings are kept. A second call finds no threads, descriptors of -1 and a null ctx, and does
// nothing.
void SicctServer::Stop() {
    Impl& s = *impl_;
    if (s.stopFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t w = ::write(s.stopFd, &one, sizeof one);
    }
    if (s.acceptThread.joinable()) s.acceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Moved out so that the joins happen without the lock: connection threads may need the
        // mutex before they can finish.
        threads.swap(s.connectionThreads);
    }
    for (auto& t : threads) t.join();
    for (int* fd : {&s.listenFd, &s.stopFd, &s.pushFd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (s.ctx) SSL_CTX_free(s.ctx);
    s.ctx = nullptr;
}

void SicctServer::SetCertificate(Certificate certificate) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->certificate = std::move(certificate);
}

std::string SicctServer::CertificateFingerprint() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->certificate.Fingerprint();
}

void SicctServer::On(const CommandKey& key, Handler handler) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->handlers.push_back({key, std::move(handler)});
}

void SicctServer::OnScript(const CommandKey& key, Script script) {
    // The steps are stored in the handler and copied for each matching message, so the reaction
    // can repeat without limit, unlike a script given to Push.
    On(key, [script](const RecordedMessage&) { return script; });
}

void SicctServer::SetDefault(Handler handler) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->defaultHandler = std::move(handler);
}

void SicctServer::Push(Script script) {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Queued before the event is signalled, so a thread woken by it finds the script. The
        // queue is shared by all connections, and each script is run by the one thread that takes
        // it out.
        impl_->pushed.push_back(std::move(script));
    }
    if (impl_->pushFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t w = ::write(impl_->pushFd, &one, sizeof one);
    }
}

// Returns a copy, so the caller can go through it while connection threads add more.
std::vector<RecordedMessage> SicctServer::Messages() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->messages;
}

// n is a total over all connections since the server object was made, not a number of new
// messages: with 3 recorded, waiting for 3 returns true at once.
bool SicctServer::WaitForMessages(size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return impl_->messages.size() >= n; });
}

Bytes SicctServer::RawReceived(int connection) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const auto it = impl_->raw.find(connection);
    // A connection that is unknown or has sent nothing yields an empty result; find avoids
    // creating an entry for it.
    return it == impl_->raw.end() ? Bytes{} : it->second;
}

std::vector<ConnectionInfo> SicctServer::Connections() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->connections;
}

// Counts accepted connections, whether their handshake is finished or not; handshakeDone in
// Connections() tells them apart.
bool SicctServer::WaitForConnections(size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return impl_->connections.size() >= n; });
}

bool SicctServer::WaitForEnded(size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t ended = 0;
        for (const auto& info : impl_->connections) ended += info.ended ? 1 : 0;
        return ended >= n;
    });
}

// The texts are in order of failure and carry no connection number.
std::vector<std::string> SicctServer::HandshakeFailures() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->handshakeFailures;
}

}  // namespace sicctsim
