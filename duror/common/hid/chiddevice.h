#pragma once
// USB transport of the access layer: the maker's HID terminals. Discovery asks each matching HID
// interface for its SICCT service information; a connection carries SICCT messages in DATA
// reports, reassembled by a listener thread that acknowledges every report while the handshake
// is on. Removal of a connected device disconnects it (DeviceMonitor).
//
// An interface path is the stable key of the terminal's USB interface (platform::UsbInterfaceKey),
// resolved to its hidraw node whenever it is opened.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "duror/common/cbasedevice.h"
#include "duror/common/hid/chidaccess.h"
#include "duror/common/hid/hidreport.h"

class DeviceMonitor;

class CHidDevice : public CHidAccess, public CBaseDevice {
public:
    using MonitorSource = std::function<std::shared_ptr<DeviceMonitor>()>;

    // Over the default backend (hidraw unless SetDefaultBackend replaced it).
    CHidDevice();
    // Over the given backend (nullptr: the default); monitorSource gives the removal monitor at the
    // first successful connection (empty: DeviceMonitor::Acquire).
    explicit CHidDevice(platform::IHidBackend* backend, MonitorSource monitorSource = {});
    ~CHidDevice() override;

    // The backend new objects use; nullptr restores hidraw. For searches run over a fake.
    static void SetDefaultBackend(platform::IHidBackend* backend);

    // Usage page 0xFF11 for type 1 (HID_SECURE), else 0xFF10.
    void SetConnectionType(int32_t type);
    void SetHIDHandshake(bool value);

    // 0 when connected, -1 on failure, -127 when the device cannot be opened.
    int32_t Connect(std::string interfacePath) override;
    // Idempotent; also run by the destructor and by the monitor on removal. 0.
    int32_t DisConnect() override;
    // 0, -1, -10 (no device, time-out) or -11 (response larger than the capacity).
    int32_t Write(const uint8_t* data, uint32_t length, uint8_t* response, uint32_t* responseLength,
                  uint32_t timeoutMs, bool wait) override;
    // Appends one new record (the caller owns it) per terminal that answered discovery. 0.
    int32_t GetDevices(std::vector<CDeviceInfo*>& list) override;
    void ListenerThread() override;

    // Opens the interface and keeps it when it meets the device criteria; nullptr otherwise.
    std::unique_ptr<platform::HidPort> ValidateDevice(const std::string& interfacePath);
    // Sends the request over the open device and collects the answer within the discovery time;
    // true when a complete answer arrived (it was handed to the owner's reader with the record).
    bool ServiceDiscovery(const uint8_t* request, uint32_t length, CDeviceInfo* record);
    // Writes one whole output report; true when it went out within the report write time.
    bool WriteReport(const uint8_t* report);
    // One ACK while the handshake is on.
    void SendAck();

    // Removal notices: registers the open device with the monitor (0 when not registered).
    uint32_t RegisterHandleNotification();
    void UnregisterHandleNotification(uint32_t notification);

    // State for tests and callers.
    uint32_t UsagePage() const { return m_UsagePage; }
    bool HIDHandshake() const { return m_bHandshake.load(); }
    bool IsOpen();
    const HidCaps& Caps() const { return m_Caps; }
    const HidValueCaps& OutputValueCaps() const { return m_OutputValueCaps; }
    uint32_t NotificationId() const { return m_NotificationId.load(); }

private:
    int32_t ConnectLocked(const std::string& interfacePath, uint32_t* stale);
    hid::ReportLayout OutputLayout() const;
    hid::ReportLayout InputLayout() const;
    // plain: the connection's own CONNECT, DISCONNECT and DISABLE HANDSHAKE writes, which log
    // nothing of their own and leave the listener's read alone.
    bool WriteReportWithin(const uint8_t* report, int limitMs, bool plain = false);
    // Reads capabilities and the first output value capability (Connect; no acceptance test).
    void ReadCapabilities(platform::HidPort* port);
    void SendFragments(uint8_t id, uint8_t type, const uint8_t* message, uint32_t length, bool logEach,
                       bool* lastWritten);
    void ListenerLoop();
    void HandleReport(const std::vector<uint8_t>& report);
    void HandleData(const HidReportHeader& header, const uint8_t* payload, size_t p);
    // Hands a complete response to the writer: stored when none is, else queued (bounded).
    // Dropped when a request has started since the message began (generation no longer current).
    void QueueResponse(std::vector<uint8_t> message, uint32_t generation);
    void DiscardResponses();
    bool TakeOldestResponse(std::vector<uint8_t>& out);
    void OnHangUp();

    HidCaps m_Caps;
    HidValueCaps m_OutputValueCaps;
    std::unique_ptr<platform::HidPort> m_Device;
    std::atomic<uint32_t> m_NotificationId{0};
    uint32_t m_UsagePage = hid::kUsagePageUnsecure;
    std::atomic<bool> m_bHandshake{true};

    MonitorSource m_MonitorSource;
    std::shared_ptr<DeviceMonitor> m_Monitor;  // held from the first connection to destruction

    std::mutex m_ConnMutex;  // serialises Connect, Write, DisConnect and GetDevices
    std::atomic<bool> m_bDisconnecting{false};

    // Listener state.
    hid::Reassembly m_Assembly;
    bool m_bHungUp = false;
    std::deque<std::vector<uint8_t>> m_Responses;  // under m_Lock; oldest first
    // Raised under m_Lock whenever a request discards what is stored; a message the listener began
    // before that is an earlier request's answer, also when its last fragment comes later.
    std::atomic<uint32_t> m_RequestGeneration{0};
    uint32_t m_AssemblyGeneration = 0;  // listener: the generation its current message began in
};
