// The text conversions of QmFileRecord: a field's display text through its value format or
// display filter, and the way back from a text to the field's value.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/QmBlob.h"
#include "foundation/QmConvertValue.h"
#include "foundation/QmException.h"
#include "foundation/QmNumberText.h"
#include "records/QmFieldType.h"
#include "records/QmFileRecord.h"
#include "records/QmFilter.h"
#include "records/QmFormat.h"
#include "records/QmNumberFilter.h"
#include "records/QmStringFilter.h"
#include "records/QmTimestamp.h"
#include "records/QmTimestampFilter.h"

namespace {

const char* const kClass = "QmFileRecord";
// Room for the value form of every type but A, Y and B, and for any plain number text.
const QmULong kWorkBytes = 512;
// Numbers show six decimals when a field's precision is negative, as "%.*f" does.
const int kDefaultDecimals = 6;

// Copies the bytes instead of casting the pointer, because the work buffers are plain char arrays
// that need not be aligned for T. The caller must ensure that sizeof(T) bytes are there.
template <class T>
T Load(const void* in)
{
    T value;
    std::memcpy(&value, in, sizeof value);
    return value;
}

// The counterpart of Load(), with the same freedom from alignment. It knows no buffer size, so the
// room has to be checked beforehand.
template <class T>
void Store(void* out, T value)
{
    std::memcpy(out, &value, sizeof value);
}

// A work buffer of at least the given bytes, zero-filled, so that every text in it ends.
std::vector<char> WorkBuffer(QmULong ulAtLeast)
{
    // The extra byte lies beyond the size that callers work with: a request for 600 gives 601
    // bytes, and a request for 10 gives 513.
    return std::vector<char>(std::max(ulAtLeast, kWorkBytes) + 1, '\0');
}

// Copies a NUL-terminated text into a buffer of size bytes, cut to size - 1 characters.
void CopyText(char* out, QmULong ulSize, const char* sText)
{
    // With size 0 there is no room even for the NUL, and ulSize - 1 below would wrap to a huge
    // count.
    if (ulSize == 0)
        return;
    // "abcdef" copied into 4 bytes becomes "abc".
    const QmULong n = std::min<QmULong>(std::strlen(sText), ulSize - 1);
    std::memmove(out, sText, n);
    out[n] = '\0';
}

// An integer's text into the buffer; refused when it does not fit.
void FormatInteger(char* buffer, QmULong ulSize, const char* sFormat, long long value)
{
    // The text is built here first, so a refusal leaves the caller's buffer unchanged. A 64-bit
    // integer takes at most 20 characters with its sign, so 32 bytes are enough.
    char text[32];
    const int n = std::snprintf(text, sizeof text, sFormat, value);
    // n does not count the NUL, hence the >=: "-2147483648" has 11 characters and needs 12 bytes.
    // An integer is refused and not cut, since a cut one would read as a different number.
    if (n < 0 || static_cast<QmULong>(n) >= ulSize)
        GenerateException("Number text needs %d bytes; the buffer holds %lu", kClass, n + 1,
                          static_cast<unsigned long>(ulSize));
    std::memcpy(buffer, text, static_cast<std::size_t>(n) + 1);
}

// The integer of type T stored at the buffer's start replaced by its text; the blank value
// gives an empty text.
template <class T>
void FormatStoredInteger(char* buffer, QmULong ulSize, T blank)
{
    // The value has to be taken out first, because its text is written over the same bytes.
    const T value = Load<T>(buffer);
    if (value == blank)
        buffer[0] = '\0';
    else
        FormatInteger(buffer, ulSize, "%lld", value);
}

// The bytes the value form of a type takes in a buffer (the text types at least a NUL).
QmULong ValueBytes(char cType)
{
    // A time takes as many bytes as a timestamp because its value form holds all the timestamp
    // digits; FormatFieldValue() later picks the time out of them. The default covers a boolean's
    // single char and the NUL of an empty text.
    switch (cType) {
    case QM_NUMBER_FLD:
    case QM_CURRENCY_FLD:
        return sizeof(double);
    case QM_LONG_FLD:
    case QM_ULONG_FLD:
        return 4;
    case QM_SHORT_FLD:
    case QM_USHORT_FLD:
        return 2;
    case QM_TIME_FLD:
    case QM_STAMP_FLD:
        return QM_TIMESTAMP_DIGITS + 1;
    default:
        return 1;
    }
}

// Goes before Load() and Store() on a caller's buffer, as they have no size to check. A buffer of
// 4 bytes is refused for a number, which needs 8, but accepted for a long.
void CheckValueRoom(QmULong ulSize, char cType)
{
    if (ulSize < ValueBytes(cType))
        GenerateException("A buffer of %lu bytes cannot hold a value of type '%c'", kClass,
                          static_cast<unsigned long>(ulSize), cType);
}

// Tells whether a type's value form is binary or a text. PutField() and UnformatField() choose
// their path by it, so a type added here also needs a case in StoreNumberAs() and AlphaToField().
bool IsNumericType(char cType)
{
    switch (cType) {
    case QM_NUMBER_FLD:
    case QM_CURRENCY_FLD:
    case QM_LONG_FLD:
    // A boolean counts as numeric: its value form is one char holding 0 or 1.
    case QM_BOOLEAN_FLD:
    case QM_SHORT_FLD:
    case QM_USHORT_FLD:
    case QM_ULONG_FLD:
        return true;
    default:
        return false;
    }
}

// A number in the value form of an integer or number type, truncated toward zero; values outside
// the type's range are refused.
void StoreNumberAs(void* out, double value, char cType, const char* sText)
{
    // Ranges are tested after truncation, so 32767.9 still fits a short as 32767, and -0.5 is
    // accepted as 0 for an unsigned type.
    const double whole = std::trunc(value);
    auto refuse = [&](const char* sTypeName, char cLetter) {
        GenerateMalformedDataException("\"%s\" does not fit in %s", cLetter, sText, kClass, sText,
                                       sTypeName);
    };
    switch (cType) {
    case QM_NUMBER_FLD:
    case QM_CURRENCY_FLD:
        // Number types keep their fraction: the original value is stored, not the truncated one.
        Store(out, value);
        break;
    case QM_LONG_FLD:
        // Written as a negated "in range" test because comparisons with NaN are false: NaN is
        // refused here too, where converting it to an integer would be undefined. The other
        // integer cases do the same.
        if (!(whole >= -2147483648.0 && whole <= 2147483647.0))
            refuse("a long", cType);
        Store(out, static_cast<QmLong>(whole));
        break;
    case QM_ULONG_FLD:
        if (!(whole >= 0.0 && whole <= 4294967295.0))
            refuse("an unsigned long", cType);
        Store(out, static_cast<QmULong>(whole));
        break;
    case QM_SHORT_FLD:
        if (!(whole >= -32768.0 && whole <= 32767.0))
            refuse("a short", cType);
        Store(out, static_cast<QmShort>(whole));
        break;
    case QM_USHORT_FLD:
        if (!(whole >= 0.0 && whole <= 65535.0))
            refuse("an unsigned short", cType);
        Store(out, static_cast<QmUShort>(whole));
        break;
    case QM_BOOLEAN_FLD:
        // The truncated value decides, so 0.5 gives false and 1.5 gives true.
        Store(out, static_cast<char>(whole != 0.0 ? 1 : 0));
        break;
    default:
        GenerateException("Unknown field type for numeric filter", kClass);
    }
}

// The value of a format's data type in binary form, as a double.
double FormatValueAsNumber(const void* in, char cType)
{
    // The integer types here have at most 32 bits, which a double holds exactly, so passing
    // through it loses nothing.
    switch (cType) {
    case 'N':
        return Load<double>(in);
    case 'I':
        return Load<QmLong>(in);
    case 'W':
        return Load<QmULong>(in);
    case 'S':
        return Load<QmShort>(in);
    case 'U':
        return Load<QmUShort>(in);
    default:
        return 0.0;
    }
}

// What a conversion of a text left in the work buffer.
enum class Converted {
    None,   // nothing converted
    Value,  // the value form of the field's type
    Text    // a NUL-terminated text
};

// The filter's enumerated type and its C++ class are separate facts that could disagree. The
// pointer form of dynamic_cast yields null on a mismatch, which becomes an exception naming both,
// before the filter is used as the wrong class. sKind and sClass serve only that message.
template <class T>
T& FilterAs(QmFilter& filter, const char* sKind, const char* sClass)
{
    T* typed = dynamic_cast<T*>(&filter);
    if (!typed)
        GenerateException("filter has an enumerated type, \"%s\", but is not of type \"%s\" or "
                          "descendant",
                          kClass, sKind, sClass);
    return *typed;
}

// The digits of a value form (8 date digits, or 17 timestamp digits) into a blank timestamp, as
// the filter kind needs them; an empty text leaves it blank.
void ValueFormToTimestamp(const char* sValue, int iKind, QmTimestamp& stamp)
{
    const std::size_t length = std::strlen(sValue);
    switch (iKind) {
    case QmFilter::DateFilter:
        if (length > 0)
            stamp.SetDateDigits(sValue);
        break;
    case QmFilter::TimeFilter:
        // A full value form carries the date in front, so the time starts after the eighth digit:
        // "20240229133000000" gives "133000000". A shorter text is taken to begin with the time
        // itself.
        if (length >= static_cast<std::size_t>(QM_TIMESTAMP_DIGITS))
            stamp.SetTimeDigits(sValue + QM_DATE_DIGITS);
        else if (length > 0)
            stamp.SetTimeDigits(sValue);
        break;
    default:
        // A text too short for a timestamp is used as a date alone, and the time part stays as the
        // blank timestamp had it.
        if (length >= static_cast<std::size_t>(QM_TIMESTAMP_DIGITS))
            stamp.SetDigits(sValue);
        else if (length > 0)
            stamp.SetDateDigits(sValue);
        break;
    }
}

// Whether the text begins with count decimal digits.
bool BeginsWithDigits(const char* sText, int count)
{
    // The NUL is not a digit, so a short text ends the loop in time: "2024" checked for 8 digits
    // fails at index 4 and nothing behind it is read. What follows the counted digits is not
    // looked at.
    for (int i = 0; i < count; ++i)
        if (sText[i] < '0' || sText[i] > '9')
            return false;
    return true;
}

// A date, time or timestamp text is refused unless it begins with the digits of its kind.
void RequireDigits(const char* source, int count, const char* sKind, char type)
{
    // Tests the form only, not the calendar: "20241399" passes as a date here. The check protects
    // the digit setters, which get a bare pointer without a length.
    if (!BeginsWithDigits(source, count))
        GenerateMalformedDataException("\"%s\" is not a valid %s", type, source, kClass, source,
                                       sKind);
}

}  // namespace

// ---- Field to text ----

void QmFileRecord::GetField(QmUShort uwFieldIndex, char* text, QmULong ulSize,
                            bool bUseFormat) const
{
    // The field's value form is fetched into a work buffer, turned into text in place, and copied
    // to the caller, cut to ulSize - 1 characters. Working in a separate buffer lets a small
    // caller's buffer receive the start of a long text, where formatting straight into it would be
    // refused.
    QM_TRY
    {
        if (!text || ulSize == 0)
            GenerateException("Invalid (null) parameter", kClass);
        QmField& field = FieldAt(uwFieldIndex);
        const char type = field.GetType();
        // The value form and its text share one buffer large enough for both.
        QmULong valueSize = std::max<QmULong>(ulSize, ValueBytes(type));
        if (type == QM_BINARY_FLD || type == QM_ALPHA_FLD)
            valueSize = std::max<QmULong>(valueSize, field.GetLength() + 1u);
        std::vector<char> work = WorkBuffer(valueSize);
        // B values are cut to the caller's buffer.
        GetField(uwFieldIndex, work.data(), type == QM_BLOB_FLD ? ulSize : valueSize);

        const char option = bUseFormat ? field.GetFormatOption() : 0;
        switch (option) {
        // A field without a format, or one whose Format() returns a negative result, is shown in
        // the plain text of its type.
        case QM_FORMAT_VALUE_FORMAT: {
            QmFormat* format = field.GetFormat();
            if (!format || format->Format(work.data(), valueSize, false, true) < 0)
                FormatFieldValue(work.data(), valueSize, type, field.GetPrecision());
            break;
        }
        case QM_FORMAT_DISPLAY_FILTER:
            if (field.GetFilter())
                FilterField(uwFieldIndex, work.data(), valueSize);
            else
                FormatFieldValue(work.data(), valueSize, type, field.GetPrecision());
            break;
        case QM_FORMAT_NONE:
            // Blankness is asked of the record because not every value form can show it:
            // FormatFieldValue() has only "True" and "False" for a boolean.
            if (GetIsBlank(uwFieldIndex))
                work[0] = '\0';
            else
                FormatFieldValue(work.data(), valueSize, type, field.GetPrecision());
            break;
        default:
            GenerateException("Unknown format type", kClass);
        }
        // Y values are bytes, not a text: only what precedes their first NUL is shown.
        work[valueSize] = '\0';
        CopyText(text, ulSize, work.data());
    }
    QM_CATCH("GetField(unsigned short, char *, unsigned long, bool)", kClass)
}

// Replaces the value form at the buffer's start by its plain text, in the same memory. The buffer
// must therefore hold the larger of the two, and each case reads the value before it writes. Types
// whose value form is already a text are left as they are. GetField(), FilterField() and
// UnformatField() all rely on it for plain text.
void QmFileRecord::FormatFieldValue(char* buffer, QmULong ulSize, char cType, QmShort wPrecision)
{
    QM_TRY
    {
        if (!buffer)
            GenerateException("Invalid (null) parameter", kClass);
        CheckValueRoom(ulSize, cType);
        switch (cType) {
        case QM_NUMBER_FLD:
        case QM_CURRENCY_FLD: {
            const double value = Load<double>(buffer);
            // Blank is one reserved double, compared exactly; without this test it would be
            // printed as an ordinary number.
            if (value == QM_BLANK_NUMBER) {
                buffer[0] = '\0';
            } else {
                // With precision 2, 3.14159 becomes "3.14"; with -1 it becomes "3.141590".
                const int decimals = wPrecision < 0 ? kDefaultDecimals : wPrecision;
                QmFormatFixed(buffer, ulSize, value, decimals);
            }
            break;
        }
        case QM_LONG_FLD:
            FormatStoredInteger<QmLong>(buffer, ulSize, QM_BLANK_LONG);
            break;
        case QM_SHORT_FLD:
            FormatStoredInteger<QmShort>(buffer, ulSize, QM_BLANK_SHORT);
            break;
        case QM_USHORT_FLD:
            // For the two unsigned types 0 is the blank value, so a stored 0 gives an empty text
            // and not "0".
            FormatStoredInteger<QmUShort>(buffer, ulSize, 0);
            break;
        case QM_ULONG_FLD:
            FormatStoredInteger<QmULong>(buffer, ulSize, 0);
            break;
        case QM_BOOLEAN_FLD: {
            // Points to a literal, so the flag has been read before the buffer is overwritten. The
            // text is refused and not cut if it does not fit: "False" needs 6 bytes.
            const char* text = buffer[0] ? "True" : "False";
            if (std::strlen(text) >= ulSize)
                GenerateException("A buffer of %lu bytes cannot hold \"%s\"", kClass,
                                  static_cast<unsigned long>(ulSize), text);
            CopyText(buffer, ulSize, text);
            break;
        }
        case QM_STAMP_FLD:
            // CheckValueRoom() has made sure that this index lies inside the buffer.
            buffer[QM_TIMESTAMP_DIGITS] = '\0';
            break;
        case QM_TIME_FLD:
            // Moves the time to the front, over the date: "20240229133000000" becomes "133000000"
            // once the NUL is set. The two ranges can overlap, which memmove allows and memcpy
            // does not.
            std::memmove(buffer, buffer + QM_DATE_DIGITS, QM_TIME_DIGITS);
            buffer[QM_TIME_DIGITS] = '\0';
            break;
        default:
            break;
        }
    }
    QM_CATCH("FormatFieldValue()", kClass)
}

// Takes the value form in the buffer and leaves the display text there, so ulSize must cover both.
// GetField() calls it only when the field has a filter; calling it without one is an error. The
// filter's kind decides how the value is handed over: as text, as a number or as a timestamp.
void QmFileRecord::FilterField(QmUShort uwFieldIndex, char* buffer, QmULong ulSize) const
{
    QM_TRY
    {
        if (!buffer || ulSize == 0)
            GenerateException("Invalid (null) parameter", kClass);
        QmField& field = FieldAt(uwFieldIndex);
        QmFilter* filter = field.GetFilter();
        if (!filter)
            GenerateException("No filter for FilterField request", kClass);
        const char type = field.GetType();
        switch (filter->GetFilterType()) {
        case QmFilter::NoFilter:
            FormatFieldValue(buffer, ulSize, type, field.GetPrecision());
            break;
        case QmFilter::StringFilter: {
            QmStringFilter& strings =
                FilterAs<QmStringFilter>(*filter, "StringFilter", "QmStringFilter");
            // The filter works on the value's text.
            FormatFieldValue(buffer, ulSize, type, field.GetPrecision());
            // The extra zero byte ends the text even when it fills all ulSize bytes of the buffer.
            std::vector<char> value(ulSize + 1, '\0');
            std::memcpy(value.data(), buffer, ulSize);
            QmString text(value.data());
            strings.Filter(text);
            CopyText(buffer, ulSize, text);
            break;
        }
        case QmFilter::NumberFilter: {
            QmNumberFilter& numbers =
                FilterAs<QmNumberFilter>(*filter, "NumberFilter", "QmNumberFilter");
            // The size is passed as a QmShort, so it is capped: 40000 would otherwise turn
            // negative.
            const QmShort size = static_cast<QmShort>(std::min<QmULong>(ulSize, 32767));
            switch (type) {
            case QM_NUMBER_FLD:
            case QM_CURRENCY_FLD:
                // The value is loaded into the argument before the call starts, so the filter may
                // write its text over the same buffer.
                numbers.FilterValue(buffer, size, Load<double>(buffer));
                break;
            case QM_LONG_FLD:
            case QM_ULONG_FLD:
                numbers.FilterValue(buffer, size, Load<QmLong>(buffer));
                break;
            case QM_SHORT_FLD:
            case QM_USHORT_FLD:
                numbers.FilterValue(buffer, size, Load<QmShort>(buffer));
                break;
            // Booleans and the text types end here, although IsNumericType() counts a boolean as
            // numeric.
            default:
                GenerateException("Unknown field type for numeric filter", kClass);
            }
            break;
        }
        // The three kinds share one filter class; the kind decides which digits of the value go
        // into the timestamp.
        case QmFilter::DateFilter:
        case QmFilter::TimeFilter:
        case QmFilter::TimestampFilter: {
            const int kind = filter->GetFilterType();
            const char* kindName = kind == QmFilter::DateFilter   ? "DateFilter"
                                   : kind == QmFilter::TimeFilter ? "TimeFilter"
                                                                  : "TimestampFilter";
            QmTimestampFilter& stamps =
                FilterAs<QmTimestampFilter>(*filter, kindName, "QmTimestampFilter");
            // A terminated copy is needed because ValueFormToTimestamp() measures the text with
            // strlen.
            std::vector<char> value(ulSize + 1, '\0');
            std::memcpy(value.data(), buffer, ulSize);
            QmTimestamp stamp;
            ValueFormToTimestamp(value.data(), kind, stamp);
            stamps.FilterTimestamp(buffer, static_cast<QmUShort>(std::min<QmULong>(ulSize, 65535)),
                                   stamp);
            break;
        }
        default:
            GenerateException("Unknown filter type", kClass);
        }
    }
    QM_CATCH("FilterField()", kClass)
}

// ---- Text to field ----

bool QmFileRecord::AlphaToField(void* out, const char* sText, char cType)
{
    // True means that out holds the binary value form of cType. False means that the type is not
    // numeric and out is unchanged, which leaves the caller to use the text itself. Each case
    // converts into a local first, so a conversion that throws writes nothing to out. No size is
    // passed: out must have the bytes ValueBytes() gives for the type.
    QM_TRY
    {
        if (!out || !sText)
            GenerateException("Invalid (null) parameter", kClass);
        switch (cType) {
        case QM_NUMBER_FLD:
        case QM_CURRENCY_FLD: {
            double value = 0;
            QmConvertValue(value, sText, true);
            Store(out, value);
            return true;
        }
        case QM_LONG_FLD: {
            QmLong value = 0;
            QmConvertValue(value, sText, true);
            Store(out, value);
            return true;
        }
        case QM_BOOLEAN_FLD: {
            bool value = false;
            QmConvertValue(value, sText, true);
            // Stored as one char, the form that FormatFieldValue() and PutField() test at byte 0.
            Store(out, static_cast<char>(value ? 1 : 0));
            return true;
        }
        case QM_SHORT_FLD: {
            QmShort value = 0;
            QmConvertValue(value, sText, true);
            Store(out, value);
            return true;
        }
        case QM_USHORT_FLD: {
            QmUShort value = 0;
            QmConvertValue(value, sText, true);
            Store(out, value);
            return true;
        }
        case QM_ULONG_FLD: {
            QmULong value = 0;
            QmConvertValue(value, sText, true);
            Store(out, value);
            return true;
        }
        default:
            return false;
        }
    }
    QM_CATCH("AlphaToField()", kClass)
}

// Tries the field's format first. UnFormat() yields a value in the format's own data type, which
// may differ from the field's and is then converted. Without a format, or when UnFormat() does not
// accept the text, the text is read as a plain value by AlphaToField(), whose false for text types
// is passed on.
bool QmFileRecord::UnformatField(void* out, QmULong ulSize, const char* sText,
                                 QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        if (!out || !sText)
            GenerateException("Invalid (null) parameter", kClass);
        QmField& field = FieldAt(uwFieldIndex);
        const char type = field.GetType();
        QmFormat* format = field.GetFormat();
        char value[QM_FORMAT_VALUE_SIZE + 1] = {};
        if (format && format->UnFormat(sText, value)) {
            const char formatType = format->GetDataType();
            if (formatType == 'A' || !IsNumericType(type)) {
                if (formatType == 'A') {
                    CopyText(static_cast<char*>(out), ulSize, value);
                } else {
                    // A numeric label value for a text field: its plain text.
                    std::vector<char> number = WorkBuffer(0);
                    std::memcpy(number.data(), value, sizeof value);
                    // Precision -1 selects six decimals, so a double 5 becomes "5.000000", while a
                    // short 5 becomes "5".
                    FormatFieldValue(number.data(), number.size(), formatType, -1);
                    CopyText(static_cast<char*>(out), ulSize, number.data());
                }
                return true;
            }
            CheckValueRoom(ulSize, type);
            // Goes through a double to change types: a short 5 from the format is stored as 5.0 in
            // a number field, and a long 70000 is refused for a short field. sText only serves the
            // error message.
            StoreNumberAs(out, FormatValueAsNumber(value, formatType), type, sText);
            return true;
        }
        CheckValueRoom(ulSize, type);
        return AlphaToField(out, sText, type);
    }
    QM_CATCH("UnformatField()", kClass)
}

// The filter's kind settles what out holds on true: binary for NoFilter and NumberFilter, a text
// for the others. PutField() makes the same distinction and must be changed along with this. False
// means that nothing was converted and the caller's own text is to be used.
bool QmFileRecord::UnfilterField(void* out, QmULong ulSize, const char* sText,
                                 QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        if (!out || !sText || ulSize == 0)
            GenerateException("Invalid (null) parameter", kClass);
        QmField& field = FieldAt(uwFieldIndex);
        QmFilter* filter = field.GetFilter();
        if (!filter)
            GenerateException("No filter for UnfilterField request", kClass);
        const char type = field.GetType();
        char* text = static_cast<char*>(out);
        switch (filter->GetFilterType()) {
        case QmFilter::NoFilter:
            CheckValueRoom(ulSize, type);
            return AlphaToField(out, sText, type);
        case QmFilter::StringFilter: {
            QmStringFilter& strings =
                FilterAs<QmStringFilter>(*filter, "StringFilter", "QmStringFilter");
            // A copy, since sText is constant and the filter changes its argument.
            QmString value(sText);
            strings.FilterValue(value);
            CopyText(text, ulSize, value);
            return true;
        }
        case QmFilter::NumberFilter: {
            QmNumberFilter& numbers =
                FilterAs<QmNumberFilter>(*filter, "NumberFilter", "QmNumberFilter");
            CheckValueRoom(ulSize, type);
            const double value = numbers.UnfilterValue(sText);
            // StoreNumberAs() would accept a boolean; it is refused here to match FilterField(),
            // which does not show one through a number filter.
            if (type == QM_BOOLEAN_FLD)
                GenerateException("Unknown field type for numeric filter", kClass);
            StoreNumberAs(out, value, type, sText);
            return true;
        }
        case QmFilter::DateFilter:
        case QmFilter::TimeFilter:
        case QmFilter::TimestampFilter: {
            const int kind = filter->GetFilterType();
            const char* kindName = kind == QmFilter::DateFilter   ? "DateFilter"
                                   : kind == QmFilter::TimeFilter ? "TimeFilter"
                                                                  : "TimestampFilter";
            QmTimestampFilter& stamps =
                FilterAs<QmTimestampFilter>(*filter, kindName, "QmTimestampFilter");
            // A text that already starts with a real date in digits bypasses the filter, and
            // PutField() then stores it as it stands. "20240229" returns here; "20240230" goes on
            // to the filter.
            if (kind == QmFilter::DateFilter && IsValidDateText(sText, false, false))
                return false;
            // The unfiltered timestamp gives one run of digits, and the copies below cut out the
            // part its kind needs. From "20240229133000000" a date filter takes "20240229", a time
            // filter "133000000" and a timestamp filter the whole. The + 1 in the sizes is for the
            // NUL.
            QmTimestamp stamp;
            stamps.UnfilterTimestamp(stamp, sText);
            const char* digits = stamp.GetDigits();
            if (kind == QmFilter::DateFilter)
                CopyText(text, std::min<QmULong>(ulSize, QM_DATE_DIGITS + 1), digits);
            else if (kind == QmFilter::TimeFilter)
                CopyText(text, std::min<QmULong>(ulSize, QM_TIME_DIGITS + 1),
                         digits + QM_DATE_DIGITS);
            else
                CopyText(text, ulSize, digits);
            return true;
        }
        default:
            GenerateException("Unknown filter type", kClass);
        }
    }
    QM_CATCH("UnfilterField()", kClass)
}

// Judges the first eight characters as year, month and day and ignores what follows them. The two
// flags let a zero month or a zero day pass, for dates that are only partly known.
bool QmFileRecord::IsValidDateText(const char* sText, bool bAllowZeroMonth, bool bAllowZeroDay)
{
    // February has its leap-year length here; the 29th is checked against the year at the end.
    static const int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Must come first, because number() below takes its characters to be digits.
    if (!sText || !BeginsWithDigits(sText, QM_DATE_DIGITS))
        return false;
    auto number = [&](int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; ++i)
            value = value * 10 + (sText[i] - '0');
        return value;
    };
    const int year = number(0, 4);
    const int month = number(4, 2);
    const int day = number(6, 2);
    if (month > 12 || (month == 0 && !bAllowZeroMonth))
        return false;
    // Decided before the month's length: "20240200" is valid just when zero days are allowed.
    if (day == 0)
        return bAllowZeroDay;
    // A zero month gets here only when allowed. It has no entry in the table, where month - 1
    // would be -1, so 31 days are taken as the limit.
    if (month == 0)
        return day <= 31;
    if (day > kMonthDays[month - 1])
        return false;
    // "20240229" passes and "20230229" does not.
    if (month == 2 && day == 29)
        return QmTimestamp::IsLeapYear(year);
    return true;
}

// Works in two steps: the mode picks how the text is converted, then the field's type picks the
// Put method. QM_PUT_AS_FIELD uses the field's format option as the mode, so the values of the
// options and the modes have to agree. When the mode converts nothing, the caller's text is used,
// read as a plain number for numeric types.
void QmFileRecord::PutField(QmUShort uwFieldIndex, const char* sText, char cMode)
{
    QM_TRY
    {
        if (!sText || *sText == '\0') {
            // Handled before the conversions, so an empty text blanks a number field and is not
            // parsed as a number.
            PutBlank(uwFieldIndex);
            return;
        }
        QmField& field = FieldAt(uwFieldIndex);
        const char type = field.GetType();
        const char mode = cMode == QM_PUT_AS_FIELD ? field.GetFormatOption() : cMode;
        const QmULong textLength = static_cast<QmULong>(std::strlen(sText));
        const QmULong workSize =
            std::max<QmULong>(textLength + 1, static_cast<QmULong>(field.GetLength()) + 1);
        std::vector<char> work = WorkBuffer(workSize);
        char* value = work.data();
        const QmULong valueSize = work.size() - 1;

        Converted converted = Converted::None;
        switch (mode) {
        case QM_PUT_PLAIN:
            converted = AlphaToField(value, sText, type) ? Converted::Value : Converted::None;
            break;
        case QM_PUT_UNFORMAT:
            if (UnformatField(value, valueSize, sText, uwFieldIndex))
                converted = IsNumericType(type) ? Converted::Value : Converted::Text;
            break;
        case QM_PUT_UNFILTER: {
            const QmFilter* filter = field.GetFilter();
            // Only these two kinds leave a binary value. A string filter on a number field leaves
            // a text, which is parsed as a plain number further down.
            const bool typed = filter && (filter->GetFilterType() == QmFilter::NoFilter ||
                                          filter->GetFilterType() == QmFilter::NumberFilter);
            if (UnfilterField(value, valueSize, sText, uwFieldIndex))
                converted = typed && IsNumericType(type) ? Converted::Value : Converted::Text;
            break;
        }
        // Other modes convert nothing and leave the caller's text in use.
        default:
            break;
        }

        // The text to store for the text types: the converted one, else the caller's.
        const char* source = converted == Converted::Text ? value : sText;
        if (IsNumericType(type) && converted != Converted::Value) {
            // A text where a number is wanted is read as a plain number.
            std::vector<char> number = WorkBuffer(0);
            // A separate buffer is needed because source may point at value itself, which must not
            // be overwritten while it is being read.
            AlphaToField(number.data(), source, type);
            // Eight bytes cover the widest numeric type; narrower ones are read from the first
            // bytes.
            std::memcpy(value, number.data(), sizeof(double));
        }
        switch (type) {
        case QM_NUMBER_FLD:
        case QM_CURRENCY_FLD:
            PutNumber(uwFieldIndex, Load<double>(value));
            break;
        case QM_LONG_FLD:
            PutLong(uwFieldIndex, Load<QmLong>(value));
            break;
        case QM_BOOLEAN_FLD:
            PutBoolean(uwFieldIndex, value[0] != 0);
            break;
        case QM_SHORT_FLD:
            PutShort(uwFieldIndex, Load<QmShort>(value));
            break;
        case QM_USHORT_FLD:
            PutUnsignedShort(uwFieldIndex, Load<QmUShort>(value));
            break;
        case QM_ULONG_FLD:
            PutUnsignedLong(uwFieldIndex, Load<QmULong>(value));
            break;
        case QM_ALPHA_FLD:
            PutAlpha(uwFieldIndex, source);
            break;
        case QM_BINARY_FLD: {
            // PutBinary takes the field's length in bytes: a shorter text is padded with zeros.
            std::vector<char> bytes(static_cast<std::size_t>(field.GetLength()) + 1, '\0');
            // For a field of length 4, "ab" is stored as a, b, 0, 0, and "abcdef" is cut to
            // "abcd".
            std::memcpy(bytes.data(), source,
                        std::min<std::size_t>(std::strlen(source), field.GetLength()));
            PutBinary(uwFieldIndex, bytes.data());
            break;
        }
        case QM_BLOB_FLD: {
            // The terminating NUL is stored as part of the BLOB, so "abc" takes 4 bytes.
            QmBlob blob(source, static_cast<QmULong>(std::strlen(source)) + 1);
            PutBLOB(uwFieldIndex, &blob);
            break;
        }
        case QM_DATE_FLD: {
            RequireDigits(source, QM_DATE_DIGITS, "date", type);
            QmDate date;
            date.GetTimestamp().SetDateDigits(source);
            PutDate(uwFieldIndex, date);
            break;
        }
        case QM_TIME_FLD: {
            // Expects the time digits at the start of the text; a full timestamp would have its
            // date digits taken for the time.
            RequireDigits(source, QM_TIME_DIGITS, "time", type);
            QmTime time;
            time.GetTimestamp().SetTimeDigits(source);
            PutTime(uwFieldIndex, time);
            break;
        }
        case QM_STAMP_FLD: {
            // A date alone is not enough here: "20240229" is refused, since the time digits must
            // follow.
            RequireDigits(source, QM_TIMESTAMP_DIGITS, "timestamp", type);
            QmTimestamp stamp;
            stamp.SetDigits(source);
            PutTimestamp(uwFieldIndex, stamp);
            break;
        }
        default:
            GenerateException("Invalid field type", kClass);
        }
    }
    QM_CATCH("PutField()", kClass)
}

// ---- Ranges of fields ----

namespace {

// The last field of a range: start to start + count - 1, or to the last field for count 0.
QmLong RangeEnd(QmLong lFields, QmShort wCount, QmShort wStart, const char* sMessage)
{
    // Negative values are refused before they can become field indexes in the callers' casts.
    if (wStart < 0 || wCount < 0)
        GenerateException("%s", kClass, sMessage);
    // The result is the index just past the range, as the callers' loops need it. With count 0 a
    // start beyond the last field is no error: the loop simply does not run.
    if (wCount == 0)
        return lFields;
    // With 10 fields, start 2 and count 3 give 5, so fields 2 to 4 are visited; start 8 and count
    // 3 give 11 and are refused before a field is touched.
    if (static_cast<QmLong>(wStart) + wCount > lFields)
        GenerateException("%s", kClass, sMessage);
    return static_cast<QmLong>(wStart) + wCount;
}

}  // namespace

// texts is indexed by field number, not from the start of the range: with wStart 2 the first text
// goes to texts[2]. Each entry used must point to a buffer of ulSize bytes, and a null one raises
// an exception after the earlier texts have been filled.
void QmFileRecord::GetAllFields(char** texts, QmShort wCount, QmShort wStart, QmULong ulSize) const
{
    QM_TRY
    {
        if (!texts)
            GenerateException("Invalid (null) parameter", kClass);
        const QmLong end = RangeEnd(GetNumberOfFields(), wCount, wStart,
                                    "Attempt to GetFields past end of record");
        for (QmLong i = wStart; i < end; ++i)
            GetField(static_cast<QmUShort>(i), texts[i], ulSize, true);
    }
    QM_CATCH("GetAllFields()", kClass)
}

// Uses the same indexing by field number as GetAllFields(). A null or empty entry blanks its
// field. If a text is refused, the exception leaves the fields before it changed and those after
// it untouched.
void QmFileRecord::PutAllFields(const char* const* texts, QmShort wCount, QmShort wStart)
{
    QM_TRY
    {
        if (!texts)
            GenerateException("Invalid (null) parameter", kClass);
        const QmLong end = RangeEnd(GetNumberOfFields(), wCount, wStart,
                                    "Attempt to PutFields past end of record");
        for (QmLong i = wStart; i < end; ++i)
            PutField(static_cast<QmUShort>(i), texts[i], QM_PUT_AS_FIELD);
    }
    QM_CATCH("PutAllFields()", kClass)
}
