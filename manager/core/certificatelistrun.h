#pragma once
// The exchange of a certificate list download on a thread of its own: a SICCT client of its own
// connects, opens the CT session, reads the firmware version, writes the list, closes the session
// and disconnects. The run's notes go out in the order of its steps; the client's receive thread's
// notes follow the exchange (a DeferringSink holds them), and the view hears of the end last.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "manager/core/securebuffer.h"
#include "manager/core/workernote.h"

class CSicctClient;
class IAdminSettings;
namespace duror {
class PeerPinStore;
}

// What the dialog read and asked before the exchange, handed over as values.
struct CertificateListInputs {
    std::string ip;
    uint32_t port = 0;
    uint8_t protocolId = 0;
    uint16_t version = 0;                 // major in the high byte
    std::vector<uint8_t> list;            // the bytes read from the file
    std::string user;                     // ISO-8859-1 bytes
    std::unique_ptr<SecureBuffer> password;
};

class CertificateListView {
public:
    virtual ~CertificateListView() = default;
    // After the last note of a run, with the protocol byte the connection may have replaced.
    virtual void RunEnded(uint8_t protocolId) = 0;
};

class CertificateListRun {
public:
    static constexpr const char kWriting[] = "Zertifikate schreiben";
    static constexpr const char kFailed[] = "Zertifikatdownload fehlgeschlagen";

    // settings and pins: the client's (not owned); sink and view outlive the run.
    CertificateListRun(IAdminSettings* settings, duror::PeerPinStore* pins, WorkerNoteSink* sink,
                       CertificateListView* view);
    ~CertificateListRun();
    CertificateListRun(const CertificateListRun&) = delete;
    CertificateListRun& operator=(const CertificateListRun&) = delete;

    // Joins an ended run and starts one on inputs.
    void Start(CertificateListInputs inputs);
    // The exchange on the calling thread (the thread's routine).
    void Execute(CertificateListInputs inputs);
    // The dialog's end: aborts the client and joins (the client then sends nothing more).
    void Stop();
    bool WorkerActive();

private:
    IAdminSettings* m_settings;
    duror::PeerPinStore* m_pins;
    WorkerNoteSink* m_sink;
    CertificateListView* m_view;

    std::mutex m_mutex;
    bool m_ended = true;
    bool m_ending = false;
    CSicctClient* m_client = nullptr;  // the run's client while it exists
    std::thread m_thread;
};
