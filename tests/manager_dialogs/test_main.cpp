// GoogleTest main of the dialog tests: one offscreen QApplication, with the user's settings, the
// run-time folder and the shared data folder replaced by temporary ones for the whole run.
#include <gtest/gtest.h>

#include <QApplication>
#include <csignal>

#include "manager/lumarkresources.h"
#include "tests/manager_app/apptest.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);  // TLS writes cannot pass MSG_NOSIGNAL; the program ignores it too
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    apptest::TemporaryUserFolders folders;
    if (!folders.ok()) return 1;
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    InitLumarkResources();
    return RUN_ALL_TESTS();
}
