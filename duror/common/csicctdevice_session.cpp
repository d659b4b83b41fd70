// The SICCT device's session half: Open (transport, discovery, INIT CT SESSION, SELECT, RESET),
// ExecuteCmd (one command in an envelope) and Close.
#include <algorithm>
#include <new>
#include <string>

#include "duror/common/cbasedevice.h"
#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"
#include "duror/common/cdeviceinfo.h"
#include "duror/common/clogging.h"
#include "duror/common/csicctdevice.h"
#include "duror/common/ctapi.h"
#include "platform/timing.h"

namespace {

constexpr uint16_t kOwnCapacity = 256;
constexpr int32_t kNoCode = 0xFFFF;

void LogInfo(const std::string& message, int32_t code, int line) {
    CLogging::Log(LogLevel::Info, "CtApi", message.c_str(), code, __FILE__, line);
}

int64_t MonotonicMs() {
    const timespec t = platform::Timing().Monotonic();
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

// A command to the terminal and a 256-byte response, set back to full capacity before each exchange.
struct CSicctDevice::OwnExchange {
    OwnExchange() : responseBytes(kOwnCapacity, 0) {
        uint8_t dad = 0, sad = 1;
        uint16_t len = kOwnCapacity;
        if (response.SetData(&dad, &sad, responseBytes.data(), &len) != 0) {
            CLogging::Log(LogLevel::Error, "CtApi", "Response Buffer failed to Initialize", -1, __FILE__, __LINE__);
        }
        command.SetDAD(1);
        command.SetSAD(0);
    }
    std::vector<uint8_t> responseBytes;
    std::vector<uint8_t> apdu;
    CBCSCommand command;
    CBCSResponse response;
};

CSicctDevice::~CSicctDevice() {
    if (m_bOpen) Close();
    m_Transport.reset();
}

int8_t CSicctDevice::Exchange(OwnExchange& x, const std::vector<uint8_t>& apdu, int waitMs) {
    x.apdu = apdu;
    uint8_t dad = 1, sad = 0;
    uint16_t len = static_cast<uint16_t>(x.apdu.size());
    x.command.SetData(&dad, &sad, x.apdu.data(), &len);
    x.response.SetDataLen(kOwnCapacity);
    return ExecuteCmd(&x.command, &x.response, static_cast<uint32_t>(waitMs));
}

const CDeviceInfo* CSicctDevice::Select(const std::vector<CDeviceInfo*>& list, const CDeviceInfo* wanted) {
    for (const CDeviceInfo* p : list) {
        if (!p) continue;
        if (!wanted) return p;
        if (p->GetMACAddress() == wanted->GetMACAddress()) return p;
        if (!p->GetMACAddress().empty() && wanted->GetMACAddress().empty() &&
            wanted->GetName() == "ClientTerminalMapping.xml")
            return p;
    }
    return nullptr;
}

int32_t CSicctDevice::RunInit(OwnExchange& x, const CDeviceInfo* selected) {
    const int waitMs = platform::Timing().sicctOpenWaitMs;
    const uint8_t tag = CDeviceInfo::GetSicctVersion(selected) == 0x0100 ? 0x73 : 0x69;
    LogInfo("->call Init Session", kNoCode, __LINE__);
    if (Exchange(x, {0x80, 0x28, 0x00, 0x00, 0x08, tag, 0x06, 0x13, 0x00, 0x13, 0x00, 0x13, 0x00, 0x00}, waitMs) !=
        0) {
        LogInfo("->Init Session failed", kNoCode, __LINE__);
        return ctapi::ERR_INVALID;
    }
    uint16_t sw = x.response.GetStatusWord();
    LogInfo("->Init Session returned", sw, __LINE__);
    if (sw != 0x9000) return ctapi::ERR_TRANS;
    if (x.response.GetDataLen() == 2) return ctapi::ERR_INVALID;
    m_SessionData.assign(x.response.GetData(), x.response.GetData() + x.response.GetDataLen() - 2);

    if (Exchange(x, {0x80, 0x20, 0x00, 0x00}, waitMs) != 0) return ctapi::ERR_INVALID;
    sw = x.response.GetStatusWord();
    LogInfo("->Init SelectMode returned", sw, __LINE__);
    if (sw == 0x6200) return ctapi::OK;
    if (sw != 0x9000) return ctapi::ERR_TRANS;

    if (Exchange(x, {0x80, 0x11, 0x00, 0x00}, waitMs) != 0) return ctapi::ERR_INVALID;
    sw = x.response.GetStatusWord();
    LogInfo("->Init Reset CT returned", sw, __LINE__);
    return sw == 0x9000 ? ctapi::OK : ctapi::ERR_INVALID;
}

int32_t CSicctDevice::Open(const CDeviceInfo* wanted) {
    int32_t result = ctapi::ERR_INVALID;
    try {
        if (!m_Transport) {
            if (wanted && wanted->ConnectionType == ConnType::LAN) {
                if (m_Factory.MakeLan) m_Transport = m_Factory.MakeLan();
                CLogging::Log(LogLevel::Data, "", "LAN interface selected", 0, __FILE__, __LINE__);
            } else if (wanted) {
                CLogging::Log(LogLevel::Data, "", "HID interface selected", 0, __FILE__, __LINE__);
                const SicctHidSettings settings{wanted->ConnectionType, wanted->UseHIDHandshake != 0};
                if (m_Factory.MakeHid) m_Transport = m_Factory.MakeHid(&settings);
            } else if (m_Factory.MakeHid) {
                m_Transport = m_Factory.MakeHid(nullptr);
            }
        }
    } catch (const std::bad_alloc&) {
        m_Transport.reset();
    }
    if (!m_Transport) return ctapi::ERR_INVALID;

    m_Transport->SetOwner(this);
    // The transports read the wanted entry and never change it.
    std::vector<CDeviceInfo*> list;
    try {
        list.push_back(const_cast<CDeviceInfo*>(wanted));
        m_Transport->GetDevices(list);
    } catch (const std::bad_alloc&) {
    }

    const CDeviceInfo* selected = Select(list, wanted);
    if (!selected) {
        LogInfo("Open -> no device found", 0, __LINE__);
        m_Transport.reset();
        result = ctapi::ERR_TRANS;
    } else {
        LogInfo("device found on IP " + selected->GetIPAddress(), 0, __LINE__);
        LogInfo("open device " + selected->GetLogicalName() + ", MAC: " + selected->GetMACAddress(), 0, __LINE__);
        m_bOpen = true;
        result = m_Transport->Connect(selected->GetLogicalName());
        if (result == 0) {
            CLogging::Log(LogLevel::Info, "CTApi", "device connected", 0, __FILE__, __LINE__);
            try {
                OwnExchange x;
                result = RunInit(x, selected);
            } catch (const std::bad_alloc&) {
                result = ctapi::ERR_INVALID;
            }
        }
        if (result != 0) {
            CLogging::Log(LogLevel::Error, "CtApi", "--> Device couldn't be opened", result, __FILE__, __LINE__);
            Close();
            m_Transport.reset();
        }
    }

    for (CDeviceInfo* entry : list) {
        if (entry != wanted) delete entry;
    }
    list.clear();
    return result;
}

int8_t CSicctDevice::ExecuteCmd(CBCSCommand* command, CBCSResponse* response, uint32_t timeoutMs) {
    LogInfo("ExecuteCmd", 0, __LINE__);
    if (!command || !response || !m_Transport) return ctapi::ERR_INVALID;
    // A length without bytes, or a response without a buffer, cannot be sent or filled.
    if ((command->GetDataLen() > 0 && !command->GetData()) || !response->GetData()) return ctapi::ERR_INVALID;

    const int64_t start = MonotonicMs();
    int8_t result = ctapi::ERR_INVALID;
    try {
        const uint32_t capacity = response->GetDataLen();
        const std::vector<uint8_t> message =
            BuildCommandMessage(command->GetDAD(), command->GetData(), command->GetDataLen());
        std::vector<uint8_t> received(std::max<uint32_t>(capacity + 10, 14), 0);
        uint32_t receivedLength = static_cast<uint32_t>(received.size());
        const int32_t written =
            m_Transport->Write(message.data(), static_cast<uint32_t>(message.size()), received.data(),
                               &receivedLength, timeoutMs, true);
        if (written != 0) {
            result = static_cast<int8_t>(written);
        } else {
            receivedLength = std::min<uint32_t>(receivedLength, static_cast<uint32_t>(received.size()));
            const SicctReadResult read = ReadResponseMessage(received.data(), receivedLength, capacity);
            result = read.result;
            if (read.copyBody) {
                if (response->CopyData(read.body, read.bodyLength, 0)) {
                    response->SetDataLen(read.bodyLength);
                } else {
                    result = ctapi::ERR_MEMORY;
                }
            }
            if (read.setAddresses) {
                response->SetSAD(read.sad);
                response->SetDAD(read.dadIsCommandSad ? command->GetSAD() : read.dad);
            }
        }
    } catch (const std::bad_alloc&) {
        result = ctapi::ERR_INVALID;
    }
    LogInfo("ExecuteCmd ->timeElapsed", static_cast<int32_t>(MonotonicMs() - start), __LINE__);
    return result;
}

int32_t CSicctDevice::Close() {
    m_bOpen = false;
    int8_t result = ctapi::ERR_INVALID;
    try {
        OwnExchange x;
        LogInfo("Close connection", 0, __LINE__);
        result = Exchange(x, {0x80, 0x20, 0x00, 0x01}, platform::Timing().sicctCloseWaitMs);
        if (result == 0) {
            LogInfo("select SicctMode returned", x.response.GetStatusWord(), __LINE__);
            if (Exchange(x, {0x20, 0x11, 0x00, 0x00}, platform::Timing().sicctCloseWaitMs) == 0)
                LogInfo("Reset CT returned", x.response.GetStatusWord(), __LINE__);
            // At most 254 bytes: what a 256-byte INIT answer can leave.
            const size_t n = std::min<size_t>(m_SessionData.size(), 254);
            std::vector<uint8_t> closeSession = {0x80, 0x29, 0x00, 0x00, static_cast<uint8_t>(n)};
            closeSession.insert(closeSession.end(), m_SessionData.begin(), m_SessionData.begin() + n);
            if (Exchange(x, closeSession, platform::Timing().sicctCloseSessionWaitMs) == 0)
                LogInfo("Close CT-Session returned", x.response.GetStatusWord(), __LINE__);
        }
    } catch (const std::bad_alloc&) {
        result = ctapi::ERR_INVALID;
    }
    if (m_Transport) m_Transport->DisConnect();
    {
        std::lock_guard<std::mutex> lock(m_SeqLock);
        m_SequenceNumber = 0;
    }
    return result;
}
