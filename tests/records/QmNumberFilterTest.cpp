/*
 * Pins down how a number becomes display text, how such text is read back, and how the filter's
 * settings are stored as ini lines and as bytes. Small helpers wrap the buffer-based FilterValue
 * calls so that a test can compare strings, and others build filters with chosen settings. Most
 * tests configure a filter through its setters and then compare its output. The storage tests
 * write the settings, check the exact form, and read them into another filter. The locale test
 * changes state of the whole process and puts the numeric locale to "C" at its end.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/QmBlob.h"
#include "foundation/QmIniSection.h"
#include "foundation/QmNullProgress.h"
#include "records/QmNumberFilter.h"
#include "support/QmCaught.h"

namespace {

std::string Show(const QmNumberFilter& filter, double value, QmShort size = 64)
{
    // Eight extra '#' bytes follow the size the filter is told about. They must still be '#' after
    // the call, which shows an overrun of up to eight bytes.
    std::string buffer(static_cast<std::size_t>(size) + 8, '#');
    filter.FilterValue(buffer.data(), size, value);
    // Nothing beyond the buffer is touched.
    EXPECT_EQ(std::string(8, '#'), buffer.substr(static_cast<std::size_t>(size)));
    // Going through c_str() ends the result at the first NUL, so the untouched '#' bytes after the
    // text don't reach the comparison.
    return buffer.c_str();
}

std::string ShowLong(const QmNumberFilter& filter, QmLong value)
{
    // The QmLong argument selects the integer overload. It has its own missing value and treats
    // zero differently from the double overload, so a test must not swap this helper for Show.
    char buffer[64];
    return filter.FilterValue(buffer, sizeof buffer, value);
}

std::string ShowShort(const QmNumberFilter& filter, QmShort value)
{
    char buffer[64];
    return filter.FilterValue(buffer, sizeof buffer, value);
}

// A filter read from an empty section: no rounding, no decimals, no fixed width (length 0).
QmNumberFilter ReadFrom(QmIniSection section)
{
    QmNumberFilter filter;
    filter.Read(section, theNullProgress());
    return filter;
}

// Settings other than the two arguments stay as the constructor left them: no separator, no fixed
// width, no leading zero. A rounding of 0 means that surplus decimals are cut off.
QmNumberFilter Plain(QmShort decimals, QmShort rounding)
{
    QmNumberFilter filter;
    filter.SetDecimalPlaces(decimals);
    filter.SetRoundingPlace(rounding);
    return filter;
}

std::string Bytes(const QmBlob& blob)
{
    return std::string(blob.GetData(), blob.GetSize());
}

}  // namespace

TEST(QmNumberFilter, ConstructedAndEmptySectionSettings)
{
    const QmNumberFilter made;
    EXPECT_EQ(QmFilter::NumberFilter, made.GetFilterType());
    EXPECT_STREQ("QmNumberFilter", made.GetRegistryIndex());
    // A constructed filter has two decimals but rounds at place 1, the units. So 1234.567 first
    // becomes 1235 and then gets ".00", and 0.5 goes up to 1.
    EXPECT_EQ("1235.00", Show(made, 1234.567));
    EXPECT_EQ("1.00", Show(made, 0.5));
    EXPECT_EQ("-1234.00", ShowLong(made, -1234));
    EXPECT_EQ("77.00", ShowShort(made, 77));

    // Settings read from an empty section differ from the constructed ones: rounding place 0 cuts
    // instead of rounding, so even 1234.999 shows as 1234.
    const QmNumberFilter read = ReadFrom(QmIniSection("[Field1]"));
    EXPECT_EQ("1234", Show(read, 1234.567));
    EXPECT_EQ("1234", Show(read, 1234.999));
    EXPECT_EQ(0, read.GetFixWidthLength());
    // Copying such a filter runs the width check.
    EXPECT_EQ("Fix width length out of the range", MessageOf([&] { QmNumberFilter copy(read); }));
    EXPECT_EQ("Fix width length out of the range",
              MessageOf([&] { std::unique_ptr<QmFilter> clone(read.Clone()); }));
}

TEST(QmNumberFilter, DecimalsZerosAndSigns)
{
    QmNumberFilter filter = Plain(2, 0);
    EXPECT_EQ(".25", Show(filter, 0.25));
    // The sign is decided after the digits are cut: -0.004 has only zeros left at two decimals, so
    // no minus appears.
    EXPECT_EQ(".00", Show(filter, -0.004));
    EXPECT_EQ("12.34", Show(filter, 12.3456));  // dropped, not rounded
    EXPECT_EQ(".00", ShowLong(filter, 0));
    filter.SetLeadingZero(true);
    EXPECT_EQ("0.25", Show(filter, 0.25));
    EXPECT_EQ("0.00", Show(filter, -0.004));
    // The leading zero applies to a double but not to an integer zero, which keeps the form ".00".
    EXPECT_EQ(".00", ShowLong(filter, 0));
    filter.SetSuppressZero(true);
    EXPECT_EQ("", ShowLong(filter, 0));
    // Suppression also looks at the digits that would be shown, not at the value passed in, so
    // -0.004 gives an empty text while 0.25 is unaffected.
    EXPECT_EQ("", Show(filter, -0.004));
    EXPECT_EQ("0.25", Show(filter, 0.25));

    QmNumberFilter sign = Plain(2, 0);
    EXPECT_EQ("-12.50", Show(sign, -12.5));
    sign.SetNegativeSignPlacement(QmNumberFilter::SignAfter);
    EXPECT_EQ("12.50-", Show(sign, -12.5));
    sign.SetNegativeSignPlacement(QmNumberFilter::SignParentheses);
    EXPECT_EQ("(12.50)", Show(sign, -12.5));
    sign.SetPrefixVars("$");
    sign.SetSuffixVars(" USD");
    // Prefix and suffix go outside the sign, so the parentheses enclose just the number.
    EXPECT_EQ("$(12.50) USD", Show(sign, -12.5));
    EXPECT_EQ("$12.50 USD", Show(sign, 12.5));
    // The setter accepts an unknown placement. The error comes when a negative value is formatted,
    // so 12.5 still works here and -12.5 throws.
    sign.SetNegativeSignPlacement(9);
    EXPECT_EQ("$12.50 USD", Show(sign, 12.5));
    EXPECT_EQ("Invalid negative sign placement", MessageOf([&] { Show(sign, -12.5); }));
}

TEST(QmNumberFilter, RoundingPlaces)
{
    struct Case {
        double value;
        QmShort decimals;
        QmShort rounding;
        const char* text;
    };
    // Place 1 is the units, 2 the tens, 3 the hundreds; -1 is the first decimal, -2 the second.
    // Halves go away from zero, so -2.5 gives -3. At place 3, 62.5 is over half of a hundred and
    // gives 100; at place 4, 12.5 falls to 0. Carries may lengthen the number, as 9.96 to 10.0.
    // The double nearest 0.995 lies slightly below it, yet 1.00 is required, so the exact stored
    // value must not decide the half.
    const Case cases[] = {
        {1234.5, 0, 1, "1235"},
        {1234.49, 0, 1, "1234"},
        {999.5, 0, 1, "1000"},
        {1234.5, 0, 2, "1230"},
        {1235, 0, 2, "1240"},
        {62.5, 0, 3, "100"},
        {12.5, 0, 4, "0"},
        {1.25, 1, -1, "1.3"},
        {1.24, 1, -1, "1.2"},
        {0.995, 2, -2, "1.00"},
        {-2.5, 0, 1, "-3"},
        {9.96, 1, -1, "10.0"},
        {0.00000000004, 3, -12, ".000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, Show(Plain(c.decimals, c.rounding), c.value));
    }
    // Integers have no decimals to round at the units; rounding at the tens works.
    EXPECT_EQ("1235", ShowLong(Plain(0, 1), 1235));
    // The last digit 5 is half of ten and moves away from zero in both integer overloads: 1235
    // gives 1240 and -1235 gives -1240.
    EXPECT_EQ("1240", ShowLong(Plain(0, 2), 1235));
    EXPECT_EQ("-1240", ShowShort(Plain(0, 2), -1235));
}

TEST(QmNumberFilter, SeparatorsAndFixedWidth)
{
    QmNumberFilter filter = Plain(2, 0);
    filter.SetThousandSeparator(true);
    EXPECT_EQ("1,234,567.89", Show(filter, 1234567.891));
    EXPECT_EQ("123.00", Show(filter, 123));
    EXPECT_EQ("-1,000.00", Show(filter, -1000));

    QmNumberFilter fixed = Plain(2, 0);
    // The width counts digits, not the point or the sign. For 12.50 there are four digits, so four
    // zeros are added to reach 8, and the text is nine characters long, or ten with a minus.
    fixed.SetFixWidthVars(true, 8, QmNumberFilter::FillLeft, '0');
    EXPECT_EQ("000012.50", Show(fixed, 12.5));
    EXPECT_EQ("-000012.50", Show(fixed, -12.5));
    fixed.SetFixWidthVars(true, 8, QmNumberFilter::FillRight, '0');
    EXPECT_EQ("12.500000", Show(fixed, 12.5));
    // -1234.50 has six digits and cannot fit a width of 3, so asterisks of that width replace the
    // whole text, sign included.
    fixed.SetFixWidthVars(true, 3, QmNumberFilter::FillRight, ' ');
    EXPECT_EQ("***", Show(fixed, -1234.5));

    // The length limit and the fill side are checked even when fixed width is being switched off.
    EXPECT_EQ("Fix width length out of the range",
              MessageOf([&] { fixed.SetFixWidthVars(false, 33, 1, ' '); }));
    EXPECT_EQ("Fix width length out of the range",
              MessageOf([&] { fixed.SetFixWidthVars(true, 0, 1, ' '); }));
    EXPECT_EQ("Invalid fill side", MessageOf([&] { fixed.SetFixWidthVars(false, 5, 3, ' '); }));
    // Without fixed width the other settings are not taken.
    fixed.SetFixWidthVars(false, 20, QmNumberFilter::FillLeft, 'x');
    // The 3 and the blank come from the last accepted call with fixed width on. Neither the
    // refused calls nor the one with false changed them.
    EXPECT_EQ(3, fixed.GetFixWidthLength());
    EXPECT_EQ(' ', fixed.GetFillChar());
}

TEST(QmNumberFilter, MissingValuesAndWhatDoesNotFit)
{
    QmNumberFilter filter;
    filter.SetMissingString("n/a");
    // Each numeric type has its own missing value: -1e30 for double and the lowest value for the
    // two integer types. The QmLong one is written as a subtraction because 2147483648 does not
    // fit a 32-bit int literal.
    EXPECT_EQ("n/a", Show(filter, -1e30));
    EXPECT_EQ("n/a", ShowLong(filter, -2147483647 - 1));
    EXPECT_EQ("n/a", ShowShort(filter, -32768));
    // A missing string that is too long is cut to the buffer rather than replaced by asterisks:
    // size 3 leaves two characters and the NUL.
    EXPECT_EQ("n/", Show(filter, -1e30, 3));

    // A text exactly as long as the buffer becomes fixed-width-length asterisks, cut to fit.
    EXPECT_EQ("12.00", Show(filter, 12, 6));
    EXPECT_EQ("****", Show(filter, 12, 5));
    EXPECT_EQ("**********", Show(filter, 123456789, 11));

    // Huge magnitudes, long prefixes and widths stay inside the caller's buffer.
    EXPECT_EQ("**********", Show(filter, 1e300, 64));
    const std::string digits = Show(Plain(0, 0), 1e300, 400);  // all digits when there is room
    EXPECT_EQ(301u, digits.size());
    EXPECT_EQ('1', digits[0]);
    EXPECT_EQ("*******", Show(filter, std::numeric_limits<double>::max(), 8));
    // This prefix stays set for the rest of the test. At size 4 the ten asterisks shrink to three
    // plus the NUL.
    filter.SetPrefixVars(std::string(500, 'p').c_str());
    EXPECT_EQ("***", Show(filter, 1, 4));
    EXPECT_EQ("**********", Show(filter, std::numeric_limits<double>::infinity()));
    EXPECT_EQ("**********", Show(filter, std::nan("")));

    char one[1] = {'x'};
    filter.FilterValue(one, 1, 5.0);
    EXPECT_EQ('\0', one[0]);
    EXPECT_EQ("Buffer size (value=0) must be at least 1",
              MessageOf([&] { filter.FilterValue(one, 0, 5.0); }));
    EXPECT_EQ("Null buffer", MessageOf([&] { filter.FilterValue(nullptr, 10, 5.0); }));
}

TEST(QmNumberFilter, UnfilterValue)
{
    const QmNumberFilter filter;
    EXPECT_EQ(12.5, filter.UnfilterValue("12.5"));
    // Empty text stands for a missing value and gives the same -1e30 that FilterValue shows as the
    // missing string.
    EXPECT_EQ(-1e30, filter.UnfilterValue(""));
    EXPECT_EQ(-3, filter.UnfilterValue(" -3"));
    EXPECT_EQ(1500, filter.UnfilterValue("1.5e3"));
    // Several of these are forms that FilterValue itself can write, such as separators,
    // parentheses, a prefix or a trailing minus, so reading is not the inverse of every setting.
    // "inf", "nan" and hexadecimal are forms strtod would take. Leading blanks pass but a trailing
    // one does not, and "1e999x" counts as malformed rather than too large.
    for (const char* bad :
         {"1,234", "(12.50)", "$5", "5-", "12.5 ", "inf", "nan", "0x10", "1e999x", "-"}) {
        SCOPED_TRACE(bad);
        try {
            filter.UnfilterValue(bad);
            ADD_FAILURE() << "no exception";
        } catch (QmFilterUninterpretableStringException& e) {
            EXPECT_STREQ("Invalid number", e.GetMessageText());
            EXPECT_STREQ("QmNumberFilter", e.GetSourceClass());
        }
    }
    EXPECT_EQ("Null pointer to the number", MessageOf([&] { filter.UnfilterValue(nullptr); }));
    // Beyond a double's range in either direction; too small a number reads as 0.
    for (const char* huge : {"1e999", "-1e400", " 2e308"})
        EXPECT_EQ("Number is larger then a double", MessageOf([&] { filter.UnfilterValue(huge); }))
            << huge;
    EXPECT_EQ(0, filter.UnfilterValue("1e-999"));
}

TEST(QmNumberFilter, IgnoresTheProcessLocale)
{
    const char* const names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"};
    // setlocale returns null for a locale that is not installed, so the names are tried until one
    // works. If none does, the checks run under the locale already in force.
    for (const char* name : names)
        if (std::setlocale(LC_NUMERIC, name))
            break;
    EXPECT_EQ("1,234.50", [] {
        QmNumberFilter filter = Plain(2, 0);
        filter.SetThousandSeparator(true);
        return Show(filter, 1234.5);
    }());
    EXPECT_EQ(2.5, QmNumberFilter().UnfilterValue("2.5"));
    // The locale belongs to the whole process, so without this later tests would run with a
    // decimal comma.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(QmNumberFilter, IniForm)
{
    QmNumberFilter filter;
    filter.SetMissingString("none");
    filter.SetDecimalPlaces(1);
    filter.SetNegativeSignPlacement(QmNumberFilter::SignParentheses);
    filter.SetFixWidthVars(true, 6, QmNumberFilter::FillLeft, '*');
    filter.SetRoundingPlace(-1);
    filter.SetLeadingZero(true);
    filter.SetSuffixVars("%");
    QmIniSection section("[Field1]");
    filter.Write(section, theNullProgress());
    const char* const expected[][2] = {
        {"Missing String", "none"},
        {"Number Of Decimal Places", "1"},
        {"Negative Sign Placement", "Parenthesis"},
        {"Fix Width", "true"},
        {"Fix Width Length", "6"},
        {"Fill Char", "*"},
        {"Fill Side", "Left"},
        {"Rounding Place", "-1"},
        {"Suppress Zero", "false"},
        {"Leading Zero", "true"},
        {"Thousand Separator", "false"},
        {"Suffix", "%"},
    };
    // This must be an ASSERT, because the loop dereferences twelve lines. Comparing by index also
    // fixes the order in which the keys are written.
    ASSERT_EQ(12, section.GetNumLines());  // the empty prefix is not written
    for (QmLong i = 0; i < 12; ++i) {
        EXPECT_STREQ(expected[i][0], section.GetLine(i)->GetKey());
        EXPECT_STREQ(expected[i][1], section.GetLine(i)->GetValue());
    }
    const QmNumberFilter back = ReadFrom(section);
    // -2.25 rounds at the first decimal to 2.3. Its two digits are filled with four asterisks to
    // the width of 6, then come the parentheses, and the suffix last.
    EXPECT_EQ("(****2.3)%", Show(back, -2.25));  // the width counts digits only
    EXPECT_EQ("none", Show(back, -1e30));

    // Texts other than the exact words give the first choice.
    QmIniSection odd("[Field2]");
    // Keys are matched without regard to case, but the words used as values are not: "after" gives
    // SignBefore and "LEFT" gives FillRight.
    odd.AddLine("Negative Sign Placement", "after");
    odd.AddLine("Fill Side", "LEFT");
    odd.AddLine("number of decimal places", "2");
    const QmNumberFilter oddFilter = ReadFrom(odd);
    EXPECT_EQ(QmNumberFilter::SignBefore, oddFilter.GetNegativeSignPlacement());
    EXPECT_EQ(QmNumberFilter::FillRight, oddFilter.GetFillSide());
    EXPECT_EQ(2, oddFilter.GetDecimalPlaces());
    EXPECT_EQ(0, oddFilter.GetRoundingPlace());
}

TEST(QmNumberFilter, StreamForm)
{
    QmNumberFilter filter;
    filter.SetMissingString("-");
    filter.SetThousandSeparator(true);
    QmBlob blob;
    filter.Write(static_cast<QmOutputStreamInterface&>(blob), theNullProgress());
    // The literals hold NUL bytes, so each needs its length spelled out or it would end at the
    // first one. Stored strings carry a little-endian count that includes their NUL: "-" has count
    // 2 and an empty prefix count 1.
    const std::string expected = std::string("\x04\x00\x00\x00\x90\x01", 6) +
                                 std::string("\x02\x00\x00\x00-\x00", 6) +  // missing
                                 std::string("\x02\x00", 2) +               // decimals
                                 std::string("\x01\x00\x00\x00", 4) +       // sign
                                 std::string("\x00\x0A\x00 ", 4) +          // width
                                 std::string("\x01\x00\x00\x00", 4) +       // fill side
                                 std::string("\x01\x00", 2) +               // rounding
                                 std::string("\x00\x00\x01", 3) +           // flags
                                 std::string("\x01\x00\x00\x00\x00", 5) +   // prefix
                                 std::string("\x01\x00\x00\x00\x00", 5);    // suffix
    EXPECT_EQ(expected, Bytes(blob));

    blob.Seek(0, 0);
    // Starting from five decimals and no rounding shows that Read replaces both: the result has
    // two decimals and is rounded to 1,235.
    QmNumberFilter back = Plain(5, 0);
    back.Read(static_cast<QmInputStreamInterface&>(blob), theNullProgress());
    EXPECT_EQ("1,235.00", Show(back, 1234.567));
    EXPECT_EQ("-", Show(back, -1e30));

    // A rounding place of 0 is read as 1; another version is refused.
    std::string zero = expected;
    // The sum skips the header, missing string, decimals, sign, width group and fill side, which
    // lands on the low byte of the rounding place. It has to follow any change of the layout
    // above.
    zero[6 + 6 + 2 + 4 + 4 + 4] = '\0';
    QmBlob in(zero.data(), static_cast<QmULong>(zero.size()));
    back.Read(static_cast<QmInputStreamInterface&>(in), theNullProgress());
    EXPECT_EQ(1, back.GetRoundingPlace());
    std::string other = expected;
    other[4] = '\x91';
    QmBlob refused(other.data(), static_cast<QmULong>(other.size()));
    EXPECT_EQ("Invalid qmfilter header information", MessageOf([&] {
                  back.Read(static_cast<QmInputStreamInterface&>(refused), theNullProgress());
              }));
    EXPECT_EQ("null pointer: pIniSection",
              MessageOf([&] { back.Read(static_cast<QmIniSection*>(nullptr)); }));
}
