#pragma once
// Login dialog of the downloads to a network terminal (148): a user name and a password; the
// password-only form is CDlgSimpleLogin (180). On OK both
// fields must hold ISO-8859-1 characters only; the credentials then become bytes, the password
// goes into a SecureBuffer and its field is cleared.
#include <QDialog>
#include <QString>
#include <string>

#include "manager/core/securebuffer.h"

class QLineEdit;
class CPwdEdit;

class CDlgLogin : public QDialog {
    Q_OBJECT
public:
    explicit CDlgLogin(QWidget* parent = nullptr);
    CDlgLogin(const QString& user, QWidget* parent);
    CDlgLogin(const QString& user, const QString& password, QWidget* parent);
    ~CDlgLogin() override;

    // Replaces the password the field starts with (before it is shown).
    void SetPassword(const QString& password) { m_password = password; }

    // After OK: the user name's bytes, and the password, which Take moves into out (cleansing it here).
    const std::string& User() const { return m_userBytes; }
    const SecureBuffer& Password() const { return m_passwordBytes; }
    void TakePassword(SecureBuffer* out);

    void accept() override;

protected:
    // layout: the dialog id, 148 or 180.
    CDlgLogin(int layout, const QString& user, const QString& password, QWidget* parent);

private:
    void Build(int layout);
    void OnInitDialog();

    QString m_user;
    QString m_password;
    QLineEdit* m_userEdit = nullptr;  // 148 only
    CPwdEdit* m_pwdEdit = nullptr;
    std::string m_userBytes;
    SecureBuffer m_passwordBytes;
};
