#pragma once
// The proxy service's settings: one record and one static table of setting descriptions. Every
// registry load, registry store, file import and file export walks the table row by row.
#include <cstdint>
#include <optional>
#include <string>

namespace brenvik {

// Program version: window caption and export header.
inline constexpr const char* kVersionText = "3.5.0.0";

struct proxy_settings {
    int32_t loglevel = 0;
    std::optional<std::string> logfile;
    uint8_t usb_fast_mode = 1;
    uint8_t usb_6283_alt_setup = 0;
    uint8_t bind_by_ip = 0;
    std::optional<std::string> bind_interface;
    uint32_t bind_ip = 0xFFFFFFFFu;  // network byte order
    uint8_t announce_to_address = 0;
    std::optional<std::string> sicct_announce_address;
    int32_t sicct_announce_port = 4742;
    int32_t sicct_announce_interval = 30;
    int32_t hid_packet_delay = 20;
    int32_t https_port = 443;
};

enum setting_type { SETTING_STRING = 0, SETTING_INT = 1, SETTING_BOOL = 2, SETTING_IPV4 = 3 };

struct setting_def {
    const char* name;   // registry value name and .conf key; nullptr ends the table
    setting_type type;
    // The target field; only the member of the row's type is set.
    std::optional<std::string> proxy_settings::*string_target;
    int32_t proxy_settings::*int_target;
    uint8_t proxy_settings::*bool_target;
    uint32_t proxy_settings::*ipv4_target;
    const char* alias;                          // older key name, or nullptr
    uint8_t proxy_settings::*set_on_read;       // or nullptr
    uint8_t proxy_settings::*clear_on_read;     // or nullptr
    int32_t min;
    int32_t max;
};

// 11 rows, then a row without a name.
extern const setting_def setting_defs[];

inline constexpr int kLogLevelCount = 6;
extern const char* const log_level_names[kLogLevelCount];

// Copies every field; the target owns its own texts.
void settings_copy(proxy_settings& target, const proxy_settings& source);
// Unsets logfile and bind-interface.
void settings_free_strings(proxy_settings& record);

// Read rule: the row's key or alias was found.
void apply_read_rule(proxy_settings& record, const setting_def& row);
// Active rule: the row takes part in stores and exports.
bool setting_is_active(const proxy_settings& record, const setting_def& row);

// Whole text a base-10 32-bit integer (leading white space and one sign allowed).
bool parse_int(const char* text, int32_t* out);
// "1", "true", "yes", "y" -> 1; "0", "false", "no", "n" -> 0; case-insensitive, nothing trimmed.
bool parse_bool(const char* text, uint8_t* out);
// True when an INT row named key accepts value. Taken as 64-bit so nothing is narrowed first.
bool setting_in_range(const char* key, int64_t value);
const setting_def* find_setting(const std::string& key);

// Dotted decimal with exactly four parts, network byte order.
bool parse_ipv4(const char* text, uint32_t* out);
std::string format_ipv4(uint32_t addressNet);

// "Verolt Brenvik v3.5.0.0"
std::string generator_title();

// Longest text a STRING setting can hold so that the registry reads it back.
inline constexpr size_t kMaxSettingText = 259;

}  // namespace brenvik
