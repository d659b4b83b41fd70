#pragma once
// The .reg text form of one registry hive: its records (line by line) and the hive they hold
// (used by RegDocument and RegStore).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::regfile {

struct Value {
    std::string name;  // "" is the key's default value
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

struct Key {
    std::string path;  // components joined by "\", as first spelled; "" is the root
    std::vector<Value> values;
};

// Keys in file order; every key's parent is present (the root is implicit and may be absent).
struct Hive {
    std::vector<Key> keys;

    Key* Find(const std::string& path);
    const Key* Find(const std::string& path) const;
    // Adds the key and its missing parents; returns the key.
    Key* Add(const std::string& path, bool* created);
    // Direct sub-keys' last components, in order.
    std::vector<std::string> Children(const std::string& path) const;
};

// One logical line of the file: bytes [begin, end) of the text, its line end (and the lines a hex
// value continues on) included.
struct Record {
    enum class Kind { Other, Section, Value };
    Kind kind = Kind::Other;
    size_t begin = 0;
    size_t end = 0;
    std::string path;    // Section: the key it opens (when isKey); Value: the key it belongs to
    bool isKey = false;  // Section: names a key (not a deletion entry or an unreadable header)
    Value value;         // Value: as read
};

// The key path in canonical spelling: empty components dropped. false for names that cannot be
// stored (control characters).
bool NormalizePath(const std::string& in, std::string* out);
// true when the value name can be stored (no control characters).
bool ValidValueName(const std::string& name);
bool EqualsIgnoringCase(const std::string& a, const std::string& b);
// The path's parent ("" for a top-level key).
std::string ParentPath(const std::string& path);

// Tolerant scanner: a line it cannot read is a record of kind Other. Values before any key and
// after a deletion entry ("[-...]") belong to no key and are Other as well.
std::vector<Record> Scan(const std::string& text);
// The hive the records hold: a key's sections merge, a later value of a name wins.
Hive BuildHive(const std::vector<Record>& records);
Hive Parse(const std::string& text);

// The section line that opens the key, without a line end. A path starting with "-" is written as
// "[\-...]", which reads back as the same key and not as a deletion entry.
std::string FormatSection(const std::string& path);
// The value line, without a line end. REG_SZ data are written as quoted text whenever they read
// back byte-exact from it (no zero byte, no line break, valid UTF-8), else as hex(1).
std::string FormatValue(const std::string& name, uint32_t type, const std::vector<uint8_t>& data);

}  // namespace platform::regfile
