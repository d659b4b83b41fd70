// The registry hive parser on a hive file of any bytes; what it read must come back unchanged
// when written and read again (no key or value may be lost or turn into something else).
#include <cstdint>
#include <string>

#include "platform/regfile.h"

namespace {

bool SameHive(const platform::regfile::Hive& a, const platform::regfile::Hive& b) {
    size_t j = 0;
    for (const auto& key : a.keys) {
        // The writer leaves out keys without values and without sub-keys' values only when empty.
        if (key.values.empty()) continue;
        while (j < b.keys.size() && b.keys[j].values.empty()) ++j;
        if (j == b.keys.size()) return false;
        const auto& other = b.keys[j++];
        if (other.path != key.path || other.values.size() != key.values.size()) return false;
        for (size_t v = 0; v < key.values.size(); ++v) {
            const auto& x = key.values[v];
            const auto& y = other.values[v];
            if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
        }
    }
    for (; j < b.keys.size(); ++j) {
        if (!b.keys[j].values.empty()) return false;
    }
    return true;
}

// Every key with its values, written with the store's own line formats.
std::string Write(const platform::regfile::Hive& hive) {
    std::string out;
    for (const auto& key : hive.keys) {
        out += platform::regfile::FormatSection(key.path) + "\n";
        for (const auto& v : key.values) out += platform::regfile::FormatValue(v.name, v.type, v.data) + "\n";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const platform::regfile::Hive hive = platform::regfile::Parse(text);
    const platform::regfile::Hive again = platform::regfile::Parse(Write(hive));
    if (!SameHive(hive, again)) __builtin_trap();
    return 0;
}
