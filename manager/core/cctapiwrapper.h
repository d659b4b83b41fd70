#pragma once
// The second way to a terminal: a CT-API library the administrator chose. The wrapper loads it,
// binds CT_init, CT_data and CT_close, opens a CT session, runs the GET STATUS queries of a
// diagnosis and the firmware download of USB and PC/SC terminals. Every step reports to the dialog
// through worker notes; no operation throws.
//
// Threads: one worker uses the wrapper. Each firmware packet's CT_data runs on a thread of its own
// and is abandoned when it passes its limit: a call into foreign code cannot be interrupted, so
// its thread is detached and the wrapper calls nothing more in that library and never unloads it.
// RequestStop() may be called from any thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "duror/common/ctapi.h"
#include "manager/core/csicctclient.h"
#include "manager/core/ctdatacall.h"
#include "manager/core/statusparser.h"
#include "manager/core/workernote.h"
#include "platform/dynamiclibrary.h"

class CCtApiWrapper {
public:
    static constexpr uint16_t kCtn = 1;
    static constexpr uint16_t kResponseSize = CtDataCall::kResponseSize;
    static constexpr size_t kCommandCapacity = 65549;
    static constexpr uint16_t kInitialPacketSize = 40;
    static constexpr uint16_t kDownloadPacketSize = 1024;
    static constexpr uint16_t kMaxPacketData = 65531;
    // Above this version word the fixed CLOSE CT SESSION carries tag 0x73, else 0x69.
    static constexpr uint16_t kVersion120 = 0x0114;

    CCtApiWrapper();
    ~CCtApiWrapper();
    CCtApiWrapper(const CCtApiWrapper&) = delete;
    CCtApiWrapper& operator=(const CCtApiWrapper&) = delete;

    // The dialog's sink (set after construction); null sends nothing.
    void SetNotifySink(WorkerNoteSink* sink) { m_notifyWnd = sink; }
    // The terminal's SICCT version word (major in the high byte).
    void SetVersion(uint16_t version) { m_version = version; }
    uint16_t Version() const { return m_version; }
    uint16_t Port() const { return m_port; }
    uint16_t PacketSize() const { return m_packetSize; }
    void SetPacketSize(uint16_t size) { m_packetSize = size; }
    // Sets the download packet size 1024 and tells the dialog (S(1024)).
    void SetDownloadPacketSize();

    // Loads the library at the absolute path (once; a second call keeps the first library and
    // binds again) and binds the three functions. False for a relative path, a file that does not
    // load, a missing function, and while an abandoned call into that library still runs.
    bool LoadDll(const std::string& path, uint16_t port, const std::string& text1 = {}, const std::string& text2 = {});
    bool IsLoaded() const { return m_pfnInit && m_pfnData && m_pfnClose; }

    // CT_init at port, then the session opening. True when both succeeded.
    bool InitCt(uint16_t port);
    // SELECT SICCT MODE, RESET CT, CLOSE CT SESSION, the session opening with the user's input.
    // True when no step failed (also when cancel stopped it early); a failed step closes.
    bool OpenSession(const CancelFlag* cancel);
    // Ends the CT-API connection opened by a successful CT_init; nothing when none is open.
    void CloseCt();
    // A CT_init succeeded and no CT_close followed yet.
    bool IsCtOpen() const { return m_ctOpen; }

    // Sends command id (-1: the given bytes) and copies the answer into response (at most
    // *responseLength bytes; *responseLength becomes the number copied). True when the answer has
    // at least 2 bytes and its first status byte is 0x90.
    bool Transmit(int id, const uint8_t* command = nullptr, uint32_t length = 0, uint8_t* response = nullptr,
                  uint32_t* responseLength = nullptr);
    bool TransmitHexText(char* text, uint8_t* response, uint32_t* responseLength);
    // Reads groups of two hexadecimal digits and a separator, writes the bytes over the start of
    // text and gives their number (also in *count).
    static int HexTextToBytes(char* text, int* count);
    // True for 0; else the result's line (when it has one) and false.
    bool ReportCtApiError(int result);

    // GET STATUS queries (fuId: the function unit as two upper-case hexadecimal digits). True when
    // the exchange succeeded and the answer was parsed.
    bool GetFirmwareVersion(FirmwareVersionInfo* record);
    bool GetFuList(FunctionUnitList* list, int16_t* byteCount);
    bool GetFuName(FunctionUnitName* record, const char* fuId);
    bool GetDisplayInfo(DisplayInfo* record, const char* fuId);
    bool GetKeypadInfo(KeypadInfo* record, const char* fuId);
    bool GetIccStatus(StatusDataObject* record, const char* fuId);
    bool GetIccCapabilities(InterfaceDataObject* record, const char* fuId);
    bool GetAtr(const char* fuId, std::string* atr);

    // The whole download: load, CT_init, session, DOWNLOAD INIT, the packets, DOWNLOAD FINISH, close.
    bool FirmwareDownload(const std::string& libraryPath, uint16_t port, const std::string& firmwarePath,
                          const CancelFlag* cancel);
    bool SendFirmwareFile(const std::string& path, const CancelFlag* cancel);
    // Prepares one DOWNLOAD DATA command (without Le); false (nothing prepared) above 65531 bytes.
    bool WrapDownloadData(const uint8_t* data, uint32_t n, bool last);
    // The command prepared last.
    std::span<const uint8_t> Command() const { return {m_command.data(), m_command.size()}; }

    // From any thread: wakes the reset wait (which then skips its closing line) and a packet wait
    // (which abandons the call as a time-out does).
    void RequestStop();
    // A packet call of this wrapper was abandoned: nothing more is called in the library.
    bool IsPoisoned() const { return m_poisoned; }
    // Abandoned packet calls still running in this process (main ends with _exit while any runs).
    static int AbandonedCalls();

    // Small helpers.
    static size_t CountTokens(const char* text);
    static bool FileOpens(const std::string& path);
    // The thread routine of a packet call: runs the call and marks it done.
    static void TransmitThreadProc(std::shared_ptr<CtDataCall> call);

private:
    void Note(WorkerNote note) { Notify(m_notifyWnd, std::move(note)); }
    bool BuildCommand(int id, const char* fuId, const uint8_t* command, uint32_t length);
    bool Exchange(int id, const char* fuId, const uint8_t* command, uint32_t length, uint8_t* response,
                  uint32_t* responseLength);
    bool Query(int id, const char* fuId, size_t bufferSize, int kind, StatusRecord record, int16_t* valueLength);
    void CloseSession();
    // Waits units of the reset wait; false when RequestStop woke it.
    bool ResetWait(int units);
    // Runs the prepared command on a packet thread. Outcome: 0.. CT-API result, or kAbandoned /
    // kNoThread; *answer and *answerLength from the block.
    int SendPacket(std::vector<uint8_t>* answer);
    static constexpr int kAbandoned = 1000;
    static constexpr int kNoThread = 1001;

    WorkerNoteSink* m_notifyWnd = nullptr;
    uint16_t m_version = 0;
    CtInitFunction m_pfnInit = nullptr;
    CtDataFunction m_pfnData = nullptr;
    CtCloseFunction m_pfnClose = nullptr;
    platform::DynamicLibrary m_hLibrary;
    std::string m_libraryKey;  // realpath of the loaded file
    uint16_t m_port = 0;
    std::vector<uint8_t> m_command;
    uint16_t m_packetSize = kInitialPacketSize;
    bool m_ctOpen = false;
    bool m_poisoned = false;

    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;
    std::atomic<bool> m_stop{false};
    std::shared_ptr<CtDataCall> m_current;  // the packet call now waited for, under m_stopMutex
};
