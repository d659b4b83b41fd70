#pragma once
// The diagnosis of one terminal on a worker thread: connect (network terminals: the SICCT client
// over TLS; the others: a CT-API library), read the firmware data and every function unit with
// its display, keypad, card-slot, interface and ATR data, close, and report each step to the
// dialog through notes and its view. The worker touches no widget; it hands copies of what it
// found to the view.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "duror/common/serviceinforecord.h"
#include "manager/core/diagnosisqueries.h"
#include "manager/core/diagnosisslot.h"
#include "manager/core/socketconn.h"
#include "manager/core/workernote.h"

class CSicctClient;
class CCtApiWrapper;

// What the dialog captured at the click, handed to the worker as values.
struct DiagnosisInputs {
    ServiceInfoRecord record{};  // the terminal's record (MAC prefix for the display text)
    std::string ip;               // "%i.%i.%i.%i" of the record
    uint32_t port = 0;            // TCP port (network) or the CT-API port number (others)
    uint8_t major = 0;            // after the rule 1.00 -> 1.03
    uint8_t minor = 0;
    int32_t connectionType = 0;
    uint8_t protocolId = 0;       // security protocol of the record
    bool useCtApi = false;
    std::string ctApiPath;        // the CT-API library (useCtApi)

    uint16_t VersionWord() const { return static_cast<uint16_t>((major << 8) | minor); }
};

class DiagnosisRun {
public:
    // client and sink outlive the run; view receives the worker's view calls.
    DiagnosisRun(CSicctClient& client, WorkerNoteSink* sink, DiagnosisView* view);
    ~DiagnosisRun();
    DiagnosisRun(const DiagnosisRun&) = delete;
    DiagnosisRun& operator=(const DiagnosisRun&) = delete;

    // Joins a previous worker (waiting at most diagnosisStartWaitMs for its end first), gives the
    // client the version and starts a worker on inputs.
    void Start(DiagnosisInputs inputs);
    // The user's cancel: the worker stops before its next query.
    void Cancel();
    // The dialog's end: cancel, wake the client and the library, wait at most boundMs for the
    // worker's end, join it and close a connection left over.
    void Stop(int boundMs);

    bool Idle() const { return m_idle.load(); }
    bool Cancelled() const { return m_cancel.load(); }
    bool Error() const { return m_error.load(); }
    // Marks a failed start (the dialog's library check); the worker is not started.
    void SetError(bool error) { m_error.store(error); }
    void SetIdle(bool idle) { m_idle.store(idle); }
    bool WorkerActive();

    // Steps 7 to 11 over queries (tests drive them with a fake). lan: the display text of step 9.
    void QueryTerminal(IDiagnosisQueries& queries, const DiagnosisInputs& in, bool lan);

private:
    void Worker(DiagnosisInputs inputs);
    void RunLan(const DiagnosisInputs& in);
    void RunCtApi(const DiagnosisInputs& in, CCtApiWrapper& wrapper);
    // Wakes the run's library wrapper, if any, out of a wait.
    void WakeWrapper();
    void Walk(IDiagnosisQueries& queries, const DiagnosisInputs& in, const FunctionUnitList& list, int count);
    bool Stopping() const { return m_error.load() || m_cancel.load(); }
    void Note(WorkerNote note) { Notify(m_sink, std::move(note)); }
    void Join(int boundMs);

    CSicctClient& m_client;
    WorkerNoteSink* m_sink;
    DiagnosisView* m_view;

    std::atomic<bool> m_idle{true};
    CancelFlag m_cancel{false};
    std::atomic<bool> m_error{false};
    std::atomic<bool> m_ending{false};  // the dialog ends: the worker sends nothing more

    SocketConn m_conn;  // worker's while it runs; the destructor's after the join

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_ended = true;                  // the worker has left its routine
    CCtApiWrapper* m_wrapper = nullptr;   // the worker's library wrapper while it exists
    std::thread m_thread;
};

// The terminal type shown for a diagnosis: below SICCT 1.20 the firmware record's type, else the
// text in the discretionary data (0xD7, length up to 110): 8 bytes from 22 for a version value of
// 12000 or more, else 15 bytes from 39, each cut at a zero; else "".
std::string DiagnosisTerminalType(const FirmwareVersionInfo& fw, uint16_t versionWord);
