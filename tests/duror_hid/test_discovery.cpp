// Discovery of USB terminals: device criteria, the exchange with both request forms, fragments,
// acknowledgements, and the writing of single reports.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#include "duror/common/cdeviceinfo.h"
#include "duror/common/clogging.h"
#include "duror/common/csicctdevice.h"
#include "duror/common/hid/chiddevice.h"
#include "platform/timing.h"
#include "testing/failalloc/failalloc.h"
#include "testing/fake_hid/fakehid.h"
#include "testing/logcapture/logcapture.h"
#include "tests/duror_hid/hidtestutil.h"

namespace {

using fakehid::DiscoveryAnswer;
using fakehid::FakeTerminal;
using fakehid::TerminalConfig;

// Fixture for the searches and, by inheritance, for the write tests. GetDevices hands its records
// over as raw pointers, so whatever a test leaves in found is deleted here. A test that collects
// into a list of its own must delete those records itself.
class HidDiscoveryTest : public ::testing::Test {
protected:
    ~HidDiscoveryTest() override {
        for (CDeviceInfo* d : found) delete d;
    }

    // Runs a search over the backend with a fresh object.
    void Search(int32_t connectionType = 0, bool handshake = true) {
        CHidDevice device(&backend);
        // The owner is required: without one a search sends nothing and lists nothing, as
        // WithoutOwnerNothingIsSent shows.
        device.SetOwner(&owner);
        device.SetConnectionType(connectionType);
        device.SetHIDHandshake(handshake);
        device.GetDevices(found);
        EXPECT_FALSE(device.IsOpen());
    }

    // Requests the terminal received, by length of the reassembled discovery message.
    static std::vector<uint16_t> RequestLengths(const FakeTerminal& t) {
        std::vector<uint16_t> lengths;
        for (const fakehid::ReceivedReport& r : t.Received()) {
            // Address 0 picks the first fragment of a message, whose length covers the whole
            // message. Later fragments are left out, so a message sent in several reports counts
            // once.
            if (r.type == 0x24 && r.address == 0) lengths.push_back(r.length);
        }
        return lengths;
    }

    platform::ScopedTiming timing;
    logcapture::LogCapture log;
    fakehid::FakeHidBackend backend;
    CSicctDevice owner;
    std::vector<CDeviceInfo*> found;
};

TEST_F(HidDiscoveryTest, DeviceCriteria) {
    struct Case {
        const char* name;
        uint16_t vid;
        uint16_t pid;
        uint16_t devicePage;
        int32_t objectType;  // 0: page FF10, 1: FF11
        bool listed;
    };
    // The product range is closed at both ends: 0x0080 and 0x008F match, while their neighbours
    // 0x007F and 0x0090 do not. Each rejected row differs from an accepted one in a single value,
    // so a failure names the criterion that broke.
    const std::vector<Case> cases = {
        {"first product id", 0x0F1E, 0x0080, 0xFF10, 0, true},
        {"last product id", 0x0F1E, 0x008F, 0xFF10, 0, true},
        {"below the range", 0x0F1E, 0x007F, 0xFF10, 0, false},
        {"above the range", 0x0F1E, 0x0090, 0xFF10, 0, false},
        {"other vendor", 0x0F1F, 0x0080, 0xFF10, 0, false},
        {"secure device, unsecure search", 0x0F1E, 0x0080, 0xFF11, 0, false},
        {"secure device, secure search", 0x0F1E, 0x0080, 0xFF11, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalConfig config;
        config.vendorId = c.vid;
        config.productId = c.pid;
        config.usagePage = c.devicePage;
        FakeTerminal terminal(config);
        terminal.SetDiscoveryAnswer(DiscoveryAnswer::Both, hidtest::Answer());
        // Each case has its own backend, so terminals of earlier rows cannot show up in this
        // search. Declared after the terminal and before the device, it outlives the device and
        // goes before the terminal.
        fakehid::FakeHidBackend local;
        const std::string key = local.Add(&terminal).key;
        CHidDevice device(&local);
        device.SetOwner(&owner);
        device.SetConnectionType(c.objectType);
        std::vector<CDeviceInfo*> list;
        device.GetDevices(list);
        ASSERT_EQ(list.size(), c.listed ? 1u : 0u);
        if (c.listed) {
            EXPECT_EQ(list[0]->GetLogicalName(), key);
            EXPECT_EQ(list[0]->GetName(), "KT1");
            // The record says 0 in the secure case too, although the search object was set to 1
            // there. The search's connection type is not copied into the record.
            EXPECT_EQ(list[0]->GetConnectionType(), 0);
            EXPECT_EQ(list[0]->GetCtApiDllName(), "duror.dll");
            EXPECT_EQ(list[0]->GetIPAddress(), "localhost");
            // The request's reports carry ID 2 on the secure page.
            EXPECT_EQ(terminal.Received().at(0).id, c.objectType == 1 ? 2 : 1);
            EXPECT_FALSE(terminal.SawWrongLength());
        } else {
            // A device that fails the criteria must not get a request at all, so the filter has to
            // run before anything is written.
            EXPECT_TRUE(terminal.Received().empty());
        }
        for (CDeviceInfo* d : list) delete d;
    }
}

TEST_F(HidDiscoveryTest, InactiveOrLockedInterfacesAreSkipped) {
    FakeTerminal inactive, locked, good;
    for (FakeTerminal* t : {&inactive, &locked, &good}) t->SetDiscoveryAnswer(DiscoveryAnswer::Both, hidtest::Answer());
    backend.Add(&inactive).active = false;
    fakehid::FakeInterface& lockedIface = backend.Add(&locked);
    lockedIface.lockedElsewhere = true;
    // The key is copied before the next Add, so the test does not depend on earlier entries
    // keeping their place in the backend.
    const std::string lockedKey = lockedIface.key;
    const std::string goodKey = backend.Add(&good).key;
    Search();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->GetLogicalName(), goodKey);
    logcapture::LogLine line;
    // The locked interface is tried and fails to open. That costs one log line but does not end
    // the search: the good terminal is still listed.
    ASSERT_TRUE(log.Find("ValidateDevice open device " + lockedKey + " failed, Error =0xb", &line));
    EXPECT_EQ(line.component, "CTApi");
    EXPECT_EQ(line.level, 4u);
}

TEST_F(HidDiscoveryTest, SecondRequestFormAfterTheFirstGoesUnanswered) {
    // This terminal ignores the first request form, so the test sits through one unanswered wait
    // before the second form goes out. The short value keeps that wait small.
    timing->hidDiscoveryMs = 300;
    FakeTerminal terminal;
    terminal.SetDiscoveryAnswer(DiscoveryAnswer::OnlyWrapped, hidtest::Answer("Wrapped"));
    backend.Add(&terminal);
    Search();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->GetName(), "Wrapped");
    // One request of each form, in this order. The second form is two bytes longer than the first,
    // which is how the two are told apart here.
    EXPECT_EQ(RequestLengths(terminal), (std::vector<uint16_t>{14, 16}));
}

TEST_F(HidDiscoveryTest, UnansweredOrFloodingTerminalsAreNotListed) {
    timing->hidDiscoveryMs = 200;
    for (DiscoveryAnswer mode : {DiscoveryAnswer::Silent, DiscoveryAnswer::FloodData}) {
        FakeTerminal terminal;
        terminal.SetDiscoveryAnswer(mode);
        fakehid::FakeHidBackend local;
        local.Add(&terminal);
        CHidDevice device(&local);
        device.SetOwner(&owner);
        std::vector<CDeviceInfo*> list;
        // A terminal that keeps sending other reports is bounded by the same deadline.
        device.GetDevices(list);
        EXPECT_TRUE(list.empty());
        // Both forms are tried in both modes: a flood of other reports must neither count as an
        // answer nor use up the turn of the second form.
        EXPECT_EQ(RequestLengths(terminal), (std::vector<uint16_t>{14, 16}));
    }
}

TEST_F(HidDiscoveryTest, WithoutOwnerNothingIsSent) {
    FakeTerminal terminal;
    terminal.SetDiscoveryAnswer(DiscoveryAnswer::Both, hidtest::Answer());
    backend.Add(&terminal);
    // No SetOwner call follows. The terminal would answer both forms, so its empty list of
    // received reports shows that the search stopped before sending, not that the terminal kept
    // silent.
    CHidDevice device(&backend);
    device.GetDevices(found);
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(terminal.Received().empty());
}

TEST_F(HidDiscoveryTest, RejectedAnswerIsListedUnderItsKey) {
    FakeTerminal terminal;
    // Four bytes are too short for a discovery packet. The content is discarded with a log line,
    // but the terminal did answer, so it is still listed, with its key as logical name and an
    // empty name.
    terminal.SetDiscoveryAnswer(DiscoveryAnswer::Both, {0x80, 0x02, 0x01, 0x14});
    const std::string key = backend.Add(&terminal).key;
    Search();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->GetLogicalName(), key);
    EXPECT_EQ(found[0]->GetName(), "");
    EXPECT_TRUE(log.Contains("Response too small for ServiceDiscovery Packet -> discarded"));
}

TEST_F(HidDiscoveryTest, AnswerFragmentsAndAcknowledgements) {
    struct Case {
        const char* name;
        bool numbered;     // no report-id byte: P = 58
        size_t answerSize;
        bool handshake;
        size_t acks;       // one per report read (the answer's reports)
    };
    // A report carries 58 answer bytes when numbered is set and 57 otherwise. So 58 bytes fill one
    // report exactly, 59 need a second one for the last byte, and 100 split into 57 + 43. With the
    // handshake off the two reports are still read, but nothing is sent back.
    const std::vector<Case> cases = {
        {"no id byte, 58 bytes: one report", true, 58, true, 1},
        {"no id byte, 59 bytes: two reports", true, 59, true, 2},
        {"id byte, 100 bytes: two reports", false, 100, true, 2},
        {"handshake off: no ACKs", false, 100, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalConfig config;
        config.numbered = c.numbered;
        FakeTerminal terminal(config);
        terminal.SetDiscoveryAnswer(DiscoveryAnswer::Both, hidtest::Answer("KT1", c.answerSize));
        fakehid::FakeHidBackend local;
        local.Add(&terminal);
        CHidDevice device(&local);
        device.SetOwner(&owner);
        device.SetHIDHandshake(c.handshake);
        std::vector<CDeviceInfo*> list;
        device.GetDevices(list);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]->GetName(), "KT1");
        EXPECT_EQ(list[0]->GetMACAddress(), "00:11:22:33:44:55");
        // The last ACK may still be on its way when the search returns.
        if (c.acks > 0) {
            EXPECT_TRUE(terminal.WaitForCount(0x80, c.acks));
        }
        // The wait above lets a late acknowledgement arrive; this exact count then rejects a
        // surplus one. With the handshake off there is nothing to wait for and the count must be
        // 0.
        EXPECT_EQ(terminal.Count(0x80), c.acks);
        for (const fakehid::ReceivedReport& r : terminal.Received()) {
            EXPECT_EQ(r.bytes.size(), 64u);
            if (r.type == 0x80) {
                EXPECT_EQ(r.id, 1);
            }
        }
        delete list[0];
    }
}

TEST_F(HidDiscoveryTest, RepeatedAndOutOfRangeFragmentsStayInsideTheAnswer) {
    const std::vector<uint8_t> answer = hidtest::Answer("Frag", 100);
    auto part = [&](size_t from, size_t n) {
        return std::vector<uint8_t>(answer.begin() + long(from), answer.begin() + long(from + n));
    };
    FakeTerminal terminal;  // id byte: P = 57
    // Each entry is address, length and data. The length counts from the address to the end of the
    // message: 100 at address 0, and 43 at address 57. The third entry claims 50 + 58 = 108 bytes
    // of a message that has only 100.
    terminal.SetDiscoveryFragments({
        {0, 100, part(0, 57)},
        {0, 100, part(0, 57)},                        // repeated first fragment
        {50, 58, std::vector<uint8_t>(57, 0xEE)},     // would reach byte 107: dropped
        {57, 43, part(57, 43)},
    });
    backend.Add(&terminal);
    Search();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->GetName(), "Frag");
    // All four reports are acknowledged, the repeated and the dropped one included: the
    // acknowledgement confirms that a report was read, not that its data was used.
    EXPECT_TRUE(terminal.WaitForCount(0x80, 4));
}

TEST_F(HidDiscoveryTest, WrongLengthAndOtherTypesAreSkippedButAcknowledged) {
    FakeTerminal terminal;
    // The fake gives no answer of its own, so the one that ends the search can come only from the
    // injecting thread.
    terminal.SetDiscoveryAnswer(DiscoveryAnswer::Silent);
    backend.Add(&terminal);
    CHidDevice device(&backend);
    device.SetOwner(&owner);
    // Reports injected while the first request waits: short, other type, then the answer.
    std::thread inject([&] {
        // Waiting for the first request puts the injected reports inside the search's wait. A
        // failed ASSERT leaves only this lambda; the search on the main thread then runs to its
        // own deadline.
        ASSERT_TRUE(terminal.WaitForCount(0x24, 1));
        terminal.SendRaw(std::vector<uint8_t>(40, 0));
        terminal.SendReport(0x22, 0, 0);
        terminal.SendMessage(0x24, hidtest::Answer("Late"));
    });
    device.GetDevices(found);
    // Joined before the first ASSERT: leaving the test early with a joinable thread would
    // terminate the program.
    inject.join();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->GetName(), "Late");
    // Three acknowledgements: for the 40-byte report, for the one of type 0x22, and for the
    // answer, which fits into one report.
    EXPECT_TRUE(terminal.WaitForCount(0x80, 3));
}

// --- single report writes

class HidWriteReportTest : public HidDiscoveryTest {
protected:
    void SetUp() override {
        clock.Install();
        terminal.SetDiscoveryAnswer(DiscoveryAnswer::Both, hidtest::Answer());
        key = backend.Add(&terminal).key;
    }
    // All bytes are zero, so the terminal records such a report as type 0. That is what Count(0)
    // and WaitForCount(0, ...) look for.
    std::vector<uint8_t> Report() const { return std::vector<uint8_t>(64, 0); }

    fakehid::ShiftedClock clock;
    FakeTerminal terminal;
    std::string key;
};

TEST_F(HidWriteReportTest, PromptStalledAndFailedWritesWithoutListener) {
    // No Input item: Connect keeps the device open without a listener.
    TerminalConfig config;
    config.descriptor = fakehid::TerminalDescriptor(0xFF10, 0, 63);
    FakeTerminal noInput(config);
    fakehid::FakeHidBackend local;
    const std::string k = local.Add(&noInput).key;
    hidtest::ProbeDevice device(&local);
    // Here -1 does not mean closed: the device stays open and can be written to, which the next
    // line checks.
    ASSERT_EQ(device.Connect(k), -1);
    ASSERT_TRUE(device.IsOpen());
    const std::vector<uint8_t> report = Report();

    EXPECT_TRUE(device.WriteReport(report.data()));
    noInput.StallWrites(1, 1500, &clock);
    // False means that the write did not finish in time, not that the terminal got nothing. The
    // stalled report still arrives, as the count below shows, so a caller that repeats it may
    // deliver it twice.
    EXPECT_FALSE(device.WriteReport(report.data()));
    EXPECT_FALSE(device.StopSignalled());  // no listener: no stale stop for a later one
    noInput.FailWrites(1);
    EXPECT_FALSE(device.WriteReport(report.data()));
    logcapture::LogLine line;
    ASSERT_TRUE(log.Find("WriteFile returned", &line));
    EXPECT_EQ(line.code, uint32_t(EIO));
    EXPECT_TRUE(noInput.WaitForCount(0, 2));  // the prompt and the stalled report went out
    // Three writes were made but only two arrived. The wait above covers the late one, and the
    // exact count shows that the failed write delivered nothing.
    EXPECT_EQ(noInput.Count(0), 2u);
}

TEST_F(HidWriteReportTest, StalledWriteRestartsTheListenersRead) {
    // The factory returns a null monitor, so Connect must succeed and start its listener without
    // one.
    hidtest::ProbeDevice device(&backend, [] { return std::shared_ptr<DeviceMonitor>(); });
    ASSERT_EQ(device.Connect(key), 0);
    // Cleared after Connect, so that the cancel line found below can come only from the stalled
    // write.
    log.Clear();
    terminal.StallWrites(1, 1500, &clock);
    const std::vector<uint8_t> report = Report();
    EXPECT_FALSE(device.WriteReport(report.data()));
    // The listener takes the stop, logs the cancel and goes on reading.
    for (int i = 0; i < 500 && !log.Contains("=> CancelRead executed"); ++i) usleep(2000);
    EXPECT_TRUE(log.Contains("=> CancelRead executed"));
    // A report sent after the cancel is the proof that the listener is reading again: it can be
    // acknowledged only if the restarted read took it.
    terminal.SendReport(0x77, 0, 0);
    EXPECT_TRUE(terminal.WaitForCount(0x80, 2));  // CONNECT answer and this report acknowledged
}

// Memory running out at any allocation of the search once a device is open: the search ends
// with what it found, no record is left behind, the device is closed, and the next search on the
// object works. (The failures start after the fake's own Open, which is test code.)
TEST_F(HidDiscoveryTest, OutOfMemoryAtAnyPointLeaksNothingAndClosesTheDevice) {
    class ArmingBackend : public platform::IHidBackend {
    public:
        explicit ArmingBackend(fakehid::FakeHidBackend& inner) : inner_(inner) {}
        // Good for one Open: the value is set back to -1 there, so a later Open, such as that of
        // the recovery search, arms nothing.
        long skip = -1;  // arm after the next Open: the allocation after `skip` more fails
        bool Available() override { return inner_.Available(); }
        bool Enumerate(std::vector<platform::HidInterface>& out) override { return inner_.Enumerate(out); }
        std::unique_ptr<platform::HidPort> Open(const std::string& key) override {
            std::unique_ptr<platform::HidPort> port = inner_.Open(key);
            // Bound to the calling thread, so allocations of other threads neither fail nor use up
            // the count.
            if (port && skip >= 0) failalloc::FailOn(std::this_thread::get_id(), skip);
            skip = -1;
            return port;
        }

    private:
        fakehid::FakeHidBackend& inner_;
    };
    CLogging::SetOutputFlags(0);  // only the search's own allocations count
    FakeTerminal terminal;
    terminal.SetDiscoveryAnswer(DiscoveryAnswer::Both, hidtest::Answer());
    backend.Add(&terminal);
    ArmingBackend arming(backend);
    CHidDevice device(&arming);
    device.SetOwner(&owner);
    device.GetDevices(found);  // first-use allocations of the libraries
    ASSERT_EQ(found.size(), 1u);
    failalloc::Watch(std::this_thread::get_id(), sizeof(CDeviceInfo));  // the records
    int failures = 0;
    // Skip 0 fails the first allocation after Open, skip 1 the second, and so on, until a search
    // needs no more than skip allocations and ends unharmed. 5000 is only a backstop against an
    // endless loop.
    for (long skip = 0; skip < 5000; ++skip) {
        SCOPED_TRACE(skip);
        for (CDeviceInfo* d : found) delete d;
        found.clear();
        const long before = failalloc::LiveOfWatched();
        arming.skip = skip;
        device.GetDevices(found);
        // The failure disarms itself when it strikes. Still armed therefore means that the search
        // never reached that allocation, which ends the loop.
        const bool failed = !failalloc::Armed();
        failalloc::Disarm();
        EXPECT_FALSE(device.IsOpen());
        for (CDeviceInfo* d : found) delete d;
        found.clear();
        EXPECT_EQ(failalloc::LiveOfWatched(), before) << "a record left behind";
        if (!failed) break;  // the search ran to its end
        ++failures;
        // The same object must find the terminal again right after each failure.
        device.GetDevices(found);
        EXPECT_EQ(found.size(), 1u);
    }
    failalloc::Watch(std::thread::id());
    // Keeps the test from passing without having tested anything, for instance if the failures
    // were never armed.
    EXPECT_GT(failures, 3);
}

}  // namespace
