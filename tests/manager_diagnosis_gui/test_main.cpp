// GoogleTest main of the diagnosis dialog tests: temporary XDG folders, one offscreen QApplication,
// SIGPIPE ignored as the program does (TLS writes cannot pass MSG_NOSIGNAL).
#include <gtest/gtest.h>

#include <QApplication>
#include <csignal>

#include "manager/lumarkresources.h"
#include "testing/testfs/testfs.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    testfs::TempDir xdg;
    qputenv("XDG_CONFIG_HOME", xdg.File("config").c_str());
    qputenv("XDG_RUNTIME_DIR", xdg.path().c_str());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    InitLumarkResources();
    return RUN_ALL_TESTS();
}
