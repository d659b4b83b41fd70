// Tessaly's main window is on the screen before a search holds the GUI thread: the window's
// backing store holds the painted welcome page, the empty list and the wait cursor is up before
// the program's own LAN discovery sends its first datagram to a simulated host of the test's
// network namespace.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTreeWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "manager/chtmlctrl.h"
#include "manager/clumarkdlg.h"
#include "manager/core/terminalsearch.h"
#include "platform/timing.h"
#include "testing/logcapture/logcapture.h"
#include "testing/netns/netns_harness.h"
#include "testing/sicct_sim/sicct_sim.h"
#include "tests/manager_app/apptest.h"

namespace {

// The program's own LAN discovery, with a look at the screen just before it sends.
class WatchedLan : public ILanDiscovery {
public:
    WatchedLan(std::unique_ptr<ILanDiscovery> real, std::function<void()> beforeSend)
        : real_(std::move(real)), beforeSend_(std::move(beforeSend)) {}
    void SetOwner(CSicctDevice* owner) override { real_->SetOwner(owner); }
    void GetDevices(std::vector<CDeviceInfo*>& list) override {
        beforeSend_();
        real_->GetDevices(list);
    }
    CDeviceInfo* GetDevice(uint32_t address) override { return real_->GetDevice(address); }

private:
    std::unique_ptr<ILanDiscovery> real_;
    std::function<void()> beforeSend_;
};

// The program's factory, no USB (the machine's devices stay untouched).
class WatchedFactory : public CTerminalFactory {
public:
    explicit WatchedFactory(std::function<void()> beforeSend) : beforeSend_(std::move(beforeSend)) {}
    std::unique_ptr<ILanDiscovery> CreateLanDevice() override {
        return std::make_unique<WatchedLan>(real_->CreateLanDevice(), beforeSend_);
    }
    std::unique_ptr<IHidDiscovery> CreateHidDevice() override { return nullptr; }
    std::unique_ptr<IConfiguredTerminals> CreateConfiguration() override { return real_->CreateConfiguration(); }

private:
    std::unique_ptr<CTerminalFactory> real_ = CreateDefaultTerminalFactory();
    std::function<void()> beforeSend_;
};

// What the screen showed when a search was about to send.
struct Sight {
    QImage screen;  // the window as its backing store holds it; null when nothing was painted
    bool waitCursor = false;
    size_t datagramsBefore = 0;
    QImage browser;  // the browser and the list as they paint themselves at that moment
    QImage list;
    int rows = -1;
};

QImage Rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

class FirstPaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        NETNS_REQUIRE();
        std::string why;
        ASSERT_TRUE(netns::InHarnessNamespace(&why)) << why;
        std::string error;
        peer = netns::Peer::Create("198.18.9.20/24", "198.18.9.1/24", &error);
        ASSERT_TRUE(peer) << error;
        sicctsim::TerminalDescription terminal;
        terminal.ip = {198, 18, 9, 1};
        terminal.mac = sicctsim::ParseMac(MakerMacPrefixText() + ":00:09:01");
        terminal.name = "KT-Paint";
        responder.AddTerminal(terminal);
        bool started = false;
        peer->Run([&] { started = responder.Start(sicctsim::ResponderOptions{}, &error); });
        ASSERT_TRUE(started) << error;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // links up
        timing->lanDiscoveryQuietMs = 300;
    }

    void Look() {
        Sight s;
        s.datagramsBefore = responder.Received().size();
        s.screen = Rgb(dlg->screen()->grabWindow(dlg->winId()).toImage());
        s.waitCursor = QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        s.browser = Rgb(dlg->Browser()->grab().toImage());
        s.list = Rgb(dlg->TerminalList()->grab().toImage());
        s.rows = dlg->TerminalList()->topLevelItemCount();
        sights.push_back(s);
    }

    // Runs events until the list is enabled again (the search is over), at most 10 s.
    void WaitForSearch() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            QApplication::processEvents();
            QThread::msleep(5);
        } while ((sights.empty() || !dlg->TerminalList()->isEnabled()) && std::chrono::steady_clock::now() < deadline);
    }

    // The browser's and the list's places in the window's picture hold exactly what they paint.
    void ExpectPainted(const Sight& s) {
        ASSERT_FALSE(s.screen.isNull()) << "nothing of the window had been painted";
        EXPECT_EQ(s.screen.size(), dlg->size());
        EXPECT_EQ(s.screen.copy(dlg->Browser()->geometry()), s.browser) << "the welcome page";
        EXPECT_EQ(s.screen.copy(dlg->TerminalList()->geometry()), s.list) << "the empty list";
        EXPECT_EQ(s.rows, 0);
        EXPECT_TRUE(s.waitCursor);
        EXPECT_EQ(s.datagramsBefore, 0u) << "a datagram had left already";
    }

    platform::ScopedTiming timing;
    std::unique_ptr<netns::Peer> peer;
    sicctsim::DiscoveryResponder responder;
    apptest::ScopedHives hives;
    apptest::RecordingBoxes boxes;
    logcapture::LogCapture log;
    std::unique_ptr<CLumarkDlg> dlg;
    std::vector<Sight> sights;
};

TEST_F(FirstPaintTest, WindowIsPaintedBeforeTheFirstAndEverySearchSends) {
    CLumarkDlg::Options options;
    options.terminals = std::make_unique<WatchedFactory>([this] { Look(); });
    dlg = std::make_unique<CLumarkDlg>(std::move(options));
    dlg->show();
    WaitForSearch();
    ASSERT_EQ(sights.size(), 1u) << "the first search did not run";
    ExpectPainted(sights[0]);
    EXPECT_EQ(sights[0].browser, Rgb(dlg->Browser()->grab().toImage())) << "the welcome page is shown";
    ASSERT_TRUE(responder.WaitForReceived(1, 2000)) << "the discovery reached the test's host";
    ASSERT_EQ(dlg->TerminalList()->topLevelItemCount(), 1);

    // "&Suchen" with another page shown and a row listed: the next picture is the welcome page
    // and the empty list again, before this search's datagram leaves.
    apptest::TempDir dir;
    apptest::WriteFile(dir.File("other.html"), "<html><body><h1>Anderes</h1></body></html>");
    dlg->Browser()->setSource(QUrl::fromLocalFile(QString::fromStdString(dir.File("other.html"))));
    QApplication::processEvents();
    const QImage other = Rgb(dlg->Browser()->grab().toImage());
    ASSERT_NE(other, sights[0].browser);
    const size_t sent = responder.Received().size();
    static_cast<QPushButton*>(dlg->findChild<QWidget*>(QStringLiteral("1001")))->click();
    ASSERT_EQ(sights.size(), 2u);
    sights[1].datagramsBefore -= sent;
    ExpectPainted(sights[1]);
    EXPECT_EQ(sights[1].browser, sights[0].browser) << "the welcome page again";
    EXPECT_GT(responder.Received().size(), sent);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
