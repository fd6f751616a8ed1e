// The serial form of QmFileRecord and the scrambling of record images.
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/QmBlob.h"
#include "foundation/QmException.h"
#include "foundation/io/QmStreamInterface.h"
#include "records/QmFieldType.h"
#include "records/QmFileRecord.h"
#include "records/QmTimestamp.h"

namespace {

const char* const kClass = "QmFileRecord";

// Rounds up to whole bytes at one bit per field: 0 fields need 0 bytes, 8 need 1 and 9 need 2.
QmULong BlankVectorBytes(QmUShort count)
{
    return (static_cast<QmULong>(count) + 7) / 8;
}

// Room on the stack for the blank vector of most records and for the text of most fields; what
// does not fit goes to the heap.
constexpr QmULong kKeptBlankBytes = 64;
constexpr QmULong kKeptFieldBytes = 256;

bool BitSet(const QmByte* bytes, QmUShort i)
{
    return (bytes[i / 8] & (1u << (i % 8))) != 0;
}

// Asks ScratchBytes for n bytes of 0.
struct Zeroed {};

// A buffer of n bytes, on the stack when they fit in N.
template <QmULong N>
class ScratchBytes {
public:
    explicit ScratchBytes(QmULong n)
    {
        if (n > N) {
            m_heap.assign(n, '\0');
            m_pBytes = m_heap.data();
        }
    }
    ScratchBytes(QmULong n, Zeroed) : ScratchBytes(n)
    {
        if (n <= N)
            std::memset(m_kept, 0, n);
    }
    char* Data() { return m_pBytes; }

private:
    char m_kept[N];
    std::vector<char> m_heap;
    char* m_pBytes = m_kept;
};

}  // namespace

void QmFileRecord::RawSerialWrite(QmOutputStreamInterface& out) const
{
    QM_TRY
    {
        const QmUShort count = GetNumberOfFields();
        ScratchBytes<kKeptBlankBytes> blanks(BlankVectorBytes(count));
        auto* bytes = reinterpret_cast<QmByte*>(blanks.Data());
        WriteBlankVector(out, bytes);
        for (QmUShort i = 0; i < count; ++i)
            if (!BitSet(bytes, i))
                WriteField(out, i);
    }
    QM_CATCH("RawSerialWrite()", "QmRecord")
}

void QmFileRecord::RawSerialRead(QmInputStreamInterface& in)
{
    QM_TRY
    {
        const QmUShort count = GetNumberOfFields();
        ScratchBytes<kKeptBlankBytes> blanks(BlankVectorBytes(count));
        auto* bytes = reinterpret_cast<QmByte*>(blanks.Data());
        ReadBlankVector(in, bytes);
        for (QmUShort i = 0; i < count; ++i) {
            if (BitSet(bytes, i))
                PutBlank(i);
            else
                ReadField(in, i);
        }
    }
    QM_CATCH("RawSerialRead()", kClass)
}

// Without an entry of its own: the inner form's is the one a failure carries, as before.
void QmFileRecord::WriteBlankVector(QmOutputStreamInterface& out) const
{
    ScratchBytes<kKeptBlankBytes> blanks(BlankVectorBytes(GetNumberOfFields()));
    WriteBlankVector(out, reinterpret_cast<QmByte*>(blanks.Data()));
}

void QmFileRecord::WriteBlankVector(QmOutputStreamInterface& out, QmByte* bytes) const
{
    QM_TRY
    {
        const QmUShort count = GetNumberOfFields();
        const QmULong size = BlankVectorBytes(count);
        std::memset(bytes, 0, size);
        for (QmUShort i = 0; i < count; ++i)
            if (GetIsBlank(i))
                bytes[i / 8] = static_cast<QmByte>(bytes[i / 8] | (1u << (i % 8)));
        if (size > 0)
            out.Write(bytes, static_cast<QmLong>(size));
    }
    QM_CATCH("WriteBlankVector()", kClass)
}

// Reads into a local vector and moves it out only at the end, so the caller's vector keeps its old
// contents when the read throws.
void QmFileRecord::ReadBlankVector(QmInputStreamInterface& in, QmVector<QmByte>& blankBytes) const
{
    QM_TRY
    {
        QmVector<QmByte> bytes(BlankVectorBytes(GetNumberOfFields()), 0);
        if (!bytes.empty())
            in.Read(bytes.data(), static_cast<QmLong>(bytes.size()), true);
        blankBytes = std::move(bytes);
    }
    QM_CATCH("ReadBlankVector()", kClass)
}

void QmFileRecord::ReadBlankVector(QmInputStreamInterface& in, QmByte* bytes) const
{
    QM_TRY
    {
        const QmULong size = BlankVectorBytes(GetNumberOfFields());
        if (size > 0)
            in.Read(bytes, static_cast<QmLong>(size), true);
    }
    QM_CATCH("ReadBlankVector()", kClass)
}

void QmFileRecord::WriteField(QmOutputStreamInterface& out, QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        const QmField& field = FieldAt(uwFieldIndex);
        const QmUShort length = field.GetLength();
        switch (field.GetType()) {
        case QM_NUMBER_FLD:
        case QM_CURRENCY_FLD:
            out.WriteDouble(GetNumber(uwFieldIndex));
            break;
        case QM_LONG_FLD:
            out.WriteLong(GetLong(uwFieldIndex));
            break;
        case QM_SHORT_FLD:
            out.WriteShort(GetShort(uwFieldIndex));
            break;
        case QM_USHORT_FLD:
            out.WriteUnsignedShort(GetUnsignedShort(uwFieldIndex));
            break;
        case QM_ULONG_FLD:
            out.WriteUnsignedLong(GetUnsignedLong(uwFieldIndex));
            break;
        case QM_BOOLEAN_FLD:
            out.WriteBool(GetBoolean(uwFieldIndex));
            break;
        case QM_ALPHA_FLD: {
            ScratchBytes<kKeptFieldBytes> text(length + 1u, Zeroed{});
            GetAlpha(uwFieldIndex, text.Data(), length + 1u, true);
            text.Data()[length] = '\0';
            out.WriteString(text.Data(), length, '\0');
            break;
        }
        case QM_BINARY_FLD: {
            if (length > 0) {
                ScratchBytes<kKeptFieldBytes> bytes(length, Zeroed{});
                GetBinary(uwFieldIndex, bytes.Data());
                out.Write(bytes.Data(), length);
            }
            break;
        }
        case QM_DATE_FLD: {
            QmDate date;
            GetDate(uwFieldIndex, date);
            out.WriteUnsignedLong(date.GetTimestamp().GetJulianDayFromCalendarStart());
            break;
        }
        case QM_TIME_FLD: {
            QmTime time;
            GetTime(uwFieldIndex, time);
            out.WriteUnsignedLong(time.GetTimestamp().GetTimeInMilliseconds());
            break;
        }
        case QM_STAMP_FLD: {
            QmTimestamp stamp;
            GetTimestamp(uwFieldIndex, stamp);
            out.WriteUnsignedLong(stamp.GetJulianDayFromCalendarStart());
            out.WriteUnsignedLong(stamp.GetTimeInMilliseconds());
            break;
        }
        case QM_BLOB_FLD: {
            QmBlob blob;
            GetBLOB(uwFieldIndex, blob);
            out.WriteUnsignedLong(blob.GetSize());
            blob.Write(out);
            break;
        }
        default:
            GenerateException("Unknown field type", kClass);
        }
    }
    QM_CATCH("WriteField()", kClass)
}

void QmFileRecord::ReadField(QmInputStreamInterface& in, QmUShort uwFieldIndex)
{
    QM_TRY
    {
        const QmField& field = FieldAt(uwFieldIndex);
        const QmUShort length = field.GetLength();
        switch (field.GetType()) {
        case QM_NUMBER_FLD:
        case QM_CURRENCY_FLD:
            PutNumber(uwFieldIndex, in.ReadDouble());
            break;
        case QM_LONG_FLD:
            PutLong(uwFieldIndex, in.ReadLong());
            break;
        case QM_SHORT_FLD:
            PutShort(uwFieldIndex, in.ReadShort());
            break;
        case QM_USHORT_FLD:
            PutUnsignedShort(uwFieldIndex, in.ReadUnsignedShort());
            break;
        case QM_ULONG_FLD:
            PutUnsignedLong(uwFieldIndex, in.ReadUnsignedLong());
            break;
        case QM_BOOLEAN_FLD:
            PutBoolean(uwFieldIndex, in.ReadBool());
            break;
        case QM_ALPHA_FLD: {
            // ReadString stores at most length bytes; the rest of the buffer is the NULs that
            // end the text when the stream runs out or the terminator comes early.
            ScratchBytes<kKeptFieldBytes> text(length + 1u, Zeroed{});
            if (length > 0)
                in.ReadString(text.Data(), length, '\0');
            text.Data()[length] = '\0';
            PutAlpha(uwFieldIndex, text.Data());
            break;
        }
        case QM_BINARY_FLD: {
            ScratchBytes<kKeptFieldBytes> bytes(length > 0 ? length : 1u, Zeroed{});
            if (length > 0)
                in.Read(bytes.Data(), length, true);
            PutBinary(uwFieldIndex, bytes.Data());
            break;
        }
        case QM_DATE_FLD: {
            QmTimestamp stamp;
            stamp.SetJulianDayFromCalendarStart(in.ReadUnsignedLong());
            QmDate date;
            date.GetTimestamp().SetDateDigits(stamp.GetDigits());
            PutDate(uwFieldIndex, date);
            break;
        }
        case QM_TIME_FLD: {
            QmTime time;
            time.GetTimestamp().SetTimeInMilliseconds(in.ReadUnsignedLong());
            PutTime(uwFieldIndex, time);
            break;
        }
        case QM_STAMP_FLD: {
            QmTimestamp stamp;
            stamp.SetJulianDayFromCalendarStart(in.ReadUnsignedLong());
            stamp.SetTimeInMilliseconds(in.ReadUnsignedLong());
            PutTimestamp(uwFieldIndex, stamp);
            break;
        }
        case QM_BLOB_FLD: {
            const QmULong size = in.ReadUnsignedLong();
            if (size > 0x7FFFFFFFu)
                GenerateException("A BLOB of %lu bytes is too large to read", kClass,
                                  static_cast<unsigned long>(size));
            QmBlob blob;
            blob.Read(in, static_cast<QmLong>(size));
            PutBLOB(uwFieldIndex, &blob);
            break;
        }
        default:
            GenerateException("Unknown field type", kClass);
        }
    }
    QM_CATCH("ReadField()", kClass)
}

// ---- Scrambling ----

namespace {

// Shared by Encrypt() and Decrypt(), and run before either touches the buffer. A length of 0 is
// accepted and leaves the buffer unchanged.
void CheckScrambleArguments(const char* buffer, QmShort wLength, const char* sKey)
{
    if (!buffer || !sKey)
        GenerateException("Invalid (null) parameter", kClass);
    // An empty key has length 0, and Substitute() would then take a remainder by zero.
    if (*sKey == '\0')
        GenerateException("Invalid (empty) key", kClass);
    if (wLength < 0)
        GenerateException("Invalid length (value=%d)", kClass, static_cast<int>(wLength));
}

// byte i := key[i mod n] - byte i - 1; its own inverse.
void Substitute(unsigned char* bytes, int length, const unsigned char* key, int keyLength)
{
    // The cast keeps the result modulo 256. With key byte 65, the byte 200 gives 65 - 200 - 1 =
    // -136, stored as 120; a second pass gives 65 - 120 - 1 = -56, which is 200 again.
    for (int i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>(key[i % keyLength] - bytes[i] - 1);
}

// Swaps the pairs (b, b + j) for b = 0, j + 1, 2(j + 1), ... below length - j: disjoint pairs,
// so the pass undoes itself.
void Transpose(unsigned char* bytes, int length, int j)
{
    // For length 10 and j = 2 the pairs are (0, 2), (3, 5) and (6, 8). A j at or above the length
    // makes no swap, so a key longer than the buffer does no harm.
    for (int b = 0; b < length - j; b += j + 1)
        std::swap(bytes[b], bytes[b + j]);
}

}  // namespace

// Works in place: one substitution, then one swap pass for each distance from 1 to the key length
// less one, so a key of one character swaps nothing. A result byte can be zero, which means the
// scrambled buffer must be handled by its length and not as a text.
void QmFileRecord::Encrypt(char* buffer, QmShort wLength, const char* sKey)
{
    QM_TRY
    {
        CheckScrambleArguments(buffer, wLength, sKey);
        auto* bytes = reinterpret_cast<unsigned char*>(buffer);
        const auto* key = reinterpret_cast<const unsigned char*>(sKey);
        const int keyLength = static_cast<int>(std::strlen(sKey));
        Substitute(bytes, wLength, key, keyLength);
        for (int j = 1; j < keyLength; ++j)
            Transpose(bytes, wLength, j);
    }
    QM_CATCH("Encrypt()", kClass)
}

// Undoes Encrypt() given the same key and the same length; both steps depend on the length or on
// byte positions, so part of a scrambled buffer cannot be restored alone.
void QmFileRecord::Decrypt(char* buffer, QmShort wLength, const char* sKey)
{
    QM_TRY
    {
        CheckScrambleArguments(buffer, wLength, sKey);
        auto* bytes = reinterpret_cast<unsigned char*>(buffer);
        const auto* key = reinterpret_cast<const unsigned char*>(sKey);
        const int keyLength = static_cast<int>(std::strlen(sKey));
        for (int j = keyLength - 1; j >= 1; --j)
            Transpose(bytes, wLength, j);
        Substitute(bytes, wLength, key, keyLength);
    }
    QM_CATCH("Decrypt()", kClass)
}
