#pragma once
// Small helpers shared by the readers of the access layer's XML files (duror.xml, the thin-client
// mapping, the reader features): loading, element texts, number conversion, ASCII case, saving.
#include <cstddef>
#include <cstdint>
#include <string>

class TiXmlDocument;
class TiXmlNode;

namespace ConfigXml {

// Longest path a file of the access layer may have; a longer one is never opened (it would be cut
// to another file's name in the fixed buffers these files were made for).
constexpr std::size_t kMaxPathLength = 511;

// Loads path into doc with the library's default encoding detection. A path longer than
// kMaxPathLength, or one that names no regular file, fails like a missing file (could not open).
// The file is read and handed to the parser with zero bytes after its text, so a file cut inside
// a multi-byte character is never read past.
bool LoadFile(TiXmlDocument& doc, const std::string& path);
// Parses an XML text held in memory (up to its first zero byte) the same way.
bool ParseText(TiXmlDocument& doc, const std::string& text);

// The first child node of parent named name when it has a first child (content), else null.
const TiXmlNode* ContentNode(const TiXmlNode* parent, const char* name);
TiXmlNode* ContentNode(TiXmlNode* parent, const char* name);
// The value of that node's first child, or "" when the node is missing or has no content.
std::string Text(const TiXmlNode* parent, const char* name);
// The value of node's first child; "" when node is null or has no child.
std::string NodeText(const TiXmlNode* node);

// Decimal conversion: white space skipped, optional sign, the digits up to the first other
// character (none gives 0). Saturates at the 32-bit signed range instead of overflowing.
int32_t ParseInt(const char* text);
// The low 16 bits of ParseInt.
uint16_t ParseLow16(const char* text);

// ASCII-only case helpers: the process locale must not change what matches.
char AsciiLower(char c);
void AsciiLowerInPlace(char* text);
std::string AsciiLower(std::string text);
bool EqualsIgnoreCaseAscii(const char* a, const char* b);

// printf into a text of at most maxLength characters.
std::string FormatCut(std::size_t maxLength, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Saves doc with the library's printer through a temporary file in the target's folder, synced and
// renamed over the target, so a failed save leaves the old file whole. The new file takes the mode
// of the one it replaces (0644 when there was none). Returns 0 or the errno of the failure.
int SaveFileReplacing(const TiXmlDocument& doc, const std::string& path);

}  // namespace ConfigXml
