#pragma once
// Shared pieces of the PIN and dialog tests: a command over bytes of its own, the stand-ins opened
// by the test itself, and a connection record on the fake layer with the stand-in folder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "duror/common/cbcscommand.h"
#include "duror/common/cpcscdata.h"
#include "duror/common/creaderfeatures.h"
#include "testing/fake_pcsc/fakepcsc.h"
#include "testing/logcapture/logcapture.h"
#include "testing/vendor/pin_control.h"
#include "tests/duror_core/bytes.h"
#include "tests/duror_pcsc/pcsc_fixture.h"

inline const std::string kPinFolder = VENDOR_PIN_FOLDER;
inline const std::string kPinNoExportFolder = VENDOR_PIN_NOEXPORT_FOLDER;
inline const std::string kEmptyFolder = VENDOR_EMPTY_FOLDER;
inline const std::string kReader = "Reader 0";

// A PIN command: CLA 20, INS, P1 P2 (the card slot by default), Lc and the data.
inline Bytes Apdu(uint8_t ins, const Bytes& data, uint8_t p1 = 0x01, uint8_t p2 = 0x00) {
    return Cat({{0x20, ins, p1, p2, static_cast<uint8_t>(data.size())}, data});
}

// The base name of a log line's file field, without folders and extension.
inline std::string FileBase(const std::string& file) {
    std::string base = file.substr(file.rfind('/') + 1);
    return base.substr(0, base.find('.'));
}

// A command over a copy of its bytes (DAD 1, SAD 2), kept to compare afterwards.
struct CommandBuffer {
    explicit CommandBuffer(Bytes b) : bytes(std::move(b)), original(bytes) {
        uint8_t dad = 1, sad = 2;
        uint16_t len = static_cast<uint16_t>(bytes.size());
        command.SetData(&dad, &sad, bytes.data(), &len);
    }
    Bytes bytes;
    Bytes original;
    CBCSCommand command;
};

// One stand-in as the test holds it: its own dlopen handle during the case; Unloaded() drops it
// and tells whether the module is gone, so nothing else kept it mapped.
class StandIn {
public:
    explicit StandIn(std::string path) : path_(std::move(path)), handle_(dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~StandIn() {
        if (handle_) dlclose(handle_);
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    template <typename Fn>
    Fn Get(const char* name) const {
        return handle_ ? reinterpret_cast<Fn>(dlsym(handle_, name)) : nullptr;
    }
    bool Unloaded() {
        if (handle_) dlclose(handle_);
        handle_ = nullptr;
        void* h = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h) dlclose(h);
        return h == nullptr;
    }
    bool IsOpen() const { return handle_ != nullptr; }

private:
    std::string path_;
    void* handle_;
};

class PinTest : public logcapture::LogCaptureTest {
protected:
    PinTest() {
        fake.AddReader(kReader, true, {0x3B, 0x02, 0x14, 0x50});
        data.ReaderName = kReader;
        data.VendorFolder = kPinFolder;
    }
    fakepcsc::FakePcsc fake;
    CPCSCData data{&fake};
    CReaderFeatures features;
};
