/*
 * Reads the version resource of a program file through the functions bound in the holder, and
 * reports path, file version and whether the company name contains an accepted publisher. The
 * steps build on each other: the block size, the block itself, the fixed version numbers, the
 * translation, and last the company name stored under that translation. A step that fails ends the
 * work and leaves the earlier outputs in place.
 */
#include "duror/common/moduleversion.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "duror/common/clogging.h"
#include "duror/common/cversiondll.h"
#include "platform/exepath.h"

// The maker in two spellings, two former names of the maker, one other publisher. The answer is
// self-declared by the file and never decides trust.
const char* const kAcceptedPublishers[5] = {
    "Verolt", "VEROLT", "Verolt Kartensysteme", "Verolt Terminaltechnik", "Verolt Partnersoftware",
};

namespace {

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

void GetModuleVersionInfoFrom(const char* filePath, const char* reportedPath, CVersionDll& holder, char* path,
                              char* version, bool* publisher) {
    if (!path) return;
    // Done before any lookup, so the caller gets the path even when the file has no version data.
    // Longer paths are cut to 255 characters.
    std::snprintf(path, kModulePathSize, "%s", reportedPath ? reportedPath : "");

    if (!holder.m_pGetFileVersionInfoSize) return;
    const uint32_t size = holder.m_pGetFileVersionInfoSize(filePath);
    if (size == 0) return;
    std::vector<uint8_t> block(size);
    if (!holder.m_pGetFileVersionInfo || !holder.m_pGetFileVersionInfo(filePath, size, block.data())) return;
    if (!holder.m_pVerQueryValue) {
        if (publisher) *publisher = false;
        return;
    }

    void* value = nullptr;
    uint32_t len = 0;
    // The 16 bytes cover the two version words read at offsets 8 and 12.
    if (version && holder.m_pVerQueryValue(block.data(), "\\", &value, &len) && value && len >= 16) {
        const uint8_t* fixed = static_cast<const uint8_t*>(value);
        const uint32_t ms = Le32(fixed + 8);
        const uint32_t ls = Le32(fixed + 12);
        std::snprintf(version, kModuleVersionSize, "%d.%d.%d.%d", int(ms >> 16), int(ms & 0xFFFF), int(ls >> 16),
                      int(ls & 0xFFFF));
    }

    if (!publisher) return;
    *publisher = false;
    value = nullptr;
    len = 0;
    if (!holder.m_pVerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &len) || !value || len < 4)
        return;
    // Just the first translation is used. The bytes 09 04 E4 04 read as 0x04E40409; the low half
    // goes first, giving the key "040904E4".
    const uint32_t translation = Le32(static_cast<const uint8_t*>(value));
    char sub[64];
    std::snprintf(sub, sizeof(sub), "StringFileInfo\\%04X%04X\\CompanyName", unsigned(translation & 0xFFFF),
                  unsigned(translation >> 16));
    value = nullptr;
    len = 0;
    if (!holder.m_pVerQueryValue(block.data(), sub, &value, &len) || !value) return;
    const char* text = static_cast<const char*>(value);
    // len may or may not count a terminator; strnlen stops at whichever end comes first.
    const std::string company(text, strnlen(text, len));
    for (const char* accepted : kAcceptedPublishers) {
        // A case-sensitive substring match, so additions such as a legal form after the name do
        // not matter.
        if (company.find(accepted) != std::string::npos) {
            *publisher = true;
            return;
        }
    }
    char line[128];
    std::snprintf(line, sizeof(line), "DUROR no verolt lib name = %s", company.c_str());
    CLogging::Log(LogLevel::Data, "", line, 0, __FILE__, __LINE__);
}

void GetModuleVersionInfo(char* path, char* version, bool* publisher) {
    if (!path) return;
    CVersionDll holder;
    holder.Load();
    const std::string exe = platform::ExecutablePath();
    GetModuleVersionInfoFrom("/proc/self/exe", exe.c_str(), holder, path, version, publisher);
}
