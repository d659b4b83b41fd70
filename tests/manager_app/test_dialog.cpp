// Tessaly's main window, offscreen, inside the test's own network namespace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>
#include <vector>

#include "duror/common/cdeviceinfo.h"
#include "manager/caboutdlg.h"
#include "manager/cdiagnosticsdialog.h"
#include "manager/chtmlctrl.h"
#include "manager/clumarkdlg.h"
#include "manager/core/terminalsearch.h"
#include "gui/dlu.h"
#include "gui/ipaddressedit.h"
#include "platform/regstore.h"
#include "testing/logcapture/logcapture.h"
#include "testing/netns/netns_harness.h"
#include "tests/gui/framecheck.h"
#include "tests/manager_app/apptest.h"
#include "tests/manager_app/apptest_dialogs.h"
#include "versionfixtures/paths.h"

namespace {

// Counts the records that go away.
int g_recordsDeleted = 0;
class CountedRecord : public CDeviceInfo {
public:
    // Runs even when the window deletes the record through a CDeviceInfo pointer, because the base
    // destructor is virtual.
    ~CountedRecord() override { ++g_recordsDeleted; }
};

CDeviceInfo* Record(int32_t type, const char* ip, const char* mac, const char* name = "T") {
    auto* d = new CountedRecord;
    d->ConnectionType = type;
    d->SetName(name);
    d->SetAddressInfo({"", ip, mac});
    d->SetLogicalName(std::string(ip) + ":4742:48");
    return d;
}

// Hands out prepared records and counts the searches; no HID transport, no configuration.
struct FakeTerminals {
    // Functions instead of finished records, because each search needs new ones: the window
    // deletes those of the search before.
    std::vector<std::function<CDeviceInfo*()>> makers;
    int searches = 0;
    // Addresses asked for one by one, first octet in the highest byte.
    std::vector<uint32_t> queried;
    std::function<CDeviceInfo*()> queryAnswer;
};

class FakeLan : public ILanDiscovery {
public:
    explicit FakeLan(std::shared_ptr<FakeTerminals> t) : t_(std::move(t)) {}
    void SetOwner(CSicctDevice*) override {}
    void GetDevices(std::vector<CDeviceInfo*>& list) override {
        ++t_->searches;
        for (auto& make : t_->makers) list.push_back(make());
    }
    CDeviceInfo* GetDevice(uint32_t address) override {
        t_->queried.push_back(address);
        // Without a prepared answer the query finds nothing and returns null.
        return t_->queryAnswer ? t_->queryAnswer() : nullptr;
    }

private:
    std::shared_ptr<FakeTerminals> t_;
};

// The window takes ownership of the factory, so the prepared data sits behind a shared pointer:
// the test can still change the answers and read the counters after handing the factory over.
class FakeFactory : public CTerminalFactory {
public:
    explicit FakeFactory(std::shared_ptr<FakeTerminals> t) : t_(std::move(t)) {}
    std::unique_ptr<ILanDiscovery> CreateLanDevice() override { return std::make_unique<FakeLan>(t_); }
    std::unique_ptr<IHidDiscovery> CreateHidDevice() override { return nullptr; }
    std::unique_ptr<IConfiguredTerminals> CreateConfiguration() override { return nullptr; }

private:
    std::shared_ptr<FakeTerminals> t_;
};

class MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        NETNS_REQUIRE();
        std::string why;
        ASSERT_TRUE(netns::InHarnessNamespace(&why)) << why;
        // The counter is global and would otherwise carry over deletions from the test before.
        g_recordsDeleted = 0;
    }

    // A dialog over the given terminals, its first search done.
    std::unique_ptr<CLumarkDlg> Open(std::vector<std::function<CDeviceInfo*()>> makers = {},
                                     QString versionFile = QString(versionfixtures::kAccepted), bool run = true) {
        // A new set for each window: fake refers to the window opened last, while an earlier
        // window keeps its own set through its factory.
        fake = std::make_shared<FakeTerminals>();
        fake->makers = std::move(makers);
        CLumarkDlg::Options options;
        options.terminals = std::make_unique<FakeFactory>(fake);
        options.versionFile = versionFile;
        auto dlg = std::make_unique<CLumarkDlg>(std::move(options));
        // The constructor only queues the first search, so it happens in this call. With run set
        // to false the window stays in its starting state until the test processes events itself.
        if (run) QApplication::processEvents();
        return dlg;
    }

    template <typename T = QWidget>
    static T* Child(const CLumarkDlg& dlg, const char* id) {
        // Controls carry their numeric id as object name. The result is null when no child has
        // that name or when the child is of another type than T.
        return dlg.findChild<T*>(QString::fromLatin1(id));
    }

    // The windows are locals of the test bodies, so they are gone before these members give back
    // the hives and hooks.
    apptest::ScopedHives hives;
    apptest::RecordingOpener opener;
    apptest::RecordingBoxes boxes;
    std::shared_ptr<FakeTerminals> fake;
};

TEST_F(MainDialogTest, StartDisablesTheActionsShowsTheWelcomePageAndQueuesTheSearch) {
    auto dlg = Open({}, QString(versionfixtures::kAccepted), false);
    for (const char* id : {"1042", "1043", "1022", "1023", "1084", "1012"})
        EXPECT_FALSE(Child(*dlg, id)->isEnabled()) << id;
    EXPECT_TRUE(Child(*dlg, "1016")->isEnabled()) << "the group box is not disabled at start";
    ASSERT_NE(dlg->Browser(), nullptr);
    EXPECT_EQ(dlg->Browser()->source(), CHtmlCtrl::ResourceUrl(130));
    // Still zero, since no event has been processed since the window was built; the next call
    // delivers the queued search.
    EXPECT_EQ(fake->searches, 0);
    QApplication::processEvents();
    EXPECT_EQ(fake->searches, 1);
    // The list becomes usable once the search is over, even an empty one, while the action buttons
    // wait for a row.
    EXPECT_TRUE(Child(*dlg, "1012")->isEnabled());
    for (const char* id : {"1016", "1042", "1043", "1022", "1023", "1084"})
        EXPECT_FALSE(Child(*dlg, id)->isEnabled()) << id << ": nothing found, nothing to act on";
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(MainDialogTest, ControlsSitWhereTheDialogUnitsPutThem) {
    auto dlg = Open();
    // Expected places are converted with the window's own font, so the test holds for whichever
    // font the machine offers.
    const Dlu dlu(dlg->font());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Tessaly"));
    EXPECT_EQ(dlg->size(), dlu.Size(575, 454));
    // Each place is left, top, width and height in dialog units. The left group ends at 7 + 467 =
    // 474 and the right one starts 7 units further, at 481; it ends at 481 + 87 = 568, which
    // leaves a margin of 7 in the 575 wide window.
    struct Place {
        const char* id;
        QRect rect;
    } places[] = {
        {"1045", dlu.Rect(7, 7, 467, 132)},     {"1012", dlu.Rect(14, 18, 453, 94)},
        {"1001", dlu.Rect(425, 119, 42, 14)},   {"1016", dlu.Rect(481, 7, 87, 132)},
        {"1042", dlu.Rect(488, 18, 72, 14)},    {"1043", dlu.Rect(488, 36, 72, 14)},
        {"1022", dlu.Rect(488, 54, 72, 14)},    {"1023", dlu.Rect(488, 72, 72, 14)},
        {"1084", dlu.Rect(488, 90, 72, 14)},    {"1085", dlu.Rect(488, 120, 72, 12)},
        {"1011", dlu.Rect(86, 120, 90, 12)},    {"1083", dlu.Rect(180, 119, 50, 14)},
        {"1077", dlu.Rect(7, 146, 561, 300)},
    };
    for (const Place& p : places) {
        QWidget* w = Child(*dlg, p.id);
        ASSERT_NE(w, nullptr) << p.id;
        EXPECT_EQ(w->geometry(), p.rect) << p.id;
        // Geometry is relative to the parent, so the comparison above means what it says only if
        // the window itself is the parent.
        EXPECT_EQ(w->parentWidget(), dlg.get()) << p.id << ": group boxes are siblings";
    }
    EXPECT_TRUE(Child<QPushButton>(*dlg, "1001")->isDefault());
    EXPECT_EQ(Child<QPushButton>(*dlg, "1084")->text(), QStringLiteral("Zertifikat-Gültig&keit"));
    const QStringList headings = {"Port", "Terminal Name", "IP-Adresse", "MAC-Adresse", "Typ", "SICCT-Version"};
    ASSERT_EQ(dlg->TerminalList()->columnCount(), 6);
    for (int c = 0; c < 6; ++c) EXPECT_EQ(dlg->TerminalList()->headerItem()->text(c), headings[c]);
    // A widget named 1077 was found above, so a null result here means that it is no longer a
    // label.
    EXPECT_FALSE(Child<QLabel>(*dlg, "1077")) << "the placeholder is gone";
    EXPECT_EQ(dlg->findChildren<QGroupBox*>().size(), 2);
    const std::vector<std::string> crossings = guitest::FrameLineCrossings(*dlg);
    EXPECT_TRUE(crossings.empty()) << ::testing::PrintToString(crossings);
}

TEST_F(MainDialogTest, TabOrderFollowsTheDialogTemplate) {
    // Real Tab presses from the list, with a terminal chosen so that every action button takes part.
    auto dlg = Open({[] { return Record(ConnType::LAN, "198.18.0.10", "0A:1E:5C:00:00:01"); }});
    dlg->show();
    // Keyboard focus belongs to the active window; without this focusWidget() could return null
    // below.
    QApplication::setActiveWindow(dlg.get());
    QTreeWidget* list = dlg->TerminalList();
    list->setCurrentItem(list->topLevelItem(0));
    list->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    QStringList order;
    // A limit, so that a focus that never comes back to the list ends in a failed comparison
    // instead of an endless loop. It leaves room for the several stops inside the address control.
    for (int i = 0; i < 20; ++i) {
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        // The address control is made of inner fields that take the focus themselves; they count
        // under the name of the control.
        QWidget* owner = qobject_cast<IpAddressEdit*>(w->parentWidget()) ? w->parentWidget() : w;
        // Neighbouring equal names are merged, so the stops inside the address control give a
        // single 1011.
        if (order.empty() || order.back() != owner->objectName()) order.push_back(owner->objectName());
        // The walk begins on the list, so its first entry must not end it; from the second entry
        // on, meeting 1012 means the circle is closed.
        if (order.size() > 1 && owner->objectName() == QStringLiteral("1012")) break;
        QTest::keyClick(w, Qt::Key_Tab);
        QApplication::processEvents();
    }
    EXPECT_EQ(order.join(QLatin1Char(' ')).toStdString(), "1012 1001 1042 1043 1022 1023 1084 1085 1011 1083 1077 1012");
}

TEST_F(MainDialogTest, MnemonicsMoveTheFocusToTheirControls) {
    auto dlg = Open({[] { return Record(ConnType::LAN, "198.18.0.10", "0A:1E:5C:00:00:01"); }});
    dlg->show();
    QApplication::setActiveWindow(dlg.get());
    QApplication::processEvents();
    struct Case {
        Qt::Key key;
        const char* focused;  // the control, or the IP control whose field has the focus
    } cases[] = {{Qt::Key_P, "1085"}, {Qt::Key_G, "1012"}, {Qt::Key_T, "1011"}, {Qt::Key_G, "1012"}};
    // The cases run in one window and build on each other. The list is asked for after the port
    // field and again after the address control, so its focus has to move each time and cannot
    // merely have been there from the start.
    for (const Case& c : cases) {
        QTest::keyClick(dlg.get(), c.key, Qt::AltModifier);
        QApplication::processEvents();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << c.focused;
        if (qobject_cast<IpAddressEdit*>(focus->parentWidget())) focus = focus->parentWidget();
        EXPECT_EQ(focus->objectName().toStdString(), c.focused);
    }
}

TEST_F(MainDialogTest, ButtonsAndActionsFollowTheCurrentRowNotTheSelection) {
    auto dlg = Open({[] { return Record(ConnType::LAN, "198.18.0.10", "0A:1E:5C:00:00:01", "Net"); },
                     [] { return Record(ConnType::HID_SECURE, "", "", "Usb"); }});
    QTreeWidget* list = dlg->TerminalList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // Looked up by the name in column 1, so the test does not depend on the order in which the
    // list shows its rows.
    QTreeWidgetItem* net = list->findItems(QStringLiteral("Net"), Qt::MatchExactly, 1).value(0);
    QTreeWidgetItem* usb = list->findItems(QStringLiteral("Usb"), Qt::MatchExactly, 1).value(0);
    ASSERT_TRUE(net && usb);
    list->setCurrentItem(usb);
    // The selection moves to the network terminal, the current row stays on the USB one.
    list->selectionModel()->select(list->indexFromItem(net), QItemSelectionModel::ClearAndSelect);
    // These results belong to the USB row: two actions are available, while 1023 and the web
    // interface button 1042 are not, although the selected row is a network terminal.
    EXPECT_TRUE(Child(*dlg, "1043")->isEnabled());
    EXPECT_TRUE(Child(*dlg, "1022")->isEnabled());
    EXPECT_FALSE(Child(*dlg, "1023")->isEnabled());
    EXPECT_FALSE(Child(*dlg, "1042")->isEnabled());
    dlg->OpenWebInterface();
    EXPECT_TRUE(opener.urls.isEmpty());
    // NoUpdate moves the current row and leaves the selection alone, so the change in the buttons
    // can come from the current row only.
    list->selectionModel()->setCurrentIndex(list->indexFromItem(net), QItemSelectionModel::NoUpdate);
    for (const char* id : {"1016", "1042", "1043", "1022", "1023", "1084"})
        EXPECT_TRUE(Child(*dlg, id)->isEnabled()) << id;
}

TEST_F(MainDialogTest, WebInterfaceOpensTheUrlOfThePortField) {
    auto dlg = Open({[] { return Record(ConnType::LAN, "198.18.0.10", "0A:1E:5C:00:00:01"); }});
    QTreeWidget* list = dlg->TerminalList();
    list->setCurrentItem(list->topLevelItem(0));
    auto* port = Child<QLineEdit>(*dlg, "1085");
    EXPECT_EQ(port->text(), QStringLiteral("443"));
    // Port 443 gives https without a port number and 8080 gives plain http, also without one,
    // while 8443 stays in the address. Nothing may open for 0 or for 70000, which is above the
    // largest port, 65535.
    struct Case {
        const char* field;
        const char* url;  // "" = nothing
    } cases[] = {{"443", "https://198.18.0.10/"},
                 {"8080", "http://198.18.0.10/"},
                 {"8443", "https://198.18.0.10:8443/"},
                 {"0", ""},
                 {"70000", ""}};
    for (const Case& c : cases) {
        opener.urls.clear();
        port->setText(QString::fromLatin1(c.field));
        // click() has no effect on a disabled button. Enabling it by hand makes sure that the
        // refusal for 0 and 70000 comes from the click handler and not from the button's state.
        Child<QPushButton>(*dlg, "1042")->setEnabled(true);
        Child<QPushButton>(*dlg, "1042")->click();
        EXPECT_EQ(opener.urls, c.url[0] ? QStringList{QString::fromLatin1(c.url)} : QStringList{}) << c.field;
    }
}

TEST_F(MainDialogTest, RowWithoutRecordShowsTheWelcomePageOnly) {
    auto dlg = Open({[] { return Record(ConnType::LAN, "198.18.0.10", "0A:1E:5C:00:00:01"); }});
    QTreeWidget* list = dlg->TerminalList();
    // Created without a record, unlike the rows of a search; addTopLevelItem then makes the list
    // its owner.
    auto* bare = new QTreeWidgetItem(QStringList{QString(), QStringLiteral("bare")});
    list->addTopLevelItem(bare);
    list->setCurrentItem(bare);
    for (const char* id : {"1016", "1042", "1043", "1022", "1023", "1084"})
        EXPECT_FALSE(Child(*dlg, id)->isEnabled()) << id;
    apptest::TempDir dir;
    apptest::WriteFile(dir.File("other.html"), "<html><body>other</body></html>");
    // The welcome page is moved out of the way first; otherwise the last check would pass even if
    // OpenWebInterface() loaded nothing.
    dlg->Browser()->setSource(QUrl::fromLocalFile(QString::fromStdString(dir.File("other.html"))));
    ASSERT_NE(dlg->Browser()->source(), CHtmlCtrl::ResourceUrl(130));
    dlg->OpenWebInterface();
    EXPECT_TRUE(opener.urls.isEmpty());
    EXPECT_EQ(dlg->Browser()->source(), CHtmlCtrl::ResourceUrl(130));
}

// Leaving the field rewrites a valid port as a plain number, so "08080" becomes "8080". An
// unusable one (0 or 70000) stays as typed, keeps the focus and is selected whole for retyping. An
// empty field may be left and remains empty.
TEST_F(MainDialogTest, LeavingThePortField) {
    struct Case {
        const char* text;
        uint32_t stored;  // registry "Port", 0: missing
        const char* after;
        bool focusStays;
        bool updated;
    } cases[] = {
        {"08080", 0, "8080", false, true},
        {"0", 0, "0", true, false},
        {"70000", 0, "70000", true, false},
        {"", 0, "", false, true},
    };
    for (const Case& c : cases) {
        // A fresh window for each case, so that neither text nor focus of the case before has a
        // say.
        auto dlg = Open({[] { return Record(ConnType::LAN, "198.18.0.10", "0A:1E:5C:00:00:01"); }});
        dlg->show();
        QApplication::setActiveWindow(dlg.get());
        QTreeWidget* list = dlg->TerminalList();
        list->setCurrentItem(list->topLevelItem(0));
        auto* port = Child<QLineEdit>(*dlg, "1085");
        auto* web = Child<QPushButton>(*dlg, "1042");
        port->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(port->hasFocus()) << c.text;
        port->setText(QString::fromLatin1(c.text));
        web->setEnabled(false);  // shows whether the buttons were updated
        // Moving the focus away is what sets off the check of the port field; setText() alone does
        // not leave it.
        list->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(port->text(), QString::fromLatin1(c.after)) << c.text;
        EXPECT_EQ(port->hasFocus(), c.focusStays) << c.text;
        if (c.focusStays) {
            EXPECT_EQ(port->selectedText(), port->text()) << c.text;
        }
        EXPECT_EQ(web->isEnabled(), c.updated) << c.text;
    }
}

TEST_F(MainDialogTest, BrowserFollowsTheWindowSizeAndTheWindowKeepsItsMinimum) {
    auto dlg = Open();
    const QRect before = dlg->Browser()->geometry();
    const QRect web = Child(*dlg, "1042")->geometry();
    const int groupTop = Child(*dlg, "1045")->geometry().top();
    dlg->show();
    dlg->resize(dlg->width() + 200, dlg->height() + 100);
    QApplication::processEvents();
    EXPECT_EQ(dlg->Browser()->geometry().topLeft(), before.topLeft());
    // The browser keeps its left margin on the right side as well. Below it the gap equals the
    // distance from the window's top to the group box, 7 dialog units, where the layout at the
    // smallest size leaves 454 - 146 - 300 = 8.
    EXPECT_EQ(dlg->Browser()->width(), dlg->width() - 2 * before.left());
    EXPECT_EQ(dlg->Browser()->height(), dlg->height() - before.top() - groupTop);
    // The extra space goes to the browser; the buttons stay where they were.
    EXPECT_EQ(Child(*dlg, "1042")->geometry(), web);
    EXPECT_EQ(dlg->minimumSize(), Dlu(dlg->font()).Size(575, 454));
}

TEST_F(MainDialogTest, AboutEntryAndF1) {
    auto dlg = Open();
    ASSERT_NE(dlg->AboutAction(), nullptr);
    EXPECT_EQ(dlg->AboutAction()->text(), QStringLiteral("Inf&o über Fixture..."));
    QString caption;
    // ShowAboutBox() blocks in a modal loop, so the timer has to be set before the call and fires
    // inside that loop. It reads the title while the box is open and then accepts it, which lets
    // the call return.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
            caption = box->windowTitle();
            box->accept();
        }
    });
    dlg->ShowAboutBox();
    EXPECT_EQ(caption, QStringLiteral("Info über Fixture Product V10.0.300.4"));
    auto bare = Open({}, QString(versionfixtures::kNoSection));
    EXPECT_EQ(bare->AboutAction(), nullptr) << "no version record, no entry";
}

TEST_F(MainDialogTest, SearchAndCloseDeleteTheRowsRecords) {
    auto dlg = Open({[] { return Record(ConnType::LAN, "198.18.0.10", "0A:1E:5C:00:00:01"); },
                     [] { return Record(ConnType::LAN, "198.18.0.11", "02:00:00:00:00:02"); }});
    EXPECT_EQ(dlg->TerminalList()->topLevelItemCount(), 2);
    dlg->OnBnClickedSearch();
    // Two makers give two records per search. The new search deletes the first pair and fills the
    // list again before it returns, so closing the window deletes a second pair and the count
    // reaches 4.
    EXPECT_EQ(g_recordsDeleted, 2) << "the old rows' records before the new search";
    dlg->reject();
    EXPECT_EQ(g_recordsDeleted, 4);
    EXPECT_EQ(dlg->TerminalList()->topLevelItemCount(), 0);
}

TEST_F(MainDialogTest, AddingByAddressReplacesTheRowWithTheSameMac) {
    auto dlg = Open({[] { return Record(ConnType::LAN, "198.18.0.10", "0A:1E:5C:00:00:01", "Old"); }});
    auto* ip = Child<IpAddressEdit>(*dlg, "1011");
    fake->queryAnswer = [] { return Record(ConnType::LAN, "198.18.0.10", "0A:1E:5C:00:00:01", "New"); };
    dlg->OnBnClickedAdd();  // blank: nothing asked
    // Broadcast, a group, and the directed broadcast of the namespace's own lo (127.0.0.1/8): nothing asked.
    for (uint32_t group : {0xFFFFFFFFu, 0xE00000FBu, 0x7FFFFFFFu}) {
        ip->SetAddress(group);
        dlg->OnBnClickedAdd();
    }
    EXPECT_TRUE(fake->queried.empty());
    EXPECT_EQ(dlg->TerminalList()->topLevelItemCount(), 1);
    ip->SetAddress(0xC612000A);  // 198.18.0.10
    // The answer has the MAC of the row already listed, so the number of rows stays at one, the
    // name changes from Old to New, and the old record is the one deletion counted.
    dlg->OnBnClickedAdd();
    ASSERT_EQ(fake->queried, std::vector<uint32_t>{0xC612000A});
    ASSERT_EQ(dlg->TerminalList()->topLevelItemCount(), 1);
    EXPECT_EQ(dlg->TerminalList()->topLevelItem(0)->text(1), QStringLiteral("New"));
    EXPECT_EQ(g_recordsDeleted, 1);
    fake->queryAnswer = [] { return Record(ConnType::LAN, "198.18.0.12", "02:00:00:00:00:03", "Other"); };
    dlg->OnBnClickedAdd();
    EXPECT_EQ(dlg->TerminalList()->topLevelItemCount(), 2);
}

TEST_F(MainDialogTest, DiagnoseOpensTheDialogForTheCurrentRow) {
    apptest::RecordingRunner runner;
    auto dlg = Open({[] { return Record(ConnType::LAN, "198.18.0.10", "0A:1E:5C:00:00:01", "First"); },
                     [] { return Record(ConnType::HID_UNSECURE, "198.18.0.11", "02:00:00:00:00:02", "Second"); }});
    QTreeWidget* list = dlg->TerminalList();
    list->setCurrentItem(nullptr);
    dlg->OnBnClickedDiagnose();
    EXPECT_EQ(boxes.Texts(), QStringList{"Kein Terminal ausgewählt\n"});
    EXPECT_TRUE(runner.runs.empty());

    // The current row counts, not the selection.
    ServiceInfoRecord handed{};
    uint32_t port = 0;
    // The record and port are copied out while the dialog is open, as it may not outlive the
    // click. The failed assertion would leave this function only, and the checks after the click
    // would then see the zeros set above.
    runner.onRun = [&](QDialog& d) {
        auto* diagnosis = qobject_cast<CDiagnosticsDialog*>(&d);
        ASSERT_NE(diagnosis, nullptr);
        handed = diagnosis->Record();
        port = diagnosis->Port();
    };
    QTreeWidgetItem* second = list->findItems(QStringLiteral("Second"), Qt::MatchExactly, 1).value(0);
    QTreeWidgetItem* first = list->findItems(QStringLiteral("First"), Qt::MatchExactly, 1).value(0);
    ASSERT_TRUE(first && second);
    // A port set on the second record alone, so finding 5 later shows that the dialog got this
    // record and its port.
    CDeviceInfo::SetPort(CLumarkDlg::RowRecord(second), 5);
    // Makes the second row current without selecting it; the next line then selects the first, so
    // the two point at different rows.
    list->setCurrentItem(second, 0, QItemSelectionModel::NoUpdate);
    first->setSelected(true);
    dlg->OnBnClickedDiagnose();
    ASSERT_EQ(runner.runs.size(), 1u);
    EXPECT_EQ(runner.runs[0].title, QStringLiteral("SICCT Diagnose"));
    // The name starts at byte 20 of the record, and "Second" has six letters, hence the range from
    // 20 up to but not including 26.
    EXPECT_EQ(std::string(handed.begin() + 20, handed.begin() + 26), "Second");
    EXPECT_EQ(port, 5u) << "type 0: the configured port";

    // A row without a record: no box, no dialog.
    auto* bare = new QTreeWidgetItem(list);
    list->setCurrentItem(bare);
    dlg->OnBnClickedDiagnose();
    // Both counts are left over from the earlier steps, one dialog and one message, so this click
    // has added neither.
    EXPECT_EQ(runner.runs.size(), 1u);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

// Stands apart from MainDialogTest because it needs the log capture as its base, and therefore
// installs its own hives.
class BannerTest : public logcapture::LogCaptureTest {};

TEST_F(BannerTest, StartLogsPathVersionAndProcessId) {
    NETNS_REQUIRE();
    apptest::ScopedHives hives;
    CLumarkDlg::Options options;
    options.versionFile = QString(versionfixtures::kAccepted);
    // The banner is written by the constructor. No events are processed here, so the queued search
    // does not run and no terminals have to be prepared.
    CLumarkDlg dlg(std::move(options));
    const auto lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    const logcapture::LogLine& banner = lines.front();
    EXPECT_EQ(banner.level, 0x2000u);
    EXPECT_EQ(banner.component, "");
    EXPECT_EQ(banner.code, 0u);
    EXPECT_EQ(banner.pid, static_cast<uint32_t>(getpid()));
    char self[4096] = {};
    // readlink() adds no terminator; the zeroed buffer and the byte held back provide it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The path in the banner is limited to 255 characters, so a longer one is cut the same way
    // here. The version is a string literal joined to its neighbours when the test is compiled.
    EXPECT_EQ(banner.message, "**** " + std::string(self).substr(0, 255) + " V" MANAGER_DIALOG_TESTS_VERSION
                                  ", ProcessID = " + std::to_string(getpid()) + " ****");
}

}  // namespace
