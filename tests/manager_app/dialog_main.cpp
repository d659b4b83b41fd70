// GoogleTest main of the tests that open Tessaly's main window or run the program: the process
// first moves into a network namespace of its own (the window starts a discovery), then builds
// one offscreen QApplication.
#include <gtest/gtest.h>

#include <QApplication>

#include "manager/lumarkresources.h"
#include "testing/netns/netns_harness.h"

int main(int argc, char** argv) {
    netns::EnterTestNamespace();  // before any thread exists; tests fail when it failed
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    InitLumarkResources();
    return RUN_ALL_TESTS();
}
