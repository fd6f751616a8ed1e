/*
 * Turns text into integers, doubles and booleans, and raises QmMalformedDataException for text it
 * refuses, except in QmTryConvertValue, which returns false. Integers take two passes:
 * IsIntegerText checks the shape, then ReadIntegerText builds a 64-bit value that is compared with
 * the target type's range. Doubles are parsed by std::from_chars, with blanks, sign and
 * out-of-range results handled around it. A conversion assigns value only once the text is
 * accepted, so a refused text leaves it as it was.
 */
#include "foundation/QmConvertValue.h"

#include <charconv>
#include <cstdarg>
#include <cstring>
#include <system_error>

#include "foundation/QmException.h"

namespace {

constexpr const char* kNumberClass = "QmConvertValue()";
constexpr const char* kBoolClass = "QmConvertValue";

bool IsIntegerBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The white space that a C decimal reader skips before a number.
bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Texts with no digits pass as well: an empty text, blanks alone where allowed, or a single sign,
// and all of these then read as 0. Blanks after the number are refused.
bool IsIntegerText(const char* text, bool leadingBlanksAllowed, bool minusAllowed)
{
    if (!text)
        return false;
    if (leadingBlanksAllowed)
        while (IsIntegerBlank(*text))
            ++text;
    if (*text == '+' || (minusAllowed && *text == '-'))
        ++text;
    for (; *text; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

// Reads a text that passed IsIntegerText; the magnitude saturates far above every type's range.
QmInt64 ReadIntegerText(const char* text)
{
    // Blanks can be skipped unconditionally: where they are not allowed, the earlier check has
    // already refused the text.
    while (IsIntegerBlank(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    QmInt64 magnitude = 0;
    // The cap is 2 to the 40th, so one more digit cannot overflow 64 bits however long the text
    // is, and the result is still above 4294967295, so the callers' range checks refuse it.
    constexpr QmInt64 kSaturated = QmInt64(1) << 40;
    for (; *text; ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > kSaturated)
            magnitude = kSaturated;
    }
    return negative ? -magnitude : magnitude;
}

// The text as shown in messages; the conversions take null as a text that is not valid.
const char* Shown(const char* text)
{
    return text ? text : "";
}

template <typename T>
void ConvertInteger(T& value, const char* text, bool leadingBlanksAllowed, bool isSigned,
                    char letter, QmInt64 minimum, QmInt64 maximum, const char* invalidFormat,
                    const char* rangeFormat)
{
    // For a QmUShort, "-5" fails this shape test, while "70000" passes it and fails the range test
    // below, so each gets its own message. Null fails here too, so text can be used directly
    // afterwards.
    if (!IsIntegerText(text, leadingBlanksAllowed, isSigned))
        GenerateMalformedDataException(invalidFormat, letter, Shown(text), kNumberClass,
                                       Shown(text));
    const QmInt64 read = ReadIntegerText(text);
    if (read < minimum || read > maximum)
        GenerateMalformedDataException(rangeFormat, letter, text, kNumberClass, text);
    value = static_cast<T>(read);
}

bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether a decimal text that is out of a double's range stands for a number of at least 1
// (it overflowed) rather than below 1 (it underflowed). digits points past the sign.
bool IsLargeMagnitude(const char* digits)
{
    // lead plus the written exponent gives the power of ten of the first non-zero digit.
    // "0.001e400" gives -3 + 400 = 397, so it overflowed; "123e-400" gives 2 - 400 = -398, so it
    // underflowed. A text of zeros counts as not large.
    const char* p = digits;
    // The decimal exponent of the leading non-zero digit.
    QmInt64 lead = -1;
    bool nonZeroWhole = false;
    for (; IsDecimalDigit(*p); ++p)
        if (nonZeroWhole || *p != '0') {
            nonZeroWhole = true;
            ++lead;
        }
    if (*p == '.')
        ++p;
    if (!nonZeroWhole) {
        for (; *p == '0'; ++p)
            --lead;
        if (!IsDecimalDigit(*p))
            return false;
    }
    while (IsDecimalDigit(*p))
        ++p;
    QmInt64 exponent = 0;
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool negative = false;
        if (*p == '+' || *p == '-')
            negative = *p++ == '-';
        for (; IsDecimalDigit(*p); ++p)
            if (exponent < (QmInt64(1) << 40))
                exponent = exponent * 10 + (*p - '0');
        if (negative)
            exponent = -exponent;
    }
    return lead + exponent >= 0;
}

bool EqualsIgnoringCase(const char* a, const char* b)
{
    // Only a is folded, so b must already be upper case. The final comparison needs both texts to
    // end together, so "YE" does not match "YES".
    for (; *a && *b; ++a, ++b) {
        char ca = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 'a' + 'A') : *a;
        if (ca != *b)
            return false;
    }
    return *a == *b;
}

}  // namespace

void GenerateMalformedDataException(const char* format, char typeLetter, const char* text,
                                    const char* className, ...)
{
    va_list args;
    va_start(args, className);
    QmMalformedDataException made(args, format, typeLetter, text, className);
    // made is already built from the arguments; va_end must come before the throw, which leaves
    // the function.
    va_end(args);
    throw made;
}

bool IsSignedIntegerText(const char* text, bool leadingBlanksAllowed)
{
    return IsIntegerText(text, leadingBlanksAllowed, true);
}

bool IsUnsignedIntegerText(const char* text, bool leadingBlanksAllowed)
{
    return IsIntegerText(text, leadingBlanksAllowed, false);
}

bool IsDigitChar(char c)
{
    return c == '\0' || (c >= '0' && c <= '9');
}

void QmConvertValue(QmULong& value, const char* text, bool leadingBlanksAllowed)
{
    ConvertInteger(value, text, leadingBlanksAllowed, false, 'W', 0, 4294967295LL,
                   "\"%s\" is not a valid unsigned long",
                   "\"%s\" does not fit in an unsigned long");
}

void QmConvertValue(QmLong& value, const char* text, bool leadingBlanksAllowed)
{
    ConvertInteger(value, text, leadingBlanksAllowed, true, 'I', -2147483648LL, 2147483647LL,
                   "\"%s\" is not a valid long", "\"%s\" does not fit in a long");
}

// Accepts the same texts and range as the QmLong conversion above; value keeps its old content
// when the answer is false.
bool QmTryConvertValue(QmLong& value, const char* text, bool leadingBlanksAllowed)
{
    QM_TRY
    {
        if (!IsIntegerText(text, leadingBlanksAllowed, true))
            return false;
        const QmInt64 read = ReadIntegerText(text);
        if (read < -2147483648LL || read > 2147483647LL)
            return false;
        value = static_cast<QmLong>(read);
        return true;
    }
    QM_CATCH("QmTryConvertValue()", kNumberClass)
}

void QmConvertValue(QmUShort& value, const char* text, bool leadingBlanksAllowed)
{
    ConvertInteger(value, text, leadingBlanksAllowed, false, 'U', 0, 65535,
                   "\"%s\" is not a valid unsigned short",
                   "\"%s\" does not fit in an unsigned short");
}

void QmConvertValue(QmShort& value, const char* text, bool leadingBlanksAllowed)
{
    ConvertInteger(value, text, leadingBlanksAllowed, true, 'S', -32768, 32767,
                   "\"%s\" is not a valid short", "\"%s\" does not fit in a short");
}

void QmConvertValue(double& value, const char* text, bool leadingBlanksAllowed)
{
    static const char* const kInvalid = "\"%s\" is not a valid double";
    if (!text)
        GenerateMalformedDataException(kInvalid, 'N', "", kNumberClass, "");
    if (!leadingBlanksAllowed && (text[0] == ' ' || text[0] == '\t'))
        GenerateMalformedDataException(kInvalid, 'N', text, kNumberClass, text);
    // Only a fully empty text reads as 0; one of blanks alone is refused below, unlike in the
    // integer conversions.
    if (text[0] == '\0') {
        value = 0.0;
        return;
    }
    const char* p = text;
    while (IsCSpace(*p))
        ++p;
    bool negative = false;
    // std::from_chars takes no plus sign, so the sign is read here and applied to the result at
    // the end.
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // Only digits or a point may begin the number: this keeps out infinities, NaNs and a second sign.
    if (!(IsDecimalDigit(*p) || *p == '.'))
        GenerateMalformedDataException(kInvalid, 'N', text, kNumberClass, text);
    const char* end = p + std::strlen(p);
    double read = 0.0;
    const std::from_chars_result result = std::from_chars(p, end, read, std::chars_format::general);
    // The whole rest must be used up, so "1.5x" or a trailing blank is refused. This also covers
    // out-of-range numbers, for which the end of the number is still reported.
    if (result.ec == std::errc::invalid_argument || result.ptr != end)
        GenerateMalformedDataException(kInvalid, 'N', text, kNumberClass, text);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large for a double is refused rather than read as infinity; too small reads as 0.
        if (IsLargeMagnitude(p))
            GenerateMalformedDataException(kInvalid, 'N', text, kNumberClass, text);
        read = 0.0;
    }
    value = negative ? -read : read;
}

void QmConvertValue(bool& value, const char* text, bool leadingBlanksAllowed)
{
    if (!text) {
        value = false;
        return;
    }
    if (!leadingBlanksAllowed && (text[0] == ' ' || text[0] == '\t'))
        GenerateMalformedDataException("No preceding whitespace permitted in \"%s\"", 'L', text,
                                       kBoolClass, text);
    while (IsIntegerBlank(*text))
        ++text;
    // Any other text, such as "2", "ON" or "Y " with a blank after it, gives false without
    // raising.
    value = EqualsIgnoringCase(text, "1") || EqualsIgnoringCase(text, "Y") ||
            EqualsIgnoringCase(text, "YES") || EqualsIgnoringCase(text, "T") ||
            EqualsIgnoringCase(text, "TRUE");
}
