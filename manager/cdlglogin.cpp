/*
 * Asks for a password, and in one of two layouts also for a user name, and hands both over as
 * ISO-8859-1 bytes. Every constructor ends in the one that takes a layout: Build creates the
 * fields, then OnInitDialog fills them. Without a user field m_userEdit stays null, and the name
 * given at construction is used. accept() checks and converts the entries, and only then closes
 * the dialog, so the bytes are to be read after OK.
 */
#include "manager/cdlglogin.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/dlu.h"
#include "manager/core/loginrules.h"
#include "manager/core/stringtable.h"
#include "manager/cpwdedit.h"
#include "manager/uiservices.h"

namespace {

const QString kDefaultUser = QString::fromLatin1(LoginRules::kDefaultUser);

// The pointer refers to the string's own storage, so it holds only while that string lives
// unchanged. The callers pass named strings, not temporaries.
const char16_t* Utf16(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

}  // namespace

CDlgLogin::CDlgLogin(QWidget* parent) : CDlgLogin(LoginRules::kUserAndPasswordDialog, kDefaultUser, {}, parent) {}

CDlgLogin::CDlgLogin(const QString& user, QWidget* parent)
    : CDlgLogin(LoginRules::kUserAndPasswordDialog, user, {}, parent) {}

CDlgLogin::CDlgLogin(const QString& user, const QString& password, QWidget* parent)
    : CDlgLogin(LoginRules::kUserAndPasswordDialog, user, password, parent) {}

// Build runs first because OnInitDialog writes to the fields it creates.
CDlgLogin::CDlgLogin(int layout, const QString& user, const QString& password, QWidget* parent)
    : QDialog(parent), m_user(user), m_password(password) {
    Build(layout);
    OnInitDialog();
}

// This covers the ways out that skip accept(), such as cancel, where the typed password is still
// in the field.
CDlgLogin::~CDlgLogin() {
    if (m_pwdEdit) m_pwdEdit->clear();
}

void CDlgLogin::Build(int layout) {
    setObjectName(QString::number(layout));
    setFont(Dlu::DialogFont());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("Login"));
    const Dlu dlu(font());
    const bool withUser = layout == LoginRules::kUserAndPasswordDialog;
    setFixedSize(dlu.Size(117, withUser ? 83 : 58));

    // top is where the password label starts. With a user name it is 32, so the field starts at 41
    // and the buttons run from 62 to 76, 7 short of the height 83. Without one it is 7, and the
    // buttons run from 37 to 51, again 7 short of 58. A new row has to change both top and the
    // fixed size.
    int top = 7;
    if (withUser) {
        auto* userLabel = new QLabel(QStringLiteral("&Benutzername:"), this);
        userLabel->setGeometry(dlu.Rect(7, 7, 103, 8));
        m_userEdit = new QLineEdit(this);
        m_userEdit->setObjectName(QStringLiteral("1078"));
        m_userEdit->setGeometry(dlu.Rect(7, 16, 103, 12));
        userLabel->setBuddy(m_userEdit);
        top = 32;
    }
    auto* pwdLabel = new QLabel(QStringLiteral("&Kennwort:"), this);
    pwdLabel->setGeometry(dlu.Rect(7, top, 34, 8));
    // No maximum length and no validator: both would also restrict pasted and preset text.
    m_pwdEdit = new CPwdEdit(this);
    m_pwdEdit->setObjectName(QStringLiteral("1041"));
    m_pwdEdit->setEchoMode(QLineEdit::Password);
    m_pwdEdit->setGeometry(dlu.Rect(7, top + 9, 103, 14));
    pwdLabel->setBuddy(m_pwdEdit);

    const int buttons = top + 30;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    ok->setGeometry(dlu.Rect(7, buttons, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancel->setObjectName(QStringLiteral("2"));
    cancel->setGeometry(dlu.Rect(60, buttons, 50, 14));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The tab order is chained pair by pair: user name if present, password, OK, cancel.
    if (m_userEdit) setTabOrder(m_userEdit, m_pwdEdit);
    setTabOrder(m_pwdEdit, ok);
    setTabOrder(ok, cancel);
    (m_userEdit ? static_cast<QWidget*>(m_userEdit) : m_pwdEdit)->setFocus();
}

void CDlgLogin::OnInitDialog() {
    if (m_userEdit) m_userEdit->setText(m_user);
    m_pwdEdit->setText(m_password);
    m_pwdEdit->SetLimit(LoginRules::kPasswordLimit);
}

// Both texts are checked before anything is stored. If one does not fit, for example because it
// contains "€", which ISO-8859-1 lacks, a message appears and the dialog stays open with both
// entries intact.
void CDlgLogin::accept() {
    const QString user = m_userEdit ? m_userEdit->text() : m_user;
    const QString password = m_pwdEdit->text();
    // Credentials go out as ISO-8859-1 bytes; a character outside it would be sent wrong.
    if (!LoginRules::FitsLatin1(Utf16(user), static_cast<size_t>(user.size())) ||
        !LoginRules::FitsLatin1(Utf16(password), static_cast<size_t>(password.size()))) {
        ShowMessage(this, QString::fromUtf8(StringTable::Text(LoginRules::kNotLatin1TextId)));
        return;
    }
    if (m_userEdit) m_user = user;
    LoginRules::ToLatin1(Utf16(m_user), static_cast<size_t>(m_user.size()), &m_userBytes);
    LoginRules::ToLatin1(Utf16(password), static_cast<size_t>(password.size()), &m_passwordBytes);
    // The field is cleared only after the password has been converted; the caller fetches it from
    // m_passwordBytes.
    m_pwdEdit->clear();
    QDialog::accept();
}

// out is sized first and then filled, replacing what it held. The copy must come before the
// cleansing, and a second call no longer yields the password.
void CDlgLogin::TakePassword(SecureBuffer* out) {
    out->Reset(m_passwordBytes.size());
    out->Append(m_passwordBytes.data(), m_passwordBytes.size());
    m_passwordBytes.Cleanse();
}
