/*
 * Formats messages to a bounded length for the Ui and puts registry result codes into words.
 * show_message renders its printf arguments, shortens the result with cut_utf8 and hands it to
 * Ui::ShowMessage. system_error_text goes from store code to errno to the C library's text, and
 * falls back on the number when that yields nothing.
 */
#include "proxy-configurator/core/ui.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win32codes.h"

namespace brenvik {

// With maxBytes 1023 and a two-byte character at 1022 and 1023, text[1023] is a continuation byte,
// so the cut moves back to 1022 and drops the whole character.
std::string cut_utf8(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    // Step back over continuation bytes so the cut falls before a lead byte.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

void show_message(Ui& ui, const char* caption, MessageIcon icon, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring call uses up args, so the writing call needs its own copy.
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (needed > 0) {
        std::vector<char> buffer(static_cast<size_t>(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data(), static_cast<size_t>(needed));
    }
    va_end(again);
    ui.ShowMessage(caption, icon, cut_utf8(text, kMaxMessageBytes));
}

namespace {

// The registry store answers in Win32 codes; their POSIX counterparts name the cause.
int ErrnoOf(int32_t code) {
    switch (code) {
    case platform::ERROR_FILE_NOT_FOUND: return ENOENT;
    case platform::ERROR_ACCESS_DENIED: return EACCES;
    case platform::ERROR_INVALID_DATA: return EINVAL;
    case platform::ERROR_INVALID_PARAMETER: return EINVAL;
    case platform::ERROR_BUFFER_OVERFLOW: return EOVERFLOW;
    case platform::ERROR_MORE_DATA: return EOVERFLOW;
    case platform::ERROR_REGISTRY_IO_FAILED: return EIO;
    default: return 0;
    }
}

}  // namespace

std::string system_error_text(int32_t code) {
    std::string text;
    const int err = ErrnoOf(code);
    if (err != 0) {
        char buffer[1024] = {};
        // This strerror_r returns the text's address, which need not be buffer, so the return
        // value is what counts.
        text = strerror_r(err, buffer, sizeof buffer);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.pop_back();
    }
    if (text.empty()) text = std::to_string(code);
    return text;
}

}  // namespace brenvik
