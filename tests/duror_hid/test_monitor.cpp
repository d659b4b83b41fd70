// Removal monitor: which changes act, one callback per removal, sharing among devices, stopping
// while a callback lingers, and an owner deleting its device during the callback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "duror/common/cbasedevice.h"
#include "duror/common/cdeviceinfo.h"
#include "duror/common/clogging.h"
#include "duror/common/csicctdevice.h"
#include "duror/common/hid/chiddevice.h"
#include "duror/common/hid/devicemonitor.h"
#include "platform/timing.h"
#include "testing/fake_hid/fakehid.h"
#include "testing/logcapture/logcapture.h"
#include "tests/duror_hid/hidtestutil.h"

namespace {

using hidtest::Eventually;

// Counts DisConnect calls and can linger inside one.
class CountingDevice : public CBaseDevice {
public:
    // A device given a monitor leaves it here, in the destructor body, while lingerMs, calls and
    // inside still exist. The compiler destroys members after the body, so a DisConnect still
    // running on the monitor thread keeps valid fields to work with.
    ~CountingDevice() override {
        if (monitor) monitor->Forget(this);
    }
    // The order makes the callback visible from outside: inside turns true before the sleep, and
    // calls grows only after it. A test that sees inside set while lingerMs is large knows that it
    // acts in the middle of the callback.
    int32_t DisConnect() override {
        inside = true;
        if (lingerMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(lingerMs));
        ++calls;
        inside = false;
        return 0;
    }
    int32_t Write(const uint8_t*, uint32_t, uint8_t*, uint32_t*, uint32_t, bool) override { return 0; }
    int32_t GetDevices(std::vector<CDeviceInfo*>&) override { return 0; }
    void ListenerThread() override {}

    // Atomic because the monitor's thread writes these while the test thread polls them.
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    // Plain fields, read during the callback or in the destructor: set them before Register hands
    // the object to the monitor.
    int lingerMs = 0;
    DeviceMonitor* monitor = nullptr;
};

class DeviceMonitorTest : public ::testing::Test {
protected:
    DeviceMonitorTest() {
        auto source = std::make_unique<fakehid::FakeChangeSource>();
        // The handle must be taken before the move, which leaves source null. It shares the
        // source's state, so a test can still push changes once the monitor owns the source.
        changes = source->Handle();
        monitor = std::make_unique<DeviceMonitor>(std::move(source));
        EXPECT_TRUE(monitor->WaitReady(5000));
    }
    void Push(const char* action, uint64_t devnum, const std::string& syspath) {
        fakehid::FakeChangeSource::Push(changes, {action, devnum, syspath});
    }
    // Every change pushed before has been handled once the sentinel's removal is.
    void Sync() {
        // The sentinel's number and path differ from those of the devices under test, so its
        // removal cannot act on them.
        CountingDevice sentinel;
        monitor->Register(0xFFFF, "/sys/sentinel", &sentinel);
        Push("remove", 0xFFFF, "/sys/sentinel");
        ASSERT_TRUE(Eventually([&] { return sentinel.calls == 1; }));
        // The sentinel has no monitor pointer, so its destructor calls no Forget. Its entry must
        // therefore be gone before it leaves scope, which the count shows by falling back to
        // registered.
        ASSERT_TRUE(Eventually([&] { return monitor->EntryCount() == registered; }));
    }

    logcapture::LogCapture log;
    std::shared_ptr<fakehid::FakeChangeSource::State> changes;
    std::unique_ptr<DeviceMonitor> monitor;
    // Entries the test itself expects to remain, without the sentinel. Set it before Sync, or Sync
    // waits for a count that is not reached.
    size_t registered = 0;
};

TEST_F(DeviceMonitorTest, WhichChangesAct) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> events;  // action, syspath
        bool hangUpFirst;
        int calls;
    };
    // The last field is the expected number of DisConnect calls. A second removal adds none, and
    // neither does a removal after a hang-up. The last case keeps number 0x1234 but names /sys/b,
    // so the number alone must not be enough for a match.
    const std::vector<Case> cases = {
        {"remove", {{"remove", "/sys/a"}}, false, 1},
        {"remove twice", {{"remove", "/sys/a"}, {"remove", "/sys/a"}}, false, 1},
        {"hang-up, then remove", {{"remove", "/sys/a"}}, true, 1},
        {"add, change, bind", {{"add", "/sys/a"}, {"change", "/sys/a"}, {"bind", "/sys/a"}}, false, 0},
        {"same number, other path", {{"remove", "/sys/b"}}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        CountingDevice device;
        const uint32_t id = monitor->Register(0x1234, "/sys/a", &device);
        // A removal that acted also takes the entry away, so 0 remain. Where no call is expected
        // the entry stays, and Sync must wait for 1.
        registered = c.calls == 0 ? 1 : 0;
        if (c.hangUpFirst) {
            monitor->PostGone(id);
            // The hang-up has to be handled before the removal is pushed; otherwise the case would
            // not show that a later removal finds nothing left to do.
            ASSERT_TRUE(Eventually([&] { return device.calls == 1; }));
        }
        for (const auto& [action, path] : c.events) Push(action, 0x1234, path);
        Sync();
        EXPECT_EQ(device.calls, c.calls);
        char gone[64];
        std::snprintf(gone, sizeof gone, "Device with handle =0x%x gone", id);
        // The log line is tied to the callback: one line for one call, none where the change was
        // ignored.
        EXPECT_EQ(log.Count(gone), size_t(c.calls));
        if (c.calls) {
            logcapture::LogLine line;
            ASSERT_TRUE(log.Find(gone, &line));
            EXPECT_EQ(line.component, "CTApi");
            EXPECT_EQ(line.level, 4u);
        }
        // In the cases without a call the entry still points at the local device, which has no
        // monitor pointer of its own, so it must be removed before the device leaves scope.
        monitor->Unregister(id);
        monitor->Unregister(id);  // idempotent
        EXPECT_EQ(monitor->EntryCount(), 0u);
    }
}

TEST_F(DeviceMonitorTest, OwnerDeletingItsDeviceWaitsForTheCallback) {
    auto device = std::make_unique<CountingDevice>();
    device->lingerMs = 200;
    device->monitor = monitor.get();
    monitor->Register(0x42, "/sys/x", device.get());
    Push("remove", 0x42, "/sys/x");
    // Deleting only once inside is set makes the deletion overlap the 200 ms callback. Without
    // this wait the device could be gone before the removal was even read.
    ASSERT_TRUE(Eventually([&] { return device->inside.load(); }));
    // The destructor's Forget waits until the callback has left the object.
    device.reset();
    EXPECT_EQ(monitor->EntryCount(), 0u);
}

TEST_F(DeviceMonitorTest, StopsAndJoinsWhileACallbackLingers) {
    CountingDevice device;
    device.lingerMs = 300;
    monitor->Register(0x43, "/sys/y", &device);
    Push("remove", 0x43, "/sys/y");
    ASSERT_TRUE(Eventually([&] { return device.inside.load(); }));
    monitor.reset();  // waits for the callback, never kills the thread
    // DisConnect raises calls only after its 300 ms sleep, so a count of 1 straight after the
    // reset shows that the callback ran to its end.
    EXPECT_EQ(device.calls, 1);
    log.Clear();
    // After the monitor's thread has ended, the logger must still accept a line from this thread.
    CLogging::Log(4, "CtApi", "still logging", 0, __FILE__, __LINE__);
    EXPECT_TRUE(log.Contains("still logging"));
}

// --- with real HID devices and the shared monitor

class SharedMonitorTest : public ::testing::Test {
protected:
    SharedMonitorTest() {
        // The lambda captures the fixture, counts each source it makes and keeps the handle of the
        // latest one, so tests can push changes into a monitor they did not create.
        DeviceMonitor::SetSourceFactory([this] {
            ++monitorsMade;
            auto source = std::make_unique<fakehid::FakeChangeSource>();
            changes = source->Handle();
            return source;
        });
    }
    // The factory holds a pointer to this fixture, so it is replaced with an empty one before the
    // fixture goes.
    ~SharedMonitorTest() override { DeviceMonitor::SetSourceFactory({}); }

    logcapture::LogCapture log;
    fakehid::FakeHidBackend backend;
    CSicctDevice owner;
    std::atomic<int> monitorsMade{0};
    std::shared_ptr<fakehid::FakeChangeSource::State> changes;
};

TEST_F(SharedMonitorTest, EnumerationStartsNoMonitor) {
    fakehid::FakeTerminal terminal;
    terminal.SetDiscoveryAnswer(fakehid::DiscoveryAnswer::Both, hidtest::Answer());
    backend.Add(&terminal);
    std::vector<CDeviceInfo*> found;
    {
        CHidDevice device(&backend);
        device.SetOwner(&owner);
        device.GetDevices(found);
    }
    EXPECT_EQ(found.size(), 1u);
    // The records outlive the device that filled the list and belong to the caller, which frees
    // them.
    for (CDeviceInfo* d : found) delete d;
    EXPECT_EQ(monitorsMade, 0);
}

TEST_F(SharedMonitorTest, SecondDeviceKeepsItsNoticesWhenTheFirstGoes) {
    fakehid::FakeTerminal t1, t2;
    const fakehid::FakeInterface i1 = backend.Add(&t1);
    const fakehid::FakeInterface i2 = backend.Add(&t2);
    auto first = std::make_unique<CHidDevice>(&backend);
    CHidDevice second(&backend);
    ASSERT_EQ(first->Connect(i1.key), 0);
    ASSERT_EQ(second.Connect(i2.key), 0);
    // Two open devices, yet the factory ran once: both use the same monitor.
    EXPECT_EQ(monitorsMade, 1);
    first.reset();
    // With the first device gone, only a monitor that is still running can bring this removal to
    // the second.
    fakehid::FakeChangeSource::Push(changes, {"remove", i2.devnum, i2.syspath});
    EXPECT_TRUE(Eventually([&] { return !second.IsOpen(); }));
}

TEST_F(SharedMonitorTest, AfterALingeringRemovalOtherDevicesStillWork) {
    fakehid::FakeTerminal t1, t2;
    const fakehid::FakeInterface i1 = backend.Add(&t1);
    const fakehid::FakeInterface i2 = backend.Add(&t2);
    t2.SetMessageHandler([](const std::vector<uint8_t>&) {
        // The answer is built with the same number, 1, as the command sent below, and carries the
        // status bytes 90 00.
        return std::vector<std::vector<uint8_t>>{hidtest::Response(1, {0x90, 0x00})};
    });
    {
        auto first = std::make_unique<CHidDevice>(&backend);
        ASSERT_EQ(first->Connect(i1.key), 0);
        // The owner deletes the device while the monitor thread disconnects it.
        fakehid::FakeChangeSource::Push(changes, {"remove", i1.devnum, i1.syspath});
        ASSERT_TRUE(Eventually([&] { return log.Contains("Device with handle =0x1 gone"); }));
        first.reset();
    }
    EXPECT_EQ(log.Count("Device with handle =0x1 gone"), 1u);
    CHidDevice second(&backend);
    second.SetOwner(&owner);
    // The first device is gone by now, so this connection has to get working notices and a working
    // write after a removal that overlapped a deletion.
    ASSERT_EQ(second.Connect(i2.key), 0);
    const std::vector<uint8_t> command = hidtest::Command(1);
    uint8_t response[32];
    uint32_t length = sizeof response;
    EXPECT_EQ(second.Write(command.data(), uint32_t(command.size()), response, &length, 5000, true), 0);
}

}  // namespace

namespace {

// The machine's own udev: no device is opened or written, nothing leaves the process.
TEST(UdevSources, StartAndStopWithOrWithoutUdevd) {
    {
        DeviceMonitor monitor(platform::CreateUdevHidrawSource());
        EXPECT_TRUE(monitor.WaitReady(5000));
    }
    auto shared = DeviceMonitor::Acquire();
    ASSERT_NE(shared, nullptr);
    // While shared holds the monitor, a second Acquire must return the same object and not start
    // another.
    EXPECT_EQ(DeviceMonitor::Acquire(), shared);
    EXPECT_TRUE(shared->WaitReady(5000));
}

TEST(UdevSources, HidrawEnumerationGivesKeysOnly) {
    platform::IHidBackend& backend = platform::HidrawBackend();
    if (!backend.Available()) GTEST_SKIP() << "no udev here";
    std::vector<platform::HidInterface> interfaces;
    ASSERT_TRUE(backend.Enumerate(interfaces));
    for (const platform::HidInterface& i : interfaces) {
        EXPECT_FALSE(i.key.empty());
        // Keys contain no colon; the key opened below shows the form, with underscores between the
        // numbers.
        EXPECT_EQ(i.key.find(':'), std::string::npos) << i.key;
    }
    // Cleared first, so that an ENODEV left by an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(backend.Open("pci-0000_ff_1f_7-usb-0_99_1_0"), nullptr);
    EXPECT_EQ(errno, ENODEV);
}

}  // namespace
