#include "manager/core/firmwarerun.h"

#include <chrono>
#include <cstdio>

#include "manager/core/cctapiwrapper.h"
#include "platform/timing.h"

std::string FirmwareVersionLine(const char* versionText) {
    char line[300];
    std::snprintf(line, sizeof line, "CT Firmware Version: %.255s", versionText ? versionText : "");
    return line;
}

FirmwareRun::FirmwareRun(CSicctClient& client, WorkerNoteSink* sink, FirmwareView* view)
    : m_client(client), m_sink(sink), m_view(view) {}

FirmwareRun::~FirmwareRun() { Stop(platform::Timing().firmwareCloseWaitMs); }

bool FirmwareRun::WorkerActive() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_ended;
}

void FirmwareRun::Join(int boundMs) {
    if (!m_thread.joinable()) return;
    {
        // The bound covers a worker finishing its last step; the join waits for its end in any
        // case (a thread is never killed; a library call it is in returns first).
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::milliseconds(boundMs), [this] { return m_ended; });
    }
    m_thread.join();
}

void FirmwareRun::JoinPrevious() { Join(platform::Timing().firmwareStartWaitMs); }

void FirmwareRun::Start(FirmwareInputs inputs) {
    JoinPrevious();
    m_idle.store(false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = false;
    }
    m_thread = std::thread([this, in = std::move(inputs)]() mutable { Execute(std::move(in)); });
}

void FirmwareRun::Stop(int boundMs) {
    if (!m_thread.joinable()) return;
    m_ending.store(true);
    m_cancel.store(true);
    m_client.Abort();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_wrapper) m_wrapper->RequestStop();
    }
    Join(boundMs);
}

void FirmwareRun::Execute(FirmwareInputs in) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = false;
    }
    {
        // Used on the CT-API path only; its end unloads the library.
        CCtApiWrapper wrapper;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_wrapper = &wrapper;
        }
        bool reported = false;
        uint8_t protocolId = in.protocolId;
        if (m_client.IsConnected()) m_client.Disconnect(&m_conn);
        if (in.useCtApi) {
            RunCtApi(in, wrapper);
        } else {
            RunLan(in, &protocolId, &reported);
        }
        if (m_cancel.load()) {
            Note(WorkerNote::Log(kCancelledTextId));
            if (!m_error.load()) {
                Note(WorkerNote::Icon(NoteIcon::Warning));
                m_cancel.store(false);
                m_error.store(true);
                reported = true;
            }
        }
        if (!reported) Note(WorkerNote::Icon(m_error.load() ? NoteIcon::Error : NoteIcon::Success));
        Note(WorkerNote::Animation(false));
        Note(WorkerNote::Busy(false));
        if (m_view) m_view->RunEnded(protocolId);
        m_idle.store(true);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wrapper = nullptr;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_cv.notify_all();
}

void FirmwareRun::RunLan(const FirmwareInputs& in, uint8_t* protocolId, bool* reported) {
    m_conn = SocketConn{};
    // The version word as the terminal gives it (a 1.00 terminal keeps 1.00).
    m_client.SetVersion(static_cast<uint8_t>(in.version >> 8), static_cast<uint8_t>(in.version & 0xFF));
    if (m_view) m_view->EnableStart(false);
    m_error.store(!m_client.Connect(&m_conn, in.ip.c_str(), in.port, protocolId));
    if (m_view) m_view->EnableStart(true);
    if (!Stopping()) {
        // Only a session that opened is closed: a CLOSE after a failed opening would carry an
        // identifier of an earlier session.
        const bool opened = m_client.InitCtSession(&m_cancel);
        m_error.store(!opened);
        if (opened) {
            if (!Stopping()) {
                FirmwareVersionInfo fw;
                m_error.store(!m_client.GetFirmwareVersion(&fw, &m_cancel));
                if (!Stopping()) {
                    Note(WorkerNote::Text(FirmwareVersionLine(fw.VersionText)));
                    const bool old = fw.Version != -1 && fw.Version < kFinishVersion;
                    m_error.store(!m_client.DownloadInit(&m_cancel));
                    if (!Stopping()) {
                        m_error.store(!m_client.DownloadFirmwareFile(in.firmwarePath.c_str(), old, &m_cancel));
                        if (!old && !Stopping()) m_error.store(!m_client.DownloadFinish(&m_cancel));
                    }
                }
            }
            if (!m_ending.load() && !m_client.CloseCtSession(&m_cancel) && !m_error.load()) {
                Note(WorkerNote::Icon(NoteIcon::Warning));
                *reported = true;
            }
        }
    }
    m_client.Disconnect(&m_conn);
    m_client.SetCredentials("", {});
}

void FirmwareRun::RunCtApi(const FirmwareInputs& in, CCtApiWrapper& wrapper) {
    wrapper.SetNotifySink(m_sink);
    const auto port = static_cast<uint16_t>(in.ctApiPort);
    wrapper.SetVersion(in.version);
    wrapper.LoadDll(in.ctApiPath, port, "", "");
    wrapper.SetDownloadPacketSize();
    m_error.store(!wrapper.FirmwareDownload(in.ctApiPath, port, in.firmwarePath, &m_cancel));
}
