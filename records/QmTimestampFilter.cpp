/*
 * Converts calendar values to text and back under a percent-style format. SetFormat parses the
 * format once into conversions, the literal texts around them and the greatest text length.
 * FilterTimestamp and UnfilterTimestamp then step through conversions and literals together, one
 * writing to a bounded buffer, the other reading into a scratch value. Both walks rely on n
 * conversions having n + 1 NUL-ended literals in one chunk. Each Read, from a section or a stream,
 * ends in SetFormat, even for the older separate settings, so the format text determines all the
 * other parsed state. The filter kind is not stored; reading leaves it as constructed.
 */
#include "records/QmTimestampFilter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/QmIniSection.h"
#include "foundation/QmMemory.h"
#include "foundation/QmProgressInterface.h"
#include "foundation/io/QmStreamInterface.h"
#include "records/QmTimestamp.h"

namespace {

constexpr const char* kClass = "QmTimestampFilter";
// Versions in the stream header: 520 is followed by the format text, 400 by separate settings that
// ReadV400 turns into a format. Write uses 520 alone, so a filter loaded from a 400 stream is
// saved as 520.
constexpr QmShort kVersionFormat = 520;
constexpr QmShort kVersionOlder = 400;
// The largest display length a 16-bit buffer size can still exceed.
constexpr QmUInt64 kMaxDisplayLength = 0xFFFE;

// Indexed by month minus one. Reading takes the index of the matching name and adds one, so the
// order of the entries is significant.
constexpr const char* kMonthAbbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kMonthNames[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
// Sunday comes first because GetDayOfWeek returns 0 for Sunday.
constexpr const char* kWeekdayAbbreviations[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kWeekdayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Maps ASCII letters without consulting the locale; other characters pass unchanged.
char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualsIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (Upper(*a) != Upper(*b))
            return false;
    }
    // The loop stops at the end of the shorter text, so equality needs both to be at their NUL:
    // "Y" does not match "YMD".
    return *a == *b;
}

// The display length of a conversion letter's text; 0 for a letter outside the table.
QmUShort TableLength(char letter)
{
    // These are the longest texts WriteConversion produces without a width, such as 9 for
    // "September" or "Wednesday". SetFormat adds them up to get the buffer size FilterTimestamp
    // demands, so an entry that is too small would let output be cut off. A new letter needs an
    // entry here and a case in both WriteConversion and ReadConversion, whose default branches do
    // nothing.
    switch (letter) {
    case '%':
        return 1;
    case 'H':
    case 'h':
    case 'm':
    case 'd':
    case 'Y':
    case 'n':
    case 's':
    case 'p':
    case 'P':
        return 2;
    case 'M':
    case 'u':
    case 'w':
        return 3;
    case 'y':
        return 4;
    case 'L':
    case 'W':
        return 9;
    default:
        return 0;
    }
}

// Appends to a caller's buffer, never beyond its last byte, which stays for the NUL.
class BoundedWriter {
public:
    // The size must be at least 1, since Finish writes a NUL even when nothing was put.
    // FilterTimestamp ensures this by refusing a size not greater than the display length.
    BoundedWriter(char* buffer, QmUShort size) : m_buffer(buffer), m_size(size) {}
    void Put(char c)
    {
        // Characters that do not fit are dropped silently: a size of 4 takes three characters and
        // the NUL. The sum is computed as int, so it cannot wrap at 65535.
        if (m_length + 1 < m_size)
            m_buffer[m_length++] = c;
    }
    void Put(const char* text)
    {
        for (; *text; ++text)
            Put(*text);
    }
    void Pad(char fill, QmUInt64 count)
    {
        for (QmUInt64 i = 0; i < count; ++i)
            Put(fill);
    }
    void Finish() { m_buffer[m_length] = '\0'; }

private:
    char* m_buffer;
    QmUShort m_size;
    QmUShort m_length = 0;
};

void WriteNumber(BoundedWriter& out, const QmTimestampFilterConversion& conversion, QmULong value)
{
    char digits[16];
    int n = 0;
    do {
        // Digits come out lowest first and are stored in that order, then emitted from the end.
        // The do loop makes 0 produce one digit instead of none.
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    // The width is a minimum and never cuts a number. The value 7 becomes "07" with "%02d", " 7"
    // with "%2d" and "7" with "%d".
    if (conversion.width > n)
        out.Pad(conversion.zeroFill ? '0' : ' ', static_cast<QmUInt64>(conversion.width - n));
    while (n > 0)
        out.Put(digits[--n]);
}

void WriteName(BoundedWriter& out, const QmTimestampFilterConversion& conversion, const char* name)
{
    out.Put(name);
    const std::size_t length = std::strlen(name);
    // Names are padded on the right, unlike numbers: "%5M" writes May as "May" and two blanks. The
    // zero-fill flag has no effect on them.
    if (conversion.width > length)
        out.Pad(' ', conversion.width - length);
}

const char* NameOrEmpty(const char* const* names, int count, int index)
{
    // The index can be -1, because SetMonth accepts month 0 and the callers subtract one. Such a
    // month is written as an empty name, plus padding if a width was given.
    return (index >= 0 && index < count) ? names[index] : "";
}

void WriteConversion(BoundedWriter& out, const QmTimestampFilterConversion& conversion,
                     const QmTimestamp& value)
{
    switch (conversion.letter) {
    case '%':
        if (conversion.width > 1)
            out.Pad(' ', conversion.width - 1u);
        out.Put('%');
        break;
    case 'H':
        WriteNumber(out, conversion, value.GetHour());
        break;
    case 'h':
        // Maps the 24-hour value to 12, 1, 2 and so on up to 11. Hour 0 gives 11 % 12 + 1 = 12,
        // hour 12 gives 23 % 12 + 1 = 12, and hour 13 gives 24 % 12 + 1 = 1.
        WriteNumber(out, conversion, (value.GetHour() + 11u) % 12u + 1u);
        break;
    case 'm':
        WriteNumber(out, conversion, value.GetMonth());
        break;
    case 'M':
        WriteName(out, conversion, NameOrEmpty(kMonthAbbreviations, 12, value.GetMonth() - 1));
        break;
    case 'L':
        WriteName(out, conversion, NameOrEmpty(kMonthNames, 12, value.GetMonth() - 1));
        break;
    case 'd':
        WriteNumber(out, conversion, value.GetDay());
        break;
    case 'y':
        WriteNumber(out, conversion, value.GetYear());
        break;
    case 'Y':
        // Keeps the last two digits of the year as a number, so 2003 is written as "3" by "%Y" and
        // as "03" by "%02Y".
        WriteNumber(out, conversion, value.GetYear() % 100u);
        break;
    case 'n':
        WriteNumber(out, conversion, value.GetMinute());
        break;
    case 's':
        WriteNumber(out, conversion, value.GetSecond());
        break;
    case 'u':
        WriteNumber(out, conversion, value.GetMilliseconds());
        break;
    case 'w':
        WriteName(out, conversion, NameOrEmpty(kWeekdayAbbreviations, 7, value.GetDayOfWeek()));
        break;
    case 'W':
        WriteName(out, conversion, NameOrEmpty(kWeekdayNames, 7, value.GetDayOfWeek()));
        break;
    case 'p':
        WriteName(out, conversion, value.GetHour() < 12 ? "am" : "pm");
        break;
    case 'P':
        WriteName(out, conversion, value.GetHour() < 12 ? "AM" : "PM");
        break;
    // Not reached for a parsed format, because SetFormat refuses letters for which TableLength
    // returns 0.
    default:
        break;
    }
}

// The reading of one text against one format.
class TextReader {
public:
    // Stores the pointers without copying, so text and format must outlive the reader. The start
    // of the text is kept for error messages while m_p advances.
    TextReader(const char* text, const char* format) : m_text(text), m_format(format), m_p(text) {}

    [[noreturn]] void NotProduced() const
    {
        GenerateFilterUninterpretableStringException(
            "String \"%s\" was not produced by filter \"%s\"", kClass, m_text, m_format);
    }

    void ExpectLiteral(const char* literal)
    {
        const std::size_t length = std::strlen(literal);
        // strncmp stops at the text's end, so a short text is a mismatch, not an overrun.
        if (std::strncmp(m_p, literal, length) != 0)
            NotProduced();
        m_p += length;
    }

    // Skips count characters; a text that ends first is not one the filter wrote.
    const char* Skip(QmUInt64 count)
    {
        const char* start = m_p;
        for (QmUInt64 i = 0; i < count; ++i) {
            // Checks one character at a time, so nothing past the terminating NUL is read even
            // when the count is far larger than the text. The position moves only after the whole
            // run is known to exist.
            if (m_p[i] == '\0')
                NotProduced();
        }
        m_p += count;
        return start;
    }

    // A number for a conversion; limit bounds a number read without a width. The result is
    // capped at 65535 so that the 16-bit setters see a value they refuse, not a wrapped one.
    QmULong Number(const QmTimestampFilterConversion& conversion, QmULong limit)
    {
        const char* start = m_p;
        QmUInt64 count = 0;
        // Leading blanks are the padding WriteNumber adds without zero fill, and they count
        // towards the width. With zero fill a blank is not accepted, so " 7" is refused for
        // "%02d".
        if (!conversion.zeroFill) {
            while (*m_p == ' ') {
                ++m_p;
                ++count;
            }
        }
        if (!IsDigit(*m_p))
            GenerateFilterUninterpretableStringException("\"%s\" must start with a digit", kClass,
                                                         start);
        QmUInt64 value = static_cast<QmUInt64>(*m_p++ - '0');
        ++count;
        if (conversion.width > 0) {
            // With a width the field has a fixed size: for width 4, two blanks and "42" are
            // consumed and the next character belongs to the following literal or conversion.
            while (count < conversion.width) {
                if (*m_p == '\0')
                    NotProduced();
                if (!IsDigit(*m_p))
                    GenerateFilterUninterpretableStringException(
                        "'%c' found at offset %d of \"%s\"; need digit", kClass, *m_p,
                        static_cast<int>(m_p - start), start);
                // The ceiling stops a very wide field from overflowing. Once reached it holds,
                // since ten times 1000000 is cut back to 1000000, and the final cap then turns it
                // into 65535.
                value =
                    std::min<QmUInt64>(value * 10 + static_cast<QmUInt64>(*m_p++ - '0'), 1000000);
                ++count;
            }
        } else {
            // A digit that would pass the limit is left for what follows.
            while (IsDigit(*m_p)) {
                // The limit lets adjacent numbers separate without a width. For "%m%d" and the
                // text "131", the month takes 1, rejects 13 as above 12, and leaves "31" for the
                // day.
                const QmUInt64 next = value * 10 + static_cast<QmUInt64>(*m_p - '0');
                if (next > limit)
                    break;
                value = next;
                ++m_p;
            }
        }
        return static_cast<QmULong>(std::min<QmUInt64>(value, 0xFFFF));
    }

    // The index of the first name that begins the text, reading max(width, its length)
    // characters; -1 when none does.
    int Name(const QmTimestampFilterConversion& conversion, const char* const* names, int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::size_t length = std::strlen(names[i]);
            // The comparison is case-sensitive. Skipping the larger of width and name length also
            // consumes the right-hand padding WriteName added. If no name matches, the position is
            // unchanged, so the caller's message can quote the text at that point.
            if (std::strncmp(m_p, names[i], length) == 0) {
                Skip(std::max<QmUInt64>(conversion.width, length));
                return i;
            }
        }
        return -1;
    }

    const char* Remaining() const { return m_p; }

private:
    const char* m_text;
    const char* m_format;
    const char* m_p;
};

void ReadConversion(TextReader& reader, const QmTimestampFilterConversion& conversion,
                    QmTimestamp& work)
{
    // Every case must consume exactly what WriteConversion produces for its letter, or the next
    // literal will not line up. Range checks are mostly left to the setters of the scratch value,
    // whose exceptions end the reading.
    switch (conversion.letter) {
    case '%':
        // Padding and sign are skipped by count; the characters are not compared with '%'.
        reader.Skip(std::max<QmUInt64>(conversion.width, 1));
        break;
    case 'H':
        work.SetHour(static_cast<QmUShort>(reader.Number(conversion, 23)));
        break;
    case 'h': {
        const QmULong hour = reader.Number(conversion, 12);
        // Adds to the hour instead of replacing it, so the am/pm marker may come before or after
        // it. "12" contributes 0, and a "pm" contributes 12: "12 pm" gives 12 and "11 pm" gives 23
        // in either order.
        work.SetHour(static_cast<QmUShort>(work.GetHour() + hour % 12));
        break;
    }
    case 'm':
        work.SetMonth(static_cast<QmUShort>(reader.Number(conversion, 12)));
        break;
    case 'd':
        // SetDay checks against the month held so far. When the day precedes the month in the
        // format, that is the blank value's January, which admits 31; SetMonth shortens the day
        // afterwards if needed.
        work.SetDay(static_cast<QmUShort>(reader.Number(conversion, 31)));
        break;
    case 'y':
        work.SetYear(static_cast<QmUShort>(reader.Number(conversion, 9999)));
        break;
    case 'Y': {
        const QmULong year = 2000u + reader.Number(conversion, 9999);
        // The number is an offset from 2000, so "03" gives 2003. Number can return 65535, and the
        // sum 67535 would wrap to 1999 in 16 bits; capped at 65535 it is refused by SetYear.
        work.SetYear(static_cast<QmUShort>(std::min<QmULong>(year, 0xFFFF)));
        break;
    }
    case 'n':
        work.SetMinute(static_cast<QmUShort>(reader.Number(conversion, 59)));
        break;
    case 's':
        work.SetSecond(static_cast<QmUShort>(reader.Number(conversion, 59)));
        break;
    case 'u':
        work.SetMilliseconds(static_cast<QmUShort>(reader.Number(conversion, 999)));
        break;
    case 'M':
    case 'L': {
        const char* const* names = conversion.letter == 'M' ? kMonthAbbreviations : kMonthNames;
        const int month = reader.Name(conversion, names, 12);
        if (month < 0)
            GenerateFilterUninterpretableStringException(
                "\"%s\" does not appear to have a month at the beginning", kClass,
                reader.Remaining());
        work.SetMonth(static_cast<QmUShort>(month + 1));
        break;
    }
    case 'w':
    case 'W': {
        const char* const* names = conversion.letter == 'w' ? kWeekdayAbbreviations : kWeekdayNames;
        // A weekday name must be present, but it sets nothing and is not compared with the date,
        // which may not have been read yet.
        if (reader.Name(conversion, names, 7) < 0)
            GenerateFilterUninterpretableStringException(
                "\"%s\" does not appear to have a weekday at the beginning", kClass,
                reader.Remaining());
        break;
    }
    case 'p':
    case 'P': {
        // Skip guarantees at least two characters, so both can be examined. Case is ignored, which
        // lets 'p' and 'P' read each other's output. Any marker other than "pm" leaves the hour as
        // it is.
        const char* marker = reader.Skip(std::max<QmUInt64>(conversion.width, 2));
        if (Upper(marker[0]) == 'P' && Upper(marker[1]) == 'M')
            work.SetHour(static_cast<QmUShort>(work.GetHour() + 12));
        break;
    }
    default:
        break;
    }
}

// Frees a block of AllocateMemory when the scope ends.
struct MemoryBlock {
    // Starts as null so the destructor has a defined value to pass on if filling the block throws.
    char* p = nullptr;
    ~MemoryBlock() { FreeMemory(p); }
};

// Runs body between the progress's reset and its success; a failure is reported to the
// progress before it passes on.
template <class Body>
void WithProgress(QmProgressInterface& progress, Body body)
{
    progress.ResetPosition();
    try {
        body();
        // The body reports no intermediate steps, so the position jumps from reset to maximum.
        // Both calls are inside the try, so an exception from either also ends in OperationFailed.
        progress.SetPosition(progress.GetMaximum());
        progress.OperationSucceeded();
    } catch (...) {
        progress.OperationFailed();
        throw;
    }
}

}  // namespace

// ---- QmTimestampFilter ----

QmTimestampFilter::QmTimestampFilter(const char* sFormat, FilterType kind)
    : m_kind(kind), m_literals(32)
{
    // SetFormat accepts null or an empty text and leaves an empty filter. A malformed format
    // throws, so no object is constructed.
    QM_TRY
    {
        SetFormat(sFormat);
    }
    QM_CATCH("QmTimestampFilter()", kClass)
}

QmTimestampFilter::QmTimestampFilter(const QmTimestampFilter& other)
    : QmFilter(other), m_kind(other.m_kind)
{
    QM_TRY
    {
        Copy(other);
    }
    QM_CATCH("QmTimestampFilter()", kClass)
}

QmTimestampFilter& QmTimestampFilter::operator=(const QmTimestampFilter& other)
{
    Copy(other);
    return *this;
}

QmTimestampFilter::~QmTimestampFilter() = default;

// Copies the format, conversions and literals into locals before changing a member, so a failure
// while making those copies leaves this filter as it was. The conversions and literals are then
// swapped in, which keeps them matched to each other.
void QmTimestampFilter::Copy(const QmTimestampFilter& other)
{
    QM_TRY
    {
        if (this == &other)
            return;
        QmString format(other.m_format);
        QmVector<QmTimestampFilterConversion> conversions(other.m_conversions);
        QmResizableChunk literals(other.m_literals);
        m_kind = other.m_kind;
        m_format = format;
        m_displayLength = other.m_displayLength;
        m_conversions.swap(conversions);
        m_literals.Swap(literals);
    }
    QM_CATCH("Copy()", kClass)
}

QmFilter* QmTimestampFilter::Clone() const
{
    QM_TRY
    {
        return new QmTimestampFilter(*this);
    }
    QM_CATCH("Clone()", kClass)
}

const char* QmTimestampFilter::GetClassnameCString() const
{
    return kClass;
}

// Returns the filter to the empty state but keeps at least one NUL in the literal chunk.
// FilterTimestamp and UnfilterTimestamp read that chunk even without a format, and with no
// conversions the first literal is also the last.
void QmTimestampFilter::Clear()
{
    m_format.Clear();
    m_displayLength = 0;
    m_conversions.clear();
    if (m_literals.GetSize() == 0)
        m_literals.ResizeChunk(32, true, '\0');
    else
        std::memset(m_literals.GetData(), 0, m_literals.GetSize());
}

// Parses into locals and stores them at the end. Clear runs first, so a refused format leaves the
// filter empty, not on its previous format. For "%M %d, %y" the literals are "", " ", ", " and "",
// and the display length is 3 + 1 + 2 + 2 + 4 = 12, so FilterTimestamp needs a buffer of 13.
void QmTimestampFilter::SetFormat(const char* sFormat)
{
    QM_TRY
    {
        // The text may be this filter's own format, which Clear empties: work on a copy.
        const std::string text(sFormat ? sFormat : "");
        Clear();
        if (text.empty())
            return;
        sFormat = text.c_str();
        const std::size_t length = text.size();
        if (sFormat[length - 1] == '%')
            GenerateException("Date filter format string cannot end with '%%'", kClass);

        std::string literals;
        QmVector<QmTimestampFilterConversion> conversions;
        QmUInt64 display = 0;
        std::size_t literalStart = 0;
        std::size_t i = 0;
        while (i < length) {
            if (sFormat[i] != '%') {
                ++i;
                continue;
            }
            // A literal is stored even when empty, as between two adjacent conversions, because
            // the walkers take one before every conversion.
            literals.append(sFormat + literalStart, i - literalStart);
            literals.push_back('\0');
            display += i - literalStart;
            ++i;
            QmTimestampFilterConversion conversion;
            // Only the first zero is a flag; later digits form the width. "%02d" means zero fill
            // and width 2, while "%0d" sets the flag with width 0.
            if (sFormat[i] == '0') {
                conversion.zeroFill = true;
                ++i;
            }
            QmUInt64 width = 0;
            while (IsDigit(sFormat[i])) {
                // Past 16 bits the width is refused below with the display length.
                width = std::min<QmUInt64>(width * 10 + static_cast<QmUInt64>(sFormat[i] - '0'),
                                           0x10000);
                ++i;
            }
            char letter = sFormat[i];
            // "%lh" and "%zh" are accepted as spellings of "%h". Only the parsed letter changes;
            // the stored format text keeps the original spelling.
            if ((letter == 'l' || letter == 'z') && sFormat[i + 1] == 'h') {
                letter = 'h';
                ++i;
            }
            // A format that ends inside a conversion ("%05") names no letter at all.
            if (letter == '\0')
                GenerateException("Unknown conversion type ''", kClass);
            ++i;
            const QmUShort tableLength = TableLength(letter);
            if (tableLength == 0)
                GenerateException("Unknown conversion type '%c'", kClass, letter);
            conversion.letter = letter;
            // The narrowing loses nothing that is kept: the display length below uses the
            // unnarrowed width, and 65535 or more exceeds the maximum and is refused.
            conversion.width = static_cast<QmUShort>(std::min<QmUInt64>(width, 0xFFFF));
            // WriteConversion pads up to the width but does not cut, so the larger of the two
            // bounds the text: "%02y" still counts 4.
            display += std::max<QmUInt64>(width, tableLength);
            conversions.push_back(conversion);
            literalStart = i;
        }
        literals.append(sFormat + literalStart, length - literalStart);
        literals.push_back('\0');
        display += length - literalStart;
        if (display > kMaxDisplayLength)
            GenerateException("Date filter format string is too long", kClass);

        QmString format(sFormat);
        if (literals.size() > m_literals.GetSize())
            m_literals.ResizeChunk(static_cast<QmULong>(literals.size()), true, '\0');
        std::memcpy(m_literals.GetData(), literals.data(), literals.size());
        m_format = format;
        m_conversions.swap(conversions);
        m_displayLength = static_cast<QmUShort>(display);
    }
    QM_CATCH("SetFormat()", kClass)
}

// Demands room for the longest possible text and its NUL before writing, so a buffer is refused
// even if this particular value would fit. An empty filter has display length 0 and writes an
// empty string into any buffer of at least 1.
void QmTimestampFilter::FilterTimestamp(char* buffer, QmUShort size, const QmTimestamp& value) const
{
    QM_TRY
    {
        if (!buffer)
            GenerateException("null pointer: buffer", kClass);
        if (size <= m_displayLength)
            GenerateException("Buffer of %d too small; needs at least %d", kClass,
                              static_cast<int>(size), static_cast<int>(m_displayLength) + 1);
        BoundedWriter out(buffer, size);
        const char* literal = m_literals.GetData();
        for (const QmTimestampFilterConversion& conversion : m_conversions) {
            out.Put(literal);
            // Steps over the literal and its NUL to the next one. After the loop the pointer is at
            // the literal that follows the last conversion.
            literal += std::strlen(literal) + 1;
            WriteConversion(out, conversion, value);
        }
        out.Put(literal);
        out.Finish();
    }
    QM_CATCH("FilterTimestamp()", kClass)
}

// Null or empty text leaves the target untouched. Otherwise a blank value is filled and assigned
// only after every conversion has succeeded, so a failed reading does not alter the target.
// Components the format does not name take the blank value's digits: reading with "%h:%02n"
// replaces the target's date with 1 January of year 1.
void QmTimestampFilter::UnfilterTimestamp(QmTimestamp& target, const char* sText) const
{
    QM_TRY
    {
        if (!sText || !*sText)
            return;
        QmTimestamp work;
        TextReader reader(sText, m_format.GetCString());
        const char* literal = m_literals.GetData();
        for (const QmTimestampFilterConversion& conversion : m_conversions) {
            reader.ExpectLiteral(literal);
            literal += std::strlen(literal) + 1;
            ReadConversion(reader, conversion, work);
        }
        target = work;
    }
    QM_CATCH("UnfilterTimestamp()", kClass)
}

void QmTimestampFilter::Read(QmIniSection& section, QmProgressInterface& progress)
{
    QM_TRY
    {
        WithProgress(progress, [&] {
            // The presence of the key decides, not its content: a key with an empty value gives an
            // empty filter and does not fall back to the older keys.
            if (section.FindKey("Date Format String") >= 0) {
                const QmString format(section.GetString("Date Format String", ""));
                SetFormat(format.GetCString());
            } else {
                ReadOlderIniKeys(section);
            }
        });
    }
    QM_CATCH("Read()", kClass)
}

// Translates the separate settings into a format, using a default for each missing key. With none
// present the result is "%Y/%m/%d", which writes 7 March 2003 as "3/3/7". Separators are cut to
// two characters, and unknown order or month words are refused before the filter changes.
void QmTimestampFilter::ReadOlderIniKeys(QmIniSection& section)
{
    QM_TRY
    {
        const bool zeroFill = section.GetBool("Zero Fill", false);
        const bool fourDigitYear = section.GetBool("Four Digit Year", false);

        const QmString order(section.GetString("Date Format", "YMD"));
        static constexpr const char* kOrders[6] = {"YMD", "DMY", "MDY", "MY", "YM", "Y"};
        int dateOrder = 0;
        for (int i = 0; i < 6 && dateOrder == 0; ++i) {
            // Stored one-based, so 0 can mean no match and the result is directly the order code
            // SetFromOlderSettings expects: "dmy" gives 2.
            if (EqualsIgnoringCase(order.GetCString(), kOrders[i]))
                dateOrder = i + 1;
        }
        if (dateOrder == 0)
            GenerateException("Unknown date format \"%s\"", kClass, order.GetCString());

        QmString first(section.GetString("First Separator", "/"));
        first.Truncate(std::min<QmULong>(first.GetLength(), 2));
        QmString second(section.GetString("Second Separator", "/"));
        second.Truncate(std::min<QmULong>(second.GetLength(), 2));

        const QmString month(section.GetString("Month Format", "1-Digit"));
        static constexpr const char* kMonthStyles[4] = {"1-Digit", "2-Digit", "3-Letter",
                                                        "Whole Name"};
        int monthStyle = 0;
        for (int i = 0; i < 4 && monthStyle == 0; ++i) {
            // One-based for the same reason: "Whole Name" gives 4, which selects "%L".
            if (EqualsIgnoringCase(month.GetCString(), kMonthStyles[i]))
                monthStyle = i + 1;
        }
        if (monthStyle == 0)
            GenerateException("Unknown month format \"%s\"", kClass, month.GetCString());

        SetFromOlderSettings(zeroFill, fourDigitYear, dateOrder, first.GetCString(),
                             second.GetCString(), monthStyle);
    }
    QM_CATCH("ReadOlderIniKeys()", kClass)
}

// Builds a format text and hands it to SetFormat. Zero fill affects only the day; the month's
// padding comes from its style. Zero fill, a four-digit year, order 3, "/" twice and style 2 give
// "%02m/%02d/%y". Orders 4 to 6 ignore the second separator and the day, and order 6 also ignores
// the first separator and the month, though the month style must still be valid.
void QmTimestampFilter::SetFromOlderSettings(bool bZeroFill, bool bFourDigitYear, int iDateOrder,
                                             const char* sFirstSeparator,
                                             const char* sSecondSeparator, int iMonthStyle)
{
    QM_TRY
    {
        const char* day = bZeroFill ? "%02d" : "%d";
        const char* year = bFourDigitYear ? "%y" : "%Y";
        const char* month = nullptr;
        switch (iMonthStyle) {
        case 1:
            month = "%m";
            break;
        case 2:
            month = "%02m";
            break;
        case 3:
            month = "%M";
            break;
        case 4:
            month = "%L";
            break;
        // This branch has to leave by exception, since month is still null and would otherwise be
        // used to build a string.
        default:
            GenerateException("Illegal month format", kClass);
        }
        // A separator is literal text: a '%' in it must not start a conversion.
        auto literal = [](const char* text) {
            // A null separator becomes an empty text. Doubling works because "%%" is itself a
            // conversion that writes one '%'.
            std::string out;
            for (; text && *text; ++text) {
                out.push_back(*text);
                if (*text == '%')
                    out.push_back('%');
            }
            return out;
        };
        const std::string first = literal(sFirstSeparator);
        const std::string second = literal(sSecondSeparator);
        std::string format;
        switch (iDateOrder) {
        case 1:
            format = std::string(year) + first + month + second + day;
            break;
        case 2:
            format = std::string(day) + first + month + second + year;
            break;
        case 3:
            format = std::string(month) + first + day + second + year;
            break;
        case 4:
            format = std::string(month) + first + year;
            break;
        case 5:
            format = std::string(year) + first + month;
            break;
        case 6:
            format = std::string(year);
            break;
        default:
            GenerateException("Unknown date format", kClass);
        }
        SetFormat(format.c_str());
    }
    QM_CATCH("SetFromOlderSettings()", kClass)
}

// The version in the header selects the layout of what follows. Any other version is refused
// before further data is read, and the filter keeps its current format.
void QmTimestampFilter::Read(QmInputStreamInterface& in, QmProgressInterface& progress)
{
    QM_TRY
    {
        WithProgress(progress, [&] {
            const QmShort version = in.ReadQmHeader(QM_FILTER_STREAM_TAG);
            if (version == kVersionFormat) {
                // Owns the text that ReadCString delivers, so it is freed even if SetFormat
                // refuses it. A null text is valid here and yields an empty filter, matching what
                // Write stores for an empty format.
                MemoryBlock text;
                in.ReadCString(text.p);
                SetFormat(text.p);
            } else if (version == kVersionOlder) {
                ReadV400(in);
            } else {
                // Uses the virtual name, so a date or time filter reports its own class here,
                // while the messages that pass kClass name the base class.
                GenerateException("Invalid qmfilter header information", GetClassnameCString());
            }
        });
    }
    QM_CATCH("Read()", kClass)
}

// The order of the reads is the stored layout: two flags, the order, two separators of three bytes
// each, then the month style. The four-byte buffers start zeroed, so a separator using all three
// bytes still ends in a NUL. All fields are consumed before the codes are checked.
void QmTimestampFilter::ReadV400(QmInputStreamInterface& in)
{
    QM_TRY
    {
        const bool zeroFill = in.ReadBool();
        const bool fourDigitYear = in.ReadBool();
        const QmInt dateOrder = in.ReadInt();
        char first[4] = {};
        char second[4] = {};
        in.Read(first, 3, true);
        in.Read(second, 3, true);
        const QmInt monthStyle = in.ReadInt();
        if (dateOrder < 1 || dateOrder > 6)
            GenerateException("Unknown date format", kClass);
        if (monthStyle < 1 || monthStyle > 4)
            GenerateException("Illegal month format", kClass);
        SetFromOlderSettings(zeroFill, fourDigitYear, dateOrder, first, second, monthStyle);
    }
    QM_CATCH("ReadV400()", kClass)
}

void QmTimestampFilter::Write(QmIniSection& section, QmProgressInterface& progress) const
{
    QM_TRY
    {
        WithProgress(progress, [&] {
            // An empty format removes the key.
            section.SetString("Date Format String", m_format.GetCString());
        });
    }
    QM_CATCH("Write()", kClass)
}

void QmTimestampFilter::Write(QmOutputStreamInterface& out, QmProgressInterface& progress) const
{
    QM_TRY
    {
        WithProgress(progress, [&] {
            out.WriteQmHeader(QM_FILTER_STREAM_TAG, kVersionFormat);
            // An empty format is stored as a null string, which Read passes to SetFormat as null.
            out.WriteCString(m_format.IsEmpty() ? nullptr : m_format.GetCString());
        });
    }
    QM_CATCH("Write()", kClass)
}

// ---- QmDateFilter, QmTimeFilter ----

QmDateFilter::QmDateFilter(const char* sFormat, FilterType kind) : QmTimestampFilter(sFormat, kind)
{}

QmDateFilter::~QmDateFilter() = default;

// Overridden so that a copy made through a base pointer stays a QmDateFilter; the inherited
// version would create a plain QmTimestampFilter.
QmFilter* QmDateFilter::Clone() const
{
    QM_TRY
    {
        return new QmDateFilter(*this);
    }
    QM_CATCH("Clone()", "QmDateFilter")
}

const char* QmDateFilter::GetClassnameCString() const
{
    return "QmDateFilter";
}

QmTimeFilter::QmTimeFilter(const char* sFormat, FilterType kind) : QmTimestampFilter(sFormat, kind)
{}

QmTimeFilter::~QmTimeFilter() = default;

// Keeps the copy a QmTimeFilter, as QmDateFilter's override does for its class.
QmFilter* QmTimeFilter::Clone() const
{
    QM_TRY
    {
        return new QmTimeFilter(*this);
    }
    QM_CATCH("Clone()", "QmTimeFilter")
}

const char* QmTimeFilter::GetClassnameCString() const
{
    return "QmTimeFilter";
}

// ---- The default filters ----

const QmTimestampFilter& theDefaultDateFilter()
{
    // Built on the first call, so it can be used during the start-up of other static objects, and
    // shared by all callers as a constant. It writes 2003-04-01 as "Apr 1, 2003".
    static const QmTimestampFilter filter("%M %d, %y", QmFilter::TimestampFilter);
    return filter;
}

const QmTimestampFilter& theDefaultTimeFilter()
{
    // Also built on first use. It writes 15:05:09 as "3:05:09 pm" and midnight as "12:00:00 am".
    // Milliseconds are not written, so reading the text back gives 0 for them.
    static const QmTimestampFilter filter("%h:%02n:%02s %p", QmFilter::TimestampFilter);
    return filter;
}
