/*
 * Gives typed access to one fixed-length record image in m_buffer: the field bytes at the offsets
 * the field list names, then one has-value bit per field from m_blankOffset on. The constructor
 * caches offsets and lengths by field index, and getters and puts work from these, with a checked
 * path for what the quick one does not serve. Puts go through PutBytes, which sets the field's
 * bit; PutBlank zeroes the bytes and clears it. Short BLOBs lie in the field itself, longer ones
 * in the BLOB file under an id. Whole images move as raw bytes, so both sides must agree on length
 * and layout.
 */
#include "kinds/pad/PADRecord.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/QmBlob.h"
#include "foundation/QmException.h"
#include "foundation/io/QmCoding.h"
#include "foundation/io/QmStreamInterface.h"
#include "foundation/qmutil.h"
#include "records/QmBlobFile.h"
#include "records/QmField.h"
#include "records/QmFieldType.h"
#include "records/QmTimestamp.h"

namespace {

// Handed to every GenerateException and QM_CATCH here, so a failure names this class.
const char* const kClass = "PADRecord";
// The shortest Blob field: the inline length byte and a 4-byte id.
constexpr QmLong kBlobMinimum = 5;
// The cached length of a missing field: looked up, and refused, at the access.
constexpr QmLong kNoField = -1;
// Inline Blob values are counted in one byte.
constexpr QmULong kInlineLimit = 256;

// One bit per field, rounded up to whole bytes: 8 fields give 7 / 8 + 1 = 1 byte, 9 fields give 8
// / 8 + 1 = 2.
QmULong BlankBytes(std::size_t fieldCount)
{
    // (n - 1) / 8 + 1, which is 1 for no fields too.
    const QmLong n = static_cast<QmLong>(fieldCount);
    // The count must be signed: for no fields, -1 / 8 is 0 and the result 1, where unsigned
    // arithmetic would wrap to a huge length.
    return static_cast<QmULong>((n - 1) / 8 + 1);
}

// Tells a date-time field that holds no digits from one that does. Zero bytes are meant, not the
// character '0', which is itself a nonzero byte.
bool AllZero(const unsigned char* bytes, std::size_t count)
{
    return std::all_of(bytes, bytes + count, [](unsigned char c) { return c == 0; });
}

// n bytes as memcpy copies them, and no byte beyond, without a library call for the lengths
// that fields mostly have.
void CopyBytes(void* to, const unsigned char* from, std::size_t n)
{
    // The two ranges must not overlap, as with memcpy; the length picks the branch, and each pair
    // of copies covers exactly n bytes.
    auto* out = static_cast<unsigned char*>(to);
    if (n >= 8) {
        // Two copies of a power of two that overlap in the middle.
        if (n <= 16) {
            // For n = 12 the first copy moves bytes 0 to 7 and the second bytes 4 to 11; bytes 4
            // to 7 are written twice with the same values.
            std::memcpy(out, from, 8);
            std::memcpy(out + n - 8, from + n - 8, 8);
        } else if (n <= 32) {
            std::memcpy(out, from, 16);
            std::memcpy(out + n - 16, from + n - 16, 16);
        } else if (n <= 64) {
            std::memcpy(out, from, 32);
            std::memcpy(out + n - 32, from + n - 32, 32);
        } else {
            std::memcpy(out, from, n);
        }
    } else if (n >= 4) {
        // The same overlap with 4-byte copies: n = 6 moves bytes 0 to 3, then 2 to 5.
        std::memcpy(out, from, 4);
        std::memcpy(out + n - 4, from + n - 4, 4);
    } else {
        // Three bytes at most are left here, and n = 0 copies nothing.
        for (std::size_t i = 0; i < n; ++i)
            out[i] = from[i];
    }
}

}  // namespace

// The bytes a field takes in the image. Fixed-size types ignore the declared length; an unknown
// type gives -1, which CalculateBufferLength and the constructor replace by the declared length
// and FieldBytes refuses.
QmLong PADRecord::GetTypeLength(char cType, QmLong lFieldLength)
{
    switch (cType) {
    case QM_ALPHA_FLD:
    case QM_BINARY_FLD:
        return lFieldLength;
    case QM_BLOB_FLD:
        // A Blob declared shorter is widened to 5 bytes, since PutBLOB may have to write an id at
        // bytes 1 to 4.
        return std::max(lFieldLength, kBlobMinimum);
    case QM_BOOLEAN_FLD:
        return 1;
    case QM_DATE_FLD:
    case QM_LONG_FLD:
    case QM_ULONG_FLD:
        return 4;
    case QM_SHORT_FLD:
    case QM_USHORT_FLD:
        return 2;
    case QM_NUMBER_FLD:
    case QM_CURRENCY_FLD:
        return 8;
    case QM_TIME_FLD:
        return QM_TIME_DIGITS;
    case QM_STAMP_FLD:
        return QM_TIMESTAMP_DIGITS;
    default:
        return -1;
    }
}

// The shortest image for these fields: the furthest field end plus the blank bits. A 10-byte alpha
// at offset 0 and a long at offset 10 end at 14, and one blank byte makes 15.
QmULong PADRecord::CalculateBufferLength(const QmFieldList& fields)
{
    QM_TRY
    {
        QmULong ulEnd = 0;
        for (const QmField* pField : fields) {
            // A missing entry takes no data bytes but still counts in fields.size(), so the fields
            // after it keep the blank bit of their own index.
            if (!pField)
                continue;
            const QmLong lLength = GetTypeLength(pField->GetType(), pField->GetLength());
            const QmULong ulLength =
                static_cast<QmULong>(lLength < 0 ? pField->GetLength() : lLength);
            // The largest end is kept, not the last one, so the result does not depend on the
            // fields being listed in order of offset.
            ulEnd = std::max<QmULong>(ulEnd, pField->GetByteOffset() + ulLength);
        }
        return ulEnd + BlankBytes(fields.size());
    }
    QM_CATCH("CalculateBufferLength()", kClass)
}

// The blank bits are placed from the end of the given length, not right after the last field: a
// 20-byte record with two fields has them at byte 19. An image therefore has to be read with the
// length it was written with. A length too short for the bits or for any field is refused here,
// before a put can touch the image.
PADRecord::PADRecord(QmFieldList* pFields, QmBlobFile* pBlobFile, QmULong ulBufferLength)
    : QmFileRecord(pFields, pBlobFile), m_buffer(ulBufferLength)
{
    QM_TRY
    {
        const std::size_t count = pFields ? pFields->size() : 0;
        const QmULong ulBlank = BlankBytes(count);
        if (ulBufferLength < ulBlank)
            GenerateException("A record of %lu bytes cannot hold the blank bits of %lu fields",
                              kClass, static_cast<unsigned long>(ulBufferLength),
                              static_cast<unsigned long>(count));
        m_blankOffset = ulBufferLength - ulBlank;
        m_offsets.reserve(count);
        m_lengths.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const QmField* pField = (*pFields)[static_cast<QmLong>(i)];
            // Missing fields get an entry in both vectors too, so that a field index stays a valid
            // index into each.
            m_offsets.push_back(pField ? pField->GetByteOffset() : 0);
            if (!pField) {
                m_lengths.push_back(kNoField);
                continue;
            }
            const QmLong lLength = GetTypeLength(pField->GetType(), pField->GetLength());
            // The -1 of an unknown type is cached as it is. The record can still be made, and the
            // type is refused when the field is reached through FieldBytes.
            m_lengths.push_back(lLength);
            // For an unknown type the declared length stands in, the same choice as in
            // CalculateBufferLength, so a length calculated there passes this check.
            const QmULong ulEnd = pField->GetByteOffset() +
                                  static_cast<QmULong>(lLength < 0 ? pField->GetLength() : lLength);
            // A field over the blank bits would change them with every put.
            if (ulEnd > m_blankOffset)
                GenerateException("Field %lu ends at byte %lu, past the %lu record bytes", kClass,
                                  static_cast<unsigned long>(i), static_cast<unsigned long>(ulEnd),
                                  static_cast<unsigned long>(m_blankOffset));
        }
    }
    QM_CATCH("Constructor", kClass)
}

PADRecord::~PADRecord() = default;

// The caller owns the copy.
PADRecord* PADRecord::Clone() const
{
    QM_TRY
    {
        return new PADRecord(*this);
    }
    QM_CATCH("Clone()", kClass)
}

// Zeroes the blank bits along with the data, so every field is blank afterwards.
void PADRecord::Clear()
{
    QM_TRY
    {
        if (m_buffer.GetSize() > 0)
            std::memset(m_buffer.GetData(), 0, m_buffer.GetSize());
    }
    QM_CATCH("Clear()", kClass)
}

// ---- The bytes of a field ----

const unsigned char* PADRecord::FieldBytes(QmUShort uwFieldIndex, QmLong* pLength) const
{
    // A field that InPlace serves returns at once. The rest takes the slow way, which settles the
    // length first, since a negative one would spoil the range check, and then tests both ends
    // against the image.
    QM_TRY
    {
        if (const unsigned char* pKnown = InPlace(uwFieldIndex, 0)) {
            if (pLength)
                *pLength = m_lengths[uwFieldIndex];
            return pKnown;
        }
        const QmULong ulOffset = m_offsets[uwFieldIndex];
        // The length of the field's type, taken with the offsets when the record was made.
        QmLong lLength = m_lengths[uwFieldIndex];
        if (lLength < 0) {
            // A negative cached length means a missing field or an unknown type. The field is
            // looked up again so that the error can say which type it was.
            const QmField& field = FieldAt(uwFieldIndex);
            lLength = GetTypeLength(field.GetType(), field.GetLength());
            if (lLength < 0)
                GenerateException("Unknown field type '%c'", kClass, field.GetType());
        }
        if (pLength)
            *pLength = lLength;
        auto& buffer = const_cast<QmResizableChunk&>(m_buffer);
        const QmULong ulEnd = ulOffset + static_cast<QmULong>(lLength);
        // Both ends inside the image, so every byte between is; outside, the chunk says which.
        if (ulOffset >= buffer.GetSize() || ulEnd > buffer.GetSize() || ulEnd < ulOffset) {
            // The last byte is asked for first, so a field that starts inside the image but runs
            // past its end is reported too. A field of no length has no last byte, and ulEnd - 1
            // would lie before it.
            if (lLength > 0)
                buffer.AsPtrAtOffset<unsigned char>(ulEnd - 1);
            return buffer.AsPtrAtOffset<unsigned char>(ulOffset);
        }
        return reinterpret_cast<unsigned char*>(buffer.GetData()) + ulOffset;
    }
    QM_CATCH("FieldBytes()", kClass)
}

// Shares the const lookup. Casting const away is allowed because this overload is called on a
// record that is not const.
unsigned char* PADRecord::FieldBytes(QmUShort uwFieldIndex, QmLong* pLength)
{
    return const_cast<unsigned char*>(
        static_cast<const PADRecord*>(this)->FieldBytes(uwFieldIndex, pLength));
}

// Marks the field as having a value and returns its bytes for the caller to fill. The bytes are
// looked up first, so a field that is refused keeps its blank bit as it was.
unsigned char* PADRecord::PutBytes(QmUShort uwFieldIndex, QmLong* pLength)
{
    QM_TRY
    {
        unsigned char* bytes = FieldBytes(uwFieldIndex, pLength);
        SetBlankBit(uwFieldIndex, true);
        return bytes;
    }
    QM_CATCH("PutBytes()", kClass)
}

// Bits count from the high end of each byte, and a set bit means a value is present. Field 10 is
// in byte 10 / 8 = 1 under mask 0x80 >> 2 = 0x20. The order is part of the stored image, so
// GetIsBlank must use the same one.
void PADRecord::SetBlankBit(QmUShort uwFieldIndex, bool bHasValue)
{
    QM_TRY
    {
        unsigned char* byte =
            m_buffer.AsPtrAtOffset<unsigned char>(m_blankOffset + uwFieldIndex / 8u);
        const unsigned char mask = static_cast<unsigned char>(0x80u >> (uwFieldIndex % 8u));
        if (bHasValue)
            *byte |= mask;
        else
            *byte &= static_cast<unsigned char>(~mask);
    }
    QM_CATCH("SetBlankBit()", kClass)
}

// Looks at the bit alone, not at the data: a long put as 0 is not blank, though its bytes equal
// those of a blank one.
bool PADRecord::GetIsBlank(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        (void)m_offsets[uwFieldIndex];
        const char* byte = m_buffer.AsConstPtrAtOffset(m_blankOffset + uwFieldIndex / 8u);
        const unsigned char mask = static_cast<unsigned char>(0x80u >> (uwFieldIndex % 8u));
        return (static_cast<unsigned char>(*byte) & mask) == 0;
    }
    QM_CATCH("GetIsBlank()", kClass)
}

// ---- Text and bytes ----

void PADRecord::GetAlpha(QmUShort uwFieldIndex, char* buffer, QmULong ulSize, bool bTrim) const
{
    QM_TRY
    {
        QmLong lLength = 0;
        const unsigned char* bytes = ReadBytes(uwFieldIndex, lLength);
        if (!buffer)
            GenerateException("Invalid (null) parameter", kClass);
        // Not even the terminator would fit.
        if (ulSize == 0)
            GenerateException("Buffer %ld too small in GetAlpha() of PADRecord", kClass, 0L);
        const std::size_t limit = std::min<std::size_t>(static_cast<std::size_t>(lLength),
                                                        static_cast<std::size_t>(ulSize - 1));
        const void* pNul = std::memchr(bytes, 0, limit);
        const std::size_t n =
            pNul ? static_cast<std::size_t>(static_cast<const unsigned char*>(pNul) - bytes)
                 : limit;
        CopyBytes(buffer, bytes, n);
        buffer[n] = '\0';
        if (bTrim)
            QmDeblank(buffer, true, true);
    }
    QM_CATCH("GetAlpha()", kClass)
}

// A text too long for the field is cut without an error, and one that fills it exactly is stored
// without a terminator. The rest is zeroed, so nothing of a longer former text remains. A null
// text stores zeros but still counts as a value, unlike PutBlank.
void PADRecord::PutAlpha(QmUShort uwFieldIndex, const char* sText)
{
    QM_TRY
    {
        QmLong lLength = 0;
        unsigned char* bytes = PutBytes(uwFieldIndex, &lLength);
        const std::size_t length = static_cast<std::size_t>(lLength);
        const std::size_t copied = sText ? strnlen(sText, length) : 0;
        if (copied > 0)
            std::memcpy(bytes, sText, copied);
        std::memset(bytes + copied, 0, length - copied);
    }
    QM_CATCH("PutAlpha()", kClass)
}

// Writes the full field length with no terminator, so the buffer must have room for all of it.
void PADRecord::GetBinary(QmUShort uwFieldIndex, void* buffer) const
{
    QM_TRY
    {
        QmLong lLength = 0;
        const unsigned char* bytes = ReadBytes(uwFieldIndex, lLength);
        if (!buffer)
            GenerateException("Invalid (null) parameter", kClass);
        if (lLength > 0)
            CopyBytes(buffer, bytes, static_cast<std::size_t>(lLength));
    }
    QM_CATCH("GetBinary()", kClass)
}

// Reads the full field length from pBytes, whatever the caller's data means. A null is refused
// before PutBytes, so neither the bytes nor the blank bit change. The move allows a source inside
// this same image.
void PADRecord::PutBinary(QmUShort uwFieldIndex, const void* pBytes)
{
    QM_TRY
    {
        if (!pBytes)
            GenerateException("Invalid (null) parameter", kClass);
        QmLong lLength = 0;
        unsigned char* bytes = PutBytes(uwFieldIndex, &lLength);
        if (lLength > 0)
            std::memmove(bytes, pBytes, static_cast<std::size_t>(lLength));
    }
    QM_CATCH("PutBinary()", kClass)
}

// The bytes are zeroed as well as the bit cleared, because getters such as GetLong and GetBLOB do
// not ask for the bit: a blank long reads as 0, a blank BLOB as empty.
void PADRecord::PutBlank(QmUShort uwFieldIndex)
{
    QM_TRY
    {
        QmLong lLength = 0;
        unsigned char* bytes = FieldBytes(uwFieldIndex, &lLength);
        if (lLength > 0)
            std::memset(bytes, 0, static_cast<std::size_t>(lLength));
        SetBlankBit(uwFieldIndex, false);
    }
    QM_CATCH("PutBlank()", kClass)
}

// ---- Numbers and flags ----

bool PADRecord::GetBoolean(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        return *FieldBytes(uwFieldIndex) != 0;
    }
    QM_CATCH("GetBoolean()", kClass)
}

void PADRecord::PutBoolean(QmUShort uwFieldIndex, bool bValue)
{
    QM_TRY
    {
        *PutBytes(uwFieldIndex) = bValue ? 1 : 0;
    }
    QM_CATCH("PutBoolean()", kClass)
}

// The integer getters and setters read the width of their own type; a field of another type is
// still read inside the image only.
namespace {

// Runs use on lWidth bytes at ulOffset. The offset is tested first, so the subtraction cannot go
// below zero, and no sum is formed that could wrap. In 15 bytes, 4 bytes at offset 10 fit (4 <=
// 5), at offset 12 they do not (4 <= 3).
template <class F>
auto WithWidth(const QmResizableChunk& buffer, QmULong ulOffset, QmLong lWidth, F&& use)
{
    const QmULong ulWidth = static_cast<QmULong>(lWidth);
    if (ulOffset < buffer.GetSize() && ulWidth <= buffer.GetSize() - ulOffset)
        return use(reinterpret_cast<unsigned char*>(buffer.GetData()) + ulOffset);
    // Outside the image: the chunk tells which end.
    auto& chunk = const_cast<QmResizableChunk&>(buffer);
    chunk.AsPtrAtOffset<unsigned char>(ulOffset + ulWidth - 1);
    return use(chunk.AsPtrAtOffset<unsigned char>(ulOffset));
}

}  // namespace

// When InPlace does not serve, FieldBytes is called for its refusals alone and its result dropped;
// the 4 bytes are then checked by width, since the field's own type may be shorter. The other
// number getters follow the same two steps.
QmLong PADRecord::GetLong(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        if (const unsigned char* p = InPlace(uwFieldIndex, 4))
            return static_cast<QmLong>(DecodeFixed32(p));
        FieldBytes(uwFieldIndex);
        return WithWidth(m_buffer, m_offsets[uwFieldIndex], 4, [](const unsigned char* p) {
            return static_cast<QmLong>(DecodeFixed32(p));
        });
    }
    QM_CATCH("GetLong()", kClass)
}

QmULong PADRecord::GetUnsignedLong(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        if (const unsigned char* p = InPlace(uwFieldIndex, 4))
            return static_cast<QmULong>(DecodeFixed32(p));
        FieldBytes(uwFieldIndex);
        return WithWidth(m_buffer, m_offsets[uwFieldIndex], 4, [](const unsigned char* p) {
            return static_cast<QmULong>(DecodeFixed32(p));
        });
    }
    QM_CATCH("GetUnsignedLong()", kClass)
}

QmShort PADRecord::GetShort(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        if (const unsigned char* p = InPlace(uwFieldIndex, 2))
            return static_cast<QmShort>(DecodeFixed16(p));
        FieldBytes(uwFieldIndex);
        return WithWidth(m_buffer, m_offsets[uwFieldIndex], 2, [](const unsigned char* p) {
            return static_cast<QmShort>(DecodeFixed16(p));
        });
    }
    QM_CATCH("GetShort()", kClass)
}

QmUShort PADRecord::GetUnsignedShort(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        if (const unsigned char* p = InPlace(uwFieldIndex, 2))
            return DecodeFixed16(p);
        FieldBytes(uwFieldIndex);
        return WithWidth(m_buffer, m_offsets[uwFieldIndex], 2,
                         [](const unsigned char* p) { return DecodeFixed16(p); });
    }
    QM_CATCH("GetUnsignedShort()", kClass)
}

// Number and currency fields share this 8-byte form.
double PADRecord::GetNumber(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        if (const unsigned char* p = InPlace(uwFieldIndex, 8))
            return DecodeDouble(p);
        FieldBytes(uwFieldIndex);
        return WithWidth(m_buffer, m_offsets[uwFieldIndex], 8,
                         [](const unsigned char* p) { return DecodeDouble(p); });
    }
    QM_CATCH("GetNumber()", kClass)
}

// Writes 4 bytes whatever the field's type is, so the caller must choose the put that matches the
// field: on a 2-byte field at offset 10 this also changes bytes 12 and 13. The same holds for the
// other number puts, each with its own width.
void PADRecord::PutLong(QmUShort uwFieldIndex, QmLong lValue)
{
    QM_TRY
    {
        PutBytes(uwFieldIndex);
        WithWidth(m_buffer, m_offsets[uwFieldIndex], 4, [&](unsigned char* p) {
            EncodeFixed32(p, static_cast<QmUInt>(lValue));
            return 0;
        });
    }
    QM_CATCH("PutLong()", kClass)
}

void PADRecord::PutUnsignedLong(QmUShort uwFieldIndex, QmULong ulValue)
{
    QM_TRY
    {
        PutBytes(uwFieldIndex);
        WithWidth(m_buffer, m_offsets[uwFieldIndex], 4, [&](unsigned char* p) {
            EncodeFixed32(p, static_cast<QmUInt>(ulValue));
            return 0;
        });
    }
    QM_CATCH("PutUnsignedLong()", kClass)
}

void PADRecord::PutShort(QmUShort uwFieldIndex, QmShort wValue)
{
    QM_TRY
    {
        PutBytes(uwFieldIndex);
        WithWidth(m_buffer, m_offsets[uwFieldIndex], 2, [&](unsigned char* p) {
            EncodeFixed16(p, static_cast<QmUShort>(wValue));
            return 0;
        });
    }
    QM_CATCH("PutShort()", kClass)
}

void PADRecord::PutUnsignedShort(QmUShort uwFieldIndex, QmUShort uwValue)
{
    QM_TRY
    {
        PutBytes(uwFieldIndex);
        WithWidth(m_buffer, m_offsets[uwFieldIndex], 2, [&](unsigned char* p) {
            EncodeFixed16(p, uwValue);
            return 0;
        });
    }
    QM_CATCH("PutUnsignedShort()", kClass)
}

void PADRecord::PutNumber(QmUShort uwFieldIndex, double dValue)
{
    QM_TRY
    {
        PutBytes(uwFieldIndex);
        WithWidth(m_buffer, m_offsets[uwFieldIndex], 8, [&](unsigned char* p) {
            EncodeDouble(p, dValue);
            return 0;
        });
    }
    QM_CATCH("PutNumber()", kClass)
}

// ---- Dates and times ----

void PADRecord::GetDate(QmUShort uwFieldIndex, QmDate& date) const
{
    QM_TRY
    {
        const QmULong ulDay = GetUnsignedLong(uwFieldIndex);
        date = QmDate();
        if (ulDay != 0)
            date.GetTimestamp().SetJulianDayFromCalendarStart(ulDay);
    }
    QM_CATCH("GetDate()", kClass)
}

// The date is kept as a day number in 4 bytes, not as digits like times and timestamps.
void PADRecord::PutDate(QmUShort uwFieldIndex, const QmDate& date)
{
    QM_TRY
    {
        PutUnsignedLong(uwFieldIndex, date.GetTimestamp().GetJulianDayFromCalendarStart());
    }
    QM_CATCH("PutDate()", kClass)
}

// The extra zeroed byte of digits terminates the text for SetTimeDigits. A field of zero bytes
// gives a default QmTime and is not passed on as digits.
void PADRecord::GetTime(QmUShort uwFieldIndex, QmTime& time) const
{
    QM_TRY
    {
        FieldBytes(uwFieldIndex);
        char digits[QM_TIME_DIGITS + 1] = {};
        const bool bZero = WithWidth(m_buffer, m_offsets[uwFieldIndex], QM_TIME_DIGITS,
                                     [&](const unsigned char* p) {
                                         std::memcpy(digits, p, QM_TIME_DIGITS);
                                         return AllZero(p, QM_TIME_DIGITS);
                                     });
        time = QmTime();
        if (!bZero)
            time.GetTimestamp().SetTimeDigits(digits);
    }
    QM_CATCH("GetTime()", kClass)
}

void PADRecord::PutTime(QmUShort uwFieldIndex, const QmTime& time)
{
    QM_TRY
    {
        PutBytes(uwFieldIndex);
        WithWidth(m_buffer, m_offsets[uwFieldIndex], QM_TIME_DIGITS, [&](unsigned char* p) {
            // A timestamp's digits start with the date, so the time part begins QM_DATE_DIGITS
            // further on.
            std::memcpy(p, time.GetTimestamp().GetDigits() + QM_DATE_DIGITS, QM_TIME_DIGITS);
            return 0;
        });
    }
    QM_CATCH("PutTime()", kClass)
}

// Works as GetTime does, but on the date and time digits together.
void PADRecord::GetTimestamp(QmUShort uwFieldIndex, QmTimestamp& timestamp) const
{
    QM_TRY
    {
        FieldBytes(uwFieldIndex);
        char digits[QM_TIMESTAMP_DIGITS + 1] = {};
        const bool bZero = WithWidth(m_buffer, m_offsets[uwFieldIndex], QM_TIMESTAMP_DIGITS,
                                     [&](const unsigned char* p) {
                                         std::memcpy(digits, p, QM_TIMESTAMP_DIGITS);
                                         return AllZero(p, QM_TIMESTAMP_DIGITS);
                                     });
        timestamp = QmTimestamp();
        if (!bZero)
            timestamp.SetDigits(digits);
    }
    QM_CATCH("GetTimestamp()", kClass)
}

void PADRecord::PutTimestamp(QmUShort uwFieldIndex, const QmTimestamp& timestamp)
{
    QM_TRY
    {
        PutBytes(uwFieldIndex);
        WithWidth(m_buffer, m_offsets[uwFieldIndex], QM_TIMESTAMP_DIGITS, [&](unsigned char* p) {
            std::memcpy(p, timestamp.GetDigits(), QM_TIMESTAMP_DIGITS);
            return 0;
        });
    }
    QM_CATCH("PutTimestamp()", kClass)
}

// ---- BLOBs ----

QmLong PADRecord::GetBLOBIndex(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        const unsigned char* bytes = FieldBytes(uwFieldIndex);
        if (bytes[0] != 0)
            return 0;
        return static_cast<QmLong>(DecodeFixed32(bytes + 1));
    }
    QM_CATCH("GetBLOBIndex()", kClass)
}

// The first byte decides: nonzero is an inline length with the value behind it, zero means an id
// in bytes 1 to 4. The BLOB file is needed just for an id above 0, so inline and empty values can
// be read without one.
void PADRecord::GetBLOB(QmUShort uwFieldIndex, QmBlob& blob) const
{
    QM_TRY
    {
        QmLong lLength = 0;
        const unsigned char* bytes = FieldBytes(uwFieldIndex, &lLength);
        const QmLong lInline = bytes[0];
        if (lInline != 0) {
            // The length byte takes one byte of the field, so a 10-byte field holds 9 at most. A
            // larger count would read on into the bytes after the field.
            if (lInline >= lLength)
                GenerateException("An inline BLOB of %ld bytes does not fit a field of %ld bytes",
                                  kClass, static_cast<long>(lInline), static_cast<long>(lLength));
            blob.SetBlob(bytes + 1, lInline);
            return;
        }
        const QmLong lId = static_cast<QmLong>(DecodeFixed32(bytes + 1));
        if (lId <= 0) {
            blob.SetBlob(nullptr, 0);
            return;
        }
        QmBlobFile* pBlobFile = GetBlobFile();
        if (!pBlobFile)
            GenerateException("No BLOB file pointer available.", kClass);
        pBlobFile->GetBlob(lId, blob);
    }
    QM_CATCH("GetBLOB()", kClass)
}

// Stores a value inline when it fits behind the length byte and its size fits in that byte: a
// 10-byte field takes up to 9 bytes, a 300-byte field up to 255. Anything larger is copied, the
// copy handed over to the BLOB file, and its id kept with a zero first byte. An id the field held
// before is overwritten, and its BLOB is not freed here.
void PADRecord::PutBLOB(QmUShort uwFieldIndex, const QmBlob* pBlob)
{
    QM_TRY
    {
        if (!pBlob || pBlob->GetSize() == 0) {
            // Null and empty BLOBs are stored alike and come back as an empty BLOB. A size of 0
            // could not be stored inline, since a zero first byte announces an id.
            PutBlank(uwFieldIndex);
            return;
        }
        QmLong lLength = 0;
        FieldBytes(uwFieldIndex, &lLength);
        const QmULong ulSize = pBlob->GetSize();
        if (ulSize < kInlineLimit && ulSize < static_cast<QmULong>(lLength)) {
            unsigned char* bytes = PutBytes(uwFieldIndex);
            // Clears what a longer former value or an id left behind the new bytes.
            std::memset(bytes, 0, static_cast<std::size_t>(lLength));
            bytes[0] = static_cast<unsigned char>(ulSize);
            std::memcpy(bytes + 1, pBlob->GetData(), ulSize);
            return;
        }
        QmBlobFile* pBlobFile = GetBlobFile();
        if (!pBlobFile)
            GenerateException("No BLOB file pointer available.", kClass);
        // The id is had before the field changes, so that a failure leaves the field as it was.
        auto pCopy = std::make_unique<QmBlob>(*pBlob);
        const QmLong lId = pBlobFile->AddBlob(pCopy.release());
        unsigned char* bytes = PutBytes(uwFieldIndex);
        std::memset(bytes, 0, static_cast<std::size_t>(lLength));
        EncodeFixed32(bytes + 1, static_cast<QmUInt>(lId));
    }
    QM_CATCH("PutBLOB()", kClass)
}

// ---- The whole image ----

void PADRecord::SetRawRecord(const void* pImage)
{
    QM_TRY
    {
        if (!pImage)
            GenerateException("Invalid (null) parameter", kClass);
        if (m_buffer.GetSize() > 0)
            std::memmove(m_buffer.GetData(), pImage, m_buffer.GetSize());
    }
    QM_CATCH("SetRawRecord()", kClass)
}

// The target needs room for the whole buffer, including bytes added by AddUselessBytes.
void PADRecord::GetRawRecord(void* pImage) const
{
    QM_TRY
    {
        if (!pImage)
            GenerateException("Invalid (null) parameter", kClass);
        if (m_buffer.GetSize() > 0)
            std::memmove(pImage, m_buffer.GetData(), m_buffer.GetSize());
    }
    QM_CATCH("GetRawRecord()", kClass)
}

// The stream carries no length or layout, so the record must have the same size as the one that
// WriteRecord wrote.
void PADRecord::ReadRecord(QmInputStreamInterface& in, const char*)
{
    QM_TRY
    {
        in.Read(m_buffer.GetData(), static_cast<QmLong>(m_buffer.GetSize()), true);
    }
    QM_CATCH("ReadRecord()", kClass)
}

void PADRecord::WriteRecord(QmOutputStreamInterface& out, const char*) const
{
    QM_TRY
    {
        out.Write(m_buffer.GetData(), static_cast<QmLong>(m_buffer.GetSize()));
    }
    QM_CATCH("WriteRecord()", kClass)
}

// Lengthens the image at its end while m_blankOffset stays put, so the fields and blank bits are
// still found where they were. Raw copies and stream transfers use the new size from then on.
void PADRecord::AddUselessBytes(QmULong ulCount)
{
    QM_TRY
    {
        m_buffer.ResizeChunk(m_buffer.GetSize() + ulCount, false, 0);
    }
    QM_CATCH("AddUselessBytes()", kClass)
}
