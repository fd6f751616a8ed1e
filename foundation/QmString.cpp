/*
 * Implements a text string on a resizable chunk whose end is marked by a NUL, with no stored
 * length: the length is measured whenever it is needed. Constructors call Init first, because the
 * other methods read and write the buffer without testing that it exists. Methods that add text
 * check the room, grow the buffer through ResizeStringBuffer in whole blocks and then move bytes.
 * Numbers are formatted in a scratch chunk and appended as text. Positions count from 0, and a
 * search that finds nothing gives -1.
 */
#include "foundation/QmString.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/QmException.h"
#include "foundation/qmutil.h"

namespace {

constexpr const char* kClass = "QmString";
// Sizes are computed in 64 bits and compared with this limit. Callers pass -1 for anything larger,
// which ResizeStringBuffer refuses with an exception before the buffer is touched.
constexpr QmInt64 kMaxLength = 0x7FFFFFFF;

// Whether p points into the bytes of chunk (a text inside a string's own buffer).
bool IsInside(const QmResizableChunk& chunk, const char* p)
{
    // The range covers the whole capacity, so a pointer to the terminator counts as inside too.
    const char* data = chunk.GetData();
    return data && p >= data && p < data + chunk.GetSize();
}

}  // namespace

QmString::QmString(const char* text)
{
    // Gives a 64-byte buffer holding an empty text, which is also what a null text leaves.
    Init(32);
    if (text)
        Copy(text);
}

QmString::QmString(char c)
{
    Init(32);
    const char text[2] = {c, '\0'};
    Copy(text);
}

QmString::~QmString() = default;

QmString* QmString::Clone() const
{
    return new QmString(*this);
}

// Sets the rounding unit and empties the text. It can be called again on a string in use: the
// buffer then keeps its size or grows, since ResizeStringBuffer does not shrink it.
void QmString::Init(QmULong blockSize)
{
    QM_TRY
    {
        const QmULong oldBlockSize = m_blockSize;
        m_blockSize = blockSize;
        try {
            // The new block size must already be in m_blockSize here, because the resize rounds by
            // it.
            ResizeStringBuffer(m_buffer, static_cast<QmLong>(blockSize));
        } catch (...) {
            // A refused block size (0) must not stay behind to divide by later.
            m_blockSize = oldBlockSize;
            throw;
        }
        Clear();
    }
    QM_CATCH("Init()", kClass)
}

// Rounds up to whole blocks with room for a terminator, and leaves a buffer that is already large
// enough alone. With blocks of 32, length 30 gives 32 * (31 / 32 + 1) = 32 bytes, while length 31
// gives 32 * (32 / 32 + 1) = 64. The buffer is a parameter so that vprintf can grow its scratch
// copy by the same rule.
void QmString::ResizeStringBuffer(QmResizableChunk& buffer, QmLong lNewLength)
{
    QM_TRY
    {
        if (lNewLength <= 0)
            GenerateException("lNewLength, value=%d, must be greater than 0.", kClass,
                              static_cast<int>(lNewLength));
        const QmInt64 blockSize = m_blockSize;
        const QmInt64 target = blockSize * ((static_cast<QmInt64>(lNewLength) + 1) / blockSize + 1);
        if (target > static_cast<QmInt64>(buffer.GetSize())) {
            // Beyond 32 bits the size is refused by Resize rather than wrapped to a small one.
            buffer.Resize(target > kMaxLength ? -1 : static_cast<QmLong>(target));
        }
    }
    QM_CATCH("ResizeStringBuffer()", kClass)
}

void QmString::Copy(const char* text)
{
    QM_TRY
    {
        if (!text) {
            // A null text empties the string, whereas Append, Insert and Replace raise an
            // exception for one.
            Clear();
            return;
        }
        const std::size_t n = std::strlen(text);
        if (n >= m_buffer.GetSize())
            ResizeStringBuffer(m_buffer, n > kMaxLength ? -1 : static_cast<QmLong>(n));
        // A text from this string's own buffer is always shorter than the capacity, so it has
        // not moved; memmove handles the overlap.
        std::memmove(m_buffer.GetData(), text, n + 1);
    }
    QM_CATCH("Copy()", kClass)
}

void QmString::Clear()
{
    m_buffer.GetData()[0] = '\0';
}

// Scans the text on each call, so the cost grows with the length; callers here keep the result in
// a local. Writing a NUL into the text shortens the string with no other bookkeeping.
QmULong QmString::GetLength() const
{
    return static_cast<QmULong>(std::strlen(m_buffer.GetData()));
}

bool QmString::IsEmpty() const
{
    return m_buffer.GetData()[0] == '\0';
}

const char* QmString::GetCString() const
{
    return m_buffer.GetData();
}

QmULong QmString::GetFreeSpace() const
{
    // One byte is kept back for the terminator: 64 bytes holding 5 characters leave 58.
    return m_buffer.GetSize() - GetLength() - 1;
}

// The index must lie before the terminator, so an empty string has no valid index.
char QmString::GetCharAt(QmULong index) const
{
    QM_TRY
    {
        const QmULong length = GetLength();
        if (index >= length)
            GenerateException("index (value=%d) is out of range, [%d, %d]", kClass,
                              static_cast<int>(index), 0, static_cast<int>(length) - 1);
        return m_buffer.GetData()[index];
    }
    QM_CATCH("GetCharAt", kClass)
}

// Unlike GetCharAt, this accepts index == length and then refers to the terminator. The reference
// points into the buffer, so it must not be kept across a call that may resize it.
char& QmString::operator[](QmULong index)
{
    QM_TRY
    {
        const QmULong length = GetLength();
        if (index > length)
            GenerateException("index (value=%d) is out of range, [%d, %d]", kClass,
                              static_cast<int>(index), 0, static_cast<int>(length));
        return m_buffer.GetData()[index];
    }
    QM_CATCH("operator[]", kClass)
}

void QmString::Deblank()
{
    QmDeblank(m_buffer.GetData(), true, true);
}

void QmString::MakeUpper()
{
    for (char* p = m_buffer.GetData(); *p; ++p) {
        // Changes the letters a to z and leaves other bytes, accented letters included, as they
        // are, whatever the locale.
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    }
}

// Measures the text before writing, since the first byte written replaces the old terminator,
// which may also be the end of pString when it points into this string. That is why the new
// terminator is stored separately.
QmString& QmString::Append(const char* pString)
{
    QM_TRY
    {
        if (!pString)
            GenerateException("null pointer: pString", kClass);
        const QmInt64 n = static_cast<QmInt64>(std::strlen(pString));
        const QmInt64 length = GetLength();
        const QmInt64 capacity = m_buffer.GetSize();
        if (capacity - length - 1 < n) {
            // Growing may move the buffer, so a pointer into it is remembered as an offset and
            // rebuilt afterwards.
            const bool inside = IsInside(m_buffer, pString);
            const std::size_t offset =
                inside ? static_cast<std::size_t>(pString - m_buffer.GetData()) : 0;
            // Adds at least the current capacity up to 1024 bytes, so that repeated small appends
            // seldom resize. With capacity 64, length 60 and n = 10, the increase is max(64, 15) =
            // 64, and the wanted 128 is rounded to 160 in blocks of 32.
            const QmInt64 increase =
                std::max(std::min<QmInt64>(capacity, 1024), n + std::min<QmInt64>(n / 2, 1024));
            const QmInt64 wanted = capacity + increase;
            ResizeStringBuffer(m_buffer, wanted > kMaxLength ? -1 : static_cast<QmLong>(wanted));
            if (inside)
                pString = m_buffer.GetData() + offset;
        }
        std::memmove(m_buffer.GetData() + length, pString, static_cast<std::size_t>(n));
        m_buffer.GetData()[length + n] = '\0';
        return *this;
    }
    QM_CATCH("Append(char *)", kClass)
}

QmString& QmString::Append(const QmString& other)
{
    // Appending a string object to itself leaves it unchanged; the pointer overload given its own
    // text does append it.
    if (&other == this)
        return *this;
    return Append(other.GetCString());
}

QmString& QmString::Append(char c)
{
    if (c == '\0')
        return *this;
    const char text[2] = {c, '\0'};
    return Append(text);
}

// Formats in two passes, one to measure and one to write, then deblanks the result apart from the
// string, so blanks already in the string stay.
QmString& QmString::AppendFormatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
    // second pass. Each way out must end the lists still open.
    va_list measure;
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n < 0) {
        va_end(args);
        GenerateException("error encountered in call to 'vsnprintf' with format string, \"%s\".",
                          kClass, format);
    }
    // Sized to the text, so that no value is cut (the double nearest 1e61 has 61 digits before its point).
    QmResizableChunk scratch;
    try {
        scratch.ResizeChunk(static_cast<QmULong>(n) + 1, false, 0);
    } catch (...) {
        va_end(args);
        throw;
    }
    std::vsnprintf(scratch.GetData(), static_cast<std::size_t>(n) + 1, format, args);
    va_end(args);
    QmDeblank(scratch.GetData(), true, true);
    return Append(scratch.GetData());
}

QmString& QmString::Append(short value)
{
    QM_TRY
    {
        return AppendFormatted("%-d", value);
    }
    QM_CATCH("Append(short)", kClass)
}

QmString& QmString::Append(int value)
{
    QM_TRY
    {
        return AppendFormatted("%-d", value);
    }
    QM_CATCH("Append(int)", kClass)
}

QmString& QmString::Append(long value)
{
    QM_TRY
    {
        return AppendFormatted("%-ld", value);
    }
    QM_CATCH("Append(long)", kClass)
}

QmString& QmString::Append(unsigned short value)
{
    // The argument arrives promoted to int; the h in the format converts it back to unsigned
    // short.
    QM_TRY
    {
        return AppendFormatted("%-hu", value);
    }
    QM_CATCH("Append(unsigned short)", kClass)
}

QmString& QmString::Append(unsigned int value)
{
    QM_TRY
    {
        return AppendFormatted("%-u", value);
    }
    QM_CATCH("Append(unsigned int)", kClass)
}

QmString& QmString::Append(unsigned long value)
{
    QM_TRY
    {
        return AppendFormatted("%-lu", value);
    }
    QM_CATCH("Append(unsigned long)", kClass)
}

QmString& QmString::Append(double value)
{
    // Without a precision the format gives six decimals, so 2.5 is appended as 2.500000.
    QM_TRY
    {
        return AppendFormatted("%-lf", value);
    }
    QM_CATCH("Append(double)", kClass)
}

void QmString::printf(const char* format, ...)
{
    QM_TRY
    {
        va_list args;
        va_start(args, format);
        try {
            // An exception from the formatting must not skip va_end, hence the handler that ends
            // the list and rethrows.
            vprintf(format, args);
        } catch (...) {
            va_end(args);
            throw;
        }
        va_end(args);
    }
    QM_CATCH("printf()", kClass)
}

// Replaces the whole text. A first attempt uses the present capacity; if the result does not fit,
// the scratch chunk is enlarged and the text formatted again. The swap comes last and installs the
// finished buffer.
void QmString::vprintf(const char* format, va_list args)
{
    QM_TRY
    {
        if (!format)
            GenerateException("null pointer: format", kClass);
        // Formatting into a copy leaves the string as it was on failure, and lets the arguments
        // point into its own text.
        QmResizableChunk scratch(m_buffer);
        va_list again;
        va_copy(again, args);
        const int r = std::vsnprintf(scratch.GetData(), scratch.GetSize(), format, args);
        if (r < 0) {
            va_end(again);
            GenerateException(
                "error encountered in call to 'vsnprintf' with format string, \"%s\".", kClass,
                format);
        }
        if (static_cast<QmULong>(r) >= scratch.GetSize()) {
            // r excludes the terminator, so in 64 bytes a result of 63 fits and one of 64 was cut.
            // For 64, the request of 65 becomes 96 bytes in blocks of 32.
            try {
                ResizeStringBuffer(scratch, r + 1);
            } catch (...) {
                va_end(again);
                throw;
            }
            // The first pass consumed args, so the retry needs the list copied before it.
            std::vsnprintf(scratch.GetData(), scratch.GetSize(), format, again);
        }
        va_end(again);
        m_buffer.Swap(scratch);
    }
    QM_CATCH("vprintf()", kClass)
}

// The length is tested before the bytes, so the comparison stays within the text. An empty sString
// matches every string, as it does in EndsWith.
bool QmString::BeginsWith(const char* sString) const
{
    QM_TRY
    {
        if (!sString)
            GenerateException("null pointer: sString", kClass);
        const std::size_t n = std::strlen(sString);
        return GetLength() >= n && std::memcmp(GetCString(), sString, n) == 0;
    }
    QM_CATCH("BeginsWith()", kClass)
}

bool QmString::EndsWith(const char* sString) const
{
    QM_TRY
    {
        if (!sString)
            GenerateException("null pointer: sString", kClass);
        const std::size_t n = std::strlen(sString);
        const std::size_t length = GetLength();
        return n <= length && std::memcmp(GetCString() + length - n, sString, n) == 0;
    }
    QM_CATCH("EndsWith()", kClass)
}

bool QmString::EndsWith(char c) const
{
    // A NUL becomes the empty text, so the answer for it is true.
    const char text[2] = {c, '\0'};
    return EndsWith(text);
}

// The result counts from the start of the string, not from lStart, and lStart may equal the
// length. With last set, hits before lStart are still ignored; finding the last "aa" in "aaa"
// steps from 0 to 1 and returns 1.
QmLong QmString::Find(const char* sString, QmULong lStart, bool last) const
{
    QM_TRY
    {
        if (!sString)
            GenerateException("null pointer: sString", kClass);
        const QmULong length = GetLength();
        if (lStart > length)
            GenerateException("lStart (value=%d) is past end of string (length=%d)", kClass,
                              static_cast<int>(lStart), static_cast<int>(length));
        const char* text = GetCString();
        const char* hit = std::strstr(text + lStart, sString);
        if (!last || !hit)
            return hit ? static_cast<QmLong>(hit - text) : -1;
        // Occurrences may overlap: search on one byte after each hit. The empty text is last found
        // at the terminator, where the search ends.
        const char* lastHit = hit;
        while (*hit != '\0' && (hit = std::strstr(hit + 1, sString)) != nullptr)
            lastHit = hit;
        return static_cast<QmLong>(lastHit - text);
    }
    QM_CATCH("Find()", kClass)
}

QmLong QmString::Find(const QmString& text, QmULong lStart, bool last) const
{
    return Find(text.GetCString(), lStart, last);
}

QmLong QmString::Find(char c, QmULong lStart, bool last) const
{
    // A NUL searches for the empty text: it is found at lStart, or at the terminator when last is
    // set.
    const char text[2] = {c, '\0'};
    return Find(text, lStart, last);
}

// A negative length means the rest of the string. The limit is tested by subtraction, which cannot
// wrap because lStart was checked first. For "abcdef" with start 2 and length 3, four characters
// remain, "cde" moves to the front of the copy and the terminator goes to index 3.
QmString QmString::GetSubstring(QmULong lStart, QmLong length) const
{
    QM_TRY
    {
        const QmULong current = GetLength();
        if (lStart > current)
            GenerateException("lStart (value=%d) must not be greater than GetLength (value=%d)",
                              kClass, static_cast<int>(lStart), static_cast<int>(current));
        if (length >= 0 && static_cast<QmULong>(length) > current - lStart)
            GenerateException(
                "Substring length (value=%d) must be less than or equal to GetLength (value=%d) "
                "minus lStart (value=%d).",
                kClass, static_cast<int>(length), static_cast<int>(current),
                static_cast<int>(lStart));
        const QmULong count = length < 0 ? current - lStart : static_cast<QmULong>(length);
        QmString result(*this);
        char* data = result.m_buffer.GetData();
        std::memmove(data, data + lStart, count);
        data[count] = '\0';
        return result;
    }
    QM_CATCH("GetSubstring()", kClass)
}

// lPosition may equal the length, which appends. Room is made before the shift because
// QmPrependText receives just a pointer, with no capacity, and that pointer must be taken from the
// buffer after it may have moved.
void QmString::Insert(const char* pString, QmULong lPosition)
{
    QM_TRY
    {
        if (!pString)
            GenerateException("null pointer: pString", kClass);
        const QmULong length = GetLength();
        if (lPosition > length)
            GenerateException("lPosition (value=%d) is invalid for string of length=%d.", kClass,
                              static_cast<int>(lPosition), static_cast<int>(length));
        // A text from the own buffer would move under the shift; insert a copy of it.
        std::string own;
        if (IsInside(m_buffer, pString)) {
            own = pString;
            pString = own.c_str();
        }
        const QmInt64 n = static_cast<QmInt64>(std::strlen(pString));
        if (static_cast<QmInt64>(GetFreeSpace()) < n) {
            const QmInt64 wanted = n + static_cast<QmInt64>(m_buffer.GetSize());
            ResizeStringBuffer(m_buffer, wanted > kMaxLength ? -1 : static_cast<QmLong>(wanted));
        }
        QmPrependText(m_buffer.GetData() + lPosition, pString);
    }
    QM_CATCH("Insert()", kClass)
}

// The range is summed in 64 bits so that a large start and count cannot wrap past the test.
// Removing 2 at position 1 of "abcdef" moves 6 - 1 - 2 + 1 = 4 bytes, "def" and its terminator,
// giving "adef".
void QmString::Remove(QmULong start, QmULong count)
{
    QM_TRY
    {
        const QmULong length = GetLength();
        if (static_cast<QmUInt64>(start) + count > length)
            GenerateException(
                "Cannot remove %d characters starting at position %d from string of length %d.",
                kClass, static_cast<int>(count), static_cast<int>(start), static_cast<int>(length));
        if (count == 0)
            return;
        char* data = m_buffer.GetData();
        std::memmove(data + start, data + start + count, length - start - count + 1);
    }
    QM_CATCH("Remove()", kClass)
}

// Replaces the first occurrence, or each non-overlapping one when all is set. An empty sOriginal
// changes nothing; it would match at every position and the loop would not advance. Replacing "X"
// by "XY" in "aXbX" finds 1 and 3 and gives "aXYbXY".
void QmString::Replace(const char* sOriginal, const char* sReplace, bool all)
{
    QM_TRY
    {
        if (!sOriginal)
            GenerateException("null pointer: sOriginal", kClass);
        if (!sReplace)
            GenerateException("null pointer: sReplace", kClass);
        const QmULong n = static_cast<QmULong>(std::strlen(sOriginal));
        if (n == 0)
            return;
        // Built aside and copied in at the end, so a failure leaves the string as it was. Each
        // search starts after the last occurrence handled, so an inserted text is never searched.
        QmLong hit = Find(sOriginal, 0, false);
        if (hit < 0)
            return;
        QmString result;
        QmULong done = 0;
        while (hit >= 0) {
            const QmULong p = static_cast<QmULong>(hit);
            if (p > done)
                result.Append(GetSubstring(done, static_cast<QmLong>(p - done)));
            // sReplace may point into this string, whose text stays unchanged until the final
            // Copy.
            result.Append(sReplace);
            done = p + n;
            hit = all ? Find(sOriginal, done, false) : -1;
        }
        result.Append(GetCString() + done);
        Copy(result.GetCString());
    }
    QM_CATCH("Replace()", kClass)
}

// Shortens the text but keeps the capacity; a length beyond the present one is refused rather than
// padded.
void QmString::Truncate(QmULong ulLength)
{
    QM_TRY
    {
        const QmULong length = GetLength();
        if (ulLength > length)
            GenerateException(
                "ulLength (value=%d) must not be greater than string length (value=%d).", kClass,
                static_cast<int>(ulLength), static_cast<int>(length));
        m_buffer.GetData()[ulLength] = '\0';
    }
    QM_CATCH("Truncate()", kClass)
}

QmString& QmString::operator=(const char* text)
{
    Copy(text);
    return *this;
}

QmString& QmString::operator=(char c)
{
    const char text[2] = {c, '\0'};
    Copy(text);
    return *this;
}

// The old text is gone before the number is formatted, so a failure in Append leaves the string
// empty.
QmString& QmString::operator=(long value)
{
    Clear();
    return Append(value);
}

QmString& QmString::operator<<(QmStringManipulator code)
{
    // A newline is the two bytes CR and LF; a code other than these two leaves the string
    // unchanged.
    if (code == QM_STRING_CLEAR)
        Clear();
    else if (code == QM_STRING_NEWLINE)
        Append("\r\n");
    return *this;
}

bool QmString::operator==(const QmString& other) const
{
    return std::strcmp(GetCString(), other.GetCString()) == 0;
}

bool QmString::operator==(const char* text) const
{
    // A null text equals no string, not even an empty one, although assigning null empties the
    // string.
    return text && std::strcmp(GetCString(), text) == 0;
}

// Orders by byte value, so "Z" comes before "a", and a string that begins another comes before it.
bool QmString::operator<(const QmString& other) const
{
    // strcmp compares the bytes as unsigned char.
    return std::strcmp(GetCString(), other.GetCString()) < 0;
}
