// Report-descriptor reader and the HID access wrappers over it.
#include <gtest/gtest.h>

#include <vector>

#include "duror/common/hid/chidaccess.h"
#include "platform/hidrawdescriptor.h"
#include "testing/fake_hid/fakehid.h"

namespace {

// One row of the parser table. The values after parses are compared only when parses is true, so
// failing rows fill them with zeros. An expected length is the data bytes plus one for the report
// ID, which counts even when the device does not number its reports: 63 data bytes give 64. A
// direction without any main item gives 0, not 1.
struct DescriptorCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool parses;
    uint16_t usagePage;
    // Bits of one report are summed before rounding up to bytes. For "7 bytes and 4 bits", 7 * 8 +
    // 4 = 60 bits round up to 8 bytes, and the ID byte makes 9. In the push and pop row the pop
    // brings back 8 fields of 8 bits, so the result is 8 + 1 = 9; the inner 2 fields of 16 bits
    // would have given 5.
    uint16_t input;
    uint16_t output;
    // The ID of the output report that comes first in the descriptor, which need not be the
    // longest one. In the row with ID 2 before ID 1 the expected length is 64, from ID 1, while
    // this field is 2.
    uint8_t outputReportId;
    bool numbered;
};

const std::vector<DescriptorCase>& Cases() {
    static const std::vector<DescriptorCase> cases = {
        {"page FF10, 63 bytes each way, unnumbered",
         {0x06, 0x10, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F, 0x09, 0x01,
          0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0},
         true, 0xFF10, 64, 64, 0, false},
        {"same with report id 1",
         {0x06, 0x10, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F,
          0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0},
         true, 0xFF10, 64, 64, 1, true},
        {"output id 2 (31 bytes) before id 1 (63 bytes)",
         {0x06, 0x10, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x85, 0x02, 0x95, 0x1F, 0x91, 0x02, 0x85, 0x01, 0x95,
          0x3F, 0x91, 0x02, 0xC0},
         true, 0xFF10, 0, 64, 2, true},
        {"page from the high half of a 4-byte usage",
         {0x05, 0x01, 0x0B, 0x01, 0x00, 0x11, 0xFF, 0xA1, 0x01, 0xC0}, true, 0xFF11, 0, 0, 0, false},
        {"inner collection on another page",
         {0x06, 0x10, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x05, 0x01, 0x09, 0x02, 0xA1, 0x00, 0xC0, 0xC0}, true, 0xFF10, 0,
         0, 0, false},
        {"push, changed size, pop",
         {0x06, 0x10, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x08, 0xA4, 0x75, 0x10, 0x95, 0x02, 0xB4, 0x81,
          0x02, 0xC0},
         true, 0xFF10, 9, 0, 0, false},
        {"long item between main items",
         {0x06, 0x10, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x3F, 0x81, 0x02, 0xFE, 0x02, 0x10, 0xAA, 0xBB,
          0x91, 0x02, 0xC0},
         true, 0xFF10, 64, 64, 0, false},
        {"no output item",
         {0x06, 0x10, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x3F, 0x81, 0x02, 0xC0}, true, 0xFF10, 64, 0, 0,
         false},
        {"7 bytes and 4 bits of input",
         {0x06, 0x10, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x07, 0x81, 0x02, 0x75, 0x04, 0x95, 0x01, 0x81,
          0x03, 0xC0},
         true, 0xFF10, 9, 0, 0, false},
        {"last item truncated",
         {0x06, 0x10, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x3F, 0x81, 0x02, 0x26, 0xFF}, false, 0, 0, 0, 0,
         false},
        {"long item truncated", {0x06, 0x10, 0xFF, 0xFE, 0x05, 0x10, 0xAA}, false, 0, 0, 0, 0, false},
        {"pop without push", {0x06, 0x10, 0xFF, 0xB4, 0xA1, 0x01, 0xC0}, false, 0, 0, 0, 0, false},
    };
    return cases;
}

TEST(HidDescriptor, Table) {
    for (const DescriptorCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // An exact-size copy, so that the sanitizer sees any read past the bytes.
        std::vector<uint8_t> bytes(c.bytes);
        platform::HidDescriptorCaps caps;
        // An assertion, because the remaining checks mean nothing if the parse result is wrong. It
        // ends the whole table at the first such row, while the EXPECT checks below let later rows
        // run.
        ASSERT_EQ(platform::ParseReportDescriptor(bytes.data(), bytes.size(), &caps), c.parses);
        if (!c.parses) continue;
        EXPECT_EQ(caps.usagePage, c.usagePage);
        EXPECT_EQ(caps.inputReportLength, c.input);
        EXPECT_EQ(caps.outputReportLength, c.output);
        EXPECT_EQ(caps.firstOutputReportId, c.outputReportId);
        EXPECT_EQ(caps.numbered, c.numbered);
    }
}

TEST(HidDescriptor, TerminalFixtureMatchesTheReader) {
    // The fixture takes data sizes without the ID byte, so 31 and 63 must come back from the
    // reader as 32 and 64. The other tests build on this agreement between the fixture and the
    // reader.
    const std::vector<uint8_t> d = fakehid::TerminalDescriptor(0xFF11, 31, 63, 1);
    platform::HidDescriptorCaps caps;
    ASSERT_TRUE(platform::ParseReportDescriptor(d.data(), d.size(), &caps));
    EXPECT_EQ(caps.usagePage, 0xFF11);
    EXPECT_EQ(caps.inputReportLength, 32);
    EXPECT_EQ(caps.outputReportLength, 64);
    EXPECT_TRUE(caps.numbered);
}

TEST(HidAccess, WrappersFailWithoutBackendAndTouchNoDevice) {
    fakehid::FakeHidBackend backend;
    // Set before the access object is used, so that LoadHidLibrary fails and each wrapper below is
    // called in the unloaded state.
    backend.available = false;
    fakehid::FakeTerminal terminal;
    backend.Add(&terminal);
    CHidAccess access(&backend);
    EXPECT_FALSE(access.LoadHidLibrary());

    // Opening does not depend on the backend being usable.
    auto port = backend.Open(backend.Interfaces()[0].key);
    ASSERT_NE(port, nullptr);
    platform::HidAttributes attributes;
    HidPreparsedData preparsed;
    HidCaps caps;
    HidValueCaps value;
    // Starts at 1 so that the value caps call has room for one entry and cannot fail merely for
    // lack of space.
    uint16_t count = 1;
    EXPECT_FALSE(access.GetAttributes(port.get(), &attributes));
    EXPECT_FALSE(access.GetPreparsedData(port.get(), &preparsed));
    EXPECT_FALSE(access.FreePreparsedData(&preparsed));
    // GetCaps and GetOutputValueCaps report failure as the number 0, unlike the neighbouring
    // wrappers, which return a bool.
    EXPECT_EQ(access.GetCaps(&preparsed, &caps), 0);
    EXPECT_EQ(access.GetOutputValueCaps(&value, &count, &preparsed), 0);
    EXPECT_FALSE(access.SetNumInputBuffers(port.get()));
    // The return values alone could also come from a device that refused. The zero call count
    // shows that the wrappers gave up before reaching the port.
    EXPECT_EQ(backend.DeviceCalls(), 0u);
}

TEST(HidAccess, TruncatedDescriptorRejectsTheDevice) {
    fakehid::TerminalConfig config;
    // Ends in 0x75, a short item whose low two bits announce one data byte that does not follow.
    // The items before it are complete, so only the cut at the end can cause the rejection.
    config.descriptor = {0x06, 0x10, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75};
    fakehid::FakeHidBackend backend;
    fakehid::FakeTerminal terminal(config);
    backend.Add(&terminal);
    CHidAccess access(&backend);
    ASSERT_TRUE(access.LoadHidLibrary());
    auto port = backend.Open(backend.Interfaces()[0].key);
    ASSERT_NE(port, nullptr);
    HidPreparsedData preparsed;
    EXPECT_FALSE(access.GetPreparsedData(port.get(), &preparsed));
    HidCaps caps;
    // Data left over from a failed GetPreparsedData must not yield capabilities, even though the
    // library is loaded here.
    EXPECT_EQ(access.GetCaps(&preparsed, &caps), 0);
}

}  // namespace
