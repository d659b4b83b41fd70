/*
 * Gives registry-style access to two hives, current user and local machine, which are file-backed
 * stores unless RegistrySetHives supplied others. Most callers pass a section, which is joined to
 * the base key, and RegistryOpenKey turns the result into a heap-allocated handle holding the hive
 * and the full path. The functions that take such a handle consume it: they close it on success
 * and on failure, so it may not be used afterwards. The readers and writers by section are built
 * from these steps. Changing the base key affects later calls, while an open handle keeps its
 * path.
 */
#include "manager/core/lumarkregistry.h"

#include <cstring>
#include <mutex>

#include "platform/regstore.h"
#include "platform/win32codes.h"

namespace {

using platform::ERROR_BUFFER_OVERFLOW;
using platform::ERROR_INVALID_DATA;
using platform::ERROR_INVALID_PARAMETER;
using platform::ERROR_MORE_DATA;
using platform::ERROR_NO_MORE_ITEMS;
using platform::ERROR_SUCCESS;
using platform::REG_DWORD;
using platform::REG_SZ;

// Adapter that lets a platform::RegStore serve as an IRegHive. Arguments and result codes pass
// through unchanged, so the functions below depend on the interface alone.
class FileHive : public IRegHive {
public:
    FileHive(const std::string& path, mode_t mode) : store_(path, mode) {}
    int32_t OpenKey(const std::string& subKey) const override { return store_.OpenKey(subKey); }
    int32_t CreateKey(const std::string& subKey) override { return store_.CreateKey(subKey); }
    int32_t QueryValue(const std::string& subKey, const std::string& name, uint32_t* type, void* data,
                       uint32_t* size) const override {
        return store_.QueryValue(subKey, name, type, data, size);
    }
    int32_t SetValue(const std::string& subKey, const std::string& name, uint32_t type, const void* data,
                     uint32_t size) override {
        return store_.SetValue(subKey, name, type, data, size);
    }
    int32_t DeleteValue(const std::string& subKey, const std::string& name) override {
        return store_.DeleteValue(subKey, name);
    }
    int32_t DeleteKey(const std::string& subKey) override { return store_.DeleteKey(subKey); }
    int32_t EnumKey(const std::string& subKey, uint32_t index, std::string* name) const override {
        return store_.EnumKey(subKey, index, name);
    }

private:
    platform::RegStore store_;
};

// Guards the two hive pointers. It is released before a hive is used, so it does not serialize
// operations on the hive itself.
std::mutex g_hiveLock;
// Null until first use. Shared ownership lets an open key keep its hive alive after
// RegistrySetHives has replaced it.
std::shared_ptr<IRegHive> g_currentUser;
std::shared_ptr<IRegHive> g_localMachine;

// Stays terminated and shorter than its array, which RegistrySetBaseKey ensures by refusing longer
// text.
char g_baseKey[kRegistryBaseKeySize] = "SOFTWARE\\Verolt";

// Without the base the section is the full path, and null becomes the empty path, the hive's root.
std::string SubKeyFor(const char* section, bool withBase) {
    if (withBase) {
        // Zeroed because RegistryBuildSubKey writes nothing when the path is too long, and the
        // buffer is read as a string either way.
        char buffer[kRegistrySubKeySize] = {};
        RegistryBuildSubKey(buffer, section);
        return buffer;
    }
    return section ? section : "";
}

uint32_t LittleEndian32(const uint8_t* b) {
    // The casts come before the shifts: a byte of 0x80 or more promoted to int and shifted by 24
    // would not fit. The bytes 01 02 00 00 give 513.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void PutLittleEndian32(uint8_t* b, uint32_t v) {
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}

// Creates or opens the key for writing (RegCreateKeyEx) and sets one value.
bool WriteValue(RegRoot root, const char* section, const char* name, uint32_t type, const void* data,
                uint32_t size) {
    // An empty name is allowed and passed on; only null is refused.
    if (!name) return false;
    auto hive = RegistryHive(root);
    if (!hive) return false;
    // No section: the hive's root itself.
    const std::string subKey = section && *section ? SubKeyFor(section, true) : std::string();
    if (hive->CreateKey(subKey) != ERROR_SUCCESS) return false;
    return hive->SetValue(subKey, name, type, data, size) == ERROR_SUCCESS;
}

// The 4-byte query of the DWORD readers: 0 and the type on success.
int32_t QueryFourBytes(const IRegHive& hive, const std::string& subKey, const char* name, uint32_t* type,
                       uint32_t* value) {
    // Starts at zero so that a value shorter than four bytes leaves the upper part zero: a single
    // byte 05 reads as 5. On failure *value is not touched.
    uint8_t bytes[4] = {};
    uint32_t size = sizeof bytes;
    *type = 0;
    const int32_t rc = hive.QueryValue(subKey, name ? name : "", type, bytes, &size);
    if (rc == ERROR_SUCCESS) *value = LittleEndian32(bytes);
    return rc;
}

}  // namespace

std::unique_ptr<IRegHive> MakeFileHive(const std::string& path, unsigned fileMode) {
    return std::make_unique<FileHive>(path, static_cast<mode_t>(fileMode));
}

// Passing null for a hive makes the next RegistryHive call create the file-backed one again.
void RegistrySetHives(std::shared_ptr<IRegHive> currentUser, std::shared_ptr<IRegHive> localMachine) {
    std::lock_guard<std::mutex> lock(g_hiveLock);
    g_currentUser = std::move(currentUser);
    g_localMachine = std::move(localMachine);
}

// Creation happens under the lock, so threads asking at the same time share one store. An unknown
// root gives null, which callers must test.
std::shared_ptr<IRegHive> RegistryHive(RegRoot root) {
    std::lock_guard<std::mutex> lock(g_hiveLock);
    if (root == HKEY_CURRENT_USER) {
        // Mode 0600 limits the user's file to its owner; the machine file below uses 0644,
        // readable by everyone.
        if (!g_currentUser) g_currentUser = MakeFileHive(platform::CurrentUserHivePath(), 0600);
        return g_currentUser;
    }
    if (root == HKEY_LOCAL_MACHINE) {
        if (!g_localMachine) g_localMachine = MakeFileHive(platform::LocalMachineHivePath(), 0644);
        return g_localMachine;
    }
    return nullptr;
}

// Frees the handle and with it its share of the hive. A null key is harmless, since delete ignores
// it.
void RegistryCloseKey(HKEY key) { delete key; }

bool RegistrySetBaseKey(const char* text) {
    if (!text) return false;
    const size_t len = std::strlen(text);
    // Equal length is refused too, because the terminator needs a byte. The old base key then
    // stays in force.
    if (len >= kRegistryBaseKeySize) return false;
    std::memcpy(g_baseKey, text, len + 1);
    return true;
}

// Returns 0 once copied, otherwise the length without the terminator. For a 15-character base key,
// a size of 15 returns 15 and a size of 16 succeeds.
int32_t RegistryGetBaseKey(char* buffer, size_t size) {
    const size_t len = std::strlen(g_baseKey);
    if (buffer && len < size) {
        std::memcpy(buffer, g_baseKey, len + 1);
        return 0;
    }
    return static_cast<int32_t>(len);
}

// buffer must hold kRegistrySubKeySize bytes, as no size is passed in. A missing or empty section
// gives the base key alone.
void RegistryBuildSubKey(char* buffer, const char* section) {
    if (!buffer) return;
    const size_t baseLen = std::strlen(g_baseKey);
    const size_t sectionLen = section ? std::strlen(section) : 0;
    // The 2 covers a separator and the terminator. When the path does not fit, the buffer is left
    // as it was and nothing is reported.
    if (sectionLen + baseLen + 2 >= kRegistrySubKeySize) return;
    std::memcpy(buffer, g_baseKey, baseLen);
    size_t at = baseLen;
    if (sectionLen) {
        // Base "A" and base "A\" both give "A\C" for section "C"; an empty base gives just "C",
        // without a leading separator.
        if (baseLen && g_baseKey[baseLen - 1] != '\\') buffer[at++] = '\\';
        std::memcpy(buffer + at, section, sectionLen);
        at += sectionLen;
    }
    buffer[at] = '\0';
}

// On success the caller owns *key and must close it or pass it to a function that does. On failure
// *key is null, so there is nothing to close.
int32_t RegistryOpenKey(RegRoot root, const char* section, uint32_t access, HKEY* key, bool withBase) {
    if (!key) return -1;
    *key = nullptr;
    auto hive = RegistryHive(root);
    if (!hive) return ERROR_INVALID_PARAMETER;
    const std::string subKey = SubKeyFor(section, withBase);
    const int32_t rc = hive->OpenKey(subKey);
    // The hive is moved into the handle, which is fine only because OpenKey above was its last use
    // here.
    if (rc == ERROR_SUCCESS) *key = new RegKey{std::move(hive), subKey, access};
    return rc;
}

int32_t RegistryOpenKeyCU(const char* section, uint32_t access, HKEY* key, bool withBase) {
    return RegistryOpenKey(HKEY_CURRENT_USER, section, access, key, withBase);
}

int32_t RegistryOpenKeyLM(const char* section, uint32_t access, HKEY* key, bool withBase) {
    return RegistryOpenKey(HKEY_LOCAL_MACHINE, section, access, key, withBase);
}

// Success means the query worked, not that *value was set: for another type it keeps its former
// content, so callers should initialize it.
int32_t RegistryQueryDword(const char* name, uint32_t* value, HKEY key) {
    if (!key) return ERROR_INVALID_PARAMETER;
    uint32_t type = 0;
    uint32_t read = 0;
    const int32_t rc = QueryFourBytes(*key->hive, key->path, name, &type, &read);
    if (rc == ERROR_SUCCESS && type == REG_DWORD && value) *value = read;
    RegistryCloseKey(key);
    return rc;
}

// Consumes the key even when the buffer arguments are rejected.
int32_t RegistryQueryString(const char* name, char* buffer, uint32_t size, HKEY key) {
    if (!key) return ERROR_INVALID_PARAMETER;
    int32_t rc;
    if (!buffer || size == 0) {
        rc = ERROR_INVALID_PARAMETER;
    } else {
        uint32_t type = 0;
        uint32_t got = size;
        rc = key->hive->QueryValue(key->path, name ? name : "", &type, buffer, &got);
        if (rc == ERROR_SUCCESS) {
            // Stored text may lack its terminator, so one is added when there is room. With size
            // 5, "abcd" gets its zero at index 4, while "abcde" fills the buffer without one and
            // is reported as an overflow.
            if (got < size) {
                buffer[got] = '\0';
            } else if (buffer[size - 1] != '\0') {
                rc = ERROR_BUFFER_OVERFLOW;
            } else if (type != REG_SZ) {
                rc = ERROR_INVALID_DATA;
            }
        }
    }
    RegistryCloseKey(key);
    return rc;
}

// subKey is a full path from the hive's root; the base key is not added. A missing key is created
// first.
int32_t RegistrySetValue(RegRoot root, const char* subKey, const char* name, const void* data, uint32_t type,
                         uint32_t size) {
    auto hive = RegistryHive(root);
    if (!hive || !name) return ERROR_INVALID_PARAMETER;
    const std::string path = subKey ? subKey : "";
    const int32_t rc = hive->CreateKey(path);
    if (rc != ERROR_SUCCESS) return rc;
    return hive->SetValue(path, name, type, data, size);
}

// def covers a key that does not open, a value that cannot be read and a value of another type,
// and the caller cannot tell these apart.
uint32_t RegistryReadDword(RegRoot root, const char* section, const char* name, uint32_t def, bool withBase) {
    HKEY key = nullptr;
    if (RegistryOpenKey(root, section, KEY_READ, &key, withBase) != ERROR_SUCCESS) return def;
    uint32_t type = 0;
    uint32_t value = 0;
    const int32_t rc = QueryFourBytes(*key->hive, key->path, name, &type, &value);
    RegistryCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_DWORD ? value : def;
}

uint32_t RegistryReadDwordCU(const char* section, const char* name, uint32_t def) {
    return RegistryReadDword(HKEY_CURRENT_USER, section, name, def, true);
}

uint32_t RegistryReadDwordLM(const char* section, const char* name, uint32_t def) {
    return RegistryReadDword(HKEY_LOCAL_MACHINE, section, name, def, true);
}

// With no section the value is looked up in the base key itself, or in the hive's root when
// withBase is false.
uint32_t RegistryReadRootDwordCU(const char* name, uint32_t def, bool withBase) {
    return RegistryReadDword(HKEY_CURRENT_USER, nullptr, name, def, withBase);
}

uint32_t RegistryReadRootDwordLM(const char* name, uint32_t def, bool withBase) {
    return RegistryReadDword(HKEY_LOCAL_MACHINE, nullptr, name, def, withBase);
}

uint32_t RegistryReadDwordCUthenLM(const char* section, const char* name) {
    uint32_t result = 0;
    HKEY key = nullptr;
    if (RegistryOpenKeyCU(section, KEY_READ, &key, true) == ERROR_SUCCESS) {
        uint32_t type = 0;
        uint32_t value = 0;
        const int32_t rc = QueryFourBytes(*key->hive, key->path, name, &type, &value);
        RegistryCloseKey(key);
        // The current user's value decides whenever it could be read, whatever its type.
        if (rc == ERROR_SUCCESS) return type == REG_DWORD ? value : 0;
    }
    // Reached when the user's key did not open or its value could not be read. If this hive gives
    // no DWORD either, the result is 0.
    if (RegistryOpenKeyLM(section, KEY_READ, &key, true) == ERROR_SUCCESS) {
        uint32_t type = 0;
        uint32_t value = 0;
        const int32_t rc = QueryFourBytes(*key->hive, key->path, name, &type, &value);
        RegistryCloseKey(key);
        if (rc == ERROR_SUCCESS && type == REG_DWORD) result = value;
    }
    return result;
}

bool RegistryWriteDword(RegRoot root, const char* section, const char* name, uint32_t data) {
    uint8_t bytes[4];
    // Stored in the byte order that QueryFourBytes decodes, whatever the host uses.
    PutLittleEndian32(bytes, data);
    return WriteValue(root, section, name, REG_DWORD, bytes, sizeof bytes);
}

bool RegistryWriteDwordLM(const char* section, const char* name, uint32_t data) {
    return RegistryWriteDword(HKEY_LOCAL_MACHINE, section, name, data);
}

// With no section WriteValue goes to the hive's root, not to the base key, so
// RegistryReadRootDwordCU finds this value with withBase false.
bool RegistryWriteRootDwordCU(const char* name, uint32_t data) {
    return RegistryWriteDword(HKEY_CURRENT_USER, nullptr, name, data);
}

int32_t RegistryReadString(RegRoot root, const char* section, const char* name, char* buffer, uint32_t size,
                           const char* def, bool withBase) {
    HKEY key = nullptr;
    int32_t rc = RegistryOpenKey(root, section, KEY_READ, &key, withBase);
    if (rc == ERROR_SUCCESS) {
        // Closes the key in all cases, so there is no close here.
        rc = RegistryQueryString(name, buffer, size, key);
        if (rc == ERROR_SUCCESS) return 0;
    }
    // A default that does not fit is refused; the buffer then stays as it is.
    if (def && buffer && std::strlen(def) < size) std::memcpy(buffer, def, std::strlen(def) + 1);
    // The error code is returned even when the default was copied, so a caller can tell a stored
    // value from a default.
    return rc;
}

int32_t RegistryReadStringCU(const char* section, const char* name, char* buffer, uint32_t size, const char* def) {
    return RegistryReadString(HKEY_CURRENT_USER, section, name, buffer, size, def, true);
}

int32_t RegistryReadStringLM(const char* section, const char* name, char* buffer, uint32_t size, const char* def,
                             bool withBase) {
    return RegistryReadString(HKEY_LOCAL_MACHINE, section, name, buffer, size, def, withBase);
}

int32_t RegistryReadStringCUthenLM(const char* section, const char* name, char* buffer, uint32_t size,
                                   const char* def) {
    // No default is passed here, so def comes into play only after both hives have failed. The
    // code returned is then that of the local machine.
    if (RegistryReadString(HKEY_CURRENT_USER, section, name, buffer, size, nullptr, true) == ERROR_SUCCESS) return 0;
    return RegistryReadString(HKEY_LOCAL_MACHINE, section, name, buffer, size, def, true);
}

// Takes name before section, unlike most functions here. Both have the same type, so swapped
// arguments compile without complaint.
bool RegistryWriteStringCU(const char* name, const char* section, const char* text) {
    if (!text) return false;
    // The data are the text's bytes without a terminating zero.
    return WriteValue(HKEY_CURRENT_USER, section, name, REG_SZ, text, static_cast<uint32_t>(std::strlen(text)));
}

bool RegistryWriteSectionStringCU(const char* section, const char* name, const char* text) {
    return RegistryWriteStringCU(name, section, text);
}

bool RegistryWriteRootStringCU(const char* name, const char* text) {
    return RegistryWriteStringCU(name, nullptr, text);
}

// The key is closed whether or not the deletion worked.
bool RegistryDeleteValue(const char* name, HKEY key) {
    if (!key) return false;
    const bool ok = key->hive->DeleteValue(key->path, name ? name : "") == ERROR_SUCCESS;
    RegistryCloseKey(key);
    return ok;
}

bool RegistryDeleteValueLM(const char* section, const char* name) {
    // Without this test an empty section would resolve to the base key and the value would be
    // deleted there.
    if (!section || !*section) return false;
    HKEY key = nullptr;
    if (RegistryOpenKeyLM(section, KEY_WRITE, &key, true) != ERROR_SUCCESS) return false;
    return RegistryDeleteValue(name, key);
}

// Works depth first: a key is deleted once it has no children left. Paths are absolute, so the
// base key is never added, and an empty path returns success without touching the hive's root.
// After an error the keys already deleted stay deleted.
int32_t RegistryDeleteKeyRecursive(RegRoot root, const char* subKey) {
    if (!subKey || !*subKey) return 0;
    HKEY key = nullptr;
    int32_t rc = RegistryOpenKey(root, subKey, KEY_DELETE_ENUMERATE, &key, false);
    if (rc != ERROR_SUCCESS) return rc;
    for (;;) {
        std::string child;
        // Index 0 every time: each child is gone before the next enumeration.
        rc = key->hive->EnumKey(key->path, 0, &child);
        if (rc == ERROR_SUCCESS && child.size() >= kRegistrySubKeySize) rc = ERROR_MORE_DATA;
        if (rc != ERROR_SUCCESS) break;
        // The child's full path is built from the parent's, as the recursive call opens it from
        // the root again.
        const std::string childPath = key->path + "\\" + child;
        rc = RegistryDeleteKeyRecursive(root, childPath.c_str());
        // Must leave the loop: a child that could not be deleted would come back at index 0
        // forever.
        if (rc != ERROR_SUCCESS) break;
    }
    // Running out of children is the normal end of the loop and the only outcome that lets the key
    // itself go. Any other code is returned as it is.
    if (rc == ERROR_NO_MORE_ITEMS) rc = key->hive->DeleteKey(key->path);
    RegistryCloseKey(key);
    return rc;
}
