// Tessaly: finds card terminals on the network and on USB and administers them.
#include <unistd.h>

#include <QApplication>
#include <csignal>
#include <cstdio>

#include "manager/clumarkapp.h"
#include "manager/core/cctapiwrapper.h"
#include "manager/lumarkresources.h"

int main(int argc, char** argv) {
    // A peer that closes its connection must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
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
