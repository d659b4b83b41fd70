// Brenvik: edits, stores, imports and exports the proxy service's settings and controls it.
#include <QApplication>

#include "proxy-configurator/app/brenvik_run.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return brenvik::RunBrenvik(brenvik::ProductionConfig());
}
