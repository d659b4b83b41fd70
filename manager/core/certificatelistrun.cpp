#include "manager/core/certificatelistrun.h"

#include "manager/core/csicctclient.h"
#include "manager/core/deferringsink.h"
#include "manager/core/firmwarerun.h"

CertificateListRun::CertificateListRun(IAdminSettings* settings, duror::PeerPinStore* pins, WorkerNoteSink* sink,
                                       CertificateListView* view)
    : m_settings(settings), m_pins(pins), m_sink(sink), m_view(view) {}

CertificateListRun::~CertificateListRun() { Stop(); }

bool CertificateListRun::WorkerActive() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_ended;
}

void CertificateListRun::Start(CertificateListInputs inputs) {
    if (m_thread.joinable()) m_thread.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = false;
    }
    m_thread = std::thread([this, in = std::move(inputs)]() mutable { Execute(std::move(in)); });
}

void CertificateListRun::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
        if (m_client) m_client->Abort();
    }
    if (m_thread.joinable()) m_thread.join();
}

void CertificateListRun::Execute(CertificateListInputs in) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = false;
    }
    DeferringSink deferred(m_sink);
    uint8_t protocolId = in.protocolId;
    auto log = [&](const std::string& text) { deferred.notify(WorkerNote::Text(text)); };
    {
        CSicctClient client(m_settings, m_pins);
        client.SetNotifySink(&deferred);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_client = &client;
            if (m_ending) client.Abort();
        }
        client.SetVersion(static_cast<uint8_t>(in.version >> 8), static_cast<uint8_t>(in.version & 0xFF));
        static const SecureBuffer kNoPassword;
        client.SetCredentials(in.user, in.password ? *in.password : kNoPassword);
        if (in.password) in.password->Cleanse();
        // The dialog offers no cancel: every wait runs to its end.
        CancelFlag never{false};
        SocketConn conn;
        if (client.Connect(&conn, in.ip.c_str(), in.port, &protocolId) && client.InitCtSession(&never)) {
            FirmwareVersionInfo fw;
            if (client.GetFirmwareVersion(&fw, &never)) {
                log(FirmwareVersionLine(fw.VersionText));
                log(kWriting);
                if (!client.WriteCertificateList(in.list.data(), static_cast<int32_t>(in.list.size()))) log(kFailed);
            }
            client.CloseCtSession(&never);
        }
        client.Disconnect(&conn);
        client.SetCredentials("", {});
        std::lock_guard<std::mutex> lock(m_mutex);
        m_client = nullptr;
    }
    // The receive thread has ended: what it reported follows the exchange's lines.
    deferred.Flush();
    if (m_view) m_view->RunEnded(protocolId);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
}
