// Tessaly: finds card terminals on the network and on USB and administers them.
#include <QApplication>
#include <csignal>

#include "manager/clumarkapp.h"
#include "manager/lumarkresources.h"

int main(int argc, char** argv) {
    // A peer that closes its connection must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    InitLumarkResources();
    CLumarkApp app;
    app.InitInstance();
    return 0;
}
