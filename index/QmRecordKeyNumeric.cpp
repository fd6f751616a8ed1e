/*
 * Implements keys that hold a single number or truth value, with one body per method that picks
 * its branch by T at compile time. A value is loaded from a buffer, a record field, a stream or a
 * comparable key, and the matching getters and writers reverse that. The comparable key is built
 * so that plain byte order follows numeric order, by adjusting the sign bit and storing the most
 * significant byte first. The same bit mapping orders NaN values in the comparisons.
 */
#include "index/QmRecordKeyNumeric.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "foundation/io/QmCoding.h"
#include "foundation/io/QmStreamInterface.h"
#include "index/QmRecordKeyCast.h"
#include "records/QmFieldType.h"
#include "records/QmRecord.h"

namespace {

constexpr const char* kClass = "QmRecordKeyNumeric";

// The 64-bit pattern of a double mapped so that unsigned order is the comparable-key order.
QmUInt64 OrderedBits(double value)
{
    // Negative doubles grow in bit pattern as they fall in value, so all their bits are inverted;
    // the others only gain the top bit, which puts them above. For -2.0, -1.0 and 1.0 the results
    // begin 3FFF, 400F and BFF0, in rising order.
    QmUInt64 bits;
    // Copying the bytes reads the pattern without breaking the aliasing rules, as a pointer cast
    // would.
    std::memcpy(&bits, &value, sizeof bits);
    constexpr QmUInt64 kSign = QmUInt64{1} << 63;
    return (bits & kSign) ? ~bits : (bits | kSign);
}

// Undoes OrderedBits. There a set top bit came from a value without a sign bit, so here it is just
// cleared; otherwise all bits are inverted back, and 400FFFFFFFFFFFFF becomes BFF0000000000000,
// which is -1.0.
double FromOrderedBits(QmUInt64 bits)
{
    constexpr QmUInt64 kSign = QmUInt64{1} << 63;
    bits = (bits & kSign) ? (bits & ~kSign) : ~bits;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The field type matters only when T is QmUShort; for the other types T alone settles the blank
// value. The last branch serves bool, the one type left of those instantiated below.
template <class T>
T BlankValue(char cFieldType)
{
    if constexpr (std::is_same_v<T, QmShort>)
        return QM_BLANK_SHORT;
    else if constexpr (std::is_same_v<T, QmUShort>)
        // A Short field keyed unsigned: the 16 bits of the Short blank.
        return cFieldType == QM_SHORT_FLD ? static_cast<QmUShort>(QM_BLANK_SHORT) : QM_BLANK_USHORT;
    else if constexpr (std::is_same_v<T, QmLong>)
        return QM_BLANK_LONG;
    else if constexpr (std::is_same_v<T, QmULong>)
        return QM_BLANK_ULONG;
    else if constexpr (std::is_same_v<T, double>)
        return QM_BLANK_NUMBER;
    else
        return QM_BLANK_BOOLEAN;
}

}  // namespace

template <class T>
QmRecordKeyNumeric<T>::~QmRecordKeyNumeric() = default;

// The comparisons are not framed: a key of another kind leaves as std::bad_cast.
template <class T>
bool QmRecordKeyNumeric<T>::IsLess(const QmRecordKey& other) const
{
    // T must match as well as the template: a QmShort key compared with a QmLong key throws
    // std::bad_cast, even for equal numbers.
    const T b = QmKeyCast<QmRecordKeyNumeric<T>>(other).m_value;
    if constexpr (std::is_same_v<T, double>) {
        // With plain < a NaN is neither below nor above anything, which would break the ordering a
        // sort relies on. The bit order is used only when a NaN is present, so -0.0 and +0.0 still
        // compare as equal.
        if (std::isnan(m_value) || std::isnan(b))
            return OrderedBits(m_value) < OrderedBits(b);
    }
    return m_value < b;
}

template <class T>
bool QmRecordKeyNumeric<T>::IsEqual(const QmRecordKey& other) const
{
    const T b = QmKeyCast<QmRecordKeyNumeric<T>>(other).m_value;
    if constexpr (std::is_same_v<T, double>) {
        // Two NaNs are equal here only when their bit patterns are the same, whereas == would make
        // a NaN differ even from itself.
        if (std::isnan(m_value) || std::isnan(b))
            return OrderedBits(m_value) == OrderedBits(b);
    }
    return m_value == b;
}

template <class T>
QmRecordKey* QmRecordKeyNumeric<T>::Clone() const
{
    QM_TRY
    {
        return new QmRecordKeyNumeric<T>(*this);
    }
    QM_CATCH("Clone()", kClass)
}

// Flipping the sign bit moves negative integers below the others: as a QmShort, -1 is FFFF and
// becomes 7F FF, while 0 becomes 80 00. The branches must stay the exact counterpart of those in
// SetComparableKey.
template <class T>
void QmRecordKeyNumeric<T>::GetComparableKey(void* out) const
{
    QM_TRY
    {
        auto* bytes = static_cast<unsigned char*>(out);
        if constexpr (std::is_same_v<T, QmShort>)
            EncodeFixed16BE(bytes, static_cast<QmUShort>(static_cast<QmUShort>(m_value) ^ 0x8000u));
        else if constexpr (std::is_same_v<T, QmUShort>)
            EncodeFixed16BE(bytes, m_value);
        else if constexpr (std::is_same_v<T, QmLong>)
            EncodeFixed32BE(bytes, static_cast<QmUInt>(m_value) ^ 0x80000000u);
        else if constexpr (std::is_same_v<T, QmULong>)
            EncodeFixed32BE(bytes, m_value);
        else if constexpr (std::is_same_v<T, double>)
            EncodeFixed64BE(bytes, OrderedBits(m_value));
        else
            bytes[0] = m_value ? 1 : 0;
    }
    QM_CATCH("GetComparableKey()", kClass)
}

// The size of bool is left to the implementation, so its one byte is stated outright.
template <class T>
QmShort QmRecordKeyNumeric<T>::GetComparableKeyLength() const
{
    return static_cast<QmShort>(std::is_same_v<T, bool> ? 1 : sizeof(T));
}

template <class T>
void QmRecordKeyNumeric<T>::GetValue(void* out) const
{
    QM_TRY
    {
        if constexpr (std::is_same_v<T, bool>)
            *static_cast<unsigned char*>(out) = m_value ? 1 : 0;
        else
            std::memcpy(out, &m_value, sizeof m_value);
    }
    QM_CATCH("GetValue()", kClass)
}

// There is no blank test here, unlike in the Date key: a blank value held by the key goes through
// the same Put call as any other number.
template <class T>
void QmRecordKeyNumeric<T>::GetValue(QmRecord& record, QmUShort uwField) const
{
    QM_TRY
    {
        if constexpr (std::is_same_v<T, QmShort>)
            record.PutShort(uwField, m_value);
        else if constexpr (std::is_same_v<T, QmUShort>)
            record.PutUnsignedShort(uwField, m_value);
        else if constexpr (std::is_same_v<T, QmLong>)
            record.PutLong(uwField, m_value);
        else if constexpr (std::is_same_v<T, QmULong>)
            record.PutUnsignedLong(uwField, m_value);
        else if constexpr (std::is_same_v<T, double>)
            record.PutNumber(uwField, m_value);
        else
            record.PutBoolean(uwField, m_value);
    }
    QM_CATCH("GetValue()", kClass)
}

template <class T>
QmShort QmRecordKeyNumeric<T>::GetLength() const
{
    return GetComparableKeyLength();
}

template <class T>
void QmRecordKeyNumeric<T>::Read(QmInputStreamInterface& in)
{
    QM_TRY
    {
        if constexpr (std::is_same_v<T, QmShort>)
            m_value = in.ReadShort();
        else if constexpr (std::is_same_v<T, QmUShort>)
            m_value = in.ReadUnsignedShort();
        else if constexpr (std::is_same_v<T, QmLong>)
            m_value = in.ReadLong();
        else if constexpr (std::is_same_v<T, QmULong>)
            m_value = in.ReadUnsignedLong();
        else if constexpr (std::is_same_v<T, double>)
            m_value = in.ReadDouble();
        else
            m_value = in.ReadBool();
    }
    QM_CATCH("Read()", kClass)
}

// The same exclusive-or restores the sign: 7F FF decodes to 7FFF, and flipping the top bit gives
// FFFF, which is -1. For bool, any nonzero byte counts as true.
template <class T>
void QmRecordKeyNumeric<T>::SetComparableKey(const void* in)
{
    QM_TRY
    {
        const auto* bytes = static_cast<const unsigned char*>(in);
        if constexpr (std::is_same_v<T, QmShort>)
            m_value = static_cast<QmShort>(DecodeFixed16BE(bytes) ^ 0x8000u);
        else if constexpr (std::is_same_v<T, QmUShort>)
            m_value = DecodeFixed16BE(bytes);
        else if constexpr (std::is_same_v<T, QmLong>)
            m_value = static_cast<QmLong>(DecodeFixed32BE(bytes) ^ 0x80000000u);
        else if constexpr (std::is_same_v<T, QmULong>)
            m_value = DecodeFixed32BE(bytes);
        else if constexpr (std::is_same_v<T, double>)
            m_value = FromOrderedBits(DecodeFixed64BE(bytes));
        else
            m_value = bytes[0] != 0;
    }
    QM_CATCH("SetComparableKey()", kClass)
}

// The bytes are copied rather than read through a typed pointer, so the buffer needs no particular
// alignment. It must hold GetLength() bytes in native order.
template <class T>
void QmRecordKeyNumeric<T>::SetValue(const void* in)
{
    QM_TRY
    {
        // A bool is held as true or false, so its order and its comparable key agree.
        if constexpr (std::is_same_v<T, bool>)
            m_value = *static_cast<const unsigned char*>(in) != 0;
        else
            std::memcpy(&m_value, in, sizeof m_value);
    }
    QM_CATCH("SetValue()", kClass)
}

template <class T>
void QmRecordKeyNumeric<T>::SetValue(const QmRecord& record, QmUShort uwField)
{
    QM_TRY
    {
        if (record.GetIsBlank(uwField)) {
            // The blank value is stored like any other number, so blank fields sort wherever that
            // number falls.
            m_value = BlankValue<T>(record.GetFieldType(uwField));
            return;
        }
        if constexpr (std::is_same_v<T, QmShort>)
            m_value = record.GetShort(uwField);
        else if constexpr (std::is_same_v<T, QmUShort>)
            m_value = record.GetUnsignedShort(uwField);
        else if constexpr (std::is_same_v<T, QmLong>)
            m_value = record.GetLong(uwField);
        else if constexpr (std::is_same_v<T, QmULong>)
            m_value = record.GetUnsignedLong(uwField);
        else if constexpr (std::is_same_v<T, double>)
            m_value = record.GetNumber(uwField);
        else
            m_value = record.GetBoolean(uwField);
    }
    QM_CATCH("SetValue()", kClass)
}

// The branch taken for T must pair with the one in Read, because nothing in the stream tells which
// type was written.
template <class T>
void QmRecordKeyNumeric<T>::Write(QmOutputStreamInterface& out) const
{
    QM_TRY
    {
        if constexpr (std::is_same_v<T, QmShort>)
            out.WriteShort(m_value);
        else if constexpr (std::is_same_v<T, QmUShort>)
            out.WriteUnsignedShort(m_value);
        else if constexpr (std::is_same_v<T, QmLong>)
            out.WriteLong(m_value);
        else if constexpr (std::is_same_v<T, QmULong>)
            out.WriteUnsignedLong(m_value);
        else if constexpr (std::is_same_v<T, double>)
            out.WriteDouble(m_value);
        else
            out.WriteBool(m_value);
    }
    QM_CATCH("Write()", kClass)
}

template <class T>
void QmRecordKeyNumeric<T>::Dump(QmString& out) const
{
    QM_TRY
    {
        out << "N:";
        if constexpr (std::is_same_v<T, QmShort>)
            out << static_cast<short>(m_value);
        else if constexpr (std::is_same_v<T, QmUShort>)
            out << static_cast<unsigned short>(m_value);
        else if constexpr (std::is_same_v<T, QmLong>)
            out << static_cast<long>(m_value);
        else if constexpr (std::is_same_v<T, QmULong>)
            out << static_cast<unsigned long>(m_value);
        else
            out << m_value;
    }
    QM_CATCH("Dump()", kClass)
}

// The method bodies exist only in this source file and the header declares these instances extern,
// so other files link against the ones made here. A further type needs a line here and in the
// header, and its own branch in the methods, whose last else mostly treats the value as bool.
template class QmRecordKeyNumeric<QmShort>;
template class QmRecordKeyNumeric<QmUShort>;
template class QmRecordKeyNumeric<QmLong>;
template class QmRecordKeyNumeric<QmULong>;
template class QmRecordKeyNumeric<double>;
template class QmRecordKeyNumeric<bool>;
