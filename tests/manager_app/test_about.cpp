// The About box and the context-menu entry text over files with known version records.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "manager/caboutdlg.h"
#include "manager/core/cversioninfo.h"
#include "manager/core/stringtable.h"
#include "manager/versionfill.h"
#include "versionfixtures/paths.h"

namespace {

// Finds the label by its object name, which is the control's number as text. The marker for a
// missing label keeps it distinct from one that exists but is empty.
QString Label(const CAboutDlg& box, const char* id) {
    const QLabel* label = box.findChild<QLabel*>(QString::fromLatin1(id));
    return label ? label->text() : QStringLiteral("<missing>");
}

TEST(AboutBox, FilledFromTheVersionRecord) {
    struct Case {
        const char* what;
        const char* file;
        const char* caption;
        QString version;
        QString copyright;
    } cases[] = {
        {"full record", versionfixtures::kAccepted, "Info über Fixture Product V10.0.300.4",
         QStringLiteral("Fixture V10.0.300.4"), QStringLiteral("(c) Fixture")},
        {"no ProductName", versionfixtures::kLower, "Info über  V1.2.3.4", QStringLiteral(" V1.2.3.4"), QString()},
        {"no record", versionfixtures::kNoSection, "Info", QString(), QString()},
        {"ampersand", MANAGER_APP_VF_AMP, "Info über A&B V1.0.0.1", QStringLiteral("Werkzeug & Co V1.0.0.1"),
         QString(127, QLatin1Char('C'))},
    };
    for (const Case& c : cases) {
        CAboutDlg box(nullptr, QString::fromLatin1(c.file));
        // The captions contain an umlaut and have to be decoded as UTF-8.
        EXPECT_EQ(box.windowTitle(), QString::fromUtf8(c.caption)) << c.what;
        EXPECT_EQ(Label(box, "1074"), c.version) << c.what;
        EXPECT_EQ(Label(box, "1075"), c.copyright) << c.what;
    }
}

TEST(AboutBox, LayoutFromDialogUnits) {
    CAboutDlg box(nullptr, QString::fromLatin1(versionfixtures::kAccepted));
    EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "fixed frame";
    const auto* ok = box.findChild<QPushButton*>(QStringLiteral("1"));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_GT(ok->geometry().left(), box.findChild<QLabel*>(QStringLiteral("1074"))->geometry().left());
}

TEST(AboutBox, ContextEntryTextTakesTheFileDescription) {
    struct Case {
        const char* file;
        const char* text;
    } cases[] = {{versionfixtures::kAccepted, "Inf&o über Fixture..."},
                 {MANAGER_APP_VF_AMP, "Inf&o über Werkzeug & Co..."},
                 {versionfixtures::kNoSection, ""}};
    for (const Case& c : cases) {
        CVersionInfo info(c.file);
        char text[256];
        // Copied through "%s" so that placeholders in the table text survive unexpanded. The
        // buffer then serves as both format and result of FillFormat, and is emptied if that
        // fails.
        std::snprintf(text, sizeof text, "%s", StringTable::Text(101));
        if (!info.FillFormat(text, sizeof text, -1, "FileDescription")) text[0] = '\0';
        EXPECT_STREQ(text, c.text) << c.file;
    }
}

TEST(AboutBox, LongTextsFillCompletelyInAGrowingBuffer) {
    CVersionInfo info(MANAGER_APP_VF_AMP);
    QLabel label(QStringLiteral("%s|%s"));
    // The label's own text is the format. Two values of 127 characters and the bar give 255, more
    // than one value buffer holds.
    EXPECT_EQ(FillWindowText(info, &label, -1, {"LegalCopyright", "LegalCopyright"}), 1);
    EXPECT_EQ(label.text(), QString(127, QLatin1Char('C')) + QLatin1Char('|') + QString(127, QLatin1Char('C')))
        << "each value is cut by its 128-byte buffer, the whole text is not";
    QLabel empty;
    // With no text in the label there is no format to fill, which is reported as 0.
    EXPECT_EQ(FillWindowText(info, &empty, -1, {"LegalCopyright"}), 0);
}

TEST(VersionNumberWindow, TextIsTheFormatOfTheFourParts) {
    // Four 16-bit parts packed with the first one highest, so this value reads 3, 4, 0, 12.
    const VersionNumber v{(uint64_t(3) << 48) | (uint64_t(4) << 32) | (uint64_t(0) << 16) | 12};
    QLabel label(QStringLiteral("V%d.%d.%d.%d"));
    EXPECT_EQ(FormatWindowText(v, &label), 1);
    EXPECT_EQ(label.text(), QStringLiteral("V3.4.0.12"));
    // Room for the text's length plus 21 bytes: 20 + 21 - 1 characters of the 80 formatted.
    QLabel wide(QStringLiteral("%020d%020d%020d%020d"));
    EXPECT_EQ(FormatWindowText(v, &wide), 1);
    // The 40 characters that fit are exactly the first two fields, each padded to 20 digits; the 0
    // and the 12 are cut off, and the call still returns 1.
    EXPECT_EQ(wide.text().toStdString(), std::string(19, '0') + "3" + std::string(19, '0') + "4");
    QLabel empty;
    EXPECT_EQ(FormatWindowText(v, &empty), 0);
    // A null window is allowed and gives 0, just like an empty text.
    EXPECT_EQ(FormatWindowText(v, nullptr), 0);
}

}  // namespace
