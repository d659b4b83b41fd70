// brenvik-demo: the configurator against temporary locations, for the demo and manual tries.
//   brenvik-demo --hive FILE --block NAME [--screenshot PNG]
// The service manager is reached through DBUS_SYSTEM_BUS_ADDRESS (the stand-in's private bus).
#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <string>

#include "proxy-configurator/app/brenvik_run.h"
#include "proxy-configurator/app/mainwindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    brenvik::BrenvikConfig config = brenvik::ProductionConfig();
    std::string screenshot;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--hive") config.hivePath = argv[i + 1];
        else if (key == "--block") config.blockNames = {argv[i + 1]};
        else if (key == "--screenshot") screenshot = argv[i + 1];
    }
    if (config.hivePath == brenvik::ProductionConfig().hivePath) {
        std::fprintf(stderr, "brenvik-demo: give --hive with a temporary hive file\n");
        return 2;
    }
    if (!screenshot.empty()) {
        config.onShown = [screenshot](brenvik::MainWindow& window) {
            // A few polls first, so the service state and binding are shown.
            QTimer::singleShot(2500, &window, [&window, screenshot] {
                const bool saved = window.grab().save(QString::fromStdString(screenshot));
                std::printf("brenvik-demo: screenshot %s%s\n", screenshot.c_str(), saved ? "" : " failed");
                QCoreApplication::quit();
            });
        };
    }
    return brenvik::RunBrenvik(config);
}
