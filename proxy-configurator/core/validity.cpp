/*
 * Judges the connector address, a number typed into the dialog and a whole settings record,
 * answering yes or no; the one thing written is parse_dlg_uint's out value, and that only on
 * success.
 */
#include "proxy-configurator/core/validity.h"

namespace brenvik {

bool announce_address_valid(const std::string& address) {
    if (address.empty() || address[0] == '.') return false;
    for (const char c : address) {
        const bool ok = c == '.' || c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

bool parse_dlg_uint(const std::string& text, uint32_t* out) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) return false;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Tested after each digit, so value is at most 4294967295 before the next step and the
        // 64-bit product cannot overflow, however long the text.
        if (value > 0xFFFFFFFFull) return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

bool settings_valid(const proxy_settings& record, const iface_list& list) {
    bool valid = true;
    if (!record.bind_by_ip && record.bind_interface && iface_list_find(list, *record.bind_interface) < 0) {
        valid = false;
    }
    // The table ends at the row whose name is null; int_target is a member pointer, read only for
    // SETTING_INT rows.
    for (const setting_def* row = setting_defs; row->name; ++row) {
        if (row->type == SETTING_INT && !setting_in_range(row->name, record.*row->int_target)) valid = false;
    }
    if (record.announce_to_address && !announce_address_valid(record.sicct_announce_address.value_or(""))) {
        valid = false;
    }
    return valid;
}

}  // namespace brenvik
