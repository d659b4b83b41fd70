// The certificate validity dialog offscreen, against TLS listeners on 127.0.0.1 with certificates
// dated relative to a fixed "now" of the timing policy's real-time clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>

#include "duror/common/cdeviceinfo.h"
#include "gui/dlu.h"
#include "manager/ccertvalid.h"
#include "manager/statusdisplay.h"
#include "platform/timing.h"
#include "testing/sicct_sim/sicct_sim.h"
#include "tests/gui/framecheck.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The certificate dates in the tables below are placed around this instant down to the second:
// 20300615120000Z is exactly equal to it. Moving it flips the verdicts of the boundary rows.
constexpr time_t kNow = 1907755200;  // Saturday, June 15, 2030 12:00:00 UTC
// The three texts pair with the icons: k201 with 152, k202 with 163, k203 with 154. k202 is also
// expected for a certificate whose validity has not begun yet.
const QString k201 = QStringLiteral("Das Zertifikat ist gültig.");
const QString k202 = QStringLiteral("Das Zertifikat ist abgelaufen.");
const QString k203 = QStringLiteral("Es wurde kein gültiges Zertifikat gefunden.");

// The name goes in as raw bytes and the address as plain text, without a check here, so that a
// test can hand over a Latin-1 name or an address such as "x".
CDeviceInfo Terminal(const std::string& name, const std::string& ip) {
    CDeviceInfo d;
    d.ConnectionType = ConnType::LAN;
    d.SetName(name);
    d.SetAddressInfo({"", ip, "02:00:00:00:00:01"});
    return d;
}

// A default-constructed certificate is not valid(), so leaving out the argument keeps the server's
// own setup. A failed start is reported but does not end the test, because EXPECT is used in a
// function that returns a value.
std::unique_ptr<sicctsim::SicctServer> Start(sicctsim::ServerOptions options, sicctsim::Certificate certificate = {}) {
    auto server = std::make_unique<sicctsim::SicctServer>();
    // The certificate goes in before Start, so the first connection already meets it.
    if (certificate.valid()) server->SetCertificate(std::move(certificate));
    std::string error;
    EXPECT_TRUE(server->Start(options, &error)) << error;
    return server;
}

// The strings reach the generator unchanged, and their length selects the ASN.1 form: 15
// characters carry a four-digit year, 13 characters a two-digit one. "500101000000Z" is therefore
// January 1, 1950, which the last row of the first test relies on.
sicctsim::Certificate Dated(const std::string& notBefore, const std::string& notAfter) {
    sicctsim::CertificateOptions c;
    c.notBefore = notBefore;
    c.notAfter = notAfter;
    sicctsim::Certificate certificate = sicctsim::MakeSelfSigned(c);
    EXPECT_TRUE(certificate.valid()) << notBefore << " - " << notAfter;
    return certificate;
}

// The bare TLS listener at any version with the given dates.
std::unique_ptr<sicctsim::SicctServer> Listener(const std::string& notBefore, const std::string& notAfter) {
    sicctsim::ServerOptions o;
    o.mode = sicctsim::TlsMode::Tls;
    o.minVersion = o.maxVersion = 0;
    return Start(o, Dated(notBefore, notAfter));
}

class CertValidDialog : public ::testing::Test {
protected:
    // The clock is replaced in the constructor, before a test body can create a dialog, since the
    // dialog starts its check as soon as it is constructed. GoogleTest builds a new fixture for
    // each test, so each starts from this same time.
    CertValidDialog() { m_Timing->realtime = [] { return timespec{kNow, 0}; }; }

    // Controls are found by their numeric id as object name. The result is nullptr when the name
    // is missing or the control is not a T; the default QWidget is enough for geometry and
    // visibility.
    template <typename T = QWidget>
    static T* Child(const CCertValid& dlg, const char* id) {
        return dlg.findChild<T*>(QString::fromLatin1(id));
    }
    // Line edits are tried first because the two time fields are QLineEdit while the status 1000
    // is a QLabel. The id must name one of these two kinds, as the label is used without a null
    // check.
    static QString Text(const CCertValid& dlg, const char* id) {
        if (auto* edit = Child<QLineEdit>(dlg, id)) return edit->text();
        return Child<QLabel>(dlg, id)->text();
    }
    // Waits until the status text shows a result.
    static bool Done(const CCertValid& dlg) {
        // qWaitFor keeps the event loop running, which lets the worker's queued notes reach the
        // dialog. It returns false after 10 s. The text stays once it is set, so this detects the
        // first result only, not a later change.
        return QTest::qWaitFor([&] { return !Text(dlg, "1000").isEmpty(); }, 10000);
    }
    // The icon 1037 shows: 154, 152, 163, or 0 for none.
    static int IconShown(const CCertValid& dlg) {
        // The order is that of the status display's icon index: 0 gives 154 (error), 1 gives 152
        // (success), 2 gives 163 (warning).
        static const int kIds[] = {154, 152, 163};
        const int index = dlg.Status().ShownIcon();
        if (index < 0 || index > 2) return 0;
        const QPixmap shown = Child<QLabel>(dlg, "1037")->pixmap();
        // Copies of a QPixmap share their cache key, so equal keys mean the label really holds the
        // icon that the status reports. A mismatch gives -1, which no table expects.
        return shown.cacheKey() == dlg.Status().Icon(index).cacheKey() ? kIds[index] : -1;
    }
    // The state once a result is shown: icon and text, animation stopped and hidden.
    static void ExpectResult(const CCertValid& dlg, int icon, const QString& text) {
        EXPECT_EQ(IconShown(dlg), icon);
        EXPECT_EQ(Text(dlg, "1000"), text);
        EXPECT_FALSE(dlg.Status().Animating());
        // isHidden() reports the explicit hide state. isVisible() would be false for each child
        // here, because most of these tests never show the dialog itself.
        EXPECT_FALSE(Child(dlg, "1037")->isHidden());
        EXPECT_TRUE(Child(dlg, "1056")->isHidden());
    }

    // Dialogs are locals of the test bodies, so they and their workers are gone before this member
    // is destroyed with the fixture.
    platform::ScopedTiming m_Timing;
};

// Both ends of the validity period count as valid. An end equal to now gives 152, one second
// earlier (11:59:59) gives 163, a start one second after now (12:00:01) gives 163 too, and a
// period whose start and end are both now is still 152. The last two rows check dates far outside
// the usual range, up to the year 9999.
TEST_F(CertValidDialog, ShowsTheTimesAndTheVerdict) {
    const struct {
        const char* notBefore;
        const char* notAfter;
        const char* from;  // nullptr: not compared
        const char* to;
        int icon;
    } cases[] = {
        {"20300614120000Z", "20300615120000Z", "Friday, June 14, 2030 12:00:00", "Saturday, June 15, 2030 12:00:00",
         152},
        {"20300614120000Z", "20300615115959Z", nullptr, "Saturday, June 15, 2030 11:59:59", 163},
        {"20300615120001Z", "20310615120000Z", "Saturday, June 15, 2030 12:00:01", "Sunday, June 15, 2031 12:00:00",
         163},
        {"20300615120000Z", "20300615120000Z", nullptr, nullptr, 152},
        {"20300614120000Z", "99991231235959Z", nullptr, "Friday, December 31, 9999 23:59:59", 152},
        {"500101000000Z", "30010101000000Z", "Sunday, January 01, 1950 00:00:00", "Thursday, January 01, 3001 00:00:00",
         152},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.notBefore) + " - " + c.notAfter);
        // Declared before the dialog, so at the end of each round the dialog is destroyed first
        // and the listener outlives it.
        auto server = Listener(c.notBefore, c.notAfter);
        CCertValid dlg(Terminal("KT1", "127.0.0.1"), server->Port());
        ASSERT_TRUE(Done(dlg));
        if (c.from) {
            EXPECT_EQ(Text(dlg, "1087"), QString::fromLatin1(c.from));
        }
        if (c.to) {
            EXPECT_EQ(Text(dlg, "1089"), QString::fromLatin1(c.to));
        }
        // Rows with nullptr skip only the comparison of the text; both fields must still be filled
        // whenever a certificate was received.
        EXPECT_FALSE(Text(dlg, "1087").isEmpty());
        EXPECT_FALSE(Text(dlg, "1089").isEmpty());
        ExpectResult(dlg, c.icon, c.icon == 152 ? k201 : k202);
    }
}

// Status 0 with both fields empty, and no connection at all to a refused address (0.0.0.0 would
// reach the listener on Linux).
TEST_F(CertValidDialog, NoCertificateToBeHad) {
    // This certificate is valid at kNow, so if one of the refused addresses did reach the
    // listener, the row would show 152 instead of 154.
    auto listener = Listener("20300614120000Z", "20300616120000Z");
    sicctsim::ServerOptions closing;
    // This server accepts and then closes, so the connection succeeds but no certificate arrives.
    // The result must be the same as for a closed port.
    closing.onAccept = {sicctsim::Close(false)};
    auto closer = Start(closing);
    const struct {
        const char* ip;
        uint16_t port;
    } cases[] = {
        {"127.0.0.1", sicctsim::ClosedPort()},  {"127.0.0.1", closer->Port()},   {"0.0.0.0", listener->Port()},
        {"255.255.255.255", listener->Port()}, {"224.0.0.1", listener->Port()}, {"x", listener->Port()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + ":" + std::to_string(c.port));
        CCertValid dlg(Terminal("KT1", c.ip), c.port);
        ASSERT_TRUE(Done(dlg));
        EXPECT_EQ(Text(dlg, "1087"), QString());
        EXPECT_EQ(Text(dlg, "1089"), QString());
        ExpectResult(dlg, 154, k203);
    }
    // Checked once after the loop: the four rows that use the listener's port share this listener,
    // so a connection from any of them would be counted here.
    EXPECT_FALSE(listener->WaitForConnections(1, 100)) << "a refused address was connected";
}

// The name is Latin-1, so the single byte E4 must come out as "ä", and percent signs must come
// through literally instead of acting as format directives.
TEST_F(CertValidDialog, TitleFillsNameAndAddressAsTheyAre) {
    const struct {
        std::string name;
        QString title;
    } cases[] = {
        {"KT1", QStringLiteral("Zertifikat für KT1 (127.0.0.1)")},
        {"Gr\xE4t", QStringLiteral("Zertifikat für Grät (127.0.0.1)")},
        {"%s%n", QStringLiteral("Zertifikat für %s%n (127.0.0.1)")},
    };
    for (const auto& c : cases) {
        CCertValid dlg(Terminal(c.name, "127.0.0.1"), sicctsim::ClosedPort());
        // Read before waiting for the result, so the title has to be complete when the constructor
        // returns.
        EXPECT_EQ(Child<QGroupBox>(dlg, "1085")->title(), c.title);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("gSMC-KT Zertifikat Gültigkeit"));
        ASSERT_TRUE(Done(dlg));
    }
}

// Notes handed to the dialog in turn, each with the state it leaves.
TEST_F(CertValidDialog, HandlersOfTheWorkerNotes) {
    // The refused address yields icon 154 and k203 without a listener, which gives the table below
    // a known starting state.
    CCertValid dlg(Terminal("KT1", "0.0.0.0"), 443);
    ASSERT_TRUE(Done(dlg));
    ExpectResult(dlg, 154, k203);
    const UtcTime to{2030, 6, 15, 12, 0, 0};
    // The rows build on each other, so their order matters. Hiding with -2 or switching the
    // animation on leaves index and text as they were: icon 154 is still reported although 1037 is
    // hidden. Icon(1) and Icon(2) end the animation by themselves, while Animation(false) brings
    // back the icon that was there before, here 163.
    const struct {
        const char* what;
        WorkerNote note;
        int icon;          // shown afterwards (0: none shown yet is not expected here)
        QString text;
        bool iconVisible;
        bool animating;
    } steps[] = {
        {"log -1: nothing", WorkerNote::Icon(-1), 154, k203, true, false},
        {"log 3: an empty entry", WorkerNote::Icon(3), 154, k203, true, false},
        {"log 6: beyond the table", WorkerNote::Icon(6), 154, k203, true, false},
        {"log -2: hides the icon", WorkerNote::Icon(-2), 154, k203, false, false},
        {"animation on", WorkerNote::Animation(true), 154, k203, false, true},
        {"log 6 while busy: nothing", WorkerNote::Icon(6), 154, k203, false, true},
        {"log 1: success", WorkerNote::Icon(1), 152, k201, true, false},
        {"animation on again", WorkerNote::Animation(true), 152, k201, false, true},
        {"log 2: warning", WorkerNote::Icon(2), 163, k202, true, false},
        {"animation on, then", WorkerNote::Animation(true), 163, k202, false, true},
        {"animation off", WorkerNote::Animation(false), 163, k202, true, false},
        {"log 0: error", WorkerNote::Icon(0), 154, k203, true, false},
        {"other kinds: nothing", WorkerNote::Busy(true), 154, k203, true, false},
        {"validity without from", WorkerNote::Validity(std::nullopt, to), 154, k203, true, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // The handler is called directly, so its effect can be checked at once without running the
        // event loop.
        dlg.OnWorkerNote(s.note);
        EXPECT_EQ(IconShown(dlg), s.icon);
        EXPECT_EQ(Text(dlg, "1000"), s.text);
        EXPECT_EQ(!Child(dlg, "1037")->isHidden(), s.iconVisible);
        EXPECT_EQ(dlg.Status().Animating(), s.animating);
        EXPECT_EQ(!Child(dlg, "1056")->isHidden(), s.animating);
    }
    // The last row set only the end of the period: 1087 stays empty, 1089 is formatted, and the
    // verdict does not change, because times alone carry none.
    EXPECT_EQ(Text(dlg, "1087"), QString());
    EXPECT_EQ(Text(dlg, "1089"), QStringLiteral("Saturday, June 15, 2030 12:00:00"));
}

// The listener accepts the TCP connection but leaves the TLS handshake unanswered, so the client
// waits until its own bound expires or it is stopped.
std::unique_ptr<sicctsim::SicctServer> Silent() {
    sicctsim::ServerOptions o;
    o.mode = sicctsim::TlsMode::Tls;
    o.handshake = false;
    return Start(o);
}

TEST_F(CertValidDialog, ClosingWhileTheHandshakeHangsEndsTheWorkerAtOnce) {
    // With a bound of 60 s the handshake cannot time out by itself within the 2 s allowed below;
    // only the dialog's destructor can end it.
    m_Timing->tlsHandshakeMs = 60000;
    auto server = Silent();
    auto dlg = std::make_unique<CCertValid>(Terminal("KT1", "127.0.0.1"), server->Port());
    // Waiting for the connection and then for the animation makes sure that the worker is really
    // inside the handshake before the dialog is destroyed.
    ASSERT_TRUE(server->WaitForConnections(1, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->Status().Animating(); }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(Text(*dlg, "1000"), QString()) << "working: no status yet";
    EXPECT_TRUE(Child(*dlg, "1037")->isHidden());
    EXPECT_FALSE(Child(*dlg, "1056")->isHidden());
    const auto start = Clock::now();
    dlg.reset();
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_TRUE(server->WaitForEnded(1, 2000)) << "the server sees the connection end";
    QTest::qWait(50);  // a note queued after the end would be delivered here (and crash under ASan)
}

TEST_F(CertValidDialog, HandshakeBoundGivesNoCertificate) {
    // 300 ms is far below the 10 s of Done(), so the result comes from the handshake bound. It
    // looks the same as a failed connection.
    m_Timing->tlsHandshakeMs = 300;
    auto server = Silent();
    CCertValid dlg(Terminal("KT1", "127.0.0.1"), server->Port());
    ASSERT_TRUE(Done(dlg));
    EXPECT_EQ(Text(dlg, "1087"), QString());
    EXPECT_EQ(Text(dlg, "1089"), QString());
    ExpectResult(dlg, 154, k203);
}

TEST_F(CertValidDialog, LayoutAndClosing) {
    CCertValid dlg(Terminal("KT1", "0.0.0.0"), 443);
    // Dialog units scale with the font, so the expected sizes are computed from the dialog's own
    // font rather than given in pixels.
    const Dlu dlu(dlg.font());
    EXPECT_EQ(dlg.size(), dlu.Size(440, 92));
    EXPECT_TRUE(dlg.findChildren<QAbstractButton*>().isEmpty()) << "the dialog has no buttons";
    const QRect frame = Child(dlg, "1085")->geometry();
    for (const char* id : {"1086", "1087", "1088", "1089", "1090"}) {
        QWidget* w = Child(dlg, id);
        ASSERT_NE(w, nullptr) << id;
        EXPECT_EQ(w->parentWidget(), &dlg) << id << ": group boxes are siblings";
        // Frame and controls share the dialog as parent, so their geometries can be compared
        // directly. One pixel is taken off the sides and the bottom for the line, and 10 units off
        // the top for the caption.
        EXPECT_TRUE(frame.adjusted(1, dlu.Y(10), -1, -1).contains(w->geometry())) << id << " inside its frame";
    }
    EXPECT_EQ(guitest::FrameLineCrossings(dlg), std::vector<std::string>{});
    for (const char* id : {"1000", "1037", "1056"}) {
        EXPECT_TRUE(dlg.rect().contains(Child(dlg, id)->geometry())) << id;
        EXPECT_FALSE(frame.intersects(Child(dlg, id)->geometry())) << id << " lies outside the frame";
    }
    EXPECT_EQ(Child<QLabel>(dlg, "1086")->buddy(), Child(dlg, "1087"));
    EXPECT_EQ(Child<QLabel>(dlg, "1088")->buddy(), Child(dlg, "1089"));
    EXPECT_TRUE(Child<QLineEdit>(dlg, "1087")->isReadOnly());
    EXPECT_TRUE(Child<QLineEdit>(dlg, "1089")->isReadOnly());
    // Plain text keeps markup in a status from being interpreted; the QLabel default would guess
    // the format.
    EXPECT_EQ(Child<QLabel>(dlg, "1000")->textFormat(), Qt::PlainText);
    ASSERT_TRUE(Done(dlg));

    // The dialog must be visible first, otherwise the isVisible() check after Esc would hold
    // without the key doing anything.
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible()) << "Esc closes the dialog";
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

}  // namespace
