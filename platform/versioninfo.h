#pragma once
// Version record reader: finds the record section of an ELF file by path and answers the queries
// "\" (fixed information, 52 bytes), "\VarFileInfo\Translation" (4-byte entries: language LE16,
// code page LE16) and "\StringFileInfo\<lang><cp>\<Name>" (zero-terminated UTF-8; len counts the
// terminator). Names match ignoring ASCII case, with or without the leading "\".
#include <cstdint>

namespace platform {

// Size of the file's version block; 0 for a non-ELF, truncated or record-less file.
uint32_t GetFileVersionInfoSize(const char* path);
// Copies the block into the caller's buffer of size bytes; false when it does not fit or is unreadable.
bool GetFileVersionInfo(const char* path, uint32_t size, void* block);
// Points *value into the caller's block; len is the value's size in bytes.
bool VerQueryValue(const void* block, const char* subBlock, void** value, uint32_t* len);

}  // namespace platform
