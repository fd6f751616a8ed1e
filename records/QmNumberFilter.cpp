/*
 * Turns numbers into display text and parses plain numbers back. The FilterValue overloads reduce
 * a value to a missing flag, a sign flag and the text of its magnitude; Filter passes that text
 * through the fixed steps of FilterNumber and copies the result to the caller's buffer only if it
 * fits. UnfilterValue does not undo prefix, fill or separators: it hands its text to the number
 * reader as it is. Settings are stored as INI keys or as a positional stream, and both readers
 * fill a separate object first, so a failed read leaves the filter's settings as they were.
 */
#include "records/QmNumberFilter.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "foundation/QmConvertValue.h"
#include "foundation/QmException.h"
#include "foundation/QmIniSection.h"
#include "foundation/QmMemory.h"
#include "foundation/QmNumberText.h"
#include "foundation/QmProgressInterface.h"
#include "foundation/io/QmStreamInterface.h"

namespace {

constexpr const char* kClass = "QmNumberFilter";
// Write puts this into the header and Read accepts no other value.
constexpr QmShort kStreamVersion = 400;
// Stands for a missing number in both directions: FilterValue shows the missing text for it, and
// UnfilterValue returns it for an empty text.
constexpr double kBlankNumber = -1e30;
// Written as a subtraction because 2147483648 is itself no 32-bit int. As this lowest value means
// missing, every other 32-bit value can be negated without overflow.
constexpr QmLong kBlankLong = -2147483647 - 1;
constexpr QmShort kBlankShort = -32768;

// Runs f under the filters' progress protocol.
template <class F>
void WithProgress(QmProgressInterface& progress, F f)
{
    // An exception from f is reported as a failed operation and thrown on, so the caller's
    // QM_CATCH still sees it.
    progress.ResetPosition();
    try {
        f();
        // Moves the position to the end even though f reports no steps of its own.
        progress.SetPosition(progress.GetMaximum());
        progress.OperationSucceeded();
    } catch (...) {
        progress.OperationFailed();
        throw;
    }
}

// A block of the stream reader's text, freed on every path.
struct StreamText {
    char* p = nullptr;
    StreamText() = default;
    // Two copies would free the same block twice.
    StreamText(const StreamText&) = delete;
    StreamText& operator=(const StreamText&) = delete;
    ~StreamText() { FreeMemory(p); }
};

// Clamps and does not wrap: 40000 becomes 32767, where a plain 16-bit cast would give -25536.
QmShort ToShort(QmInt value)
{
    if (value < std::numeric_limits<QmShort>::min())
        return std::numeric_limits<QmShort>::min();
    if (value > std::numeric_limits<QmShort>::max())
        return std::numeric_limits<QmShort>::max();
    return static_cast<QmShort>(value);
}

// Plain comparisons hold for negative char values too, for which isdigit is undefined.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The length of the text before its decimal point (the whole length without one).
QmULong IntegerLength(const QmString& text)
{
    // "1234.50" gives 4.
    const QmLong point = text.Find('.');
    return point < 0 ? text.GetLength() : static_cast<QmULong>(point);
}

// Copies text into buffer, cut to size - 1 characters, with its NUL.
void CopyCut(char* buffer, QmShort wSize, const char* text)
{
    // wSize must be at least 1, which Filter checks; with 1 only the NUL is written.
    std::size_t length = std::strlen(text);
    if (length > static_cast<std::size_t>(wSize - 1))
        length = static_cast<std::size_t>(wSize - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// Whether a text that the number reader refused is a plain decimal number beyond a double's range
// (what a string-to-double conversion would read as an infinity).
bool IsTooLargeNumber(const char* sText)
{
    const char* p = sText;
    // Blanks and the sign are skipped by hand, because from_chars accepts neither leading white
    // space nor a plus sign.
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    // Keeps out "inf" and "nan", which from_chars would accept, and a second sign.
    if (!IsDigit(*p) && *p != '.')
        return false;
    const char* end = p + std::strlen(p);
    double value = 0;
    // For "1e999" the result is out of range with ptr at the end of the text, so the answer is
    // true. "1e999x" leaves ptr before the x and is merely invalid.
    const std::from_chars_result result =
        std::from_chars(p, end, value, std::chars_format::general);
    // Only a number too large is refused by the reader for its range; one too small reads as 0.
    return result.ec == std::errc::result_out_of_range && result.ptr == end;
}

// A count of zero or less gives an empty text, as when the digits fill the fixed width exactly.
QmString Repeated(char c, QmLong count)
{
    QmString text;
    for (QmLong i = 0; i < count; ++i)
        text += c;
    return text;
}

}  // namespace

QmNumberFilter::QmNumberFilter() = default;

QmNumberFilter::QmNumberFilter(const QmNumberFilter& other) : QmFilter(other)
{
    QM_TRY
    {
        CopyFilter(other);
    }
    QM_CATCH("QmNumberFilter(const QmNumberFilter&)", kClass)
}

QmNumberFilter& QmNumberFilter::operator=(const QmNumberFilter& other)
{
    QM_TRY
    {
        if (this != &other) {
            // The copy is made first, so whatever its construction raises comes before this filter
            // is touched.
            QmNumberFilter copy(other);
            TakeMembers(copy);
            m_suppressZero = copy.m_suppressZero;
        }
        return *this;
    }
    QM_CATCH("operator=()", kClass)
}

QmNumberFilter::~QmNumberFilter() = default;

// Takes the settings as they are, without the checks of SetFixWidthVars. The base class part is
// not copied here.
void QmNumberFilter::TakeMembers(const QmNumberFilter& from)
{
    QM_TRY
    {
        // Texts first: they are the only members whose copy can fail.
        QmString missing(from.m_missingString);
        QmString prefix(from.m_prefix);
        QmString suffix(from.m_suffix);
        m_missingString = missing;
        m_prefix = prefix;
        m_suffix = suffix;
        m_decimalPlaces = from.m_decimalPlaces;
        m_fillChar = from.m_fillChar;
        m_fillSide = from.m_fillSide;
        m_fixWidth = from.m_fixWidth;
        m_fixWidthLength = from.m_fixWidthLength;
        m_leadingZero = from.m_leadingZero;
        m_signPlacement = from.m_signPlacement;
        m_roundingPlace = from.m_roundingPlace;
        m_thousandSeparator = from.m_thousandSeparator;
        m_suppressZero = from.m_suppressZero;
    }
    QM_CATCH("TakeMembers()", kClass)
}

// Goes through SetFixWidthVars, so its checks apply, and length, fill side and fill character are
// taken over only when the other filter has a fixed width.
void QmNumberFilter::CopyFilter(const QmNumberFilter& other)
{
    QM_TRY
    {
        SetMissingString(other.m_missingString);
        m_decimalPlaces = other.m_decimalPlaces;
        m_signPlacement = other.m_signPlacement;
        SetFixWidthVars(other.m_fixWidth, other.m_fixWidthLength, other.m_fillSide,
                        other.m_fillChar);
        m_roundingPlace = other.m_roundingPlace;
        m_suppressZero = other.m_suppressZero;
        m_leadingZero = other.m_leadingZero;
        m_thousandSeparator = other.m_thousandSeparator;
        SetPrefixVars(other.m_prefix);
        SetSuffixVars(other.m_suffix);
    }
    QM_CATCH("CopyFilter()", kClass)
}

// The caller owns the new filter.
QmFilter* QmNumberFilter::Clone() const
{
    QM_TRY
    {
        return new QmNumberFilter(*this);
    }
    QM_CATCH("Clone()", kClass)
}

const char* QmNumberFilter::GetClassnameCString() const
{
    return kClass;
}

// Length and side are checked even with bFixWidth false, but then only the flag is stored. The
// earlier length stays in use, since Filter takes it as the number of asterisks for a number that
// does not fit.
void QmNumberFilter::SetFixWidthVars(bool bFixWidth, QmShort wLength, QmByte bySide, char cFill)
{
    QM_TRY
    {
        if (wLength < 1 || wLength > 32)
            GenerateException("Fix width length out of the range", kClass);
        if (bySide != FillRight && bySide != FillLeft)
            GenerateException("Invalid fill side", kClass);
        m_fixWidth = bFixWidth;
        if (bFixWidth) {
            m_fixWidthLength = wLength;
            m_fillSide = bySide;
            m_fillChar = cFill;
        }
    }
    QM_CATCH("SetFixWidthVars()", kClass)
}

// Null counts as empty, as in the prefix and suffix setters below.
void QmNumberFilter::SetMissingString(const char* sText)
{
    QM_TRY
    {
        m_missingString = sText ? sText : "";
    }
    QM_CATCH("SetMissingString()", kClass)
}

void QmNumberFilter::SetPrefixVars(const char* sText)
{
    QM_TRY
    {
        m_prefix = sText ? sText : "";
    }
    QM_CATCH("SetPrefixVars()", kClass)
}

void QmNumberFilter::SetSuffixVars(const char* sText)
{
    QM_TRY
    {
        m_suffix = sText ? sText : "";
    }
    QM_CATCH("SetSuffixVars()", kClass)
}

// ---- Values to text ----

char* QmNumberFilter::FilterValue(char* buffer, QmShort wSize, double value) const
{
    // The sign travels as a flag beside the absolute value, so the text steps meet only digits and
    // the point. Negative zero gets no sign, because -0.0 < 0 is false.
    QM_TRY
    {
        if (value == kBlankNumber || !std::isfinite(value)) {
            // An infinity or NaN has no digits to show: it is treated as a text that does not fit.
            Filter(buffer, wSize, value == kBlankNumber, false, nullptr);
            return buffer;
        }
        QmString magnitude;
        QmAppendFixed(magnitude, std::fabs(value), 10);
        Filter(buffer, wSize, false, value < 0, magnitude);
        return buffer;
    }
    QM_CATCH("FilterValue()", kClass)
}

char* QmNumberFilter::FilterValue(char* buffer, QmShort wSize, QmLong value) const
{
    // The missing value is kept from the negation, which would overflow for it in 32 bits.
    QM_TRY
    {
        QmString magnitude;
        if (value != kBlankLong)
            magnitude << static_cast<long>(value < 0 ? -value : value);
        Filter(buffer, wSize, value == kBlankLong, value < 0, magnitude);
        return buffer;
    }
    QM_CATCH("FilterValue()", kClass)
}

char* QmNumberFilter::FilterValue(char* buffer, QmShort wSize, QmShort value) const
{
    // Here the negation is done in int and cannot overflow; the missing value is left out only
    // because it has no digits to show.
    QM_TRY
    {
        QmString magnitude;
        if (value != kBlankShort)
            magnitude << static_cast<int>(value < 0 ? -value : value);
        Filter(buffer, wSize, value == kBlankShort, value < 0, magnitude);
        return buffer;
    }
    QM_CATCH("FilterValue()", kClass)
}

void QmNumberFilter::Filter(char* buffer, QmShort wSize, bool bMissing, bool bNegative,
                            const char* sMagnitude) const
{
    // A null buffer or a size below 1 raises before anything is written. A number must fit
    // together with its NUL: "12345" needs a size of 6, and with 5 it is replaced by asterisks,
    // since a cut number would read as another value.
    QM_TRY
    {
        if (!buffer)
            GenerateException("Null buffer", kClass);
        if (wSize < 1)
            GenerateException("Buffer size (value=%d) must be at least 1", kClass,
                              static_cast<int>(wSize));
        if (bMissing) {
            // The missing text may be cut, and it gets no fill, prefix or suffix.
            CopyCut(buffer, wSize, m_missingString);
            return;
        }
        QmString text;
        if (sMagnitude) {
            text = sMagnitude;
            FilterNumber(text, bNegative);
        }
        // Every step grows a string of its own; only what fits reaches the caller's buffer.
        if (!sMagnitude || text.GetLength() >= static_cast<QmULong>(wSize))
            text = Repeated('*', m_fixWidthLength);
        CopyCut(buffer, wSize, text);
    }
    QM_CATCH("Filter()", kClass)
}

// The order of the steps matters. With 2 decimal places, separators, width 8, fill '0' on the left
// and the sign before, a negative "1234.5" becomes "1234.50", then "1,234.50", "001,234.50" and
// "-001,234.50". Zero is judged after rounding and cutting, so a small negative value that shows
// as 0.00 gets no sign.
void QmNumberFilter::FilterNumber(QmString& text, bool bNegative) const
{
    QM_TRY
    {
        // 1. Leading zeros go; one stays right before the point.
        while (text.GetLength() > 0 && text.GetCharAt(0) == '0' &&
               !(text.GetLength() > 1 && text.GetCharAt(1) == '.'))
            text.Remove(0, 1);
        // 2.
        if (m_roundingPlace != 0)
            RoundTo(text);
        // 3. Decimal places: digits beyond them are dropped, missing ones padded.
        if (text.Find('.') < 0)
            text += '.';
        const QmULong point = static_cast<QmULong>(text.Find('.'));
        if (m_decimalPlaces <= 0) {
            // Drops the point as well.
            text.Truncate(point);
        } else {
            // For "1234.5" and 2 places the point is at 4 and the wanted length 7, which pads one
            // zero. Cutting does not round: without a rounding place "1.999" becomes "1.99".
            const QmULong wanted = point + 1 + static_cast<QmULong>(m_decimalPlaces);
            if (text.GetLength() > wanted)
                text.Truncate(wanted);
            while (text.GetLength() < wanted)
                text += '0';
        }
        // 4.
        bool isZero = true;
        for (QmULong i = 0; i < text.GetLength(); ++i)
            if (IsDigit(text.GetCharAt(i)) && text.GetCharAt(i) != '0')
                isZero = false;
        // 5.
        if (!m_leadingZero && text.GetLength() > 0 && text.GetCharAt(0) == '0' &&
            m_decimalPlaces != 0)
            text.Remove(0, 1);
        // 6.
        if (m_suppressZero && isZero)
            text.Clear();
        // 7. The count that the fixed width compares with: the digits, separators not included.
        QmLong count = static_cast<QmLong>(text.GetLength());
        if (m_decimalPlaces > 0 && !text.IsEmpty())
            --count;
        // 8.
        if (m_thousandSeparator)
            for (QmLong i = static_cast<QmLong>(IntegerLength(text)) - 3; i > 0; i -= 3)
                text.Insert(",", static_cast<QmULong>(i));
        // 9.
        bool signAllowed = true;
        if (m_fixWidth && count > m_fixWidthLength) {
            // The count leaves out point, separators, sign, prefix and suffix: "1,234.50" counts 6
            // and overflows a width of 5. The asterisks get no sign, but prefix and suffix are
            // still added.
            text = Repeated('*', m_fixWidthLength);
            signAllowed = false;
        } else if (m_fixWidth) {
            // 10.
            const QmString fill = Repeated(m_fillChar, m_fixWidthLength - count);
            // The fill goes in before the sign, so a sign placed in front stands outside it.
            if (m_fillSide == FillLeft)
                text.Insert(fill, 0);
            else
                text += fill;
        }
        // 11.
        if (signAllowed && bNegative && !isZero)
            AddNegSign(text);
        // 12.
        if (!m_prefix.IsEmpty())
            text.Insert(m_prefix, 0);
        if (!m_suffix.IsEmpty())
            text += m_suffix;
    }
    QM_CATCH("FilterNumber()", kClass)
}

// Rounds on the text itself, so no binary fraction gets in. Place 1 rounds to units, 2 to tens, 3
// to hundreds; -1 rounds to one decimal and -2 to two. FilterNumber does not call it for 0.
void QmNumberFilter::RoundTo(QmString& text) const
{
    QM_TRY
    {
        const QmLong r = m_roundingPlace;
        const QmLong integerLength = static_cast<QmLong>(IntegerLength(text));
        QmLong digit;  // the position of the first digit to drop
        if (r >= 2) {
            // The number has too few integer digits to reach half the unit: "7.5" rounded to
            // hundreds is 0.
            if (integerLength < r - 1) {
                text = "0";
                return;
            }
            // For "1264.5" and place 3 this is 4 - 2 = 2, the '6', and the result is "1300.0".
            digit = integerLength - (r - 1);
        } else if (r == 1) {
            // One past the point, the first decimal.
            digit = integerLength + 1;
        } else {
            // r is negative here: for "1.999" and -2 the position is 1 + 1 + 2 = 4, the last 9,
            // and the result is "2.000".
            digit = integerLength + 1 - r;
        }
        if (digit >= static_cast<QmLong>(text.GetLength()))
            return;  // no such digit: nothing to round

        // Rounding half away from zero on the magnitude.
        const bool up = text.GetCharAt(static_cast<QmULong>(digit)) >= '5';
        if (up && digit == 0) {
            // Makes room for the carry: "70" rounded to hundreds becomes "070", the digit to drop
            // moves to 1, and the carry turns the new zero into 1, giving "100".
            text.Insert("0", 0);
            ++digit;
        }
        for (QmULong i = static_cast<QmULong>(digit); i < text.GetLength(); ++i)
            if (IsDigit(text[i]))
                text[i] = '0';
        if (up) {
            // The carry runs left, turning each 9 into 0 and stepping over the point, until a
            // smaller digit takes it.
            QmLong i = digit - 1;
            for (; i >= 0; --i) {
                char& c = text[static_cast<QmULong>(i)];
                if (c == '.')
                    continue;
                if (c != '9') {
                    ++c;
                    break;
                }
                c = '0';
            }
            // No digit took the carry: "999.5" rounded to units has become "000.0" and needs the 1
            // in front, giving "1000.0".
            if (i < 0)
                text.Insert("1", 0);
        }
        text.Deblank();
    }
    QM_CATCH("RoundTo()", kClass)
}

void QmNumberFilter::AddNegSign(QmString& text) const
{
    // Called after filling and before the prefix and suffix are added, so parentheses enclose the
    // fill but not those two.
    QM_TRY
    {
        switch (m_signPlacement) {
        case SignBefore:
            text.Insert("-", 0);
            break;
        case SignAfter:
            text += '-';
            break;
        case SignParentheses:
            text.Insert("(", 0);
            text += ')';
            break;
        default:
            // The stream reader stores the placement unchecked, so an unknown value shows up here,
            // at the first negative number that is not shown as zero.
            GenerateException("Invalid negative sign placement", kClass);
        }
    }
    QM_CATCH("AddNegSign()", kClass)
}

// ---- Text to value ----

double QmNumberFilter::UnfilterValue(const char* sText) const
{
    QM_TRY
    {
        if (!sText)
            GenerateException("Null pointer to the number", kClass);
        if (!*sText)
            return kBlankNumber;
        double value = 0;
        try {
            // The reader's own exception is turned into the filter's, so callers deal with one
            // kind for text that cannot be interpreted.
            QmConvertValue(value, sText, true);
        } catch (QmMalformedDataException&) {
            // Only chooses the message; the text is refused either way.
            if (IsTooLargeNumber(sText))
                GenerateFilterUninterpretableStringException("Number is larger then a double",
                                                             kClass);
            // Also refused: "inf", "nan", hexadecimal forms and anything left over.
            GenerateFilterUninterpretableStringException("Invalid number", kClass);
        }
        return value;
    }
    QM_CATCH("UnfilterValue()", kClass)
}

// ---- Settings ----

void QmNumberFilter::Read(QmIniSection& section, QmProgressInterface& progress)
{
    QM_TRY
    {
        WithProgress(progress, [&] {
            // Starts from a new filter, so a key absent from the section gets the default given
            // here and not this filter's earlier setting.
            QmNumberFilter read;
            read.m_missingString = section.GetString("Missing String", "");
            read.m_decimalPlaces = ToShort(section.GetInt("Number of Decimal Places", 0));
            // Spelling and case must match exactly; other text, an absent key included, means the
            // sign goes before.
            const QmString sign(section.GetString("Negative Sign Placement", ""));
            read.m_signPlacement = sign == "After"         ? SignAfter
                                   : sign == "Parenthesis" ? SignParentheses
                                                           : SignBefore;
            read.m_fixWidth = section.GetBool("Fix Width", false);
            read.m_fixWidthLength = ToShort(section.GetInt("Fix Width Length", 0));
            const QmString fill(section.GetString("Fill Char", " "));
            // Only the first character counts, and an empty value is read as a space.
            read.m_fillChar = fill.IsEmpty() ? ' ' : fill.GetCharAt(0);
            const QmString side(section.GetString("Fill Side", ""));
            read.m_fillSide = side == "Left" ? FillLeft : FillRight;
            read.m_roundingPlace = ToShort(section.GetInt("Rounding Place", 0));
            read.m_suppressZero = section.GetBool("Suppress Zero", false);
            read.m_leadingZero = section.GetBool("Leading Zero", false);
            read.m_thousandSeparator = section.GetBool("Thousand Separator", false);
            read.m_prefix = section.GetString("Prefix", "");
            read.m_suffix = section.GetString("Suffix", "");
            // The members as read, without the checks of SetFixWidthVars.
            TakeMembers(read);
        });
    }
    QM_CATCH("Read()", kClass)
}

void QmNumberFilter::Write(QmIniSection& section, QmProgressInterface& progress) const
{
    QM_TRY
    {
        WithProgress(progress, [&] {
            section.SetString("Missing String", m_missingString);
            section.SetInt("Number Of Decimal Places", m_decimalPlaces);
            // A placement other than the two tested is written as "Before".
            section.SetString("Negative Sign Placement", m_signPlacement == SignAfter ? "After"
                                                         : m_signPlacement == SignParentheses
                                                             ? "Parenthesis"
                                                             : "Before");
            section.SetBool("Fix Width", m_fixWidth);
            section.SetInt("Fix Width Length", m_fixWidthLength);
            // SetString takes a NUL-terminated text, so the single character gets an array of its
            // own.
            const char fill[2] = {m_fillChar, '\0'};
            section.SetString("Fill Char", fill);
            section.SetString("Fill Side", m_fillSide == FillLeft ? "Left" : "Right");
            section.SetInt("Rounding Place", m_roundingPlace);
            section.SetBool("Suppress Zero", m_suppressZero);
            section.SetBool("Leading Zero", m_leadingZero);
            section.SetBool("Thousand Separator", m_thousandSeparator);
            section.SetString("Prefix", m_prefix);
            section.SetString("Suffix", m_suffix);
        });
    }
    QM_CATCH("Write()", kClass)
}

void QmNumberFilter::Read(QmInputStreamInterface& in, QmProgressInterface& progress)
{
    QM_TRY
    {
        WithProgress(progress, [&] {
            // Checked before any field is read, because the fields carry no names and are told
            // apart by position alone. Their order and types must match the stream Write below.
            if (in.ReadQmHeader(QM_FILTER_STREAM_TAG) != kStreamVersion)
                GenerateException("Invalid qmfilter header information", kClass);
            QmNumberFilter read;
            StreamText text;
            // The same block is passed to each ReadCString, so its text goes into the member
            // before the next call.
            read.m_missingString = in.ReadCString(text.p);
            read.m_decimalPlaces = in.ReadShort();
            // Placement and fill side are bytes in memory but ints in the stream.
            read.m_signPlacement = static_cast<QmByte>(in.ReadInt());
            read.m_fixWidth = in.ReadBool();
            read.m_fixWidthLength = in.ReadShort();
            char fill = ' ';
            in.Read(&fill, 1, true);
            read.m_fillChar = fill;
            read.m_fillSide = static_cast<QmByte>(in.ReadInt());
            read.m_roundingPlace = in.ReadShort();
            // A stored 0 is taken as 1, so a filter read from a stream rounds to units where 0
            // would skip rounding: 12.75 with two places shows as 13.00.
            if (read.m_roundingPlace == 0)
                read.m_roundingPlace = 1;
            read.m_suppressZero = in.ReadBool();
            read.m_leadingZero = in.ReadBool();
            read.m_thousandSeparator = in.ReadBool();
            read.m_prefix = in.ReadCString(text.p);
            read.m_suffix = in.ReadCString(text.p);
            // Comes last, so an exception from the stream reads leaves this filter unchanged.
            TakeMembers(read);
        });
    }
    QM_CATCH("Read()", kClass)
}

void QmNumberFilter::Write(QmOutputStreamInterface& out, QmProgressInterface& progress) const
{
    QM_TRY
    {
        WithProgress(progress, [&] {
            // A field added, dropped or moved here needs the same change in the stream Read, or
            // all later fields are read from the wrong place.
            out.WriteQmHeader(QM_FILTER_STREAM_TAG, kStreamVersion);
            out.WriteCString(m_missingString);
            out.WriteShort(m_decimalPlaces);
            out.WriteInt(m_signPlacement);
            out.WriteBool(m_fixWidth);
            out.WriteShort(m_fixWidthLength);
            // Written as one raw byte, so any character can be stored, NUL included.
            out.Write(&m_fillChar, 1);
            out.WriteInt(m_fillSide);
            out.WriteShort(m_roundingPlace);
            out.WriteBool(m_suppressZero);
            out.WriteBool(m_leadingZero);
            out.WriteBool(m_thousandSeparator);
            out.WriteCString(m_prefix);
            out.WriteCString(m_suffix);
        });
    }
    QM_CATCH("Write()", kClass)
}
