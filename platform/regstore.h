#pragma once
// Registry hive kept as one typed text file in .reg syntax:
//
//   [SOFTWARE\Verolt\Lumark]
//   "Port"=dword:000001bb
//   "CtApi"="/usr/lib/libctapi.so"
//   "Blob"=hex:01,02,ff
//   "Other"=hex(b):...
//
// Key paths are given without a hive name ("" is the hive's root) and compare ignoring ASCII case.
// Every call reads the file as it is now, without a lock. A change takes the hive's lock file
// ("<hive>.lock" beside it, mode 0600, the hive owner's) within the timing policy's
// registryLockWaitMs (else ERROR_LOCK_VIOLATION), edits only the lines it concerns (every other
// line stays byte for byte), writes a temporary file in the same folder, fsyncs it and renames it
// over the hive, so readers always see a whole file and concurrent writers never lose each other's
// changes.
//
// A quoted string is a REG_SZ of exactly the text's bytes, without a terminator; REG_SZ data with a
// zero byte, a line break or invalid UTF-8 is kept byte-exact in the hex(1) form. A key whose name
// starts with "-" is written as "[\-name]" (a "[-name]" line is a deletion entry and names no key).
// A malformed file never fails a reader: lines it cannot parse are skipped, and kept by changes.
//
// Results are Win32 codes (platform/win32codes.h).
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_QWORD = 11;

class RegStore {
public:
    // path: the hive file; fileMode: its permissions (0600 current user, 0644 local machine).
    // A missing folder is created on the first change (0700 for 0600 hives, else 0755).
    RegStore(std::string path, mode_t fileMode);

    const std::string& Path() const { return path_; }

    // 0 when the key exists (the root always does), 2 when it does not.
    int32_t OpenKey(const std::string& subKey) const;
    // Creates the key and its missing parents. Also checks that the hive can be written, so it
    // fails (5) for a caller that may not change the hive even when the key exists.
    // created (optional): true when the key was new.
    int32_t CreateKey(const std::string& subKey, bool* created = nullptr);
    // RegQueryValueEx rules: type and data optional; with data, *size is the buffer's size on entry;
    // a value larger than that gives 234 (ERROR_MORE_DATA), the buffer untouched. On 0 and 234
    // *size holds the value's size. Missing key or value: 2.
    int32_t QueryValue(const std::string& subKey, const std::string& name, uint32_t* type, void* data,
                       uint32_t* size) const;
    // The key must exist (2 otherwise). name "" is the key's default value (@ in the file).
    int32_t SetValue(const std::string& subKey, const std::string& name, uint32_t type, const void* data,
                     uint32_t size);
    int32_t DeleteValue(const std::string& subKey, const std::string& name);
    // Deletes a key without sub-keys; a key that has sub-keys gives 5, the root 87.
    int32_t DeleteKey(const std::string& subKey);
    // Sub-key and value names by index in file order; 259 (ERROR_NO_MORE_ITEMS) past the end.
    int32_t EnumKey(const std::string& subKey, uint32_t index, std::string* name) const;
    int32_t EnumValue(const std::string& subKey, uint32_t index, std::string* name, uint32_t* type,
                      std::vector<uint8_t>* data) const;

private:
    std::string path_;
    mode_t fileMode_;
};

// $XDG_CONFIG_HOME/verolt/registry.reg (default ~/.config), mode 0600.
std::string CurrentUserHivePath();
// /etc/verolt/registry.reg, mode 0644.
std::string LocalMachineHivePath();
std::unique_ptr<RegStore> OpenCurrentUserStore();
std::unique_ptr<RegStore> OpenLocalMachineStore();

}  // namespace platform
