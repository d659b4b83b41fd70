// End-to-end test program: the world is built while the process has one thread, then Qt and
// the test run inside it.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>

#include "manager/lumarkresources.h"
#include "tests/manager_e2e/e2e_env.h"

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    if (!listing) e2e::BuildWorld();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication app(argc, argv);
        InitLumarkResources();
        result = RUN_ALL_TESTS();
    }
    e2e::Env().hosts.clear();  // each host stopped by its pid
    return result;
}
