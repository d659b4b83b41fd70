#pragma once
// The machine's shared data folder of the access layer: <base>/Verolt/CtApi/.
// <base> is $VEROLT_COMMON_APPDATA when set and not empty, else /etc. Read anew on every call.
#include <string>

// Default base of the shared data folder.
inline constexpr const char* kDefaultCommonAppData = "/etc";

// The base folder ("/etc" or the environment's replacement), without a trailing slash added.
std::string CommonAppDataDir();

// <base>/Verolt/CtApi/ + fileName. With createFolders, <base>/Verolt and <base>/Verolt/CtApi are
// made (mode 0755) on the way; failures (an existing folder, no rights) are ignored.
std::string CtApiDataFilePath(const char* fileName, bool createFolders);
