#include "duror/common/configxml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace ConfigXml {

namespace {

// The parser skips a multi-byte UTF-8 character by its lead byte (up to four bytes) without
// looking for the end of the text: a text cut inside a character must be followed by this many
// zero bytes, or the parser reads past its buffer.
constexpr std::size_t kZeroPadding = 4;

void SetOpenFailure(TiXmlDocument& doc) {
    // ClearError comes first because TinyXML keeps the first error set and ignores later ones.
    doc.ClearError();
    doc.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
}

// Line ends as the library's own file load makes them (CR LF and a lone CR become LF), up to the
// first zero byte, which ends the text there too.
void NormaliseLineEnds(std::vector<char>& text) {
    std::size_t out = 0;
    for (std::size_t in = 0; in < text.size() && text[in] != '\0'; ++in) {
        if (text[in] == '\r') {
            text[out++] = '\n';
            if (in + 1 < text.size() && text[in + 1] == '\n') ++in;
        } else {
            text[out++] = text[in];
        }
    }
    text.resize(out);
}

// Parses text into doc from a buffer of its own with the zero bytes after it; true when the
// document has no error. Without memory for the buffer the text counts as not opened.
bool ParsePadded(TiXmlDocument& doc, const std::vector<char>& text) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[text.size() + kZeroPadding]);
    if (!buffer) {
        SetOpenFailure(doc);
        return false;
    }
    std::copy(text.begin(), text.end(), buffer.get());
    std::fill_n(buffer.get() + text.size(), kZeroPadding, '\0');
    doc.Clear();
    doc.Parse(buffer.get(), nullptr, TIXML_DEFAULT_ENCODING);
    return !doc.Error();
}

}  // namespace

bool ParseText(TiXmlDocument& doc, const std::string& text) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.resize(std::min(buffer.size(), std::strlen(text.c_str())));  // the text ends at a zero byte
    return ParsePadded(doc, buffer);
}

bool LoadFile(TiXmlDocument& doc, const std::string& path) {
    if (path.empty() || path.size() > kMaxPathLength) {
        SetOpenFailure(doc);
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        SetOpenFailure(doc);
        return false;
    }
    // A folder or a device opens too, but has no size the parser could read.
    struct stat st {};
    if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(file);
        SetOpenFailure(doc);
        return false;
    }
    // Read here rather than by the library, whose buffer ends one zero byte after the text.
    std::vector<char> text;
    bool readFailed = false;
    try {
        text.resize(static_cast<std::size_t>(st.st_size));
        const std::size_t got = std::fread(text.data(), 1, text.size(), file);
        readFailed = got != text.size() || std::ferror(file);
    } catch (const std::bad_alloc&) {
        readFailed = true;
    }
    std::fclose(file);
    if (readFailed) {
        SetOpenFailure(doc);
        return false;
    }
    NormaliseLineEnds(text);
    if (text.empty()) {
        doc.ClearError();
        doc.SetError(TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    return ParsePadded(doc, text);
}

const TiXmlNode* ContentNode(const TiXmlNode* parent, const char* name) {
    if (parent == nullptr) return nullptr;
    const TiXmlNode* node = parent->FirstChild(name);
    return (node != nullptr && node->FirstChild() != nullptr) ? node : nullptr;
}

TiXmlNode* ContentNode(TiXmlNode* parent, const char* name) {
    return const_cast<TiXmlNode*>(ContentNode(static_cast<const TiXmlNode*>(parent), name));
}

std::string NodeText(const TiXmlNode* node) {
    if (node == nullptr || node->FirstChild() == nullptr) return std::string();
    const char* value = node->FirstChild()->Value();
    return value != nullptr ? std::string(value) : std::string();
}

std::string Text(const TiXmlNode* parent, const char* name) { return NodeText(ContentNode(parent, name)); }

int32_t ParseInt(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    // Accumulate in 64 bits and stop growing once past the 32-bit range.
    int64_t value = 0;
    const int64_t limit = static_cast<int64_t>(INT32_MAX) + 1;
    while (*p >= '0' && *p <= '9') {
        // "99999999999" grows to 9999999999, is then past the limit and stops growing, which gives
        // 2147483647 in the end. The limit is one above INT32_MAX, the magnitude of INT32_MIN, so
        // "-2147483648" comes out exact.
        if (value <= limit) value = value * 10 + (*p - '0');
        ++p;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

uint16_t ParseLow16(const char* text) {
    // "65537" gives 1 and "-1" gives 65535.
    return static_cast<uint16_t>(static_cast<uint32_t>(ParseInt(text)) & 0xFFFFu);
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void AsciiLowerInPlace(char* text) {
    if (text == nullptr) return;
    for (; *text != '\0'; ++text) *text = AsciiLower(*text);
}

std::string AsciiLower(std::string text) {
    for (char& c : text) c = AsciiLower(c);
    return text;
}

bool EqualsIgnoreCaseAscii(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (AsciiLower(*a) != AsciiLower(*b)) return false;
    }
    // True only if both texts ended together: "ab" against "abc" compares '\0' with 'c'.
    return *a == *b;
}

std::string FormatCut(std::size_t maxLength, const char* format, ...) {
    std::vector<char> buffer(maxLength + 1, '\0');
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    return std::string(buffer.data());
}

int SaveFileReplacing(const TiXmlDocument& doc, const std::string& path) {
    if (path.empty() || path.size() > kMaxPathLength) return ENAMETOOLONG;
    mode_t mode = 0644;
    struct stat old {};
    // Must be read before the rename, which replaces the old file together with its mode.
    if (::stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;

    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    FILE* file = ::fdopen(fd, "w");
    if (file == nullptr) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return err;
    }
    // Cleared so that an older errno is not reported; a stream error that sets none becomes EIO.
    errno = 0;
    doc.SaveFile(file);
    int err = 0;
    if (std::fflush(file) != 0 || std::ferror(file)) err = errno != 0 ? errno : EIO;
    // The data is synced before the rename, so the target's name does not move to content still
    // unwritten. Each step needs the success of those before it, and err keeps the first failure.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    // mkostemp creates the file with mode 0600, hence the explicit mode.
    if (err == 0 && ::fchmod(fd, mode) != 0) err = errno;
    // Runs even after an error, and closes fd as well.
    if (std::fclose(file) != 0 && err == 0) err = errno != 0 ? errno : EIO;
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) ::unlink(temp.c_str());
    return err;
}

}  // namespace ConfigXml
