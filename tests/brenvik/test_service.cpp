// Service control and status: the state table, the poll, start, stop, save with restart.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <memory>

#include "platform/regstore.h"
#include "platform/timing.h"
#include "proxy-configurator/core/service_control.h"
#include "tests/brenvik/brenvik_testutil.h"
#include "testing/testfs/lockholder.h"
#include "tests/brenvik/fakes.h"

using namespace brenvik;
using brenvik_test::FakeServiceManager;

// Drives the service controller with a fake manager, UI and view. A test sets the fake's state or
// queues query errors, polls, and then reads what the view shows and which calls the manager
// received. Polling is what moves things on: it binds the button's operation, and it starts the
// service once a restart is pending and the stop has been seen. Saving, starting and stopping
// share the dirty flag and the pending restart, so many tests check the order of these steps.
TEST(ServiceStates, TextsButtonsAndOperations) {
    const struct {
        uint32_t state;
        const char* status;
        const char* button;
        ButtonOp op;
    } cases[] = {
        {1, "Gestoppt", "Starten", ButtonOp::Start},  {2, "Starten", nullptr, ButtonOp::None},
        {3, "Stoppen", nullptr, ButtonOp::None},      {4, "Gestartet", "Stoppen", ButtonOp::Stop},
        {5, "Fortsetzen", nullptr, ButtonOp::None},   {6, "Pausieren", nullptr, ButtonOp::None},
        {7, "Pausiert", nullptr, ButtonOp::None},     {0, "(Unbekannt)", nullptr, ButtonOp::None},
        {8, "(Unbekannt)", nullptr, ButtonOp::None},  {platform::kServiceStateUnknown, "(Unbekannt)", nullptr, ButtonOp::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        const state_texts t = service_state_texts(c.state);
        EXPECT_STREQ(t.status, c.status);
        // A null button text means that the state brings no new label, so the button keeps the one
        // it had.
        if (c.button) {
            EXPECT_STREQ(t.button, c.button);
        } else {
            EXPECT_EQ(t.button, nullptr);
        }
        EXPECT_EQ(t.op, c.op);
    }
}

// The freezer state refines an active unit: "active" gives 4 when running but 7 when frozen. A
// reloading unit still counts as running, a failed one as stopped, and an unfamiliar word becomes
// the unknown state.
TEST(ServiceStates, SystemdStatesMapToTheSevenStates) {
    const struct {
        const char* active;
        const char* freezer;
        uint32_t state;
    } cases[] = {
        {"inactive", "running", 1}, {"failed", "running", 1},      {"activating", "running", 2},
        {"deactivating", "running", 3}, {"active", "running", 4},  {"reloading", "running", 4},
        {"active", "thawing", 5},   {"active", "freezing", 6},     {"active", "frozen", 7},
        {"maintenance", "running", platform::kServiceStateUnknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::MapSystemdState(c.active, c.freezer), c.state) << c.active << "/" << c.freezer;
    }
}

namespace {

class Control : public ::testing::Test {
protected:
    brenvik_test::TempDir dir;
    platform::RegStore store{dir.path() + "/registry.reg", 0644};
    proxy_settings live;
    iface_list list = {{"", "Automatisch"}, {"eth0", "eth0"}};
    FakeServiceManager manager;
    brenvik_test::FakeUi ui;
    brenvik_test::FakeView view;
    // Holds one argument vector per launch, with the program's path as its first element.
    std::vector<std::vector<std::string>> launched;
    bool launchResult = true;
    std::unique_ptr<ServiceController> ctl;

    // The controller is built here and not in the fixture's setup, so a test can first change the
    // manager or swap the store. The block name does not exist, which keeps these tests free of a
    // binding.
    void Make(bool withManager = true) {
        manager.OpenService(kServiceUnit);
        ServiceControlConfig config;
        config.blockNames = {"/brenvik-test-no-such-block"};
        ctl = std::make_unique<ServiceController>(withManager ? &manager : nullptr, live, store, list, ui, view,
                                                  config, [this](const std::string& p, const std::vector<std::string>& a) {
                                                      std::vector<std::string> argv{p};
                                                      argv.insert(argv.end(), a.begin(), a.end());
                                                      launched.push_back(argv);
                                                      return launchResult;
                                                  });
    }
    int Count(const std::string& call) {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto& c : manager.calls) n += c == call;
        return n;
    }
};

}  // namespace

TEST_F(Control, QuerySequences) {
    // A run of failed queries shows one box, however long it lasts: three failures in a row give
    // one. A success ends the run, so -5, 4, -110 gives two. During a failure the button is
    // disabled but keeps its last label, "Stoppen" if the service was running before.
    const struct {
        const char* name;
        std::vector<int> states;  // <0: the query fails with that errno negated
        const char* status;
        const char* button;
        bool enabled;
        size_t boxes;
    } cases[] = {
        {"running", {4}, "Gestartet", "Stoppen", true, 0},
        {"recovers", {4, -5, 4}, "Gestartet", "Stoppen", true, 1},
        {"lasting failure", {-5, -5, -5}, "(Internal error)", "Starten", false, 1},
        {"pending", {1, 2}, "Starten", "Starten", false, 0},
        {"unknown", {9}, "(Unbekannt)", "Starten", false, 0},
        {"two episodes", {-5, 4, -110}, "(Internal error)", "Stoppen", false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fakes are reset by assignment and Make then builds a new controller, so no state or
        // failure run carries over from the previous row.
        manager = FakeServiceManager();
        ui = brenvik_test::FakeUi();
        view = brenvik_test::FakeView();
        Make();
        for (const int s : c.states) {
            if (s < 0) {
                // A queued error is used up by one query, after which the fake answers with its
                // state again.
                manager.queryErrors.push_back(-s);
            } else {
                manager.state = static_cast<uint32_t>(s);
            }
            ctl->service_poll_status();
        }
        EXPECT_EQ(view.status, c.status);
        EXPECT_EQ(view.button, c.button);
        EXPECT_EQ(view.buttonEnabled, c.enabled);
        ASSERT_EQ(ui.messages.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(ui.messages[0].caption, "Error");
            // The first failure is a 5 in each row that expects a box, so the text is the same for
            // all of them.
            EXPECT_EQ(ui.messages[0].text, "Could not get service status: 5");
        }
    }
}

TEST_F(Control, NoServiceShowsNotFoundAndLeavesTheBinding) {
    // Must be set before Make, because Make opens the service.
    manager.installed = false;
    Make();
    // A marker value: without a service the poll must not touch the binding fields, not even to
    // write "-".
    view.ip = "kept";
    ctl->service_poll_status();
    EXPECT_EQ(view.status, "(Nicht gefunden!)");
    EXPECT_EQ(view.button, "Starten");
    EXPECT_FALSE(view.buttonEnabled);
    EXPECT_EQ(view.ip, "kept");
    ctl->trigger_announcement();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Could not open shared memory!");
    // Reading the log does not depend on the service being installed.
    ctl->open_event_viewer();
    EXPECT_EQ(launched.size(), 1u);
}

TEST_F(Control, PollInsideTheFailureBoxThatSeesRecoveryStays) {
    Make();
    manager.state = 4;
    ctl->service_poll_status();
    // There is one error only. The outer poll uses it up, so the poll that runs inside the box
    // succeeds and shows "Gestartet". When the box closes, the outer poll must not write its
    // outdated failure over that.
    manager.queryErrors = {5};
    ui.whileOpen = [&] { ctl->service_poll_status(); };  // the timer fires while the box is open
    ctl->service_poll_status();
    EXPECT_EQ(view.status, "Gestartet");
    EXPECT_TRUE(view.buttonEnabled);
    EXPECT_EQ(ctl->LastServiceState(), 4u);
}

TEST_F(Control, ButtonRunsTheBoundOperation) {
    Make();
    ctl->service_poll_status();
    EXPECT_EQ(ctl->BoundOperation(), ButtonOp::Start);
    ctl->ButtonClicked();
    EXPECT_EQ(Count("start"), 1);
    // The status "Starten" means start pending here. It is the same word as the label of the start
    // button.
    EXPECT_EQ(view.status, "Starten");  // polled at once
    EXPECT_FALSE(view.buttonEnabled);
    ctl->ButtonClicked();  // nothing bound while pending
    EXPECT_EQ(Count("start"), 1);
    // The fake stays in the pending state until the test moves it on, which allows the click above
    // to be checked in between.
    manager.state = 4;
    ctl->service_poll_status();
    ctl->ButtonClicked();
    EXPECT_EQ(Count("stop"), 1);
    EXPECT_EQ(view.status, "Stoppen");
}

TEST_F(Control, SaveWhileRunningRestartsWithoutAskingAgain) {
    Make();
    manager.state = 4;
    ctl->service_poll_status();
    view.SetSettingsDirty(true);
    // One answer for one question. The start that follows the stop must not ask anything, as the
    // settings were just saved.
    ui.answers = {true};
    ctl->save_action();
    EXPECT_FALSE(view.dirty);
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0], "Quessel neustarten um die \u00c4nderungen zu \u00fcbernehmen?");
    EXPECT_EQ(Count("stop"), 1);
    // The stop is only a request at this point. The start has to wait until a poll sees the
    // service stopped.
    EXPECT_TRUE(ctl->RestartPending());
    manager.state = 1;
    ctl->service_poll_status();
    EXPECT_EQ(Count("start"), 1);
    EXPECT_FALSE(ctl->RestartPending());
    EXPECT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(view.status, "Starten");
}

TEST_F(Control, ChangesMadeMeanwhileAskToSaveFirst) {
    Make();
    manager.state = 4;
    ctl->service_poll_status();
    // The first answer agrees to the restart, the second to saving the later change.
    ui.answers = {true, true};
    ctl->save_action();
    // The settings become dirty again between the stop request and the stopped state, so the
    // automatic start goes through the same save question as a click.
    view.SetSettingsDirty(true);
    live.https_port = 8443;
    manager.state = 1;
    ctl->service_poll_status();
    ASSERT_EQ(ui.questions.size(), 2u);
    EXPECT_EQ(ui.questions[1], "\u00c4nderungen speichern?");
    EXPECT_FALSE(view.dirty);
    EXPECT_EQ(Count("start"), 1);
}

TEST_F(Control, SaveWhileStoppedAsksNothing) {
    Make();
    ctl->service_poll_status();
    view.SetSettingsDirty(true);
    ctl->save_action();
    // A stopped service reads its settings when it is started, so there is no restart to offer.
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_FALSE(view.dirty);
    EXPECT_FALSE(view.saveEnabled);
}

TEST_F(Control, FailedStopDropsThePendingRestart) {
    Make();
    manager.state = 4;
    ctl->service_poll_status();
    // The stop request itself fails. If the restart stayed pending, a stop by someone else much
    // later would start the service unexpectedly.
    manager.stopError = 5;
    ui.answers = {true};
    ctl->save_action();
    EXPECT_FALSE(ctl->RestartPending());
    manager.state = 1;  // stopped later by someone else
    ctl->service_poll_status();
    EXPECT_EQ(Count("start"), 0);
}

TEST_F(Control, UserStopDropsThePendingRestart) {
    Make();
    manager.state = 4;
    ctl->service_poll_status();
    manager.stopWorks = false;  // the request is taken, the service keeps running for now
    ui.answers = {true};
    ctl->save_action();
    EXPECT_TRUE(ctl->RestartPending());
    // The service still reports running, so the button is bound to stop. This click states that
    // the user wants it stopped, which overrides the restart from the save.
    ctl->ButtonClicked();  // the user's own stop
    EXPECT_FALSE(ctl->RestartPending());
    manager.state = 1;
    ctl->service_poll_status();
    EXPECT_EQ(Count("start"), 0);
}

TEST_F(Control, FailedStoreShowsTheMessageStaysDirtyAndAsksNothing) {
    brenvik_test::WriteFile(dir.path() + "/blocker", "x");
    brenvik_test::WriteFile(dir.path() + "/locked/registry.reg", "");
    const struct {
        const char* what;
        std::string hive;
        bool holdLock;
    } cases[] = {
        {"no folder for the hive", dir.path() + "/blocker/registry.reg", false},
        {"the hive's lock held by another process", dir.path() + "/locked/registry.reg", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store = platform::RegStore(c.hive, 0644);
        ui.messages.clear();
        platform::ScopedTiming timing;
        timing->registryLockWaitMs = 100;
        std::unique_ptr<testfs::LockHolder> holder;
        if (c.holdLock) {
            holder = std::make_unique<testfs::LockHolder>(c.hive + ".lock", O_RDWR | O_CREAT,
                                                          testfs::LockHolder::User::Same);
            ASSERT_EQ(holder->Result(), "ok");
        }
        Make();
        manager.state = 4;
        ctl->service_poll_status();
        view.SetSettingsDirty(true);
        ctl->save_action();
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, "Could not write to registry!");
        EXPECT_EQ(ui.messages[0].caption, "Error");
        EXPECT_TRUE(view.dirty);
        EXPECT_TRUE(ui.questions.empty());
        EXPECT_EQ(Count("stop"), 0);
    }
}

TEST_F(Control, StartWhileDirtyAnsweredNoStartsAndKeepsSpeichern) {
    Make();
    ctl->service_poll_status();
    // The fields are set directly and not through SetSettingsDirty, so the record can be dirty
    // while saving is disabled.
    view.dirty = true;
    view.saveEnabled = false;  // an invalid field
    ui.answers = {false};
    ctl->ButtonClicked();
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0], "\u00c4nderungen speichern?");
    // "No" declines only the saving, and the service starts with the settings already stored.
    EXPECT_EQ(Count("start"), 1);
    EXPECT_TRUE(view.dirty);
    EXPECT_FALSE(view.saveEnabled);
}

TEST_F(Control, StartWhileDirtyAnsweredYesStoresTheRecordAsItStands) {
    Make();
    ctl->service_poll_status();
    view.dirty = true;
    live.https_port = 8443;
    ui.answers = {true};
    ctl->ButtonClicked();
    EXPECT_FALSE(view.dirty);
    uint8_t d[4] = {};
    uint32_t size = 4;
    ASSERT_EQ(store.QueryValue("SOFTWARE\\Verolt\\Quessel", "https-port", nullptr, d, &size), 0);
    // 8443 is 0x20FB, so the first two bytes are FB and 20.
    EXPECT_EQ(d[0] | d[1] << 8, 8443);
    EXPECT_EQ(Count("start"), 1);
}

TEST_F(Control, EventViewerRunsTheFixedArgumentVector) {
    Make();
    ctl->open_event_viewer();
    ASSERT_EQ(launched.size(), 1u);
    // The arguments are compared one by one, since they are passed as a vector and not as one
    // command line.
    EXPECT_EQ(launched[0], (std::vector<std::string>{"/usr/bin/x-terminal-emulator", "-e", "/usr/bin/journalctl",
                                                     "-t", "ZoqLAN2USB"}));
    EXPECT_TRUE(ui.messages.empty());
    // A launcher that returns false is what leads to the message. The successful launch before it
    // showed none.
    launchResult = false;
    ctl->open_event_viewer();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Could not start event viewer!");
}
