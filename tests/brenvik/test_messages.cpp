// Message formatting: the 1023-byte cut and the texts for registry result codes.
#include <gtest/gtest.h>

#include "platform/win32codes.h"
#include "proxy-configurator/core/ui.h"
#include "tests/brenvik/fakes.h"

using namespace brenvik;

// Checks that show_message formats its arguments printf-style and cuts the result to
// kMaxMessageBytes without splitting a UTF-8 character, and that system_error_text turns result
// codes into readable causes.
TEST(Messages, FormattedAndCutOnACharacterBoundary) {
    brenvik_test::FakeUi ui;
    show_message(ui, "Error", MessageIcon::Error, "Could not get service status: %d", 5);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Could not get service status: 5");
    EXPECT_EQ(ui.messages[0].caption, "Error");

    const std::string umlauts = std::string(1022, 'a') + "\u00e4\u00e4";  // the first "ä" straddles byte 1023
    show_message(ui, "Info", MessageIcon::Information, "%s", umlauts.c_str());
    // Each ä takes two bytes, so the first fills bytes 1023 and 1024. A plain cut at 1023 would
    // keep half of it, so the text ends at 1022 instead.
    EXPECT_EQ(ui.messages[1].text, std::string(1022, 'a'));
    show_message(ui, "Info", MessageIcon::Information, "%s", std::string(2000, 'b').c_str());
    EXPECT_EQ(ui.messages[2].text.size(), kMaxMessageBytes);
}

TEST(Messages, RegistryCodesNameTheirCause) {
    EXPECT_EQ(system_error_text(platform::ERROR_ACCESS_DENIED), "Permission denied");
    EXPECT_EQ(system_error_text(platform::ERROR_FILE_NOT_FOUND), "No such file or directory");
    EXPECT_EQ(system_error_text(platform::ERROR_REGISTRY_IO_FAILED), "Input/output error");
    // A code without a known text comes back as its decimal number.
    EXPECT_EQ(system_error_text(4711), "4711");
}
