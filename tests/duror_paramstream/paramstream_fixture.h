#pragma once
// Hex texts for the parameter stream's blocks, and the stream's bytes as such a text.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "duror/common/cparameterstream.h"
#include "tests/duror_core/bytes.h"

// "61 62 63" -> {0x61, 0x62, 0x63}; anything but hex digits separates.
inline Bytes Hex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i < text.size();) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

inline std::string ToHex(const uint8_t* p, size_t n) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        out += b;
    }
    return out;
}

inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

// The stream's serialised block ("<refused>" when Serialize fails).
inline std::string Serialized(const CParameterStream& s) {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    if (!s.Serialize(&block, &size)) return "<refused>";
    std::string hex = ToHex(block, size);
    std::free(block);
    return hex;
}
