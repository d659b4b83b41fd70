// GoogleTest main of the dialog tests: one offscreen QApplication, and the user's settings, the
// run-time folder and the shared data folder replaced by temporary ones for the whole run.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "manager/lumarkresources.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/manager_search_main_XXXXXX";
    if (!mkdtemp(tmpl.data())) return 1;
    const std::string config = tmpl + "/config", runtime = tmpl + "/runtime", data = tmpl + "/appdata";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("VEROLT_COMMON_APPDATA", data.c_str(), 1);

    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication app(argc, argv);
        InitLumarkResources();
        result = RUN_ALL_TESTS();
    }
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return result;
}
