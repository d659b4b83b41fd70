#include "proxy-configurator/core/settings.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace brenvik {

namespace {

using S = proxy_settings;

constexpr setting_def StringRow(const char* name, std::optional<std::string> S::*t, const char* alias,
                                uint8_t S::*set, uint8_t S::*clear) {
    return {name, SETTING_STRING, t, nullptr, nullptr, nullptr, alias, set, clear, 0, 0};
}
constexpr setting_def IntRow(const char* name, int32_t S::*t, int32_t min, int32_t max) {
    return {name, SETTING_INT, nullptr, t, nullptr, nullptr, nullptr, nullptr, nullptr, min, max};
}
constexpr setting_def BoolRow(const char* name, uint8_t S::*t) {
    return {name, SETTING_BOOL, nullptr, nullptr, t, nullptr, nullptr, nullptr, nullptr, 0, 0};
}
constexpr setting_def Ipv4Row(const char* name, uint32_t S::*t, uint8_t S::*set) {
    return {name, SETTING_IPV4, nullptr, nullptr, nullptr, t, nullptr, set, nullptr, 0, 0};
}

}  // namespace

const setting_def setting_defs[] = {
    StringRow("logfile", &S::logfile, nullptr, nullptr, nullptr),
    IntRow("loglevel", &S::loglevel, 0, 5),
    StringRow("bind-interface", &S::bind_interface, "ifname", nullptr, &S::bind_by_ip),
    Ipv4Row("bind-ip", &S::bind_ip, &S::bind_by_ip),
    BoolRow("usb-fast-mode", &S::usb_fast_mode),
    BoolRow("usb-6283-alt-setup", &S::usb_6283_alt_setup),
    StringRow("sicct-announce-address", &S::sicct_announce_address, "sicct-announce-ip", &S::announce_to_address,
              nullptr),
    IntRow("sicct-announce-port", &S::sicct_announce_port, 0, 65535),
    IntRow("sicct-announce-interval", &S::sicct_announce_interval, 5, 1800),
    IntRow("hid-packet-delay", &S::hid_packet_delay, 0, 1000),
    IntRow("https-port", &S::https_port, 0, 65535),
    {nullptr, SETTING_STRING, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0},
};

const char* const log_level_names[kLogLevelCount] = {"Quiet", "Error", "Warning", "Notice", "Info", "Debug"};

void settings_copy(proxy_settings& target, const proxy_settings& source) { target = source; }

void settings_free_strings(proxy_settings& record) {
    record.logfile.reset();
    record.bind_interface.reset();
}

void apply_read_rule(proxy_settings& record, const setting_def& row) {
    if (row.set_on_read) record.*row.set_on_read = 1;
    if (row.clear_on_read) record.*row.clear_on_read = 0;
}

bool setting_is_active(const proxy_settings& record, const setting_def& row) {
    if (row.set_on_read && record.*row.set_on_read != 1) return false;
    if (row.clear_on_read && record.*row.clear_on_read != 0) return false;
    return true;
}

bool parse_int(const char* text, int32_t* out) {
    if (!text) return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE) return false;
    // Checked before narrowing: a 64-bit result such as 4294967739 must not wrap into range.
    if (value < INT32_MIN || value > INT32_MAX) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

bool parse_bool(const char* text, uint8_t* out) {
    if (!text) return false;
    for (const char* word : {"1", "true", "yes", "y"}) {
        if (strcasecmp(text, word) == 0) {
            *out = 1;
            return true;
        }
    }
    for (const char* word : {"0", "false", "no", "n"}) {
        if (strcasecmp(text, word) == 0) {
            *out = 0;
            return true;
        }
    }
    return false;
}

const setting_def* find_setting(const std::string& key) {
    for (const setting_def* row = setting_defs; row->name; ++row) {
        if (key == row->name) return row;
    }
    return nullptr;
}

bool setting_in_range(const char* key, int64_t value) {
    if (!key) return false;
    const setting_def* row = find_setting(key);
    return row && row->type == SETTING_INT && value >= row->min && value <= row->max;
}

bool parse_ipv4(const char* text, uint32_t* out) {
    in_addr addr{};
    if (!text || inet_pton(AF_INET, text, &addr) != 1) return false;
    *out = addr.s_addr;
    return true;
}

std::string format_ipv4(uint32_t addressNet) {
    in_addr addr{};
    addr.s_addr = addressNet;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr, text, sizeof text);
    return text;
}

std::string generator_title() { return std::string("Verolt Brenvik v") + kVersionText; }

}  // namespace brenvik
