#pragma once
// ".conf" text files of the settings: one "key=value" per line, "#" comments in column 1.
#include <string>
#include <vector>

#include "proxy-configurator/core/settings.h"

namespace brenvik {

struct conf_comment {
    std::string key;
    std::string text;
};

// Longest line the reader takes (line end not counted); a longer line is skipped whole.
inline constexpr size_t kConfMaxLine = 511;

// Writes the active rows in table order, every line ending in CR LF. title: header text or nullptr;
// comments: written before the value of the first row with the same key (may be nullptr).
// 1 when written, 0 when the file cannot be created or written.
int conf_write_file(const std::string& path, const proxy_settings& record, const char* title,
                    const std::vector<conf_comment>* comments);

// Merges a file into the record: logfile and bind-interface are released first, every other field
// keeps its value unless the file sets it. LF and CR LF line ends are read.
// 1 when read to its end, 0 when it cannot be opened (nothing changes) or reading stopped early.
int conf_read_file(const std::string& path, proxy_settings& record);

// One "key=value" line (line end already cut) applied to the record; false when it was skipped.
bool conf_apply_line(const std::string& line, proxy_settings& record);

}  // namespace brenvik
