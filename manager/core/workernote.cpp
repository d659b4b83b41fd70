/*
 * Builds the notes that workers send to a sink and gives broken-down times an order. Each factory
 * starts from a default note and sets the kind and the fields it uses, so the remaining fields
 * keep their defaults. Text, Record and Icon are built through Log and share its kind, so a
 * receiver must tell them apart by their code.
 */
#include "manager/core/workernote.h"

#include <tuple>

namespace {
// The tuple holds references into t and is compared field by field from year down to second, so
// 2024-12-31 sorts before 2025-01-01. It must not outlive t.
auto Key(const UtcTime& t) { return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second); }
}  // namespace

bool operator<(const UtcTime& a, const UtcTime& b) { return Key(a) < Key(b); }
bool operator==(const UtcTime& a, const UtcTime& b) { return Key(a) == Key(b); }

WorkerNote WorkerNote::Log(int id, int64_t param) {
    WorkerNote n;
    n.kind = WorkerNoteKind::Log;
    n.code = id;
    n.param = param;
    return n;
}

WorkerNote WorkerNote::Text(std::string text) {
    WorkerNote n = Log(NoteCode::PreparedText);
    n.text = std::move(text);
    return n;
}

WorkerNote WorkerNote::Record(std::string text, std::vector<uint8_t> bytes) {
    WorkerNote n = Log(NoteCode::Record);
    n.text = std::move(text);
    n.bytes = std::move(bytes);
    return n;
}

WorkerNote WorkerNote::Icon(int index) { return Log(NoteCode::Icon, index); }

WorkerNote WorkerNote::Busy(bool busy) {
    WorkerNote n;
    n.kind = WorkerNoteKind::Busy;
    // The sense is the reverse of Animation's: true gives 0 here and 1 there.
    n.code = busy ? 0 : 1;
    return n;
}

WorkerNote WorkerNote::Animation(bool on) {
    WorkerNote n;
    n.kind = WorkerNoteKind::Animation;
    n.code = on ? 1 : 0;
    return n;
}

WorkerNote WorkerNote::Progress(int packet, int64_t bytes) {
    WorkerNote n;
    n.kind = WorkerNoteKind::Progress;
    n.code = packet;
    n.param = bytes;
    return n;
}

WorkerNote WorkerNote::PacketSize(int size) {
    WorkerNote n;
    n.kind = WorkerNoteKind::PacketSize;
    n.code = size;
    return n;
}

WorkerNote WorkerNote::Validity(std::optional<UtcTime> from, std::optional<UtcTime> to) {
    WorkerNote n;
    n.kind = WorkerNoteKind::Validity;
    n.validFrom = from;
    n.validTo = to;
    return n;
}

WorkerNote WorkerNote::PeerMismatch(std::string address, uint16_t port, std::string fingerprint,
                                    std::string storedFingerprint) {
    WorkerNote n;
    n.kind = WorkerNoteKind::PeerMismatch;
    n.address = std::move(address);
    n.port = port;
    n.fingerprint = std::move(fingerprint);
    n.storedFingerprint = std::move(storedFingerprint);
    return n;
}
