#pragma once
// The command texts of the string table: hexadecimal bytes separated by blanks ("80 20 00 01").
// Read strictly, so that a malformed text builds nothing instead of a wrong command.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hextext {

// text without leading and trailing blanks.
std::string Trim(const std::string& text);
// Blank-separated tokens of exactly two hexadecimal digits each, at most limit bytes; false on
// anything else and for a text without a byte.
bool ParseHex(const std::string& text, std::vector<uint8_t>* out, size_t limit);
// Number of blank-separated tokens.
size_t CountTokens(const std::string& text);

}  // namespace hextext
