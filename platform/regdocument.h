#pragma once
// One hive file's text with the hive it holds. A change edits only the lines it concerns: a changed
// value's line is replaced, a new value goes at the end of its key's section, a new key at the end
// of the file, a deletion removes its own lines. Comments, lines that cannot be read, other keys
// and the line ends (LF or CR LF) stay byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/regfile.h"

namespace platform {

class RegDocument {
public:
    explicit RegDocument(std::string text);

    const std::string& Text() const { return text_; }
    const regfile::Hive& Hive() const { return hive_; }

    // Paths are canonical (regfile::NormalizePath). Each edit returns true when the text changed.
    // A key that does not exist yet gets its own section; its parents need none.
    bool AddKey(const std::string& path);
    // The key must exist (the root always does). An equal value changes nothing; a changed value
    // keeps its name's spelling.
    bool SetValue(const std::string& path, const regfile::Value& value);
    // Removes every line of the value (all of its lines when it was given more than once).
    bool DeleteValue(const std::string& path, const std::string& name);
    // Removes the key's section lines and its value lines; the caller checks that it has no sub-keys.
    // A parent that only this key kept in existence keeps its place with a section line of its own.
    bool DeleteKey(const std::string& path);

private:
    void Reload();
    // The line end of the record ("" at the end of a file without a final line end).
    std::string EndingOf(const regfile::Record& r) const;
    // The line end new lines get after the text before at: that line's own, else the file's first.
    std::string EndingBefore(size_t at) const;
    // Inserts whole lines at a record boundary; a last line without its end gets one first.
    void InsertLines(size_t at, const std::vector<std::string>& lines);
    bool EndsWithEmptyLine() const;
    void AppendSection(const std::string& path, const std::vector<std::string>& lines);
    // Replaces the bytes [begin, end), keeping a byte order mark at the start of the file.
    void Splice(size_t begin, size_t end, const std::string& with);
    bool KeyStaysWithout(const std::string& path, const std::string& removed) const;

    std::string text_;
    std::vector<regfile::Record> records_;
    regfile::Hive hive_;
};

}  // namespace platform
