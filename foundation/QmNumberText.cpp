/*
 * Turns a double into fixed-notation text, either in a caller's buffer or at the end of a
 * QmString. Both routines check the width, let FixedDigits write the bare number into a stack
 * array, and then put blanks in front of it. All checks come before the first write to the
 * destination, so a rejected call leaves it unchanged.
 */
#include "foundation/QmNumberText.h"

#include <charconv>
#include <cstring>
#include <system_error>

#include "foundation/QmException.h"
#include "foundation/QmString.h"

namespace {

constexpr const char* kClass = "QmNumberText";

// A sign, 309 integer digits of the largest double, a point and the most decimals, with room.
constexpr int kDigitsRoom = 1 + 309 + 1 + QM_NUMBER_TEXT_MAX_DECIMALS + 16;

// The unpadded text of value into digits; returns its length. to_chars never consults a locale.
int FixedDigits(char (&digits)[kDigitsRoom], double value, int decimals)
{
    // The width is not known here, so the message reports it as 0.
    if (decimals < 0 || decimals > QM_NUMBER_TEXT_MAX_DECIMALS)
        GenerateException("Decimals (value=%d) or width (value=%d) out of range", kClass, decimals,
                          0);
    // to_chars writes no NUL. One byte is held back from it so that QmAppendFixed can store the
    // terminator at digits[length] even when the text fills the rest.
    const std::to_chars_result result = std::to_chars(digits, digits + sizeof digits - 1, value,
                                                      std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        GenerateException("Number text does not fit %d bytes", kClass, kDigitsRoom);
    return static_cast<int>(result.ptr - digits);
}

// Tests the width alone; decimals is passed for the message, and its own range is tested in
// FixedDigits.
void CheckWidth(int decimals, int width)
{
    if (width < 0 || width > QM_NUMBER_TEXT_MAX_WIDTH)
        GenerateException("Decimals (value=%d) or width (value=%d) out of range", kClass, decimals,
                          width);
}

}  // namespace

// The size needed is summed in 64 bits before it is compared with size. For 3.14159 with 2
// decimals and width 8 the text "3.14" has length 4, padding is 4, and 9 bytes are needed with the
// NUL. A text longer than width is kept whole, with no padding.
QmULong QmFormatFixed(char* buffer, QmULong size, double value, int decimals, int width)
{
    QM_TRY
    {
        if (!buffer)
            GenerateException("null pointer: buffer", kClass);
        CheckWidth(decimals, width);
        char digits[kDigitsRoom];
        const int length = FixedDigits(digits, value, decimals);
        const int padding = width > length ? width - length : 0;
        const QmUInt64 needed = static_cast<QmUInt64>(padding) + length + 1;
        if (needed > size)
            GenerateException("Number text needs %d bytes; the buffer holds %d", kClass,
                              static_cast<int>(needed), static_cast<int>(size));
        std::memset(buffer, ' ', static_cast<std::size_t>(padding));
        std::memcpy(buffer + padding, digits, static_cast<std::size_t>(length));
        buffer[padding + length] = '\0';
        return static_cast<QmULong>(padding + length);
    }
    QM_CATCH("QmFormatFixed()", kClass)
}

// Blanks go in first, one for each position from length up to width, so the number ends at the
// right edge; a width not above length adds none.
QmString& QmAppendFixed(QmString& out, double value, int decimals, int width)
{
    QM_TRY
    {
        CheckWidth(decimals, width);
        char digits[kDigitsRoom];
        const int length = FixedDigits(digits, value, decimals);
        for (int i = length; i < width; ++i)
            out.Append(' ');
        digits[length] = '\0';
        return out.Append(digits);
    }
    QM_CATCH("QmAppendFixed()", kClass)
}
