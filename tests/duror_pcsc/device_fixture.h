#pragma once
// Fixture of the PC/SC device tests on the fake layer: a shared data folder of its own (reader
// features file), a device on the fake, commands with their addresses and responses of a chosen
// capacity.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "duror/common/cbcscommand.h"
#include "duror/common/clogging.h"
#include "duror/common/cpcscdevice.h"
#include "testing/fake_pcsc/fakepcsc.h"
#include "testing/logcapture/logcapture.h"
#include "testing/testfs/testfs.h"
#include "tests/duror_pcsc/pcsc_fixture.h"

// A command over a copy of its bytes in an allocation of exactly their size.
struct CommandBuffer {
    explicit CommandBuffer(const Bytes& apdu, uint8_t dad = 1, uint8_t sad = 2) : bytes(apdu) {
        uint16_t length = static_cast<uint16_t>(bytes.size());
        command.SetData(&dad, &sad, bytes.data(), &length);
    }
    Bytes bytes;
    CBCSCommand command;
};

// VEROLT_COMMON_APPDATA on a temporary folder from construction to destruction.
struct CommonAppData {
    CommonAppData() { setenv("VEROLT_COMMON_APPDATA", dir.path().c_str(), 1); }
    ~CommonAppData() { unsetenv("VEROLT_COMMON_APPDATA"); }
    void WriteFeatures(const std::string& readers) const {
        testfs::WriteFile(dir.path() + "/Verolt/CtApi/ctqlmreaders.xml",
                          "<ctqlmreaders><DefaultValues></DefaultValues><Readers>" + readers +
                              "</Readers></ctqlmreaders>");
    }
    testfs::TempDir dir;
};

// The "<class>::ExecuteCmd" lines: one per executor or router that ran.
inline size_t ExecutorLines(const logcapture::LogCapture& log) {
    size_t n = 0;
    for (const std::string& m : log.Messages()) n += m.size() > 12 && m.rfind("::ExecuteCmd") == m.size() - 12;
    return n;
}

struct Outcome {
    int8_t result = 0;
    Bytes answer;
};

// One exchange through the device's dispatcher.
inline Outcome Exchange(CPCSCDevice& device, const Bytes& apdu, uint16_t capacity = 64, uint8_t dad = 1,
                        uint8_t sad = 2) {
    CommandBuffer c(apdu, dad, sad);
    ResponseBuffer r(capacity);
    Outcome o;
    o.result = device.ExecuteCmd(&c.command, &r.response);
    o.answer = r.Answer();
    return o;
}

// Gives the device a context on pcsc and the reader name, as if Open had chosen that reader.
inline void ChooseReader(fakepcsc::FakePcsc& pcsc, CPCSCDevice& device, const std::string& name) {
    if (device.Data.Context == 0) pcsc.EstablishContext(&device.Data.Context);
    device.Data.ReaderName = name;
}

class DeviceTest : public logcapture::LogCaptureTest {
protected:
    static constexpr const char* kReader = "Card Reader 0";

    void SetUp() override { ASSERT_FALSE(appData.dir.path().empty()); }

    // A reader as if Open had chosen it, with a context; the calls so far are forgotten.
    fakepcsc::Reader& UseReader(const std::string& name = kReader, bool card = false, Bytes atr = {}) {
        fakepcsc::Reader& r = fake.AddReader(name, card, std::move(atr));
        ChooseReader(fake, device, name);
        fake.ClearCalls();
        return r;
    }
    // One exchange through the dispatcher.
    Outcome Exec(const Bytes& apdu, uint16_t capacity = 64, uint8_t dad = 1, uint8_t sad = 2) {
        return Exchange(device, apdu, capacity, dad, sad);
    }
    // Whether an executor (or the router) ran: its "<class>::ExecuteCmd" line.
    bool Ran(const std::string& className) const { return log.Contains(className + "::ExecuteCmd"); }
    size_t ExecutorsRun() const { return ExecutorLines(log); }

    CommonAppData appData;
    fakepcsc::FakePcsc fake;
    CPCSCDevice device{fake, VENDOR_EMPTY_FOLDER};
};

inline bool operator==(const Outcome& a, const Outcome& b) { return a.result == b.result && a.answer == b.answer; }
inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << int(o.result) << " / " << ::testing::PrintToString(o.answer);
}
