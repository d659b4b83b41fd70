// The LAN transport: construction, the TCP/TLS connection, Write and the connection listener.
#include "duror/common/clandevice.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <poll.h>

#include <new>

#include "duror/common/cconfiguration.h"
#include "duror/common/clogging.h"
#include "duror/common/csicctdevice.h"
#include "duror/common/peerpinstore.h"
#include "duror/common/sicctenvelope.h"
#include "duror/common/tlsclient.h"
#include "duror/common/vendorprefixes.h"
#include "platform/autoresetevent.h"
#include "platform/timing.h"

// One TCP connection to a terminal; the client owns socket, SSL object and context.
struct LanSocketConn {
    // Kept as inet_addr returns it and passed on to the client unchanged.
    uint32_t address = 0;  // network byte order
    uint32_t port = 0;
    int32_t protocolId = 0;
    duror::TlsClient client;
};

namespace {

constexpr const char* kComponent = "CtApi";

void Log(uint32_t level, const char* component, const std::string& text, int32_t code, int line) {
    CLogging::Log(level, component, text.c_str(), code, __FILE__, line);
}
// Has to be a macro, because __LINE__ must expand at the place of the call. Inside Log it would
// give the same line for every message.
#define LAN_LOG(level, text, code) Log(level, kComponent, text, code, __LINE__)

// Milliseconds of the monotonic clock, so setting the system time does not disturb timeouts. 12 s
// and 345678901 ns give 12345. The cast comes before the multiplication to keep it in 64 bits.
int64_t NowMs() {
    const timespec ts = platform::Timing().Monotonic();
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Leading decimal digits as a number, saturated; anything else (or nothing) gives 0.
int64_t ParseNumber(const std::string& text) {
    int64_t value = 0;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Stops growing once the value reaches INT_MAX, so the 64-bit product cannot overflow
        // however many digits follow. "99999999999" stops at 9999999999 and is then cut to
        // 2147483647.
        if (value < INT_MAX) value = value * 10 + (text[i] - '0');
    }
    if (value > INT_MAX) value = INT_MAX;
    return negative ? -value : value;
}

// Reads the sequence number from bytes 3 and 4, high byte first: 0x01 0x2C gives 300. The message
// must have at least 5 bytes.
uint16_t SequenceOf(const uint8_t* message) { return static_cast<uint16_t>((message[3] << 8) | message[4]); }

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // Longer results are cut to 511 characters plus the terminator.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace

CLanDevice::CLanDevice()
    : m_DiscoveryEvent(std::make_unique<platform::AutoResetEvent>()),
      m_ReadyEvent(std::make_unique<platform::AutoResetEvent>()) {}

CLanDevice::~CLanDevice() {
    // The listener uses m_pSocketConn without holding m_Lock when it polls, so it has to end
    // before the connection is freed. Connect and DisConnect keep the same order.
    KillListener();
    ReleaseConnection();
    ClearDiscovered();
}

void CLanDevice::SetAdapterSource(platform::NetAdapterSource source) { m_AdapterSource = std::move(source); }
// Only the pointer is kept, so the store must outlive every later Connect. With null, Connect uses
// a RegistryPinStore of its own.
void CLanDevice::SetPinStore(duror::PeerPinStore* store) { m_PinStore = store; }
void CLanDevice::SetCaFile(const std::string& path) { m_CaFile = path; }

bool CLanDevice::IsAllowedVendor(const std::string& mac) { return VendorPrefixes::IsAllowedVendorMac(mac); }

void CLanDevice::ListenerThread() {
    // The mode is read once, when the thread begins, so a later change of m_Mode does not move a
    // running thread to the other loop.
    switch (m_Mode.load()) {
        case ListenerMode::Discovery:
            ListenTerminalServiceDiscovery(this);
            break;
        case ListenerMode::Connection:
            ConnectionListener();
            break;
        case ListenerMode::None:
            break;
    }
}

void CLanDevice::WakeListener() {
    // The first call after a Connect is only counted. From the second on, the client itself is
    // woken too, but only in connection mode, as discovery has no connection to wake.
    if (m_Wakes.fetch_add(1) == 0) return;
    if (m_Mode.load() == ListenerMode::Connection && m_pSocketConn) m_pSocketConn->client.Wake();
}

void CLanDevice::ReleaseConnection() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_pSocketConn.reset();  // SSL_free, SSL_CTX_free, close
    m_Queue.clear();
}

int32_t CLanDevice::Connect(std::string connectString) {
    LAN_LOG(LogLevel::Enter, "(Connect) entering", 0);
    const size_t first = connectString.find(':');
    const size_t last = connectString.rfind(':');
    const std::string ip = connectString.substr(0, first);
    std::string portText, idText;
    if (first != std::string::npos) {
        portText = first == last ? connectString.substr(first + 1) : connectString.substr(first + 1, last - first - 1);
        idText = connectString.substr(last + 1);
    }
    const int64_t port = ParseNumber(portText);
    const int64_t id = ParseNumber(idText);

    // A listener still running (on the old record, or a discovery's) must end before the record goes.
    if (HasListenerThread()) KillListener();
    ReleaseConnection();
    m_pSocketConn.reset(new (std::nothrow) LanSocketConn);
    if (!m_pSocketConn) {
        LAN_LOG(LogLevel::Error, "Could not create m_pSocketConn", 0);
        return -1;
    }
    LanSocketConn& conn = *m_pSocketConn;
    m_ProtocolId = static_cast<uint8_t>(id & 0xFF);
    if (!conn.client.CreateSocket()) {
        LAN_LOG(LogLevel::Error, "Error creating Socket", 0);
        return -1;
    }
    conn.address = inet_addr(ip.c_str());
    conn.port = static_cast<uint32_t>(port) & 0xFFFF;
    conn.protocolId = static_cast<int32_t>(id);
    // 0.0.0.0, 255.255.255.255 (also a bad text) and multicast are refused by the client.
    const duror::TlsResult connected = conn.client.Connect(conn.address, static_cast<uint16_t>(conn.port));
    if (!connected.ok) {
        LAN_LOG(LogLevel::Error, "Connect to Socket failed", -1);
        conn.client.Release();
        return -1;
    }
    if (m_ProtocolId != 0) {
        LAN_LOG(LogLevel::Info, "Initiating SSL Connection to " + ip, 0);
        LAN_LOG(LogLevel::Info, "Initiated SSL Connection", 0);
    }
    const bool tls = m_ProtocolId == 0x10 || m_ProtocolId == 0x11;
    if (tls) {
        LAN_LOG(LogLevel::Info, "Initiating TLSv1_client_method", 0);
        duror::TlsContextOptions options;
        options.minVersion = TLS1_VERSION;
        options.maxVersion = TLS1_VERSION;
        options.caFile = m_CaFile;
        const bool haveContext = conn.client.CreateContext(options);
        LAN_LOG(LogLevel::Info, "Initiated TLSv1_client_method", 0);
        if (!haveContext || !conn.client.CreateSsl()) return -1;
        if (conn.client.AttachFd() != 1) {
            LAN_LOG(LogLevel::Info, "Socket SSL error", 0);
            return -1;
        }
        LAN_LOG(LogLevel::Info, "Connecting SSL Socket", 0);
        const duror::TlsResult shake = conn.client.Handshake();
        if (!shake.ok) {
            LAN_LOG(LogLevel::Error, "Error connecting SSL Socket", shake.sslError);
            return -1;
        }
        // The terminal is checked before any byte of a session goes to it.
        duror::RegistryPinStore defaultStore;
        duror::PeerPinStore* store = m_PinStore ? m_PinStore : &defaultStore;
        const duror::PeerPolicy policy = m_CaFile.empty() ? duror::PeerPolicy::PinOnFirstUse : duror::PeerPolicy::CaFile;
        const duror::PeerCheckResult peer = conn.client.CheckPeer(policy, store, ip, static_cast<uint16_t>(conn.port));
        if (peer.outcome == duror::PeerOutcome::Mismatch) {
            LAN_LOG(LogLevel::Error,
                    Format("Certificate of terminal %s:%u changed: pinned %s, presented %s", ip.c_str(), conn.port,
                           peer.storedFingerprint.c_str(), peer.fingerprint.c_str()),
                    -1);
            return -1;
        }
        if (peer.outcome == duror::PeerOutcome::Failed) {
            LAN_LOG(LogLevel::Error, Format("Certificate of terminal %s:%u not trusted", ip.c_str(), conn.port), -1);
            return -1;
        }
        if (peer.outcome == duror::PeerOutcome::FirstUse) {
            LAN_LOG(LogLevel::Info,
                    Format("Certificate of terminal %s:%u pinned: %s", ip.c_str(), conn.port, peer.fingerprint.c_str()),
                    0);
        }
    } else if (m_ProtocolId == 0) {
        LAN_LOG(LogLevel::Info, "Initiating NON-SSL Connection", 0);
    } else {
        LAN_LOG(LogLevel::Error, "No Protocol Specified", 0);
        conn.client.Release();
        return -1;
    }
    m_ListenerEnded.store(false);
    m_Wakes.store(0);
    m_Mode.store(ListenerMode::Connection);
    if (!tls) LAN_LOG(LogLevel::Info, "Socket initiated without SSL", 0);
    if (CBaseDevice::Connect("") != 0) {
        // No listener, no connection: nothing would ever answer a Write.
        m_Mode.store(ListenerMode::None);
        CloseConnection();
        return -1;
    }
    if (tls) LAN_LOG(LogLevel::Info, "SSL Socket Connection intitiated successfully", 0);
    LAN_LOG(LogLevel::Leave, "(Connect) leaving", 0);
    return 0;
}

bool CLanDevice::Send(const uint8_t* data, size_t length, int timeoutMs, int* error, size_t* sent) {
    *error = 0;
    if (sent) *sent = 0;
    if (!m_pSocketConn || (m_ProtocolId != 0 && !m_pSocketConn->client.IsTls())) {
        *error = ENOTCONN;
        return false;
    }
    const duror::IoResult r = m_pSocketConn->client.Write(data, length, timeoutMs);
    if (sent) *sent = r.bytes;
    if (r.status != duror::IoStatus::Data) {
        *error = r.timedOut ? ETIMEDOUT : (r.err ? r.err : EIO);
        return false;
    }
    return true;
}

int32_t CLanDevice::Write(const uint8_t* message, uint32_t length, uint8_t* response, uint32_t* responseLength,
                          uint32_t timeoutMs, bool /*wait*/) {
    LAN_LOG(LogLevel::Info, "Sending Data...", 0);
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        // Whatever arrived before this request cannot answer it.
        m_Queue.clear();
        WaitResponse(0);
    }
    // The send counts towards the time-out, so that the whole Write ends within it.
    const int64_t start = NowMs();
    const int writeBound = platform::Timing().tlsWriteMs;
    const int sendBound = timeoutMs > 0 && timeoutMs < static_cast<uint32_t>(writeBound) ? static_cast<int>(timeoutMs)
                                                                                        : writeBound;
    int error = 0;
    bool sent = false;
    if (message && length > 0) {
        // The listener holds this lock only for a send that does not wait.
        std::lock_guard<std::mutex> sending(m_SendMutex);
        sent = Send(message, length, sendBound, &error);
    }
    if (!sent) {
        Log(LogLevel::Error, "CLanDevice::Write", Format("WSAGetLastError: %d", error), error, __LINE__);
        return -10;
    }
    if (timeoutMs == 0) return -1;
    const uint16_t requested = length >= 5 ? SequenceOf(message) : 0;
    int64_t remaining = start + timeoutMs - NowMs();
    if (remaining < 0) remaining = 0;
    for (;;) {
        bool ready;
        {
            std::lock_guard<std::recursive_mutex> lock(m_Lock);
            ready = !m_Queue.empty() || m_ListenerEnded.load();
        }
        if (!ready && !WaitResponse(static_cast<int>(remaining > INT_MAX ? INT_MAX : remaining))) {
            LAN_LOG(LogLevel::Info, "->timeout on wait for response", 0);
            if (m_Incomplete.load()) {
                // Part of a message has come and its rest has not: where the next message starts
                // in the stream is unknown, so no further command may go into this connection.
                LAN_LOG(LogLevel::Error, "->incomplete message on timeout, connection ended", -10);
                std::lock_guard<std::recursive_mutex> lock(m_Lock);
                if (m_pSocketConn) m_pSocketConn->client.Wake();
            }
            return -10;
        }
        LAN_LOG(LogLevel::Info, "->response for Command received", 0);
        std::unique_lock<std::recursive_mutex> lock(m_Lock);
        while (!m_Queue.empty()) {
            std::vector<uint8_t> stored = std::move(m_Queue.front());
            m_Queue.erase(m_Queue.begin());
            if (stored.size() <= sicct::kEnvelopeSize) continue;
            const uint16_t received = SequenceOf(stored.data());
            LAN_LOG(LogLevel::Error, Format("->check sequence, rec: %u , req: %u", received, requested), 0);
            if (received != requested && stored[0] != sicct::EVENT) continue;
            const uint32_t capacity = responseLength ? *responseLength : 0;
            if (!response || capacity < stored.size()) {
                LAN_LOG(LogLevel::Error,
                        Format("->Response Buffer too small, %d bytes rec, buffersize = %d",
                               static_cast<int>(stored.size()), static_cast<int>(capacity)),
                        -11);
                return -11;
            }
            std::memcpy(response, stored.data(), stored.size());
            *responseLength = static_cast<uint32_t>(stored.size());
            return 0;
        }
        if (m_ListenerEnded.load()) {
            LAN_LOG(LogLevel::Info, "->connection closed", 0);
            return -10;
        }
        lock.unlock();
        remaining = start + timeoutMs - NowMs();
        if (remaining < 0) remaining = 0;
    }
}

bool CLanDevice::RouteMessage(std::vector<uint8_t>& message) {
    if (!m_pOwner) return false;
    uint8_t deliver = 0;
    const uint8_t type = m_pOwner->CheckResponse(message.data(), static_cast<uint32_t>(message.size()), &deliver);
    bool forWriter = false;
    bool answer = false;
    if (type == sicct::EVENT) {
        answer = message[10] == sicct::EVT_KEEPALIVE && CConfiguration::HandleLANKeepalive.load(std::memory_order_relaxed);
        forWriter = deliver != 0;
    } else if (type == sicct::R_COMMAND) {
        LAN_LOG(LogLevel::Info, "new command response", 0);
        // The terminal's reply to one of our keepalive answers.
        forWriter = SequenceOf(message.data()) < kKeepaliveSequenceFirst;
    }
    if (!forWriter) return answer;
    if (m_Queue.size() >= kMaxQueuedResponses) {
        LAN_LOG(LogLevel::Error, "Response queue full, message dropped", static_cast<int32_t>(message.size()));
        return answer;
    }
    m_Queue.push_back(std::move(message));
    SignalResponse();
    return answer;
}

bool CLanDevice::AnswerKeepalive(uint16_t sequence) {
    LAN_LOG(LogLevel::Info, "-> retrigger Sending Data...", 0);
    const std::vector<uint8_t> answer = sicct::BuildKeepaliveAnswer(sequence);
    std::unique_lock<std::mutex> sending(m_SendMutex, std::try_to_lock);
    int error = 0;
    size_t sent = 0;
    if (sending.owns_lock() && Send(answer.data(), answer.size(), 0, &error, &sent)) return true;
    // Not at once: a command is being sent, or the terminal does not read. A plain answer of which
    // nothing went out is dropped; a part of one (or a TLS record begun) leaves the stream broken.
    if (!sending.owns_lock() || (m_ProtocolId == 0 && sent == 0 && error == ETIMEDOUT)) {
        LAN_LOG(LogLevel::Error, "-> keepalive answer dropped, connection busy", 0);
        return true;
    }
    LAN_LOG(LogLevel::Error, "-> keepalive answer could not be sent, connection ended", error);
    return false;
}

void CLanDevice::ConnectionListener() {
    try {
        LAN_LOG(LogLevel::Enter, "(ListenerThread) entering", 0);
        ConnectionLoop();
    } catch (const std::bad_alloc&) {
        // Out of memory ends the listener as a failed read does: logged, the writer woken.
        LAN_LOG(LogLevel::Error, "WSAGetLastError returned with error", ENOMEM);
        m_ListenerEnded.store(true);
        SignalResponse();
    }
    LAN_LOG(LogLevel::Leave, "(ListenerThread) leaving", 0);
}

void CLanDevice::ConnectionLoop() {
    int64_t idle = 0;
    uint16_t keepaliveSequence = kKeepaliveSequenceFirst;
    m_Incomplete.store(false);
    sicct::EnvelopeDecoder decoder(sicct::kMaxBodyLength);
    std::vector<uint8_t> buffer(kReceiveBufferSize);
    std::vector<uint8_t> message;

    auto end = [this] {
        m_ListenerEnded.store(true);
        SignalResponse();
    };
    while (m_bRunning.load() && m_pSocketConn) {
        duror::TlsClient& client = m_pSocketConn->client;
        const int64_t t0 = NowMs();
        // Decrypted bytes already in the library do not make the socket readable.
        bool readable = client.IsTls() && client.HasPending();
        if (!readable) {
            pollfd fds[2] = {{client.Fd(), POLLIN, 0}, {StopEventFd(), POLLIN, 0}};
            const int us = platform::Timing().lanPollIntervalUs;
            const timespec wait{us / 1000000, static_cast<long>(us % 1000000) * 1000};
            const int n = ppoll(fds, fds[1].fd >= 0 ? 2 : 1, &wait, nullptr);
            if (n > 0 && (fds[1].revents & POLLIN)) WaitStop(0);
            readable = n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR));
        }
        if (!m_bRunning.load()) break;
        duror::IoResult r;
        if (readable) {
            std::lock_guard<std::recursive_mutex> lock(m_Lock);
            std::fill(buffer.begin(), buffer.end(), 0);
            r = client.Read(buffer.data(), buffer.size());
        } else {
            r.status = duror::IoStatus::WouldBlock;
        }
        if (r.status == duror::IoStatus::WouldBlock) {
            idle += NowMs() - t0;
            if (idle > platform::Timing().lanIdleTimeoutMs) {
                LAN_LOG(LogLevel::Timeout, "-> Connection timeout...", 0);
                m_bRunning.store(false);
                {
                    std::lock_guard<std::recursive_mutex> lock(m_Lock);
                    m_Queue.clear();
                }
                end();
                break;
            }
            continue;
        }
        if (r.status == duror::IoStatus::Closed) {
            end();
            break;
        }
        if (r.status == duror::IoStatus::Failed) {
            LAN_LOG(LogLevel::Error, "WSAGetLastError returned with error", r.err);
            end();
            break;
        }
        idle = 0;
        LAN_LOG(LogLevel::Info, "new LAN response", 0);
        bool tooLong = false;
        size_t keepalives = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(m_Lock);
            decoder.Feed(buffer.data(), r.bytes);
            for (;;) {
                const sicct::EnvelopeDecoder::Status s = decoder.Next(message);
                if (s == sicct::EnvelopeDecoder::Status::NeedMore) break;
                if (s == sicct::EnvelopeDecoder::Status::TooLong) {
                    tooLong = true;
                    break;
                }
                if (RouteMessage(message)) ++keepalives;
                message.clear();
            }
            m_Incomplete.store(decoder.Buffered() > 0);
        }
        if (tooLong) {
            LAN_LOG(LogLevel::Error, "Announced message length exceeds 65535 bytes, connection ended", -10);
            end();
            break;
        }
        // Answers go out after the lock is left, each only when it can be sent at once.
        bool broken = false;
        for (size_t i = 0; i < keepalives && !broken; ++i) {
            broken = !AnswerKeepalive(keepaliveSequence);
            keepaliveSequence =
                keepaliveSequence == 0xFFFF ? kKeepaliveSequenceFirst : static_cast<uint16_t>(keepaliveSequence + 1);
        }
        if (broken) {
            client.Wake();
            end();
            break;
        }
        WaitStop(platform::Timing().lanReadPauseMs);
    }
}

int32_t CLanDevice::DisConnect() {
    LAN_LOG(LogLevel::Enter, "(DisConnect) entering", 0);
    KillListener();
    CloseConnection();
    LAN_LOG(LogLevel::Leave, "(DisConnect) leaving", 0);
    return 0;
}

void CLanDevice::CloseConnection() {
    if (m_pSocketConn) {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (m_pSocketConn->client.IsTls()) {
            LAN_LOG(LogLevel::Info, "Clearing SSL Socket", 0);
            m_pSocketConn->client.Shutdown();
        }
    }
    ReleaseConnection();
}
