// Tessaly's real main window, offscreen, with the program's own discovery and configuration,
// against simulated terminals inside the test's own network namespace.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <thread>

#include "duror/common/hid/chiddevice.h"
#include "duror/common/vendorprefixes.h"
#include "manager/clumarkdlg.h"
#include "manager/core/terminalsearch.h"
#include "gui/ipaddressedit.h"
#include "manager/uiservices.h"
#include "tests/manager_app/apptest.h"
#include "testing/fake_hid/fakehid.h"
#include "testing/logcapture/logcapture.h"
#include "tests/manager_e2e/deletewatch.h"
#include "tests/manager_e2e/e2e_env.h"
#include "testing/netns/netns_harness.h"

namespace {

using apptest::RecordingBoxes;
using apptest::RecordingOpener;

using Rows = std::vector<std::string>;

// The fake USB terminal for as long as the test runs; the machine's hidraw devices stay untouched.
struct FakeUsb {
    // Scripts the terminal first and makes the backend the default last, so a discovery that
    // starts afterwards finds it complete. It must exist before the dialog, whose first search
    // already asks for USB terminals.
    FakeUsb() {
        sicctsim::TerminalDescription d;
        d.mac = sicctsim::ParseMac(e2e::MakerPrefix() + ":00:00:07");
        d.name = "KT-USB";
        d.protocols = {0x10};
        d.wrapA1 = false;
        terminal.SetDiscoveryAnswer(fakehid::DiscoveryAnswer::Both, sicctsim::EncodeAnswer(d));
        backend.Add(&terminal);
        CHidDevice::SetDefaultBackend(&backend);
    }
    // Runs before the members are destroyed, so the default backend does not point at a dead
    // object.
    ~FakeUsb() { CHidDevice::SetDefaultBackend(nullptr); }
    fakehid::FakeTerminal terminal;
    fakehid::FakeHidBackend backend;
};

class EndToEnd : public ::testing::Test {
protected:
    // A world that could not be built fails the test instead of skipping it. FAIL and ASSERT leave
    // SetUp at once, and gtest then does not run the test body, so the body can count on all six
    // hosts.
    void SetUp() override {
        const e2e::Environment& env = e2e::Env();
        if (!env.enterError.empty()) {
            if (env.guardRefused) FAIL() << "namespace guard refused: " << env.enterError;
            FAIL() << netns::RefusalText();
        }
        ASSERT_EQ(env.setupError, "");
        std::string why;
        ASSERT_TRUE(e2e::InOwnNamespace(&why)) << why;
    }

    QTreeWidget* List() const { return dlg->TerminalList(); }
    QWidget* Child(const char* id) const { return dlg->findChild<QWidget*>(QString::fromLatin1(id)); }
    // The handler runs inside click(), so the caller can check the rows on the next line without
    // an event loop.
    void Click(const char* id) { static_cast<QPushButton*>(Child(id))->click(); }

    Rows Texts() const { return apptest::RowTexts(List()); }

    // Datagrams each host received so far.
    std::vector<size_t> Counts() {
        // Asks the hosts in plan order, so index 0 is T1 and index 5 is T6. The counts grow over
        // the whole test; compare them with an earlier snapshot, not with fixed numbers.
        std::vector<size_t> counts;
        for (auto& host : e2e::Env().hosts) counts.push_back(host->Received().size());
        return counts;
    }

    void TypeAddress(const QStringList& parts) {
        auto* field = dlg->findChild<IpAddressEdit*>(QStringLiteral("1011"));
        for (int i = 0; i < 4; ++i) field->Field(i)->setText(parts.value(i));
    }

    // Adds the records of the rows now listed to the delete watch.
    void WatchRowRecords() {
        // Called after each change of the list, this adds 4, 4, 5 and 4 addresses, 17 in all,
        // which stays below kMaxWatched even when repeated ones count again.
        std::vector<const void*> records;
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            records.push_back(CLumarkDlg::RowRecord(List()->topLevelItem(i)));
        e2e::WatchDeletes(records);
    }

    // A real mouse click at the row's centre takes the same path as a user's, so focus, selection
    // and button states follow from it. The row has to be visible.
    void ClickRow(int row) {
        QTreeWidgetItem* item = List()->topLevelItem(row);
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, List()->visualItemRect(item).center());
    }

    logcapture::LogCapture log;  // the program's log lines, off the test output
    std::unique_ptr<CLumarkDlg> dlg;
};

TEST_F(EndToEnd, SearchListsTheTerminalsAndAddingByAddressReplacesOrAppends) {
    const std::string M = e2e::MakerPrefix(), P = e2e::kForeignPrefix;
    // Both checks guard the expected table: with the maker's or an excluded prefix, T2 would no
    // longer stand for a foreign vendor.
    ASSERT_NE(P, M);
    ASSERT_FALSE(VendorPrefixes::IsExcludedVendorMac(P + ":00:00:02")) << "P must be no excluded prefix";
    FakeUsb usb;
    RecordingBoxes boxes;
    RecordingOpener opener;

    dlg = std::make_unique<CLumarkDlg>();  // as the program builds it
    dlg->show();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The first search is started from the event loop, so events have to be pumped here. The list
    // is enabled again when the search ends, and the deadline turns a hang into a failure.
    while (!List()->isEnabled() && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(List()->isEnabled()) << "the first search did not end within 15 s";
    EXPECT_TRUE(log.Contains(0x8000, "(GetDevices) leaving")) << "the LAN discovery ran";

    // T3 is missing for its excluded prefix, T4 because T1 already answered with the same MAC, T6
    // because it is silent. T5 stays although it reports T1's address: the MAC tells terminals
    // apart, not the IP. Port 5 comes from duror.xml, whose name "Empfang" does not replace the
    // terminal's own.
    const Rows first = {
        "5|KT-Alpha|198.18.0.11|" + M + ":00:00:01|LAN|1.20",
        "|Proxy-Beta|198.18.0.12|" + P + ":00:00:02|LAN-Proxy|1.3",
        "|KT-Echo|198.18.0.11|" + M + ":00:00:05|LAN|1.20",
        "|KT-USB|localhost|" + M + ":00:00:07|USB|1.20",
    };
    EXPECT_EQ(Texts(), first);
    WatchRowRecords();
    EXPECT_EQ(List()->currentItem(), nullptr);
    for (const char* id : {"1016", "1042", "1043", "1022", "1023", "1084"})
        EXPECT_FALSE(Child(id)->isEnabled()) << id;
    const sicctsim::Bytes request = {0xA0, 0x0E, 0x80, 0x02, 0x01, 0x14, 0x81, 0x04,
                                     0xC6, 0x12, 0x00, 0x01, 0x82, 0x02, 0x12, 0x86};
    // Hosts whose terminals are not listed must have heard the request as well, exactly once. This
    // shows that T3, T4 and T6 are missing because of their answers or their silence, not because
    // nobody asked.
    for (size_t i = 0; i < e2e::Env().hosts.size(); ++i) {
        const auto received = e2e::Env().hosts[i]->Received();
        ASSERT_EQ(received.size(), 1u) << e2e::Env().plans[i].name;
        EXPECT_EQ(received[0].sourceIp, "198.18.0.1") << e2e::Env().plans[i].name;
        EXPECT_EQ(received[0].bytes, request) << e2e::Env().plans[i].name;
    }
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(opener.urls.isEmpty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    ClickRow(0);
    for (const char* id : {"1016", "1042", "1043", "1022", "1023", "1084"}) EXPECT_TRUE(Child(id)->isEnabled()) << id;
    // Row 3 is the USB terminal, for which three of the six actions stay disabled.
    ClickRow(3);
    for (const char* id : {"1016", "1043", "1022"}) EXPECT_TRUE(Child(id)->isEnabled()) << "USB row: " << id;
    for (const char* id : {"1042", "1023", "1084"}) EXPECT_FALSE(Child(id)->isEnabled()) << "USB row: " << id;

    // 1: a listed terminal comes back in place, without its configured port.
    std::vector<size_t> before = Counts();
    TypeAddress({"198", "18", "0", "11"});
    Click("1083");
    Rows expected = first;
    // The answer's MAC equals that of row 0, so the row is replaced where it stands. Port 5
    // disappears because adding by address does not bring in the configured port.
    expected[0] = "|KT-Alpha|198.18.0.11|" + M + ":00:00:01|LAN|1.20";
    EXPECT_EQ(Texts(), expected);
    std::vector<size_t> after = before;
    after[0] += 1;
    EXPECT_EQ(Counts(), after) << "only T1 was asked";
    WatchRowRecords();

    // 2: a terminal that answers now is appended.
    ASSERT_TRUE(e2e::Env().hosts[5]->SetSilent(false));
    TypeAddress({"198", "18", "0", "16"});
    Click("1083");
    // No row has the MAC ending in 06 yet, so the terminal goes to the end.
    expected.push_back("|KT-Foxtrot|198.18.0.16|" + M + ":00:00:06|LAN|1.20");
    EXPECT_EQ(Texts(), expected);
    WatchRowRecords();

    // 3: the excluded vendor's answer is refused.
    before = Counts();
    TypeAddress({"198", "18", "0", "13"});
    Click("1083");
    EXPECT_EQ(Texts(), expected);
    after = before;
    // The count must rise although the list stays as it was: the terminal is turned down after it
    // was asked, not before.
    after[2] += 1;
    EXPECT_EQ(Counts(), after) << "T3 was asked";

    // 4: an empty field, the broadcast address, groups and the directed broadcast of the bridge's
    // network (198.18.0.1/15, which every host would hear) ask nobody.
    before = Counts();
    TypeAddress({"", "", "", ""});
    Click("1083");
    for (const QStringList& group : {QStringList{"255", "255", "255", "255"}, QStringList{"198", "19", "255", "255"},
                                     QStringList{"224", "0", "0", "1"}, QStringList{"239", "255", "255", "250"}}) {
        TypeAddress(group);
        Click("1083");
    }
    // Gives a datagram sent by mistake time to arrive; without the wait the counts could match too
    // early.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Texts(), expected);
    EXPECT_EQ(Counts(), before);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // The second search lists the first table again, the configured port back on row 0.
    ASSERT_TRUE(e2e::Env().hosts[5]->SetSilent(true));
    // T6 is silent again, so its row must vanish and the list shrinks from five rows to four.
    Click("1001");
    EXPECT_EQ(Texts(), first);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(opener.urls.isEmpty());
    EXPECT_TRUE(e2e::NotDeleted().empty()) << "records of earlier rows alive after the second search";

    // The rows of the second search have new records, which need watching before the dialog goes.
    WatchRowRecords();
    dlg.reset();
    EXPECT_TRUE(e2e::NotDeleted().empty()) << "records alive after the dialog is gone";
}

}  // namespace
