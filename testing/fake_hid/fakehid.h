#pragma once
// Fake HID backend for tests: HID interfaces whose I/O runs over one end of a SOCK_SEQPACKET
// socket pair (one datagram is one report, as on hidraw), with a scripted terminal of the maker
// on the other end.
//
// The terminal speaks hidraw's form: reports of an unnumbered device travel without their 0x00
// report-id byte. It answers discovery requests, CONNECT, DATA messages, records every report it
// receives (ACKs included) and can inject anything a real terminal might send.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hidraw.h"
#include "platform/hidrawmonitor.h"

namespace fakehid {

// Report descriptor of a terminal: one top-level collection on `page` with one Input item of
// inBytes and one Output item of outBytes (8-bit fields); reportId < 0 leaves reports unnumbered.
std::vector<uint8_t> TerminalDescriptor(uint16_t page, int inBytes, int outBytes, int reportId = -1);

// Monotonic clock = real clock + an offset that tests (and stalled writes) move forward.
class ShiftedClock {
public:
    // Installs itself into the timing policy (restored by the caller's ScopedTiming).
    void Install();
    void Advance(int ms) { offsetNs_ += int64_t(ms) * 1000000; }

private:
    std::shared_ptr<std::atomic<int64_t>> shared_ = std::make_shared<std::atomic<int64_t>>(0);
    std::atomic<int64_t>& offsetNs_ = *shared_;
};

struct ReceivedReport {
    std::vector<uint8_t> bytes;  // as written by the host (report-id form)
    uint8_t id = 0;
    uint8_t type = 0;
    uint16_t address = 0;
    uint16_t length = 0;
};

struct TerminalConfig {
    uint16_t vendorId = 0x0F1E;
    uint16_t productId = 0x0080;
    uint16_t usagePage = 0xFF10;
    int inputLength = 64;   // report-id form: counts the id byte
    int outputLength = 64;
    bool numbered = false;  // reports carry report id 1 instead of a 0x00 byte
    std::vector<uint8_t> descriptor;  // empty: TerminalDescriptor from the values above
};

enum class DiscoveryAnswer { Both, OnlyWrapped, Silent, FloodData };
// OtherType answers CONNECT with a complete DATA message in place of a CONNECT report.
enum class ConnectAnswer { Right, OtherType, Silent };

class FakeTerminal {
public:
    explicit FakeTerminal(TerminalConfig config = {});
    ~FakeTerminal();
    FakeTerminal(const FakeTerminal&) = delete;
    FakeTerminal& operator=(const FakeTerminal&) = delete;

    const TerminalConfig& Config() const { return config_; }
    // Payload capacity of the terminal's own reports (input direction).
    size_t InputPayload() const;

    // --- behaviour
    void SetDiscoveryAnswer(DiscoveryAnswer mode, std::vector<uint8_t> answer = {});
    // Fragments (address, length, payload) sent in place of the answer's own fragmentation.
    struct Fragment {
        uint16_t address;
        uint16_t length;
        std::vector<uint8_t> payload;
    };
    void SetDiscoveryFragments(std::vector<Fragment> fragments);
    void SetConnectAnswer(ConnectAnswer mode);
    // Called with every complete DATA message; the returned messages are sent back as DATA.
    void SetMessageHandler(std::function<std::vector<std::vector<uint8_t>>(const std::vector<uint8_t>&)> handler);
    // The next n host writes take stallMs on the shifted clock, or fail with EIO.
    void StallWrites(int n, int stallMs, ShiftedClock* clock);
    void FailWrites(int n);

    // --- injection (from the test thread)
    // One report in report-id form (the 0x00 is dropped for unnumbered devices); any length.
    void SendRaw(const std::vector<uint8_t>& report);
    // One report of the input length with this header and payload.
    void SendReport(uint8_t type, uint16_t address, uint16_t length, const std::vector<uint8_t>& payload = {});
    // A whole message fragmented by the terminal's own payload capacity.
    void SendMessage(uint8_t type, const std::vector<uint8_t>& message);
    // Closes the terminal's end: the host sees a hang-up.
    void HangUp();

    // --- records
    std::vector<ReceivedReport> Received() const;
    std::vector<uint8_t> ReceivedTypes() const;
    size_t Count(uint8_t type) const;
    // A host write whose length was not the output report length.
    bool SawWrongLength() const { return wrongLength_.load(); }
    // Waits (bounded by real time) until pred holds for the received reports.
    bool WaitFor(const std::function<bool(const std::vector<ReceivedReport>&)>& pred, int ms = 5000) const;
    bool WaitForCount(uint8_t type, size_t n, int ms = 5000) const;
    void ClearReceived();

    // --- used by the backend
    void Attach(int fd);
    // Consumed by the host side's writes: stall ms (>0), -1 to fail, 0 to pass.
    int TakeWriteFault(ShiftedClock** clock);

private:
    void Run();
    void Handle(const ReceivedReport& report);
    void OnDiscovery(const std::vector<uint8_t>& request);
    void Detach();

    TerminalConfig config_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ReceivedReport> received_;
    std::atomic<bool> wrongLength_{false};

    DiscoveryAnswer discoveryMode_ = DiscoveryAnswer::Both;
    std::vector<uint8_t> discoveryAnswer_;
    std::vector<Fragment> discoveryFragments_;
    ConnectAnswer connectMode_ = ConnectAnswer::Right;
    std::function<std::vector<std::vector<uint8_t>>(const std::vector<uint8_t>&)> handler_;
    int stalls_ = 0;
    int stallMs_ = 0;
    ShiftedClock* stallClock_ = nullptr;
    int failures_ = 0;

    bool flooding_ = false;
    // Reassembly of host messages (terminal thread only).
    std::vector<uint8_t> collecting_;
    size_t collected_ = 0;
    uint8_t collectingType_ = 0;

    std::mutex sendMutex_;  // serialises sends with attaching and closing the end
    int fd_ = -1;
    int stopFd_ = -1;
    std::thread thread_;
};

struct FakeInterface {
    std::string key;
    uint64_t devnum = 0;
    std::string syspath;
    bool active = true;
    bool lockedElsewhere = false;  // another opener holds the node
    FakeTerminal* terminal = nullptr;
};

class FakeHidBackend : public platform::IHidBackend {
public:
    bool available = true;

    // Adds an interface; key, devnum and syspath are made up from the index when empty.
    FakeInterface& Add(FakeTerminal* terminal, std::string key = {});
    std::vector<FakeInterface>& Interfaces() { return interfaces_; }

    bool Available() override { return available; }
    bool Enumerate(std::vector<platform::HidInterface>& out) override;
    std::unique_ptr<platform::HidPort> Open(const std::string& key) override;

    // Calls that reached a device (descriptor and attribute reads).
    size_t DeviceCalls() const { return deviceCalls_.load(); }
    void CountDeviceCall() { ++deviceCalls_; }

private:
    std::vector<FakeInterface> interfaces_;
    std::atomic<size_t> deviceCalls_{0};
};

// A scripted source of hidraw changes for the device monitor.
class FakeChangeSource : public platform::IDeviceChangeSource {
public:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<platform::HidDeviceChange> pending;
        bool blockStart = false;  // Start waits until released
        bool started = false;
        int fd = -1;
        State();
        ~State();
    };

    FakeChangeSource();
    std::shared_ptr<State> Handle() const { return state_; }

    bool Start() override;
    int Fd() const override { return state_->fd; }
    bool Receive(platform::HidDeviceChange* change) override;

    // From the test (through the handle, which outlives the monitor's copy).
    static void Push(const std::shared_ptr<State>& state, platform::HidDeviceChange change);
    static void Release(const std::shared_ptr<State>& state);

private:
    std::shared_ptr<State> state_;
};

}  // namespace fakehid
