// Brenvik: edits, stores, imports and exports the proxy service's settings and controls it.
#include <QApplication>

#include "gui/qttranslation.h"
#include "proxy-configurator/app/brenvik_run.h"

int main(int, char** argv) {
    // The program takes no options. It runs as root, so Qt's own (a plugin path, a platform) are
    // not passed on either: only the program name reaches QApplication.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    InstallQtBaseTranslation(app);
    return brenvik::RunBrenvik(brenvik::ProductionConfig());
}
