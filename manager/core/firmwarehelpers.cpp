#include "manager/core/firmwarehelpers.h"

#include <cstdio>
#include <cstring>

#include "manager/core/lumarksettings.h"

size_t BoundedCopy(void* target, const void* source, size_t n) {
    if (!target || !source) return 0;
    std::memmove(target, source, n);
    return n;
}

bool StoreFirmwarePathAndCheck(const std::string& path) {
    LumarkSettings::SetLastFirmwareFileLocation(path);
    std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

size_t CountTemplateTokens(const std::string& text) {
    if (text.empty()) return 0;
    size_t n = 1;
    for (size_t i = 2; i < text.size(); ++i) n += text[i] == ' ';
    return n;
}
