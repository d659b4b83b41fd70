// CHidDevice: connection, fragmented SICCT messages, the listener and disconnection.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "duror/common/clogging.h"
#include "duror/common/csicctdevice.h"
#include "duror/common/ctapi.h"
#include "duror/common/hid/chiddevice.h"
#include "duror/common/hid/devicemonitor.h"
#include "duror/common/hid/hidlog.h"
#include "duror/common/sicctenvelope.h"
#include "platform/autoresetevent.h"
#include "platform/timing.h"

namespace {

// Complete responses waiting behind the stored one; newer ones beyond are dropped.
constexpr size_t kMaxQueuedResponses = 4;
// The first fragment of an event is classified only when the report holds the event's byte 12.
constexpr size_t kFirstFragmentCheckPayload = 13;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Connect

int32_t CHidDevice::Connect(std::string interfacePath) {
    // ConnectLocked sets this only when the CONNECT exchange fails; it stays 0 on the other paths,
    // and UnregisterHandleNotification ignores 0.
    uint32_t stale = 0;
    int32_t result;
    {
        std::lock_guard<std::mutex> lock(m_ConnMutex);
        result = ConnectLocked(interfacePath, &stale);
    }
    // Outside the connection lock, as in DisConnect.
    UnregisterHandleNotification(stale);
    return result;
}

// Runs with m_ConnMutex held. It clears what an earlier connection left behind, opens the device,
// has the listener running and then exchanges CONNECT reports. The listener has to come first
// because the terminal's answer reaches this function only through HandleReport and the response
// queue.
int32_t CHidDevice::ConnectLocked(const std::string& interfacePath, uint32_t* stale) {
    // DisConnect leaves this flag raised. If it stayed up, the next Write would skip its wait for
    // the answer.
    m_bDisconnecting = false;
    DiscardResponses();
    // The stop event outlives a connection, and DisConnect signals it even when no listener runs.
    // A zero wait consumes such a leftover signal, so it does not disturb the next listener.
    m_StopEvent->Wait(0);

    int openError = 0;
    // A device still open from an earlier Connect is used again without a new Open.
    if (!m_Device) {
        m_Device = m_pBackend->Open(interfacePath);
        // errno is saved at once because the logging call that follows may change it before the
        // second message reports it.
        openError = errno;
        if (!m_Device) CLogging::Log(LogLevel::Error, "CtApi", "Could not Open Driver", -1, __FILE__, __LINE__);
    }
    if (!m_Device) {
        CLogging::Log(LogLevel::Error, "CTApi", "-> open HID-driver failed", openError, __FILE__, __LINE__);
        return ctapi::ERR_HOST;
    }
    // A running listener reads the capabilities: they stay as they are while it runs.
    if (!HasListenerThread()) ReadCapabilities(m_Device.get());
    hidlog::Logf(128, LogLevel::Info, "CTApi", 0, __FILE__, __LINE__, "found device %s", interfacePath.c_str());
    // A failure here is only logged; the connection attempt goes on.
    if (!SetNumInputBuffers(m_Device.get())) {
        CLogging::Log(LogLevel::Error, "CTApi", "SetNumInputbuffer failed", errno, __FILE__, __LINE__);
    }
    // Reports too short for a header or a payload: the device stays open, no listener.
    if (OutputLayout().Payload() < 1 || InputLayout().Payload() < 1) return ctapi::ERR_INVALID;

    if (CBaseDevice::Connect(interfacePath) != 0) {
        // Without a listener no answer could be read: fail before anything goes to the terminal.
        m_Device.reset();
        CLogging::Log(LogLevel::HidConnect, "CTApi", "-> connect failed", -1, __FILE__, __LINE__);
        return ctapi::ERR_INVALID;
    }
    // The ID follows the usage page chosen by SetConnectionType: 2 for the secure page, 1
    // otherwise. The failure path below uses the same value again.
    const uint8_t id = m_UsagePage == hid::kUsagePageSecure ? 2 : 1;
    const hid::ReportLayout out = OutputLayout();
    if (!m_bHandshake) {
        CLogging::Log(LogLevel::Info, "CTApi", "send disable HID handshake", 0, __FILE__, __LINE__);
        const std::vector<uint8_t> report = hid::MakeReport(out, id, hid::MSG_DISABLE_HANDSHAKE);
        WriteReportWithin(report.data(), platform::Timing().hidReportWriteMs, true);
    }
    CLogging::Log(LogLevel::Info, "CTApi", "send CONNECT", 0, __FILE__, __LINE__);
    const std::vector<uint8_t> connect = hid::MakeReport(out, id, hid::MSG_CONNECT);
    bool made = false;
    // The wait starts only when the CONNECT write counted. A failed write goes straight to the
    // clean-up below.
    if (WriteReportWithin(connect.data(), platform::Timing().hidReportWriteMs, true) &&
        WaitResponse(platform::Timing().hidConnectAnswerMs)) {
        std::vector<uint8_t> answer;
        // Only the oldest queued message is examined. HandleReport queues a CONNECT answer as the
        // bare header, so exactly kHeaderSize bytes with the type in byte 1 identify it; a longer
        // SICCT message in its place makes the attempt fail.
        made = TakeOldestResponse(answer) && answer.size() == hid::kHeaderSize && answer[1] == hid::MSG_CONNECT;
    }
    if (made) {
        CLogging::Log(LogLevel::Info, "CTApi", "-> connect succeeded", 0, __FILE__, __LINE__);
        // A device connected again without DisConnect keeps its registration.
        if (m_NotificationId == 0) m_NotificationId = RegisterHandleNotification();
        return ctapi::OK;
    }

    // DISCONNECT with the CONNECT's ID, without waiting for it to count.
    const std::vector<uint8_t> disconnect = hid::MakeReport(out, id, hid::MSG_DISCONNECT);
    WriteReportWithin(disconnect.data(), platform::Timing().hidReportWriteMs, true);
    *stale = m_NotificationId.exchange(0);
    // The listener stops before the device closes: closing a descriptor another thread polls is unsafe.
    KillListener();
    // Closing the device here lets the next Connect start with a fresh Open, and Write returns
    // ERR_TRANS until then.
    m_Device.reset();
    CLogging::Log(LogLevel::HidConnect, "CTApi", "-> connect failed", -1, __FILE__, __LINE__);
    return ctapi::ERR_INVALID;
}

// Gives the monitor's id for the open device, or 0 when there is no monitor, it is not ready in
// time, or the descriptor cannot be queried. ConnectLocked stores the result without testing it,
// so a 0 does not fail the connection. The monitor is fetched once and then kept for later
// connections.
uint32_t CHidDevice::RegisterHandleNotification() {
    if (!m_Monitor) m_Monitor = m_MonitorSource ? m_MonitorSource() : DeviceMonitor::Acquire();
    if (!m_Monitor) {
        CLogging::Log(LogLevel::Error, "CTApi", "register devicehandle failed", ENODEV, __FILE__, __LINE__);
        return 0;
    }
    // Without a ready monitor the connection works without removal notices.
    if (!m_Monitor->WaitReady(platform::Timing().hidMonitorReadyMs)) return 0;
    CLogging::Log(LogLevel::Info, "CTApi", "-> window created", 0, __FILE__, __LINE__);
    struct stat st{};
    if (!m_Device || fstat(m_Device->Fd(), &st) < 0) {
        CLogging::Log(LogLevel::Error, "CTApi", "register devicehandle failed", errno, __FILE__, __LINE__);
        return 0;
    }
    return m_Monitor->Register(m_Device->Devnum(), m_Device->Syspath(), this);
}

// An id of 0 means no registration and does nothing, so callers can pass the result of exchange(0)
// unchecked. The exchange also ensures that, of two callers, just one receives a given id.
void CHidDevice::UnregisterHandleNotification(uint32_t notification) {
    if (notification != 0 && m_Monitor) m_Monitor->Unregister(notification);
}

// ---------------------------------------------------------------------------------------------
// Write

int32_t CHidDevice::Write(const uint8_t* data, uint32_t length, uint8_t* response, uint32_t* responseLength,
                          uint32_t timeoutMs, bool wait) {
    // The lock is held through the wait for the answer, so requests on one object run one after
    // another. DisConnect therefore raises its flag and signals before it asks for this lock;
    // otherwise it would have to sit out the whole timeout.
    std::lock_guard<std::mutex> lock(m_ConnMutex);
    if (!m_Device) return ctapi::ERR_TRANS;
    if (OutputLayout().Payload() < 1 || !data || !response || !responseLength || length == 0 ||
        length > hid::kMaxMessageLength) {
        return ctapi::ERR_INVALID;
    }
    // Whatever is left from an earlier request is not this request's answer.
    DiscardResponses();
    CLogging::Log(LogLevel::Info, "CtApi", "Write Command", 0, __FILE__, __LINE__);
    bool lastWritten = false;
    SendFragments(1, hid::MSG_DATA, data, length, true, &lastWritten);
    if (!lastWritten) return ctapi::ERR_INVALID;
    // Without waiting, response and *responseLength stay untouched. An answer that still arrives
    // is queued until the next Write or Connect discards it.
    if (!wait) return ctapi::OK;
    // This test comes after sending, so with a timeout of 0 the command has gone out although the
    // call reports an error.
    if (timeoutMs == 0) return ctapi::ERR_INVALID;
    // A DisConnect that began before the discard above still ends the wait at once.
    const bool signalled = m_bDisconnecting || WaitResponse(int(std::min<uint32_t>(timeoutMs, 0x7FFFFFFF)));
    if (!signalled) {
        CLogging::Log(LogLevel::Info, "CtApi", "->timeout on wait for response", 0, __FILE__, __LINE__);
        return ctapi::ERR_TRANS;
    }
    CLogging::Log(LogLevel::Info, "CtApi", "->response for Command received", 0, __FILE__, __LINE__);
    std::vector<uint8_t> message;
    // A signal does not prove that a message exists: DisConnect and a listener that ran out of
    // memory also signal, just to wake the writer. The queue is then normally empty and the call
    // ends with ERR_INVALID.
    if (!TakeOldestResponse(message)) return ctapi::ERR_INVALID;
    // The message has already left the queue at this point, so calling again with a larger buffer
    // sends the command anew instead of fetching the same answer.
    if (int32_t(*responseLength) < int32_t(message.size())) {
        CLogging::Log(LogLevel::Error, "CtApi", "Response Buffer too small", -11, __FILE__, __LINE__);
        return ctapi::ERR_MEMORY;
    }
    std::memcpy(response, message.data(), message.size());
    *responseLength = uint32_t(message.size());
    return ctapi::OK;
}

// Called on the listener thread. The generation test and the push share one hold of m_Lock with no
// gap, so a request cannot discard the old answers between them and then find a stale one stored.
// A dropped message raises no signal.
void CHidDevice::QueueResponse(std::vector<uint8_t> message, uint32_t generation) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (generation != m_RequestGeneration.load()) return;
        // The limit is one stored response plus four waiting, so with five in the queue a sixth is
        // dropped and the older ones stay.
        if (m_Responses.size() >= 1 + kMaxQueuedResponses) return;
        m_Responses.push_back(std::move(message));
    }
    SignalResponse();
}

// Clearing the queue, raising the generation and consuming the signal belong together under
// m_Lock. With the signal left set, the next WaitResponse would return at once for an answer that
// has just been thrown away.
void CHidDevice::DiscardResponses() {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_Responses.clear();
    ++m_RequestGeneration;
    m_ResponseEvent->Wait(0);
}

// False means the queue is empty, and out is then unchanged. The response event is not touched
// here.
bool CHidDevice::TakeOldestResponse(std::vector<uint8_t>& out) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_Responses.empty()) return false;
    out = std::move(m_Responses.front());
    m_Responses.pop_front();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Listener

void CHidDevice::ListenerThread() {
    // Each listener starts without fragments or a hang-up mark from the one before it.
    m_Assembly.Reset();
    m_bHungUp = false;
    try {
        ListenerLoop();
    } catch (const std::bad_alloc&) {
        // Out of memory ends the listener, as its stop does; a waiting writer wakes at once.
        m_Assembly.Reset();
        SignalResponse();
    }
    CLogging::Log(LogLevel::Info, "CtApi", "ListenerThread stopped", 0, __FILE__, __LINE__);
}

// Waits without a time limit on the device and the stop event together. A stop signal alone does
// not end the loop, since a failed report write raises it too; only m_bRunning turning false does,
// or an exception.
void CHidDevice::ListenerLoop() {
    const hid::ReportLayout in = InputLayout();
    std::vector<uint8_t> report;
    while (m_bRunning) {
        if (m_bHungUp) {
            // Gone: nothing more to read; wait for the stop only.
            m_StopEvent->Wait(-1);
            continue;
        }
        const platform::HidWaitResult waited = m_Device->Wait(StopEventFd(), -1);
        if (waited == platform::HidWaitResult::Stopped) {
            if (CLogging::IsEnabled()) {
                CLogging::Log(LogLevel::Info, "CtApi", "=> CancelRead executed", 0, __FILE__, __LINE__);
            }
            // The signal has to be consumed here, or the next wait would report Stopped again
            // immediately and the loop would spin.
            m_StopEvent->Wait(0);
            continue;
        }
        if (waited == platform::HidWaitResult::Interrupted) {
            CLogging::Log(LogLevel::Info, "CtApi", "=> WaitTimeout", 0, __FILE__, __LINE__);
            continue;
        }
        if (waited == platform::HidWaitResult::HangUp) {
            OnHangUp();
            continue;
        }
        if (waited != platform::HidWaitResult::Readable) continue;
        const ssize_t n = m_Device->Read(report, in.length);
        if (n == 0) {
            OnHangUp();
            continue;
        }
        if (n < 0) {
            // These two errors mean that no report was delivered this time, not that the device is
            // gone, so the loop waits again.
            if (errno == EAGAIN || errno == EINTR) continue;
            OnHangUp();
            continue;
        }
        // A report of the wrong length is neither processed nor acknowledged.
        if (size_t(n) != in.length) continue;
        // Handling comes before the acknowledgement. A DISABLE HANDSHAKE report thus clears
        // m_bHandshake first, and SendAck then sends nothing for that same report.
        HandleReport(report);
        SendAck();
    }
}

// Only marks the state and passes the registration id to the monitor; the listener neither closes
// the device nor stops itself. Without a registration the device stays open until someone calls
// DisConnect.
void CHidDevice::OnHangUp() {
    m_bHungUp = true;
    const uint32_t id = m_NotificationId.load();
    if (id != 0 && m_Monitor) m_Monitor->PostGone(id);
}

// The report must have the full input length, which ListenerLoop checks beforehand. ConnectLocked
// has already refused layouts without room for a header and at least one payload byte.
void CHidDevice::HandleReport(const std::vector<uint8_t>& report) {
    const hid::ReportLayout in = InputLayout();
    const size_t h = in.HeaderOffset();
    const HidReportHeader header = hid::ReadHeader(report.data() + h);
    if (CLogging::IsEnabled()) {
        hidlog::Logf(256, LogLevel::Info, "CtApi", 0, __FILE__, __LINE__,
                     "Inputreport received ID = 0x%x, MsgType = 0x%x, Address 0x%x, Length %d", header.ID,
                     header.MsgType, header.Address, int(header.Length));
    }
    switch (header.MsgType) {
        case hid::MSG_DATA:
            HandleData(header, report.data() + h + hid::kHeaderSize, in.Payload());
            break;
        // Discovery answers are collected by ServiceDiscovery with its own reads, and GetDevices
        // does not run while a device is open, so one arriving here is only logged.
        case hid::MSG_SERVICE_DISCOVERY:
            CLogging::Log(LogLevel::Info, "CtApi", "new response SERVICE DISCOVERY", 0, __FILE__, __LINE__);
            break;
        case hid::MSG_DISABLE_HANDSHAKE:
            m_bHandshake = false;
            break;
        case hid::MSG_CONNECT:
            CLogging::Log(LogLevel::Info, "CtApi", "new response CONNECT", 0, __FILE__, __LINE__);
            // Only the header is queued, without a report-id byte or payload, which is the form
            // ConnectLocked tests for.
            QueueResponse(std::vector<uint8_t>(report.begin() + long(h), report.begin() + long(h + hid::kHeaderSize)),
                          m_RequestGeneration.load());
            break;
        default:
            break;
    }
}

// Collects DATA fragments into m_Assembly and queues the finished message for the writer. p is the
// payload room of one report. Address 0 with a non-zero Length begins a message, and that Length
// is its total size.
void CHidDevice::HandleData(const HidReportHeader& header, const uint8_t* payload, size_t p) {
    if (header.Address == 0 && header.Length > 0) {
        CLogging::Log(LogLevel::Info, "CtApi", "new USB response", 0, __FILE__, __LINE__);
        if (m_pOwner && p >= kFirstFragmentCheckPayload) {
            uint8_t deliver = 0;
            // The return comes before Start, so dropping such an event leaves a message already
            // being assembled as it is.
            if (m_pOwner->CheckResponse(payload, header.Length, &deliver) == sicct::EVENT && !deliver) {
                return;  // an event no writer waits for: acknowledged and dropped
            }
        }
        m_Assembly.Start(header.Length);
        m_AssemblyGeneration = m_RequestGeneration.load();
    }
    // A continuation whose first fragment was never taken up has nothing to join. It is dropped
    // here, and ListenerLoop still acknowledges it.
    if (!m_Assembly.Active()) {
        CLogging::Log(LogLevel::Error, "CtApi", "=> no buffer allocated", 0, __FILE__, __LINE__);
        return;
    }
    m_Assembly.Add(header, payload, p);
    // The message is complete once Length fits into one report. With p = 60, a fragment with
    // Length 90 leaves it open and one with Length 30 finishes it.
    if (header.Length > p) {
        if (CLogging::IsEnabled()) {
            CLogging::Log(LogLevel::Info, "CtApi", "=> wait for next part", 0, __FILE__, __LINE__);
        }
        return;
    }
    if (!m_pOwner) return;
    const std::vector<uint8_t>& message = m_Assembly.Buffer();
    const uint8_t type = m_pOwner->CheckResponse(message.data(), uint32_t(m_Assembly.Collected()));
    if (type == sicct::EVENT || type == sicct::R_COMMAND) {
        if (CLogging::IsEnabled()) {
            CLogging::Log(LogLevel::Info, "CtApi",
                          type == sicct::EVENT ? "=> new event response" : "=> new command response", 0, __FILE__,
                          __LINE__);
        }
        // The generation is the one noted at the first fragment. If a message began in generation
        // 7 and a new Write raised it to 8 before the last fragment, QueueResponse drops the
        // message as an answer to the earlier request.
        QueueResponse(m_Assembly.Take(), m_AssemblyGeneration);
    }
}

// ---------------------------------------------------------------------------------------------
// DisConnect

int32_t CHidDevice::DisConnect() {
    // Wake a waiting writer at once.
    m_bDisconnecting = true;
    SignalStop();
    SignalResponse();
    // Outside the connection lock: a removal callback running DisConnect on the monitor thread
    // needs that lock, and Unregister waits for the callback.
    UnregisterHandleNotification(m_NotificationId.exchange(0));

    std::lock_guard<std::mutex> lock(m_ConnMutex);
    // A repeated call ends here, so no second DISCONNECT is sent.
    if (!m_Device && !HasListenerThread()) return 0;
    if (m_Device) {
        const std::vector<uint8_t> report = hid::MakeReport(OutputLayout(), 1, hid::MSG_DISCONNECT);
        // The result is ignored, because the connection is closed whether or not the terminal got
        // the report. This write has its own time limit.
        if (!report.empty()) WriteReportWithin(report.data(), platform::Timing().hidDisconnectWriteMs, true);
    }
    KillListener();
    // Responses still queued are not cleared here. Write refuses to run without a device, and the
    // next Connect discards them.
    m_Device.reset();
    return 0;
}
