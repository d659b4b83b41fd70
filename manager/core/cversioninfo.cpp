/*
 * Finds a version resource block through the platform reader and answers queries from it. The
 * loading paths end in TakeBlock, which sets two pointers into block_ and either accepts the whole
 * record or empties the object, so a non-empty object has fixed information and at least one
 * translation. The text queries go through QueryString, which builds a path from the chosen
 * language and code page and copies the value out. The fillers work on a separate string and write
 * back only at the end. Utf8CutLength is the shared rule for shortening text.
 */
#include "manager/core/cversioninfo.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/versioninfo.h"

namespace {

// A root value shorter than this makes TakeBlock reject the whole block.
constexpr uint32_t kFixedInfoMin = 52;
constexpr size_t kQueryPathSize = 128;
constexpr size_t kValueBufferSize = 128;
constexpr size_t kModulePathMax = 260;
// FillText scans from a '%' to the first of these letters. Letters other than s and S are listed
// so the scan stops there: in "%d %s" it ends at d, the "%d" stays text and the first name goes to
// "%s".
constexpr const char kConversionLetters[] = "sScCdiouxXeEfgGnp";

// Reads byte by byte, so neither the alignment of p nor the host's byte order matters.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

// text[cut] is the first byte dropped. For the bytes 61 C3 A9 with limit 2 it is A9, a
// continuation byte, so the cut moves to 1 and the two-byte character goes as a whole.
size_t Utf8CutLength(const char* text, size_t len, size_t limit) {
    if (len <= limit) return len;
    size_t cut = limit;
    // Step back over continuation bytes so that no sequence is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

// The cast picks the module overload; a bare nullptr would fit both Load functions. Inside a
// constructor the call reaches this class's Load, not an override.
CVersionInfo::CVersionInfo() { Load(static_cast<void*>(nullptr)); }

CVersionInfo::CVersionInfo(const char* fileName) {
    if (fileName) LoadFile(fileName);
}

CVersionInfo::~CVersionInfo() = default;

// The two pointers refer to memory owned by block_, so they must be cleared together with it.
void CVersionInfo::Reset() {
    block_.clear();
    block_.shrink_to_fit();
    fixedInfo_ = nullptr;
    translations_ = nullptr;
    translationCount_ = 0;
    currentTranslation_ = 0;
}

bool CVersionInfo::Load(const char* fileName) {
    Reset();
    if (!fileName) return false;
    return LoadFile(fileName);
}

// A dlopen handle is turned into a file path through its link map, and the record is then read
// from that file, not from the mapped image.
bool CVersionInfo::Load(void* module) {
    Reset();
    std::string path = "/proc/self/exe";
    if (module) {
        link_map* map = nullptr;
        if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return false;
        // The main program's entry has no name: it is the executable itself.
        if (map->l_name[0]) path.assign(map->l_name, strnlen(map->l_name, kModulePathMax - 1));
    }
    return LoadFile(path.c_str());
}

bool CVersionInfo::LoadFile(const char* fileName) {
    Reset();
    if (!fileName) return false;
    const uint32_t size = platform::GetFileVersionInfoSize(fileName);
    if (size == 0) return false;
    // Read into a local block first, so a failed read leaves the object empty.
    std::vector<uint8_t> block(size);
    if (!platform::GetFileVersionInfo(fileName, size, block.data())) return false;
    block_ = std::move(block);
    return TakeBlock();
}

bool CVersionInfo::LoadBlock(std::vector<uint8_t> block) {
    Reset();
    if (block.empty()) return false;
    block_ = std::move(block);
    return TakeBlock();
}

// Must run after block_ has its final contents, because the pointers stored here lead into it. Any
// later change to block_ has to go through Reset.
bool CVersionInfo::TakeBlock() {
    void* value = nullptr;
    uint32_t len = 0;
    if (!platform::VerQueryValue(block_.data(), "\\", &value, &len) || len < kFixedInfoMin) {
        Reset();
        return false;
    }
    fixedInfo_ = static_cast<const uint8_t*>(value);
    if (platform::VerQueryValue(block_.data(), "\\VarFileInfo\\Translation", &value, &len)) {
        translations_ = static_cast<const uint8_t*>(value);
        // An entry takes 4 bytes, language first and then code page, so a length of 8 gives 2
        // translations and a trailing remainder is ignored.
        translationCount_ = static_cast<int>(len / 4);
    }
    // Other methods test only IsEmpty before using translations_, so a block without translations
    // may not stay loaded.
    if (translationCount_ <= 0) {
        Reset();
        return false;
    }
    currentTranslation_ = 0;
    return true;
}

bool CVersionInfo::GetTranslation(int index, uint16_t* language, uint16_t* codePage) const {
    if (IsEmpty()) return false;
    // Negative means the current translation, whose index is valid whenever the object is not
    // empty.
    if (index < 0) index = currentTranslation_;
    if (index >= translationCount_) return false;
    if (language) *language = Le16(translations_ + 4 * index);
    if (codePage) *codePage = Le16(translations_ + 4 * index + 2);
    return true;
}

// A negative index is refused here, since elsewhere it stands for the value being set.
bool CVersionInfo::SetCurrentTranslation(int index) {
    if (IsEmpty() || index < 0 || index >= translationCount_) return false;
    currentTranslation_ = index;
    return true;
}

// With exact, only an identical pair counts and -1 reports a miss. Without it, a loaded record
// yields a usable index even when nothing matches; -1 then means an empty object.
int CVersionInfo::FindTranslation(uint16_t language, uint16_t codePage, bool exact) const {
    if (IsEmpty()) return -1;
    if (!exact && translationCount_ == 1) return 0;
    auto lang = [&](int i) { return Le16(translations_ + 4 * i); };
    auto cp = [&](int i) { return Le16(translations_ + 4 * i + 2); };
    auto first = [&](auto test) {
        for (int i = 0; i < translationCount_; ++i)
            if (test(i)) return i;
        return -1;
    };
    int found = first([&](int i) { return lang(i) == language && cp(i) == codePage; });
    if (found >= 0 || exact) return found;
    // Ordered from closest to loosest; each test runs over all translations before the next gets a
    // turn. The mask 0x3FF keeps the primary language: wanted 0x0809 and present 0x0409 both give
    // 9, so they match if the code pages agree. The unary plus turns each lambda into a plain
    // function pointer, giving the list one element type.
    const auto tests = {
        +[](uint16_t l, uint16_t c, uint16_t wl, uint16_t wc) { return (l & 0x3FF) == (wl & 0x3FF) && c == wc; },
        +[](uint16_t l, uint16_t c, uint16_t, uint16_t wc) { return l == 0 && c == wc; },
        +[](uint16_t l, uint16_t c, uint16_t, uint16_t wc) { return l == 0x0409 && c == wc; },
        +[](uint16_t l, uint16_t c, uint16_t, uint16_t wc) { return (l & 0x3FF) == 9 && c == wc; },
        +[](uint16_t, uint16_t c, uint16_t, uint16_t wc) { return c == wc; },
        +[](uint16_t l, uint16_t, uint16_t wl, uint16_t) { return l == wl; },
        +[](uint16_t l, uint16_t, uint16_t wl, uint16_t) { return (l & 0x3FF) == (wl & 0x3FF); },
        +[](uint16_t l, uint16_t, uint16_t, uint16_t) { return l == 0; },
        +[](uint16_t l, uint16_t, uint16_t, uint16_t) { return l == 0x0409; },
        +[](uint16_t l, uint16_t, uint16_t, uint16_t) { return (l & 0x3FF) == 9; },
    };
    for (auto test : tests) {
        found = first([&](int i) { return test(lang(i), cp(i), language, codePage); });
        if (found >= 0) return found;
    }
    // Nothing matched, so the first translation serves.
    return 0;
}

bool CVersionInfo::QueryString(char* buffer, size_t size, const char* name, int index) const {
    if (!buffer) return false;
    if (size > 0) buffer[0] = '\0';
    if (IsEmpty() || !name || !*name || size == 0) return false;
    if (index < 0) index = currentTranslation_;
    if (index >= translationCount_) return false;
    char path[kQueryPathSize];
    // Language 0x0409 with code page 0x04B0 and the name FileVersion gives
    // "\StringFileInfo\040904b0\FileVersion".
    const int n = std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", Le16(translations_ + 4 * index),
                                Le16(translations_ + 4 * index + 2), name);
    if (n < 0) return false;
    void* value = nullptr;
    uint32_t len = 0;
    if (!platform::VerQueryValue(block_.data(), path, &value, &len) || !value) return false;
    const char* text = static_cast<const char*>(value);
    // len bounds the search for the terminator, so a value without one is not read past its end.
    const size_t textLen = strnlen(text, len);
    const size_t cut = Utf8CutLength(text, textLen, size - 1);
    std::memcpy(buffer, text, cut);
    buffer[cut] = '\0';
    return true;
}

// On failure the text is left as QueryString set it, and no reformatting takes place.
bool CVersionInfo::GetFileVersionText(char* buffer, size_t size, int index, bool dotted, int parts) const {
    const bool ok = QueryString(buffer, size, "FileVersion", index);
    if (ok && dotted) FormatVersionText(buffer, size, parts);
    return ok;
}

bool CVersionInfo::GetProductVersionText(char* buffer, size_t size, int index, bool dotted, int parts) const {
    const bool ok = QueryString(buffer, size, "ProductVersion", index);
    if (ok && dotted) FormatVersionText(buffer, size, parts);
    return ok;
}

CVersionInfo::FillResult CVersionInfo::FillText(std::string* text, size_t size, int index,
                                                const std::vector<const char*>& names) const {
    if (!text || size < 1 || IsEmpty()) return FillResult::Failed;
    // The input is only read until the final move, which is what keeps the caller's text intact on
    // an early return.
    const std::string& in = *text;
    const size_t limit = std::min(in.size(), size);  // placeholders are looked for in the first size bytes
    std::string out;
    std::string segment;  // text since the last placeholder, "%%" already reduced
    size_t nextName = 0;
    size_t i = 0;
    while (i < limit) {
        const char c = in[i];
        if (c != '%') {
            segment += c;
            ++i;
            continue;
        }
        if (i + 1 < in.size() && in[i + 1] == '%') {
            // The pair is kept whole and halved only once a placeholder closes the segment: "5%%
            // of %s %%" with the value X becomes "5% of X %%".
            segment += "%%";
            i += 2;
            continue;
        }
        // Everything from '%' to the letter is one placeholder, so the flags and width in "%-10s"
        // vanish with it and the value goes in unpadded.
        size_t j = i + 1;
        while (j < in.size() && !std::strchr(kConversionLetters, in[j])) ++j;
        if (j >= in.size() || (in[j] != 's' && in[j] != 'S')) {
            // No conversion, or one that is not a text: stays as plain text.
            segment += c;
            ++i;
            continue;
        }
        char value[kValueBufferSize];
        // When the names run out, QueryString gets null and leaves an empty value, so the
        // placeholder is removed. A name that is not found has the same effect, which is why the
        // result is not tested.
        const char* name = nextName < names.size() ? names[nextName] : nullptr;
        ++nextName;
        QueryString(value, sizeof value, name, index);
        // The formatted segment: "%%" becomes "%".
        for (size_t k = 0; k < segment.size(); ++k) {
            out += segment[k];
            if (segment[k] == '%' && k + 1 < segment.size() && segment[k + 1] == '%') ++k;
        }
        out += value;
        segment.clear();
        if (out.size() > size - 1) return FillResult::NoFit;
        i = j + 1;
    }
    out += segment;
    // Copies what lies beyond the scanned range unchanged. i never exceeds in.size(), as append
    // requires.
    out.append(in, i, std::string::npos);
    if (out.size() > size - 1) return FillResult::NoFit;
    *text = std::move(out);
    return FillResult::Ok;
}

bool CVersionInfo::FillFormatV(char* buffer, size_t size, int index, const std::vector<const char*>& names) const {
    if (!buffer || size < 1) return false;
    std::string text(buffer, strnlen(buffer, size));
    if (FillText(&text, size, index, names) != FillResult::Ok) return false;
    // After Ok the text has at most size - 1 bytes, so it is copied whole.
    const size_t cut = Utf8CutLength(text.data(), text.size(), size - 1);
    std::memcpy(buffer, text.data(), cut);
    buffer[cut] = '\0';
    return true;
}

// Writing never overtakes reading, so one buffer is enough. With parts 2, "1, 2, 3, 4" stops at
// the second comma and leaves "1.2". Only commas are counted; text without them passes unchanged.
void FormatVersionText(char* text, size_t size, int parts) {
    if (!text || size == 0) return;
    text[size - 1] = '\0';
    size_t out = 0;
    int commas = 0;
    for (size_t in = 0; text[in]; ++in) {
        if (text[in] == ',') {
            ++commas;
            if (parts > 0 && commas >= parts) break;
            text[out++] = '.';
            while (text[in + 1] && std::isspace(static_cast<unsigned char>(text[in + 1]))) ++in;
            continue;
        }
        text[out++] = text[in];
    }
    text[out] = '\0';
}

bool GetDllVersion(void* info, void* module, uint32_t size) {
    if (!info || !module) return false;
    void* symbol = dlsym(module, "DllGetVersion");
    if (!symbol) return false;
    std::memset(info, 0, size);
    // The callee expects its structure size in the first field, so it must be in place before the
    // call.
    if (size >= 4) {
        auto* bytes = static_cast<uint8_t*>(info);
        for (int k = 0; k < 4; ++k) bytes[k] = uint8_t(size >> (8 * k));
    }
    using DllGetVersionFn = int32_t (*)(void*);
    auto fn = reinterpret_cast<DllGetVersionFn>(symbol);
    // The result is an HRESULT, where negative values mean failure.
    return fn(info) >= 0;
}

bool VersionNumber::Format(char* text, size_t size) const {
    if (!text || size == 0) return true;
    const unsigned parts[4] = {Major(), unsigned((value >> 32) & 0xFFFF), unsigned((value >> 16) & 0xFFFF),
                               Revision()};
    // Copied first, because text is both the format and the destination.
    const std::string format(text, strnlen(text, size));
    std::string out;
    int used = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Only integer conversions get a part; the format never reaches printf with another kind.
        size_t j = i + 1;
        while (j < format.size() && std::strchr("-+ #0123456789.", format[j])) ++j;
        // Parts are passed as unsigned int, so '*' or a length modifier, which would call for
        // other arguments, leaves the '%' as text; so does a fifth conversion. The length limit
        // keeps the copy and its terminator within conversion. With parts 1 and 2, "v%u.%02u"
        // gives "v1.02".
        if (j < format.size() && std::strchr("diouxX", format[j]) && used < 4 && j - i < 16) {
            char conversion[20];
            std::memcpy(conversion, format.data() + i, j - i + 1);
            conversion[j - i + 1] = '\0';
            char piece[64];
            std::snprintf(piece, sizeof piece, conversion, parts[used++]);
            out += piece;
            i = j;
        } else {
            out += '%';
        }
    }
    const size_t cut = Utf8CutLength(out.data(), out.size(), size - 1);
    std::memcpy(text, out.data(), cut);
    text[cut] = '\0';
    return true;
}
