// The long date and time text of the validity dialog and the conversion of certificate times.
#include <gtest/gtest.h>
#include <openssl/asn1.h>

#include <clocale>
#include <string>

#include "manager/core/certvaliditycheck.h"
#include "manager/core/longdatetext.h"

namespace {

struct DateCase {
    UtcTime time;
    const char* text;
};

const DateCase kDates[] = {
    {{2030, 6, 14, 12, 0, 0}, "Friday, June 14, 2030 12:00:00"},
    {{2030, 6, 15, 11, 59, 59}, "Saturday, June 15, 2030 11:59:59"},
    {{2030, 6, 15, 12, 0, 1}, "Saturday, June 15, 2030 12:00:01"},
    {{2031, 6, 15, 12, 0, 0}, "Sunday, June 15, 2031 12:00:00"},
    {{9999, 12, 31, 23, 59, 59}, "Friday, December 31, 9999 23:59:59"},
    {{1950, 1, 1, 0, 0, 0}, "Sunday, January 01, 1950 00:00:00"},
    {{3001, 1, 1, 0, 0, 0}, "Thursday, January 01, 3001 00:00:00"},
    {{1969, 12, 31, 23, 59, 59}, "Wednesday, December 31, 1969 23:59:59"},
    {{2000, 2, 29, 7, 5, 3}, "Tuesday, February 29, 2000 07:05:03"},
    {{1900, 3, 1, 0, 0, 0}, "Thursday, March 01, 1900 00:00:00"},
    {{0, 1, 1, 0, 0, 0}, "Saturday, January 01, 0000 00:00:00"},
    // Fields no calendar has give no text.
    {{2030, 13, 1, 0, 0, 0}, ""},
    {{2030, 0, 1, 0, 0, 0}, ""},
    {{2031, 2, 29, 0, 0, 0}, ""},
    {{1900, 2, 29, 0, 0, 0}, ""},
    {{2030, 6, 15, 24, 0, 0}, ""},
    {{10000, 1, 1, 0, 0, 0}, ""},
};

TEST(LongDateTimeText, Table) {
    for (const auto& c : kDates) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LongDateTimeText(c.time), c.text);
    }
}

// The application sets the locale from the environment; the text must not follow it.
TEST(LongDateTimeText, SameTextUnderAGermanLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "this machine has no de_DE.UTF-8 locale";
    for (const auto& c : kDates) EXPECT_EQ(LongDateTimeText(c.time), c.text);
    std::setlocale(LC_ALL, saved.c_str());
}

std::optional<UtcTime> Convert(const char* text, int type) {
    // Set as raw text, so that times ASN1_TIME_set_string would refuse reach the conversion too.
    ASN1_TIME* t = ASN1_STRING_type_new(type);
    ASN1_STRING_set(t, text, -1);
    std::optional<UtcTime> out = UtcTimeFromAsn1(t);
    ASN1_TIME_free(t);
    return out;
}

TEST(UtcTimeFromAsn1, EveryTimeOpenSslAccepts) {
    const struct {
        const char* text;
        int type;
        std::optional<UtcTime> expected;
    } cases[] = {
        {"691231235959Z", V_ASN1_UTCTIME, UtcTime{1969, 12, 31, 23, 59, 59}},
        {"500101000000Z", V_ASN1_UTCTIME, UtcTime{1950, 1, 1, 0, 0, 0}},
        {"491231235959Z", V_ASN1_UTCTIME, UtcTime{2049, 12, 31, 23, 59, 59}},
        {"99991231235959Z", V_ASN1_GENERALIZEDTIME, UtcTime{9999, 12, 31, 23, 59, 59}},
        {"00010101000000Z", V_ASN1_GENERALIZEDTIME, UtcTime{1, 1, 1, 0, 0, 0}},
        {"30010101000000Z", V_ASN1_GENERALIZEDTIME, UtcTime{3001, 1, 1, 0, 0, 0}},
        {"20301345000000Z", V_ASN1_GENERALIZEDTIME, std::nullopt},
        {"2030061512", V_ASN1_GENERALIZEDTIME, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<UtcTime> got = Convert(c.text, c.type);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(LongDateTimeText(*got), LongDateTimeText(*c.expected));
        }
    }
    EXPECT_EQ(LongDateTimeText(*Convert("691231235959Z", V_ASN1_UTCTIME)), "Wednesday, December 31, 1969 23:59:59");
    EXPECT_FALSE(UtcTimeFromAsn1(nullptr));
}

}  // namespace
