#pragma once
// Registry functions of Tessaly: build the sub-key from the base key "SOFTWARE\Verolt", open,
// read and write values of the current user's and the machine's hive. Every function opens and
// closes its keys itself; no key lives on between calls. Results follow the Win32 conventions:
// Query/Open and the string readers give an error code (0 success), Read gives a value or the
// default, Write/Delete give true for success.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One hive as the registry functions see it (the platform store, or a fake in tests).
class IRegHive {
public:
    virtual ~IRegHive() = default;
    virtual int32_t OpenKey(const std::string& subKey) const = 0;
    virtual int32_t CreateKey(const std::string& subKey) = 0;
    virtual int32_t QueryValue(const std::string& subKey, const std::string& name, uint32_t* type, void* data,
                               uint32_t* size) const = 0;
    virtual int32_t SetValue(const std::string& subKey, const std::string& name, uint32_t type, const void* data,
                             uint32_t size) = 0;
    virtual int32_t DeleteValue(const std::string& subKey, const std::string& name) = 0;
    virtual int32_t DeleteKey(const std::string& subKey) = 0;
    virtual int32_t EnumKey(const std::string& subKey, uint32_t index, std::string* name) const = 0;
};

// The platform's file-backed hive at path with the given file mode.
std::unique_ptr<IRegHive> MakeFileHive(const std::string& path, unsigned fileMode);

// The two predefined roots.
enum RegRoot : int {
    HKEY_CURRENT_USER = 1,
    HKEY_LOCAL_MACHINE = 2,
};

// Replaces the hives behind the roots (tests, or a program that keeps them elsewhere). A null hive
// restores the platform default of that root on next use.
void RegistrySetHives(std::shared_ptr<IRegHive> currentUser, std::shared_ptr<IRegHive> localMachine);
std::shared_ptr<IRegHive> RegistryHive(RegRoot root);

constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_DELETE_ENUMERATE = 0x10008;  // DELETE | KEY_ENUMERATE_SUB_KEYS

constexpr size_t kRegistryBaseKeySize = 260;  // 259 characters plus terminator
constexpr size_t kRegistrySubKeySize = 400;

// An open key: the hive it lives in and its path.
struct RegKey {
    std::shared_ptr<IRegHive> hive;
    std::string path;
    uint32_t access = 0;
};
using HKEY = RegKey*;

void RegistryCloseKey(HKEY key);

// Base key
bool RegistrySetBaseKey(const char* text);
int32_t RegistryGetBaseKey(char* buffer, size_t size);
// buffer: kRegistrySubKeySize bytes, zeroed by the caller.
void RegistryBuildSubKey(char* buffer, const char* section);

// Opening and raw queries
int32_t RegistryOpenKey(RegRoot root, const char* section, uint32_t access, HKEY* key, bool withBase);
int32_t RegistryOpenKeyCU(const char* section, uint32_t access, HKEY* key, bool withBase);
int32_t RegistryOpenKeyLM(const char* section, uint32_t access, HKEY* key, bool withBase);
int32_t RegistryQueryDword(const char* name, uint32_t* value, HKEY key);  // closes key
int32_t RegistryQueryString(const char* name, char* buffer, uint32_t size, HKEY key);  // closes key
int32_t RegistrySetValue(RegRoot root, const char* subKey, const char* name, const void* data, uint32_t type,
                         uint32_t size);

// DWORD values
uint32_t RegistryReadDword(RegRoot root, const char* section, const char* name, uint32_t def, bool withBase);
uint32_t RegistryReadDwordCU(const char* section, const char* name, uint32_t def);
uint32_t RegistryReadDwordLM(const char* section, const char* name, uint32_t def);
uint32_t RegistryReadRootDwordCU(const char* name, uint32_t def, bool withBase);
uint32_t RegistryReadRootDwordLM(const char* name, uint32_t def, bool withBase);
uint32_t RegistryReadDwordCUthenLM(const char* section, const char* name);
bool RegistryWriteDword(RegRoot root, const char* section, const char* name, uint32_t data);
bool RegistryWriteDwordLM(const char* section, const char* name, uint32_t data);
bool RegistryWriteRootDwordCU(const char* name, uint32_t data);

// String values
int32_t RegistryReadString(RegRoot root, const char* section, const char* name, char* buffer, uint32_t size,
                           const char* def, bool withBase);
int32_t RegistryReadStringCU(const char* section, const char* name, char* buffer, uint32_t size, const char* def);
int32_t RegistryReadStringLM(const char* section, const char* name, char* buffer, uint32_t size, const char* def,
                             bool withBase);
int32_t RegistryReadStringCUthenLM(const char* section, const char* name, char* buffer, uint32_t size,
                                   const char* def);
bool RegistryWriteStringCU(const char* name, const char* section, const char* text);
bool RegistryWriteSectionStringCU(const char* section, const char* name, const char* text);
bool RegistryWriteRootStringCU(const char* name, const char* text);

// Deleting
bool RegistryDeleteValue(const char* name, HKEY key);  // closes key
bool RegistryDeleteValueLM(const char* section, const char* name);
int32_t RegistryDeleteKeyRecursive(RegRoot root, const char* subKey);
