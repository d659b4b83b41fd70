#pragma once
// Progress reports of the code that works for a dialog (the SICCT administration client, the
// CT-API wrapper, the dialogs' workers): one value type delivered through a sink. A note owns its
// payload; the sink may be called from any thread, the client's receive thread included.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class WorkerNoteKind {
    Log,           // code: string id, 125 (param = error code), 0 (prepared text), 1030 (record), -1 (icon = param)
    Busy,          // code 0 busy, 1 idle
    Progress,      // code: number of the packet just sent (from 1), param: its bytes
    Animation,     // code 1 start, 0 stop
    PacketSize,    // code: the download packet size
    Validity,      // validFrom / validTo of a certificate
    PeerMismatch,  // the terminal's certificate differs from the trusted one
};

// Log codes with a meaning of their own.
namespace NoteCode {
constexpr int PreparedText = 0;  // the line is the note's text
constexpr int SocketError = 125; // "WSA Error: 0x%x" of param
constexpr int Record = 1030;     // text followed by the bytes in hex
constexpr int Icon = -1;         // status icon, param 0 error, 1 success, 2 warning
constexpr int SendData = 2004;   // progress code "Sende Daten"
constexpr int Waiting = 2011;    // progress code "Warte auf Antwort vom Terminal"
}  // namespace NoteCode

namespace NoteIcon {
constexpr int Error = 0;
constexpr int Success = 1;
constexpr int Warning = 2;
}  // namespace NoteIcon

// Broken-down UTC time; years up to 9999 are kept as they are.
struct UtcTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};
bool operator<(const UtcTime& a, const UtcTime& b);
bool operator==(const UtcTime& a, const UtcTime& b);

struct WorkerNote {
    WorkerNoteKind kind = WorkerNoteKind::Log;
    int code = 0;
    int64_t param = 0;
    std::string text;            // UTF-8 (prepared text, record text)
    std::vector<uint8_t> bytes;  // record bytes
    std::optional<UtcTime> validFrom;
    std::optional<UtcTime> validTo;
    // PeerMismatch: the terminal and both fingerprints.
    std::string address;
    uint16_t port = 0;
    std::string fingerprint;        // the certificate presented now
    std::string storedFingerprint;  // the trusted one

    static WorkerNote Log(int id, int64_t param = 0);
    static WorkerNote Text(std::string text);  // code 0
    static WorkerNote Record(std::string text, std::vector<uint8_t> bytes = {});
    static WorkerNote Icon(int index);
    static WorkerNote Busy(bool busy);  // code 0 when busy, 1 when idle
    static WorkerNote Animation(bool on);
    static WorkerNote Progress(int packet, int64_t bytes);
    static WorkerNote PacketSize(int size);
    static WorkerNote Validity(std::optional<UtcTime> from, std::optional<UtcTime> to);
    static WorkerNote PeerMismatch(std::string address, uint16_t port, std::string fingerprint,
                                   std::string storedFingerprint);
};

class WorkerNoteSink {
public:
    virtual ~WorkerNoteSink() = default;
    // Called from any thread; must not block for long and must not call back into the sender.
    virtual void notify(WorkerNote note) = 0;
};

// Sends to sink when there is one.
inline void Notify(WorkerNoteSink* sink, WorkerNote note) {
    if (sink) sink->notify(std::move(note));
}
