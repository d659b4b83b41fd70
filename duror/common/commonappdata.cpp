/*
 * Builds paths below the shared data folder by joining the base, two fixed subfolders and a file
 * name.
 */
#include "duror/common/commonappdata.h"

#include <sys/stat.h>

#include <cstdlib>

std::string CommonAppDataDir() {
    const char* env = std::getenv("VEROLT_COMMON_APPDATA");
    if (env != nullptr && env[0] != '\0') return env;
    return kDefaultCommonAppData;
}

std::string CtApiDataFilePath(const char* fileName, bool createFolders) {
    std::string path = CommonAppDataDir();
    path += "/Verolt/";
    // mkdir makes one level per call, so the parent comes first.
    if (createFolders) (void)::mkdir(path.c_str(), 0755);
    path += "CtApi/";
    if (createFolders) (void)::mkdir(path.c_str(), 0755);
    path += fileName != nullptr ? fileName : "";
    return path;
}
