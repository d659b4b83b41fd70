// HID connection: CONNECT with and without handshake, Write results, the listener's handling of
// reports, disconnection and removal while connected.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "duror/common/cdeviceinfo.h"
#include "duror/common/clogging.h"
#include "duror/common/csicctdevice.h"
#include "duror/common/hid/chiddevice.h"
#include "duror/common/hid/devicemonitor.h"
#include "platform/timing.h"
#include "testing/failalloc/failalloc.h"
#include "testing/fake_hid/fakehid.h"
#include "testing/logcapture/logcapture.h"
#include "tests/duror_hid/hidtestutil.h"

namespace {

using hidtest::Eventually;

using fakehid::ConnectAnswer;
using fakehid::FakeTerminal;
using fakehid::TerminalConfig;

// Leaves out the acknowledgements (0x80), which the listener sends at times of its own, so that
// the order of the remaining host reports can be compared exactly.
std::vector<uint8_t> NonAckTypes(const std::vector<fakehid::ReceivedReport>& reports) {
    std::vector<uint8_t> types;
    for (const fakehid::ReceivedReport& r : reports) {
        if (r.type != 0x80) types.push_back(r.type);
    }
    return types;
}

std::vector<uint8_t> NonAckTypes(const FakeTerminal& t) { return NonAckTypes(t.Received()); }

// Gives each test a backend without interfaces and a real DeviceMonitor fed by a fake change
// source. Tests add terminals through MakeDevice or backend.Add and play udev by pushing to
// `changes`.
class HidConnectionTest : public ::testing::Test {
protected:
    HidConnectionTest() {
        auto source = std::make_unique<fakehid::FakeChangeSource>();
        // The handle must be taken before the source is moved into the monitor; afterwards it is
        // the tests' one way to reach it.
        changes = source->Handle();
        monitor = std::make_shared<DeviceMonitor>(std::move(source));
    }

    // Adds a new interface for t and returns a device that isn't connected yet. key, devnum and
    // syspath describe the latest interface added. The backend gets a pointer to t, so the
    // terminal has to outlive the device.
    std::unique_ptr<CHidDevice> MakeDevice(FakeTerminal& t, int32_t type = 0, bool handshake = true) {
        fakehid::FakeInterface& iface = backend.Add(&t);
        key = iface.key;
        devnum = iface.devnum;
        syspath = iface.syspath;
        // The provider holds a shared_ptr of its own, so the monitor lives at least as long as the
        // device's callback.
        auto m = monitor;
        auto device = std::make_unique<CHidDevice>(&backend, [m] { return m; });
        device->SetOwner(&owner);
        device->SetConnectionType(type);
        device->SetHIDHandshake(handshake);
        return device;
    }

    // Members are destroyed in reverse order, so the timing values and the log capture stay in
    // force until the monitor and the backend are gone.
    platform::ScopedTiming timing;
    logcapture::LogCapture log;
    fakehid::FakeHidBackend backend;
    CSicctDevice owner;
    std::shared_ptr<fakehid::FakeChangeSource::State> changes;
    std::shared_ptr<DeviceMonitor> monitor;
    std::string key;
    uint64_t devnum = 0;
    std::string syspath;
};

TEST_F(HidConnectionTest, ConnectCases) {
    // Shortens the wait for the cases in which no fitting answer comes.
    timing->hidConnectAnswerMs = 300;
    struct Case {
        const char* name;
        ConnectAnswer answer;
        uint16_t page;
        int32_t type;
        bool handshake;
        int32_t result;
        // Reports the terminal must see, in order and without ACKs: 0x81 disables the handshake,
        // 0x20 is CONNECT, 0x21 DISCONNECT.
        std::vector<uint8_t> reports;
        uint8_t id;
        int failedWrites = 0;  // the first host writes fail
    };
    // Switching the handshake off puts 0x81 ahead of CONNECT. A failed connect ends with 0x21 even
    // if CONNECT itself was never written: with two failing writes, 0x81 and 0x20 are lost and the
    // third write, 0x21, is the first to arrive. Connection type 1 on page 0xFF11 uses report id 2
    // instead of 1.
    const std::vector<Case> cases = {
        {"answered", ConnectAnswer::Right, 0xFF10, 0, true, 0, {0x20}, 1},
        {"answered, handshake off", ConnectAnswer::Right, 0xFF10, 0, false, 0, {0x81, 0x20}, 1},
        {"answered with another type", ConnectAnswer::OtherType, 0xFF10, 0, true, -1, {0x20, 0x21}, 1},
        {"silence", ConnectAnswer::Silent, 0xFF10, 0, true, -1, {0x20, 0x21}, 1},
        {"secure page", ConnectAnswer::Silent, 0xFF11, 1, false, -1, {0x81, 0x20, 0x21}, 2},
        {"CONNECT not written", ConnectAnswer::Right, 0xFF10, 0, true, -1, {0x21}, 1, 1},
        {"neither DISABLE HANDSHAKE nor CONNECT written", ConnectAnswer::Right, 0xFF10, 0, false, -1, {0x21}, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalConfig config;
        config.usagePage = c.page;
        FakeTerminal terminal(config);
        terminal.SetConnectAnswer(c.answer);
        terminal.FailWrites(c.failedWrites);
        auto device = MakeDevice(terminal, c.type, c.handshake);
        log.Clear();
        ASSERT_EQ(device->Connect(key), c.result);
        // Reports may reach the terminal's list after Connect has returned. Waiting for at least
        // the expected number and then comparing exactly also catches a surplus report already
        // there.
        ASSERT_TRUE(terminal.WaitFor([&](const auto& all) { return NonAckTypes(all).size() >= c.reports.size(); }));
        EXPECT_EQ(NonAckTypes(terminal), c.reports);
        for (const fakehid::ReceivedReport& r : terminal.Received()) {
            if (r.type != 0x80) {
                EXPECT_EQ(r.id, c.id);
            }
        }
        EXPECT_EQ(device->IsOpen(), c.result == 0);
        EXPECT_EQ(device->IsRunning(), c.result == 0);
        // The id is non-zero just while the device is registered with the monitor, so a failed
        // connect must leave none behind.
        EXPECT_EQ(device->NotificationId() != 0, c.result == 0);
        if (c.result == 0) {
            EXPECT_TRUE(log.Contains("-> connect succeeded"));
            EXPECT_TRUE(log.Contains("-> window created"));
        } else {
            logcapture::LogLine line;
            ASSERT_TRUE(log.Find("-> connect failed", &line));
            EXPECT_EQ(line.level, 1u);
            EXPECT_EQ(line.component, "CTApi");
        }
        // The connection's own writes log nothing of their own.
        EXPECT_FALSE(log.Contains("WriteFile returned"));
        // Destroying the device, connected or not, has to take its entry out of the monitor, which
        // outlives it and serves the next case.
        device.reset();
        EXPECT_EQ(monitor->EntryCount(), 0u);
        EXPECT_FALSE(terminal.SawWrongLength());
    }
}

TEST_F(HidConnectionTest, ConnectWithoutUsableReportsKeepsTheDeviceOpen) {
    for (bool available : {true, false}) {
        SCOPED_TRACE(available ? "no output item" : "backend unavailable: capabilities unread");
        TerminalConfig config;
        // A descriptor whose last argument is 0 declares no output item, so there is no report
        // with which CONNECT could be sent.
        if (available) config.descriptor = fakehid::TerminalDescriptor(0xFF10, 63, 0);
        FakeTerminal terminal(config);
        backend.available = available;
        auto device = MakeDevice(terminal);
        log.Clear();
        EXPECT_EQ(device->Connect(key), -1);
        // Unlike a CONNECT that goes unanswered, this failure leaves the device open although the
        // result is -1 as well. No listener runs, and nothing is sent even when the device is
        // destroyed.
        EXPECT_TRUE(device->IsOpen());
        EXPECT_FALSE(device->HasListenerThread());
        EXPECT_EQ(log.Contains(2, "SetNumInputbuffer failed"), !available);
        device.reset();
        EXPECT_TRUE(terminal.Received().empty());
    }
}

// A listener that cannot be started fails the connection at once, before anything goes to the
// terminal: no answer could ever be read.
TEST_F(HidConnectionTest, ListenerThatCannotStartFailsAtOnceWritingNothing) {
    class NoListener : public CHidDevice {
    public:
        using CHidDevice::CHidDevice;

    protected:
        // Returning false without touching the thread object stands for a thread that could not be
        // created.
        bool StartListenerThread(std::thread&) override { return false; }
    };
    for (bool handshake : {true, false}) {
        SCOPED_TRACE(handshake ? "handshake on" : "handshake off");
        FakeTerminal terminal;
        backend.Add(&terminal);
        const std::string path = backend.Interfaces().back().key;
        auto m = monitor;
        NoListener device(&backend, [m] { return m; });
        device.SetOwner(&owner);
        device.SetHIDHandshake(handshake);
        log.Clear();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(device.Connect(path), -1);
        // Half the answer time as the limit shows that Connect didn't wait for an answer that
        // nobody could have read.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(timing->hidConnectAnswerMs / 2));
        EXPECT_FALSE(device.IsOpen());
        EXPECT_FALSE(device.IsRunning());
        EXPECT_TRUE(log.Contains(2, "Listener thread could not be started"));
        EXPECT_TRUE(log.Contains("-> connect failed"));
        EXPECT_FALSE(log.Contains("send CONNECT"));
        const std::vector<uint8_t> command = hidtest::Command(1);
        uint8_t response[64];
        uint32_t length = sizeof response;
        // -10 is also what a device that was never connected returns, so the failed connect leaves
        // it in the closed state.
        EXPECT_EQ(device.Write(command.data(), uint32_t(command.size()), response, &length, 100, true), -10);
        device.DisConnect();
        // Gives a stray report time to arrive; without the pause the empty list would prove
        // little.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(terminal.Received().empty());
        EXPECT_EQ(monitor->EntryCount(), 0u);
    }
}

// Memory running out in the listener ends it (with its stop line); the waiting writer wakes at
// once instead of running into its time-out, and the device disconnects as usual.
TEST_F(HidConnectionTest, OutOfMemoryInTheListenerEndsItAndWakesTheWriter) {
    FakeTerminal terminal;
    terminal.SetMessageHandler([](const std::vector<uint8_t>& m) {
        // Bytes 3 and 4 carry the sequence number, high byte first. The answer has to repeat it,
        // or Write wouldn't take it as its own.
        const uint16_t sequence = uint16_t(m[3] << 8 | m[4]);
        return std::vector<std::vector<uint8_t>>{hidtest::Response(sequence, {0x90, 0x00})};
    });
    backend.Add(&terminal);
    auto m = monitor;
    hidtest::ProbeDevice device(&backend, [m] { return m; });
    device.SetOwner(&owner);
    ASSERT_EQ(device.Connect(backend.Interfaces().back().key), 0);
    CLogging::SetOutputFlags(0);  // the first allocation is the listener's own, not a log line's
    // The thread exists only after Connect, so the failure can't be armed earlier. It hits that
    // thread alone and leaves the writer's allocations untouched.
    failalloc::FailOn(device.ListenerId());
    const std::vector<uint8_t> command = hidtest::Command(1);
    uint8_t response[64];
    uint32_t length = sizeof response;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(device.Write(command.data(), uint32_t(command.size()), response, &length, 5000, true), 0);
    // Half the time-out of 5000 ms separates being woken from running into the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    // No longer armed means the failure was really used up in the listener; otherwise the early
    // return would have another cause.
    EXPECT_FALSE(failalloc::Armed());
    failalloc::Disarm();
    // Logging has to be back on before DisConnect, or the missing time-out line below would prove
    // nothing.
    CLogging::SetOutputFlags(7);
    log.Clear();
    device.DisConnect();
    // The listener had already ended by itself, so DisConnect has nothing to wait for in vain.
    EXPECT_FALSE(log.Contains("ListenerThread ran into Timeout and has been Terminated."));
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(HidConnectionTest, ReplugKeepsTheKeyAndRegistersTheNewNode) {
    FakeTerminal terminal;
    auto device = MakeDevice(terminal);
    // The node was renumbered; the key stays.
    fakehid::FakeInterface& iface = backend.Interfaces().back();
    // Saved before the renumbering, because the removal of the old node is pushed below.
    const uint64_t oldDevnum = iface.devnum;
    iface.devnum = 0xBEEF;
    iface.syspath = "/sys/devices/fake/hidraw7";
    ASSERT_EQ(device->Connect(key), 0);
    // Both nodes are reported as removed, the old one first. The device must end up closed with a
    // single "gone" line.
    fakehid::FakeChangeSource::Push(changes, {"remove", oldDevnum, syspath});
    fakehid::FakeChangeSource::Push(changes, {"remove", 0xBEEF, "/sys/devices/fake/hidraw7"});
    ASSERT_TRUE(Eventually([&] { return !device->IsOpen(); }));
    EXPECT_EQ(log.Count("Device with handle =0x1 gone"), 1u);
}

TEST_F(HidConnectionTest, ConnectToAMissingOrLockedNode) {
    FakeTerminal terminal;
    auto device = MakeDevice(terminal);
    backend.Interfaces().back().lockedElsewhere = true;
    // Both cases return -127, so the log line's code is what tells them apart: EWOULDBLOCK for a
    // node locked elsewhere, ENODEV for a key that no interface has.
    const std::vector<std::pair<std::string, uint32_t>> cases = {
        {key, EWOULDBLOCK}, {"pci-0000_00_14_0-usb-0_9_1_0", ENODEV}};
    for (const auto& [path, error] : cases) {
        log.Clear();
        EXPECT_EQ(device->Connect(path), -127);
        EXPECT_TRUE(log.Contains(2, "Could not Open Driver"));
        logcapture::LogLine line;
        ASSERT_TRUE(log.Find("-> open HID-driver failed", &line));
        EXPECT_EQ(line.level, 2u);
        EXPECT_EQ(line.code, error);
    }
    EXPECT_TRUE(terminal.Received().empty());
}

TEST_F(HidConnectionTest, LongInterfacePathsAreCutInTheLogLines) {
    FakeTerminal terminal;
    terminal.SetDiscoveryAnswer(fakehid::DiscoveryAnswer::Both, hidtest::Answer());
    // 227 characters, more than either of the log texts checked below may hold.
    const std::string longKey = "pci-0000_00_14_0-usb-0_" + std::string(200, '7') + "_1_0";
    fakehid::FakeInterface& iface = backend.Add(&terminal, longKey);
    // Returns the first message that begins with the prefix, or an empty string, so a missing line
    // fails the length check with 0.
    auto withPrefix = [&](const std::string& prefix) {
        for (const std::string& m : log.Messages()) {
            if (m.rfind(prefix, 0) == 0) return m;
        }
        return std::string();
    };
    CHidDevice device(&backend, [this] { return monitor; });
    device.SetOwner(&owner);
    ASSERT_EQ(device.Connect(longKey), 0);
    // The limits count the whole message, prefix included, and differ by one: 127 characters here,
    // 128 for the ValidateDevice line.
    EXPECT_EQ(withPrefix("found device ").size(), 127u);
    device.DisConnect();

    // With the node locked the search finds no device, but the line about opening it must still
    // appear, cut to length.
    iface.lockedElsewhere = true;
    std::vector<CDeviceInfo*> found;
    device.GetDevices(found);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(withPrefix("ValidateDevice open device ").size(), 128u);
}

TEST_F(HidConnectionTest, WithoutReadyMonitorConnectsWithoutNotices) {
    timing->hidMonitorReadyMs = 50;
    auto source = std::make_unique<fakehid::FakeChangeSource>();
    auto state = source->Handle();
    // Set before the monitor is built from the source, so that its start is held up from the
    // beginning and the 50 ms wait for readiness runs out.
    state->blockStart = true;
    auto blocked = std::make_shared<DeviceMonitor>(std::move(source));
    FakeTerminal terminal;
    backend.Add(&terminal);
    CHidDevice device(&backend, [blocked] { return blocked; });
    // A monitor that isn't ready costs the removal notices, not the connection: the result is 0
    // and no notification id is given.
    EXPECT_EQ(device.Connect(backend.Interfaces().back().key), 0);
    EXPECT_EQ(device.NotificationId(), 0u);
    EXPECT_FALSE(log.Contains("-> window created"));
    EXPECT_EQ(blocked->EntryCount(), 0u);
    device.DisConnect();
    // Lets the held-up start go on before the monitor is destroyed at the end of the test.
    fakehid::FakeChangeSource::Release(state);
}

TEST_F(HidConnectionTest, ReconnectAfterDisConnectOnTheSameObject) {
    FakeTerminal terminal;
    auto device = MakeDevice(terminal);
    ASSERT_EQ(device->Connect(key), 0);
    device->DisConnect();
    device->DisConnect();  // idempotent
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(monitor->EntryCount(), 0u);
    // DISCONNECT from the first connection must have arrived before the list is cleared; a late
    // one would otherwise show up among the reports of the second.
    ASSERT_TRUE(terminal.WaitForCount(0x21, 1));
    terminal.ClearReceived();
    ASSERT_EQ(device->Connect(key), 0);
    EXPECT_EQ(NonAckTypes(terminal), (std::vector<uint8_t>{0x20}));
    terminal.SetMessageHandler([](const std::vector<uint8_t>&) {
        return std::vector<std::vector<uint8_t>>{hidtest::Response(1, {0x90, 0x00})};
    });
    const std::vector<uint8_t> command = hidtest::Command(1);
    uint8_t response[64];
    uint32_t length = sizeof response;
    EXPECT_EQ(device->Write(command.data(), uint32_t(command.size()), response, &length, 5000, true), 0);
    // Ten bytes of envelope plus the two-byte body.
    EXPECT_EQ(length, 12u);
}

// --- Write

class HidWriteTest : public HidConnectionTest {
protected:
    // Tests start connected, with the handshake on and the ACK for the CONNECT answer already
    // counted.
    void SetUp() override {
        device = MakeDevice(terminal);
        ASSERT_EQ(device->Connect(key), 0);
        // The CONNECT answer's ACK, so that later counts start from a settled value.
        ASSERT_TRUE(terminal.WaitForCount(0x80, 1));
    }

    // Offers a buffer of `capacity` bytes and leaves what came back in `received`, cut to the
    // reported length. The minimum keeps resize from growing the vector when the reported length
    // exceeds the buffer.
    int32_t Send(uint16_t sequence, uint32_t capacity, uint32_t timeoutMs, bool wait = true) {
        const std::vector<uint8_t> command = hidtest::Command(sequence);
        received.assign(capacity, 0);
        receivedLength = capacity;
        const int32_t r = device->Write(command.data(), uint32_t(command.size()), received.data(), &receivedLength,
                                        timeoutMs, wait);
        received.resize(std::min<size_t>(receivedLength, received.size()));
        return r;
    }

    // Every later command gets this same list, whatever its sequence number, until the next call.
    // An empty list makes the terminal stay silent.
    void Answer(std::vector<std::vector<uint8_t>> messages) {
        terminal.SetMessageHandler([messages](const std::vector<uint8_t>&) { return messages; });
    }

    // Declared before the device, so it is destroyed after it; the device may still send to the
    // terminal while it goes away.
    FakeTerminal terminal;
    std::unique_ptr<CHidDevice> device;
    std::vector<uint8_t> received;
    uint32_t receivedLength = 0;
};

TEST_F(HidWriteTest, ParameterAndWaitResults) {
    const std::vector<uint8_t> command = hidtest::Command(1);
    uint8_t buffer[16];
    uint32_t length = sizeof buffer;
    EXPECT_EQ(device->Write(nullptr, 5, buffer, &length, 100, true), -1);
    EXPECT_EQ(device->Write(command.data(), 0, buffer, &length, 100, true), -1);
    // 65536 is the first length that no longer fits in 16 bits.
    EXPECT_EQ(device->Write(command.data(), 65536, buffer, &length, 100, true), -1);
    EXPECT_EQ(device->Write(command.data(), uint32_t(command.size()), nullptr, &length, 100, true), -1);
    EXPECT_EQ(device->Write(command.data(), uint32_t(command.size()), buffer, nullptr, 100, true), -1);
    // None of the five rejected calls may have put a single fragment on the wire.
    EXPECT_EQ(terminal.Count(0x22), 0u);

    // Without waiting, 0 means sent, not answered. With waiting but a time-out of 0 the result is
    // -1, although that command goes out too.
    EXPECT_EQ(Send(1, 64, 100, false), 0);
    EXPECT_EQ(Send(2, 64, 0, true), -1);
    EXPECT_TRUE(terminal.WaitForCount(0x22, 2));  // both were sent

    CHidDevice closed(&backend);
    EXPECT_EQ(closed.Write(command.data(), uint32_t(command.size()), buffer, &length, 100, true), -10);
}

TEST_F(HidWriteTest, LargeMessageIsFragmentedAndAnswered) {
    const std::vector<uint8_t> body(198, 0x5A);
    const std::vector<uint8_t> answer = hidtest::Response(1, body);
    Answer({answer});
    const std::vector<uint8_t> command = hidtest::Command(1, 120);
    uint8_t buffer[512];
    uint32_t length = sizeof buffer;
    ASSERT_EQ(device->Write(command.data(), uint32_t(command.size()), buffer, &length, 5000, true), 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + length), answer);
    // 130 bytes in reports of P = 57: (0,130) (57,73) (114,16).
    std::vector<std::pair<uint16_t, uint16_t>> fragments;
    for (const auto& r : terminal.Received()) {
        // The address is the fragment's offset in the message, and the length is what remains from
        // there on, not the payload of this report: 130, 130 - 57 = 73, 73 - 57 = 16.
        if (r.type == 0x22) fragments.emplace_back(r.address, r.length);
    }
    EXPECT_EQ(fragments, (std::vector<std::pair<uint16_t, uint16_t>>{{0, 130}, {57, 73}, {114, 16}}));
}

TEST_F(HidWriteTest, TooLargeResponseIsDiscarded) {
    // 10 + 290 = 300 bytes against a buffer of 256.
    Answer({hidtest::Response(1, std::vector<uint8_t>(290, 0x11))});
    EXPECT_EQ(Send(1, 256, 5000), -11);
    EXPECT_TRUE(log.Contains(2, "Response Buffer too small"));
    Answer({});
    // The 300 bytes would fit in this buffer, so a time-out shows that the refused response isn't
    // handed to the next command.
    EXPECT_EQ(Send(2, 512, 100), -10);
}

TEST_F(HidWriteTest, LateAnswerIsNotTheNextCommandsAnswer) {
    Answer({});
    EXPECT_EQ(Send(1, 64, 100), -10);
    EXPECT_TRUE(log.Contains("->timeout on wait for response"));
    // Counted before the late answer is sent, so that one ACK more means the listener has taken it
    // in before the next command starts.
    const size_t acks = terminal.Count(0x80);
    terminal.SendMessage(0x22, hidtest::Response(1, {0x6A, 0x82}));
    ASSERT_TRUE(terminal.WaitForCount(0x80, acks + 1));  // stored by the listener
    Answer({hidtest::Response(2, {0x90, 0x00})});
    ASSERT_EQ(Send(2, 64, 5000), 0);
    EXPECT_EQ(received, hidtest::Response(2, {0x90, 0x00}));

    // A late answer in two reports whose last one arrives after the next command went out.
    Answer({});
    EXPECT_EQ(Send(3, 512, 100), -10);
    const std::vector<uint8_t> late = hidtest::Response(3, std::vector<uint8_t>(90, 0x33));  // 100 bytes
    const std::vector<uint8_t> own = hidtest::Response(4, {0x90, 0x00});
    const size_t acksBefore = terminal.Count(0x80);
    terminal.SendReport(0x22, 0, 100, std::vector<uint8_t>(late.begin(), late.begin() + 57));
    ASSERT_TRUE(terminal.WaitForCount(0x80, acksBefore + 1));
    const size_t commands = terminal.Count(0x22);
    // Waits until command 4 has reached the terminal, then completes the late answer and sends the
    // right one after it. The message completed first thus carries sequence 3 and has to be passed
    // over while the writer waits.
    std::thread inject([&] {
        ASSERT_TRUE(terminal.WaitForCount(0x22, commands + 1));
        terminal.SendReport(0x22, 57, 43, std::vector<uint8_t>(late.begin() + 57, late.end()));
        terminal.SendMessage(0x22, own);
    });
    const int32_t r = Send(4, 512, 5000);
    // Joined before the assertion: a failing ASSERT returns at once, and destroying a thread that
    // is still joinable ends the program.
    inject.join();
    ASSERT_EQ(r, 0);
    EXPECT_EQ(received, own);
}

TEST_F(HidWriteTest, TwoAnswersGiveTheFirstAndTheSecondIsDiscarded) {
    // Both carry sequence 1, so the sequence number can't separate them; the first byte of the
    // body does.
    const auto first = hidtest::Response(1, {0x01, 0x90, 0x00});
    const auto second = hidtest::Response(1, {0x02, 0x90, 0x00});
    Answer({first, second});
    const size_t acks = terminal.Count(0x80);
    ASSERT_EQ(Send(1, 64, 5000), 0);
    EXPECT_EQ(received, first);
    // Makes sure the second answer has arrived before the next command goes out, so that command 2
    // really meets a leftover.
    ASSERT_TRUE(terminal.WaitForCount(0x80, acks + 2));
    const auto third = hidtest::Response(2, {0x03, 0x90, 0x00});
    Answer({third});
    ASSERT_EQ(Send(2, 64, 5000), 0);
    EXPECT_EQ(received, third);
}

TEST_F(HidWriteTest, EventsDuringTheWait) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> answers;
        int32_t result;
        std::vector<uint8_t> delivered;
    };
    const auto response = hidtest::Response(1, {0x90, 0x00});
    const std::vector<Case> cases = {
        {"card inserted: dropped", {hidtest::Event(0x84), response}, 0, response},
        {"protocol error 0x11: delivered", {hidtest::Event(0x86, 0x11)}, 0, hidtest::Event(0x86, 0x11)},
        {"protocol error 0x10: dropped", {hidtest::Event(0x86, 0x10)}, -10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer(c.answers);
        const size_t acks = terminal.Count(0x80);
        // The case that ends in a time-out gets 200 ms to keep the test short, the others 5 s so
        // that a slow machine doesn't fail them.
        EXPECT_EQ(Send(1, 64, c.result == 0 ? 5000 : 200), c.result);
        if (c.result == 0) {
            EXPECT_EQ(received, c.delivered);
        }
        // Every answer report is acknowledged, dropped events included.
        EXPECT_TRUE(terminal.WaitForCount(0x80, acks + c.answers.size()));
    }
}

TEST_F(HidWriteTest, RepeatedAndOverlappingFragmentsStayInsideTheMessage) {
    Answer({});
    const std::vector<uint8_t> answer = hidtest::Response(1, std::vector<uint8_t>(90, 0x42));
    std::thread inject([&] {
        ASSERT_TRUE(terminal.WaitForCount(0x22, 1));
        auto part = [&](size_t from, size_t n) {
            return std::vector<uint8_t>(answer.begin() + long(from), answer.begin() + long(from + n));
        };
        // The message has 100 bytes. After two equal reports 114 bytes have arrived but just 0 to
        // 56 are covered, so adding up lengths would finish too early. The third covers up to 86,
        // and the last brings the end. The fourth claims 50 + 58 = 108 bytes and must be dropped;
        // its 0xEE bytes would show in the comparison.
        terminal.SendReport(0x22, 0, 100, part(0, 57));
        terminal.SendReport(0x22, 0, 100, part(0, 57));
        terminal.SendReport(0x22, 30, 70, part(30, 57));
        terminal.SendReport(0x22, 50, 58, std::vector<uint8_t>(57, 0xEE));  // past the end: dropped
        terminal.SendReport(0x22, 57, 43, part(57, 43));
    });
    const int32_t r = Send(1, 512, 5000);
    inject.join();
    ASSERT_EQ(r, 0);
    EXPECT_EQ(received, answer);
}

TEST_F(HidWriteTest, DisConnectWakesTheWaitingWriter) {
    Answer({});
    std::thread other([&] {
        // Disconnects from another thread once the command has reached the terminal, while Send is
        // still in its wait of up to a minute.
        ASSERT_TRUE(terminal.WaitForCount(0x22, 1));
        device->DisConnect();
    });
    // -1 rather than -10 tells the interrupted wait from a time-out.
    EXPECT_EQ(Send(1, 64, 60000), -1);
    other.join();
    EXPECT_FALSE(device->IsOpen());
    EXPECT_TRUE(terminal.WaitForCount(0x21, 1));
}

// --- listener

TEST_F(HidWriteTest, ListenerAcknowledgesFullLengthReportsOnly) {
    // The listener works on a thread of its own, so its log lines have to be polled for.
    auto processed = [&](const char* text) { return Eventually([&] { return log.Contains(text); }); };
    size_t acks = terminal.Count(0x80);
    terminal.SendReport(0x77, 0, 0);  // unknown type: acknowledged, nothing else
    ASSERT_TRUE(terminal.WaitForCount(0x80, acks + 1));
    terminal.SendRaw(std::vector<uint8_t>(40, 0));  // wrong length: ignored, no ACK
    // The short report before it leaves no trace to wait for. This one does, and as it was sent
    // later, its log line and ACK show that the short one has been dealt with. The exact count of
    // two then proves that it got no ACK.
    terminal.SendReport(0x24, 0, 0);
    ASSERT_TRUE(processed("new response SERVICE DISCOVERY"));
    ASSERT_TRUE(terminal.WaitForCount(0x80, acks + 2));
    EXPECT_EQ(terminal.Count(0x80), acks + 2);

    terminal.SendReport(0x81, 0, 0);  // the terminal switches the handshake off
    ASSERT_TRUE(Eventually([&] { return !device->HIDHandshake(); }));
    // Again a marker: once its log line is there, an unchanged ACK count shows that neither this
    // report nor the 0x81 before it was acknowledged.
    terminal.SendReport(0x76, 0, 0);
    ASSERT_TRUE(processed("Inputreport received ID = 0x1, MsgType = 0x76, Address 0x0, Length 0"));
    EXPECT_EQ(terminal.Count(0x80), acks + 2);
}

TEST_F(HidWriteTest, RemovalWhileConnected) {
    log.Clear();
    fakehid::FakeChangeSource::Push(changes, {"remove", devnum, syspath});
    ASSERT_TRUE(Eventually([&] { return !device->IsOpen(); }));
    EXPECT_EQ(log.Count("Device with handle =0x1 gone"), 1u);
    // Polled separately, because the entry may leave the monitor a little after the device reports
    // itself closed.
    EXPECT_TRUE(Eventually([&] { return monitor->EntryCount() == 0; }));
    EXPECT_EQ(Send(1, 64, 100), -10);
}

TEST_F(HidWriteTest, HangUpDisconnectsOnce) {
    log.Clear();
    terminal.HangUp();
    ASSERT_TRUE(Eventually([&] { return !device->IsOpen(); }));
    // The entry has to be gone before the removal is pushed, so that the notice really finds no
    // registered device.
    ASSERT_TRUE(Eventually([&] { return monitor->EntryCount() == 0; }));
    // A later udev removal for the same node finds nothing.
    fakehid::FakeChangeSource::Push(changes, {"remove", devnum, syspath});
    // An ignored removal gives no sign to wait for, so a fixed pause has to give a second "gone"
    // line the chance to appear.
    usleep(50000);
    EXPECT_EQ(log.Count("Device with handle =0x1 gone"), 1u);
    EXPECT_EQ(log.Count("ListenerThread stopped"), 1u);
    // No busy loop after the hang-up.
    EXPECT_LT(log.Lines().size(), 40u);
}

}  // namespace
