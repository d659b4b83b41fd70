// Tessaly: finds card terminals on the network and on USB and administers them.
#include <unistd.h>

#include <QApplication>
#include <csignal>
#include <cstdio>

#include "gui/qttranslation.h"
#include "manager/clumarkapp.h"
#include "manager/core/cctapiwrapper.h"
#include "manager/lumarkresources.h"

int main(int, char** argv) {
    // A peer that closes its connection must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // The program takes no options, and Qt's own (a style, a platform, -reverse) are not passed on
    // either: only the program name reaches QApplication.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    InstallQtBaseTranslation(application);
    InitLumarkResources();
    CLumarkApp app;
    app.InitInstance();
    // A firmware packet call that never returned may still run inside a CT-API library: the
    // normal exit would tear down what it uses, so the program ends here at once.
    if (CCtApiWrapper::AbandonedCalls() > 0) {
        std::fflush(nullptr);
        _exit(0);
    }
    return 0;
}
