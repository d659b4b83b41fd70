#include "manager/core/hextext.h"

namespace hextext {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    const size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

bool ParseHex(const std::string& text, std::vector<uint8_t>* out, size_t limit) {
    out->clear();
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        if (j - i != 2) return false;
        const int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0 || out->size() >= limit) return false;
        out->push_back(static_cast<uint8_t>(hi << 4 | lo));
        i = j;
    }
    return !out->empty();
}

size_t CountTokens(const std::string& text) {
    size_t n = 0;
    bool inToken = false;
    for (char c : text) {
        if (c != ' ' && !inToken) ++n;
        inToken = c != ' ';
    }
    return n;
}

}  // namespace hextext
