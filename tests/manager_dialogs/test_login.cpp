// Login dialogs: the key rule and the Latin-1 conversion without widgets, the dialogs offscreen
// by their controls' object names, the choice by "SetAdminName" and the login seam.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <optional>

#include "manager/cdlgsimplelogin.h"
#include "manager/cpwdedit.h"
#include "manager/core/loginrules.h"
#include "manager/core/securebuffer.h"
#include "manager/core/stringtable.h"
#include "tests/manager_app/apptest.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(LoginRules, KeyRuleAtLimit12) {
    struct {
        int length, selection;
        uint32_t ch;
        bool accepted;
    } const cases[] = {
        {11, 0, 'a', true},  {12, 0, 'a', false}, {12, 2, 'a', true},    {12, 0, 8, true},    {0, 0, 8, true},
        {13, 0, 8, true},    {14, 0, 8, false},   {13, 0, 0x16, false},  {14, 2, 0x16, true}, {3, 0, ' ', false},
        {3, 0, '-', false},  {3, 0, 0xE4, false}, {3, 0, 0x20AC, false}, {3, 0, '7', true},   {3, 0, 'Z', true},
        {14, 0, 127, false}, {13, 0, 127, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginRules::AcceptsChar(c.ch, c.length, c.selection, 12), c.accepted)
            << c.length << " " << c.selection << " " << c.ch;
    // Without a limit only the character rule applies.
    EXPECT_TRUE(LoginRules::AcceptsChar('a', 40, 0, 0));
    EXPECT_FALSE(LoginRules::AcceptsChar('-', 40, 0, 0));
}

TEST(LoginRules, Latin1Conversion) {
    struct {
        std::u16string text;
        std::optional<Bytes> bytes;
    } const cases[] = {
        {u"admin", Bytes{0x61, 0x64, 0x6D, 0x69, 0x6E}},
        {u"J\u00fcrgen", Bytes{0x4A, 0xFC, 0x72, 0x67, 0x65, 0x6E}},
        {u"\u00e9", Bytes{0xE9}},
        {u"", Bytes{}},
        {u"\u20ac", std::nullopt},
        {u"a\u0100", std::nullopt},
        {u"\U0001F600", std::nullopt},  // a surrogate pair
    };
    for (const auto& c : cases) {
        std::string out = "x";
        EXPECT_EQ(LoginRules::ToLatin1(c.text.data(), c.text.size(), &out), c.bytes.has_value());
        EXPECT_EQ(Bytes(out.begin(), out.end()), c.bytes.value_or(Bytes{}));
        SecureBuffer buffer;
        EXPECT_EQ(LoginRules::ToLatin1(c.text.data(), c.text.size(), &buffer), c.bytes.has_value());
        EXPECT_EQ(Bytes(buffer.data(), buffer.data() + buffer.size()), c.bytes.value_or(Bytes{}));
    }
}

TEST(LoginRules, DialogChoice) {
    struct {
        const char* cu;
        const char* lm;
        int dialog;
    } const cases[] = {
        {"1", nullptr, 148},
        {"0", "1", 180},
        {nullptr, "1", 148},
        {nullptr, nullptr, 180},
    };
    for (const auto& c : cases) {
        apptest::ScopedHives hives;
        auto hive = [](const char* value) {
            return std::string("[SOFTWARE\\Verolt\\Lumark]\n") +
                   (value ? std::string("\"SetAdminName\"=dword:0000000") + value + "\n" : "");
        };
        hives.WriteCU(hive(c.cu));
        hives.WriteLM(hive(c.lm));
        EXPECT_EQ(LoginRules::DialogFromSettings(), c.dialog) << (c.cu ? c.cu : "-") << (c.lm ? c.lm : "-");
    }
}

// A key as the platform delivers it: key, modifiers and text given explicitly.
void Key(QWidget* w, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(w, &release);
}

void Type(QWidget* w, const QString& letters) {
    for (QChar c : letters) Key(w, Qt::Key_A + (c.toUpper().unicode() - 'A'), Qt::NoModifier, QString(c));
}

// The next widget that Tab reaches.
QWidget* NextTabStop(QWidget* w) {
    QWidget* next = w->nextInFocusChain();
    while (next != w && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
    return next;
}

class LoginDialogTest : public ::testing::Test {
protected:
    QLineEdit* Edit(QWidget* dlg, const char* name) { return dlg->findChild<QLineEdit*>(QString::fromLatin1(name)); }
};

TEST_F(LoginDialogTest, Layouts) {
    CDlgLogin full;
    CDlgSimpleLogin simple;
    EXPECT_EQ(full.windowTitle(), "Login");
    EXPECT_EQ(simple.windowTitle(), "Login");
    ASSERT_NE(Edit(&full, "1078"), nullptr);
    EXPECT_EQ(Edit(&full, "1078")->text(), "admin");
    EXPECT_EQ(Edit(&simple, "1078"), nullptr);
    for (QDialog* dlg : {static_cast<QDialog*>(&full), static_cast<QDialog*>(&simple)}) {
        QLineEdit* pwd = Edit(dlg, "1041");
        ASSERT_NE(pwd, nullptr);
        EXPECT_EQ(pwd->echoMode(), QLineEdit::Password);
        EXPECT_EQ(pwd->text(), "");
        EXPECT_EQ(static_cast<CPwdEdit*>(pwd)->GetLimit(), 12u);
        EXPECT_EQ(pwd->maxLength(), 32767);  // no limit of the field's own
        auto* ok = dlg->findChild<QPushButton*>("1");
        auto* cancel = dlg->findChild<QPushButton*>("2");
        ASSERT_TRUE(ok && cancel);
        EXPECT_TRUE(ok->isDefault());
        EXPECT_EQ(ok->text(), "OK");
        EXPECT_EQ(cancel->text(), "Abbrechen");
        EXPECT_EQ(NextTabStop(pwd), ok);
        EXPECT_EQ(NextTabStop(ok), cancel);
        // Each label is the buddy of the field after it.
        for (QLabel* label : dlg->findChildren<QLabel*>())
            EXPECT_EQ(label->buddy(), label->text() == "&Kennwort:" ? pwd : static_cast<QWidget*>(Edit(dlg, "1078")));
        EXPECT_LT(ok->geometry().bottom(), dlg->height());
    }
    EXPECT_EQ(NextTabStop(Edit(&full, "1078")), Edit(&full, "1041"));
    EXPECT_GT(full.height(), simple.height());
    EXPECT_EQ(full.width(), simple.width());
}

TEST_F(LoginDialogTest, TypedKeysAreLimitedAndFiltered) {
    CDlgLogin dlg;
    auto* pwd = static_cast<CPwdEdit*>(Edit(&dlg, "1041"));
    Type(pwd, "abcdefghijklmnopqrs");
    EXPECT_EQ(pwd->text(), "abcdefghijkl");

    // Delete never reaches the rule: at 14 characters it still removes one.
    pwd->setText("abcdefghijklmn");
    pwd->setCursorPosition(0);
    Key(pwd, Qt::Key_Delete, Qt::NoModifier, QString());
    EXPECT_EQ(pwd->text(), "bcdefghijklmn");
    // Backspace at 13 is accepted, at 14 refused.
    Key(pwd, Qt::Key_End, Qt::NoModifier, QString());
    Key(pwd, Qt::Key_Backspace, Qt::NoModifier, QString("\b"));
    EXPECT_EQ(pwd->text(), "bcdefghijklm");
    pwd->setText("abcdefghijklmn");
    Key(pwd, Qt::Key_Backspace, Qt::NoModifier, QString("\b"));
    EXPECT_EQ(pwd->text(), "abcdefghijklmn");

    // Blank, hyphen and umlaut are refused.
    pwd->clear();
    Key(pwd, Qt::Key_Space, Qt::NoModifier, " ");
    Key(pwd, Qt::Key_Minus, Qt::NoModifier, "-");
    Key(pwd, Qt::Key_Adiaeresis, Qt::NoModifier, QString::fromUtf8("ä"));
    EXPECT_EQ(pwd->text(), "");

    // Ctrl+V is the control character 0x16 whatever text comes with it, and pastes unchecked.
    for (const QString& text : {QString("\x16"), QString("v")}) {
        pwd->clear();
        QApplication::clipboard()->setText(QString::fromUtf8("ä b-"));
        Key(pwd, Qt::Key_V, Qt::ControlModifier, text);
        EXPECT_EQ(pwd->text(), QString::fromUtf8("ä b-")) << text.toStdString();
    }
    // ... but not at 13 characters.
    pwd->setText("abcdefghijklm");
    Key(pwd, Qt::Key_V, Qt::ControlModifier, "v");
    EXPECT_EQ(pwd->text(), "abcdefghijklm");

    // An input method commits only what the rule takes.
    pwd->clear();
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("aä b1"));
    QApplication::sendEvent(pwd, &commit);
    EXPECT_EQ(pwd->text(), "ab1");

    // The user name has no rule and no bound.
    QLineEdit* user = Edit(&dlg, "1078");
    user->clear();
    Type(user, "abcdefghijklmnopqrs");
    Key(user, Qt::Key_Minus, Qt::NoModifier, "-");
    EXPECT_EQ(user->text(), "abcdefghijklmnopqrs-");
}

TEST_F(LoginDialogTest, ReturnAcceptsAndEscapeRejects) {
    for (bool ret : {true, false}) {
        CDlgLogin dlg;
        dlg.show();
        Key(Edit(&dlg, "1041"), ret ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier, ret ? "\r" : "\x1b");
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), ret ? QDialog::Accepted : QDialog::Rejected);
    }
}

TEST_F(LoginDialogTest, CharactersOutsideLatin1RefuseOk) {
    apptest::RecordingBoxes boxes;
    CDlgLogin dlg;
    dlg.show();
    QLineEdit* pwd = Edit(&dlg, "1041");
    QApplication::clipboard()->setText(QString::fromUtf8("pw€"));
    Key(pwd, Qt::Key_V, Qt::ControlModifier, "\x16");
    dlg.findChild<QPushButton*>("1")->click();
    ASSERT_EQ(boxes.Texts(), QStringList{QString::fromUtf8(StringTable::Text(4015))});
    EXPECT_EQ(boxes.boxes[0].icon, IMessageBoxes::Icon::Exclamation);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.Password().empty());
    EXPECT_EQ(pwd->text(), QString::fromUtf8("pw€"));

    // The same for the user name.
    Edit(&dlg, "1078")->setText(QString::fromUtf8("r€ot"));
    pwd->setText("pw");
    dlg.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_TRUE(dlg.isVisible());

    Edit(&dlg, "1078")->setText(QString::fromUtf8("Jürgen"));
    pwd->setText(QString::fromUtf8("pwé"));
    dlg.findChild<QPushButton*>("1")->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.User(), "J\xFCrgen");
    EXPECT_EQ(Bytes(dlg.Password().data(), dlg.Password().data() + dlg.Password().size()), (Bytes{'p', 'w', 0xE9}));
    // The field is cleared at once; taking the password leaves no copy in the dialog.
    EXPECT_EQ(pwd->text(), "");
    SecureBuffer taken;
    dlg.TakePassword(&taken);
    EXPECT_EQ(taken.size(), 3u);
    EXPECT_EQ(dlg.Password().size(), 0u);
    EXPECT_EQ(dlg.Password().data(), nullptr);
}

// Fills the modal login dialog once it is shown and presses OK (or Cancel).
void AnswerModal(const QString& user, const QString& password, bool ok, int* shownDialog) {
    QTimer::singleShot(0, [=] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        *shownDialog = w->objectName().toInt();
        if (auto* u = w->findChild<QLineEdit*>("1078")) u->setText(user);
        Type(w->findChild<QLineEdit*>("1041"), password);
        w->findChild<QPushButton*>(ok ? "1" : "2")->click();
    });
}

TEST_F(LoginDialogTest, ThePromptShowsTheChosenDialog) {
    struct {
        const char* setAdminName;
        bool ok;
        int dialog;
        std::string user;
    } const cases[] = {
        {"1", true, 148, "root1"},
        {"0", true, 180, "admin"},
        {"1", false, 148, ""},
    };
    for (const auto& c : cases) {
        apptest::ScopedHives hives;
        hives.WriteCU(std::string("[SOFTWARE\\Verolt\\Lumark]\n\"SetAdminName\"=dword:0000000") + c.setAdminName + "\n");
        int shown = 0;
        AnswerModal("root1", "geheim1", c.ok, &shown);
        std::string user = "unchanged";
        SecureBuffer password;
        EXPECT_EQ(AskLogin(nullptr, &user, &password), c.ok);
        EXPECT_EQ(shown, c.dialog);
        if (!c.ok) {
            EXPECT_EQ(user, "unchanged");
            continue;
        }
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(std::string(password.data(), password.data() + password.size()), "geheim1");
    }
    // Each dialog was deleted after its answer.
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<CDlgLogin*>(w), nullptr);
}

TEST_F(LoginDialogTest, ScriptedLoginAnswersAndRecords) {
    apptest::ScopedHives hives;
    hives.WriteLM("[SOFTWARE\\Verolt\\Lumark]\n\"SetAdminName\"=dword:00000001\n");
    apptest::ScriptedLogin login;
    login.Answer("root1", "pw");
    std::string user;
    SecureBuffer password;
    EXPECT_TRUE(AskLogin(nullptr, &user, &password));
    EXPECT_EQ(user, "root1");
    hives.WriteCU("[SOFTWARE\\Verolt\\Lumark]\n\"SetAdminName\"=dword:00000000\n");
    EXPECT_TRUE(AskLogin(nullptr, &user, &password));
    EXPECT_EQ(user, "admin");
    EXPECT_EQ(password.size(), 2u);
    login.Cancel();
    EXPECT_FALSE(AskLogin(nullptr, &user, &password));
    EXPECT_EQ(login.asked, (std::vector<int>{148, 180, 180}));
}

}  // namespace
