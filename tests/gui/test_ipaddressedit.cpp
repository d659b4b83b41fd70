// The shared IP address control, typed key by key as a user would.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "gui/ipaddressedit.h"
#include "tests/gui/guiapp.h"

namespace {

// Types keys into whichever field has the focus: '\b' is Backspace, 'V' is Ctrl+V.
void Type(IpAddressEdit& edit, const QString& keys) {
    for (const QChar c : keys) {
        QWidget* target = edit.window()->focusWidget();
        ASSERT_NE(target, nullptr);
        if (c == QLatin1Char('\b')) {
            QTest::keyClick(target, Qt::Key_Backspace);
        } else if (c == QLatin1Char('V')) {
            QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClick(target, c.toLatin1());
        }
    }
}

std::string Fields(const IpAddressEdit& edit) {
    std::string text;
    for (int i = 0; i < 4; ++i) text += (i ? "|" : "") + edit.Field(i)->text().toStdString();
    return text;
}

TEST(IpAddressEdit, KeystrokeTable) {
    guitest::App();
    const struct {
        const char* start;  // fields before typing, "a|b|c|d"; "" = blank
        int field;          // where the input starts
        const char* clipboard;
        const char* keys;
        const char* fields;
        int focus;  // field with the focus afterwards
        uint32_t address;
        int filled;
    } cases[] = {
        {"", 0, nullptr, "192.168.0.20", "192|168|0|20", 3, 0xC0A80014, 4},
        {"", 0, nullptr, "1.2.3.4", "1|2|3|4", 3, 0x01020304, 4},
        {"", 0, nullptr, "255.255.255.255", "255|255|255|255", 3, 0xFFFFFFFF, 4},
        // A "." in an empty field does nothing.
        {"", 0, nullptr, "1..2", "1|2||", 1, 0x01020000, 2},
        {"", 0, nullptr, ".", "|||", 0, 0, 0},
        // The third digit moves on: a fourth one starts the next field, and the last field takes no fourth.
        {"", 0, nullptr, "1234", "123|4||", 1, 0x7B040000, 2},
        {"", 0, nullptr, "10.0.0.1234", "10|0|0|123", 3, 0x0A00007B, 4},
        // More than 255 cannot be typed.
        {"", 0, nullptr, "256", "25|||", 0, 0x19000000, 1},
        {"", 0, nullptr, "x-1", "1|||", 0, 0x01000000, 1},
        // Backspace at a field's start goes back to the end of the field before, without deleting.
        {"", 0, nullptr, "1.2\b\b\b", "|||", 0, 0, 0},
        {"", 0, nullptr, "12.3\b\b\b9", "19|||", 0, 0x13000000, 1},
        {"", 0, nullptr, "\b", "|||", 0, 0, 0},
        // A pasted dotted quad fills all four fields, from any field; anything else pastes nothing.
        {"", 0, "192.168.0.20", "V", "192|168|0|20", 3, 0xC0A80014, 4},
        {"1|2||", 2, " 10.0.0.1 ", "V", "10|0|0|1", 3, 0x0A000001, 4},
        {"1|2||", 2, "10.0.0", "V", "1|2||", 2, 0x01020000, 2},
        {"", 0, "1.2.3.256", "V", "|||", 0, 0, 0},
        {"", 0, "77", "V", "77|||", 0, 0x4D000000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " @" + std::to_string(c.field) + " '" + c.keys + "'");
        QWidget window;
        auto* edit = new IpAddressEdit(&window);
        edit->setGeometry(0, 0, 160, 24);
        const QStringList start = QString::fromLatin1(c.start).split(QLatin1Char('|'));
        for (int i = 0; i < 4; ++i) edit->Field(i)->setText(start.value(i));
        if (c.clipboard) QGuiApplication::clipboard()->setText(QString::fromLatin1(c.clipboard));
        window.show();
        QApplication::setActiveWindow(&window);
        edit->Field(c.field)->setFocus(Qt::OtherFocusReason);
        edit->Field(c.field)->end(false);
        const std::string before = Fields(*edit);
        QSignalSpy changed(edit, &IpAddressEdit::changed);
        Type(*edit, QString::fromLatin1(c.keys));
        EXPECT_EQ(Fields(*edit), c.fields);
        EXPECT_EQ(window.focusWidget(), edit->Field(c.focus));
        EXPECT_EQ(edit->Address(), c.address);
        EXPECT_EQ(edit->FilledCount(), c.filled);
        EXPECT_EQ(edit->IsBlank(), c.filled == 0);
        if (Fields(*edit) != before) {
            EXPECT_FALSE(changed.isEmpty()) << "a change is reported";
        } else if (!QString::fromLatin1(c.keys).contains(QLatin1Char('\b'))) {
            EXPECT_TRUE(changed.isEmpty()) << "only a change is reported";
        }
    }
}

TEST(IpAddressEdit, SetAndClearFirstNumberInTheTopByte) {
    guitest::App();
    IpAddressEdit edit;
    QSignalSpy changed(&edit, &IpAddressEdit::changed);
    edit.SetAddress(0xC612000A);
    EXPECT_EQ(Fields(edit), "198|18|0|10");
    EXPECT_EQ(edit.Address(), 0xC612000Au);
    EXPECT_FALSE(changed.isEmpty());
    edit.Clear();
    EXPECT_TRUE(edit.IsBlank());
    EXPECT_EQ(edit.Address(), 0u);
}

}  // namespace
