#include "platform/autoresetevent.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using platform::AutoResetEvent;
using Clock = std::chrono::steady_clock;

TEST(AutoResetEvent, ManySetsWakeOneWait) {
    AutoResetEvent ev;
    ASSERT_GE(ev.fd(), 0);
    ev.Set();
    ev.Set();
    EXPECT_TRUE(ev.Wait(1000));
    EXPECT_FALSE(ev.Wait(20));
}

TEST(AutoResetEvent, WaitWithoutSetTimesOut) {
    AutoResetEvent ev;
    auto start = Clock::now();
    EXPECT_FALSE(ev.Wait(30));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_FALSE(ev.Wait(0));
}

TEST(AutoResetEvent, SetFromAnotherThreadWakesTheWaiter) {
    AutoResetEvent ev;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ev.Set();
    });
    EXPECT_TRUE(ev.Wait(10000));
    setter.join();
}

TEST(AutoResetEvent, OneSetWakesExactlyOneOfTwoWaiters) {
    AutoResetEvent ev;
    std::atomic<int> woken{0};
    std::atomic<int> started{0};
    Clock::duration loserTook{};
    auto waiter = [&] {
        ++started;
        auto start = Clock::now();
        if (ev.Wait(300)) ++woken;
        else loserTook = Clock::now() - start;
    };
    std::thread a(waiter), b(waiter);
    while (started.load() < 2) std::this_thread::yield();
    // Both are in poll: one Set makes the fd readable for both, but only one read takes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ev.Set();
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 1);
    // The other waiter found the count taken and waited out its time.
    EXPECT_GE(loserTook, std::chrono::milliseconds(300));
}

// A wait interrupted again and again (signals end poll early) re-computes what is left each time:
// the time-out still never comes before the full time, sub-millisecond parts included.
TEST(AutoResetEvent, TimeOutNeverComesEarlyWhenInterrupted) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
    AutoResetEvent ev;
    std::atomic<bool> done{false};
    std::vector<long> early;
    std::thread waiter([&] {
        for (int round = 0; round < 30; ++round) {
            const auto start = Clock::now();
            const bool set = ev.Wait(7);
            const auto took = Clock::now() - start;
            if (set || took < std::chrono::milliseconds(7))
                early.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
        }
        done = true;
    });
    const pthread_t target = waiter.native_handle();
    while (!done.load()) {
        pthread_kill(target, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::microseconds(150));
    }
    waiter.join();
    sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_TRUE(early.empty()) << early.size() << " waits ended early, the first after " << early.front() << " us";
}

TEST(AutoResetEvent, StopEventInAPollSet) {
    AutoResetEvent stop;
    pollfd p{stop.fd(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
    stop.Set();
    EXPECT_EQ(poll(&p, 1, 0), 1);
    EXPECT_TRUE(p.revents & POLLIN);
    // Consuming it after the wake-up makes the fd quiet again.
    EXPECT_TRUE(stop.Wait(0));
    p.revents = 0;
    EXPECT_EQ(poll(&p, 1, 0), 0);
}

}  // namespace
