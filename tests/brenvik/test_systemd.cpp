// Service control over sd-bus against the systemd stand-in on a private bus.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/servicemanager.h"
#include "platform/timing.h"
#include "proxy-configurator/core/service_control.h"
#include "testing/systemd_standin/systemd_standin.h"
#include "tests/brenvik/brenvik_testutil.h"
#include "tests/brenvik/fakes.h"

using namespace brenvik;
using systemd_standin::PrivateBus;
using systemd_standin::Standin;

namespace {

class Systemd : public ::testing::Test {
protected:
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<Standin> standin;
    std::unique_ptr<platform::ServiceManager> manager;

    void SetUp() override {
        std::string error;
        bus = PrivateBus::Start(&error);
        ASSERT_TRUE(bus) << error;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus->address().c_str(), 1);
    }
    void StartStandin() {
        std::string error;
        standin = Standin::Start(bus->address(), {kServiceUnit}, &error);
        ASSERT_TRUE(standin) << error;
    }
    void Connect() { ASSERT_EQ(platform::OpenSystemdServiceManager(2000, &manager), 0); }
    uint32_t Query() {
        uint32_t state = 0;
        EXPECT_EQ(manager->QueryState(&state), 0);
        return state;
    }
};

}  // namespace

TEST_F(Systemd, UnknownUnitIsNoService) {
    StartStandin();
    Connect();
    EXPECT_FALSE(manager->OpenService("Other.service"));
    EXPECT_FALSE(manager->HasService());
    uint32_t state = 0;
    EXPECT_NE(manager->QueryState(&state), 0);
    EXPECT_TRUE(manager->OpenService(kServiceUnit));
    EXPECT_EQ(standin->Calls().front(), "LoadUnit Other.service");
}

// With one transition step, the first query after a start or stop reports the pending state and
// the second the final one. The queries are not among the recorded calls, so StartUnit and
// StopUnit follow directly on the LoadUnit at index 0.
TEST_F(Systemd, StartAndStopRunThroughTheSteps) {
    StartStandin();
    standin->SetTransitionSteps(1);
    Connect();
    ASSERT_TRUE(manager->OpenService(kServiceUnit));
    EXPECT_EQ(Query(), platform::kServiceStopped);
    EXPECT_EQ(manager->StartService(), 0);
    EXPECT_EQ(Query(), platform::kServiceStartPending);
    EXPECT_EQ(Query(), platform::kServiceRunning);
    EXPECT_EQ(manager->StopService(), 0);
    EXPECT_EQ(Query(), platform::kServiceStopPending);
    EXPECT_EQ(Query(), platform::kServiceStopped);
    const auto calls = standin->Calls();
    EXPECT_EQ(calls[1], "StartUnit ZoqLAN2USB.service replace");
    EXPECT_EQ(calls[2], "StopUnit ZoqLAN2USB.service replace");
}

TEST_F(Systemd, FrozenIsPausedAndAFailedQueryGivesItsErrno) {
    StartStandin();
    Connect();
    ASSERT_TRUE(manager->OpenService(kServiceUnit));
    standin->SetState(kServiceUnit, "active", "frozen");
    EXPECT_EQ(Query(), platform::kServicePaused);
    // Fails exactly one query; the Query after it shows that the frozen state was not disturbed.
    standin->FailQueries(1);
    uint32_t state = 0;
    EXPECT_EQ(manager->QueryState(&state), EIO);
    EXPECT_EQ(Query(), platform::kServicePaused);
}

// Connecting needs only the bus, so a missing manager first shows when the unit is opened.
TEST_F(Systemd, BusWithoutTheManagerHasNoService) {
    platform::ScopedTiming timing;
    Connect();
    EXPECT_FALSE(manager->OpenService(kServiceUnit));
}

TEST_F(Systemd, NoBusCannotBeOpened) {
    brenvik_test::TempDir dir;
    const std::string address = "unix:path=" + dir.path() + "/nobody";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    EXPECT_NE(platform::OpenSystemdServiceManager(500, &manager), 0);
    EXPECT_EQ(manager, nullptr);
}

TEST_F(Systemd, PollAgainstTheStandin) {
    StartStandin();
    standin->SetTransitionSteps(1);
    standin->SetState(kServiceUnit, "active");
    Connect();
    ASSERT_TRUE(manager->OpenService(kServiceUnit));

    brenvik_test::TempDir dir;
    platform::RegStore store(dir.path() + "/registry.reg", 0644);
    proxy_settings live;
    iface_list list = {{"", "Automatisch"}};
    brenvik_test::FakeUi ui;
    brenvik_test::FakeView view;
    ServiceControlConfig config;
    config.blockNames = {"/brenvik-test-none"};
    ServiceController ctl(manager.get(), live, store, list, ui, view, config, nullptr);

    ctl.service_poll_status();
    EXPECT_EQ(view.status, "Gestartet");

    // Save with restart: stop, and once the poll sees it stopped, start again.
    view.SetSettingsDirty(true);
    // Answers the one question that save_action asks. The count of questions further down proves
    // that the start after the stop asks nothing more.
    ui.answers = {true};
    ctl.save_action();
    EXPECT_EQ(view.status, "Stoppen");
    ctl.service_poll_status();  // stopped: started again at once, and that start's poll shows the step
    EXPECT_EQ(view.status, "Starten");
    ctl.service_poll_status();
    EXPECT_EQ(view.status, "Gestartet");
    EXPECT_EQ(ui.questions.size(), 1u);

    // A failing query, then recovery.
    standin->FailQueries(1);
    ctl.service_poll_status();
    EXPECT_EQ(view.status, "(Internal error)");
    ASSERT_EQ(ui.messages.size(), 1u);
    // The number is the errno of the failed query: EIO, which is 5 on Linux.
    EXPECT_EQ(ui.messages[0].text, "Could not get service status: 5");
    ctl.service_poll_status();
    EXPECT_EQ(view.status, "Gestartet");

    ctl.ButtonClicked();  // stop
    ctl.service_poll_status();
    EXPECT_EQ(view.status, "Gestoppt");
    EXPECT_EQ(view.button, "Starten");
    EXPECT_TRUE(view.buttonEnabled);
}
