// GoogleTest main of the widget tests: one offscreen QApplication for the whole run.
#include <gtest/gtest.h>

#include <QApplication>

#include "manager/lumarkresources.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    InitLumarkResources();
    return RUN_ALL_TESTS();
}
