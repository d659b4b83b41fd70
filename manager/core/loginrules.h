#pragma once
// Rules of the login dialogs without widgets: which characters the password field takes, its
// length limit, which of the two dialogs the settings choose, and the credentials' ISO-8859-1 bytes.
#include <cstddef>
#include <cstdint>
#include <string>

class SecureBuffer;

namespace LoginRules {

// Dialog ids: user name and password, or the password alone (user "admin").
constexpr int kUserAndPasswordDialog = 148;
constexpr int kPasswordDialog = 180;
constexpr const char kDefaultUser[] = "admin";
// The password field's limit set by both dialogs.
constexpr unsigned kPasswordLimit = 12;
// Message box when a field holds a character outside ISO 8859-1.
constexpr int kNotLatin1TextId = 4015;

// Control characters, ASCII letters and digits; nothing at or above 0x80.
bool IsValidChar(uint32_t ch);
// The limit step of a typed character: false when the text would grow beyond limit (0: no limit).
// Backspace (8) and Ctrl+Backspace (127) remove one character when nothing is selected; any other
// character that is no control character replaces the selection.
bool WithinLimit(uint32_t ch, int textLength, int selectionLength, unsigned limit);
// Both steps, as a typed key is checked.
bool AcceptsChar(uint32_t ch, int textLength, int selectionLength, unsigned limit);

// Dialog for a "SetAdminName" value: 148 when not 0, else 180.
int ChooseDialog(uint32_t setAdminName);
// The same for the value of the settings (current user, then machine).
int DialogFromSettings();

// Whether every UTF-16 unit is at most U+00FF (a surrogate never is).
bool FitsLatin1(const char16_t* text, size_t n);
// One byte per character; false (out cleared) when a character does not fit.
bool ToLatin1(const char16_t* text, size_t n, std::string* out);
bool ToLatin1(const char16_t* text, size_t n, SecureBuffer* out);

}  // namespace LoginRules
