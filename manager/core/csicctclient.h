#pragma once
// The management application's own client for the administration commands of a SICCT network
// terminal: one TLS connection (TLS 1.0, 1.1 or 1.2 by security protocol id) with a receive thread
// that reassembles the terminal's answers, the CT session, the GET STATUS queries of a diagnosis,
// the firmware download and the certificate list write. Every step reports to the dialog through
// worker notes; no operation throws.
//
// Threads: the caller (a dialog's worker, or the GUI thread for the certificate list) builds,
// sends and waits; the receive thread reads and hands complete answers over under one lock.
// Only the caller sends. Abort() may be called from any thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "duror/common/tlsclient.h"
#include "manager/core/adminsettings.h"
#include "manager/core/securebuffer.h"
#include "manager/core/socketconn.h"
#include "manager/core/statusparser.h"
#include "manager/core/statuswords.h"
#include "manager/core/workernote.h"
#include "platform/autoresetevent.h"

namespace duror {
class PeerPinStore;
}

// The cancel flag of a dialog: true once the user cancelled. Null means not cancellable.
using CancelFlag = std::atomic<bool>;

class CSicctClient {
public:
    static constexpr uint16_t kDefaultPort = 4742;
    static constexpr size_t kReceiveBufferSize = 4096;
    static constexpr size_t kAnswerBufferSize = 1024;
    static constexpr size_t kMaxApdu = 65539;
    static constexpr uint16_t kMaxPacketSize = 65531;
    // Waiting for an answer: a 2011 note every 15 steps, cancel honoured from step 20, give up at 600.
    static constexpr int kWaitNoteSteps = 15;
    static constexpr int kWaitCancelSteps = 20;
    static constexpr int kWaitLimitSteps = 600;
    // The receive thread gives up after more than 60 silent steps.
    static constexpr int kIdleLimitSteps = 60;
    // String id of the line reporting a changed terminal certificate.
    static constexpr int kPeerChangedTextId = 4013;

    // settings: null reads the registry; pins: null keeps the pins in the current user's hive.
    explicit CSicctClient(IAdminSettings* settings = nullptr, duror::PeerPinStore* pins = nullptr);
    virtual ~CSicctClient();
    CSicctClient(const CSicctClient&) = delete;
    CSicctClient& operator=(const CSicctClient&) = delete;

    // The dialog's sink (set in its initialisation); null sends nothing.
    void SetNotifySink(WorkerNoteSink* sink) { m_notifyWnd.store(sink); }

    // ---- connection
    // The address of a terminal from strict dotted text, in network byte order. False for a text
    // that is not one, and for 0.0.0.0, 255.255.255.255 and multicast, which are never connected.
    static bool TerminalAddress(const char* text, uint32_t* ipNet);
    // port 0 means 4742; protocolId: the terminal's id, replaced (low byte) by a non-zero "Protocol-ID".
    bool Connect(SocketConn* conn, const char* address, uint32_t port, uint8_t* protocolId);
    // Ends the receive thread and closes the connection of conn. Always true.
    bool Disconnect(SocketConn* conn);
    // From any thread: wakes a connect, handshake or wait of this client, which then fails.
    void Abort();
    // Writes the envelope header of the next request (C_COMMAND, address 0, m_sequence++).
    void BuildEnvelopeHeader(uint32_t apduLength);
    // Writes the prepared request; bytes written, or 0 or less on failure. Frees the request.
    int Send();
    // The APDU of the next answer into buffer; *length is its capacity on entry.
    bool WaitForResponse(uint8_t* buffer, uint32_t* length, CancelFlag* cancel);
    bool StartReceiveThread();
    static int ReceiveThreadProc(CSicctClient* client);
    int ReceiveLoop();
    // Credentials (ISO-8859-1 bytes) for the next session opening; the client's copy of the
    // password is cleansed once the request is built. SetCredentials("", {}) forgets both.
    void SetCredentials(const std::string& user, const SecureBuffer& password);
    // The same with the password as text (tests). A template, so that SetCredentials("", {})
    // picks the buffer form above.
    template <typename = void>
    void SetCredentials(const std::string& user, const std::string& password) {
        SetCredentialBytes(user, reinterpret_cast<const uint8_t*>(password.data()), password.size());
    }
    bool GetError() const { return m_error.load(); }
    void SetVersion(uint8_t major, uint8_t minor);
    uint8_t Major() const { return m_major; }
    uint8_t Minor() const { return m_minor; }
    // The TLS library's oldest queued error text of this thread, or "".
    static std::string GetLastSslErrorText();

    // ---- commands
    // Prepares the request of string id, or of text when id is -1. False when nothing was built.
    bool BuildCommand(int id, const char* text);
    // Reports the message(s) of sw for a command kind; true when sw is not a success.
    bool ReportStatusWord(int kind, uint16_t sw);
    bool InitCtSession(CancelFlag* cancel);
    bool CloseCtSession(CancelFlag* cancel);
    bool GetFirmwareVersion(FirmwareVersionInfo* record, CancelFlag* cancel);
    // byteCount: bytes of the list value (two per function unit).
    bool GetFuList(FunctionUnitList* list, int16_t* byteCount, CancelFlag* cancel);
    // fuId: the function unit as two upper-case hexadecimal digits.
    bool GetFuName(FunctionUnitName* record, const char* fuId, CancelFlag* cancel);
    bool GetDisplayInfo(DisplayInfo* record, const char* fuId, CancelFlag* cancel);
    bool GetKeypadInfo(KeypadInfo* record, const char* fuId, CancelFlag* cancel);
    bool GetIccStatus(StatusDataObject* record, const char* fuId, CancelFlag* cancel);
    bool GetIccCapabilities(InterfaceDataObject* record, const char* fuId, CancelFlag* cancel);
    bool GetAtr(const char* fuId, std::string* atr, CancelFlag* cancel);
    void ShowDiagnosisText(CancelFlag* cancel);
    // RESET CT without waiting for an answer.
    void RestartCt();

    // The session id of a session opening's answer (its APDU, status word included) as the text of
    // SessionId(); "" when the answer names none.
    void ParseSessionId(const uint8_t* answer, uint32_t length);

    // ---- downloads
    bool DownloadInit(CancelFlag* cancel);
    bool ParseDownloadInitResponse(const uint8_t* answer, uint32_t length);
    bool BuildDownloadData(const uint8_t* data, uint32_t n, bool last);
    bool DownloadFirmwareFile(const char* path, bool oldTerminal, CancelFlag* cancel);
    bool DownloadFinish(CancelFlag* cancel);
    bool WriteCertificateList(const uint8_t* data, int32_t length);

    // ---- state
    uint16_t PacketSize() const { return m_packetSize; }
    void SetPacketSize(uint16_t size) { m_packetSize = size; }
    const std::string& SessionId() const { return m_sessionId; }
    void SetSessionId(const std::string& id) { m_sessionId = id; }
    uint16_t Sequence() const { return m_sequence; }
    void SetSequence(uint16_t sequence) { m_sequence = sequence; }
    // The request prepared for the next Send (header and APDU); empty after a send.
    std::span<const uint8_t> PreparedRequest() const { return {m_sendBuffer.data(), m_sendBuffer.size()}; }
    bool IsConnected() const { return m_pConn != nullptr; }

private:
    void SetCredentialBytes(const std::string& user, const uint8_t* password, size_t n);
    void Note(WorkerNote note) { Notify(m_notifyWnd.load(), std::move(note)); }
    bool FailConnect(int id, bool icon, bool idle);
    bool PrepareRequest(const uint8_t* apdu, size_t n);
    void ClearReceiveBuffer();
    void ClearUnlessAnswerWaiting();
    void StopReceiveThread();
    // Ends a connection whose stream position is lost (part of a message came, the rest did not):
    // the next answer would be read as that message's missing body. Sends and waits then fail.
    void EndLostStream();
    void HandleMessage(const uint8_t* message, size_t n);
    bool Pause(int ms);
    // Waits ms unless the client is aborted first; false when aborted.
    bool Delay(int ms);
    bool Query(int id, const char* fuId, int parseKind, StatusRecord record, CancelFlag* cancel,
               bool cancelOnSendFailure, int16_t* valueLength);
    std::string CommandText(int id, const char* fuId) const;

    IAdminSettings* m_settings;
    std::unique_ptr<IAdminSettings> m_ownSettings;
    duror::PeerPinStore* m_pins;
    std::unique_ptr<duror::PeerPinStore> m_ownPins;
    std::atomic<WorkerNoteSink*> m_notifyWnd{nullptr};  // read by the receive thread too

    SocketConn* m_pConn = nullptr;
    duror::TlsClient m_tlsClient;
    bool m_tlsObject = false;  // a TLS object was made for the current connection

    uint8_t m_header[10] = {};  // envelope header of the next request
    std::string m_sessionId;
    std::string m_user;
    SecureBuffer m_password;
    uint8_t m_major = 0;
    uint8_t m_minor = 0;
    uint32_t m_sendLength = 0;
    std::atomic<bool> m_error{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_tls{false};
    SecureBuffer m_sendBuffer;
    uint16_t m_sequence = 0;
    uint16_t m_packetSize = 0;

    // Shared with the receive thread under m_rxMutex.
    std::mutex m_rxMutex;
    std::condition_variable m_rxCv;
    bool m_ready = false;           // an answer is waiting in m_receiveBuffer
    bool m_receiverEnded = true;    // no receive thread runs
    bool m_aborted = false;
    bool m_partial = false;         // the receive thread holds part of a message
    int32_t m_expectedSequence = -1;  // sequence number of the request sent last, -1 none
    uint32_t m_answerLength = 0;
    uint8_t m_receiveBuffer[kReceiveBufferSize] = {};

    platform::AutoResetEvent m_stopEvent;  // wakes the receive thread
    std::thread m_receiveThread;
};
