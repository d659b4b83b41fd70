// The HID report header and fragment reassembly: a scripted terminal on the fake HID backend sends
// the input's reports (any type, address, length; full-length and short ones) either as the answer
// to a service discovery or to a command on a connection, through the real device object and its
// listener.
#include <memory>
#include <thread>
#include <vector>

#include "duror/common/cdeviceinfo.h"
#include "duror/common/csicctdevice.h"
#include "duror/common/hid/chiddevice.h"
#include "duror/common/hid/devicemonitor.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_log.h"
#include "platform/timing.h"
#include "testing/fake_hid/fakehid.h"

namespace {

constexpr int kInputLengths[] = {7, 16, 64, 65};
constexpr uint32_t kWriteWaitMs = 2000;

void Discovery(fakehid::FakeTerminal& terminal, fakehid::FakeHidBackend& backend, CSicctDevice& owner,
               fuzz::Input& in) {
    std::vector<fakehid::FakeTerminal::Fragment> fragments;
    while (in.Left() > 0) {
        const uint16_t address = in.Word();
        const uint16_t length = in.Word();
        fragments.push_back({address, length, in.Part()});
    }
    terminal.SetDiscoveryFragments(std::move(fragments));
    backend.Add(&terminal);
    CHidDevice device(&backend);
    device.SetOwner(&owner);
    std::vector<CDeviceInfo*> found;
    device.GetDevices(found);
    for (CDeviceInfo* d : found) delete d;
}

void Connection(fakehid::FakeTerminal& terminal, fakehid::FakeHidBackend& backend, CSicctDevice& owner,
                fuzz::Input& in, size_t reportLength) {
    const uint32_t capacity = in.Word();
    std::vector<std::vector<uint8_t>> reports;
    while (in.Left() > 0) {
        const uint8_t b = in.Byte();
        reports.push_back(in.Bytes(b & 0x80 ? b & 0x7F : reportLength));
    }
    const std::string key = backend.Add(&terminal).key;
    auto monitor = std::make_shared<DeviceMonitor>(std::make_unique<fakehid::FakeChangeSource>());
    CHidDevice device(&backend, [monitor] { return monitor; });
    device.SetOwner(&owner);
    terminal.SetMessageHandler([](const std::vector<uint8_t>&) { return std::vector<std::vector<uint8_t>>{}; });
    if (device.Connect(key) != 0) return;
    std::thread inject([&] {
        if (terminal.WaitForCount(hid::MSG_DATA, 1, kWriteWaitMs)) {
            for (const auto& report : reports) terminal.SendRaw(report);
        }
        terminal.HangUp();
    });
    const uint8_t apdu[] = {0x20, 0x13, 0x00, 0x80, 0x00};
    const std::vector<uint8_t> command = owner.BuildCommandMessage(1, apdu, sizeof apdu);
    std::vector<uint8_t> response(capacity ? capacity : 1);
    uint32_t length = capacity;
    const int32_t rc = device.Write(command.data(), static_cast<uint32_t>(command.size()), response.data(), &length,
                                    kWriteWaitMs, true);
    inject.join();
    if (rc == 0 && length > capacity) __builtin_trap();
    device.DisConnect();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::LogToStandardErrorOnly();
    static const bool timed = [] {
        platform::TimingPolicy& t = platform::Timing();
        t.hidDiscoveryMs = 5;
        t.hidConnectAnswerMs = 500;
        t.hidMonitorReadyMs = 100;
        return true;
    }();
    (void)timed;
    fuzz::Input in(data, size);
    const uint8_t mode = in.Byte();
    fakehid::TerminalConfig config;
    config.inputLength = kInputLengths[(mode >> 2) & 3];
    config.numbered = mode & 2;
    fakehid::FakeTerminal terminal(config);
    fakehid::FakeHidBackend backend;
    CSicctDevice owner;
    if (mode & 1) {
        Connection(terminal, backend, owner, in, static_cast<size_t>(config.inputLength));
    } else {
        Discovery(terminal, backend, owner, in);
    }
    return 0;
}
