// CHidDevice: construction, device criteria, discovery and report writing.
#include "duror/common/hid/chiddevice.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "duror/common/cdeviceinfo.h"
#include "duror/common/clogging.h"
#include "duror/common/csicctdevice.h"
#include "duror/common/hid/devicemonitor.h"
#include "duror/common/hid/hidlog.h"
#include "platform/autoresetevent.h"
#include "platform/timing.h"

namespace {

// Used by objects constructed without a backend of their own. It is read once at construction, so
// SetDefaultBackend affects only devices created later.
std::atomic<platform::IHidBackend*> g_DefaultBackend{nullptr};

platform::IHidBackend* DefaultBackend() {
    platform::IHidBackend* backend = g_DefaultBackend.load();
    return backend ? backend : &platform::HidrawBackend();
}

}  // namespace

CHidDevice::CHidDevice() : CHidDevice(nullptr) {}

CHidDevice::CHidDevice(platform::IHidBackend* backend, MonitorSource monitorSource)
    : CHidAccess(backend ? backend : DefaultBackend()), m_MonitorSource(std::move(monitorSource)) {
    // The stop event lives as long as the object, so a device can connect again.
    EnsureStopEvent();
    // A failure here is not final, because GetDevices asks again.
    LoadHidLibrary();
}

CHidDevice::~CHidDevice() {
    DisConnect();
    if (m_Monitor) {
        // A removal callback may still run on this object: wait for it before it goes away.
        m_Monitor->Forget(this);
        m_Monitor.reset();
    }
}

void CHidDevice::SetDefaultBackend(platform::IHidBackend* backend) { g_DefaultBackend.store(backend); }

void CHidDevice::SetConnectionType(int32_t type) {
    // The page chosen here decides which interfaces ValidateDevice accepts and whether
    // ServiceDiscovery sends report id 2 or 1. Any type other than 1 selects the unsecure page.
    m_UsagePage = type == 1 ? hid::kUsagePageSecure : hid::kUsagePageUnsecure;
}

void CHidDevice::SetHIDHandshake(bool value) { m_bHandshake = value; }

bool CHidDevice::IsOpen() {
    // GetDevices borrows m_Device while holding this mutex, so a call during a search waits and
    // does not mistake a probed port for a connection.
    std::lock_guard<std::mutex> lock(m_ConnMutex);
    return m_Device != nullptr;
}

hid::ReportLayout CHidDevice::OutputLayout() const {
    return hid::ReportLayout{m_Caps.OutputReportByteLength, m_OutputValueCaps.ReportID == 0};
}

hid::ReportLayout CHidDevice::InputLayout() const {
    // The report id of the output capability decides the input layout as well; no input capability
    // is read.
    return hid::ReportLayout{m_Caps.InputReportByteLength, m_OutputValueCaps.ReportID == 0};
}

// ---------------------------------------------------------------------------------------------
// Enumeration and device criteria

int32_t CHidDevice::GetDevices(std::vector<CDeviceInfo*>& list) {
    if (!LoadHidLibrary()) return 0;
    std::lock_guard<std::mutex> lock(m_ConnMutex);
    // The discovery uses the object's device: never on an object with an open connection.
    if (m_Device) return 0;
    try {
        std::vector<platform::HidInterface> interfaces;
        if (!m_pBackend->Enumerate(interfaces)) return 0;
        for (const platform::HidInterface& iface : interfaces) {
            if (!iface.active) continue;
            m_Device = ValidateDevice(iface.key);
            if (!m_Device) continue;
            std::unique_ptr<CDeviceInfo> record(new CDeviceInfo());
            record->ConnectionType = ConnType::HID_UNSECURE;
            record->SetCtApiDllName("duror.dll");
            bool answered = false;
            if (m_pOwner) {
                ServiceDiscoveryRequest request{};
                CSicctDevice::InitServiceDiscoveryRequest(request);
                answered = ServiceDiscovery(request.data(), uint32_t(request.size()), record.get());
                if (!answered) {
                    // Some terminals only answer the constructed form A0 0E + body.
                    uint8_t wrapped[16] = {0xA0, 0x0E};
                    std::copy(request.begin(), request.end(), wrapped + 2);
                    answered = ServiceDiscovery(wrapped, sizeof wrapped, record.get());
                }
            }
            if (answered) {
                // After the reader, which leaves the logical name empty for HID records.
                record->SetLogicalName(iface.key);
                list.push_back(record.get());
                record.release();  // the caller's now
            }
            m_Device.reset();
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: the search ends with the terminals found so far; the record being built
        // is freed with its scope, and the device is closed.
        m_Device.reset();
    }
    return 0;
}

// Opens an interface and returns its port only if vendor, product range and usage page all fit. On
// each refusal the port closes as the pointer goes out of scope, but m_Caps may already hold the
// refused device's values.
std::unique_ptr<platform::HidPort> CHidDevice::ValidateDevice(const std::string& interfacePath) {
    std::unique_ptr<platform::HidPort> port = m_pBackend->Open(interfacePath);
    if (!port) {
        // Saved at once, before another call can change errno.
        const int error = errno;
        // This line keeps 128 characters of its text ("found device %s" keeps 127).
        hidlog::Logf(129, LogLevel::Info, "CTApi", 0, __FILE__, __LINE__,
                     "ValidateDevice open device %s failed, Error =0x%x", interfacePath.c_str(), unsigned(error));
        return nullptr;
    }
    HidPreparsedData preparsed;
    if (!GetPreparsedData(port.get(), &preparsed)) return nullptr;
    GetCaps(&preparsed, &m_Caps);
    platform::HidAttributes attributes;
    GetAttributes(port.get(), &attributes);
    const bool accepted = attributes.vendorId == hid::kMakerVendorId && attributes.productId >= hid::kProductIdFirst &&
                          attributes.productId <= hid::kProductIdLast && m_Caps.UsagePage == m_UsagePage;
    if (!accepted) {
        FreePreparsedData(&preparsed);
        return nullptr;
    }
    // GetOutputValueCaps writes nothing for a device without output reports. Without this reset
    // the report id of the previously probed interface would remain.
    m_OutputValueCaps = HidValueCaps();
    uint16_t count = 1;
    GetOutputValueCaps(&m_OutputValueCaps, &count, &preparsed);
    // Has to precede FreePreparsedData, which resets the parsed values.
    port->SetNumbered(preparsed.caps.numbered);
    FreePreparsedData(&preparsed);
    return port;
}

// Applies no device criteria. If the descriptor cannot be read or parsed, both capability members
// stay cleared, so the report lengths are 0 and nothing of an earlier device remains.
void CHidDevice::ReadCapabilities(platform::HidPort* port) {
    m_Caps = HidCaps();
    m_OutputValueCaps = HidValueCaps();
    HidPreparsedData preparsed;
    if (!GetPreparsedData(port, &preparsed)) return;
    GetCaps(&preparsed, &m_Caps);
    uint16_t count = 1;
    GetOutputValueCaps(&m_OutputValueCaps, &count, &preparsed);
    port->SetNumbered(preparsed.caps.numbered);
    FreePreparsedData(&preparsed);
}

// ---------------------------------------------------------------------------------------------
// Service discovery

bool CHidDevice::ServiceDiscovery(const uint8_t* request, uint32_t length, CDeviceInfo* record) {
    const hid::ReportLayout out = OutputLayout();
    const hid::ReportLayout in = InputLayout();
    // A layout without room for at least one message byte could carry neither request nor answer.
    if (!m_Device || out.Payload() < 1 || in.Payload() < 1 || !request || length == 0 ||
        length > hid::kMaxMessageLength) {
        return false;
    }
    const uint8_t id = m_UsagePage == hid::kUsagePageSecure ? 2 : 1;
    bool lastWritten = false;
    SendFragments(id, hid::MSG_SERVICE_DISCOVERY, request, length, false, &lastWritten);
    if (!lastWritten) return false;

    // One deadline for the whole exchange, whatever reports arrive meanwhile.
    const auto deadline = hidlog::Now() + std::chrono::milliseconds(platform::Timing().hidDiscoveryMs);
    // SendAck takes this lock again inside the loop, which is possible only because the mutex is
    // recursive.
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    hid::Reassembly answer;
    const size_t p = in.Payload();
    const size_t h = in.HeaderOffset();
    bool complete = false;
    std::vector<uint8_t> report;
    while (!complete) {
        // Computed anew on each pass, so interrupted waits and unrelated reports use up the same
        // time budget and cannot prolong it.
        const int remaining = hidlog::RemainingMs(deadline);
        if (remaining <= 0) break;
        const platform::HidWaitResult waited = m_Device->Wait(-1, remaining);
        if (waited == platform::HidWaitResult::Interrupted) continue;
        if (waited != platform::HidWaitResult::Readable) break;
        const ssize_t n = m_Device->Read(report, in.length);
        if (n == 0) break;  // hang-up
        if (n < 0) {
            // Nothing was there to read after all, so the loop waits again for the time that is
            // left.
            if (errno == EAGAIN) continue;
            break;
        }
        // A report of another length is not parsed, but it is still acknowledged below.
        if (size_t(n) == in.length) {
            const HidReportHeader header = hid::ReadHeader(report.data() + h);
            if (CLogging::IsEnabled()) {
                hidlog::Logf(256, LogLevel::Info, "CtApi", 0, __FILE__, __LINE__,
                             "Inputreport received ID = 0x%x, MsgType = 0x%x", header.ID, header.MsgType);
            }
            if (header.MsgType == hid::MSG_SERVICE_DISCOVERY) {
                // An answer starts only at address 0 with a length above 0. Later fragments seen
                // without such a start are dropped, and a second start does not restart an answer
                // in progress.
                if (header.Address == 0 && header.Length > 0 && !answer.Active()) {
                    CLogging::Log(LogLevel::Info, "CtApi", "new response", 0, __FILE__, __LINE__);
                    answer.Start(header.Length);
                }
                if (answer.Active()) {
                    CLogging::Log(LogLevel::Info, "CtApi", "add to open response", 0, __FILE__, __LINE__);
                    answer.Add(header, report.data() + h + hid::kHeaderSize, p);
                    // The header's length is taken as the bytes still to come, this report
                    // included. With a payload of 56, an answer of 100 bytes announces 100 and
                    // then 44, and 44 <= 56 marks the last fragment.
                    if (header.Length <= p) {
                        const std::vector<uint8_t> bytes = answer.Take();
                        if (m_pOwner) {
                            m_pOwner->InterpreteServiceDiscovery(record, bytes.data(), int32_t(bytes.size()));
                        }
                        complete = true;
                    }
                }
            }
        }
        // Every report read is acknowledged, wrong lengths and other types included.
        SendAck();
    }
    return complete;
}

// ---------------------------------------------------------------------------------------------
// Report writing

void CHidDevice::SendFragments(uint8_t id, uint8_t type, const uint8_t* message, uint32_t length, bool logEach,
                               bool* lastWritten) {
    *lastWritten = false;
    // If no report results, *lastWritten stays false, and ServiceDiscovery treats that as a failed
    // send.
    const std::vector<std::vector<uint8_t>> reports = hid::Fragment(OutputLayout(), id, type, message, length);
    // Every fragment is written even after a failure; the last write decides.
    for (const std::vector<uint8_t>& report : reports) {
        if (logEach) CLogging::Log(LogLevel::Info, "CtApi", "=> Write to hid", 0, __FILE__, __LINE__);
        *lastWritten = WriteReport(report.data());
    }
}

bool CHidDevice::WriteReport(const uint8_t* report) {
    return WriteReportWithin(report, platform::Timing().hidReportWriteMs);
}

// The report must hold at least OutputReportByteLength bytes, since that many are written whatever
// its content. With plain set, a failure is neither logged nor signalled to the listener.
bool CHidDevice::WriteReportWithin(const uint8_t* report, int limitMs, bool plain) {
    platform::HidPort* port = m_Device.get();
    if (!port || !report) return false;
    const size_t length = m_Caps.OutputReportByteLength;
    // Taken before the write so that its duration can be judged: with a limit of 100 ms, 100 still
    // counts and 101 does not.
    const auto start = hidlog::Now();
    bool written = port->Write(report, length, limitMs);
    if (!written) {
        if (!plain) CLogging::Log(LogLevel::Info, "CtApi", "WriteFile returned", errno, __FILE__, __LINE__);
    } else if (hidlog::ElapsedMs(start) > limitMs) {
        written = false;  // went out, but too late to count
    }
    // A report that did not go out in time also restarts the listener's read, as a cancelled
    // write did; only while a listener runs, so no stale signal reaches a later one.
    if (!written && !plain && m_bRunning) SignalStop();
    return written;
}

void CHidDevice::SendAck() {
    // Without the handshake no acknowledgement is written, so callers need not check the setting
    // themselves.
    if (!m_bHandshake) return;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // The acknowledgement goes out under report id 1 on the secure usage page too.
    const std::vector<uint8_t> ack = hid::MakeReport(OutputLayout(), 1, hid::MSG_ACK);
    // The write result is not passed on, so a failed acknowledgement does not end the exchange
    // that called for it.
    if (!ack.empty()) WriteReport(ack.data());
}
