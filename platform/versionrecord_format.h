#pragma once
// Layout of the version record that CMake places into every program (project_add_version_record)
// and that platform/versioninfo.h reads back. All numbers little-endian.
//
//   block header (12 bytes):  "VREC" | format u16 (=1) | entry count u16 | total size u32
//   entries, each 4-aligned:  kind u16 | name size u16 | value size u32 | value | pad | name | pad
//
// kind 0 = binary, 1 = text (UTF-8 with its zero terminator counted in the value size).
// The name is the query path without the leading "\":
//   ""                                    fixed information, 52 bytes in VS_FIXEDFILEINFO order
//   "VarFileInfo\Translation"             4 bytes per entry: language u16, code page u16
//   "StringFileInfo\040704B0\CompanyName" one string value
// Values start 4-aligned from the block's start, so the fixed information can be read in place.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// ELF section that carries the record.
constexpr const char kVersionRecordSection[] = ".verolt.version";

constexpr uint32_t kVersionRecordHeaderSize = 12;
constexpr uint32_t kVersionEntryHeaderSize = 8;
constexpr uint16_t kVersionRecordFormat = 1;
constexpr uint32_t kFixedFileInfoSize = 52;
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr uint16_t kVersionKindBinary = 0;
constexpr uint16_t kVersionKindText = 1;

struct VersionRecordFields {
    bool fixedInfo = true;  // false: the block has no "\" entry
    uint32_t fileVersionMS = 0;
    uint32_t fileVersionLS = 0;
    uint32_t productVersionMS = 0;
    uint32_t productVersionLS = 0;
    uint32_t fileType = 1;  // VFT_APP
    // Written as "VarFileInfo\Translation" when not empty.
    std::vector<std::pair<uint16_t, uint16_t>> translations;  // language, code page
    struct Text {
        std::string table;  // "040704B0": language and code page, 4 hex digits each
        std::string name;   // "CompanyName"
        std::string value;  // UTF-8, without terminator
    };
    std::vector<Text> strings;
};

// "040704B0" for (0x0407, 0x04B0).
std::string VersionTableName(uint16_t language, uint16_t codePage);

// The block as the reader returns it from a file.
std::vector<uint8_t> BuildVersionBlock(const VersionRecordFields& fields);

}  // namespace platform
