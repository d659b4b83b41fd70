#include "manager/core/loginrules.h"

#include "manager/core/lumarksettings.h"
#include "manager/core/securebuffer.h"

namespace LoginRules {

namespace {

bool IsControl(uint32_t ch) { return ch < 0x20 || ch == 0x7F; }

}  // namespace

bool IsValidChar(uint32_t ch) {
    if (ch >= 0x80) return false;
    return IsControl(ch) || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

bool WithinLimit(uint32_t ch, int textLength, int selectionLength, unsigned limit) {
    if (limit == 0) return true;
    int removed = selectionLength;
    if ((ch == 8 || ch == 127) && selectionLength == 0) removed = 1;
    if (!IsControl(ch)) removed -= 1;
    const int length = textLength - removed;
    return !(length >= 0 && static_cast<unsigned>(length) > limit);
}

bool AcceptsChar(uint32_t ch, int textLength, int selectionLength, unsigned limit) {
    return WithinLimit(ch, textLength, selectionLength, limit) && IsValidChar(ch);
}

int ChooseDialog(uint32_t setAdminName) { return setAdminName ? kUserAndPasswordDialog : kPasswordDialog; }

int DialogFromSettings() { return ChooseDialog(LumarkSettings::SetAdminName()); }

bool FitsLatin1(const char16_t* text, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (text[i] > 0xFF) return false;
    return true;
}

bool ToLatin1(const char16_t* text, size_t n, std::string* out) {
    out->clear();
    if (!FitsLatin1(text, n)) return false;
    out->reserve(n);
    for (size_t i = 0; i < n; ++i) out->push_back(static_cast<char>(text[i]));
    return true;
}

bool ToLatin1(const char16_t* text, size_t n, SecureBuffer* out) {
    out->Cleanse();
    if (!FitsLatin1(text, n)) return false;
    out->Reset(n);
    for (size_t i = 0; i < n; ++i) out->Append(static_cast<uint8_t>(text[i]));
    return true;
}

}  // namespace LoginRules
