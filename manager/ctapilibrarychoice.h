#pragma once
// The administrator's choice of the CT-API library, shared by the diagnosis and the firmware
// download dialogs.
#include <string>

class QLineEdit;
class QWidget;

// Opens the library chooser at the path in the field; a chosen file becomes the path and the
// "CtApi" setting. The field then shows the path in force.
void ChooseCtApiLibrary(QWidget* parent, QLineEdit* field, std::string* path);
