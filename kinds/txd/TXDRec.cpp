/*
 * Keeps one line of a fixed-column text file in memory and converts between its characters and
 * typed field values. The numeric, date and truth-value writers build a text and hand it to
 * PutAlpha; their readers get the trimmed text from GetAlpha and parse it, while times and
 * timestamps go through GetDigits and PutDigits. These work on a span, the part of a field that
 * lies inside the record bytes, taken from a cached table or worked out on the spot. Writers call
 * RefreshSpans before they touch the line. ReadRecord and WriteRecord move the whole line, end of
 * line included, and scramble it when a password is given.
 */
#include "kinds/txd/TXDRec.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QmBlob.h"
#include "foundation/QmException.h"
#include "foundation/QmNumberText.h"
#include "foundation/QmString.h"
#include "foundation/io/QmStreamInterface.h"
#include "records/QmBlobFile.h"
#include "records/QmField.h"
#include "records/QmFieldType.h"
#include "records/QmTimestamp.h"

namespace {

const char* const kClass = "TXDRec";
// Range errors of GetAllFields and PutAllFields are raised under this class name, all others here
// under kClass.
const char* const kRecordClass = "QmFileRecord";
const char kBlank = ' ';
// The characters of the BLOB id at the start of a BLOB field.
const QmLong kBlobIdCharacters = 8;
// The largest number that eight decimal digits can show; PutBLOB refuses ids above it.
const QmLong kLargestBlobId = 99999999;
// The most bytes one call of the record scramble takes.
const QmLong kScramblePiece = 32767;
// Numbers are read through a buffer of this size, so a numeric field holds at most 31 characters.
const QmULong kNumberBuffer = 32;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Plain ASCII from blank to '~'. PutBLOB keeps a value in the field itself only when all its bytes
// pass this test.
bool IsPrintable(unsigned char c)
{
    return c >= 0x20 && c < 0x7F;
}

// The value of a decimal digit; 10 or more for any other character.
QmUInt64 DigitOf(char c)
{
    // The subtraction is unsigned, so a character below '0' wraps round to a huge value: '/' gives
    // 2^64 - 1, not -1. One test against 10 therefore finds every non-digit, the closing NUL
    // included.
    return static_cast<QmUInt64>(static_cast<unsigned char>(c)) - '0';
}

// The leading integer of a text as the C library reads it (leading white space, a sign, digits;
// whatever follows ends the number; no digits give 0), saturated at the 64-bit range.
QmInt64 LeadingInteger(const char* sText)
{
    const char* p = sText;
    while (IsSpace(*p))
        ++p;
    bool bNegative = false;
    if (*p == '+' || *p == '-')
        bNegative = *p++ == '-';
    QmUInt64 value = 0;
    // The negative side reaches one further than the positive: 9223372036854775808 against
    // 9223372036854775807.
    const QmUInt64 limit = bNegative ? QmUInt64(std::numeric_limits<QmInt64>::max()) + 1
                                     : QmUInt64(std::numeric_limits<QmInt64>::max());
    // Eighteen digits never reach the limit. Counted, not as an end pointer: the text may end
    // well before eighteen characters.
    QmUInt64 digit;
    for (int n = 0; n < 18 && (digit = DigitOf(*p)) < 10; ++n, ++p)
        value = value * 10 + digit;
    // value * 10 + digit passes the limit exactly when value passes limit / 10, or equals it
    // and the digit passes limit % 10; once at the limit it stays there.
    const QmUInt64 tenth = limit / 10;
    const QmUInt64 lastDigit = limit % 10;
    // For a positive number tenth is 922337203685477580 and lastDigit 7. "9223372036854775808"
    // arrives here with value equal to tenth and digit 8, so it becomes the limit; a last digit of
    // 7 would still be added exactly.
    for (; (digit = DigitOf(*p)) < 10; ++p)
        value = value > tenth || (value == tenth && digit > lastDigit) ? limit : value * 10 + digit;
    // The magnitude 2^63 has no positive signed form, so it cannot be converted and then negated;
    // the minimum is returned directly.
    if (bNegative)
        return value == limit ? std::numeric_limits<QmInt64>::min() : -static_cast<QmInt64>(value);
    return static_cast<QmInt64>(value);
}

// The decimal form of value, as "%d" and "%ld" write it, into text; returns text.
template <class Integer>
const char* DecimalText(char (&text)[kNumberBuffer], Integer value)
{
    // to_chars writes no closing NUL, so one byte of the buffer is kept back for it. The longest
    // 64-bit number takes 20 characters, so the conversion always fits.
    const std::to_chars_result result = std::to_chars(text, text + kNumberBuffer - 1, value);
    *result.ptr = '\0';
    return text;
}

QmLong ClampToLong(QmInt64 value)
{
    // Saturates instead of cutting off high bits: 3000000000 becomes the largest QmLong, not a
    // negative number.
    return static_cast<QmLong>(std::clamp<QmInt64>(value, std::numeric_limits<QmLong>::min(),
                                                   std::numeric_limits<QmLong>::max()));
}

// The leading number of a text as the C library reads it, always with '.' as the decimal point;
// no number gives 0, a number too large for a double the infinity of its sign.
double LeadingNumber(const char* sText)
{
    // from_chars ignores the locale, which keeps '.' as the decimal point, but it does not skip
    // white space as the C library does, so that is done here first. A "+-" is left standing and
    // then reads as no number, 0.
    const char* p = sText;
    while (IsSpace(*p))
        ++p;
    // from_chars takes a '-' but no '+'.
    if (*p == '+' && p[1] != '-')
        ++p;
    const char* end = p + std::strlen(p);
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(p, end, value);
    if (result.ec == std::errc())
        return value;
    // The other failure is text that does not begin with a number.
    if (result.ec != std::errc::result_out_of_range)
        return 0.0;
    // Out of range: an overflow unless the exponent is negative.
    const char* exponent = std::find_if(p, result.ptr, [](char c) { return c == 'e' || c == 'E'; });
    // "1e-400" is too small for a double and gives 0, while "1e400" falls through to the infinity
    // below. The search ends at result.ptr, so an 'e' in text behind the number is not taken for
    // the exponent.
    if (exponent != result.ptr && exponent[1] == '-')
        return 0.0;
    return *p == '-' ? -HUGE_VAL : HUGE_VAL;
}

// The length of the first length bytes of p without their trailing blanks, looked at eight
// bytes at a time while they last.
std::size_t TrimmedLength(const char* p, std::size_t length)
{
    // Counting zero bytes from the high end finds the last bytes in memory only on a little-endian
    // machine; others use the byte loop alone. For "AB" and six blanks, the six high bytes of
    // differ are zero and 'B' leaves 0x62, so countl_zero is 49, 49 / 8 is 6 and the length is 8 -
    // 6 = 2.
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t blanks = 0x2020202020202020u;
        while (length >= sizeof blanks) {
            std::uint64_t word;
            // Copied rather than read through a cast pointer, since the position in the text need
            // not be aligned for a 64-bit word.
            std::memcpy(&word, p + length - sizeof word, sizeof word);
            // The last bytes of the eight are the high ones: each blank among them is a zero
            // byte here.
            const std::uint64_t differ = word ^ blanks;
            if (differ)
                return length - static_cast<std::size_t>(std::countl_zero(differ) / 8);
            length -= sizeof word;
        }
    }
    // Handles the last bytes when fewer than eight remain.
    while (length > 0 && p[length - 1] == kBlank)
        --length;
    return length;
}

// The end-of-line bytes of the type at the end of a line.
void PutEOL(char* pLine, QmLong lLength, QmShort wEOLType)
{
    // The line must be long enough for its end-of-line bytes, two for CR LF and one otherwise; the
    // constructor refuses shorter lines, so the negative indexes stay inside the buffer.
    char* end = pLine + lLength;
    if (wEOLType == TXD_EOL_CRLF) {
        end[-2] = '\r';
        end[-1] = '\n';
    } else {
        end[-1] = wEOLType == TXD_EOL_CR ? '\r' : '\n';
    }
}

bool HasEOL(const char* pLine, QmLong lLength, QmShort wEOLType)
{
    const char* end = pLine + lLength;
    if (wEOLType == TXD_EOL_CRLF)
        return end[-2] == '\r' && end[-1] == '\n';
    return end[-1] == (wEOLType == TXD_EOL_CR ? '\r' : '\n');
}

}  // namespace

// The first three members say what the entries were worked out for, and SpansFitList compares them
// with the present state. The entries must not grow once KeepSpans has finished, because
// m_spanEntries points straight into them.
struct TXDRec::SpanTable {
    // The list's element array, its size and the record bytes that the spans were worked out
    // for; the entries stop before a missing field.
    const QmField* const* pFields;
    std::size_t fieldCount;
    QmLong lRecordBytes;
    std::vector<SpanEntry> entries;
};

// The part of the field inside lRecordBytes record bytes.
TXDRec::Span TXDRec::SpanOf(const QmField& field, QmLong lRecordBytes)
{
    // Both ends are clipped to the record bytes, so a span never reaches the end-of-line bytes.
    // With 10 record bytes, a field at offset 8 of length 5 gives start 8, length 2 and full field
    // length 5; a field at offset 12 gives start 10 and length 0.
    const QmLong lOffset = field.GetByteOffset();
    const QmLong lEnd = lOffset + field.GetLength();
    const QmLong lStart = std::min(lOffset, lRecordBytes);
    return Span{lStart, std::min(lEnd, lRecordBytes) - lStart, field.GetLength()};
}

// The end-of-line type is checked before the length, because the shortest line allowed depends on
// it. PutEOL may run only after the line has been given its size.
TXDRec::TXDRec(QmFieldList* pFields, QmBlobFile* pBlobFile, QmLong lLineLength, QmShort wEOLType)
    : QmFileRecord(pFields, pBlobFile), m_eolType(wEOLType)
{
    QM_TRY
    {
        if (wEOLType != TXD_EOL_CR && wEOLType != TXD_EOL_LF && wEOLType != TXD_EOL_CRLF)
            GenerateException("Invalid EOL flag", kClass);
        if (lLineLength < EOLBytes(wEOLType))
            GenerateException("A line of %ld bytes cannot hold its end-of-line bytes", kClass,
                              static_cast<long>(lLineLength));
        m_line.ResizeChunk(static_cast<QmULong>(lLineLength), true, 0);
        PutEOL(m_line.GetData(), lLineLength, wEOLType);
        RefreshSpans();
    }
    QM_CATCH("Constructor", kClass)
}

TXDRec::~TXDRec() = default;

// The new record belongs to the caller.
TXDRec* TXDRec::Clone() const
{
    QM_TRY
    {
        return new TXDRec(*this);
    }
    QM_CATCH("Clone()", kClass)
}

// Only the record bytes are blanked; the end-of-line bytes behind them stay as they are.
void TXDRec::Clear()
{
    QM_TRY
    {
        RefreshSpans();
        std::memset(m_line.GetData(), kBlank, static_cast<std::size_t>(GetRecordBytes()));
    }
    QM_CATCH("Clear()", kClass)
}

// Tells whether the table was made for this list array, field count and number of record bytes. It
// compares addresses and sizes only and does not look at the offsets or lengths of the fields, nor
// at m_spanStamp.
bool TXDRec::SpansFitList() const
{
    const QmFieldList* pList = GetFields();
    return m_spans && pList && m_spans->pFields == pList->data() &&
           m_spans->fieldCount == pList->size() && m_spans->lRecordBytes == GetRecordBytes();
}

void TXDRec::KeepSpans()
{
    // Without a table every access works its span out as it goes, so a failure here costs
    // only speed.
    m_spans.reset();
    // This pointer leads into the table just let go, so it and the count must be cleared together
    // with it.
    m_spanEntries = nullptr;
    m_spanCount = 0;
    try {
        const QmFieldList* pList = GetFields();
        if (!pList)
            return;
        // Read before the fields are visited: if a layout changes while the spans are being worked
        // out, the table carries the older stamp rather than one that would pass for current.
        const QmUInt64 uStamp = QmField::GetLayoutStamp();
        const QmLong lRecordBytes = GetRecordBytes();
        auto table = std::make_shared<SpanTable>();
        table->pFields = pList->data();
        table->fieldCount = pList->size();
        table->lRecordBytes = lRecordBytes;
        table->entries.reserve(pList->size());
        // From a missing field on, the access check of the list raises its message.
        for (const QmField* pField : *pList) {
            if (!pField)
                break;
            table->entries.push_back({pField, SpanOf(*pField, lRecordBytes)});
        }
        // Nothing from here on throws, so the members are set together or not at all. The table is
        // moved last because the lines above still read it; the move passes on the pointer and
        // leaves the entries where they are.
        m_spanEntries = table->entries.data();
        m_spanCount = table->entries.size();
        m_spanStamp = uStamp;
        m_spans = std::move(table);
    } catch (...) {
        // Nothing is set before the table is whole: the record stays without one, as reset above.
    }
}

// The slower way to a span, straight from the field. Errors are reported under FieldSpan(), not
// under this method's own name.
TXDRec::Span TXDRec::WorkOutSpan(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        return SpanOf(FieldAt(uwFieldIndex), GetRecordBytes());
    }
    QM_CATCH("FieldSpan()", kClass)
}

// ---- Text ----

void TXDRec::GetAlpha(QmUShort uwFieldIndex, char* buffer, QmULong ulSize, bool bTrim) const
{
    // The buffer must hold the full field length plus a NUL, even if the line or the text is
    // shorter. For a field of 5 with only "AB" inside the line, trimming gives "AB" and four NULs,
    // no trimming gives "AB", three blanks and a NUL. Leading blanks are kept in both cases.
    QM_TRY
    {
        const Span span = FieldSpan(uwFieldIndex);
        const QmULong ulNeeded = span.uwFieldLength + 1u;
        if (ulSize < ulNeeded)
            GenerateException("Buffer %ld too small in GetAlpha() of TXDRec; need buffer length "
                              "of %ld",
                              kClass, static_cast<long>(ulSize), static_cast<long>(ulNeeded));
        if (!buffer)
            GenerateException("Invalid (null) parameter", kClass);
        const std::size_t length = span.uwFieldLength;
        const std::size_t inside = static_cast<std::size_t>(span.lLength);
        std::memcpy(buffer, m_line.GetData() + span.lOffset, inside);
        if (bTrim) {
            // Every trailing blank becomes a NUL, the missing part of the field included.
            const std::size_t end = TrimmedLength(buffer, inside);
            std::memset(buffer + end, '\0', length + 1 - end);
        } else {
            std::memset(buffer + inside, kBlank, length - inside);
            buffer[length] = '\0';
        }
    }
    QM_CATCH("GetAlpha()", kClass)
}

// Writes the text left-justified over a blanked field; null counts as empty and just blanks it. A
// CR or LF would break the line structure and is refused before anything changes. The length is
// tested after the blanking, so a text refused as too long leaves the field blank. A field of 5
// with 2 bytes inside the line takes at most 2 characters.
void TXDRec::PutAlpha(QmUShort uwFieldIndex, const char* sText)
{
    QM_TRY
    {
        RefreshSpans();
        const Span span = FieldSpan(uwFieldIndex);
        const char* sValue = sText ? sText : "";
        if (std::strpbrk(sValue, "\r\n"))
            GenerateException("TXD files do not support embedded returns in ALPHA fields", kClass);
        PutBlank(uwFieldIndex);
        const std::size_t length = std::strlen(sValue);
        // A line shorter than the structure holds only the part of the field inside it.
        const QmLong lRoom = std::min<QmLong>(span.uwFieldLength, span.lLength);
        if (length > static_cast<std::size_t>(span.uwFieldLength) ||
            length > static_cast<std::size_t>(lRoom))
            GenerateException("String \"%s\" of length %ld too large in PutAlpha() of TXDRec; max "
                              "length %ld",
                              kClass, sValue, static_cast<long>(length), static_cast<long>(lRoom));
        std::memcpy(m_line.GetData() + span.lOffset, sValue, length);
    }
    QM_CATCH("PutAlpha()", kClass)
}

void TXDRec::PutBlank(QmUShort uwFieldIndex)
{
    QM_TRY
    {
        RefreshSpans();
        const Span span = FieldSpan(uwFieldIndex);
        std::memset(m_line.GetData() + span.lOffset, kBlank,
                    static_cast<std::size_t>(span.lLength));
    }
    QM_CATCH("PutBlank()", kClass)
}

// A field that lies wholly outside the line has an empty span and counts as blank.
bool TXDRec::GetIsBlank(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        const Span span = FieldSpan(uwFieldIndex);
        const char* p = m_line.GetData() + span.lOffset;
        return std::all_of(p, p + span.lLength, [](char c) { return c == kBlank; });
    }
    QM_CATCH("GetIsBlank()", kClass)
}

// ---- Binary ----

void TXDRec::GetBinary(QmUShort uwFieldIndex, void*) const
{
    // FieldAt is called only for its check, so that an error about the field comes before the
    // general refusal.
    QM_TRY
    {
        FieldAt(uwFieldIndex);
        GenerateException("TXDFiles do not support BINARY fields", kClass);
    }
    QM_CATCH("GetBinary()", kClass)
}

void TXDRec::PutBinary(QmUShort uwFieldIndex, const void*)
{
    QM_TRY
    {
        FieldAt(uwFieldIndex);
        GenerateException("TXDFiles do not support BINARY fields", kClass);
    }
    QM_CATCH("PutBinary()", kClass)
}

// ---- Numbers and truth values ----

QmLong TXDRec::GetLong(QmUShort uwFieldIndex) const
{
    // A blank field gives QM_BLANK_LONG, which keeps "no value" apart from a stored 0. Text that
    // does not start with a number gives 0, "12abc" gives 12, and "3000000000" gives the largest
    // QmLong.
    QM_TRY
    {
        char text[kNumberBuffer];
        GetAlpha(uwFieldIndex, text, sizeof text, true);
        if (text[0] == '\0')
            return QM_BLANK_LONG;
        return ClampToLong(LeadingInteger(text));
    }
    QM_CATCH("GetLong()", kClass)
}

QmShort TXDRec::GetShort(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        char text[kNumberBuffer];
        GetAlpha(uwFieldIndex, text, sizeof text, true);
        if (text[0] == '\0')
            return QM_BLANK_SHORT;
        return static_cast<QmShort>(ClampToLong(LeadingInteger(text)));
    }
    QM_CATCH("GetShort()", kClass)
}

// The signed and unsigned 16-bit forms both read back: "-1" and "65535" give 65535.
QmUShort TXDRec::GetUnsignedShort(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        char text[kNumberBuffer];
        GetAlpha(uwFieldIndex, text, sizeof text, true);
        if (text[0] == '\0')
            return QM_BLANK_USHORT;
        return static_cast<QmUShort>(ClampToLong(LeadingInteger(text)));
    }
    QM_CATCH("GetUnsignedShort()", kClass)
}

// ClampToLong is left out on purpose of the range: it would turn "3000000000" into 2147483647.
// Without it, "3000000000" and "-1294967296" both convert to 3000000000.
QmULong TXDRec::GetUnsignedLong(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        char text[kNumberBuffer];
        GetAlpha(uwFieldIndex, text, sizeof text, true);
        if (text[0] == '\0')
            return QM_BLANK_ULONG;
        // Values above 2147483647 are stored as their signed 32-bit reading; both forms read back.
        return static_cast<QmULong>(LeadingInteger(text));
    }
    QM_CATCH("GetUnsignedLong()", kClass)
}

double TXDRec::GetNumber(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        char text[kNumberBuffer];
        GetAlpha(uwFieldIndex, text, sizeof text, true);
        if (text[0] == '\0')
            return QM_BLANK_NUMBER;
        return LeadingNumber(text);
    }
    QM_CATCH("GetNumber()", kClass)
}

// The two-byte buffer limits the field to one character, as GetAlpha refuses a wider one. Blank
// and '0' are false; any other character is true, even 'N'.
bool TXDRec::GetBoolean(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        char text[2];
        GetAlpha(uwFieldIndex, text, sizeof text, true);
        return text[0] != '\0' && text[0] != '0';
    }
    QM_CATCH("GetBoolean()", kClass)
}

// PutAlpha refuses a number with too many characters instead of cutting it: -12345 needs six, so a
// field of 5 does not take it.
void TXDRec::PutLong(QmUShort uwFieldIndex, QmLong lValue)
{
    QM_TRY
    {
        char text[kNumberBuffer];
        PutAlpha(uwFieldIndex, DecimalText(text, lValue));
    }
    QM_CATCH("PutLong()", kClass)
}

void TXDRec::PutShort(QmUShort uwFieldIndex, QmShort wValue)
{
    QM_TRY
    {
        char text[kNumberBuffer];
        PutAlpha(uwFieldIndex, DecimalText(text, wValue));
    }
    QM_CATCH("PutShort()", kClass)
}

void TXDRec::PutUnsignedShort(QmUShort uwFieldIndex, QmUShort uwValue)
{
    QM_TRY
    {
        char text[kNumberBuffer];
        PutAlpha(uwFieldIndex, DecimalText(text, uwValue));
    }
    QM_CATCH("PutUnsignedShort()", kClass)
}

// 3000000000 is written as "-1294967296", which takes 11 characters; a field sized for the 10
// digits of the unsigned form refuses it.
void TXDRec::PutUnsignedLong(QmUShort uwFieldIndex, QmULong ulValue)
{
    QM_TRY
    {
        // The stored form is the value's signed 32-bit reading, as files of this kind hold it.
        char text[kNumberBuffer];
        PutAlpha(uwFieldIndex, DecimalText(text, static_cast<QmLong>(ulValue)));
    }
    QM_CATCH("PutUnsignedLong()", kClass)
}

// The field's precision sets the number of decimals, and a negative precision counts as 0. As with
// the integers, a result wider than the field is refused, not shortened.
void TXDRec::PutNumber(QmUShort uwFieldIndex, double dValue)
{
    QM_TRY
    {
        const QmField& field = FieldAt(uwFieldIndex);
        const int decimals = std::clamp<int>(field.GetPrecision(), 0, QM_NUMBER_TEXT_MAX_DECIMALS);
        // Left-justified and then stripped of blanks, the padded form is just the number.
        QmString text;
        QmAppendFixed(text, dValue, decimals);
        PutAlpha(uwFieldIndex, text);
    }
    QM_CATCH("PutNumber()", kClass)
}

void TXDRec::PutBoolean(QmUShort uwFieldIndex, bool bValue)
{
    QM_TRY
    {
        PutAlpha(uwFieldIndex, bValue ? "1" : "0");
    }
    QM_CATCH("PutBoolean()", kClass)
}

// ---- Dates and times ----

void TXDRec::GetDate(QmUShort uwFieldIndex, QmDate& date) const
{
    // The buffer limits a date field to QM_DATE_DIGITS characters. The caller's date is reset only
    // after the text has been read, so an error from GetAlpha leaves it unchanged; a blank field
    // gives a default QmDate.
    QM_TRY
    {
        char text[QM_DATE_DIGITS + 1];
        GetAlpha(uwFieldIndex, text, sizeof text, true);
        date = QmDate();
        if (text[0] != '\0')
            date.GetTimestamp().SetDateDigits(text);
    }
    QM_CATCH("GetDate()", kClass)
}

// The timestamp's digits run on into the time, so the date part is copied out and closed with its
// own NUL. A field too narrow for it is refused by PutAlpha, unlike in PutDigits, which cuts.
void TXDRec::PutDate(QmUShort uwFieldIndex, const QmDate& date)
{
    QM_TRY
    {
        char text[QM_DATE_DIGITS + 1];
        std::memcpy(text, date.GetTimestamp().GetDigits(), QM_DATE_DIGITS);
        text[QM_DATE_DIGITS] = '\0';
        PutAlpha(uwFieldIndex, text);
    }
    QM_CATCH("PutDate()", kClass)
}

// Fills digits with lCount characters and a NUL, so the buffer needs lCount + 1 bytes. What the
// field does not supply becomes '0': with lCount 6, a field of 4 holding "1230" gives "123000".
// Returns false when the part read is all blank or empty, and the callers then keep their default
// value.
bool TXDRec::GetDigits(QmUShort uwFieldIndex, char* digits, QmLong lCount) const
{
    QM_TRY
    {
        const Span span = FieldSpan(uwFieldIndex);
        const QmLong lInside =
            std::min<QmLong>(std::min<QmLong>(lCount, span.uwFieldLength), span.lLength);
        const char* p = m_line.GetData() + span.lOffset;
        std::memcpy(digits, p, static_cast<std::size_t>(lInside));
        std::memset(digits + lInside, '0', static_cast<std::size_t>(lCount - lInside));
        digits[lCount] = '\0';
        return !std::all_of(p, p + lInside, [](char c) { return c == kBlank; });
    }
    QM_CATCH("GetDigits()", kClass)
}

// Digits that do not fit are dropped without an error: with lCount 6, "123045" in a field of 4 is
// stored as "1230". In a wider field the blanks from PutBlank remain behind the digits. sDigits
// needs no closing NUL.
void TXDRec::PutDigits(QmUShort uwFieldIndex, const char* sDigits, QmLong lCount)
{
    QM_TRY
    {
        RefreshSpans();
        const Span span = FieldSpan(uwFieldIndex);
        PutBlank(uwFieldIndex);
        std::memcpy(m_line.GetData() + span.lOffset, sDigits,
                    static_cast<std::size_t>(std::min(lCount, span.lLength)));
    }
    QM_CATCH("PutDigits()", kClass)
}

void TXDRec::GetTime(QmUShort uwFieldIndex, QmTime& time) const
{
    QM_TRY
    {
        char digits[QM_TIME_DIGITS + 1];
        time = QmTime();
        if (GetDigits(uwFieldIndex, digits, QM_TIME_DIGITS))
            time.GetTimestamp().SetTimeDigits(digits);
    }
    QM_CATCH("GetTime()", kClass)
}

// The time digits stand directly after the date digits in the timestamp, hence the offset.
void TXDRec::PutTime(QmUShort uwFieldIndex, const QmTime& time)
{
    QM_TRY
    {
        PutDigits(uwFieldIndex, time.GetTimestamp().GetDigits() + QM_DATE_DIGITS, QM_TIME_DIGITS);
    }
    QM_CATCH("PutTime()", kClass)
}

void TXDRec::GetTimestamp(QmUShort uwFieldIndex, QmTimestamp& timestamp) const
{
    QM_TRY
    {
        char digits[QM_TIMESTAMP_DIGITS + 1];
        timestamp = QmTimestamp();
        if (GetDigits(uwFieldIndex, digits, QM_TIMESTAMP_DIGITS))
            timestamp.SetDigits(digits);
    }
    QM_CATCH("GetTimestamp()", kClass)
}

void TXDRec::PutTimestamp(QmUShort uwFieldIndex, const QmTimestamp& timestamp)
{
    QM_TRY
    {
        PutDigits(uwFieldIndex, timestamp.GetDigits(), QM_TIMESTAMP_DIGITS);
    }
    QM_CATCH("PutTimestamp()", kClass)
}

// ---- BLOBs ----

QmLong TXDRec::GetBLOBIndex(QmUShort uwFieldIndex) const
{
    // The text is cut after the id characters because PutBLOB writes the start of the value right
    // behind them: id 12345678 followed by "99" would otherwise read as 1234567899. A blank field,
    // or one without a leading number, gives 0, meaning no entry in the BLOB file.
    QM_TRY
    {
        const Span span = FieldSpan(uwFieldIndex);
        std::vector<char> text(span.uwFieldLength + 1u);
        GetAlpha(uwFieldIndex, text.data(), static_cast<QmULong>(text.size()), true);
        text[static_cast<std::size_t>(std::min<QmLong>(kBlobIdCharacters, span.uwFieldLength))] =
            '\0';
        if (text[0] == '\0')
            return 0;
        return ClampToLong(LeadingInteger(text.data()));
    }
    QM_CATCH("GetBLOBIndex()", kClass)
}

void TXDRec::GetBLOB(QmUShort uwFieldIndex, QmBlob& blob) const
{
    // A BLOB file is required even when the value turns out to stand in the field itself.
    QM_TRY
    {
        QmBlobFile* pBlobFile = GetBlobFile();
        if (!pBlobFile)
            GenerateException("No BLOB file pointer available.", kClass);
        const QmLong lId = GetBLOBIndex(uwFieldIndex);
        if (lId > 0) {
            // With an id above 0 the value comes from the BLOB file alone; the characters behind
            // the id are just its beginning and are not used.
            pBlobFile->GetBlob(lId, blob);
            return;
        }
        const Span span = FieldSpan(uwFieldIndex);
        std::vector<char> text(span.uwFieldLength + 1u);
        GetAlpha(uwFieldIndex, text.data(), static_cast<QmULong>(text.size()), true);
        // The value is what stands after the id characters, so that it reads back as it was put.
        const char* sValue =
            span.uwFieldLength > kBlobIdCharacters ? text.data() + kBlobIdCharacters : "";
        const std::size_t length = std::strlen(sValue);
        if (length == 0)
            blob.SetBlob(nullptr, 0);
        else
            blob.SetBlob(sValue, static_cast<QmLong>(length + 1));
    }
    QM_CATCH("GetBLOB()", kClass)
}

// Short printable values stay in the field behind id 0, others go to the BLOB file. In a field of
// 20 there is room for 12 characters: "hello" is stored as "0", seven blanks and "hello", while 12
// bytes or more, or a byte that is not printable, get an id. The printable start of the value is
// then still written behind that id. A field of 8 or less has no room, so every non-empty value
// goes to the file.
void TXDRec::PutBLOB(QmUShort uwFieldIndex, const QmBlob* pBlob)
{
    QM_TRY
    {
        QmBlobFile* pBlobFile = GetBlobFile();
        if (!pBlobFile)
            GenerateException("No BLOB file pointer available.", kClass);
        if (!pBlob || pBlob->GetSize() == 0) {
            PutBlank(uwFieldIndex);
            return;
        }
        const Span span = FieldSpan(uwFieldIndex);
        const QmULong ulRoom = span.uwFieldLength > kBlobIdCharacters
                                   ? static_cast<QmULong>(span.uwFieldLength - kBlobIdCharacters)
                                   : 0;
        const QmULong ulSize = pBlob->GetSize();
        const auto* bytes = reinterpret_cast<const unsigned char*>(pBlob->GetData());
        const QmULong ulScan = std::min(ulSize, ulRoom);
        QmULong ulPrintable = 0;
        while (ulPrintable < ulScan && IsPrintable(bytes[ulPrintable]))
            ++ulPrintable;
        QmLong lId = 0;
        if (ulPrintable < ulScan || ulSize >= ulRoom) {
            // AddBlob is handed a copy that this method gives up with release(); the caller's BLOB
            // remains the caller's.
            auto pCopy = std::make_unique<QmBlob>(*pBlob);
            lId = pBlobFile->AddBlob(pCopy.release());
            // The width in the format below is only a minimum, so a nine-digit id would push into
            // the characters of the value.
            if (lId > kLargestBlobId)
                GenerateException("BLOB id %ld does not fit the %ld characters of a TXD BLOB field",
                                  kClass, static_cast<long>(lId),
                                  static_cast<long>(kBlobIdCharacters));
        }
        char id[kNumberBuffer];
        std::snprintf(id, sizeof id, "%-*ld", static_cast<int>(kBlobIdCharacters),
                      static_cast<long>(lId));
        QmString text(id);
        std::string value(reinterpret_cast<const char*>(bytes), ulPrintable);
        text += value.c_str();
        PutAlpha(uwFieldIndex, text);
    }
    QM_CATCH("PutBLOB()", kClass)
}

// ---- Whole records ----

namespace {

// The end of a range of fields: start to start + count - 1, or to the last field for count 0.
QmLong RangeEnd(QmLong lFields, QmShort wCount, QmShort wStart, const char* sMessage)
{
    // With 10 fields, start 8 and count 2 give 10, and count 3 is refused. Count 0 is not checked
    // against the start: a start past the last field just makes the caller's loop run zero times.
    if (wStart < 0 || wCount < 0)
        GenerateException("%s", kRecordClass, sMessage);
    if (wCount == 0)
        return lFields;
    // Added as QmLong so that the sum cannot wrap in 16 bits.
    if (static_cast<QmLong>(wStart) + wCount > lFields)
        GenerateException("%s", kRecordClass, sMessage);
    return static_cast<QmLong>(wStart) + wCount;
}

}  // namespace

// The texts are indexed by field number, not from the start of the range: start 3 and count 2 fill
// texts[3] and texts[4]. Each buffer has ulSize bytes, which must suit the widest field in the
// range.
void TXDRec::GetAllFields(char** texts, QmShort wCount, QmShort wStart, QmULong ulSize) const
{
    QM_TRY
    {
        if (!texts)
            GenerateException("Invalid (null) parameter", kClass);
        const QmLong lEnd = RangeEnd(GetNumberOfFields(), wCount, wStart,
                                     "Attempt to GetFields past end of record");
        for (QmLong i = wStart; i < lEnd; ++i)
            GetAlpha(static_cast<QmUShort>(i), texts[i], ulSize, true);
    }
    QM_CATCH("GetAllFields()", kClass)
}

// Uses the same indexing as GetAllFields. Fields are written one after another, so when one is
// refused, those before it already hold their new values.
void TXDRec::PutAllFields(const char* const* texts, QmShort wCount, QmShort wStart)
{
    QM_TRY
    {
        if (!texts)
            GenerateException("Invalid (null) parameter", kClass);
        const QmLong lEnd = RangeEnd(GetNumberOfFields(), wCount, wStart,
                                     "Attempt to PutFields past end of record");
        for (QmLong i = wStart; i < lEnd; ++i)
            PutAlpha(static_cast<QmUShort>(i), texts[i]);
    }
    QM_CATCH("PutAllFields()", kClass)
}

// The size of the whole line with its end-of-line bytes, not just the record bytes.
QmULong TXDRec::GetRecordLength() const
{
    return m_line.GetSize();
}

// The image must supply all the record bytes. They are copied unchecked, without PutAlpha's test
// for CR and LF, and the line keeps its own end-of-line bytes.
void TXDRec::SetRawRecord(const void* pImage)
{
    QM_TRY
    {
        RefreshSpans();
        if (!pImage)
            GenerateException("Invalid (null) parameter", kClass);
        std::memcpy(m_line.GetData(), pImage, static_cast<std::size_t>(GetRecordBytes()));
    }
    QM_CATCH("SetRawRecord()", kClass)
}

void TXDRec::GetRawRecord(void* pImage) const
{
    QM_TRY
    {
        if (!pImage)
            GenerateException("Invalid (null) parameter", kClass);
        std::memcpy(pImage, m_line.GetData(), static_cast<std::size_t>(GetRecordBytes()));
    }
    QM_CATCH("GetRawRecord()", kClass)
}

// The end-of-line bytes are taken as they come and not compared with the type; WriteRecord sets
// them again on the way out. A null or empty password means a plain line.
void TXDRec::ReadRecord(QmInputStreamInterface& in, const char* sPassword)
{
    QM_TRY
    {
        RefreshSpans();
        const QmLong lLength = GetLineLength();
        in.Read(m_line.GetData(), lLength, true);
        if (sPassword && *sPassword)
            UnscrambleLine(m_line.GetData(), lLength, sPassword);
    }
    QM_CATCH("ReadRecord()", kClass)
}

void TXDRec::WriteRecord(QmOutputStreamInterface& out, const char* sPassword) const
{
    QM_TRY
    {
        const QmLong lLength = GetLineLength();
        const bool bScramble = sPassword && *sPassword;
        const char* pLine = m_line.GetData();
        if (!bScramble && HasEOL(pLine, lLength, m_eolType)) {
            // A plain line whose end is already right goes out without a copy. Otherwise a copy is
            // changed, as this method must leave the record itself alone, and the end of line is
            // put in before scrambling because it is scrambled too.
            out.Write(pLine, lLength);
            return;
        }
        // A line read with damaged end-of-line bytes is written back whole.
        std::vector<char> copy(pLine, pLine + lLength);
        PutEOL(copy.data(), lLength, m_eolType);
        if (bScramble)
            ScrambleLine(copy.data(), lLength, sPassword);
        out.Write(copy.data(), lLength);
    }
    QM_CATCH("WriteRecord()", kClass)
}

// The length passed to Encrypt is a QmShort, so a longer line goes in pieces: 40000 bytes become
// 32767 and 7233, each with the same key.
void TXDRec::ScrambleLine(char* pLine, QmLong lLength, const char* sKey)
{
    QM_TRY
    {
        for (QmLong lDone = 0; lDone < lLength; lDone += kScramblePiece)
            Encrypt(pLine + lDone, static_cast<QmShort>(std::min(kScramblePiece, lLength - lDone)),
                    sKey);
    }
    QM_CATCH("ScrambleLine()", kClass)
}

// Cuts the line at the same places as ScrambleLine, so that each Decrypt call gets exactly the
// bytes of one Encrypt call. A change to the piece size must apply to both.
void TXDRec::UnscrambleLine(char* pLine, QmLong lLength, const char* sKey)
{
    QM_TRY
    {
        for (QmLong lDone = 0; lDone < lLength; lDone += kScramblePiece)
            Decrypt(pLine + lDone, static_cast<QmShort>(std::min(kScramblePiece, lLength - lDone)),
                    sKey);
    }
    QM_CATCH("UnscrambleLine()", kClass)
}
