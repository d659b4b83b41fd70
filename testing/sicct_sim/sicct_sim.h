#pragma once
// SICCT terminal simulator for tests and the demo:
//  - DiscoveryResponder: answers UDP service-discovery requests with terminal descriptions or raw bytes;
//  - SicctServer: a TCP or TLS SICCT server with scripted answers keyed by command bytes, events,
//    split/merged writes, delays, silence, close, reset; it records everything it received;
//  - Certificates made in memory at start (RSA-2048, self-signed or from a test CA).
// Everything binds only the address it is given. Binding anything but 127.0.0.1 for UDP requires the
// network-namespace harness's guard (see netns::InHarnessNamespace).
#include <openssl/ssl.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sicctsim {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- certificates

// An RSA key and an X.509 certificate, both owned.
class Certificate {
public:
    Certificate() = default;
    ~Certificate();
    Certificate(Certificate&& other) noexcept;
    Certificate& operator=(Certificate&& other) noexcept;
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;

    EVP_PKEY* key() const { return key_; }
    X509* cert() const { return cert_; }
    bool valid() const { return key_ && cert_; }
    // SHA-256 of the DER form, upper-case hex pairs joined by ":".
    std::string Fingerprint() const;
    // PEM of the certificate into path (for CA files). False on failure.
    bool WritePem(const std::string& path) const;

private:
    friend struct CertificateFactory;
    EVP_PKEY* key_ = nullptr;
    X509* cert_ = nullptr;
};

struct CertificateOptions {
    std::string commonName = "sicct-sim";
    // Validity as "YYYYMMDDHHMMSSZ" (GeneralizedTime, up to 99991231235959Z) or empty for now / now + 1 year.
    std::string notBefore;
    std::string notAfter;
    bool freshKey = false;  // a new RSA-2048 key instead of the process-wide one
    bool isCa = false;
};

// Self-signed certificate. The RSA-2048 key is made once per process and shared unless freshKey.
Certificate MakeSelfSigned(const CertificateOptions& options = {});
// Certificate signed by issuer (a CA from MakeSelfSigned with isCa).
Certificate MakeSignedBy(const Certificate& issuer, const CertificateOptions& options = {});

// ---------------------------------------------------------------- discovery

// One simulated terminal's discovery answer.
struct TerminalDescription {
    uint8_t versionMajor = 1;
    uint8_t versionMinor = 0x14;
    std::array<uint8_t, 4> ip{127, 0, 0, 1};  // the 0x81 element
    uint16_t port = 4742;                      // the 0x82 element
    Bytes mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};  // the 0x83 element (length as given)
    std::string name = "KT1";                        // the 0x84 element
    Bytes protocols{0x10};                           // ids; each becomes 8A 01 id inside 85
    bool wrapA1 = true;                              // A1 <len> in front
    Bytes raw;           // when not empty: sent as it is, the fields above are ignored
    int repeats = 1;     // datagrams per request
    int delayMs = 0;     // before the first datagram
    bool silent = false; // never answers
};

// The answer bytes of a description (raw when set).
Bytes EncodeAnswer(const TerminalDescription& terminal);

// MAC text helper: "00:11:22:33:44:55" -> bytes; empty on a bad text.
Bytes ParseMac(const std::string& text);

struct ReceivedDatagram {
    Bytes bytes;
    std::string sourceIp;
    uint16_t sourcePort = 0;
};

enum class ReplyMode {
    ToRequestedAddress,  // to the request's 0x81 address and 0x82 port (a wrong port there is lost)
    ToSender,            // to the datagram's source address, at the request's 0x82 port
};

struct ResponderOptions {
    std::string bindAddress = "0.0.0.0";
    uint16_t port = 4742;  // 0 = ephemeral
    ReplyMode mode = ReplyMode::ToRequestedAddress;
};

class DiscoveryResponder {
public:
    DiscoveryResponder();
    ~DiscoveryResponder();  // Stop()
    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    // Binds and starts the thread. False (with the reason in error) when the bind fails or when the
    // address is not 127.0.0.1 and the calling thread is not in a harness namespace.
    bool Start(const ResponderOptions& options, std::string* error = nullptr);
    void Stop();
    uint16_t Port() const { return port_; }

    void AddTerminal(const TerminalDescription& terminal);
    void ClearTerminals();
    void SetSilent(bool silent);  // record requests, answer none

    // Datagrams received (requests and anything else), in order.
    std::vector<ReceivedDatagram> Received();
    // Waits until at least n datagrams were received; false after timeoutMs.
    bool WaitForReceived(size_t n, int timeoutMs);
    // Answers sent: (destination "a.b.c.d:port", bytes).
    std::vector<std::pair<std::string, Bytes>> Sent();

private:
    void Run();

    ResponderOptions options_;
    int fd_ = -1;
    int stopFd_ = -1;
    bool onlyLoopback_ = true;  // outside a harness namespace: answers go to 127.0.0.0/8 only
    uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<TerminalDescription> terminals_;
    bool silent_ = false;
    std::vector<ReceivedDatagram> received_;
    std::vector<std::pair<std::string, Bytes>> sent_;
};

// ---------------------------------------------------------------- SICCT server

// One message received from the host, reassembled by its envelope length.
struct RecordedMessage {
    int connection = 0;  // connection number, from 1
    uint8_t type = 0;
    uint16_t address = 0;
    uint16_t sequence = 0;
    Bytes body;
    Bytes raw;  // header and body
};

// One step of a scripted reaction.
struct Step {
    enum class Kind {
        Write,        // one write of bytes (one TLS record up to 16384 bytes)
        Delay,        // wait ms
        Close,        // orderly close (FIN, then what the peer still sends is read and dropped);
                      // closeNotify sends the TLS close alert first
        Reset,        // SO_LINGER 0 and close: the peer sees a reset
        SilenceForever,  // from now on read and record, but never answer
    };
    Kind kind = Kind::Write;
    Bytes bytes;
    int ms = 0;
    bool closeNotify = false;
};
using Script = std::vector<Step>;

// Step builders.
Step Write(Bytes bytes);
Step Delay(int ms);
Step Close(bool closeNotify);
Step Reset();
Step Silence();
// The message cut at the given offsets into several writes (e.g. {1, 10}: 1-byte header start,
// the rest of the header, then the body), with a pause of gapMs between them so that the pieces
// reach the peer's reads apart.
Script SplitWrites(const Bytes& message, const std::vector<size_t>& offsets, int gapMs = 20);
// Several messages in one write.
Step Merged(const std::vector<Bytes>& messages);

// Message builders.
Bytes Envelope(uint8_t type, uint16_t address, uint16_t sequence, const Bytes& body);
// Envelope with a length field chosen freely (e.g. above 65535), followed by body.
Bytes EnvelopeWithLength(uint8_t type, uint16_t address, uint16_t sequence, uint32_t lengthField,
                         const Bytes& body);
// R_COMMAND 83 with the command's address and number and the body.
Bytes Answer(const RecordedMessage& command, const Bytes& body);
Bytes AnswerWithNumber(const RecordedMessage& command, uint16_t sequence, const Bytes& body);
// EVENT 50 00 00 00 00 00 00 00 00 <len> <code> <data...>.
Bytes Event(uint8_t code, const Bytes& data = {});
Bytes KeepaliveEvent();                  // ... 01 80
Bytes SignOffEvent();                    // ... 01 81
Bytes CardEvent(bool inserted);          // ... 01 84 / 01 85
Bytes ProtocolErrorEvent(uint8_t flag);  // ... 03 86 00 <flag> (flag 0x11 = deliver)

// Command key: CLA INS P1 P2 of the command body; -1 matches any value.
struct CommandKey {
    int cla = -1, ins = -1, p1 = -1, p2 = -1;
    bool Matches(const Bytes& body) const;
    int Specificity() const;  // number of fixed bytes
};

// A handler returns the steps to run for one received message (empty: no reaction).
using Handler = std::function<Script(const RecordedMessage& message)>;

enum class TlsMode { Plain, Tls };

struct ServerOptions {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 0;  // 0 = ephemeral; Port() gives the bound one
    TlsMode mode = TlsMode::Plain;
    int minVersion = TLS1_VERSION;  // both 0 = flexible (any version the library offers)
    int maxVersion = TLS1_VERSION;
    std::string cipherList;  // TLS 1.2 and below; empty = library default at level 0
    bool handshake = true;   // false: accept TCP, never answer the handshake
    bool answerKeepalive = true;  // answer GET STATUS 20 13 00 81 00 with its own number
    Bytes keepaliveAnswerBody{0x90, 0x00};
    // Steps run right after accept (and handshake), before reading.
    Script onAccept;
};

// Values kept for a connection while it runs.
struct ConnectionInfo {
    int number = 0;
    bool handshakeDone = false;
    std::string tlsVersion;  // SSL_get_version, "" for plain
    std::string cipher;
    bool ended = false;  // the server has closed its end (after the peer closed or a script ended it)
};

// A TLS server without scripts is also the bare TLS listener of the certificate-validity check:
// it completes the handshake with the chosen certificate and answers nothing.
class SicctServer {
public:
    SicctServer();
    ~SicctServer();  // Stop()
    SicctServer(const SicctServer&) = delete;
    SicctServer& operator=(const SicctServer&) = delete;

    // Binds, listens and starts the accept thread. A TLS server without SetCertificate makes a
    // self-signed certificate. SIGPIPE is ignored from here on (TLS writes cannot pass MSG_NOSIGNAL).
    // False with the reason in error.
    bool Start(const ServerOptions& options, std::string* error = nullptr);
    void Stop();
    uint16_t Port() const { return port_; }

    // Certificate for connections accepted from now on (replacement certificates, CA-signed ones).
    void SetCertificate(Certificate certificate);
    std::string CertificateFingerprint();

    // Scripts: the most specific matching key wins; among equals the later one.
    void On(const CommandKey& key, Handler handler);
    // Fixed reaction for a key: the steps as given.
    void OnScript(const CommandKey& key, Script script);
    // Reaction to messages no key matches (default: none).
    void SetDefault(Handler handler);
    // Steps to run once, on the current connection (or the next one to be accepted).
    void Push(Script script);

    // Recording.
    std::vector<RecordedMessage> Messages();
    bool WaitForMessages(size_t n, int timeoutMs);
    Bytes RawReceived(int connection);  // every byte received on a connection, in order
    std::vector<ConnectionInfo> Connections();
    bool WaitForConnections(size_t n, int timeoutMs);
    // Waits until n connections have ended; false after timeoutMs.
    bool WaitForEnded(size_t n, int timeoutMs);
    // Connections whose handshake failed, with the library's reason.
    std::vector<std::string> HandshakeFailures();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    uint16_t port_ = 0;
};

// ---------------------------------------------------------------- ports

// A TCP port on 127.0.0.1 on which nothing listens: bound, its number read, closed again.
uint16_t ClosedPort();

}  // namespace sicctsim
