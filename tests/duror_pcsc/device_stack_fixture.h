#pragma once
// Fixture of the device tests on the real stack: a device on the private pcscd, opened on the
// first reader, with a shared data folder of its own.
#include <chrono>
#include <memory>
#include <thread>

#include "tests/duror_pcsc/device_fixture.h"
#include "tests/duror_pcsc/stack_fixture.h"

class DeviceStackTest : public StackTest {
protected:
    void SetUp() override {
        StackTest::SetUp();
        ASSERT_FALSE(appData.dir.path().empty());
        device = std::make_unique<CPCSCDevice>(platform::SystemPcsc(), VENDOR_EMPTY_FOLDER);
        ASSERT_EQ(device->Open(nullptr), 0);
        ASSERT_EQ(device->Data.ReaderName, vicc::kReader0);
    }
    void TearDown() override {
        device.reset();  // Close: the held card goes first
        StackTest::TearDown();
    }
    Outcome Exec(const Bytes& apdu, uint16_t capacity = 64, uint8_t dad = 1, uint8_t sad = 2) {
        return Exchange(*device, apdu, capacity, dad, sad);
    }
    // Drops the device's card connection (as a new device would start) and runs the leak probe.
    uint32_t CloseCardAndProbe() {
        if (device->Data.CardHandle) api.Disconnect(device->Data.CardHandle, pcsc::kLeaveCard);
        device->Data.CardHandle = 0;
        device->Data.ActiveProtocol = -1;
        return ExclusiveProbe();
    }
    static long MsSince(std::chrono::steady_clock::time_point start) {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    }

    CommonAppData appData;
    std::unique_ptr<CPCSCDevice> device;
};
