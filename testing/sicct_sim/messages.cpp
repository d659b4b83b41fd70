// Envelope, event and script-step builders of the simulator.
#include <algorithm>

#include "testing/sicct_sim/sicct_sim.h"

namespace sicctsim {

Step Write(Bytes bytes) {
    Step s;
    s.kind = Step::Kind::Write;
    s.bytes = std::move(bytes);
    return s;
}

Step Delay(int ms) {
    Step s;
    s.kind = Step::Kind::Delay;
    s.ms = ms;
    return s;
}

Step Close(bool closeNotify) {
    Step s;
    s.kind = Step::Kind::Close;
    s.closeNotify = closeNotify;
    return s;
}

Step Reset() {
    Step s;
    s.kind = Step::Kind::Reset;
    return s;
}

Step Silence() {
    Step s;
    s.kind = Step::Kind::SilenceForever;
    return s;
}

// Sorts a copy of the offsets, so callers may give them in any order. The pieces joined together
// give the message again, and there is at least one Write. For 15 bytes and offsets {10, 1, 10}
// the pieces are 1, 9 and 5 bytes long.
Script SplitWrites(const Bytes& message, const std::vector<size_t>& offsets, int gapMs) {
    Script out;
    size_t start = 0;
    std::vector<size_t> cuts = offsets;
    std::sort(cuts.begin(), cuts.end());
    for (size_t cut : cuts) {
        // Skips 0, duplicates and cuts at or past the end: they would give an empty piece or reach
        // beyond the message.
        if (cut <= start || cut >= message.size()) continue;
        out.push_back(Write(Bytes(message.begin() + static_cast<long>(start), message.begin() + static_cast<long>(cut))));
        if (gapMs > 0) out.push_back(Delay(gapMs));
        start = cut;
    }
    out.push_back(Write(Bytes(message.begin() + static_cast<long>(start), message.end())));
    return out;
}

Step Merged(const std::vector<Bytes>& messages) {
    Bytes all;
    for (const Bytes& m : messages) all.insert(all.end(), m.begin(), m.end());
    return Write(std::move(all));
}

// All fields are big-endian. lengthField is not compared with body.size(), so the two may differ:
// 0x00010000 is written as 00 01 00 00 whatever body holds.
Bytes EnvelopeWithLength(uint8_t type, uint16_t address, uint16_t sequence, uint32_t lengthField, const Bytes& body) {
    Bytes out{type,
              static_cast<uint8_t>(address >> 8),
              static_cast<uint8_t>(address),
              static_cast<uint8_t>(sequence >> 8),
              static_cast<uint8_t>(sequence),
              0,
              static_cast<uint8_t>(lengthField >> 24),
              static_cast<uint8_t>(lengthField >> 16),
              static_cast<uint8_t>(lengthField >> 8),
              static_cast<uint8_t>(lengthField)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Envelope(uint8_t type, uint16_t address, uint16_t sequence, const Bytes& body) {
    return EnvelopeWithLength(type, address, sequence, static_cast<uint32_t>(body.size()), body);
}

Bytes Answer(const RecordedMessage& command, const Bytes& body) {
    return Envelope(0x83, command.address, command.sequence, body);
}

Bytes AnswerWithNumber(const RecordedMessage& command, uint16_t sequence, const Bytes& body) {
    return Envelope(0x83, command.address, sequence, body);
}

// The code is the first body byte, so the length field is data.size() + 1: flag 0x11 in
// ProtocolErrorEvent gives body 86 00 11 and length 3.
Bytes Event(uint8_t code, const Bytes& data) {
    Bytes body{code};
    body.insert(body.end(), data.begin(), data.end());
    return Envelope(0x50, 0, 0, body);
}

Bytes KeepaliveEvent() { return Event(0x80); }
Bytes SignOffEvent() { return Event(0x81); }
Bytes CardEvent(bool inserted) { return Event(inserted ? 0x84 : 0x85); }
Bytes ProtocolErrorEvent(uint8_t flag) { return Event(0x86, {0x00, flag}); }

// A body too short to hold a fixed byte does not match, while wildcard positions may be absent:
// {0x20, 0x13, -1, -1} matches the two-byte body 20 13.
bool CommandKey::Matches(const Bytes& body) const {
    const int want[4] = {cla, ins, p1, p2};
    for (size_t i = 0; i < 4; ++i) {
        if (want[i] < 0) continue;
        if (body.size() <= i || body[i] != want[i]) return false;
    }
    return true;
}

// Each comparison adds 0 or 1, so {0x20, 0x13, -1, -1} gives 2. Conn::Lookup ranks matching keys
// by this number.
int CommandKey::Specificity() const { return (cla >= 0) + (ins >= 0) + (p1 >= 0) + (p2 >= 0); }

}  // namespace sicctsim
