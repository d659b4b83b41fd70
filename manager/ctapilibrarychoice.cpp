#include "manager/ctapilibrarychoice.h"

#include <QLineEdit>

#include "manager/core/lumarksettings.h"
#include "manager/uiservices.h"

void ChooseCtApiLibrary(QWidget* parent, QLineEdit* field, std::string* path) {
    *path = field->text().toStdString();
    IFileDialogs::OpenRequest request;
    request.filters = {QStringLiteral("Dynamic-Link-Libraries (*.so)")};
    request.selectedFilter = request.filters.front();
    request.startPath = QString::fromStdString(*path);
    const QString chosen = FileDialogs().OpenFile(parent, request);
    if (!chosen.isEmpty()) {
        *path = chosen.toStdString();
        LumarkSettings::SetCtApi(*path);
    }
    field->setText(QString::fromStdString(*path));
}
