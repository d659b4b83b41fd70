// "&Firmware Download" and "&Zertifikate Download" of the main window, inside the test's own
// network namespace: the box without a current row, nothing for a row without record, and the
// current row's values handed to each dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>

#include "manager/ccertdownload.h"
#include "manager/cfwdownloaddlg.h"
#include "manager/clumarkdlg.h"
#include "manager/core/terminalsearch.h"
#include "testing/netns/netns_harness.h"
#include "tests/manager_app/apptest.h"
#include "tests/manager_app/apptest_dialogs.h"
#include "tests/manager_search/search_fixture.h"

namespace {

using searchtest::Terminal;

class DownloadButtons : public ::testing::Test {
protected:
    void SetUp() override {
        NETNS_REQUIRE();
        std::string why;
        ASSERT_TRUE(netns::InHarnessNamespace(&why)) << why;
        const std::string m = MakerMacPrefixText();
        CDeviceInfo first = Terminal(ConnType::LAN, "KT-First", "127.0.0.1:4742:16", "127.0.0.1", m + ":00:00:01");
        CDeviceInfo second = Terminal(ConnType::LAN, "KT-Second", "127.0.0.2:4742:48", "127.0.0.2", m + ":00:00:02", 0x0115);
        second.SetSicctPort(4743);
        world->lan = {first, second};
        CLumarkDlg::Options options;
        options.terminals = std::make_unique<searchtest::FakeFactory>(world);
        dlg = std::make_unique<CLumarkDlg>(std::move(options));
        QApplication::processEvents();  // the first search
        ASSERT_EQ(List()->topLevelItemCount(), 2);
        runner.onRun = [this](QDialog& d) {
            if (auto* f = qobject_cast<CFWDownloadDlg*>(&d))
                seen.push_back(Values(f->IpText(), f->Port(), f->ProtocolId(), f->ConnectionType(), f->SicctVersion()));
            if (auto* c = qobject_cast<CCertDownload*>(&d))
                seen.push_back(Values(c->IpText(), c->Port(), c->ProtocolId(), c->ConnectionType(), c->SicctVersion()));
        };
    }
    static std::string Values(const std::string& ip, uint32_t port, int id, int type, unsigned version) {
        return ip + " " + std::to_string(port) + " " + std::to_string(id) + " " + std::to_string(type) + " " +
               std::to_string(version);
    }
    QTreeWidget* List() const { return dlg->TerminalList(); }
    void ClickBoth() {
        dlg->OnBnClickedFirmwareDownload();
        dlg->OnBnClickedCertDownload();
    }

    apptest::ScopedHives hives;
    apptest::RecordingBoxes boxes;
    apptest::RecordingRunner runner;
    apptest::ScopedTerminalServices services;
    std::shared_ptr<searchtest::FakeWorld> world = std::make_shared<searchtest::FakeWorld>();
    std::unique_ptr<CLumarkDlg> dlg;
    std::vector<std::string> seen;
};

TEST_F(DownloadButtons, NoCurrentRowAsksForOneAndARowWithoutRecordDoesNothing) {
    List()->setCurrentItem(nullptr);
    ClickBoth();
    EXPECT_EQ(boxes.Texts(), (QStringList{QStringLiteral("Kein Terminal ausgewählt\n"), QStringLiteral("Kein Terminal ausgewählt\n")}));
    auto* bare = new QTreeWidgetItem(QStringList{QStringLiteral("x")});
    List()->addTopLevelItem(bare);
    List()->setCurrentItem(bare);
    ClickBoth();
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_TRUE(runner.runs.empty());
}

TEST_F(DownloadButtons, TheCurrentRowsValuesGoToBothDialogs) {
    List()->topLevelItem(0)->setSelected(true);
    List()->setCurrentItem(List()->topLevelItem(1), 0, QItemSelectionModel::NoUpdate);
    ClickBoth();
    ASSERT_EQ(runner.runs.size(), 2u);
    EXPECT_EQ(runner.runs[0].className, QStringLiteral("CFWDownloadDlg"));
    EXPECT_EQ(runner.runs[1].className, QStringLiteral("CCertDownload"));
    EXPECT_EQ(seen, (std::vector<std::string>{"127.0.0.2 4743 48 3 277", "127.0.0.2 4743 48 3 277"}));
    // A "Port" in the settings serves every terminal.
    hives.WriteCU("[SOFTWARE\\Verolt\\Lumark]\n\"Port\"=dword:00001286\n");
    seen.clear();
    ClickBoth();
    EXPECT_EQ(seen, (std::vector<std::string>{"127.0.0.2 4742 48 3 277", "127.0.0.2 4742 48 3 277"}));
    EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
