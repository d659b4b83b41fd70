#pragma once
// Three helpers of the firmware download dialog's module that nothing in the program calls.
#include <cstddef>
#include <string>

// Copies n bytes from source to target and gives their number; nothing and 0 without either.
size_t BoundedCopy(void* target, const void* source, size_t n);
// Writes path to "LastFirmwareFileLocation"; true when the file opens for reading.
bool StoreFirmwarePathAndCheck(const std::string& path);
// Blank-separated tokens as the command templates count them: 0 for an empty text, else 1 plus
// the blanks from the third character on (a text of two-character tokens gives their number).
size_t CountTemplateTokens(const std::string& text);
