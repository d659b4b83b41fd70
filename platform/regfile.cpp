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
    size_t i = SkipBlanks(s, 0);
    if (i < s.size() && s[i] == '"') {
        std::string text;
        if (!ReadQuoted(s, &i, &text) || SkipBlanks(s, i) != s.size()) return false;
        *type = 1;  // REG_SZ: exactly the text's bytes, no terminator
        data->assign(text.begin(), text.end());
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
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t v = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0) return false;
            v = (v << 4) | static_cast<uint32_t>(d);
        }
        *type = 4;  // REG_DWORD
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

// REG_SZ data that reads back byte-exact from the quoted form: no zero byte, no line break, UTF-8.
bool QuotedFormFits(const std::vector<uint8_t>& d) {
    for (uint8_t c : d)
        if (c == 0 || c == '\n' || c == '\r') return false;
    return ValidUtf8(d, d.size());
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

std::string ParentPath(const std::string& path) {
    size_t at = path.rfind('\\');
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

Key* Hive::Find(const std::string& path) {
    for (Key& k : keys)
        if (EqualsIgnoringCase(k.path, path)) return &k;
    return nullptr;
}

// Shares the search of the other overload, which does not change the hive, so casting const away
// here modifies nothing.
const Key* Hive::Find(const std::string& path) const { return const_cast<Hive*>(this)->Find(path); }

Key* Hive::Add(const std::string& path, bool* created) {
    if (created) *created = false;
    if (Key* k = Find(path)) return k;
    if (!path.empty()) {
        std::string parent = ParentPath(path);
        if (!parent.empty()) Add(parent, nullptr);
    }
    keys.push_back(Key{path, {}});
    if (created) *created = true;
    return &keys.back();
}

std::vector<std::string> Hive::Children(const std::string& path) const {
    std::vector<std::string> out;
    for (const Key& k : keys) {
        if (k.path.empty() || !EqualsIgnoringCase(ParentPath(k.path), path)) continue;
        size_t at = k.path.rfind('\\');
        out.push_back(at == std::string::npos ? k.path : k.path.substr(at + 1));
    }
    return out;
}

std::vector<Record> Scan(const std::string& text) {
    std::vector<Record> records;
    bool inKey = false;  // the last section line named a key
    std::string keyPath;
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    size_t begin = 0;  // the first record holds the byte order mark
    std::string line;
    auto nextLine = [&](std::string* out) {
        const size_t newline = text.find('\n', pos);
        const size_t stop = newline == std::string::npos ? text.size() : newline;
        out->assign(text, pos, stop - pos);
        pos = newline == std::string::npos ? text.size() : newline + 1;
        TrimRight(*out);
    };
    while (pos < text.size()) {
        Record r;
        r.begin = begin;
        nextLine(&line);
        // A hex value may continue on the next line after a trailing backslash.
        while (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos && pos < text.size()) {
            line.pop_back();
            std::string next;
            nextLine(&next);
            line += next.substr(SkipBlanks(next, 0));
        }
        r.end = begin = pos;
        size_t i = SkipBlanks(line, 0);
        if (i == line.size() || line[i] == ';' || line[i] == '#') {
            records.push_back(std::move(r));
            continue;
        }
        if (line[i] == '[') {
            r.kind = Record::Kind::Section;
            inKey = false;
            size_t close = line.rfind(']');
            if (close != std::string::npos && close >= i + 1) {
                std::string name = line.substr(i + 1, close - i - 1);
                // "[-...]" is a deletion entry, not a key; "[\-...]" is the key "-...".
                if ((name.empty() || name[0] != '-') && NormalizePath(name, &keyPath)) {
                    inKey = true;
                    r.isKey = true;
                    r.path = keyPath;
                }
            }
            records.push_back(std::move(r));
            continue;
        }
        std::string name;
        bool ok = inKey;
        if (ok && line[i] == '@') ++i;
        else if (ok) ok = ReadQuoted(line, &i, &name);
        if (ok) i = SkipBlanks(line, i);
        ok = ok && i < line.size() && line[i] == '=' && ValidValueName(name) &&
             ParseData(line.substr(i + 1), &r.value.type, &r.value.data);
        if (ok) {
            r.kind = Record::Kind::Value;
            r.path = keyPath;
            r.value.name = std::move(name);
        }
        records.push_back(std::move(r));
    }
    return records;
}

Hive BuildHive(const std::vector<Record>& records) {
    Hive hive;
    for (const Record& r : records) {
        if (r.kind == Record::Kind::Section && r.isKey) hive.Add(r.path, nullptr);
        if (r.kind != Record::Kind::Value) continue;
        Key* key = hive.Add(r.path, nullptr);
        bool replaced = false;
        for (Value& old : key->values) {
            if (EqualsIgnoringCase(old.name, r.value.name)) {
                old = r.value;
                replaced = true;
                break;
            }
        }
        if (!replaced) key->values.push_back(r.value);
    }
    return hive;
}

Hive Parse(const std::string& text) { return BuildHive(Scan(text)); }

std::string FormatSection(const std::string& path) {
    std::string out = "[";
    if (!path.empty() && path[0] == '-') out.push_back('\\');
    out += path;
    out.push_back(']');
    return out;
}

std::string FormatValue(const std::string& name, uint32_t type, const std::vector<uint8_t>& data) {
    std::string out;
    if (name.empty()) out.push_back('@');
    else AppendQuoted(out, name.data(), name.size());
    out.push_back('=');
    if (type == 1 && QuotedFormFits(data)) {
        AppendQuoted(out, reinterpret_cast<const char*>(data.data()), data.size());
    } else if (type == 4 && data.size() == 4) {
        char buf[16];
        uint32_t x = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
        std::snprintf(buf, sizeof(buf), "dword:%08x", x);
        out += buf;
    } else if (type == 3) {
        out += "hex:";
        AppendHex(out, data);
    } else {
        char buf[24];
        std::snprintf(buf, sizeof(buf), "hex(%x):", type);
        out += buf;
        AppendHex(out, data);
    }
    return out;
}

}  // namespace platform::regfile
