// The embedded browser: welcome page, its pictures, and the "app:" links.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QTextBrowser>
#include <QWidget>

#include "manager/chtmlctrl.h"
#include "tests/manager_app/apptest.h"

namespace {

// A browser made from a placeholder, recording its commands.
class RecordingHtml : public CHtmlCtrl {
public:
    // Catches commands before any real handling, so a test can check the exact text that followed
    // "app:".
    void OnAppCmd(const QString& command) override { commands << command; }
    QStringList commands;
};

// The browser is created without a parent and becomes a child of "parent" when it replaces the
// placeholder. From then on the parent deletes it, which is why the struct has no destructor.
struct BrowserFixture {
    QWidget parent;
    RecordingHtml* html = new RecordingHtml;
    BrowserFixture() {
        parent.resize(600, 400);
        auto* placeholder = new QLabel(QStringLiteral("IDC_STA_BROWSER"), &parent);
        placeholder->setObjectName(QStringLiteral("1077"));
        placeholder->setGeometry(10, 20, 500, 300);
        // The placeholder is found by its object name, so name and geometry must be set before
        // this call. EXPECT is used because the ASSERT macros return from the function and cannot
        // stand in a constructor.
        EXPECT_TRUE(html->CreateFromStatic(QStringLiteral("1077"), &parent));
        html->LoadFromResource(CHtmlCtrl::kWelcomePage);
    }
};

TEST(HtmlCtrl, ReplacesThePlaceholderInPlace) {
    BrowserFixture f;
    // The placeholder was the one label in the parent, so zero labels means it was deleted and not
    // merely hidden.
    EXPECT_EQ(f.parent.findChildren<QLabel*>().size(), 0);
    EXPECT_EQ(f.html->parentWidget(), &f.parent);
    EXPECT_EQ(f.html->objectName(), QStringLiteral("1077"));
    EXPECT_EQ(f.html->geometry(), QRect(10, 20, 500, 300));
}

TEST(HtmlCtrl, WelcomePageWithTextAndPictures) {
    BrowserFixture f;
    EXPECT_EQ(f.html->documentTitle(), QStringLiteral("Tessaly"));
    const QString text = f.html->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral(
        "Dieses Programm ermöglicht es Ihnen, alle Verolt SICCT-Kartenterminals und Keyboards für die elektronische "
        "Gesundheitskarte im Netzwerk zu finden und zu konfigurieren.")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(
        QStringLiteral("Bitte Wählen sie ein SICCT Gerät aus der obigen Liste aus und wählen dann eine Aktion.")));
    for (const char* picture : {"logo_verolt_cid.gif", "eHealth_Tastatur_M58-3326_468.jpg", "terminal.jpg"}) {
        // Asks for the pictures by the bare names, as relative links in a page would, and decodes
        // the bytes, so a missing or damaged resource fails here rather than showing as a blank
        // spot.
        const QVariant data = f.html->loadResource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(picture)));
        QImage image;
        ASSERT_TRUE(image.loadFromData(data.toByteArray())) << picture;
        EXPECT_FALSE(image.isNull()) << picture;
    }
}

TEST(HtmlCtrl, AppLinksBecomeCommandsOtherLinksNavigate) {
    struct Case {
        const char* link;
        bool command;
        const char* text;
    } cases[] = {{"app:refresh", true, "refresh"},
                 {"APP:Refresh", true, "Refresh"},
                 {"App:", true, ""},
                 {"apps:x", false, ""}};
    // The scheme matches in any letter case while the command keeps its own: "APP:Refresh" gives
    // "Refresh". "App:" alone is still a command, with empty text, and "apps:x" is none, since the
    // whole scheme has to match.
    for (const Case& c : cases) {
        // A new browser per case, so the command list starts empty and the count of one belongs to
        // this link.
        BrowserFixture f;
        const QUrl before = f.html->source();
        f.html->setSource(QUrl(QString::fromLatin1(c.link)));
        if (c.command) {
            ASSERT_EQ(f.html->commands.size(), 1) << c.link;
            EXPECT_EQ(f.html->commands[0], QString::fromLatin1(c.text)) << c.link;
            // A command must not count as navigation, so the page shown stays the same.
            EXPECT_EQ(f.html->source(), before) << c.link;
        } else {
            EXPECT_TRUE(f.html->commands.isEmpty()) << c.link;
        }
    }
    BrowserFixture f;
    apptest::TempDir dir;
    apptest::WriteFile(dir.File("other.html"), "<html><head><title>Other</title></head><body>x</body></html>");
    const QUrl other = QUrl::fromLocalFile(QString::fromStdString(dir.File("other.html")));
    f.html->setSource(other);
    EXPECT_EQ(f.html->source(), other);
    EXPECT_EQ(f.html->documentTitle(), QStringLiteral("Other"));
    // Follows the successful load of a local file, so an unchanged source proves that the web
    // address was ignored and not that navigation fails in general.
    f.html->setSource(QUrl(QStringLiteral("https://198.18.0.10/")));
    EXPECT_EQ(f.html->source(), other) << "web pages are not shown in the program";
}

TEST(HtmlCtrl, WithoutPlaceholderThereIsNoBrowser) {
    QWidget parent;
    CHtmlCtrl html;
    EXPECT_FALSE(html.CreateFromStatic(QStringLiteral("1077"), &parent));
    // After a failure the control is not attached to the parent, so it still belongs to the
    // caller, here the stack.
    EXPECT_EQ(html.parentWidget(), nullptr);
}

TEST(HtmlCtrl, ConfigErrorShowsItsMessageWithTheErrorIcon) {
    apptest::RecordingBoxes boxes;
    CHtmlCtrl html;
    html.OnConfigError();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The two spaces between "von" and "konnte" are intended: a newly made control has nothing to
    // put in that place of the message.
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Die Konfiguration von  konnte nicht geöffnet")));
    EXPECT_EQ(boxes.boxes[0].icon, IMessageBoxes::Icon::Error);
}

}  // namespace
