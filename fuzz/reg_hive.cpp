// The registry hive parser on a hive file of any bytes, and the writer after it: an unrelated write
// into that file must keep every key and value it held, and the hive written anew into an empty
// file must read back as the same keys and values (nothing lost, nothing turned into a deletion).
#include <cstdint>
#include <string>

#include "platform/regdocument.h"
#include "platform/regfile.h"

namespace {

namespace rf = platform::regfile;

// Every key of a is in b with the same values in the same order.
bool Holds(const rf::Hive& b, const rf::Hive& a) {
    for (const rf::Key& key : a.keys) {
        if (key.path.empty() && key.values.empty()) continue;  // the root exists in every hive
        const rf::Key* other = b.Find(key.path);
        if (!other || other->values.size() < key.values.size()) return false;
        for (size_t v = 0; v < key.values.size(); ++v) {
            const rf::Value& x = key.values[v];
            const rf::Value& y = other->values[v];
            if (!rf::EqualsIgnoringCase(x.name, y.name) || x.type != y.type || x.data != y.data) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const rf::Hive hive = rf::Parse(text);

    platform::RegDocument edited(text);
    const std::string unrelated = "Fuzz\\Unrelated";
    if (!edited.Hive().Find(unrelated)) {
        edited.AddKey(unrelated);
        edited.SetValue(unrelated, rf::Value{"written", 4, {1, 0, 0, 0}});
        if (!Holds(rf::Parse(edited.Text()), hive)) __builtin_trap();
    }

    platform::RegDocument fresh("");
    for (const rf::Key& key : hive.keys) {
        if (!key.path.empty()) fresh.AddKey(key.path);
        for (const rf::Value& value : key.values) fresh.SetValue(key.path, value);
    }
    const rf::Hive again = rf::Parse(fresh.Text());
    if (!Holds(again, hive) || !Holds(hive, again)) __builtin_trap();
    return 0;
}
