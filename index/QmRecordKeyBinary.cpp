/*
 * Holds a record key as raw bytes whose count is set when the key is built, and compares, copies
 * and streams those bytes. They come in from a caller's buffer, a stream or one or several record
 * fields, and go out the same ways. Neither the buffer form nor the stream form carries the
 * length, so both sides must already agree on it. The limit checked at construction is what the
 * later casts to QmShort rest on.
 */
#include "index/QmRecordKeyBinary.h"

#include <cstring>

#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "foundation/io/QmStreamInterface.h"
#include "index/QmRecordKeyCast.h"
#include "records/QmRecord.h"

namespace {

constexpr const char* kClass = "QmRecordKeyBinary";

// Both sizing constructors pass through here before any storage is sized. A negative length has to
// be stopped before the cast below: -1 would otherwise become a huge unsigned size. Length 0 is
// accepted and gives an empty key.
QmULong CheckedLength(QmLong lLength)
{
    if (lLength < 0 || lLength > QmRecordKeyBinary::MAX_LENGTH)
        GenerateException("A Binary key of length %ld is refused; keys hold 0 to %d bytes", kClass,
                          static_cast<long>(lLength),
                          static_cast<int>(QmRecordKeyBinary::MAX_LENGTH));
    return static_cast<QmULong>(lLength);
}

}  // namespace

QmRecordKeyBinary::QmRecordKeyBinary(QmShort wLength, const void* pBytes)
{
    QM_TRY
    {
        m_bytes.ResizeChunk(CheckedLength(wLength), true, '\0');
        if (pBytes && wLength > 0)
            std::memcpy(Bytes(), pBytes, static_cast<std::size_t>(wLength));
    }
    QM_CATCH("QmRecordKeyBinary()", kClass)
}

// The storage must have the field's length before SetValue runs, because SetValue refuses a field
// longer than the key. A virtual call made during construction reaches this class's own SetValue.
QmRecordKeyBinary::QmRecordKeyBinary(const QmRecord& record, QmUShort uwField)
{
    QM_TRY
    {
        m_bytes.ResizeChunk(CheckedLength(record.GetFieldLength(uwField)), true, '\0');
        SetValue(record, uwField);
    }
    QM_CATCH("QmRecordKeyBinary()", kClass)
}

QmRecordKeyBinary::QmRecordKeyBinary(const QmRecordKeyBinary& other)
    : QmRecordKey(other), m_bytes(other.m_bytes)
{}

QmRecordKeyBinary::~QmRecordKeyBinary() = default;

// Points into the key's own storage, not at a copy. The unsigned type matters to Dump, which
// shifts and masks these bytes to get table indexes.
const unsigned char* QmRecordKeyBinary::GetBytes() const
{
    return reinterpret_cast<const unsigned char*>(m_bytes.GetData());
}

unsigned char* QmRecordKeyBinary::Bytes()
{
    return reinterpret_cast<unsigned char*>(m_bytes.GetData());
}

// Bytes compare as unsigned values. 01 02 against 01 02 00 agrees over the common 2 bytes, so the
// shorter key gives -1; 02 against 01 FF is decided by the first byte and gives 1, whatever the
// lengths.
int QmRecordKeyBinary::Compare(const QmRecordKeyBinary& other) const
{
    // Never past the shorter key: its bytes first, then the shorter sorts first.
    const QmULong a = m_bytes.GetSize();
    const QmULong b = other.m_bytes.GetSize();
    const QmULong common = a < b ? a : b;
    if (common > 0) {
        const int c = std::memcmp(GetBytes(), other.GetBytes(), common);
        // memcmp promises only the sign of its result, so it is reduced to -1 or 1 here.
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    return a == b ? 0 : (a < b ? -1 : 1);
}

// Not framed: a key of another kind leaves as std::bad_cast.
bool QmRecordKeyBinary::IsLess(const QmRecordKey& other) const
{
    return Compare(QmKeyCast<QmRecordKeyBinary>(other)) < 0;
}

bool QmRecordKeyBinary::IsEqual(const QmRecordKey& other) const
{
    return Compare(QmKeyCast<QmRecordKeyBinary>(other)) == 0;
}

QmRecordKey* QmRecordKeyBinary::Clone() const
{
    QM_TRY
    {
        return new QmRecordKeyBinary(*this);
    }
    QM_CATCH("Clone()", kClass)
}

// The caller must provide GetComparableKeyLength() bytes. An empty key writes nothing.
void QmRecordKeyBinary::GetComparableKey(void* out) const
{
    QM_TRY
    {
        if (m_bytes.GetSize() > 0)
            std::memcpy(out, GetBytes(), m_bytes.GetSize());
    }
    QM_CATCH("GetComparableKey()", kClass)
}

// The cast keeps the value: CheckedLength admits at most 32767, and the SetValue methods resize
// the chunk only to the size it already has.
QmShort QmRecordKeyBinary::GetComparableKeyLength() const
{
    return static_cast<QmShort>(m_bytes.GetSize());
}

void QmRecordKeyBinary::GetValue(void* out) const
{
    QM_TRY
    {
        GetComparableKey(out);
    }
    QM_CATCH("GetValue()", kClass)
}

// PutBinary is given a pointer but no length, so the field's length is checked against the key
// first; a field of 10 bytes with a key of 8 is refused. A field shorter than the key passes the
// check.
void QmRecordKeyBinary::GetValue(QmRecord& record, QmUShort uwField) const
{
    QM_TRY
    {
        const QmShort length = record.GetFieldLength(uwField);
        if (length < 0 || static_cast<QmULong>(length) > m_bytes.GetSize())
            GenerateException("Field %u holds %d bytes, more than the key's %lu", kClass,
                              static_cast<unsigned>(uwField), static_cast<int>(length),
                              static_cast<unsigned long>(m_bytes.GetSize()));
        record.PutBinary(uwField, GetBytes());
    }
    QM_CATCH("GetValue()", kClass)
}

// Cuts the key into consecutive slices, one per field in list order. With a key of 10 bytes and
// three fields of 4, the slices start at 0 and 4, and the third is refused because 8 + 4 exceeds
// 10; the first two fields have been put by then.
void QmRecordKeyBinary::GetValue(QmRecord& record, const QmFieldNumberList& fields) const
{
    QM_TRY
    {
        QmULong offset = 0;
        for (QmUShort field : fields) {
            const QmShort length = record.GetFieldLength(field);
            // The sign is tested first, since a negative length cast to unsigned would distort the
            // sum.
            if (length < 0 || offset + static_cast<QmULong>(length) > m_bytes.GetSize())
                GenerateException("Field %u does not fit the key of length %lu at offset %lu",
                                  kClass, static_cast<unsigned>(field),
                                  static_cast<unsigned long>(m_bytes.GetSize()),
                                  static_cast<unsigned long>(offset));
            record.PutBinary(field, GetBytes() + offset);
            offset += static_cast<QmULong>(length);
        }
    }
    QM_CATCH("GetValue()", kClass)
}

QmShort QmRecordKeyBinary::GetLength() const
{
    return static_cast<QmShort>(m_bytes.GetSize());
}

// Fills the key at its present size, so it must have been built with the same length as the key
// that was written.
void QmRecordKeyBinary::Read(QmInputStreamInterface& in)
{
    QM_TRY
    {
        if (m_bytes.GetSize() > 0)
            in.Read(Bytes(), static_cast<QmLong>(m_bytes.GetSize()), true);
    }
    QM_CATCH("Read()", kClass)
}

// Takes exactly the key's own size from the buffer, which must hold at least that many bytes.
void QmRecordKeyBinary::SetComparableKey(const void* in)
{
    QM_TRY
    {
        if (m_bytes.GetSize() > 0)
            std::memcpy(Bytes(), in, m_bytes.GetSize());
    }
    QM_CATCH("SetComparableKey()", kClass)
}

void QmRecordKeyBinary::SetValue(const void* in)
{
    QM_TRY
    {
        SetComparableKey(in);
    }
    QM_CATCH("SetValue()", kClass)
}

// The length check comes before the clearing, so a refused field leaves the old bytes in place. A
// field of 5 bytes in a key of 8 leaves bytes 5 to 7 zero; without the clearing, they would keep
// the previous value and take part in comparisons.
void QmRecordKeyBinary::SetValue(const QmRecord& record, QmUShort uwField)
{
    QM_TRY
    {
        const QmShort length = record.GetFieldLength(uwField);
        if (length < 0 || static_cast<QmULong>(length) > m_bytes.GetSize())
            GenerateException("Field %u holds %d bytes, more than the key's %lu", kClass,
                              static_cast<unsigned>(uwField), static_cast<int>(length),
                              static_cast<unsigned long>(m_bytes.GetSize()));
        m_bytes.ResizeChunk(m_bytes.GetSize(), true, '\0');
        // A blank field is zero bytes.
        if (length > 0 && !record.GetIsBlank(uwField))
            record.GetBinary(uwField, Bytes());
    }
    QM_CATCH("SetValue()", kClass)
}

// Joins the fields in list order, the reverse of the GetValue that takes a list. The key is
// cleared before the lengths are checked, so a refusal leaves it without its former value.
void QmRecordKeyBinary::SetValue(const QmRecord& record, const QmFieldNumberList& fields)
{
    QM_TRY
    {
        m_bytes.ResizeChunk(m_bytes.GetSize(), true, '\0');
        QmULong offset = 0;
        for (QmUShort field : fields) {
            const QmShort length = record.GetFieldLength(field);
            if (length < 0 || offset + static_cast<QmULong>(length) > m_bytes.GetSize())
                GenerateException("Field %u does not fit the key of length %lu at offset %lu",
                                  kClass, static_cast<unsigned>(field),
                                  static_cast<unsigned long>(m_bytes.GetSize()),
                                  static_cast<unsigned long>(offset));
            if (length > 0 && !record.GetIsBlank(field))
                record.GetBinary(field, Bytes() + offset);
            // A blank field still takes up its length, which keeps the later fields at fixed
            // places: with lengths 4, 2 and 4 and the second blank, bytes 4 and 5 stay zero and
            // the third starts at 6.
            offset += static_cast<QmULong>(length);
        }
    }
    QM_CATCH("SetValue()", kClass)
}

void QmRecordKeyBinary::Write(QmOutputStreamInterface& out) const
{
    QM_TRY
    {
        if (m_bytes.GetSize() > 0)
            out.Write(GetBytes(), static_cast<QmLong>(m_bytes.GetSize()));
    }
    QM_CATCH("Write()", kClass)
}

void QmRecordKeyBinary::Dump(QmString& out) const
{
    QM_TRY
    {
        static const char kDigits[] = "0123456789ABCDEF";
        out << "B:0x";
        for (QmULong i = 0; i < m_bytes.GetSize(); ++i) {
            // High half first, so the byte 0xA7 comes out as "A7".
            out << kDigits[GetBytes()[i] >> 4];
            out << kDigits[GetBytes()[i] & 0x0F];
        }
    }
    QM_CATCH("Dump()", kClass)
}
