#include "manager/core/certvaliditycheck.h"

#include <openssl/x509.h>

#include <ctime>
#include <exception>

#include "duror/common/tlsclient.h"

std::optional<UtcTime> UtcTimeFromAsn1(const ASN1_TIME* time) {
    std::tm tm{};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return std::nullopt;
    return UtcTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Makes the connection reachable for Stop() while it exists, on every way out.
class CertValidityCheck::ActiveConnection {
public:
    ActiveConnection(CertValidityCheck& check, duror::TlsClient& client) : m_Check(check) { Set(&client); }
    ~ActiveConnection() { Set(nullptr); }
    ActiveConnection(const ActiveConnection&) = delete;
    ActiveConnection& operator=(const ActiveConnection&) = delete;

private:
    void Set(duror::TlsClient* client) {
        std::lock_guard<std::mutex> lock(m_Check.m_Mutex);
        m_Check.m_Active = client;
    }
    CertValidityCheck& m_Check;
};

void CertValidityCheck::Stop() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Stop.store(true);
    if (m_Active) m_Active->Wake();
}

void CertValidityCheck::Send(WorkerNoteSink* sink, WorkerNote note) {
    // Under the lock, so that no note leaves once Stop() has returned.
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Stop.load()) Notify(sink, std::move(note));
}

CertificateValidity CertValidityCheck::FetchCertificateValidity(const std::string& ipAddress, uint16_t port) {
    CertificateValidity result;
    duror::TlsClient client;
    const ActiveConnection active(*this, client);
    // A Wake() after the socket exists stays in force for every later wait on it, so checking the
    // flag after each step leaves no window in which a stop goes unnoticed.
    const bool handshake = client.CreateSocket() && !Stopped() && client.Connect(ipAddress.c_str(), port).ok &&
                           !Stopped() && client.CreateContext(duror::TlsContextOptions{}) && !Stopped() &&
                           client.CreateSsl() && !Stopped() && client.AttachFd() == 1 && !Stopped();
    if (handshake) {
        const duror::TlsResult r = client.Handshake();
        if (r.ok && r.r >= 1 && !Stopped()) {
            if (X509* certificate = client.PeerCertificate()) {
                std::optional<UtcTime> from = UtcTimeFromAsn1(X509_get0_notBefore(certificate));
                std::optional<UtcTime> to = UtcTimeFromAsn1(X509_get0_notAfter(certificate));
                X509_free(certificate);
                if (from && to) {
                    result.from = from;
                    result.to = to;
                }
            }
        }
    }
    // No close_notify is sent: the connection only served to read the certificate. The client's
    // destructor frees the TLS objects and closes the socket after the guard has let go of it.
    return result;
}

void CertValidityCheck::ValidityThreadProc(const std::string& ipAddress, uint16_t port, WorkerNoteSink* sink) {
    try {
        Send(sink, WorkerNote::Animation(true));
        const CertificateValidity validity = FetchCertificateValidity(ipAddress, port);
        if (validity.from && validity.to) {
            Send(sink, WorkerNote::Validity(validity.from, validity.to));
            return;
        }
    } catch (const std::exception&) {
        // No memory for a note or a text: reported as no certificate.
    }
    try {
        Send(sink, WorkerNote::Icon(NoteIcon::Error));
    } catch (const std::exception&) {
        // Nothing more can be told; the thread ends.
    }
}
