// Loading, command building, the exchange and the CT session of the CT-API wrapper.
#include "manager/core/cctapiwrapper.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "manager/core/hextext.h"
#include "manager/core/stringtable.h"
#include "platform/timing.h"

namespace {

// The fixed CLOSE CT SESSION: tag, then an empty user and password and a 12-byte session id.
constexpr char kCloseHead[] = "80 29 00 00 14 ";
constexpr char kCloseBody[] = " 12 13 00 13 00 13 0C 51 4F 52 56 41 4E 2D 2D 37 37 30 35";

const char* Label(int id) {
    switch (id) {
        case 102: return "SICCT Init CT Session returned: ";
        case 104: return "SICCT Close CT Session returned: ";
        case 105: return "SICCT Download Init returned: ";
        case 106: return "SICCT Download Finish returned: ";
        case 126: return "SICCT Reset CT returned: ";
        case 128: return "Select SICCT Mode returned: ";
        case 137: return "Select BCS Mode returned: ";
        case 138: return "BCS Reset CT returned: ";
        default: return "Unknown Command returned: ";
    }
}

// The library's file as the abandoned-call registry names it.
std::string LibraryKey(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace

CCtApiWrapper::CCtApiWrapper() = default;

CCtApiWrapper::~CCtApiWrapper() {
    // A packet call that never returned may still run code of the library: unmapping it would
    // crash the process, so the library stays loaded until the process ends.
    if (m_poisoned) m_hLibrary.Release();
}

void CCtApiWrapper::SetDownloadPacketSize() {
    m_packetSize = kDownloadPacketSize;
    Note(WorkerNote::PacketSize(kDownloadPacketSize));
}

bool CCtApiWrapper::LoadDll(const std::string& path, uint16_t port, const std::string&, const std::string&) {
    m_port = port;
    if (m_poisoned || path.empty() || path[0] != '/') return false;
    const std::string key = m_hLibrary.IsOpen() ? m_libraryKey : LibraryKey(path);
    // A new CT_init under a CT_data that never returned could hang this worker as well.
    if (AbandonedCtDataCalls::Running(key) > 0) return false;
    if (!m_hLibrary.IsOpen()) {
        if (!m_hLibrary.Open(path)) return false;
        m_libraryKey = key;
    }
    m_pfnInit = reinterpret_cast<CtInitFunction>(m_hLibrary.Symbol("CT_init"));
    m_pfnData = reinterpret_cast<CtDataFunction>(m_hLibrary.Symbol("CT_data"));
    m_pfnClose = reinterpret_cast<CtCloseFunction>(m_hLibrary.Symbol("CT_close"));
    if (IsLoaded()) return true;
    m_pfnInit = nullptr;
    m_pfnData = nullptr;
    m_pfnClose = nullptr;
    return false;
}

bool CCtApiWrapper::BuildCommand(int id, const char* fuId, const uint8_t* command, uint32_t length) {
    m_command.clear();
    if (id == -1) {
        if (!command || length == 0 || length > kCommandCapacity) return false;
        m_command.assign(command, command + length);
        return true;
    }
    std::string text;
    if (id == 104) {
        text = std::string(kCloseHead) + (m_version > kVersion120 ? "73" : "69") + kCloseBody;
    } else {
        text = StringTable::Load(static_cast<uint32_t>(id));
        const size_t at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, fuId ? fuId : "");
    }
    return hextext::ParseHex(hextext::Trim(text), &m_command, kCommandCapacity);
}

bool CCtApiWrapper::Transmit(int id, const uint8_t* command, uint32_t length, uint8_t* response,
                             uint32_t* responseLength) {
    return Exchange(id, nullptr, command, length, response, responseLength);
}

bool CCtApiWrapper::Exchange(int id, const char* fuId, const uint8_t* command, uint32_t length, uint8_t* response,
                             uint32_t* responseLength) {
    if (m_poisoned || !m_pfnData || !BuildCommand(id, fuId, command, length) || m_command.size() > 0xFFFF) {
        m_command.clear();
        if (responseLength) *responseLength = 0;
        return false;
    }
    CtDataCall call(m_command.data(), static_cast<uint16_t>(m_command.size()), m_pfnData);
    const int result = CallCtData(&call);
    // A failed call has no answer, whatever the library left in the length.
    const uint32_t answerLength = result == 0 ? std::min<uint32_t>(call.lenr, kResponseSize) : 0;
    const uint8_t* answer = call.response.get();
    if (response && responseLength) {
        *responseLength = std::min(*responseLength, answerLength);
        std::memcpy(response, answer, *responseLength);
    } else if (responseLength) {
        *responseLength = 0;
    }
    const bool ok = answerLength >= 2 && answer[answerLength - 2] == 0x90;
    if (result != 0)
        ReportCtApiError(result);
    else
        Note(WorkerNote::Record(Label(id), std::vector<uint8_t>(answer, answer + answerLength)));

    if (id == 102 && answerLength >= 2 && answer[answerLength - 2] == 0x64) {
        const uint8_t sw2 = answer[answerLength - 1];
        Note(WorkerNote::Log(sw2 == 0x01 ? 143 : sw2 == 0x02 ? 144 : 6001));
    }
    if (id == 106) {
        if (ok) {
            Note(WorkerNote::Log(139));
            if (answerLength >= 5 && answer[0] == 0x73 && answer[1] == 0x03 && answer[2] == 0x80 && answer[3] == 0x01) {
                Note(WorkerNote::Log(141));
                if (ResetWait(answer[4] + 5)) Note(WorkerNote::Log(142));
            }
        } else if (answerLength >= 2) {
            Note(WorkerNote::Log(140));
        }
    }
    return ok;
}

bool CCtApiWrapper::ResetWait(int units) {
    const int ms = units * platform::Timing().ctapiResetUnitMs;
    std::unique_lock<std::mutex> lock(m_stopMutex);
    return !m_stopCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_stop.load(); });
}

void CCtApiWrapper::RequestStop() {
    std::lock_guard<std::mutex> lock(m_stopMutex);
    m_stop = true;
    m_stopCv.notify_all();
    if (m_current) {
        std::lock_guard<std::mutex> callLock(m_current->mutex);
        m_current->cv.notify_all();
    }
}

bool CCtApiWrapper::TransmitHexText(char* text, uint8_t* response, uint32_t* responseLength) {
    int count = 0;
    HexTextToBytes(text, &count);
    return Transmit(-1, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(count), response,
                    responseLength);
}

int CCtApiWrapper::HexTextToBytes(char* text, int* count) {
    int n = 0;
    if (text) {
        const size_t length = std::strlen(text);
        // Groups of three; the last group may lack its separator.
        for (size_t i = 0; i + 2 <= length; i += 3) {
            const char digits[3] = {text[i], text[i + 1], '\0'};
            text[n++] = static_cast<char>(std::strtol(digits, nullptr, 16));
        }
    }
    if (count) *count = n;
    return n;
}

size_t CCtApiWrapper::CountTokens(const char* text) { return text ? hextext::CountTokens(text) : 0; }

bool CCtApiWrapper::FileOpens(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

bool CCtApiWrapper::ReportCtApiError(int result) {
    switch (result) {
        case 0: return true;
        case -1: Note(WorkerNote::Log(175)); break;
        case -8: Note(WorkerNote::Log(177)); break;
        case -10: Note(WorkerNote::Log(176)); break;
        case -11: Note(WorkerNote::Log(178)); break;
        case -127: Note(WorkerNote::Log(179)); break;
        case -128: Note(WorkerNote::Log(180)); break;
        default: break;
    }
    return false;
}

bool CCtApiWrapper::InitCt(uint16_t port) {
    m_port = port;
    Note(WorkerNote::Log(2007));
    Note(WorkerNote::Animation(true));
    const int result = m_pfnInit && !m_poisoned ? m_pfnInit(kCtn, m_port) : ctapi::ERR_INVALID;
    bool ok = ReportCtApiError(result);
    if (ok) {
        m_ctOpen = true;
        const CancelFlag notCancelled{false};
        ok = OpenSession(&notCancelled);
    }
    Note(WorkerNote::Log(ok ? 2001 : 181));
    return ok;
}

bool CCtApiWrapper::OpenSession(const CancelFlag* cancel) {
    bool ok = true;
    auto go = [&] { return ok && !(cancel && cancel->load()); };
    if (go()) ok = Transmit(128);
    if (go()) ok = Transmit(138);
    if (go()) ok = Transmit(104);
    if (go()) {
        Note(WorkerNote::Log(145));
        ok = Transmit(102);
    }
    if (!ok) CloseSession();
    return ok;
}

void CCtApiWrapper::CloseCt() { CloseSession(); }

void CCtApiWrapper::CloseSession() {
    // CT_close belongs to a CT_init that succeeded, once; an abandoned call forbids any call.
    if (!m_ctOpen || m_poisoned || !m_pfnClose) return;
    m_ctOpen = false;
    Note(WorkerNote::Log(2006));
    const int result = m_pfnClose(kCtn);
    Note(WorkerNote::Log(result == 0 || result == ctapi::ERR_TRANS ? 6008 : 174));
}

int CCtApiWrapper::AbandonedCalls() { return AbandonedCtDataCalls::Total(); }
