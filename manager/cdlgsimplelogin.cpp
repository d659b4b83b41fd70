#include "manager/cdlgsimplelogin.h"

#include "manager/core/loginrules.h"

CDlgSimpleLogin::CDlgSimpleLogin(QWidget* parent)
    : CDlgLogin(LoginRules::kPasswordDialog, QString::fromLatin1(LoginRules::kDefaultUser), {}, parent) {}

CDlgSimpleLogin::CDlgSimpleLogin(const QString& password, QWidget* parent)
    : CDlgLogin(LoginRules::kPasswordDialog, QString::fromLatin1(LoginRules::kDefaultUser), password, parent) {}

CDlgSimpleLogin::~CDlgSimpleLogin() = default;
