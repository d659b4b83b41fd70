/*
 * Converts between registry text and a Hive, a flat list of keys with backslash-separated paths
 * and their values. Parse works line by line, joins continued hex lines and puts each value under
 * the most recent key header; a line it cannot use is skipped and does not fail the whole text.
 * Serialize writes the same syntax and picks for each value a form that reads back to the same
 * bytes. Paths and value names are compared without regard to ASCII case.
 */
#include "platform/regfile.h"

#include <cstdio>

namespace platform::regfile {
namespace {

// Only ASCII letters are folded, whatever the locale; bytes of multi-byte UTF-8 characters are
// compared as they are.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool HasControl(const std::string& s) {
    // The bytes are taken as unsigned, because with a signed char every UTF-8 byte from 0x80 up
    // would be below 0x20 and count as a control character.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// "A\B\C" gives "A\B"; a path without a backslash gives "", the root.
std::string Parent(const std::string& path) {
    size_t at = path.rfind('\\');
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void TrimRight(std::string& s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
}

size_t SkipBlanks(const std::string& s, size_t pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    return pos;
}

// Reads a quoted text starting at s[pos] == '"' with \\ and \" escapes; pos ends after the closing quote.
bool ReadQuoted(const std::string& s, size_t* pos, std::string* out) {
    // Works on a local index, so *pos is unchanged when the text turns out to be unterminated.
    size_t i = *pos;
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    out->clear();
    while (i < s.size()) {
        char c = s[i++];
        if (c == '"') {
            *pos = i;
            return true;
        }
        if (c == '\\') {
            // A backslash as the last character has nothing to escape and makes the text invalid.
            // Otherwise the next character is taken literally, whatever it is, so \n gives the
            // letter n.
            if (i >= s.size()) return false;
            c = s[i++];
        }
        out->push_back(c);
    }
    return false;
}

bool ParseHexBytes(const std::string& s, std::vector<uint8_t>* out) {
    out->clear();
    size_t i = SkipBlanks(s, 0);
    // An empty list is valid and gives empty data, as for a value with no bytes. After a comma
    // another byte must follow, so "0a,ff" gives 10 and 255 while "0a," fails.
    if (i == s.size()) return true;
    for (;;) {
        i = SkipBlanks(s, i);
        int hi = i < s.size() ? HexDigit(s[i]) : -1;
        int lo = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<uint8_t>(hi * 16 + lo));
        i = SkipBlanks(s, i + 2);
        if (i == s.size()) return true;
        if (s[i] != ',') return false;
        ++i;
    }
}

// Value data after the "=": "text", dword:xxxxxxxx, hex:.., hex(n):..
bool ParseData(const std::string& s, uint32_t* type, std::vector<uint8_t>* data) {
    // The first characters choose the form. Only trailing blanks may follow the closing quote of a
    // text; the prefixes of the other forms match in either case.
    size_t i = SkipBlanks(s, 0);
    if (i < s.size() && s[i] == '"') {
        std::string text;
        if (!ReadQuoted(s, &i, &text) || SkipBlanks(s, i) != s.size()) return false;
        *type = 1;  // REG_SZ
        data->assign(text.begin(), text.end());
        // The stored data includes the terminator, so "ab" becomes three bytes; QuotedFormFits
        // expects the same when writing.
        data->push_back(0);
        return true;
    }
    std::string rest = s.substr(i);
    auto startsWith = [&](const char* prefix) {
        size_t n = std::char_traits<char>::length(prefix);
        if (rest.size() < n) return false;
        for (size_t k = 0; k < n; ++k)
            if (Lower(rest[k]) != prefix[k]) return false;
        return true;
    };
    if (startsWith("dword:")) {
        std::string digits = rest.substr(6);
        TrimRight(digits);
        // Eight hex digits fill 32 bits exactly, so v cannot lose high bits in the loop.
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t v = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0) return false;
            v = (v << 4) | static_cast<uint32_t>(d);
        }
        *type = 4;  // REG_DWORD
        // Stored little-endian on any host: dword:1f becomes the bytes 1f 00 00 00.
        data->assign({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                      static_cast<uint8_t>(v >> 24)});
        return true;
    }
    if (startsWith("hex:")) {
        *type = 3;  // REG_BINARY
        return ParseHexBytes(rest.substr(4), data);
    }
    if (startsWith("hex(")) {
        size_t close = rest.find("):");
        // The type digits start at index 4. A close at 4 means there are none, and a close at 12
        // means eight, the most that 32 bits can hold.
        if (close == std::string::npos || close == 4 || close > 12) return false;
        uint32_t t = 0;
        for (size_t k = 4; k < close; ++k) {
            int d = HexDigit(rest[k]);
            if (d < 0) return false;
            t = (t << 4) | static_cast<uint32_t>(d);
        }
        *type = t;
        return ParseHexBytes(rest.substr(close + 2), data);
    }
    return false;
}

// Checks the structure of the first n bytes: the lead byte gives a length of 1 to 4, and that many
// bytes less one must follow in the form 10xxxxxx. A sequence cut off at n fails.
bool ValidUtf8(const std::vector<uint8_t>& d, size_t n) {
    size_t i = 0;
    while (i < n) {
        uint8_t c = d[i];
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > n) return false;
        for (size_t k = 1; k < len; ++k)
            if ((d[i + k] & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// REG_SZ data that reads back byte-exact from the quoted form: text plus one terminator.
bool QuotedFormFits(const std::vector<uint8_t>& d) {
    // Without a final zero byte the quoted form would add one on reading. A zero or line break
    // inside the text fails the loop below, so such data is written as hex.
    if (d.empty() || d.back() != 0) return false;
    for (size_t i = 0; i + 1 < d.size(); ++i)
        if (d[i] < 0x20 || d[i] == 0x7F) return false;
    return ValidUtf8(d, d.size() - 1);
}

// Counterpart of ReadQuoted: exactly the two characters that would end or escape the text get a
// backslash.
void AppendQuoted(std::string& out, const char* p, size_t n) {
    out.push_back('"');
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == '\\' || p[i] == '"') out.push_back('\\');
        out.push_back(p[i]);
    }
    out.push_back('"');
}

void AppendHex(std::string& out, const std::vector<uint8_t>& d) {
    char buf[4];
    for (size_t i = 0; i < d.size(); ++i) {
        std::snprintf(buf, sizeof(buf), i == 0 ? "%02x" : ",%02x", d[i]);
        out += buf;
    }
}

// Picks the most readable form that loses nothing. A type 1 value that does not fit the quotes
// goes out as hex(1): and a type 4 value without exactly four bytes as hex(4):, so the type and
// bytes survive a round trip.
void AppendValue(std::string& out, const Value& v) {
    if (v.name.empty()) out.push_back('@');
    else AppendQuoted(out, v.name.data(), v.name.size());
    out.push_back('=');
    if (v.type == 1 && QuotedFormFits(v.data)) {
        AppendQuoted(out, reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1);
    } else if (v.type == 4 && v.data.size() == 4) {
        char buf[16];
        // The top byte is widened to uint32_t first, as it could otherwise be shifted into the
        // sign bit of an int.
        uint32_t x = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<uint32_t>(v.data[3]) << 24);
        std::snprintf(buf, sizeof(buf), "dword:%08x", x);
        out += buf;
    } else if (v.type == 3) {
        out += "hex:";
        AppendHex(out, v.data);
    } else {
        char buf[24];
        std::snprintf(buf, sizeof(buf), "hex(%x):", v.type);
        out += buf;
        AppendHex(out, v.data);
    }
    out.push_back('\n');
}

}  // namespace

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Drops empty parts, so leading, trailing and doubled backslashes disappear: "\A\\B\" becomes
// "A\B". On false, *out is not touched.
bool NormalizePath(const std::string& in, std::string* out) {
    if (HasControl(in)) return false;
    std::string result;
    size_t pos = 0;
    // An index equal to the size is allowed and yields an empty last part; pos then becomes size +
    // 1, which ends the loop.
    while (pos <= in.size()) {
        size_t end = in.find('\\', pos);
        if (end == std::string::npos) end = in.size();
        if (end > pos) {
            if (!result.empty()) result.push_back('\\');
            result.append(in, pos, end - pos);
        }
        pos = end + 1;
    }
    *out = result;
    return true;
}

bool ValidValueName(const std::string& name) { return !HasControl(name); }

Key* Hive::Find(const std::string& path) {
    for (Key& k : keys)
        if (EqualsIgnoringCase(k.path, path)) return &k;
    return nullptr;
}

// Shares the search of the other overload, which does not change the hive, so casting const away
// here modifies nothing.
const Key* Hive::Find(const std::string& path) const { return const_cast<Hive*>(this)->Find(path); }

// Missing parents are added first by recursion, so Add puts them ahead of the new key. A key that
// already exists is returned with the spelling it has, and *created stays false even if the case
// differs.
Key* Hive::Add(const std::string& path, bool* created) {
    if (created) *created = false;
    if (Key* k = Find(path)) return k;
    if (!path.empty()) {
        std::string parent = Parent(path);
        if (!parent.empty()) Add(parent, nullptr);
    }
    keys.push_back(Key{path, {}});
    if (created) *created = true;
    return &keys.back();
}

std::vector<std::string> Hive::Children(const std::string& path) const {
    std::vector<std::string> out;
    for (const Key& k : keys) {
        // The root is skipped because Parent("") is "" too, which would make it a child of itself.
        if (k.path.empty() || !EqualsIgnoringCase(Parent(k.path), path)) continue;
        size_t at = k.path.rfind('\\');
        out.push_back(at == std::string::npos ? k.path : k.path.substr(at + 1));
    }
    return out;
}

Hive Parse(const std::string& text) {
    Hive hive;
    Key* current = nullptr;
    size_t pos = 0;
    // Skips a UTF-8 byte order mark, which would otherwise hide the first line's real first
    // character.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    std::string line;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        line.assign(text, pos, end - pos);
        pos = end + 1;
        TrimRight(line);
        // A hex value may continue on the next line after a trailing backslash.
        while (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos && pos < text.size()) {
            // The backslash goes and the next line's leading blanks are skipped: "hex:01,\"
            // followed by "  02" becomes "hex:01,02".
            line.pop_back();
            end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            std::string next(text, pos, end - pos);
            pos = end + 1;
            TrimRight(next);
            line += next.substr(SkipBlanks(next, 0));
        }
        size_t i = SkipBlanks(line, 0);
        if (i == line.size() || line[i] == ';' || line[i] == '#') continue;
        if (line[i] == '[') {
            // Cleared before the header is checked, so the values below a deletion entry or a
            // malformed header are dropped and do not land in the previous key.
            current = nullptr;
            // Searching from the right lets a key name contain a ']' itself.
            size_t close = line.rfind(']');
            if (close == std::string::npos || close < i + 1) continue;
            std::string name = line.substr(i + 1, close - i - 1);
            std::string path;
            if (!name.empty() && name[0] == '-') continue;  // a deletion entry, not a key
            if (!NormalizePath(name, &path)) continue;
            current = hive.Add(path, nullptr);
            continue;
        }
        // Also passes over any text ahead of the first key header, such as a format line.
        if (current == nullptr) continue;
        std::string name;
        if (line[i] == '@') {
            ++i;
        } else if (!ReadQuoted(line, &i, &name)) {
            continue;
        }
        i = SkipBlanks(line, i);
        if (i >= line.size() || line[i] != '=') continue;
        Value v;
        v.name = name;
        if (!ValidValueName(name) || !ParseData(line.substr(i + 1), &v.type, &v.data)) continue;
        bool replaced = false;
        // A repeated name replaces the earlier value in its place, so the last line wins and a key
        // holds no two names that differ only in case.
        for (Value& old : current->values) {
            if (EqualsIgnoringCase(old.name, v.name)) {
                old = std::move(v);
                replaced = true;
                break;
            }
        }
        if (!replaced) current->values.push_back(std::move(v));
    }
    return hive;
}

std::string Serialize(const Hive& hive) {
    std::string out = "; Registry hive\n";
    for (const Key& k : hive.keys) {
        // The root appears only when it has values, under the header "[]", which Parse reads back
        // as the empty path. Other keys are written even without values, so empty keys are kept.
        if (k.path.empty() && k.values.empty()) continue;
        out += "\n[";
        out += k.path;
        out += "]\n";
        for (const Value& v : k.values) AppendValue(out, v);
    }
    return out;
}

}  // namespace platform::regfile
