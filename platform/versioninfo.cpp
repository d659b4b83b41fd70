#include "platform/versioninfo.h"

namespace platform {

uint32_t GetFileVersionInfoSize(const char*) { return 0; }
bool GetFileVersionInfo(const char*, uint32_t, void*) { return false; }
bool VerQueryValue(const void*, const char*, void**, uint32_t*) { return false; }

}  // namespace platform
