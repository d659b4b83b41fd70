// A packet call that does not return: abandoned after its limit (or at a stop request), the
// wrapper calls nothing more and never unloads the library, and the library is refused while
// the call still runs.
#include <dlfcn.h>

#include <chrono>
#include <memory>
#include <thread>

#include "testing/testfs/testfs.h"
#include "tests/manager_ctapi/ctapi_fixture.h"

namespace ctapitest {
namespace {

using Clock = std::chrono::steady_clock;

// CT_data calls of the opening and DOWNLOAD INIT; the first packet is the next one.
constexpr int kFirstPacketCall = 6;

const std::string kTimeout = "R\"Error while Sending Data: Timeout for Transmit Reached\"";

class HangTest : public CtApiTest {
protected:
    HangTest() {
        testfs::WriteFile(firmware_, std::string(300, 'x'));
        sim_.Hang(kFirstPacketCall, -1);
    }
    // Lets the abandoned call end and waits until the process counts it no longer.
    void ReleaseAndWait(SimControl& sim) {
        sim.Release();
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (CCtApiWrapper::AbandonedCalls() > 0 && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(CCtApiWrapper::AbandonedCalls(), 0);
    }
    // Drops the reference the poisoned wrapper gave up, so later tests see the library unloaded.
    static void DropLeakedReference() {
        void* h = dlopen(kStandIn.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(h, nullptr);
        dlclose(h);
        dlclose(h);
    }
    std::string Opened() const {
        return "B0 R\"CT_Init returned with 0\" " + R(128) + " " + R(138) + " " + R(104) + " L145 " + R(102) + " " +
               R(105) + " L2004";
    }

    testfs::TempDir dir_;
    std::string firmware_ = dir_.File("fw.bin");
};

TEST_F(HangTest, AnAbandonedPacketPoisonsTheWrapper) {
    auto wrapper = std::make_unique<CCtApiWrapper>();
    wrapper->SetNotifySink(&sink_);
    wrapper->SetPacketSize(100);  // a limit of 100 ms
    const auto start = Clock::now();
    EXPECT_FALSE(wrapper->FirmwareDownload(kStandIn, 1, firmware_, nullptr));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(100));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(sink_.Compact(), Opened() + " " + kTimeout);
    // Nothing more was called: no second packet, no DOWNLOAD FINISH, no CT_close.
    EXPECT_EQ(sim_.Calls(CTAPI_SIM_DATA).size(), static_cast<size_t>(kFirstPacketCall));
    EXPECT_TRUE(sim_.Calls(CTAPI_SIM_CLOSE).empty());
    EXPECT_TRUE(wrapper->IsPoisoned());
    EXPECT_EQ(sim_.Hanging(), 1);
    EXPECT_EQ(CCtApiWrapper::AbandonedCalls(), 1);
    EXPECT_FALSE(wrapper->Transmit(128));
    EXPECT_FALSE(wrapper->LoadDll(kStandIn, 1));

    // While the call runs, no wrapper loads the library.
    wrapper.reset();
    CCtApiWrapper other;
    EXPECT_FALSE(other.LoadDll(kStandIn, 1));

    // The destroyed wrapper left the library mapped.
    sim_.Close();
    EXPECT_TRUE(Loaded(kStandIn));

    // Released, the call writes into its own block (the sanitizer watches) and ends.
    SimControl again(kStandIn);
    ReleaseAndWait(again);
    CCtApiWrapper third;
    EXPECT_TRUE(third.LoadDll(kStandIn, 1));
    DropLeakedReference();
}

TEST_F(HangTest, RequestStopAbandonsTheWaitAtOnce) {
    timing_->ctapiPacketMsPerByte = 1000;  // 300 s for this packet
    CCtApiWrapper* wrapper = new CCtApiWrapper;
    wrapper->SetNotifySink(&sink_);
    wrapper->SetPacketSize(300);
    std::thread stopper([&] {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (sim_.Hanging() == 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        wrapper->RequestStop();
    });
    const auto start = Clock::now();
    EXPECT_FALSE(wrapper->FirmwareDownload(kStandIn, 1, firmware_, nullptr));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    stopper.join();
    EXPECT_EQ(sink_.Compact(), Opened() + " " + kTimeout);
    EXPECT_TRUE(wrapper->IsPoisoned());
    delete wrapper;
    ReleaseAndWait(sim_);
    DropLeakedReference();
}

TEST_F(HangTest, ANormalRunUnloadsTheLibrary) {
    sim_.Close();
    ASSERT_FALSE(Loaded(kStandIn));
    {
        CCtApiWrapper wrapper;
        ASSERT_TRUE(wrapper.LoadDll(kStandIn, 1));
        EXPECT_TRUE(wrapper.InitCt(1));
        wrapper.CloseCt();
        EXPECT_TRUE(Loaded(kStandIn));
    }
    EXPECT_FALSE(Loaded(kStandIn));
}

}  // namespace
}  // namespace ctapitest
