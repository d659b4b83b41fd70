#include "duror/common/csicctdevice.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "duror/common/cbasedevice.h"
#include "duror/common/cdeviceinfo.h"
#include "duror/common/clogging.h"
#include "duror/common/ctapi.h"
#include "duror/common/sicctenvelope.h"

namespace {

// The line comes in as a parameter because __LINE__ used here would name this helper instead of
// the place that logs.
void LogInfo(const char* message, int32_t code, int line) {
    CLogging::Log(LogLevel::Info, "CtApi", message, code, __FILE__, line);
}

}  // namespace

CSicctDevice::CSicctDevice() : CSicctDevice(SicctTransportFactory::Production()) {}
CSicctDevice::CSicctDevice(SicctTransportFactory factory) : m_Factory(std::move(factory)) {}

void CSicctDevice::InitServiceDiscoveryRequest(ServiceDiscoveryRequest& r) {
    // Three tag-length-value elements of 4, 6 and 4 bytes. Numbers are high byte first, so the
    // port bytes 12 86 are 0x1286 = 4742.
    static const uint8_t kDefault[14] = {0x80, 0x02, 0x01, 0x14, 0x81, 0x04, 0x7F,
                                         0x00, 0x00, 0x01, 0x82, 0x02, 0x12, 0x86};
    for (size_t i = 0; i < r.size(); ++i) r[i] = kDefault[i];
}

// Walks the answer's elements into a scratch record, then formats that record into the device
// fields. The device record is written only after the answer has been accepted, so a refused
// answer leaves it as it was.
void CSicctDevice::InterpreteServiceDiscovery(CDeviceInfo* record, const uint8_t* answer, int32_t length) const {
    CLogging::Log(LogLevel::Enter, "CtApi", "(InterpreteServiceDiscovery) entering", 0, __FILE__, __LINE__);
    if (!record || !answer || length == 0) {
        CLogging::Log(LogLevel::Leave, "CtApi", "(InterpreteServiceDiscovery) leaving", 0, __FILE__, __LINE__);
        return;
    }
    namespace si = service_info;
    ServiceInfoRecord rec{};
    uint32_t flags = 0;
    // A negative length holds no bytes: nothing is read and the answer is refused below.
    const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    // An answer may come bare or inside an A1 element. The wrapper's tag and length byte are
    // skipped and its length is not used; the walk is bounded by n alone.
    size_t pos = (n > 0 && answer[0] == 0xA1) ? 2 : 0;
    // Both the tag and the length byte must lie inside the answer before either is read.
    while (pos + 1 < n) {
        const uint8_t tag = answer[pos];
        const size_t len = answer[pos + 1];
        // With n = 8, pos = 4 and len = 3 the value would end at 9, so the walk stops. Elements
        // read before that point still count.
        if (pos + 2 + len > n) break;  // the value would pass the end
        const uint8_t* element = answer + pos;
        const uint8_t* value = element + 2;
        switch (tag) {
        case 0x80:
            if (len == 2) {
                // Tag and length are copied along with the value, 2 + 2 bytes, because the record
                // keeps whole elements. A repeated element overwrites the earlier one.
                std::memcpy(rec.data() + si::kVersionTag, element, 4);
                flags |= 0x01;
            }
            break;
        case 0x81:
            if (len == 4) {
                std::memcpy(rec.data() + si::kAddressTag, element, 6);
                flags |= 0x02;
            }
            break;
        case 0x82:
            if (len == 2) {
                // Host order, low byte first.
                rec[si::kPort] = value[1];
                // The bytes 12 86 are stored as 86 12 and put together again below as 0x86 | 0x12
                // << 8 = 4742.
                rec[si::kPort + 1] = value[0];
                flags |= 0x04;
            }
            break;
        case 0x83:
            if (len <= 6) {
                // Clearing tag, length and all six address bytes first keeps the tail of a longer,
                // earlier element from showing behind a shorter one.
                std::memset(rec.data() + si::kMacTag, 0, 8);
                std::memcpy(rec.data() + si::kMacTag, element, len + 2);
                flags |= 0x10;
            }
            break;
        case 0x84:
            if (len <= 32) {
                std::memset(rec.data() + si::kNameTag, 0, 2 + si::kNameSize);
                std::memcpy(rec.data() + si::kNameTag, element, len + 2);
                flags |= 0x08;
            }
            break;
        case 0x85:
        case 0xA3:
            if (len <= 15) {
                // Both tags fill the same area, so the last one in the answer wins. Only the value
                // is kept here, without tag and length.
                std::memset(rec.data() + si::kProtocols, 0, si::kProtocolsSize);
                std::memcpy(rec.data() + si::kProtocols, value, len);
                flags |= 0x20;
            }
            break;
        default:
            break;
        }
        // Unknown tags and elements of an unfit length are stepped over in the same way, so they
        // do not end the walk.
        pos += len + 2;
    }

    // At least one of name, MAC address or protocols is required. An answer with just version,
    // address and port has flags 0x07 and is dropped, which also covers an echo of the request. A
    // negative length arrives here with n = 0.
    if (n <= 1 || (flags & (0x08 | 0x10 | 0x20)) == 0) {
        LogInfo("Response too small for ServiceDiscovery Packet -> discarded", length, __LINE__);
        CLogging::Log(LogLevel::Leave, "CtApi", "(InterpreteServiceDiscovery) leaving", 0, __FILE__, __LINE__);
        return;
    }

    // Best security protocol: 0x30 over 0x20 over 0x11 over 0x10.
    bool seen30 = false, seen20 = false, seen11 = false, seen10 = false;
    // Looks for 8A, a length byte and the protocol value, so 8A 01 20 marks 0x20. The bound keeps
    // the read at i + 2 inside the protocol area.
    for (size_t i = 0; i + 2 < si::kProtocolsSize; ++i) {
        if (rec[si::kProtocols + i] != 0x8A) continue;
        switch (rec[si::kProtocols + i + 2]) {
        case 0x30: seen30 = true; break;
        case 0x20: seen20 = true; break;
        case 0x11: seen11 = true; break;
        case 0x10: seen10 = true; break;
        default: break;
        }
    }
    // Stays 0 when none of the four known values was found.
    const int best = seen30 ? 0x30 : seen20 ? 0x20 : seen11 ? 0x11 : seen10 ? 0x10 : 0;
    const int port = rec[si::kPort] | (rec[si::kPort + 1] << 8);

    char ip[32];
    std::string logicalName;
    if (record->ConnectionType == ConnType::LAN) {
        std::snprintf(ip, sizeof(ip), "%d.%d.%d.%d", rec[si::kAddress], rec[si::kAddress + 1], rec[si::kAddress + 2],
                      rec[si::kAddress + 3]);
        char logical[64];
        std::snprintf(logical, sizeof(logical), "%s:%d:%d", ip, port, best);
        logicalName = logical;
    } else {
        std::snprintf(ip, sizeof(ip), "localhost");
    }
    char mac[32];
    std::snprintf(mac, sizeof(mac), "%02X:%02X:%02X:%02X:%02X:%02X", rec[si::kMac], rec[si::kMac + 1],
                  rec[si::kMac + 2], rec[si::kMac + 3], rec[si::kMac + 4], rec[si::kMac + 5]);

    const char* name = reinterpret_cast<const char*>(rec.data() + si::kName);
    // strnlen bounds the read, so a name that fills its whole field needs no terminating zero.
    record->SetName(std::string(name, strnlen(name, si::kNameSize)));
    // The bytes 01 14 give 0x0114, which stands for version 1.20.
    record->SicctVersion = static_cast<uint16_t>(rec[si::kVersion] * 256 + rec[si::kVersion + 1]);
    record->SetLogicalName(logicalName);
    record->SetAdditionalInfo(std::string("IP-Address=") + ip + ";" + "MAC-Address=" + mac + ";");
    record->SicctPort = static_cast<uint16_t>(port);
    LogInfo("->device found (ServiceDiscovery)", 0, __LINE__);
    CLogging::Log(LogLevel::Leave, "CtApi", "(InterpreteServiceDiscovery) leaving", 0, __FILE__, __LINE__);
}

// Step and read happen under one lock, so two threads cannot draw the same number from one step.
uint16_t CSicctDevice::GetNextSequenzNum() {
    std::lock_guard<std::mutex> lock(m_SeqLock);
    uint32_t next = uint32_t(m_SequenceNumber) + 1;
    // After 0xFCFF the next value would be 0xFD00, so numbering goes on at 0. The value 0 is
    // therefore used only after a wrap, as the first call gives 1.
    if (next >= 0xFD00) next = 0;
    m_SequenceNumber = static_cast<uint16_t>(next);
    LogInfo("SequenzNum", static_cast<int32_t>(next), __LINE__);
    return m_SequenceNumber;
}

// Besides naming the type, this keeps the keepalive count: an R_COMMAND or any other event with a
// body sets it back to 0. Refused messages leave it alone.
uint8_t CSicctDevice::CheckResponse(const uint8_t* message, uint32_t length, uint8_t* deliver) {
    // Cleared before any return, so the caller finds a defined value even for a refused message.
    if (deliver) *deliver = 0;
    // An envelope without a body is refused too, hence <= and not <.
    if (!message || length <= sicct::kEnvelopeSize) return 0;
    sicct::EnvelopeHeader h;
    sicct::ReadHeader(message, length, &h);
    switch (h.type) {
    case sicct::R_COMMAND: {
        char text[128];
        std::snprintf(text, sizeof(text), "CheckResponse Response = R_COMMAND %d Bytes, SEQ_NR = 0x%d",
                      static_cast<int>(h.length), static_cast<int>(h.sequence));
        {
            // The lock covers only the counter and ends before the log call.
            std::lock_guard<std::mutex> lock(m_SeqLock);
            m_KeepaliveCount = 0;
        }
        LogInfo(text, 0, __LINE__);
        return sicct::R_COMMAND;
    }
    case sicct::C_COMMAND:
        LogInfo("CheckResponse Response = C_COMMAND (invalid)", 0, __LINE__);
        return 0;
    case sicct::EVENT: {
        if (h.length == 0) return 0;
        std::string text;
        {
            std::lock_guard<std::mutex> lock(m_SeqLock);
            switch (message[10]) {
            case sicct::EVT_KEEPALIVE:
                ++m_KeepaliveCount;
                text = "CheckResponse Response = Keepalive Event";
                // The count passes 10 on the eleventh keepalive since the last reset; that one
                // extends the log text and counting restarts at 0.
                if (m_KeepaliveCount > 10) {
                    text += " => 10 Keepalive Event";
                    m_KeepaliveCount = 0;
                }
                break;
            case sicct::EVT_PROTOCOL_ERROR:
                // Byte 12 exists only in a message of 13 bytes or more.
                if (length >= 13 && message[12] == 0x11 && deliver) *deliver = 1;
                text = "CheckResponse Response = EVENT Protocol error";
                m_KeepaliveCount = 0;
                break;
            case sicct::EVT_SIGN_OFF:
                text = "CheckResponse Response = TerminalSignOFF Event";
                m_KeepaliveCount = 0;
                break;
            case sicct::EVT_CARD_INSERTED:
                text = "CheckResponse Response = Card Inserted Event";
                m_KeepaliveCount = 0;
                break;
            case sicct::EVT_CARD_REMOVED:
                text = "CheckResponse Response = Card Removed Event";
                m_KeepaliveCount = 0;
                break;
            default:
                // An unknown event is still reported as EVENT, but with an empty log text.
                m_KeepaliveCount = 0;
                break;
            }
        }
        LogInfo(text.c_str(), 0, __LINE__);
        return sicct::EVENT;
    }
    default:
        return 0;
    }
}

// Each call uses up a sequence number, even if the message is never sent. A null apdu gives a
// message with an empty body, whatever apduLength says.
std::vector<uint8_t> CSicctDevice::BuildCommandMessage(uint8_t dad, const uint8_t* apdu, uint16_t apduLength) {
    const uint16_t seq = GetNextSequenzNum();
    std::vector<uint8_t> out = sicct::BuildMessage(sicct::C_COMMAND, sicct::AddressFromDad(dad), seq, apdu,
                                                   apdu ? apduLength : 0);
    // The hex text is built only when logging is on, because it costs three characters for each
    // APDU byte.
    if (CLogging::IsEnabled()) {
        std::string text = "Sending Data to Terminal:";
        char hex[4];
        for (uint16_t i = 0; apdu && i < apduLength; ++i) {
            std::snprintf(hex, sizeof(hex), "%02X ", apdu[i]);
            text += hex;
        }
        CLogging::Log(LogLevel::Data, "", text.c_str(), 0, __FILE__, __LINE__);
    }
    return out;
}

// Nothing is copied here. On success body points into message, so the caller must use it before
// that buffer is reused or freed.
SicctReadResult CSicctDevice::ReadResponseMessage(const uint8_t* message, uint32_t r, uint32_t capacity) {
    SicctReadResult out;
    if (!message || r < sicct::kEnvelopeSize) {
        LogInfo("Output Data Size smaller than Envelope Size", ctapi::ERR_TRANS, __LINE__);
        out.result = ctapi::ERR_TRANS;
        return out;
    }
    LogInfo("ExecuteCmd ->valid outputdata received", 0, __LINE__);
    // No deliver flag is passed, since the protocol-error event is examined again below to choose
    // the addresses. A message of exactly the envelope size comes back as 0 and ends as
    // ERR_INVALID.
    const uint8_t type = CheckResponse(message, r, nullptr);
    sicct::EnvelopeHeader h;
    sicct::ReadHeader(message, r, &h);
    if (type == sicct::EVENT) {
        // The length test comes first because byte 12 exists only from 13 bytes on. This event
        // sets fixed addresses, yet the result remains ERR_INVALID as for other events.
        if (r >= 13 && message[10] == sicct::EVT_PROTOCOL_ERROR && message[12] == 0x11) {
            out.setAddresses = true;
            out.sad = 1;
            out.dad = 2;
        }
        out.result = ctapi::ERR_INVALID;
        return out;
    }
    if (type != sicct::R_COMMAND) {
        out.result = ctapi::ERR_INVALID;
        return out;
    }
    // A length beyond 16 bits fits no response buffer; cutting it to 16 bits would pass wrong bytes.
    if (h.length > 0xFFFF || h.length > capacity) {
        CLogging::Log(LogLevel::Error, "CtApi", "Buffer too small to receive outputdata", ctapi::ERR_MEMORY, __FILE__,
                      __LINE__);
        out.setAddresses = true;
        out.sad = 1;
        out.dadIsCommandSad = true;
        out.result = ctapi::ERR_MEMORY;
        return out;
    }
    const uint16_t bodyLength = static_cast<uint16_t>(h.length);
    // The subtraction cannot wrap, as r was checked against the envelope size at the top. Bytes
    // beyond the announced body are ignored.
    if (bodyLength > r - sicct::kEnvelopeSize) {
        out.result = ctapi::ERR_TRANS;  // the body is shorter than its header says
        return out;
    }
    out.copyBody = true;
    out.body = message + sicct::kEnvelopeSize;
    out.bodyLength = bodyLength;
    out.setAddresses = true;
    out.sad = sicct::SadFromAddress(h.address);
    out.dadIsCommandSad = true;
    out.result = ctapi::OK;
    return out;
}
