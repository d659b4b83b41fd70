#pragma once
// The application's string table: one id -> UTF-8 text. Messages, command texts (hexadecimal
// APDUs) and captions are looked up here by number; an id the table lacks gives "".
#include <cstddef>
#include <cstdint>
#include <string>

struct StringTableEntry {
    uint32_t id;
    const char* text;
};

class StringTable {
public:
    // The text of id, never null; "" when the table lacks it.
    static const char* Text(uint32_t id);
    static std::string Load(uint32_t id) { return Text(id); }
    static bool Has(uint32_t id);

    // The whole table, sorted by id (for tests and tools).
    static const StringTableEntry* Entries(size_t* count);
};
