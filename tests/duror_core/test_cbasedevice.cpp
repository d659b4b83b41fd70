#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "duror/common/cbasedevice.h"
#include "platform/timing.h"
#include "testing/logcapture/logcapture.h"

using logcapture::LogCaptureTest;

namespace {

// A transport whose listener is scripted.
class StubTransport : public CBaseDevice {
public:
    enum class Mode { WaitForStop, IgnoreStop, EndAtOnce };

    explicit StubTransport(Mode m) : mode(m) {}
    // The listener uses members of this class, so it has to be joined here, before they are
    // destroyed; the base destructor would run too late.
    ~StubTransport() override { KillListener(); }

    int32_t DisConnect() override {
        KillListener();
        return 0;
    }
    int32_t Write(const uint8_t*, uint32_t, uint8_t*, uint32_t*, uint32_t, bool) override { return -1; }
    int32_t GetDevices(std::vector<CDeviceInfo*>&) override { return 0; }

    void ListenerThread() override {
        ++started;
        // IgnoreStop ends after the second wake, or after 2500 sleeps of 2 ms, about five seconds,
        // if that wake never comes.
        switch (mode) {
        case Mode::WaitForStop:
            while (IsRunning()) WaitStop(10000);
            break;
        case Mode::IgnoreStop:
            // Blocked in a call the stop event does not reach, until the wake hook runs twice
            // (with a safety bound, so that a missing second wake fails the test instead of hanging it).
            for (int i = 0; i < 2500 && wakes.load() < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            break;
        case Mode::EndAtOnce:
            break;
        }
        // Set as the last step, so a test that sees it knows the scripted part is over.
        exited = true;
    }

    // Starts the listener the way a discovery does: on the thread field, without Connect.
    bool StartWithoutConnect() {
        EnsureStopEvent();
        // Must be set before the thread starts, because a listener that loops on IsRunning could
        // otherwise see false and end at once.
        m_bRunning = true;
        return StartListenerThread(m_ListenerThread);
    }

    using CBaseDevice::DiscardResponse;
    using CBaseDevice::StoreResponse;
    using CBaseDevice::TakeResponse;
    using CBaseDevice::WaitResponse;

    // Not atomic, so a test may change it only while no listener is running.
    Mode mode;
    bool failStart = false;
    std::atomic<int> started{0};
    // Atomic because the listener polls it while the hook may count on another thread.
    std::atomic<int> wakes{0};
    std::atomic<bool> exited{false};

protected:
    void WakeListener() override { ++wakes; }
    bool StartListenerThread(std::thread& t) override {
        if (failStart) return false;
        return CBaseDevice::StartListenerThread(t);
    }
};

}  // namespace

class TransportBaseTest : public LogCaptureTest {
protected:
    // With 30 ms a listener that ignores the stop event runs into the timeout soon, and one that
    // obeys has enough time to end.
    void SetUp() override { timing->killListenerWaitMs = 30; }
    platform::ScopedTiming timing;
};

TEST_F(TransportBaseTest, KillListenerWithoutThreadOnlyLogs) {
    StubTransport t(StubTransport::Mode::WaitForStop);
    t.KillListener();
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"(KillListener) entering", "(KillListener) leaving"}));
    EXPECT_EQ(log.Lines()[0].level, 0x4000u);
    EXPECT_EQ(log.Lines()[1].level, 0x8000u);
    EXPECT_EQ(t.wakes, 0);
}

// The second Connect succeeds and logs its line again but starts nothing. The start counter is
// read after KillListener, when the joined thread has surely counted itself.
TEST_F(TransportBaseTest, ConnectTwiceStartsOneThread) {
    StubTransport t(StubTransport::Mode::WaitForStop);
    EXPECT_EQ(t.Connect("a"), 0);
    EXPECT_EQ(t.Connect("a"), 0);
    EXPECT_TRUE(t.IsRunning());
    t.KillListener();
    EXPECT_EQ(t.started, 1);
    EXPECT_EQ(log.Count("Create Listener"), 2u);
    EXPECT_FALSE(log.Contains("ListenerThread ran into Timeout and has been Terminated."));
    EXPECT_FALSE(t.HasListenerThread());
    EXPECT_FALSE(t.IsRunning());
}

TEST_F(TransportBaseTest, ListenerIgnoringStopIsLoggedWokenAndJoined) {
    StubTransport t(StubTransport::Mode::IgnoreStop);
    ASSERT_EQ(t.Connect(""), 0);
    t.KillListener();
    EXPECT_TRUE(t.exited);  // KillListener returned only after the listener did
    EXPECT_FALSE(t.HasListenerThread());
    logcapture::LogLine l;
    ASSERT_TRUE(log.Find("ListenerThread ran into Timeout and has been Terminated.", &l));
    EXPECT_EQ(l.level, 4u);
    EXPECT_EQ(log.Messages().back(), "(KillListener) leaving");
}

// A listener that has returned still occupies the thread field, so Connect reports success without
// starting another. KillListener has to clear it before a new one can start.
TEST_F(TransportBaseTest, ThreadThatEndedStaysRecordedUntilKillListener) {
    StubTransport t(StubTransport::Mode::EndAtOnce);
    ASSERT_EQ(t.Connect(""), 0);
    while (!t.exited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(t.Connect(""), 0);
    EXPECT_EQ(t.started, 1);
    t.KillListener();
    EXPECT_FALSE(log.Contains("ListenerThread ran into Timeout and has been Terminated."));
    ASSERT_EQ(t.Connect(""), 0);
    t.KillListener();
    EXPECT_EQ(t.started, 2);
}

TEST_F(TransportBaseTest, EndMarkOfAnEarlierListenerDoesNotSkipTheNextWait) {
    StubTransport t(StubTransport::Mode::EndAtOnce);
    ASSERT_EQ(t.Connect(""), 0);
    while (!t.exited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    t.KillListener();
    EXPECT_FALSE(log.Contains("ListenerThread ran into Timeout and has been Terminated."));

    // The same object is reused with a listener that ignores the stop event. An end mark left over
    // from the first run would skip the wait, and the timeout line would be missing.
    t.mode = StubTransport::Mode::IgnoreStop;
    t.exited = false;
    t.wakes = 0;
    ASSERT_TRUE(t.StartWithoutConnect());
    t.KillListener();
    EXPECT_TRUE(t.exited);
    EXPECT_EQ(log.Count("ListenerThread ran into Timeout and has been Terminated."), 1u);
}

TEST_F(TransportBaseTest, StartFailureIsReportedNotHidden) {
    StubTransport t(StubTransport::Mode::WaitForStop);
    t.failStart = true;
    EXPECT_EQ(t.Connect(""), -1);
    EXPECT_FALSE(t.IsRunning());
    EXPECT_FALSE(t.HasListenerThread());
    logcapture::LogLine line;
    ASSERT_TRUE(log.Find("Listener thread could not be started", &line));
    EXPECT_EQ(line.level, 2u);
}

TEST_F(TransportBaseTest, DestroyedWhileConnectedStopsTheListener) {
    auto* t = new StubTransport(StubTransport::Mode::WaitForStop);
    ASSERT_EQ(t->Connect(""), 0);
    delete t;  // a joinable thread left behind would terminate the process
    EXPECT_TRUE(log.Contains("(KillListener) leaving"));
}

// The thread entry runs a transport's body once and marks its end; without a transport it returns
// at once and touches no transport (a stored response and another transport's state stay).
TEST(TransportBase, ListenerThreadProcRunsTheBodyOrReturnsForNone) {
    StubTransport t(StubTransport::Mode::EndAtOnce);
    const uint8_t stored[] = {0x83, 1, 2};
    ASSERT_TRUE(t.StoreResponse(stored, sizeof stored));
    std::thread none([] { CBaseDevice::ListenerThreadProc(nullptr); });
    auto done = std::async(std::launch::async, [&none] { none.join(); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(t.started, 0);
    std::vector<uint8_t> out;
    ASSERT_TRUE(t.TakeResponse(out));
    EXPECT_EQ(out, (std::vector<uint8_t>{0x83, 1, 2}));

    CBaseDevice::ListenerThreadProc(&t);
    EXPECT_EQ(t.started, 1);
    EXPECT_TRUE(t.exited);
}

// The hand-over holds one response at a time. A second is refused until the first has been taken
// or discarded, and after that storing works again.
TEST(TransportBase, HandOverKeepsTheFirstAndDropsStale) {
    StubTransport t(StubTransport::Mode::WaitForStop);
    const uint8_t first[] = {1, 2, 3};
    const uint8_t second[] = {9};
    std::vector<uint8_t> out;
    EXPECT_FALSE(t.TakeResponse(out));
    EXPECT_TRUE(t.StoreResponse(first, sizeof(first)));
    EXPECT_FALSE(t.StoreResponse(second, sizeof(second)));  // not overwritten before it is taken
    // A timeout of 0 only asks whether the signal is set, without waiting.
    EXPECT_TRUE(t.WaitResponse(0));
    ASSERT_TRUE(t.TakeResponse(out));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(t.TakeResponse(out));

    // A response nobody took is dropped, with its signal, when a new request starts.
    EXPECT_TRUE(t.StoreResponse(second, sizeof(second)));
    t.DiscardResponse();
    EXPECT_FALSE(t.WaitResponse(0));
    EXPECT_FALSE(t.TakeResponse(out));
    EXPECT_TRUE(t.StoreResponse(first, sizeof(first)));
}

TEST(TransportBase, ResponseFromTheListenerWakesTheWriter) {
    StubTransport t(StubTransport::Mode::WaitForStop);
    const uint8_t msg[] = {0x83, 0, 0};
    std::thread listener([&] {
        // The pause makes it likely that the main thread is already waiting when the response
        // arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        t.StoreResponse(msg, sizeof(msg));
    });
    EXPECT_TRUE(t.WaitResponse(10000));
    std::vector<uint8_t> out;
    EXPECT_TRUE(t.TakeResponse(out));
    EXPECT_EQ(out.size(), 3u);
    // The thread holds references to t and msg, so it must end before they go out of scope.
    listener.join();
}
