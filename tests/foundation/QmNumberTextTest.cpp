/*
 * Checks that fixed notation gives the same digits as printf in the C locale, whatever locale the
 * process has set. A helper formats into a buffer, confirms that the returned length is the text's
 * length, and serves the table, the random comparison and the locale test. The table also sends
 * its values through the appending form, which must give the same text. The locale test changes
 * process-wide state and puts it back at its end.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <string>

#include "foundation/QmNumberText.h"
#include "foundation/QmString.h"
#include "support/QmCaught.h"

namespace {

std::string Fixed(double value, int decimals, int width = 0)
{
    // The longest text here has a sign, 309 digits, the point and 100 decimals: 411 characters and
    // the terminator.
    char buffer[600];
    const QmULong length = QmFormatFixed(buffer, sizeof buffer, value, decimals, width);
    EXPECT_EQ(std::strlen(buffer), length);
    return buffer;
}

// A numeric locale whose decimal point is not '.', when the system has one installed.
bool SetCommaLocale()
{
    // Locale names differ between systems, so several spellings are tried, and the decimal point
    // is checked as well as the name.
    const char* const names[] = {"de_DE.UTF-8", "de_DE.utf8",  "de_DE",  "fr_FR.UTF-8",
                                 "fr_FR",       "nl_NL.UTF-8", "German", "de"};
    for (const char* name : names)
        if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',')
            return true;
    // A name may have been accepted without bringing a comma, so the C locale is put back before
    // reporting failure.
    std::setlocale(LC_NUMERIC, "C");
    return false;
}

// With this facet, a stream would write 1234.5 with two decimals as 1.234,50, so text made through
// the C++ global locale would show it.
struct CommaNumpunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

}  // namespace

TEST(QmNumberText, FixedNotationLikePrintf)
{
    struct Case {
        double value;
        int decimals;
        int width;
        const char* text;
    };
    const Case cases[] = {
        {1234.567, 10, 21, "      1234.5670000000"},
        {0.5, 10, 0, "0.5000000000"},
        {-12.5, 2, 0, "-12.50"},
        {2.5, 0, 0, "2"},  // ties to even, as printf
        {3.5, 0, 0, "4"},
        {0.125, 2, 0, "0.12"},
        {1e30, 0, 0, "1000000000000000019884624838656"},
        {-0.0, 1, 0, "-0.0"},
        {7, 0, 5, "    7"},
        {123456, 0, 3, "123456"},  // a width below the length pads nothing
        {std::numeric_limits<double>::infinity(), 2, 0, "inf"},
        {-std::numeric_limits<double>::infinity(), 2, 6, "  -inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, Fixed(c.value, c.decimals, c.width));
        QmString s("x=");
        QmAppendFixed(s, c.value, c.decimals, c.width);
        EXPECT_EQ(std::string("x=") + c.text, s.GetCString());
    }
    EXPECT_EQ(309u, Fixed(std::numeric_limits<double>::max(), 0).size());
    EXPECT_EQ(411u, Fixed(-std::numeric_limits<double>::max(), 100).size());
}

TEST(QmNumberText, AgreesWithPrintfInTheCLocaleOnRandomValues)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937_64 random(12);
    std::uniform_real_distribution<double> exponent(-12, 40);
    std::uniform_int_distribution<int> decimals(0, 12);
    for (int i = 0; i < 2000; ++i) {
        const double value = (i % 2 ? -1 : 1) * std::pow(10.0, exponent(random));
        const int d = decimals(random);
        char expected[600];
        std::snprintf(expected, sizeof expected, "%21.*f", d, value);
        ASSERT_EQ(expected, Fixed(value, d, 21)) << value;
    }
}

TEST(QmNumberText, RefusesWhatDoesNotFit)
{
    char buffer[8] = "untouch";
    // "12345.50" has 8 characters and the terminator makes 9. The refusal comes before anything is
    // written, so the old content stays.
    EXPECT_EQ("Number text needs 9 bytes; the buffer holds 8",
              MessageOf([&] { QmFormatFixed(buffer, sizeof buffer, 12345.5, 2); }));
    EXPECT_STREQ("untouch", buffer);
    EXPECT_EQ("12345.50", std::string(buffer, QmFormatFixed(buffer, 9, 12345.5, 2)));
    const char* const range = "Decimals (value=%d) or width (value=%d) out of range";
    char expected[100];
    // 100 decimals are accepted in the table test, so 101 is the first count refused.
    std::snprintf(expected, sizeof expected, range, 101, 0);
    EXPECT_EQ(expected, MessageOf([&] { QmFormatFixed(buffer, sizeof buffer, 1, 101); }));
    std::snprintf(expected, sizeof expected, range, 2, -1);
    EXPECT_EQ(expected, MessageOf([&] {
                  QmString s;
                  QmAppendFixed(s, 1, 2, -1);
              }));
    EXPECT_EQ("null pointer: buffer", MessageOf([&] { QmFormatFixed(nullptr, 10, 1, 2); }));
}

TEST(QmNumberText, IgnoresTheProcessLocale)
{
    const bool commaLocale = SetCommaLocale();
    if (commaLocale) {
        char printed[32];
        std::snprintf(printed, sizeof printed, "%.2f", 1234.5);
        EXPECT_STREQ("1234,50", printed);  // the locale really is in force
    }
    // A locale built with an added facet has no name, so making it global leaves the C locale set
    // above in force, and both commas apply at once. The locale owns the facet and deletes it.
    const std::locale before = std::locale::global(std::locale(std::locale(), new CommaNumpunct));
    EXPECT_EQ("1234.50", Fixed(1234.5, 2));
    QmString s;
    EXPECT_STREQ("-0.125", QmAppendFixed(s, -0.125, 3).GetCString());
    std::locale::global(before);
    std::setlocale(LC_NUMERIC, "C");
    // Without an installed decimal-comma locale only the C++ global locale was exercised.
    RecordProperty("c_locale_with_comma", commaLocale ? "yes" : "no");
}
