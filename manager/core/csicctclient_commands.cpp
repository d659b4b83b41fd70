// Command layer of the administration client: requests from the string table's hexadecimal
// texts, status words, the CT session and the GET STATUS queries of a diagnosis.
#include <cstdio>
#include <cstring>
#include <vector>

#include "duror/common/sicctenvelope.h"
#include "manager/core/csicctclient.h"
#include "manager/core/hextext.h"
#include "manager/core/stringtable.h"
#include "platform/timing.h"

namespace {

using hextext::CountTokens;
using hextext::ParseHex;
using hextext::Trim;

// A BER length: one byte below 0x80, else 81 n or 82 n-high n-low.
void AppendBerLength(std::vector<uint8_t>* out, size_t n) {
    if (n >= 0x100) {
        out->push_back(0x82);
        out->push_back(static_cast<uint8_t>(n >> 8));
    } else if (n >= 0x80) {
        out->push_back(0x81);
    }
    out->push_back(static_cast<uint8_t>(n));
}

// Joins the last two bytes, high byte first: 0x90 0x00 gives 0x9000. The length must be at least
// 2, which every caller checks first, since length - 2 would wrap around otherwise.
uint16_t StatusWord(const uint8_t* answer, uint32_t length) {
    return static_cast<uint16_t>(answer[length - 2] << 8 | answer[length - 1]);
}

// Tag of the session data objects: 0x73 for version 1.3 only.
uint8_t SessionTag(uint8_t major, uint8_t minor) { return major == 1 && minor == 3 ? 0x73 : 0x69; }

}  // namespace

// Waits on the receive thread's condition variable, with m_aborted as the predicate, so a
// notification for an arriving answer does not end the pause early. An abort that is already set
// returns false at once. The lock is released while waiting, so the receive thread is not held up.
bool CSicctClient::Delay(int ms) {
    std::unique_lock<std::mutex> lock(m_rxMutex);
    return !m_rxCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_aborted; });
}

// Replaces only the first "%s", and does so by plain text replacement, so the table text is never
// used as a format string. A null fuId leaves the place empty, and text without a placeholder is
// returned unchanged.
std::string CSicctClient::CommandText(int id, const char* fuId) const {
    std::string text = StringTable::Load(static_cast<uint32_t>(id));
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, fuId ? fuId : "");
    return text;
}

bool CSicctClient::BuildCommand(int id, const char* text) {
    const std::string command =
        id == -1 ? std::string(text ? text : "") : StringTable::Load(static_cast<uint32_t>(id));
    std::vector<uint8_t> apdu;
    if (!ParseHex(Trim(command), &apdu, kMaxApdu)) return false;
    if (id == 104) {
        // CLOSE CT SESSION carries the session data object: empty user and password, then the id.
        // Lengths from 0x80 on take the BER long form, and Lc past 255 bytes the extended form
        // (00 and two bytes), so that an id of any length the INIT answer can carry is closed.
        std::vector<uint8_t> sessionId;
        if (!ParseHex(Trim(m_sessionId), &sessionId, kMaxApdu)) return false;
        std::vector<uint8_t> elements = {0x13, 0x00, 0x13, 0x00, 0x13};
        AppendBerLength(&elements, sessionId.size());
        elements.insert(elements.end(), sessionId.begin(), sessionId.end());
        std::vector<uint8_t> object = {SessionTag(m_major, m_minor)};
        AppendBerLength(&object, elements.size());
        object.insert(object.end(), elements.begin(), elements.end());
        if (object.size() > 0xFFFF) return false;
        if (object.size() > 0xFF) {
            apdu.push_back(0x00);
            apdu.push_back(static_cast<uint8_t>(object.size() >> 8));
        }
        apdu.push_back(static_cast<uint8_t>(object.size()));
        apdu.insert(apdu.end(), object.begin(), object.end());
    }
    return PrepareRequest(apdu.data(), apdu.size());
}

bool CSicctClient::ReportStatusWord(int kind, uint16_t sw) {
    const StatusWordReport report = StatusWordMessages(kind, sw);
    for (int id : report.messageIds) Note(WorkerNote::Log(id));
    return report.error;
}

bool CSicctClient::InitCtSession(CancelFlag* cancel) {
    const size_t u = m_user.size(), p = m_password.size();
    if (u + p > 241) {
        m_password.Cleanse();
        m_error = true;
        return false;
    }
    const uint8_t tag = SessionTag(m_major, m_minor);
    const size_t apduLength = u + p + 14;
    BuildEnvelopeHeader(static_cast<uint32_t>(apduLength));
    // Reserved at its final size: the password is never copied by a reallocation.
    m_sendBuffer.Reset(sicct::kEnvelopeSize + apduLength);
    m_sendBuffer.Append(m_header, sizeof m_header);
    const uint8_t head[] = {0x80, 0x28, 0x00, 0x00, static_cast<uint8_t>(u + p + 8), tag,
                            static_cast<uint8_t>(u + p + 6), 0x13, static_cast<uint8_t>(u)};
    m_sendBuffer.Append(head, sizeof head);
    m_sendBuffer.Append(reinterpret_cast<const uint8_t*>(m_user.data()), u);
    m_sendBuffer.Append(0x13);
    m_sendBuffer.Append(static_cast<uint8_t>(p));
    m_sendBuffer.Append(m_password.data(), p);
    const uint8_t tail[] = {0x13, 0x00, 0x00};
    m_sendBuffer.Append(tail, sizeof tail);
    m_sendLength = static_cast<uint32_t>(m_sendBuffer.size());
    ClearReceiveBuffer();

    Note(WorkerNote::Log(2007));
    const int sent = Send();  // cleanses the request
    m_password.Cleanse();
    if (sent < 1) return false;

    m_error = true;
    // The whole answer, whatever its length: a session id cut short could never be closed.
    uint8_t answer[kReceiveBufferSize];
    uint32_t length = sizeof answer;
    if (!WaitForResponse(answer, &length, cancel)) return false;
    if (length >= 2) m_error = ReportStatusWord(kSicctSessionInit, StatusWord(answer, length));
    if (length >= 12 && !m_error) ParseSessionId(answer, length);
    return !m_error;
}

// The answer's data object: outer tag and BER length, then elements (tag, BER length, value); the
// value of the third 0x13 element is the session identifier.
void CSicctClient::ParseSessionId(const uint8_t* a, uint32_t length) {
    m_sessionId.clear();
    size_t pos = a[1] == 0x81 ? 3 : a[1] == 0x82 ? 4 : 2;
    int found = 0;
    while (pos + 2 <= length) {
        const uint8_t tag = a[pos];
        size_t n = a[pos + 1], value = pos + 2;
        if (n == 0x81 && pos + 3 <= length) {
            n = a[pos + 2];
            value = pos + 3;
        } else if (n == 0x82 && pos + 4 <= length) {
            n = static_cast<size_t>(a[pos + 2]) << 8 | a[pos + 3];
            value = pos + 4;
        }
        if (tag == 0x13 && ++found == 3) {
            char group[4];
            for (size_t i = value; i < value + n && i < length; ++i) {
                std::snprintf(group, sizeof group, " %02x", a[i]);
                m_sessionId += group;
            }
            return;
        }
        pos = value + n;
    }
}

bool CSicctClient::CloseCtSession(CancelFlag* cancel) {
    m_error = true;
    if (BuildCommand(104, nullptr)) {
        Note(WorkerNote::Log(2006));
        if (Delay(platform::Timing().adminCloseDelayMs) && Send() >= 1) {
            uint8_t answer[kAnswerBufferSize];
            uint32_t length = sizeof answer;
            if (!WaitForResponse(answer, &length, cancel)) {
                Note(WorkerNote::Log(115));
            } else if (length >= 2) {
                m_error = ReportStatusWord(kSicctSessionClose, StatusWord(answer, length));
            }
        }
        // Send frees the request itself, but an abort during the delay skips Send, so the prepared
        // request is wiped here as well.
        m_sendBuffer.Cleanse();
    }
    Note(WorkerNote::Animation(false));
    return !m_error;
}

// Common path of the GET STATUS queries: build, send, wait, judge the status word, then parse into
// the record. The record is written only after a successful status word, so the callers preset it
// and a failed query leaves those presets in place.
bool CSicctClient::Query(int id, const char* fuId, int parseKind, StatusRecord record, CancelFlag* cancel,
                         bool cancelOnSendFailure, int16_t* valueLength) {
    m_error = true;
    if (!BuildCommand(-1, CommandText(id, fuId).c_str())) return false;
    if (Send() < 1) {
        // Setting the shared flag also stops any other step that watches it, not just this query.
        if (cancelOnSendFailure && cancel) cancel->store(true);
        return false;
    }
    uint8_t answer[kAnswerBufferSize];
    uint32_t length = sizeof answer;
    if (!WaitForResponse(answer, &length, cancel) || length < 2) return false;
    const uint16_t sw = StatusWord(answer, length);
    // Success is decided by IsSuccessStatusWord; the result of ReportStatusWord is ignored here,
    // and that call only issues the messages.
    m_error = !IsSuccessStatusWord(sw);
    ReportStatusWord(kSicctIccStatus, sw);
    if (!m_error) ParseStatusResponse({answer, length}, parseKind, record, valueLength);
    return !m_error;
}

bool CSicctClient::GetFirmwareVersion(FirmwareVersionInfo* record, CancelFlag* cancel) {
    if (!record) return false;
    *record = FirmwareVersionInfo{};
    // Stays at -1 when the query fails, which tells that case apart from a version of zero.
    record->Version = -1;
    return Query(112, nullptr, kParseFirmware, record, cancel, false, nullptr);
}

bool CSicctClient::GetFuList(FunctionUnitList* list, int16_t* byteCount, CancelFlag* cancel) {
    if (!list || !byteCount) return false;
    list->fill(0);
    *byteCount = 0;
    return Query(114, nullptr, kParseFuList, list, cancel, false, byteCount);
}

bool CSicctClient::GetFuName(FunctionUnitName* record, const char* fuId, CancelFlag* cancel) {
    if (!record) return false;
    *record = FunctionUnitName{};
    return Query(117, fuId, kParseFuName, record, cancel, false, nullptr);
}

bool CSicctClient::GetDisplayInfo(DisplayInfo* record, const char* fuId, CancelFlag* cancel) {
    if (!record) return false;
    *record = DisplayInfo{};
    return Query(119, fuId, kParseDisplay, record, cancel, false, nullptr);
}

bool CSicctClient::GetKeypadInfo(KeypadInfo* record, const char* fuId, CancelFlag* cancel) {
    if (record) *record = KeypadInfo{};
    // Terminals up to version 1.20 do not know this query.
    if (record && !(m_major == 1 && m_minor <= 20)) Query(121, fuId, kParseKeypad, record, cancel, false, nullptr);
    // The keypad query is optional: whether it was skipped or failed, the error is cleared and
    // true returned, and the record then keeps its defaults.
    m_error = false;
    return true;
}

bool CSicctClient::GetIccStatus(StatusDataObject* record, const char* fuId, CancelFlag* cancel) {
    if (!record) return false;
    *record = StatusDataObject{};
    return Query(118, fuId, kParseIccStatus, record, cancel, true, nullptr);
}

bool CSicctClient::GetIccCapabilities(InterfaceDataObject* record, const char* fuId, CancelFlag* cancel) {
    if (!record) return false;
    *record = InterfaceDataObject{};
    return Query(120, fuId, kParseInterface, record, cancel, false, nullptr);
}

// The return value does not say whether an ATR was read. Once the request is sent the result is
// true, and atr holds the ATR or a text to show in its place; GetError tells whether the terminal
// refused.
bool CSicctClient::GetAtr(const char* fuId, std::string* atr, CancelFlag* cancel) {
    m_error = false;
    if (!atr) return false;
    *atr = "No ATR given";
    if (!BuildCommand(-1, CommandText(116, fuId).c_str())) {
        m_error = true;
        return false;
    }
    if (Send() < 1) {
        if (cancel) cancel->store(true);
        return false;
    }
    uint8_t answer[kAnswerBufferSize];
    uint32_t length = sizeof answer;
    if (!WaitForResponse(answer, &length, cancel) || length < 2) return true;
    m_error = ReportStatusWord(kSicctGeneral, StatusWord(answer, length));
    if (!m_error) {
        ParseStatusResponse({answer, length}, kParseAtr, atr);
    } else if (m_major >= 1 && m_minor >= 20) {
        *atr = "Command not allowed in unpaired connections";
    }
    return true;
}

void CSicctClient::ShowDiagnosisText(CancelFlag* cancel) {
    if (!BuildCommand(100, nullptr)) return;
    if (Send() < 1) return;
    uint8_t answer[kAnswerBufferSize];
    uint32_t length = sizeof answer;
    // The answer's content is not used, but waiting for it takes it out of the way before the next
    // request.
    WaitForResponse(answer, &length, cancel);
}

void CSicctClient::RestartCt() {
    Note(WorkerNote::Log(127));
    if (BuildCommand(126, nullptr)) Send();
}
