// tessaly_screenshot OUT.png: opens Tessaly's main window offscreen, lets the first search run and
// saves a picture of the window. Runs only inside a network namespace made by the harness
// (netns-run), because the window starts a discovery.
#include <QApplication>
#include <QPixmap>
#include <QThread>
#include <cstdio>

#include "manager/clumarkdlg.h"
#include "manager/lumarkresources.h"
#include "testing/netns/netns_harness.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessaly_screenshot OUT.png\n");
        return 2;
    }
    std::string why;
    if (!netns::InHarnessNamespace(&why)) {
        std::fprintf(stderr, "tessaly_screenshot: refusing to run outside a test namespace: %s\n", why.c_str());
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitLumarkResources();
    CLumarkDlg dlg;
    dlg.show();
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    if (!dlg.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "tessaly_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
