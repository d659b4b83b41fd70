/*
 * Plays the terminal's side of the administration commands: a command body goes in, and data with
 * a two-byte status word comes out. Respond records the body and hands it to AnswerFor, which
 * picks the reaction by the INS byte and holds m_Mutex while SessionOpen, SessionClose and
 * DownloadData read and change the shared state. These three must therefore not lock again. Only
 * closing looks at whether a session is open; the other commands are answered without one. The
 * getters return copies taken under the same lock.
 */
#include "testing/sicct_admin_sim/terminal_model.h"

namespace adminsim {

const Bytes kOk{0x90, 0x00};

// The length is one plain byte, so this suits short values; BerTlv handles those of 128 bytes and
// more.
Bytes Tlv(uint8_t tag, const Bytes& value) {
    Bytes out{tag, static_cast<uint8_t>(value.size())};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// Lengths up to 65535 fit: 5 gives 05, 200 gives 81 C8 and 300 gives 82 01 2C, the last byte
// coming from the shared push below.
Bytes BerTlv(uint8_t tag, const Bytes& value) {
    Bytes out{tag};
    const size_t n = value.size();
    if (n >= 0x100) out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8)});
    else if (n >= 0x80) out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

namespace {

const Bytes kBadIns{0x6D, 0x00};
const Bytes kBadParameter{0x6A, 0x00};
const Bytes kBadObject{0x6A, 0x80};

// Reads a BER length at b[*at] and moves past it; false when it does not fit in b.
bool ReadBerLength(const Bytes& b, size_t* at, size_t* n) {
    if (*at >= b.size()) return false;
    const uint8_t first = b[*at];
    // Only the forms 81 and 82 carry extra length bytes; other first bytes from 80 up are refused.
    // For 82 01 2C the result is 300 and *at moves by 3. On failure both outputs keep their
    // values.
    const size_t extra = first == 0x81 ? 1 : first == 0x82 ? 2 : 0;
    if (first >= 0x80 && extra == 0) return false;
    if (*at + 1 + extra > b.size()) return false;
    *n = extra == 0 ? first : extra == 1 ? b[*at + 1] : static_cast<size_t>(b[*at + 1]) << 8 | b[*at + 2];
    *at += 1 + extra;
    return true;
}

// Default GET STATUS answers of a small terminal: a display 0x40 and one card slot 0x01.
Bytes StatusAnswer(uint8_t p1, uint8_t p2) {
    // P2 picks the data object; P1 matters only for A1.
    switch (p2) {
        // The length 0A is written by hand and covers both five-character texts, so it must change
        // with them.
        case 0x46: return Concat({{0x46, 0x0A}, Text("ZUVUD"), Text("10014"), kOk});
        case 0x81: return Concat({Tlv(0x81, {0x01, 0x01, 0x40, 0x40}), kOk});
        // For P1 = 01 the name takes 13 04 and four characters, the unit 84 01 01, so the object
        // starts A1 09. A P1 other than 40 and 01 is answered as "FU".
        case 0xA1: {
            const std::string name = p1 == 0x40 ? "Display" : p1 == 0x01 ? "ICC1" : "FU";
            return Concat({Tlv(0xA1, Concat({Tlv(0x13, Text(name)), Tlv(0x84, {p1 == 0x40 ? uint8_t{0x40} : p1})})),
                           kOk});
        }
        case 0x67:
            return Concat({Tlv(0x67, Concat({Tlv(0x80, {0x10}), Tlv(0x81, {0x02}), Tlv(0x82, {0x28, 0x00}),
                                             Tlv(0x83, {0x04}), Tlv(0x84, {0x11}), Tlv(0x85, {0x00}),
                                             Tlv(0x85, {0x01})})),
                           kOk});
        case 0x6A:
            return Concat({Tlv(0x6A, Concat({Tlv(0x80, {10}), Tlv(0x82, {1}), Tlv(0x83, {1}), Tlv(0x86, {2})})), kOk});
        case 0x80: return Concat({Tlv(0x80, {0x05}), kOk});
        case 0x66: return Concat({Tlv(0x66, Concat({Tlv(0x80, {0x01}), Tlv(0x84, {0x03}), Tlv(0x87, {0x01, 0x00})})), kOk});
        default: return kBadParameter;
    }
}

}  // namespace

TerminalModel::TerminalModel() {
    for (uint8_t i = 1; i <= 12; ++i) m_SessionId.push_back(i);
}

// Changes two things: AnswerFor handles 20, 58 and 29 in its first switch, and DownloadData
// expects no Le.
void TerminalModel::SetCtApiMode(bool on) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_CtApi = on;
}

void TerminalModel::SetAnonymous(bool on) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Anonymous = on;
}

void TerminalModel::SetCredentials(const std::string& user, const std::string& password) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_User = user;
    m_Password = password;
}

// Also affects a session already open, because SessionClose compares with the value current at
// that time.
void TerminalModel::SetSessionId(const Bytes& id) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_SessionId = id;
}

// k counts every packet since construction, malformed ones included; the count does not restart
// with a new download.
void TerminalModel::SetPacketError(int k, const Bytes& sw) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_PacketErrors[k] = sw;
}

// The lock is released before AnswerFor takes it, since std::mutex cannot be locked twice by one
// thread. Recording first keeps bodies that are then refused.
Bytes TerminalModel::Respond(const Bytes& body) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Apdus.push_back(body);
    }
    return AnswerFor(body);
}

Bytes TerminalModel::AnswerFor(const Bytes& body) {
    if (body.size() < 4) return kBadIns;
    const uint8_t ins = body[1], p1 = body[2], p2 = body[3];
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_CtApi) {
        switch (ins) {
            case 0x20: return kOk;  // SELECT SICCT MODE
            case 0x58:              // the library's own session opening with the user's input
                ++m_Opened;
                m_SessionOpen = true;
                return kOk;
            case 0x29:  // the fixed CLOSE CT SESSION
                // Closing with no session open still succeeds here but is not counted; neither
                // credentials nor the session id are checked in this mode.
                if (m_SessionOpen) ++m_Closed;
                m_SessionOpen = false;
                return kOk;
            default: break;
        }
    }
    switch (ins) {
        case 0x28: return SessionOpen(body);
        case 0x29: return SessionClose(body);
        case 0x13: return StatusAnswer(p1, p2);
        case 0x11:
            if (p2 == 0x01) return Concat({{0x5F, 0x51, 0x03, 0x3B, 0x9F, 0x96}, kOk});
            return kOk;  // RESET CT
        case 0x17: ++m_Display; return kOk;
        // The length 07 covers 04 01 01 and 04 02 04 00.
        case 0x24: return Concat({{0x73, 0x07, 0x04, 0x01, 0x01, 0x04, 0x02, 0x04, 0x00}, kOk});
        case 0x25: return DownloadData(body);
        case 0x26:
            // Only this exact body counts as the finish; anything else with INS 26 is recorded as
            // a data packet.
            if (body == Bytes{0x80, 0x26, 0x00, 0x00, 0x00}) {
                ++m_Finish;
                return kOk;
            }
            return DownloadData(body);
        case 0x23: {
            // 80 23 C0 05 Lc list: Lc one byte, or 00 and two bytes high first.
            if (body.size() < 6) return kBadObject;
            // A Lc of 03 means three bytes from offset 5 and a body of 8; 00 01 2C means 300 bytes
            // from offset 7 and a body of 307. A trailing Le makes the size wrong and is refused.
            size_t n = body[4], at = 5;
            if (n == 0 && body.size() >= 7) {
                n = static_cast<size_t>(body[5]) << 8 | body[6];
                at = 7;
            }
            if (body.size() != at + n) return kBadObject;
            m_CertLists.emplace_back(body.begin() + static_cast<long>(at), body.end());
            return kOk;
        }
        default: return kBadIns;
    }
}

Bytes TerminalModel::SessionOpen(const Bytes& b) {
    // 80 28 00 00 Lc tag len 13 u user 13 p password 13 00 Le
    size_t i = 7;
    // Reads one 13-tagged element at i and moves past it. A three-byte user takes offsets 7 to 11,
    // so the password element starts at 12.
    auto element = [&](std::string* out) {
        if (i + 2 > b.size() || b[i] != 0x13) return false;
        const size_t n = b[i + 1];
        if (i + 2 + n > b.size()) return false;
        out->assign(b.begin() + static_cast<long>(i + 2), b.begin() + static_cast<long>(i + 2 + n));
        i += 2 + n;
        return true;
    };
    std::string user, password;
    if (b.size() < 9 || !element(&user) || !element(&password)) return kBadObject;
    // Recorded before the check, so refused users appear in UsersTried too, but malformed requests
    // do not.
    m_Users.push_back(user);
    const bool anonymous = m_Anonymous && user.empty() && password.empty();
    if (!anonymous && user != m_User) return {0x64, 0x01};
    if (!anonymous && password != m_Password) return {0x64, 0x02};
    ++m_Opened;
    m_SessionOpen = true;
    // The answer reuses the request's tag. With the default id the content is 4 + 2 + 12 = 18
    // bytes, length 12 hex, in the layout SessionClose expects back.
    const uint8_t tag = b[5];
    return Concat({BerTlv(tag, Concat({{0x13, 0x00, 0x13, 0x00}, BerTlv(0x13, m_SessionId)})), kOk});
}

Bytes TerminalModel::SessionClose(const Bytes& b) {
    // 80 29 00 00 Lc (one byte, or 00 and two) tag len 13 00 13 00 13 n id, lengths in BER; every
    // length must match the bytes that follow exactly.
    if (!m_SessionOpen) return {0x62, 0x00};
    if (b.size() < 6) return kBadObject;
    // With the default id and one-byte lengths, Lc is 14 hex (20) and the body has 25 bytes: tag
    // at 5, content from 7, id from 13.
    size_t lc = b[4], at = 5;
    if (lc == 0 && b.size() >= 7) {
        lc = static_cast<size_t>(b[5]) << 8 | b[6];
        at = 7;
    }
    if (lc == 0 || b.size() != at + lc) return kBadObject;
    size_t objectLength = 0, idLength = 0;
    ++at;  // the data object's tag
    if (!ReadBerLength(b, &at, &objectLength) || at + objectLength != b.size()) return kBadObject;
    if (b.size() < at + 5 || b[at] != 0x13 || b[at + 1] != 0x00 || b[at + 2] != 0x13 || b[at + 3] != 0x00 ||
        b[at + 4] != 0x13)
        return kBadObject;
    at += 5;
    if (!ReadBerLength(b, &at, &idLength) || at + idLength != b.size()) return kBadObject;
    const Bytes id(b.begin() + static_cast<long>(at), b.end());
    // A wrong id leaves the session open and uncounted, so a later close with the right id still
    // works.
    if (id != m_SessionId) return {0x64, 0x03};
    ++m_Closed;
    m_SessionOpen = false;
    return kOk;
}

Bytes TerminalModel::DownloadData(const Bytes& b) {
    Packet p;
    p.ins = b.size() > 1 ? b[1] : 0;
    p.apduLength = b.size();
    // Three forms: Lc 73 n data 00 | Lc 73 81 n data 00 | 00 Lc2 73 82 n2 data 01 00, each
    // without its Le (one byte, two in the long form) in CT-API mode.
    const size_t le = m_CtApi ? 0 : 1;
    // Lc counts everything after itself except Le. Three data bytes give Lc 05 and 11 bytes in
    // all; 200 use the 81 form, with Lc CB (203) and 209 bytes in all.
    if (b.size() >= 7 + le && b[4] != 0x00 && b[5] == 0x73) {
        size_t n = b[6], at = 7;
        if (b[6] == 0x81 && b.size() >= 9) {
            n = b[7];
            at = 8;
        }
        if (b.size() == at + n + le && b[4] == at - 5 + n) {
            p.data.assign(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
            p.wellFormed = true;
        }
    } else if (b.size() >= 11 + 2 * le && b[4] == 0x00 && b[7] == 0x73 && b[8] == 0x82) {
        const size_t lc = static_cast<size_t>(b[5]) << 8 | b[6];
        const size_t n = static_cast<size_t>(b[9]) << 8 | b[10];
        // The 4 are 73, 82 and the two length bytes. For 1024 data bytes Lc is 1028 and the body
        // has 1037 bytes, or 1035 in CT-API mode.
        if (lc == n + 4 && b.size() == 11 + n + 2 * le) {
            p.data.assign(b.begin() + 11, b.begin() + static_cast<long>(11 + n));
            p.wellFormed = true;
        }
    }
    // Malformed packets are stored as well, with empty data, so the size after the push is this
    // packet's number from 1.
    m_Packets.push_back(p);
    const auto it = m_PacketErrors.find(static_cast<int>(m_Packets.size()));
    // A set error does not undo the recording: if packet 2 is refused and sent again, the repeat
    // is packet 3 and Firmware holds its data twice.
    if (it != m_PacketErrors.end()) return it->second;
    return p.wellFormed ? kOk : kBadObject;
}

std::vector<Packet> TerminalModel::Packets() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Packets;
}

Bytes TerminalModel::Firmware() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    Bytes out;
    for (const Packet& p : m_Packets) out.insert(out.end(), p.data.begin(), p.data.end());
    return out;
}

int TerminalModel::FinishCount() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Finish;
}

std::vector<Bytes> TerminalModel::CertificateLists() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_CertLists;
}

std::vector<Bytes> TerminalModel::Apdus() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Apdus;
}

int TerminalModel::SessionsOpened() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Opened;
}

int TerminalModel::SessionsClosed() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Closed;
}

std::vector<std::string> TerminalModel::UsersTried() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Users;
}

int TerminalModel::DisplayTexts() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Display;
}

}  // namespace adminsim
