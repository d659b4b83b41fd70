#pragma once
// The memory-card emulator on the fake PC/SC layer and the memory-card stand-in: the test holds its
// own handle of the stand-in, so its state survives the emulator's per-command unload, and checks
// after each case that the emulator let go of the library, stayed inside the image and called none
// of the functions it only resolves.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "duror/common/cbcscommand.h"
#include "duror/common/cpcscdata.h"
#include "duror/duror/PCSCDeviceSync.h"
#include "testing/fake_pcsc/fakepcsc.h"
#include "testing/logcapture/logcapture.h"
#include "testing/vendor/zoqsync_control.h"
#include "tests/duror_pcsc/pcsc_fixture.h"

namespace memcard {

inline constexpr const char* kReader = "Card Reader 0";
inline const Bytes kAtrA = {0x3B, 0x04, 0xA2, 0x13, 0x10, 0x91};
inline const Bytes kAtrC = {0x3B, 0x04, 0x92, 0x23, 0x10, 0x84};
inline const Bytes kAtrI2C = {0x3B, 0x04, 0x49, 0x32, 0x43, 0x2E};

// 2WBP, 256 bytes: header, ATR object at 4, DIR '4F' at 0x11, a 34-byte file at 0x1A.
Bytes ImageA();
// A with the DIR as a '61' template at 0x11: the application data at 0x1C.
Bytes ImageB();
// 3WBP, 1024 bytes: a '30' DIR at 4 listing two applications (data at 0x40 and 0x60).
Bytes ImageC();
// An I2C image of size bytes beginning with header.
Bytes ImageI2C(const Bytes& header, size_t size);

// One call as "name(args)" for comparisons: e.g. "2WBPRead(4, 0x1A)".
std::string Describe(const ZoqSyncCall& call);

// The test's own handle of the stand-in and its control functions. Release checks that the code
// under test stayed inside the image, called none of the functions it only resolves and let go of
// the library.
class Standin {
public:
    // ASSERTs inside: call with ASSERT_NO_FATAL_FAILURE.
    void Open();
    void Release();
    bool IsOpen() const { return handle_ != nullptr; }

    std::vector<ZoqSyncCall> Calls() const;
    std::vector<std::string> CallNames() const;  // Describe of each call
    Bytes Image(size_t size) const;

    ZoqSyncResetFn reset = nullptr;
    ZoqSyncSetImageFn setImage = nullptr;
    ZoqSyncImageFn image = nullptr;
    ZoqSyncSetPinFn setPin = nullptr;
    ZoqSyncSetCounterFn setCounter = nullptr;
    ZoqSyncAcceptI2CFn acceptI2C = nullptr;
    ZoqSyncFailFn fail = nullptr;
    ZoqSyncCallsFn calls = nullptr;
    ZoqSyncOutOfImageFn outOfImage = nullptr;

    static std::string LibraryPath(const char* folder);

private:
    void* handle_ = nullptr;
};

class MemcardTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The reader's card and the stand-in's image.
    void Card(const Bytes& atr, const Bytes& image);
    // Runs one APDU; the answer, the result in *result (may be null).
    Bytes Send(const Bytes& apdu, uint16_t capacity = 400, int8_t* result = nullptr);
    std::vector<ZoqSyncCall> Calls() const { return standin.Calls(); }
    std::vector<std::string> CallNames() const { return standin.CallNames(); }
    Bytes StandinImage(size_t size) const { return standin.Image(size); }

    logcapture::LogCapture log;
    fakepcsc::FakePcsc fake;
    fakepcsc::Reader* reader = nullptr;
    CPCSCData data{&fake};
    CPCSCDeviceSync sync{data};
    Standin standin;
};

}  // namespace memcard
