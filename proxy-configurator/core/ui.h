#pragma once
// How the configurator talks to its user: failures and notes in message boxes, two Yes/No
// questions, and the file dialogs of export and import. Tests answer these in advance.
#include <cstdint>
#include <optional>
#include <string>

namespace brenvik {

enum class MessageIcon { Error, Information };

class Ui {
public:
    virtual ~Ui() = default;
    // A box without owner.
    virtual void ShowMessage(const std::string& caption, MessageIcon icon, const std::string& text) = 0;
    // Yes/No owned by the main window, caption "Quessel"; true for Yes.
    virtual bool AskYesNo(const std::string& text) = 0;
};

class FilePicker {
public:
    virtual ~FilePicker() = default;
    // Path chosen to save to (overwrite confirmed), or none when cancelled.
    virtual std::optional<std::string> SaveConfFile() = 0;
    // Existing file chosen to open, or none when cancelled.
    virtual std::optional<std::string> OpenConfFile() = 0;
};

inline constexpr size_t kMaxMessageBytes = 1023;

// printf-style text, cut at kMaxMessageBytes on a UTF-8 boundary, shown without owner.
void show_message(Ui& ui, const char* caption, MessageIcon icon, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Cuts text to at most maxBytes without splitting a UTF-8 sequence.
std::string cut_utf8(const std::string& text, size_t maxBytes);

// The system's text for a registry result code, trailing white space removed, or the code as a
// decimal number when there is none. The store's codes are mapped to the matching errno first.
std::string system_error_text(int32_t code);

}  // namespace brenvik
