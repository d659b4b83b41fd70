// The main dialog's search, list and addition by address, offscreen, over the fake transports.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "manager/chtmlctrl.h"
#include "manager/clumarkdlg.h"
#include "gui/ipaddressedit.h"
#include "manager/terminalitem.h"
#include "manager/uiservices.h"
#include "tests/manager_app/apptest.h"
#include "testing/logcapture/logcapture.h"
#include "tests/manager_search/search_fixture.h"

namespace {

using apptest::RecordingBoxes;

using searchtest::CountedRecord;
using searchtest::FakeFactory;
using searchtest::FakeWorld;
using searchtest::Terminal;

const std::string M = MakerMacPrefixText();

// Runs the dialog over a scripted world. A test fills the world, calls Open and then looks at
// rows, buttons and live records; the checks common to the tests sit in TearDown.
class SearchDialogTest : public ::testing::Test {
protected:
    // The counter is static and outlives a test, so a leak in one test would otherwise spoil the
    // next.
    void SetUp() override { CountedRecord::live = 0; }
    void TearDown() override {
        // The rows own their records and go with the dialog, so it has to be destroyed before the
        // count is taken.
        dlg.reset();
        EXPECT_EQ(CountedRecord::live, 0) << "records alive after the dialog is gone";
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "override cursor left";
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.Texts().join(", ").toStdString();
    }

    // The dialog with its first search done.
    void Open() {
        // The factory takes its own reference to the world that is current now. Replacing the
        // world later has no effect on this dialog, so a new world has to be in place before the
        // call.
        CLumarkDlg::Options options;
        options.terminals = std::make_unique<FakeFactory>(world);
        dlg = std::make_unique<CLumarkDlg>(std::move(options));
        // The constructor only posts the first search; without this line the list would still be
        // empty. An ASSERT in here ends Open but not the calling test.
        QApplication::processEvents();  // the posted first search
        ASSERT_EQ(world->calls.empty(), false) << "the first search did not run";
    }

    QTreeWidget* List() const { return dlg->TerminalList(); }
    QWidget* Child(const char* id) const { return dlg->findChild<QWidget*>(QString::fromLatin1(id)); }

    // Each row as "Port|Name|IP|MAC|Typ|Version".
    std::vector<std::string> Rows() const { return apptest::RowTexts(List()); }

    // Sets the four parts directly and clicks the add button, whose handler has finished when this
    // returns.
    void Add(const QString& a, const QString& b, const QString& c, const QString& d) {
        auto* field = dlg->findChild<IpAddressEdit*>(QStringLiteral("1011"));
        const QString parts[] = {a, b, c, d};
        for (int i = 0; i < 4; ++i) field->Field(i)->setText(parts[i]);
        static_cast<QPushButton*>(Child("1083"))->click();
    }

    std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
    RecordingBoxes boxes;
    logcapture::LogCapture log;  // keeps the start banner off the test output
    // Declared last and so destroyed first, while the world, the boxes and the log it may use
    // still exist.
    std::unique_ptr<CLumarkDlg> dlg;
};

TEST_F(SearchDialogTest, NothingFoundLeavesAnEnabledEmptyListAndNoAction) {
    Open();
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_TRUE(List()->isEnabled());
    for (const char* id : {"1016", "1042", "1043", "1022", "1023", "1084"})
        EXPECT_FALSE(Child(id)->isEnabled()) << id;
}

TEST_F(SearchDialogTest, SixColumnsWithTheirHeadingsWidthsAndAlignment) {
    Open();
    struct Column {
        const char* heading;
        int width;
        Qt::Alignment align;
    };
    const Column columns[] = {
        {"Port", 40, Qt::AlignHCenter},          {"Terminal Name", 200, Qt::AlignLeft},
        {"IP-Adresse", 120, Qt::AlignHCenter},   {"MAC-Adresse", 120, Qt::AlignHCenter},
        {"Typ", 80, Qt::AlignHCenter},           {"SICCT-Version", 100, Qt::AlignHCenter},
    };
    ASSERT_EQ(List()->columnCount(), kTerminalColumnCount);
    const QTreeWidgetItem* header = List()->headerItem();
    for (int c = 0; c < kTerminalColumnCount; ++c) {
        const Column& want = columns[c];
        EXPECT_EQ(header->text(c).toStdString(), want.heading) << c;
        // textAlignment also holds vertical flags, so the mask leaves the horizontal part for the
        // comparison.
        EXPECT_EQ(Qt::Alignment(header->textAlignment(c)) & Qt::AlignHorizontal_Mask, want.align) << c;
        // The last column fills the rest of the list, so it is at least as wide as asked.
        if (c + 1 < kTerminalColumnCount)
            EXPECT_EQ(List()->columnWidth(c), want.width) << c;
        else
            EXPECT_GE(List()->columnWidth(c), want.width) << c;
    }
    EXPECT_TRUE(List()->header()->stretchLastSection());
    EXPECT_FALSE(List()->header()->sectionsClickable());
    EXPECT_EQ(List()->selectionMode(), QAbstractItemView::SingleSelection);
}

TEST_F(SearchDialogTest, RowsInDiscoveryOrderWithConfiguredPortsAndLatin1Names) {
    // The name is Latin-1, where E4 is an a with diaeresis; the row text is UTF-8, which needs the
    // two bytes C3 A4 for it.
    world->lan = {Terminal(3, "KT-\xE4lpha", "198.18.0.11:4742:16", "198.18.0.11", M + ":00:00:01"),
                  Terminal(3, "Proxy", "198.18.0.12:4742:48", "198.18.0.12", "0E:11:22:00:00:02", 0x0103)};
    world->hid = {Terminal(1, "KT-USB", "usb-1", "localhost", M + ":00:00:07")};
    // The first entry shares its LogicalName with the first terminal, and its port 5 moves to that
    // row while its name does not. The entry for port 9 matches nothing found and must not add a
    // row.
    world->configured = {{5, Terminal(3, "Empfang", "198.18.0.11:4742:16", "", "", 0, 5)},
                         {9, Terminal(3, "", "198.18.0.99:4742:16", "", "", 0, 9)}};
    Open();
    // The configuration is read last, when there are records to give ports to.
    EXPECT_EQ(world->calls, (std::vector<std::string>{"lan", "hid", "config"}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "5|KT-\xC3\xA4lpha|198.18.0.11|" + M + ":00:00:01|LAN|1.20",
                          "|Proxy|198.18.0.12|0E:11:22:00:00:02|LAN-Proxy|1.3",
                          "|KT-USB|localhost|" + M + ":00:00:07|USB|1.20",
                      }));
    // Three live records for three rows also show that no temporary copy made by the fakes was
    // left over.
    EXPECT_EQ(CountedRecord::live, 3) << "one record per row";
    for (int c = 0; c < kTerminalColumnCount; ++c) {
        const Qt::Alignment want = c == kColumnName ? Qt::AlignLeft : Qt::AlignHCenter;
        EXPECT_EQ(Qt::Alignment(List()->topLevelItem(0)->textAlignment(c)) & Qt::AlignHorizontal_Mask, want) << c;
    }
    EXPECT_EQ(List()->currentItem(), nullptr);
}

TEST_F(SearchDialogTest, ATransportThatCannotBeMadeIsSkipped) {
    world->lan = {Terminal(3, "LAN-1", "a", "198.18.0.11", M + ":00:00:01")};
    // Type 0 is listed as USB, as type 1 is in the test before.
    world->hid = {Terminal(0, "USB-1", "b", "localhost", M + ":00:00:07")};
    world->failLan = true;
    Open();
    EXPECT_EQ(Rows(), std::vector<std::string>{"|USB-1|localhost|" + M + ":00:00:07|USB|1.20"});
    world->failLan = false;
    world->failHid = true;
    // The flags are read anew with each search, so the same dialog now gets a LAN transport and no
    // HID one. The USB row must be gone, not kept from the first search.
    dlg->OnBnClickedSearch();
    EXPECT_EQ(Rows(), std::vector<std::string>{"|LAN-1|198.18.0.11|" + M + ":00:00:01|LAN|1.20"});
}

TEST_F(SearchDialogTest, ASecondSearchDeletesEveryOldRecordBeforeDiscovering) {
    world->lan = {Terminal(3, "A", "a", "198.18.0.11", M + ":00:00:01"),
                  Terminal(3, "B", "b", "198.18.0.12", M + ":00:00:02")};
    Open();
    ASSERT_EQ(List()->topLevelItemCount(), 2);
    // Gives the dialog a current row, so that the disabled button at the end shows a change of
    // state.
    List()->setCurrentItem(List()->topLevelItem(1));
    ASSERT_NE(dlg->Browser(), nullptr);
    const QUrl welcome = CHtmlCtrl::ResourceUrl(CHtmlCtrl::kWelcomePage);
    // The fragment makes the address differ from the welcome page without needing a second page.
    dlg->Browser()->setSource(QUrl(welcome.toString() + QStringLiteral("#elsewhere")));
    ASSERT_NE(dlg->Browser()->source(), welcome);
    int checked = 0;
    // The hook looks at the dialog in the middle of the search, a state that is over once click()
    // returns. It is set after Open, so the first search does not run it.
    world->onLanSearch = [&] {
        ++checked;
        EXPECT_EQ(dlg->Browser()->source(), welcome) << "the welcome page is back before the discovery";
        EXPECT_EQ(List()->topLevelItemCount(), 0);
        EXPECT_EQ(CountedRecord::live, 0);
        EXPECT_FALSE(List()->isEnabled());
        EXPECT_NE(QGuiApplication::overrideCursor(), nullptr) << "wait cursor during the search";
    };
    static_cast<QPushButton*>(Child("1001"))->click();
    // Without this count the test would pass even if the hook had not run, and its checks with it.
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(List()->topLevelItemCount(), 2);
    EXPECT_TRUE(List()->isEnabled());
    EXPECT_EQ(List()->currentItem(), nullptr);
    EXPECT_FALSE(Child("1043")->isEnabled()) << "the buttons follow the (now missing) focused row";
}

TEST_F(SearchDialogTest, InsertTerminalRowChecksRecordAndIndex) {
    world->lan = {Terminal(3, "A", "a", "198.18.0.11", M + ":00:00:01")};
    Open();
    // A null record is refused before any row is made.
    EXPECT_FALSE(dlg->InsertTerminalRow(nullptr, -1));
    {
        // With one row in the list, index 2 lies beyond the end. The unique_ptr keeps the record
        // and deletes it at the end of the block, which would be a double deletion if the dialog
        // had taken it.
        auto record = searchtest::Counted(Terminal(3, "Late", "l", "198.18.0.13", M + ":00:00:03"));
        EXPECT_FALSE(dlg->InsertTerminalRow(record.get(), 2)) << "index past the end";
        EXPECT_EQ(List()->topLevelItemCount(), 1);
        EXPECT_EQ(CountedRecord::live, 2) << "a refused record stays the caller's";
    }
    EXPECT_EQ(CountedRecord::live, 1);
    // Plain new, because a successful insertion hands the record to the row. Index 0 puts it in
    // front, and -1 below appends.
    auto* first = new CountedRecord(Terminal(3, "First", "f", "198.18.0.14", M + ":00:00:04"));
    EXPECT_TRUE(dlg->InsertTerminalRow(first, 0));
    auto* last = new CountedRecord(Terminal(3, "Last", "z", "198.18.0.15", M + ":00:00:05"));
    EXPECT_TRUE(dlg->InsertTerminalRow(last, -1));
    ASSERT_EQ(List()->topLevelItemCount(), 3);
    EXPECT_EQ(CLumarkDlg::RowRecord(List()->topLevelItem(0)), first);
    EXPECT_EQ(List()->topLevelItem(1)->text(kColumnName), QStringLiteral("A"));
    EXPECT_EQ(CLumarkDlg::RowRecord(List()->topLevelItem(2)), last);
    // takeTopLevelItem gives the row to the caller, so it has to be deleted here. Of the three
    // records, First and A remain.
    delete List()->takeTopLevelItem(2);
    EXPECT_EQ(CountedRecord::live, 2) << "a deleted row deletes its record";
}

TEST_F(SearchDialogTest, AddingByAddressReplacesTheFirstRowWithTheSameMacOrAppends) {
    // Y, Z and W are no hex digits, so these MACs can match only as text. R0 and R2 share one on
    // purpose, to show that the first match is replaced and the second left alone.
    const std::string Y = M + ":00:00:0Y", Z = M + ":00:00:0Z", W = M + ":00:00:0W";
    const std::string r0 = "5|R0|198.18.0.20|" + Y + "|LAN|1.20";
    const std::string r1 = "|R1|198.18.0.21|" + Z + "|LAN|1.20";
    const std::string r2 = "|R2|198.18.0.22|" + Y + "|LAN|1.20";
    struct Case {
        const char* what;
        QStringList field;
        std::optional<std::string> answerMac;  // what GetDevice gives, nullopt: null
        bool asked;
        std::vector<std::string> rows;
    };
    const std::string added = "|NEW|198.18.0.20|";
    // The replaced row starts with "|" because the answer carries no port, so the 5 of R0 is lost.
    // In the last case the extra colon makes the MAC longer than R0's: the texts have to be equal
    // in full, and a common beginning is not enough.
    const Case cases[] = {
        {"empty field", {"", "", "", ""}, Y, false, {r0, r1, r2}},
        {"255.255.255.255", {"255", "255", "255", "255"}, Y, false, {r0, r1, r2}},
        {"no answer", {"198", "18", "0", "20"}, std::nullopt, true, {r0, r1, r2}},
        {"same MAC: replaced in place", {"198", "18", "0", "20"}, Y, true, {added + Y + "|LAN|1.20", r1, r2}},
        {"new MAC: appended", {"198", "18", "0", "20"}, W, true, {r0, r1, r2, added + W + "|LAN|1.20"}},
        {"longer MAC text: appended", {"198", "18", "0", "20"}, Y + ":", true,
         {r0, r1, r2, added + Y + ":|LAN|1.20"}},
    };
    for (const Case& c : cases) {
        // A new world for each case, so the calls and counts start at zero. The previous dialog
        // was destroyed at the end of the last round.
        world = std::make_shared<FakeWorld>();
        world->lan = {Terminal(3, "R0", "r0", "198.18.0.20", Y, 0x0114, 5), Terminal(3, "R1", "r1", "198.18.0.21", Z),
                      Terminal(3, "R2", "r2", "198.18.0.22", Y)};
        if (c.answerMac) world->queryAnswer = Terminal(3, "NEW", "new", "198.18.0.20", *c.answerMac);
        bool waitCursor = false;
        // The cursor is checked while the query runs; if nobody is asked, the hook does not run
        // and the value stays false.
        world->onQuery = [&] { waitCursor = QGuiApplication::overrideCursor() != nullptr; };
        Open();
        ASSERT_EQ(Rows(), (std::vector<std::string>{r0, r1, r2})) << c.what;
        // Kept as a pointer, because an equal row text would not reveal that the record had been
        // exchanged.
        CDeviceInfo* r2Record = CLumarkDlg::RowRecord(List()->topLevelItem(2));
        Add(c.field[0], c.field[1], c.field[2], c.field[3]);
        EXPECT_EQ(Rows(), c.rows) << c.what;
        // The address is in host order with the first part on top: 198, 18, 0, 20 is C6, 12, 00,
        // 14.
        EXPECT_EQ(world->queried, c.asked ? std::vector<uint32_t>{0xC6120014u} : std::vector<uint32_t>{}) << c.what;
        EXPECT_EQ(world->lanCreated, c.asked ? 2 : 1) << c.what;
        EXPECT_EQ(waitCursor, c.asked) << c.what << ": wait cursor while the terminal is asked";
        EXPECT_EQ(CLumarkDlg::RowRecord(List()->topLevelItem(2)), r2Record) << c.what << ": r2 untouched";
        // After a replacement the count still equals the rows, so the old record of R0 was
        // deleted.
        EXPECT_EQ(CountedRecord::live, List()->topLevelItemCount()) << c.what;
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << c.what;
        dlg.reset();
        EXPECT_EQ(CountedRecord::live, 0) << c.what;
    }
}

}  // namespace
