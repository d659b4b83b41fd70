// Build-time generator of a program's version record source.
//   version_record_gen --out FILE --symbol NAME --version a.b.c.d [--language N] [--codepage N]
//                      [--no-translation] [--string Name=Value]...
// The generated source holds one const unsigned char array in the record section, marked used and
// retained so that neither the compiler nor the linker drops it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/versionrecord_format.h"

namespace {

bool ParseVersion(const std::string& text, uint32_t* ms, uint32_t* ls) {
    uint32_t parts[4] = {0, 0, 0, 0};
    size_t pos = 0;
    for (int i = 0; i < 4 && pos <= text.size(); ++i) {
        size_t dot = text.find('.', pos);
        std::string part = text.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
        // An empty part covers an empty text, "1..2" and a trailing dot. At most five digits keep
        // strtoul far from overflow, and the digit test excludes signs and blanks, which strtoul
        // would accept.
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos || part.size() > 5) return false;
        unsigned long v = std::strtoul(part.c_str(), nullptr, 10);
        if (v > 0xFFFF) return false;
        parts[i] = static_cast<uint32_t>(v);
        if (dot == std::string::npos) {
            pos = text.size() + 1;
            break;
        }
        pos = dot + 1;
        // A dot after the fourth part means more text follows, even if it is empty.
        if (i == 3) return false;  // a fifth part
    }
    *ms = (parts[0] << 16) | parts[1];
    *ls = (parts[2] << 16) | parts[3];
    return true;
}

std::string DottedVersion(uint32_t ms, uint32_t ls) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%u.%u.%u.%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
    return buf;
}

// Returns 1 so that main can report and set the exit status in one statement.
int Fail(const char* what) {
    std::fprintf(stderr, "version_record_gen: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, symbol = "program_version_record", version;
    // The options are parsed with base 0, so 0x0407 and 1031 mean the same language, while a
    // leading 0 alone means octal.
    unsigned long language = 0x0407, codePage = 0x04B0;
    bool translation = true;
    std::vector<std::pair<std::string, std::string>> strings;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Advances i, so the loop does not take the value for an option.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--no-translation") {
            translation = false;
            continue;
        }
        // Runs before the name is looked at, so an unknown option at the very end is reported as a
        // missing value.
        if ((v = next()) == nullptr) return Fail("missing value");
        if (arg == "--out") out = v;
        else if (arg == "--symbol") symbol = v;
        else if (arg == "--version") version = v;
        else if (arg == "--language") language = std::strtoul(v, nullptr, 0);
        else if (arg == "--codepage") codePage = std::strtoul(v, nullptr, 0);
        else if (arg == "--string") {
            // Splits at the first '=', so the value may contain more: "A=b=c" gives name A and
            // value b=c.
            const char* eq = std::strchr(v, '=');
            if (eq == nullptr) return Fail("--string needs Name=Value");
            strings.emplace_back(std::string(v, eq), std::string(eq + 1));
        } else return Fail("unknown option");
    }
    if (out.empty()) return Fail("--out missing");
    // Checked before the casts below, which would silently cut off higher bits.
    if (language > 0xFFFF || codePage > 0xFFFF) return Fail("language and code page are 16-bit");

    platform::VersionRecordFields fields;
    if (!ParseVersion(version, &fields.fileVersionMS, &fields.fileVersionLS))
        return Fail("version must be a[.b[.c[.d]]] with parts up to 65535");
    fields.productVersionMS = fields.fileVersionMS;
    fields.productVersionLS = fields.fileVersionLS;
    if (translation) fields.translations.emplace_back(static_cast<uint16_t>(language), static_cast<uint16_t>(codePage));
    // Needed even with --no-translation, because the string entries carry the table in their
    // names.
    const std::string table =
        platform::VersionTableName(static_cast<uint16_t>(language), static_cast<uint16_t>(codePage));
    const std::string dotted = DottedVersion(fields.fileVersionMS, fields.fileVersionLS);
    // Values in the usual order; the version texts come from the same version as the numbers.
    const char* order[] = {"CompanyName", "FileDescription", "FileVersion", "LegalCopyright", "ProductName",
                           "ProductVersion"};
    for (const char* name : order) {
        // A --string for either of these two names has no effect: this branch skips it, and the
        // last loop treats the name as known.
        if (std::strcmp(name, "FileVersion") == 0 || std::strcmp(name, "ProductVersion") == 0) {
            fields.strings.push_back({table, name, dotted});
            continue;
        }
        for (const auto& [key, value] : strings)
            if (key == name) fields.strings.push_back({table, key, value});
    }
    // The remaining names follow in command-line order. Repeated names are all written, but
    // VerQueryValue returns the first.
    for (const auto& [key, value] : strings) {
        bool known = false;
        for (const char* name : order) known = known || key == name;
        if (!known) fields.strings.push_back({table, key, value});
    }

    std::vector<uint8_t> block = platform::BuildVersionBlock(fields);
    std::string text = "// Generated at build time: the program's version record.\n";
    // In C++ a const array at namespace scope has internal linkage; this earlier extern
    // declaration makes the symbol visible to other objects.
    text += "extern const unsigned char " + symbol + "[];\n";
    text += "__attribute__((section(\"" + std::string(platform::kVersionRecordSection) +
            "\"), used, retain)) const unsigned char " + symbol + "[] = {";
    for (size_t i = 0; i < block.size(); ++i) {
        char buf[16];
        // The separator precedes each byte, so no comma follows the last one; every 16 bytes a new
        // line starts.
        const char* sep = i == 0 ? "\n    " : i % 16 == 0 ? ",\n    " : ", ";
        std::snprintf(buf, sizeof(buf), "%s0x%02X", sep, block[i]);
        text += buf;
    }
    text += "\n};\n";

    // Written through a temporary file so that an interrupted build never leaves half a source.
    std::string tmp = out + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr) return Fail("cannot write output");
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the expression so that the file is closed even after a short write. It
    // also reports errors that appear only when the buffer is flushed.
    ok = std::fclose(f) == 0 && ok;
    // The rename happens only after a complete write and close, so a failed write leaves an
    // earlier output file as it was.
    if (!ok || std::rename(tmp.c_str(), out.c_str()) != 0) return Fail("cannot write output");
    return 0;
}
