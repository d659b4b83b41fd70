// "Zertifikat-Gültig&keit" of the main window, inside the test's own network namespace: what the
// button hands to the certificate validity dialog, and that the dialog's copy of the record
// outlives the row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <string>

#include "manager/ccertvalid.h"
#include "manager/clumarkdlg.h"
#include "manager/core/terminalsearch.h"
#include "testing/netns/netns_harness.h"
#include "testing/sicct_sim/sicct_sim.h"
#include "tests/manager_app/apptest.h"
#include "tests/manager_app/apptest_dialogs.h"
#include "tests/manager_search/search_fixture.h"

namespace {

using searchtest::Terminal;

class CertValidityButton : public ::testing::Test {
protected:
    void SetUp() override {
        NETNS_REQUIRE();
        std::string why;
        ASSERT_TRUE(netns::InHarnessNamespace(&why)) << why;
        const std::string m = MakerMacPrefixText();
        world->lan = {Terminal(ConnType::LAN, "KT-First", "127.0.0.1:4742:16", "127.0.0.1", m + ":00:00:01"),
                      Terminal(ConnType::LAN, "KT-Second", "127.0.0.1:4742:16", "127.0.0.1", m + ":00:00:02")};
        CLumarkDlg::Options options;
        options.terminals = std::make_unique<searchtest::FakeFactory>(world);
        dlg = std::make_unique<CLumarkDlg>(std::move(options));
        QApplication::processEvents();  // the first search
        ASSERT_EQ(List()->topLevelItemCount(), 2);
        runner.onRun = [this](QDialog& d) { OnRun(d); };
    }

    QTreeWidget* List() const { return dlg->TerminalList(); }
    void SetPortField(const QString& text) const { dlg->findChild<QLineEdit*>(QStringLiteral("1085"))->setText(text); }
    void Click() const { dlg->OnBnClickedCertValidity(); }

    // What the dialog was built with, read while it is open.
    void OnRun(QDialog& d) {
        auto* v = qobject_cast<CCertValid*>(&d);
        ASSERT_NE(v, nullptr);
        names.push_back(v->Record().GetName());
        ports.push_back(v->Port());
        if (duringRun) duringRun(*v);
    }

    apptest::ScopedHives hives;
    apptest::RecordingBoxes boxes;
    apptest::RecordingRunner runner;
    std::shared_ptr<searchtest::FakeWorld> world = std::make_shared<searchtest::FakeWorld>();
    std::unique_ptr<CLumarkDlg> dlg;
    std::vector<std::string> names;
    std::vector<uint16_t> ports;
    std::function<void(CCertValid&)> duringRun;
};

TEST_F(CertValidityButton, WebPortZeroDoesNothingAtAll) {
    SetPortField(QStringLiteral("0"));
    List()->setCurrentItem(nullptr);
    Click();
    List()->setCurrentItem(List()->topLevelItem(0));
    Click();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(runner.runs.empty());
}

TEST_F(CertValidityButton, NoCurrentRowAsksForOne) {
    SetPortField(QStringLiteral("443"));
    List()->setCurrentItem(nullptr);
    Click();
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("Kein Terminal ausgewählt\n")});
    EXPECT_TRUE(runner.runs.empty());
}

TEST_F(CertValidityButton, RowWithoutRecordDoesNothing) {
    SetPortField(QStringLiteral("443"));
    auto* bare = new QTreeWidgetItem(QStringList{QStringLiteral("x")});
    List()->addTopLevelItem(bare);
    List()->setCurrentItem(bare);
    Click();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(runner.runs.empty());
}

// The current row counts, not the selection; the port is the field's low 16 bits.
TEST_F(CertValidityButton, OpensTheDialogForTheCurrentRow) {
    SetPortField(QStringLiteral("8443"));
    List()->topLevelItem(0)->setSelected(true);
    List()->setCurrentItem(List()->topLevelItem(1), 0, QItemSelectionModel::NoUpdate);
    ASSERT_TRUE(List()->topLevelItem(0)->isSelected());
    Click();
    ASSERT_EQ(runner.runs.size(), 1u);
    EXPECT_EQ(runner.runs[0].className, QStringLiteral("CCertValid"));
    EXPECT_EQ(names, std::vector<std::string>{"KT-Second"});
    EXPECT_EQ(ports, std::vector<uint16_t>{8443});
    EXPECT_TRUE(boxes.boxes.empty());
}

// The dialog's modal loop still runs the main window's queued calls: the row (and its record) can
// go while the dialog is open. The dialog's own copy still names the terminal and is checked.
TEST_F(CertValidityButton, TheDialogOutlivesItsRow) {
    sicctsim::SicctServer server;
    sicctsim::ServerOptions o;
    o.mode = sicctsim::TlsMode::Tls;
    o.minVersion = o.maxVersion = 0;
    std::string error;
    ASSERT_TRUE(server.Start(o, &error)) << error;
    SetPortField(QString::number(server.Port()));
    List()->setCurrentItem(List()->topLevelItem(0));
    QString title;
    QString status;
    duringRun = [&](CCertValid& v) {
        dlg->ClearTerminalList();
        title = v.findChild<QGroupBox*>(QStringLiteral("1085"))->title();
        auto* label = v.findChild<QLabel*>(QStringLiteral("1000"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !label->text().isEmpty(); }, 10000));
        status = label->text();
    };
    Click();
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_EQ(title, QStringLiteral("Zertifikat für KT-First (127.0.0.1)"));
    EXPECT_EQ(status, QStringLiteral("Das Zertifikat ist gültig."));
    EXPECT_TRUE(server.WaitForConnections(1, 1000)) << "the check went to the record's address";
}

}  // namespace
