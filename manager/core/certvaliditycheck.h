#pragma once
// The certificate validity check: one TLS connection to a terminal's web port that reads the
// validity period of the certificate the terminal presents. Nothing secret is sent and nothing is
// verified or pinned; nothing is logged or shown from here. Stop() may come from any thread and
// ends a connect or handshake that is under way at once.
#include <openssl/asn1.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "manager/core/workernote.h"

namespace duror {
class TlsClient;
}

// Both times, or neither.
struct CertificateValidity {
    std::optional<UtcTime> from;  // notBefore
    std::optional<UtcTime> to;    // notAfter
};

// A certificate time as OpenSSL reads it (UTCTime 1950-2049, GeneralizedTime 0000-9999), or nothing.
std::optional<UtcTime> UtcTimeFromAsn1(const ASN1_TIME* time);

class CertValidityCheck {
public:
    CertValidityCheck() = default;
    CertValidityCheck(const CertValidityCheck&) = delete;
    CertValidityCheck& operator=(const CertValidityCheck&) = delete;

    // The worker's run: Animation(1), then Validity(from, to) or, without both times,
    // Icon(Error). A stopped check sends nothing more.
    void ValidityThreadProc(const std::string& ipAddress, uint16_t port, WorkerNoteSink* sink);

    // Connect (inet_addr rules; 0.0.0.0, broadcast and multicast refused), handshake at any
    // version from TLS 1.0 on, read both times. Empty on any failure and after a stop.
    CertificateValidity FetchCertificateValidity(const std::string& ipAddress, uint16_t port);

    // Sets the stop flag and wakes the connection; after it returns no note is sent.
    void Stop();
    bool Stopped() const { return m_Stop.load(); }

private:
    class ActiveConnection;
    void Send(WorkerNoteSink* sink, WorkerNote note);

    std::atomic<bool> m_Stop{false};
    std::mutex m_Mutex;                   // the stop flag's change, the active client, sending
    duror::TlsClient* m_Active = nullptr;  // the connection under way, woken by Stop
};
