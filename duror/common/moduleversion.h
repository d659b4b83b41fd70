#pragma once
// Path and file version of the running program, and whether its publisher is an accepted one.
#include <cstddef>

class CVersionDll;

constexpr size_t kModulePathSize = 256;
constexpr size_t kModuleVersionSize = 24;

// path: room for 256 characters (required). version: room for 24 bytes (optional).
// publisher: optional. Fills what it is given; on failure the caller's contents stay.
void GetModuleVersionInfo(char* path, char* version, bool* publisher);

// The same for the file at filePath with the functions the holder has bound (Load is not called
// here). The path buffer receives reportedPath.
void GetModuleVersionInfoFrom(const char* filePath, const char* reportedPath, CVersionDll& holder, char* path,
                              char* version, bool* publisher);

// The accepted publishers, tested in this order.
extern const char* const kAcceptedPublishers[5];
