#pragma once
// In-memory form of one registry hive and its .reg text form (used by RegStore).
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

// The key path in canonical spelling: empty components dropped. false for names that cannot be
// stored (control characters).
bool NormalizePath(const std::string& in, std::string* out);
// true when the value name can be stored (no control characters).
bool ValidValueName(const std::string& name);
bool EqualsIgnoringCase(const std::string& a, const std::string& b);

// Tolerant parser: lines it cannot read are skipped.
Hive Parse(const std::string& text);
std::string Serialize(const Hive& hive);

}  // namespace platform::regfile
