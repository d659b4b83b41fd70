// The configurator's window offscreen: filling, reading and validity, menu actions, start-up.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "proxy-configurator/app/brenvik_run.h"
#include "gui/dlu.h"
#include "gui/ipaddressedit.h"
#include "proxy-configurator/app/mainwindow.h"
#include "proxy-configurator/app/qtui.h"
#include "tests/brenvik/brenvik_testutil.h"
#include "tests/brenvik/fakes.h"
#include "tests/gui/framecheck.h"

using namespace brenvik;

namespace {

// Drives the real window and the real start-up routine in-process, with fakes in place of the
// service manager, message boxes and file picker. The Window tests share one settings record with
// the window: a test prepares the record, builds the window, works its controls by numeric id,
// then checks both the Save button and the record. The StartUp tests hand a config of replaceable
// functions to RunBrenvik and look at its exit code and messages. Both fixtures call App() first,
// because widgets need a QApplication. It is made once and never deleted, and argc and argv are
// static because Qt keeps referring to them.
QApplication* App() {
    static int argc = 1;
    static char name[] = "brenvik_window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Compared in full with the message the window shows, so a change of wording has to be made in
// both places.
constexpr const char* kRiseNote = "Das EGK-Ger\u00e4t muss nach dem Dienst-Neustart ab- und wieder angesteckt werden!";

// Holds everything the window points at. Members are destroyed in reverse order, so w, declared
// last, goes first while the records and fakes it refers to are still alive; keep it last.
class Window : public ::testing::Test {
protected:
    brenvik_test::TempDir dir;
    // Uses dir in its initializer, so dir must stay declared above it. The fixture writes no hive
    // file; the tests start without one.
    platform::RegStore store{dir.path() + "/registry.reg", 0644};
    proxy_settings live;
    proxy_settings defaults;
    // The position matters: index 0 is the automatic choice with an empty interface name, and
    // index 2 is the eth0 that a test below activates.
    iface_list list = {{"", "Automatisch"}, {"lo", "lo"}, {"eth0", "eth0"}};
    brenvik_test::FakeServiceManager manager;
    brenvik_test::FakeUi ui;
    brenvik_test::FakePicker picker;
    std::unique_ptr<MainWindow> w;

    void SetUp() override { App(); }
    // Builds the window from the fixture's current state, so a test sets live, list or
    // manager.state before calling it. A second call constructs the new window before the old one
    // is destroyed, and both point at the same live record meanwhile.
    void Make() {
        // The window receives a manager whose unit is already open; in a full run that step shows
        // up as the first call, ahead of the first query.
        manager.OpenService(kServiceUnit);
        MainWindowParts parts;
        parts.live = &live;
        parts.defaults = &defaults;
        parts.interfaces = &list;
        parts.store = &store;
        parts.manager = &manager;
        parts.ui = &ui;
        parts.picker = &picker;
        parts.serviceConfig.blockNames = {"/brenvik-test-none"};
        // Reports success without starting a process; the real launcher has its own test at the
        // end.
        parts.launcher = [](const std::string&, const std::vector<std::string>&) { return true; };
        w = std::make_unique<MainWindow>(parts);
    }
    // Controls carry their numeric id as object name, and menu actions use the same number range:
    // "40000" is both the status label and the action that restores the defaults. The type T tells
    // them apart, so ask for the exact class and not for QObject.
    template <class T>
    T* Find(const char* id) {
        // The check is an EXPECT because gtest's ASSERT macros work only in functions returning
        // void. It reports the id that was not found.
        T* c = w->findChild<T*>(QString::fromLatin1(id));
        EXPECT_NE(c, nullptr) << id;
        return c;
    }
    bool SaveEnabled() { return Find<QPushButton>("40010")->isEnabled(); }
    // QComboBox emits activated only when a user picks an entry, not from setCurrentIndex, so the
    // signal is sent by hand to imitate the pick.
    void Activate(const char* id, int index) {
        auto* cb = Find<QComboBox>(id);
        cb->setCurrentIndex(index);
        emit cb->activated(index);
    }
    void Menu(const char* id) { Find<QAction>(id)->trigger(); }
};

}  // namespace

// The status reads "Gestoppt" before any poll has run, and the first poll of the fake, which is
// left in its initial state, confirms it. Save is off because nothing has changed yet.
TEST_F(Window, StartWithoutHiveShowsTheInitialValues) {
    Make();
    EXPECT_EQ(w->windowTitle(), "Quessel 3.5.0.0");
    EXPECT_TRUE(Find<QRadioButton>("40012")->isChecked());
    EXPECT_EQ(Find<QComboBox>("40001")->currentText(), "Automatisch");
    EXPECT_TRUE(Find<QComboBox>("40001")->isEnabled());
    EXPECT_FALSE(Find<IpAddressEdit>("40013")->isEnabled());
    EXPECT_TRUE(Find<QRadioButton>("40009")->isChecked());
    EXPECT_FALSE(Find<QLineEdit>("40016")->isEnabled());
    EXPECT_EQ(Find<QLineEdit>("40015")->text(), "443");
    EXPECT_EQ(Find<QLineEdit>("40011")->text(), "4742");
    EXPECT_EQ(Find<QLineEdit>("40014")->text(), "30");
    EXPECT_EQ(Find<QComboBox>("40002")->currentText(), "Quiet");
    EXPECT_EQ(Find<QComboBox>("40002")->count(), 6);
    EXPECT_FALSE(SaveEnabled());
    EXPECT_FALSE(w->SettingsDirty());
    EXPECT_EQ(Find<QLabel>("40000")->text(), "Gestoppt");
    EXPECT_TRUE(Find<QLabel>("40000")->font().bold());
    EXPECT_EQ(Find<QPushButton>("40004")->text(), "Starten");
    EXPECT_EQ(Find<QLabel>("40022")->text(), "-");
    EXPECT_EQ(Find<QPushButton>("40007")->text(), "Schlie\u00dfen");
    EXPECT_EQ(Find<QCheckBox>("40018")->text(), "Optimierung f\u00fcr RISE-Konnektor");
    EXPECT_TRUE(ui.messages.empty());

    w->service_start_polling();
    EXPECT_EQ(Find<QLabel>("40000")->text(), "Gestoppt");
    EXPECT_TRUE(Find<QPushButton>("40004")->isEnabled());
}

// Each row types one text into one field. A refused text turns Save off and leaves the last good
// number in the record: "4" lies below the lower bound 5, so the interval stays 30. The bounds are
// tried on both sides, 4 and 5, 1800 and 1801. The value 4294967739 is 2^32 + 443 and would wrap
// to a valid 443 in 32 bits; since the record holds 443 either way, only the Save check can catch
// that.
TEST_F(Window, ReadAndValidityTable) {
    const struct {
        const char* id;
        const char* text;
        bool valid;
        std::function<bool(const proxy_settings&)> record;
    } cases[] = {
        {"40014", "4", false, [](auto& s) { return s.sicct_announce_interval == 30; }},
        {"40014", "1801", false, [](auto& s) { return s.sicct_announce_interval == 30; }},
        {"40014", "5", true, [](auto& s) { return s.sicct_announce_interval == 5; }},
        {"40014", "1800", true, [](auto& s) { return s.sicct_announce_interval == 1800; }},
        {"40011", "65536", false, [](auto& s) { return s.sicct_announce_port == 4742; }},
        {"40011", "0", true, [](auto& s) { return s.sicct_announce_port == 0; }},
        {"40015", " 443", true, [](auto& s) { return s.https_port == 443; }},
        {"40015", "8443", true, [](auto& s) { return s.https_port == 8443; }},
        {"40015", "443a", false, [](auto& s) { return s.https_port == 443; }},
        {"40015", "-1", false, [](auto& s) { return s.https_port == 443; }},
        {"40015", "", false, [](auto& s) { return s.https_port == 443; }},
        {"40015", "4294967739", false, [](auto& s) { return s.https_port == 443; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " '" + c.text + "'");
        // The window writes into live, so it is reset for each row; otherwise an accepted value
        // such as 1800 would be found where the next row expects its initial one.
        live = proxy_settings();
        Make();
        Find<QLineEdit>(c.id)->setText(QString::fromUtf8(c.text));
        EXPECT_TRUE(w->SettingsDirty());
        EXPECT_EQ(SaveEnabled(), c.valid);
        EXPECT_TRUE(c.record(live));
    }
}

// Unlike the number fields, the address goes into the record even when it is refused; only Save
// tells the two cases apart. A leading dot, a blank, a non-ASCII letter and an empty text are
// refused.
TEST_F(Window, ConnectorAddressRules) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {".konnektor", false}, {"konnektor 1", false}, {"k\u00f6-1", false}, {"", false},
        {"konnektor-1", true}, {"192.168.0.20", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        live = proxy_settings();
        Make();
        // The edit is disabled in broadcast mode, so the mode is switched first. For the empty row
        // this click alone has to turn Save off, as setting an empty text on an empty edit signals
        // no change.
        Find<QRadioButton>("40003")->click();
        EXPECT_TRUE(Find<QLineEdit>("40016")->isEnabled());
        Find<QLineEdit>("40016")->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(SaveEnabled(), c.valid);
        EXPECT_EQ(live.announce_to_address, 1);
        EXPECT_EQ(live.sicct_announce_address, c.text);  // kept as typed
    }
}

// In broadcast mode the stored address is not put into the edit. The click then reads the empty
// edit back, so "konnektor" is lost from the record. An empty address blocks Save only while
// address mode is chosen, which is why switching back enables it.
TEST_F(Window, SwitchingToTheAddressWithAnEmptyEditReplacesTheAddress) {
    live.sicct_announce_address = "konnektor";  // broadcast mode: not shown
    Make();
    Find<QRadioButton>("40003")->click();
    EXPECT_EQ(live.sicct_announce_address, "");
    EXPECT_FALSE(SaveEnabled());
    Find<QRadioButton>("40009")->click();
    EXPECT_EQ(live.announce_to_address, 0);
    EXPECT_TRUE(SaveEnabled());
    EXPECT_FALSE(Find<QLineEdit>("40016")->isEnabled());
}

// A stored interface missing from the list leaves the combo box without a selection. That keeps
// Save off even after a valid edit elsewhere, until an entry is picked.
TEST_F(Window, NetworkConnectionModes) {
    live.bind_interface = "wlan9";  // no longer present
    Make();
    EXPECT_EQ(Find<QComboBox>("40001")->currentIndex(), -1);
    Find<QLineEdit>("40015")->setText("444");
    EXPECT_FALSE(SaveEnabled());
    Activate("40001", 2);
    EXPECT_TRUE(SaveEnabled());
    EXPECT_EQ(live.bind_interface, "eth0");

    // IP mode from interface mode starts with a valid 0.0.0.0.
    Find<QRadioButton>("40006")->click();
    EXPECT_FALSE(Find<QComboBox>("40001")->isEnabled());
    EXPECT_TRUE(SaveEnabled());
    EXPECT_EQ(live.bind_by_ip, 1);
    EXPECT_EQ(live.bind_ip, 0u);
    auto* ip = Find<IpAddressEdit>("40013");
    // Going through a half-filled address: with the third field empty it is incomplete and Save
    // goes off, and filling that field again brings it back.
    ip->Field(0)->setText("192");
    ip->Field(1)->setText("168");
    ip->Field(2)->setText("");
    EXPECT_FALSE(SaveEnabled());
    ip->Field(2)->setText("1");
    ip->Field(3)->setText("10");
    EXPECT_TRUE(SaveEnabled());
    EXPECT_EQ(format_ipv4(live.bind_ip), "192.168.1.10");
    // More than 255 cannot be typed.
    ip->Field(3)->selectAll();
    ip->Field(3)->insert("256");
    EXPECT_NE(ip->Field(3)->text(), "256");
}

TEST_F(Window, IpModeFillsTheAddressFirstOctetFirst) {
    live.bind_by_ip = 1;
    parse_ipv4("10.0.0.1", &live.bind_ip);
    live.announce_to_address = 1;
    live.sicct_announce_address = "konnektor-1";
    Make();
    auto* ip = Find<IpAddressEdit>("40013");
    EXPECT_TRUE(Find<QRadioButton>("40006")->isChecked());
    EXPECT_TRUE(ip->isEnabled());
    EXPECT_FALSE(Find<QComboBox>("40001")->isEnabled());
    EXPECT_EQ(ip->Field(0)->text(), "10");
    EXPECT_EQ(ip->Field(3)->text(), "1");
    EXPECT_EQ(ip->FilledCount(), 4);
    EXPECT_TRUE(Find<QRadioButton>("40003")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("40016")->text(), "konnektor-1");
    EXPECT_FALSE(w->SettingsDirty());
}

// Values from a file pass the same checks as typed ones. Here a file that only names an address
// also switches to address mode, and its blank makes the settings invalid. One file ends its lines
// with CRLF, the other with LF.
TEST_F(Window, ImportAndDefaultsRunTheValidityRules) {
    Make();
    brenvik_test::WriteFile(dir.path() + "/in.conf", "sicct-announce-address=konnektor 1\r\nhttps-port=8443\r\n");
    picker.openPath = dir.path() + "/in.conf";
    Menu("40002");
    EXPECT_TRUE(w->SettingsDirty());
    EXPECT_FALSE(SaveEnabled());
    EXPECT_TRUE(Find<QRadioButton>("40003")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("40016")->text(), "konnektor 1");
    EXPECT_EQ(Find<QLineEdit>("40015")->text(), "8443");

    brenvik_test::WriteFile(dir.path() + "/in.conf", "bind-interface=wlan9\n");
    Menu("40002");
    EXPECT_FALSE(SaveEnabled());
    EXPECT_EQ(Find<QComboBox>("40001")->currentIndex(), -1);

    // Restoring the defaults clears the invalid state left by the import, yet still counts as a
    // change, so Save becomes available.
    Menu("40000");
    EXPECT_TRUE(w->SettingsDirty());
    EXPECT_TRUE(SaveEnabled());
    EXPECT_EQ(live.https_port, 443);
    EXPECT_TRUE(ui.messages.empty());

    // A file that cannot be opened still refills and marks the settings as changed.
    w->SetSettingsDirty(false);
    picker.openPath = dir.path() + "/missing.conf";
    Menu("40002");
    EXPECT_TRUE(SaveEnabled());
    picker.openPath.reset();  // cancelled: nothing happens
    // Cleared first, since the import just before has set the mark and would hide whether the
    // cancelled one sets it too.
    w->SetSettingsDirty(false);
    Menu("40002");
    EXPECT_FALSE(w->SettingsDirty());
}

// The port is typed but not saved, so finding 8443 in the file shows that the export takes the
// live record and not the stored hive.
TEST_F(Window, ExportWritesTheRecordAsShown) {
    Make();
    Find<QLineEdit>("40015")->setText("8443");
    picker.savePath = dir.path() + "/out.conf";
    Menu("40001");
    const std::string text = brenvik_test::ReadFile(dir.path() + "/out.conf");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("# Generated by Verolt Brenvik v3.5.0.0\r\n\r\n", 0), 0u);
    // The line ends on both sides make the search match a whole line, not part of a longer key or
    // number.
    EXPECT_NE(text.find("\r\nhttps-port=8443\r\n"), std::string::npos);
}

// Switching on and switching off each give a note, hence two messages. The import then ticks the
// box from code and the count must stay at two, also after an edit of another field makes the
// window read its controls again.
TEST_F(Window, RiseNoteOnEveryChangeNeverOnFill) {
    Make();
    auto* rise = Find<QCheckBox>("40018");
    rise->click();
    rise->click();
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0].caption, "Info");
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Information);
    EXPECT_EQ(ui.messages[0].text, kRiseNote);
    brenvik_test::WriteFile(dir.path() + "/in.conf", "usb-6283-alt-setup=true\n");
    picker.openPath = dir.path() + "/in.conf";
    Menu("40002");
    EXPECT_TRUE(rise->isChecked());
    Find<QLineEdit>("40015")->setText("444");  // a later read sees no change
    EXPECT_EQ(ui.messages.size(), 2u);
}

// The fake's state is set before the window exists and reaches the label with the poll. A click on
// the button then shows the transition text at once and locks the button against a second click.
TEST_F(Window, ServiceFieldsFollowThePoll) {
    manager.state = platform::kServiceRunning;
    Make();
    w->service_start_polling();
    EXPECT_EQ(Find<QLabel>("40000")->text(), "Gestartet");
    EXPECT_EQ(Find<QPushButton>("40004")->text(), "Stoppen");
    Find<QPushButton>("40004")->click();
    EXPECT_EQ(Find<QLabel>("40000")->text(), "Stoppen");
    EXPECT_FALSE(Find<QPushButton>("40004")->isEnabled());
}

TEST_F(Window, ControlsKeepTheTemplateFocusOrder) {
    Make();
    const char* order[] = {"40012", "40006", "40009", "40003", "40011", "40015", "40016", "40005", "40002",
                           "40007", "40001", "40004", "40010", "40013", "40014", "40018", "40019"};
    QWidget* first = Find<QWidget>(order[0]);
    QWidget* current = first;
    // Searches forward from each control for the next id in the list. The chain is a ring, so the
    // search gives up on coming back to the first control; a control placed too early is therefore
    // reported as a failure instead of looping forever.
    for (size_t i = 1; i < std::size(order); ++i) {
        QWidget* next = current->nextInFocusChain();
        // Skip the focus proxies inside composite controls and non-focus widgets.
        while (next && next != first && next->objectName() != order[i]) next = next->nextInFocusChain();
        ASSERT_TRUE(next && next->objectName() == order[i]) << "after " << current->objectName().toStdString();
        current = next;
    }
}

TEST_F(Window, ScreenshotHasTheTemplateSizeAndNoControlOnAFrameLine) {
    Make();
    w->service_start_polling();
    w->show();
    // Lets the pending show and layout events run, so that the sizes read below are the final
    // ones.
    QApplication::processEvents();
    // 243 x 356 dialog units of the window's font below the menu bar.
    const Dlu dlu(w->font());
    EXPECT_EQ(w->centralWidget()->size(), dlu.Size(243, 356));
    EXPECT_EQ(w->size(), dlu.Size(243, 356) + QSize(0, w->menuBar()->height()));
    EXPECT_EQ(Find<QWidget>("40004")->geometry(), dlu.Rect(156, 17, 75, 15));
    EXPECT_EQ(Find<QWidget>("40018")->geometry(), dlu.Rect(11, 310, 117, 8));
    EXPECT_EQ(Find<QWidget>("40014")->geometry(), dlu.Rect(89, 220, 58, 15));
    EXPECT_EQ(w->findChildren<QGroupBox*>().size(), 6);
    const std::vector<std::string> crossings = guitest::FrameLineCrossings(*w);
    EXPECT_TRUE(crossings.empty()) << ::testing::PrintToString(crossings);

    const QPixmap pixmap = w->grab();
    // A grabbed pixmap is measured in device pixels: at a ratio of 2 it is twice the window's size
    // in each direction.
    EXPECT_EQ(pixmap.size(), w->size() * pixmap.devicePixelRatio());
    // The picture is written only when the variable names a path; a normal run leaves no file
    // behind.
    if (const char* path = std::getenv("BRENVIK_SCREENSHOT")) {
        EXPECT_TRUE(pixmap.save(QString::fromLocal8Bit(path)));
    }
}

namespace {

// Runs the whole start-up with each outside source replaced by a function in config. A test
// overrides just the one it wants to fail, so the message it sees comes from that step.
class StartUp : public ::testing::Test {
protected:
    brenvik_test::TempDir dir;
    brenvik_test::FakeUi ui;
    brenvik_test::FakePicker picker;
    BrenvikConfig config;
    // Not owned: the manager belongs to the running program, so the pointer is good only while
    // RunBrenvik has not returned.
    brenvik_test::FakeServiceManager* lastManager = nullptr;

    void SetUp() override {
        App();
        config.hivePath = dir.path() + "/registry.reg";
        config.blockNames = {"/brenvik-test-none"};
        config.ui = &ui;
        config.picker = &picker;
        // Follows the convention of returning 0 for success and an errno value for failure, as the
        // EIO test shows.
        config.adapters = [](std::vector<platform::NetAdapter>& out) {
            out.clear();
            platform::NetAdapter lo;
            lo.name = "lo";
            lo.hardwareType = 772;
            out.push_back(lo);
            return 0;
        };
        config.openManager = [this](std::unique_ptr<platform::ServiceManager>* out) {
            auto m = std::make_unique<brenvik_test::FakeServiceManager>();
            lastManager = m.get();
            *out = std::move(m);
            return 0;
        };
    }
};

}  // namespace

// A folder in place of the hive file cannot be read as a file even by root, which removing the
// read permission would not achieve.
TEST_F(StartUp, UnreadableHiveEndsWithTheRegistryMessage) {
    ASSERT_EQ(mkdir(config.hivePath.c_str(), 0755), 0);
    EXPECT_EQ(RunBrenvik(config), 1);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "Error");
    EXPECT_EQ(ui.messages[0].text.rfind("Could not read registry: ", 0), 0u);
    EXPECT_EQ(ui.messages[0].text.back(), '\n');
    // Longer than prefix and newline together, so some reason must stand between them; its wording
    // is left open.
    EXPECT_GT(ui.messages[0].text.size(), std::string("Could not read registry: \n").size());
}

TEST_F(StartUp, NoAdapterListEndsWithItsMessage) {
    config.adapters = [](std::vector<platform::NetAdapter>&) { return EIO; };
    EXPECT_EQ(RunBrenvik(config), 1);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Could not get a list of network interfaces!");
}

TEST_F(StartUp, NoServiceManagerEndsWithItsMessage) {
    config.openManager = {};  // systemd on a bus nobody listens on
    const std::string address = "unix:path=" + dir.path() + "/nobody";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    EXPECT_EQ(RunBrenvik(config), 1);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Could not open service manager!");
}

// Both ways of closing must end alike: exit code 0 and no question, although the port was changed
// and not saved.
TEST_F(StartUp, CloseButtonAndCloseBoxEndWithZeroAndNoQuestion) {
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Schliessen");
        // Assigned in place because config.ui keeps pointing at this object; messages of the first
        // round would otherwise carry over.
        ui = brenvik_test::FakeUi();
        std::vector<std::string> calls;
        config.onShown = [&](MainWindow& w) {
            // Copied while the program runs, because the manager is gone when the checks below are
            // made.
            calls = lastManager->calls;
            w.findChild<QLineEdit*>("40015")->setText("8443");  // unsaved change
            // The zero timer fires from the event loop, so the window is closed from there and not
            // inside the onShown callback. Passing the window as context drops the timer if the
            // window dies first.
            QTimer::singleShot(0, &w, [&w, closeBox] {
                if (closeBox) {
                    w.close();
                } else {
                    w.findChild<QPushButton*>("40007")->click();
                }
            });
        };
        EXPECT_EQ(RunBrenvik(config), 0);
        EXPECT_TRUE(ui.questions.empty());
        // Guards the two index accesses that follow.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0], "open ZoqLAN2USB.service");
        EXPECT_EQ(calls[1], "query");  // the first poll runs before the loop
    }
}

// The stub writes one argument per line, so a joined, split or reordered argument vector would
// change the text.
TEST(EventViewer, LaunchesTheArgumentVectorDetached) {
    App();
    brenvik_test::TempDir dir;
    const std::string stub = dir.path() + "/viewer";
    const std::string record = dir.path() + "/args";
    // Writes under a temporary name and renames it, so the polling loop sees either no record or a
    // complete one.
    brenvik_test::WriteFile(stub, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + record + ".tmp && mv " + record +
                                      ".tmp " + record + "\n");
    ASSERT_EQ(chmod(stub.c_str(), 0755), 0);
    ASSERT_TRUE(LaunchDetached(stub, {"-e", "/usr/bin/journalctl", "-t", "ZoqLAN2USB"}));
    std::string args;
    // A detached process cannot be waited for, so the record is polled, for 500 times 10 ms, about
    // 5 seconds, at most.
    for (int i = 0; i < 500 && args.empty(); ++i) {
        usleep(10 * 1000);
        args = brenvik_test::ReadFile(record);
    }
    EXPECT_EQ(args, "-e\n/usr/bin/journalctl\n-t\nZoqLAN2USB\n");
    // A program that does not exist has to be reported by the call itself, as nothing would show
    // it later.
    EXPECT_FALSE(LaunchDetached(dir.path() + "/missing", {}));
}
