// The SICCT device over a HID transport on the fake backend: the wanted record chooses the
// transport's usage page and handshake, and a missing terminal fails at Connect.
#include <gtest/gtest.h>

#include <memory>

#include "duror/common/csicctdevice.h"
#include "duror/common/hid/chiddevice.h"
#include "duror/common/hid/devicemonitor.h"
#include "duror/common/hid/hidreport.h"
#include "platform/timing.h"
#include "testing/fake_hid/fakehid.h"
#include "testing/logcapture/logcapture.h"
#include "tests/duror_hid/hidtestutil.h"
#include "tests/duror_sicct/sicct_fixture.h"

namespace {

class SicctHidTest : public logcapture::LogCaptureTest {
protected:
    // Handle() has to be taken before the move: afterwards source is null and the monitor owns the
    // object.
    SicctHidTest() {
        auto source = std::make_unique<fakehid::FakeChangeSource>();
        changes = source->Handle();
        monitor = std::make_shared<DeviceMonitor>(std::move(source));
    }

    // Makers that build CHidDevice over the fake backend and note the page and handshake they set.
    SicctTransportFactory Factory() {
        SicctTransportFactory f;
        // The maker captures the fixture by pointer and writes to its vectors, so a device built
        // from this factory must not outlive the test.
        f.MakeHid = [this](const SicctHidSettings* s) -> std::unique_ptr<CBaseDevice> {
            // The getter lambda holds its own shared_ptr copy, so the transport can still reach
            // the monitor without going through the fixture.
            auto m = monitor;
            auto hid = std::make_unique<CHidDevice>(&backend, [m] { return m; });
            if (s) {
                hid->SetConnectionType(s->connectionType);
                hid->SetHIDHandshake(s->handshake);
            }
            // Read back from the transport after the settings are applied, not from s, so the
            // tests see what the transport really uses. With a null s these are its defaults.
            pages.push_back(hid->UsagePage());
            handshakes.push_back(hid->HIDHandshake());
            return hid;
        };
        return f;
    }

    // Answers INIT CT SESSION, SELECT and RESET with 90 00 (INIT with session data).
    static void AnswerSession(fakehid::FakeTerminal& terminal) {
        terminal.SetMessageHandler([](const std::vector<uint8_t>& message) {
            // The sequence number is big-endian in bytes 3 and 4, so 0x01 0x02 gives 0x0102, and
            // the response must carry the same number. A message has to be at least five bytes
            // long here; only the test for INIT below checks the size.
            const uint16_t sequence = static_cast<uint16_t>(message[3] << 8 | message[4]);
            const bool init = message.size() > 11 && message[10] == 0x80 && message[11] == 0x28;
            return std::vector<std::vector<uint8_t>>{
                hidtest::Response(sequence, init ? Bytes{0x01, 0x02, 0x90, 0x00} : Bytes{0x90, 0x00})};
        });
    }

    platform::ScopedTiming timing;
    fakehid::FakeHidBackend backend;
    std::shared_ptr<fakehid::FakeChangeSource::State> changes;
    std::shared_ptr<DeviceMonitor> monitor;
    // One entry per transport built, so comparing with a one-element list also proves that the
    // maker ran exactly once.
    std::vector<uint32_t> pages;
    std::vector<bool> handshakes;
};

TEST_F(SicctHidTest, SecureRecordOpensOnASecureTerminalWithoutHandshake) {
    fakehid::TerminalConfig config;
    config.usagePage = 0xFF11;
    fakehid::FakeTerminal terminal(config);
    terminal.SetDiscoveryAnswer(fakehid::DiscoveryAnswer::Both, hidtest::Answer());
    AnswerSession(terminal);
    // The key the backend hands out goes into the wanted record, which ties the record to this
    // very terminal.
    const std::string key = backend.Add(&terminal).key;

    CDeviceInfo wanted = Terminal(ConnType::HID_SECURE, "00:11:22:33:44:55", key, 0x0114, "localhost");
    wanted.UseHIDHandshake = 0;
    CSicctDevice device(Factory());
    EXPECT_EQ(device.Open(&wanted), 0);
    EXPECT_EQ(pages, std::vector<uint32_t>{0xFF11});
    EXPECT_EQ(handshakes, std::vector<bool>{false});
    EXPECT_TRUE(log.Contains(0x2000, "HID interface selected"));
    // The reply was 01 02 90 00; the session data is what remains without the closing 90 00.
    EXPECT_EQ(device.SessionData(), (Bytes{0x01, 0x02}));

    // The handshake is switched off before the connection is asked for.
    std::vector<uint8_t> types;
    // Other message types are left out, so the check holds for the order of these two whatever is
    // sent around them.
    for (uint8_t t : terminal.ReceivedTypes()) {
        if (t == hid::MSG_DISABLE_HANDSHAKE || t == hid::MSG_CONNECT) types.push_back(t);
    }
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types[0], hid::MSG_DISABLE_HANDSHAKE);
    EXPECT_EQ(types[1], hid::MSG_CONNECT);
    EXPECT_EQ(device.Close(), 0);
}

TEST_F(SicctHidTest, AbsentTerminalFailsAtConnect) {
    CDeviceInfo wanted = Terminal(ConnType::HID_UNSECURE, "00:11:22:33:44:55", "no-such-interface", 0x0114,
                                  "localhost");
    CSicctDevice device(Factory());
    const int32_t result = device.Open(&wanted);
    // Nothing was added to the backend. The result must also differ from -10, which Open returns
    // when its search finds no device: here the record leads to a transport, and that is what
    // fails.
    EXPECT_NE(result, 0);
    EXPECT_NE(result, -10);
    logcapture::LogLine line;
    ASSERT_TRUE(log.Find("--> Device couldn't be opened", &line));
    // The log keeps the code unsigned; the cast brings a negative result back for the comparison.
    EXPECT_EQ(static_cast<int32_t>(line.code), result);
    EXPECT_EQ(line.level, 2u);
    EXPECT_FALSE(device.HasTransport());
    // A transport was built with the unsecure page although the device holds none after the
    // failure.
    EXPECT_EQ(pages, std::vector<uint32_t>{0xFF10});
}

}  // namespace
