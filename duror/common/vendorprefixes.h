#pragma once
// MAC-address prefixes (first three octets, "XX:XX:XX", upper-case hex) that the access layer
// and the terminal list compare against. All are locally administered prefixes, which no vendor owns.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace VendorPrefixes {

// Length of a prefix text: three two-digit groups joined by ':'.
constexpr std::size_t kPrefixLength = 8;

// The maker's own prefix: tells the maker's network terminals from proxies.
constexpr std::string_view kMakerMacPrefix = "0A:1E:5C";
constexpr std::array<uint8_t, 3> kMakerMacPrefixBytes = {0x0A, 0x1E, 0x5C};

// Terminals whose MAC address begins with one of these are refused by discovery and the mapping.
constexpr std::array<std::string_view, 8> kExcludedVendorPrefixes = {
    "02:3A:7F", "02:B4:11", "06:0C:D2", "06:E5:48",
    "0A:77:9B", "0A:C1:03", "0E:2F:A6", "0E:90:5D",
};

// ASCII-only upper-casing: the process locale (set by the GUI) must not change the comparison.
constexpr char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when the first eight characters of mac, upper-cased, equal an excluded prefix.
// A text shorter than eight characters is never excluded.
constexpr bool IsExcludedVendorMac(std::string_view mac) {
    if (mac.size() < kPrefixLength) return false;
    for (std::string_view prefix : kExcludedVendorPrefixes) {
        bool same = true;
        for (std::size_t i = 0; i < kPrefixLength; ++i) {
            if (AsciiUpper(mac[i]) != prefix[i]) {
                same = false;
                break;
            }
        }
        if (same) return true;
    }
    return false;
}

// The allowed-vendor test of discovery and the mapping: false for an excluded prefix, else true.
constexpr bool IsAllowedVendorMac(std::string_view mac) { return !IsExcludedVendorMac(mac); }

}  // namespace VendorPrefixes
