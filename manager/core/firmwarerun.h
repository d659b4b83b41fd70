#pragma once
// A firmware download on a worker thread: over the SICCT client to a network terminal (connect,
// session, version, DOWNLOAD INIT, the packets, DOWNLOAD FINISH unless the terminal is old, close)
// or over a CT-API library for the other terminals, and the run's end with its status icon. The
// worker touches no widget: it reports through notes and the few calls of FirmwareView.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "manager/core/csicctclient.h"
#include "manager/core/socketconn.h"
#include "manager/core/workernote.h"

class CCtApiWrapper;

// What the dialog captured at the click, handed to the worker as values.
struct FirmwareInputs {
    std::string firmwarePath;
    bool useCtApi = false;
    std::string ip;
    uint32_t port = 0;         // TCP port (network terminals)
    uint8_t protocolId = 0;    // security protocol id (network terminals)
    uint16_t version = 0;      // SICCT version word, major in the high byte
    std::string ctApiPath;     // CT-API library, absolute (CT-API terminals)
    int32_t ctApiPort = 0;     // the port field's number (CT-API terminals)
};

// The worker's calls to its dialog, each run on the dialog's thread in the worker's order.
class FirmwareView {
public:
    virtual ~FirmwareView() = default;
    // The start button around the connection attempt.
    virtual void EnableStart(bool on) = 0;
    // The run's end, after its last notes: protocolId is the byte the connection may have replaced.
    virtual void RunEnded(uint8_t protocolId) = 0;
};

class FirmwareRun {
public:
    // The terminal's version at or above which DOWNLOAD FINISH follows the packets.
    static constexpr int32_t kFinishVersion = 10014;
    static constexpr int kCancelledTextId = 1999;

    // client and sink outlive the run; view receives the worker's view calls.
    FirmwareRun(CSicctClient& client, WorkerNoteSink* sink, FirmwareView* view);
    ~FirmwareRun();
    FirmwareRun(const FirmwareRun&) = delete;
    FirmwareRun& operator=(const FirmwareRun&) = delete;

    // Waits at most firmwareStartWaitMs for a previous worker's end and joins it.
    void JoinPrevious();
    // Starts a worker on inputs (idle is cleared first).
    void Start(FirmwareInputs inputs);
    // The whole run on the calling thread (the worker's routine).
    void Execute(FirmwareInputs inputs);
    // The dialog's end: cancel, abort the client, wake the library, wait at most boundMs, join.
    void Stop(int boundMs);

    CancelFlag& Cancel() { return m_cancel; }
    bool Idle() const { return m_idle.load(); }
    void SetIdle(bool idle) { m_idle.store(idle); }
    bool Error() const { return m_error.load(); }
    void SetError(bool error) { m_error.store(error); }
    bool WorkerActive();

private:
    void RunLan(const FirmwareInputs& in, uint8_t* protocolId, bool* reported);
    void RunCtApi(const FirmwareInputs& in, CCtApiWrapper& wrapper);
    bool Stopping() const { return m_error.load() || m_cancel.load(); }
    void Note(WorkerNote note) { Notify(m_sink, std::move(note)); }
    void Join(int boundMs);

    CSicctClient& m_client;
    WorkerNoteSink* m_sink;
    FirmwareView* m_view;

    std::atomic<bool> m_idle{true};
    CancelFlag m_cancel{false};
    std::atomic<bool> m_error{false};
    std::atomic<bool> m_ending{false};  // the dialog ends: nothing more is sent to the terminal

    SocketConn m_conn;

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_ended = true;
    CCtApiWrapper* m_wrapper = nullptr;
    std::thread m_thread;
};

// The firmware version line of the log: "CT Firmware Version: %s" of at most 255 characters.
std::string FirmwareVersionLine(const char* versionText);
