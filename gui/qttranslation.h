#pragma once
// Qt's own texts (message-box buttons, file dialogs) in the system's language: the "qtbase"
// catalogue for QLocale::system() from Qt's translations folder.
class QCoreApplication;

// Installs the catalogue for the system locale; false when there is none for it (Qt's English
// texts stay). The translator belongs to the application.
bool InstallQtBaseTranslation(QCoreApplication& application);
