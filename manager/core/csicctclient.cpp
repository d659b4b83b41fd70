// Connection layer of the administration client: connect with TLS and the peer check, send,
// the receive thread and waiting for an answer.
#include "manager/core/csicctclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "duror/common/peerpinstore.h"
#include "duror/common/sicctenvelope.h"
#include "manager/core/stringtable.h"
#include "platform/timing.h"

namespace {

// TLS version of a security protocol id; 0 for an id that is refused.
int TlsVersionFor(uint8_t id) {
    // Connect uses the result as both the lowest and the highest version, so an id fixes exactly
    // one version and nothing is negotiated; 16 and 17 mean the same one.
    switch (id) {
        case 16:
        case 17: return TLS1_VERSION;
        case 32: return TLS1_1_VERSION;
        case 48: return TLS1_2_VERSION;
        default: return 0;
    }
}

uint32_t BigEndian32(const uint8_t* p) {
    // The bytes are widened before the shift, since a first byte of 128 or more would otherwise
    // run into the sign bit of an int. The bytes 0, 0, 1, 2 give 256 + 2 = 258.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

CSicctClient::CSicctClient(IAdminSettings* settings, duror::PeerPinStore* pins)
    : m_settings(settings), m_pins(pins) {
    // A null argument is replaced by an object the client owns. One that is passed in is only
    // borrowed and must outlive the client.
    if (!m_settings) {
        m_ownSettings = std::make_unique<RegistryAdminSettings>();
        m_settings = m_ownSettings.get();
    }
    if (!m_pins) {
        m_ownPins = std::make_unique<duror::RegistryPinStore>();
        m_pins = m_ownPins.get();
    }
}

CSicctClient::~CSicctClient() {
    m_user.clear();
    m_password.Cleanse();
    m_sendBuffer.Cleanse();
    m_notifyWnd = nullptr;  // nothing is reported from here on
    // The thread must have ended before the TLS client is released, because its loop reads from
    // that client.
    StopReceiveThread();
    m_tlsClient.Release();
}

void CSicctClient::SetVersion(uint8_t major, uint8_t minor) {
    m_major = major;
    m_minor = minor;
}

void CSicctClient::SetCredentials(const std::string& user, const SecureBuffer& password) {
    SetCredentialBytes(user, password.data(), password.size());
}

void CSicctClient::SetCredentialBytes(const std::string& user, const uint8_t* password, size_t n) {
    m_user = user;
    m_password.Reset(n);
    m_password.Append(password, n);
}

std::string CSicctClient::GetLastSslErrorText() { return duror::TlsClient::LastErrorText(); }

// Always returns false, so that Connect can report and leave in one statement. The flag idle takes
// back the busy state that Connect announced.
bool CSicctClient::FailConnect(int id, bool icon, bool idle) {
    Note(WorkerNote::Log(id));
    if (icon) Note(WorkerNote::Icon(NoteIcon::Error));
    if (idle) Note(WorkerNote::Busy(false));
    return false;
}

// Writes *ipNet, in network byte order, for any text that parses, even if the address is then
// refused as not connectable. Null or unparsable text leaves it untouched.
bool CSicctClient::TerminalAddress(const char* text, uint32_t* ipNet) {
    in_addr parsed{};
    if (!text || inet_pton(AF_INET, text, &parsed) != 1) return false;
    if (ipNet) *ipNet = parsed.s_addr;
    return duror::TlsClient::IsConnectableAddress(parsed.s_addr);
}

// Ends the previous connection, opens the TCP connection, chooses the TLS version, shakes hands,
// checks the peer and only then starts the receive thread. *conn is overwritten and, on success,
// remembered in m_pConn, so it must stay valid until Disconnect or the next Connect. protocolId is
// both input and output: a protocol id from the settings replaces the caller's value.
bool CSicctClient::Connect(SocketConn* conn, const char* address, uint32_t port, uint8_t* protocolId) {
    Note(WorkerNote::Animation(true));
    // There is no network start-up to fail here (4009 never arises).
    if (!conn) return FailConnect(4010, false, false);
    Note(WorkerNote::Busy(true));
    // The old thread may still be reading, so it is joined before its socket is released.
    StopReceiveThread();
    m_tlsClient.Release();
    m_tlsObject = false;
    m_tls = false;
    m_pConn = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_rxMutex);
        // An Abort meant for the previous connection would otherwise end the first wait on this
        // one.
        m_aborted = false;
    }
    *conn = SocketConn{};
    if (!m_tlsClient.CreateSocket()) return FailConnect(4010, false, true);

    uint32_t ip = INADDR_NONE;
    // A bad address does not end the call here: conn is still filled in, and the failure is
    // reported below as 4001, like a connection that could not be made.
    const bool addressOk = TerminalAddress(address, &ip);
    conn->ip = ip;
    conn->port = port == 0 ? kDefaultPort : port;
    conn->sock = m_tlsClient.Fd();

    uint8_t callerId = protocolId ? *protocolId : 0;
    const uint32_t registryId = m_settings->ProtocolId();
    if (registryId != 0) {
        // conn keeps the whole number, while the TLS version depends on its low byte: a setting of
        // 304 is stored as 304 and selects id 48, which is TLS 1.2.
        conn->protocol = registryId;
        callerId = static_cast<uint8_t>(registryId & 0xFF);
        if (protocolId) *protocolId = callerId;
    } else {
        conn->protocol = callerId;
    }

    // A port such as 70000 must not reach the cast below, which would cut it to 4464 and connect
    // to a different port.
    const bool portOk = conn->port <= 0xFFFF;
    const duror::TlsResult tcp = addressOk && portOk
                                     ? m_tlsClient.Connect(conn->ip, static_cast<uint16_t>(conn->port))
                                     : duror::TlsResult{};
    if (!tcp.ok) {
        m_tlsClient.Release();
        conn->sock = -1;
        return FailConnect(4001, true, true);
    }

    // Protocol 0 gets no such note; TlsVersionFor has no case for it, so it is refused right
    // below.
    if (conn->protocol != 0) Note(WorkerNote::Log(2009, -1));
    const int version = TlsVersionFor(callerId);
    if (version == 0) {
        m_tlsClient.Release();
        conn->sock = -1;
        return FailConnect(4002, false, true);
    }
    m_tls = true;
    conn->tls = true;

    duror::TlsContextOptions options;
    options.minVersion = version;
    options.maxVersion = version;
    options.caFile = m_settings->TerminalCaFile();
    if (!m_tlsClient.CreateContext(options) || !m_tlsClient.CreateSsl()) return FailConnect(4011, false, false);
    // Tells Disconnect that there is a TLS session to shut down and not just a socket.
    m_tlsObject = true;
    if (m_tlsClient.AttachFd() != 1) return false;

    const duror::TlsResult hs = m_tlsClient.Handshake();
    if (!hs.ok) return FailConnect(hs.kind == duror::TlsErrorKind::PeerClosed ? 4003 : 4011, false, false);

    // The password goes to this peer: pin its certificate on first use, or verify it against the CA file.
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &conn->ip, text, sizeof text);
    const uint16_t peerPort = static_cast<uint16_t>(conn->port);
    // Without a CA file the certificate is compared with the one stored for this address and port.
    const duror::PeerPolicy policy =
        options.caFile.empty() ? duror::PeerPolicy::PinOnFirstUse : duror::PeerPolicy::CaFile;
    const duror::PeerCheckResult peer = m_tlsClient.CheckPeer(policy, m_pins, text, peerPort);
    if (peer.outcome == duror::PeerOutcome::Mismatch) {
        char line[512];
        // The table text is the format here, so it must take a string and then an unsigned number,
        // in this order.
        std::snprintf(line, sizeof line, StringTable::Text(kPeerChangedTextId), text, static_cast<unsigned>(peerPort));
        Note(WorkerNote::Record(line));
        Note(WorkerNote::PeerMismatch(text, peerPort, peer.fingerprint, peer.storedFingerprint));
        conn->sock = -1;
        return false;
    }
    if (peer.outcome == duror::PeerOutcome::Failed) {
        conn->sock = -1;
        return FailConnect(4011, false, false);
    }
    Note(WorkerNote::Log(2010));
    // The receive thread starts last, so nothing is read as a message before the peer has been
    // accepted.
    m_pConn = conn;
    return StartReceiveThread();
}

// Always returns true. With a null conn only the receive thread is stopped; the socket and the TLS
// state stay as they are.
bool CSicctClient::Disconnect(SocketConn* conn) {
    StopReceiveThread();
    if (conn) {
        if (m_tlsObject) {
            m_tlsClient.Shutdown();
            m_tlsClient.Release();
            Note(WorkerNote::Log(2012));
        } else {
            Note(WorkerNote::Log(124));
        }
        // The socket is the client's: closed once, and marked so that it is never closed again.
        m_tlsClient.Release();
        conn->sock = -1;
        conn->tls = false;
        m_tlsObject = false;
        m_tls = false;
        m_pConn = nullptr;
    }
    return true;
}

// Ends a running wait and the receive thread without joining it, which is left to
// StopReceiveThread. The flag is set under the mutex so that a waiter cannot miss it between its
// test and its sleep.
void CSicctClient::Abort() {
    {
        std::lock_guard<std::mutex> lock(m_rxMutex);
        m_aborted = true;
    }
    m_rxCv.notify_all();
    m_running = false;
    m_stopEvent.Set();
    m_tlsClient.Wake();
}

void CSicctClient::BuildEnvelopeHeader(uint32_t apduLength) {
    sicct::EnvelopeHeader h;
    h.type = sicct::C_COMMAND;
    h.address = 0;
    h.sequence = m_sequence;
    h.length = apduLength;
    sicct::WriteHeader(m_header, h);
    m_sequence = static_cast<uint16_t>(m_sequence + 1);  // wraps from 65535 to 0
}

bool CSicctClient::PrepareRequest(const uint8_t* apdu, size_t n) {
    // Tested before anything changes, so a refused request uses up no sequence number and leaves
    // the buffers alone.
    if (n > kMaxApdu + 5) return false;
    BuildEnvelopeHeader(static_cast<uint32_t>(n));
    m_sendBuffer.Reset(sicct::kEnvelopeSize + n);
    m_sendBuffer.Append(m_header, sizeof m_header);
    m_sendBuffer.Append(apdu, n);
    m_sendLength = static_cast<uint32_t>(m_sendBuffer.size());
    // Whatever an earlier exchange left behind must not be read as the answer to this request.
    ClearReceiveBuffer();
    return true;
}

void CSicctClient::ClearReceiveBuffer() {
    std::lock_guard<std::mutex> lock(m_rxMutex);
    std::memset(m_receiveBuffer, 0, sizeof m_receiveBuffer);
    m_answerLength = 0;
}

// The connection ends: an answer handed over but not yet taken is still delivered.
void CSicctClient::ClearUnlessAnswerWaiting() {
    std::lock_guard<std::mutex> lock(m_rxMutex);
    if (m_ready) return;
    std::memset(m_receiveBuffer, 0, sizeof m_receiveBuffer);
    m_answerLength = 0;
}

// Returns the number of bytes written, 0 if there was nothing to send or no connection, and -1 if
// the write failed; anything below 1 also sets m_error. The buffer is wiped in each case, so every
// Send needs its own PrepareRequest, also for a retry.
int CSicctClient::Send() {
    int result = 0;
    if (m_sendBuffer.size() >= sicct::kEnvelopeSize && m_sendLength <= m_sendBuffer.size() && m_tls &&
        m_tlsClient.Fd() >= 0) {
        {
            // An answer that came before this request is not the answer to it.
            std::lock_guard<std::mutex> lock(m_rxMutex);
            m_ready = false;
            // Bytes 3 and 4 of the header hold the sequence number, high byte first: 1 and 2 give
            // 258. It is stored before the write, because the answer can arrive before Write
            // returns.
            m_expectedSequence = static_cast<int32_t>(m_sendBuffer.data()[3] << 8 | m_sendBuffer.data()[4]);
        }
        const duror::IoResult r = m_tlsClient.Write(m_sendBuffer.data(), m_sendLength);
        result = r.status == duror::IoStatus::Data ? static_cast<int>(r.bytes) : -1;
    }
    if (result < 1) m_error = true;
    m_sendBuffer.Cleanse();
    m_sendLength = 0;
    return result;
}

bool CSicctClient::WaitForResponse(uint8_t* buffer, uint32_t* length, CancelFlag* cancel) {
    if (!buffer || !length) return false;
    const uint32_t capacity = *length;
    std::memset(buffer, 0, capacity);
    *length = 0;
    const int step = platform::Timing().adminWaitStepMs;
    std::unique_lock<std::mutex> lock(m_rxMutex);
    for (int timeouts = 0;;) {
        m_rxCv.wait_for(lock, std::chrono::milliseconds(step),
                        [&] { return m_ready || m_receiverEnded || m_aborted; });
        // An answer that came just before the receive thread ended is still delivered.
        if (m_ready) {
            m_ready = false;
            const uint32_t n = std::min(m_answerLength, capacity);
            std::memcpy(buffer, m_receiveBuffer, n);
            *length = n;
            return true;
        }
        if (m_receiverEnded || m_aborted) return false;
        ++timeouts;
        if (timeouts % kWaitNoteSteps == 0) {
            lock.unlock();
            Note(WorkerNote::Log(NoteCode::Waiting));
            lock.lock();
        }
        if ((timeouts >= kWaitCancelSteps && cancel && cancel->load()) || timeouts >= kWaitLimitSteps) {
            const bool lost = m_partial;
            lock.unlock();
            if (lost) EndLostStream();
            return false;
        }
    }
}

void CSicctClient::EndLostStream() {
    Note(WorkerNote::Log(146));
    StopReceiveThread();
    m_tlsClient.Release();
    m_tls = false;
    if (m_pConn) m_pConn->sock = -1;
}

bool CSicctClient::StartReceiveThread() {
    StopReceiveThread();
    m_stopEvent.Wait(0);  // a stop left over from the previous connection
    {
        std::lock_guard<std::mutex> lock(m_rxMutex);
        m_ready = false;
        m_receiverEnded = false;
        m_partial = false;
        m_expectedSequence = -1;
    }
    m_running = true;
    try {
        m_receiveThread = std::thread(&CSicctClient::ReceiveThreadProc, this);
    } catch (...) {
        m_running = false;
        std::lock_guard<std::mutex> lock(m_rxMutex);
        m_receiverEnded = true;
        return false;
    }
    return true;
}

void CSicctClient::StopReceiveThread() {
    // Both signals are given even if no thread runs. The event can therefore stay set, which is
    // why StartReceiveThread clears it first.
    m_running = false;
    m_stopEvent.Set();
    if (!m_receiveThread.joinable()) return;
    bool ended;
    {
        std::unique_lock<std::mutex> lock(m_rxMutex);
        // The thread sets m_receiverEnded as its last step, so the join below is short once this
        // wait succeeds. The caller must not hold m_rxMutex or be the receive thread itself.
        ended = m_rxCv.wait_for(lock, std::chrono::milliseconds(platform::Timing().adminThreadJoinMs),
                                [&] { return m_receiverEnded; });
    }
    if (!ended) m_tlsClient.Wake();  // a read that does not end: take the socket away from it
    m_receiveThread.join();
}

int CSicctClient::ReceiveThreadProc(CSicctClient* client) { return client ? client->ReceiveLoop() : -1; }

bool CSicctClient::Pause(int ms) {
    // Sleeps for ms but returns true at once when a stop is requested; poll leaves the event set
    // for the loop to see.
    pollfd p{m_stopEvent.fd(), POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

void CSicctClient::HandleMessage(const uint8_t* m, size_t n) {
    // ReceiveLoop hands over whole messages only, so n is at least the envelope's size and the
    // subtraction cannot wrap.
    const uint32_t bodyLength = static_cast<uint32_t>(n - sicct::kEnvelopeSize);
    const uint16_t sequence = static_cast<uint16_t>(m[3] << 8 | m[4]);
    {
        std::lock_guard<std::mutex> lock(m_rxMutex);
        if (m[0] == sicct::R_COMMAND) {
            // Only the answer to the request sent last: a late answer is never taken for the next one.
            if (m_expectedSequence != sequence) return;
            // A second copy of the same answer no longer matches and is dropped.
            m_expectedSequence = -1;
            std::memcpy(m_receiveBuffer, m + sicct::kEnvelopeSize, bodyLength);
            m_answerLength = bodyLength;
        } else if (m[0] == sicct::EVENT && bodyLength >= 1 && m[sicct::kEnvelopeSize] == sicct::EVT_SIGN_OFF) {
            // A sign-off wakes the waiter with an empty answer: WaitForResponse returns true with
            // length 0.
            std::memset(m_receiveBuffer, 0, sizeof m_receiveBuffer);
            m_answerLength = 0;
        } else {
            return;  // keep-alives and every other message are dropped
        }
        m_ready = true;
    }
    m_rxCv.notify_all();
    // Outside the lock, so that the waiter can fetch the answer during the pause.
    Pause(platform::Timing().adminAnswerPauseMs);
}

int CSicctClient::ReceiveLoop() {
    int result = 0;
    if (m_running) {
        std::vector<uint8_t> pending;
        pending.reserve(2 * kReceiveBufferSize);
        uint64_t skip = 0;  // bytes still to drop of a message too long for the buffer
        int idle = 0;
        uint8_t chunk[kReceiveBufferSize];
        while (m_running) {
            if (!m_tlsClient.HasPending()) {
                // Bytes already decrypted do not make the socket readable; only then poll.
                pollfd p[2] = {{m_tlsClient.Fd(), POLLIN, 0}, {m_stopEvent.fd(), POLLIN, 0}};
                const int n = ::poll(p, 2, platform::Timing().adminReceiveStepMs);
                if (n < 0 && errno == EINTR) continue;
                if (!m_running) break;
                if (n == 0) {
                    if (++idle > kIdleLimitSteps) {
                        m_running = false;
                        Note(WorkerNote::Log(146));
                        break;
                    }
                    continue;
                }
                if (n < 0) {
                    Note(WorkerNote::Log(NoteCode::SocketError, errno));
                    break;
                }
                if (p[1].revents) break;
                if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
            }
            idle = 0;
            const duror::IoResult r = m_tlsClient.Read(chunk, sizeof chunk);
            if (r.status == duror::IoStatus::WouldBlock) continue;
            if (r.status == duror::IoStatus::Closed) {
                ClearUnlessAnswerWaiting();
                Note(WorkerNote::Log(4012));
                break;
            }
            if (r.status == duror::IoStatus::Failed) {
                ClearUnlessAnswerWaiting();
                Note(WorkerNote::Log(NoteCode::SocketError, r.err));
                break;
            }
            pending.insert(pending.end(), chunk, chunk + r.bytes);
            // Every complete message is taken out; bytes after one are the start of the next.
            size_t start = 0;
            while (m_running) {
                if (skip) {
                    const size_t drop = static_cast<size_t>(std::min<uint64_t>(skip, pending.size() - start));
                    start += drop;
                    skip -= drop;
                    if (skip) break;
                }
                if (pending.size() - start < sicct::kEnvelopeSize) break;
                const uint64_t total = uint64_t{BigEndian32(pending.data() + start + 6)} + sicct::kEnvelopeSize;
                if (total > kReceiveBufferSize) {
                    skip = total;
                    continue;
                }
                if (pending.size() - start < total) break;
                HandleMessage(pending.data() + start, static_cast<size_t>(total));
                start += static_cast<size_t>(total);
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(start));
            std::lock_guard<std::mutex> lock(m_rxMutex);
            m_partial = !pending.empty() || skip > 0;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_rxMutex);
        m_receiverEnded = true;
    }
    m_rxCv.notify_all();
    return result;
}
