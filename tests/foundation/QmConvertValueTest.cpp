/*
 * Checks the conversion of text to integers, doubles and booleans. Each type has a table of texts
 * with either the expected value or the expected message, and one shared routine runs the table
 * and checks that a refused text leaves the target untouched. The tables set out where the types
 * differ on blanks, lone signs, empty text and values out of range. Separate tests cover null
 * text, the helpers that classify characters and integer text, and a locale that uses a decimal
 * comma.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include "foundation/QmConvertValue.h"
#include "foundation/QmException.h"
#include "support/TestDir.h"

namespace {

// One conversion: the value it gives, or the message it raises (value then unchanged).
template <typename T>
struct Case {
    const char* text;
    // Concerns blanks in front of the value; trailing ones are not made acceptable by it.
    bool blanksAllowed;
    // Compared only when the conversion succeeds, so the failing rows simply carry 0.
    T value;
    const char* error;  // null: succeeds
};

// The letter and the source name are the same for a whole table, because they depend on the target
// type and not on the text.
template <typename T>
void CheckCases(const Case<T>* cases, size_t count, char letter, const char* sourceClass)
{
    for (size_t i = 0; i < count; ++i) {
        const Case<T>& c = cases[i];
        // None of the numeric tables expects 77, so a conversion that returned without storing a
        // result would be noticed. For bool the cast gives true.
        const T untouched = static_cast<T>(77);
        T value = untouched;
        SCOPED_TRACE(std::string("text [") + c.text + "] blanks " +
                     (c.blanksAllowed ? "allowed" : "refused"));
        try {
            QmConvertValue(value, c.text, c.blanksAllowed);
            // Reached only when nothing was thrown, so a row that expects a message fails here.
            EXPECT_EQ(nullptr, c.error) << "no error raised";
            EXPECT_EQ(c.value, value);
        } catch (QmMalformedDataException& e) {
            // Stops the whole table when a row that should succeed throws, since there is no
            // message to compare with.
            ASSERT_NE(nullptr, c.error) << "raised " << e.GetMessageText();
            EXPECT_STREQ(c.error, e.GetMessageText());
            EXPECT_EQ(letter, e.GetTypeLetter());
            // The exception must carry the text exactly as given, including blanks and percent
            // signs.
            EXPECT_STREQ(c.text, e.GetText().GetCString());
            EXPECT_STREQ(sourceClass, e.GetSourceClass());
            EXPECT_EQ(0, e.GetAlarmLevel());
            EXPECT_STREQ("", e.GetCallpath());
            // The target may be written only after the whole text has been accepted.
            EXPECT_EQ(untouched, value);
        }
    }
}

}  // namespace

TEST(QmConvertValue, Long)
{
    // Covers both ends of the 32-bit range and the first value beyond each. Empty text, a lone
    // sign and permitted blanks alone all read as 0. The row with percent signs shows that the
    // text reaches the message as data and is not interpreted as a format.
    const Case<QmLong> cases[] = {
        {"-2147483648", false, -2147483647 - 1, nullptr},
        {"2147483647", false, 2147483647, nullptr},
        {"2147483648", false, 0, "\"2147483648\" does not fit in a long"},
        {"-2147483649", false, 0, "\"-2147483649\" does not fit in a long"},
        {"99999999999999999999999", false, 0, "\"99999999999999999999999\" does not fit in a long"},
        {"+5", false, 5, nullptr},
        {"-0", false, 0, nullptr},
        {"5 ", false, 0, "\"5 \" is not a valid long"},
        {"", false, 0, nullptr},
        {"-", false, 0, nullptr},
        {"\t12", true, 12, nullptr},
        {" \r\n12", true, 12, nullptr},
        {"\t12", false, 0, "\"\t12\" is not a valid long"},
        {"   ", true, 0, nullptr},
        {"1.0", false, 0, "\"1.0\" is not a valid long"},
        {"1e3", false, 0, "\"1e3\" is not a valid long"},
        {"0x10", false, 0, "\"0x10\" is not a valid long"},
        {"+-1", false, 0, "\"+-1\" is not a valid long"},
        {"5%s%n", false, 0, "\"5%s%n\" is not a valid long"},
    };
    CheckCases(cases, std::size(cases), 'I', "QmConvertValue()");
}

TEST(QmConvertValue, UnsignedLong)
{
    // A minus sign makes the text invalid, even for -0, and is not reported as a range error. A
    // plus sign is accepted, and alone it reads as 0.
    const Case<QmULong> cases[] = {
        {"4294967295", false, 4294967295u, nullptr},
        {"4294967296", false, 0, "\"4294967296\" does not fit in an unsigned long"},
        {"+7", false, 7, nullptr},
        {"+", false, 0, nullptr},
        {"-1", false, 0, "\"-1\" is not a valid unsigned long"},
        {"-0", false, 0, "\"-0\" is not a valid unsigned long"},
    };
    CheckCases(cases, std::size(cases), 'W', "QmConvertValue()");
}

TEST(QmConvertValue, Shorts)
{
    // 65535 and 65536 lie on either side of the 16-bit limit, so the range check has to use the
    // short type and not the wider integer.
    const Case<QmUShort> unsignedCases[] = {
        {"65535", false, 65535, nullptr},
        {"65536", false, 0, "\"65536\" does not fit in an unsigned short"},
        {"-1", false, 0, "\"-1\" is not a valid unsigned short"},
        {"\n9", true, 9, nullptr},
    };
    CheckCases(unsignedCases, std::size(unsignedCases), 'U', "QmConvertValue()");

    // In "3 2" the blank comes after a digit, so the text is refused although blanks are allowed.
    const Case<QmShort> signedCases[] = {
        {"-32768", false, -32768, nullptr},
        {"-32769", false, 0, "\"-32769\" does not fit in a short"},
        {"32768", false, 0, "\"32768\" does not fit in a short"},
        {"3 2", true, 0, "\"3 2\" is not a valid short"},
    };
    CheckCases(signedCases, std::size(signedCases), 'S', "QmConvertValue()");
}

TEST(QmConvertValue, Double)
{
    // Stricter than the integers: a lone sign or nothing but blanks is invalid, though empty text
    // still gives 0. Too large a value gets the same message as malformed text, with no separate
    // range wording. Results are compared exactly, so "1E-2" must give the same double as the
    // literal 0.01.
    const Case<double> cases[] = {
        {"1e3", false, 1000.0, nullptr},
        {"-2.5", false, -2.5, nullptr},
        {"+.5", false, 0.5, nullptr},
        {"7.", false, 7.0, nullptr},
        {"1E-2", false, 0.01, nullptr},
        {"", false, 0.0, nullptr},
        {"\n2.5", false, 2.5, nullptr},  // only a space or a tab is refused in front
        {" 2.5", false, 0, "\" 2.5\" is not a valid double"},
        {"\t2.5", false, 0, "\"\t2.5\" is not a valid double"},
        {" \t2.5", true, 2.5, nullptr},
        {"1.5 ", false, 0, "\"1.5 \" is not a valid double"},
        {"1.5x", false, 0, "\"1.5x\" is not a valid double"},
        {"1,5", false, 0, "\"1,5\" is not a valid double"},
        {"   ", true, 0, "\"   \" is not a valid double"},
        {"-", false, 0, "\"-\" is not a valid double"},
        {".", false, 0, "\".\" is not a valid double"},
        {"1e", false, 0, "\"1e\" is not a valid double"},
        {"--1", false, 0, "\"--1\" is not a valid double"},
        // Forms a plain decimal reader does not take.
        {"inf", false, 0, "\"inf\" is not a valid double"},
        {"-Infinity", false, 0, "\"-Infinity\" is not a valid double"},
        {"nan", false, 0, "\"nan\" is not a valid double"},
        {"NAN(1)", false, 0, "\"NAN(1)\" is not a valid double"},
        {"0x1p3", false, 0, "\"0x1p3\" is not a valid double"},
        {"0X10", false, 0, "\"0X10\" is not a valid double"},
        // Beyond a double: too large is refused rather than read as infinity; too small is 0.
        {"1e999", false, 0, "\"1e999\" is not a valid double"},
        {"-123456e400", false, 0, "\"-123456e400\" is not a valid double"},
        {"1e-999", false, 0.0, nullptr},
        {"0.0001e-400", false, 0.0, nullptr},
    };
    CheckCases(cases, std::size(cases), 'N', "QmConvertValue()");
}

TEST(QmConvertValue, Bool)
{
    // Text that is not recognised as true gives false without an error, so "2", "yesno" and "Yes "
    // with its trailing blank are all false. The one error is a leading space or tab when blanks
    // are refused; a leading line break still passes.
    const Case<bool> cases[] = {
        {"yes", false, true, nullptr},
        {"TRUE", false, true, nullptr},
        {"t", false, true, nullptr},
        {"1", false, true, nullptr},
        {"Y", false, true, nullptr},
        {"no", false, false, nullptr},
        {"0", false, false, nullptr},
        {"2", false, false, nullptr},
        {"Yes ", false, false, nullptr},
        {"", false, false, nullptr},
        {"\r\nT", false, true, nullptr},
        {" \tyes", true, true, nullptr},
        {"yesno", false, false, nullptr},
        {" yes", false, false, "No preceding whitespace permitted in \" yes\""},
        {"\tno", false, false, "No preceding whitespace permitted in \"\tno\""},
    };
    // The source name has no parentheses here, unlike in the numeric tables.
    CheckCases(cases, std::size(cases), 'L', "QmConvertValue");
}

TEST(QmConvertValue, NullTextIsNotValid)
{
    QmLong l = 3;
    // Null is an error and not treated like empty text, which would give 0. The target keeps its
    // 3.
    EXPECT_THROW(QmConvertValue(l, nullptr, true), QmMalformedDataException);
    double d = 3;
    EXPECT_THROW(QmConvertValue(d, nullptr, true), QmMalformedDataException);
    EXPECT_EQ(3, l);
    // The text test answers false for null and does not throw.
    EXPECT_FALSE(IsSignedIntegerText(nullptr, true));
}

TEST(QmConvertValue, IntegerTextTests)
{
    EXPECT_TRUE(IsSignedIntegerText("-12", false));
    EXPECT_TRUE(IsSignedIntegerText("", false));
    EXPECT_TRUE(IsSignedIntegerText(" \t\r\n+3", true));
    EXPECT_FALSE(IsSignedIntegerText(" 3", false));
    // Space, tab, carriage return and line feed count as blanks in front; a vertical tab does not,
    // even when blanks are allowed.
    EXPECT_FALSE(IsSignedIntegerText("\v3", true));
    EXPECT_FALSE(IsUnsignedIntegerText("-3", true));
    EXPECT_TRUE(IsUnsignedIntegerText("+3", true));
    // The terminating zero is accepted as a digit character, so a caller cannot use this test
    // alone to find the end of the text.
    EXPECT_TRUE(IsDigitChar('\0'));
    EXPECT_TRUE(IsDigitChar('9'));
    EXPECT_FALSE(IsDigitChar(' '));
    EXPECT_FALSE(IsDigitChar('a'));
}

TEST(QmConvertValue, ReadsDecimalPointsWhateverTheUsersLocale)
{
    // A locale whose decimal separator is a comma, built here when the system has none.
    struct RestoreNumeric {
        // Copied into a string because a later setlocale call may overwrite the buffer it returns.
        std::string old = std::setlocale(LC_NUMERIC, nullptr);
        // Runs on every way out, including the skip and a failed assertion, so later tests get the
        // old numeric locale back.
        ~RestoreNumeric() { std::setlocale(LC_NUMERIC, old.c_str()); }
    } restore;
    TestDir dir;
    const char* name = "de_DE.UTF-8";
    if (!std::setlocale(LC_NUMERIC, name)) {
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + dir.File(name) + "' >/dev/null 2>&1";
        [[maybe_unused]] int rc = std::system(command.c_str());  // warnings give a non-zero code
        // Tells the C library to look for locales in the test directory, where the one just built
        // lies. It has to be set before the second attempt.
        setenv("LOCPATH", dir.Path().c_str(), 1);
        if (!std::setlocale(LC_NUMERIC, name))
            GTEST_SKIP() << "no locale with a decimal comma available";
    }
    // Without a comma in force the conversions below would succeed and prove nothing about the
    // locale.
    ASSERT_STREQ(",", std::localeconv()->decimal_point);

    double d = 0;
    // A conversion that followed the locale would stop at the point and see just the 1.
    QmConvertValue(d, "1.5", false);
    EXPECT_EQ(1.5, d);
    QmConvertValue(d, "-2.25e1", false);
    EXPECT_EQ(-22.5, d);
    // The comma stays invalid even where the locale uses it as its separator.
    EXPECT_THROW(QmConvertValue(d, "2,5", false), QmMalformedDataException);
}
