/*
 * Builds the version block in memory, byte by byte in little-endian order. BuildVersionBlock
 * writes a header with zero placeholders, appends the entries through PutEntry and fills in the
 * count and total size last, when both are known. Padding is measured from the start of the
 * vector, so the vector has to begin with the block header.
 */
#include "platform/versionrecord_format.h"

#include <cstdio>

namespace platform {
namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}

// Overwrites four bytes that must already exist; it does not grow the vector.
void Set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

void Pad4(std::vector<uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

// Both sizes exclude the padding. A 4-byte value with a 23-byte name starting at offset 72 has its
// value at 80 and its name at 84 to 106, then one zero byte, so the next entry starts at 108.
void PutEntry(std::vector<uint8_t>& out, uint16_t kind, const std::string& name, const std::vector<uint8_t>& value) {
    Put16(out, kind);
    Put16(out, static_cast<uint16_t>(name.size()));
    Put32(out, static_cast<uint32_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    Pad4(out);
    out.insert(out.end(), name.begin(), name.end());
    Pad4(out);
}

}  // namespace

std::string VersionTableName(uint16_t language, uint16_t codePage) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%04X%04X", static_cast<unsigned>(language), static_cast<unsigned>(codePage));
    return buf;
}

std::vector<uint8_t> BuildVersionBlock(const VersionRecordFields& fields) {
    std::vector<uint8_t> out;
    out.push_back('V');
    out.push_back('R');
    out.push_back('E');
    out.push_back('C');
    Put16(out, kVersionRecordFormat);
    Put16(out, 0);  // entry count, set below
    Put32(out, 0);  // total size, set below
    uint16_t count = 0;

    if (fields.fixedInfo) {
        // The 13 numbers make 52 bytes; their order is the format, so none may be moved or
        // dropped.
        std::vector<uint8_t> fixed;
        Put32(fixed, kFixedFileInfoSignature);
        Put32(fixed, 0x00010000);  // structure version 1.0
        Put32(fixed, fields.fileVersionMS);
        Put32(fixed, fields.fileVersionLS);
        Put32(fixed, fields.productVersionMS);
        Put32(fixed, fields.productVersionLS);
        Put32(fixed, 0x3F);  // file flags mask
        Put32(fixed, 0);     // file flags
        Put32(fixed, 0);     // file OS: unknown
        Put32(fixed, fields.fileType);
        Put32(fixed, 0);  // subtype
        Put32(fixed, 0);  // date MS
        Put32(fixed, 0);  // date LS
        PutEntry(out, kVersionKindBinary, "", fixed);
        ++count;
    }
    if (!fields.translations.empty()) {
        std::vector<uint8_t> table;
        for (const auto& [language, codePage] : fields.translations) {
            Put16(table, language);
            Put16(table, codePage);
        }
        PutEntry(out, kVersionKindBinary, "VarFileInfo\\Translation", table);
        ++count;
    }
    for (const auto& text : fields.strings) {
        std::vector<uint8_t> value(text.value.begin(), text.value.end());
        // The terminator is part of the value size, so a reader can use the value in place as a C
        // string.
        value.push_back(0);
        PutEntry(out, kVersionKindText, "StringFileInfo\\" + text.table + "\\" + text.name, value);
        ++count;
    }
    // Offsets 6 and 8 are the two placeholders, after the 4-byte magic and the format number.
    out[6] = static_cast<uint8_t>(count & 0xFF);
    out[7] = static_cast<uint8_t>(count >> 8);
    Set32(out, 8, static_cast<uint32_t>(out.size()));
    return out;
}

}  // namespace platform
