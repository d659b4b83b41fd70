#pragma once
// The login dialog that asks for the password alone (180); the user name stays "admin".
#include "manager/cdlglogin.h"

class CDlgSimpleLogin : public CDlgLogin {
    Q_OBJECT
public:
    explicit CDlgSimpleLogin(QWidget* parent = nullptr);
    CDlgSimpleLogin(const QString& password, QWidget* parent);
    ~CDlgSimpleLogin() override;
};
