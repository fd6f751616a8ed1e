#include "records/QmFileRecord.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/QmBlob.h"
#include "foundation/QmException.h"
#include "foundation/io/QmStreamInterface.h"
#include "records/QmBlobFile.h"
#include "records/QmFieldType.h"
#include "records/QmTimestamp.h"

namespace {

const char* const kClass = "QmFileRecord";
// The value form of T and @: the 17 timestamp digits and a NUL.
const QmULong kTimestampFormBytes = QM_TIMESTAMP_DIGITS + 1;
const QmULong kDateFormBytes = QM_DATE_DIGITS + 1;

// The bytes a value form of the type needs at least; 0 for the types that take the field's
// length (Y).
QmULong ValueFormBytes(char cType)
{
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
    case QM_BOOLEAN_FLD:
    case QM_ALPHA_FLD:
    case QM_BLOB_FLD:
        return 1;
    case QM_DATE_FLD:
        return kDateFormBytes;
    case QM_TIME_FLD:
    case QM_STAMP_FLD:
        return kTimestampFormBytes;
    default:
        return 0;
    }
}

template <class T>
void Store(void* out, T value)
{
    std::memcpy(out, &value, sizeof value);
}

}  // namespace

QmFileRecord::QmFileRecord(QmFieldList* pFields, QmBlobFile* pBlobFile)
    : m_fields(pFields), m_blobFile(pBlobFile)
{}

QmFileRecord::~QmFileRecord() = default;

QmField& QmFileRecord::FieldAt(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        if (!m_fields)
            GenerateException("The record has no field list.", kClass);
        QmField* field = (*m_fields)[uwFieldIndex];
        if (!field)
            GenerateException("Field %d of the record is missing.", kClass,
                              static_cast<int>(uwFieldIndex));
        return *field;
    }
    QM_CATCH("FieldAt()", kClass)
}

QmUShort QmFileRecord::GetNumberOfFields() const
{
    return m_fields ? static_cast<QmUShort>(m_fields->size()) : 0;
}

QmShort QmFileRecord::GetFieldLength(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        return static_cast<QmShort>(FieldAt(uwFieldIndex).GetLength());
    }
    QM_CATCH("GetFieldLength()", kClass)
}

char QmFileRecord::GetFieldType(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        return FieldAt(uwFieldIndex).GetType();
    }
    QM_CATCH("GetFieldType()", kClass)
}

const char* QmFileRecord::GetFieldName(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        return FieldAt(uwFieldIndex).GetName();
    }
    QM_CATCH("GetFieldName()", kClass)
}

QmUShort QmFileRecord::CalculateRecordLength(const QmFieldList& fields, QmShort wAdjust)
{
    QM_TRY
    {
        QmUShort largest = 0;
        for (const QmField* field : fields) {
            if (!field)
                continue;
            const QmUShort end = static_cast<QmUShort>(field->GetByteOffset() + field->GetLength());
            largest = std::max(largest, end);
        }
        return static_cast<QmUShort>(largest - wAdjust);
    }
    QM_CATCH("CalculateRecordLength()", kClass)
}

void QmFileRecord::GetField(QmUShort uwFieldIndex, void* out, QmULong ulSize) const
{
    QM_TRY
    {
        const QmField& field = FieldAt(uwFieldIndex);
        const char type = field.GetType();
        const QmULong needed = type == QM_BINARY_FLD ? field.GetLength() : ValueFormBytes(type);
        if (type != QM_BINARY_FLD && needed == 0)
            GenerateException("Unknown field type", kClass);
        if (!out || ulSize < needed)
            GenerateException("A buffer of %lu bytes cannot hold the value of field %u (%lu bytes "
                              "needed).",
                              kClass, static_cast<unsigned long>(ulSize),
                              static_cast<unsigned>(uwFieldIndex),
                              static_cast<unsigned long>(needed));
        char* text = static_cast<char*>(out);

        // The type's blank value first.
        switch (type) {
        case QM_NUMBER_FLD:
        case QM_CURRENCY_FLD:
            Store(out, QM_BLANK_NUMBER);
            break;
        case QM_LONG_FLD:
            Store(out, QM_BLANK_LONG);
            break;
        case QM_SHORT_FLD:
            Store(out, QM_BLANK_SHORT);
            break;
        case QM_USHORT_FLD:
            Store(out, QM_BLANK_USHORT);
            break;
        case QM_ULONG_FLD:
            Store(out, QM_BLANK_ULONG);
            break;
        case QM_BOOLEAN_FLD:
            text[0] = QM_BLANK_BOOLEAN ? 1 : 0;
            break;
        case QM_ALPHA_FLD:
        case QM_DATE_FLD:
        case QM_BLOB_FLD:
            text[0] = '\0';
            break;
        case QM_TIME_FLD:
        case QM_STAMP_FLD:
            std::memcpy(text, QM_BLANK_TIMESTAMP_DIGITS, kTimestampFormBytes);
            break;
        default:
            break;
        }
        if (GetIsBlank(uwFieldIndex))
            return;

        switch (type) {
        case QM_NUMBER_FLD:
        case QM_CURRENCY_FLD:
            Store(out, GetNumber(uwFieldIndex));
            break;
        case QM_LONG_FLD:
            Store(out, GetLong(uwFieldIndex));
            break;
        case QM_SHORT_FLD:
            Store(out, GetShort(uwFieldIndex));
            break;
        case QM_USHORT_FLD:
            Store(out, GetUnsignedShort(uwFieldIndex));
            break;
        case QM_ULONG_FLD:
            Store(out, GetUnsignedLong(uwFieldIndex));
            break;
        case QM_BOOLEAN_FLD:
            text[0] = GetBoolean(uwFieldIndex) ? 1 : 0;
            break;
        case QM_STAMP_FLD: {
            QmTimestamp stamp;
            GetTimestamp(uwFieldIndex, stamp);
            std::memcpy(text, stamp.GetDigits(), kTimestampFormBytes);
            break;
        }
        case QM_TIME_FLD: {
            QmTime time;
            GetTime(uwFieldIndex, time);
            // Only the time of day counts for a Time field.
            QmTimestamp stamp;
            stamp.SetTimeDigits(time.GetTimestamp().GetDigits() + QM_DATE_DIGITS);
            std::memcpy(text, stamp.GetDigits(), kTimestampFormBytes);
            break;
        }
        case QM_ALPHA_FLD:
            GetAlpha(uwFieldIndex, text, ulSize, true);
            text[ulSize - 1] = '\0';
            break;
        case QM_DATE_FLD: {
            QmDate date;
            GetDate(uwFieldIndex, date);
            std::memcpy(text, date.GetTimestamp().GetDigits(), QM_DATE_DIGITS);
            text[QM_DATE_DIGITS] = '\0';
            break;
        }
        case QM_BLOB_FLD: {
            QmBlob blob;
            GetBLOB(uwFieldIndex, blob);
            // The bytes are cut to the buffer, and a NUL always follows them inside it.
            const QmULong n = std::min<QmULong>(ulSize - 1, blob.GetSize());
            if (n > 0)
                std::memcpy(text, blob.GetData(), n);
            text[n] = '\0';
            break;
        }
        case QM_BINARY_FLD:
            if (needed > 0)
                GetBinary(uwFieldIndex, out);
            break;
        default:
            break;
        }
    }
    QM_CATCH("GetField()", kClass)
}

bool QmFileRecord::GetAllFieldsBlank() const
{
    QM_TRY
    {
        const QmUShort count = GetNumberOfFields();
        for (QmUShort i = 0; i < count; ++i)
            if (!GetIsBlank(i))
                return false;
        return true;
    }
    QM_CATCH("GetAllFieldsBlank()", kClass)
}

void QmFileRecord::LoadFieldsFrom(const QmFileRecord& other)
{
    QM_TRY
    {
        const QmUShort count = GetNumberOfFields();
        for (QmUShort i = 0; i < count; ++i) {
            const QmField& mine = FieldAt(i);
            const QmField& theirs = other.FieldAt(i);
            const char type = mine.GetType();
            if (type != theirs.GetType())
                GenerateException("Field %hu has type '%c' locally, but passed in record has type "
                                  "'%c' for this field",
                                  kClass, static_cast<unsigned short>(i), type, theirs.GetType());
            if (other.GetIsBlank(i)) {
                PutBlank(i);
                continue;
            }
            switch (type) {
            case QM_NUMBER_FLD:
            case QM_CURRENCY_FLD:
                PutNumber(i, other.GetNumber(i));
                break;
            case QM_STAMP_FLD: {
                QmTimestamp stamp;
                other.GetTimestamp(i, stamp);
                PutTimestamp(i, stamp);
                break;
            }
            case QM_ALPHA_FLD: {
                const QmULong size = theirs.GetLength() + 1u;
                std::vector<char> text(size, '\0');
                other.GetAlpha(i, text.data(), size, true);
                text[size - 1] = '\0';
                PutAlpha(i, text.data());
                break;
            }
            case QM_BLOB_FLD: {
                QmBlob blob;
                other.GetBLOB(i, blob);
                PutBLOB(i, &blob);
                break;
            }
            case QM_DATE_FLD: {
                QmDate theirDate;
                other.GetDate(i, theirDate);
                QmDate date;
                date.GetTimestamp().SetDateDigits(theirDate.GetTimestamp().GetDigits());
                PutDate(i, date);
                break;
            }
            case QM_LONG_FLD:
                PutLong(i, other.GetLong(i));
                break;
            case QM_BOOLEAN_FLD:
                PutBoolean(i, other.GetBoolean(i));
                break;
            case QM_SHORT_FLD:
                PutShort(i, other.GetShort(i));
                break;
            case QM_USHORT_FLD:
                PutUnsignedShort(i, other.GetUnsignedShort(i));
                break;
            case QM_ULONG_FLD:
                PutUnsignedLong(i, other.GetUnsignedLong(i));
                break;
            case QM_TIME_FLD: {
                QmTime time;
                other.GetTime(i, time);
                PutTime(i, time);
                break;
            }
            case QM_BINARY_FLD: {
                // Each side reads or writes its own field's length.
                std::vector<char> bytes(
                    std::max<std::size_t>(std::max(mine.GetLength(), theirs.GetLength()), 1), '\0');
                other.GetBinary(i, bytes.data());
                PutBinary(i, bytes.data());
                break;
            }
            default:
                GenerateException("Invalid field type '%c' for field %hu", kClass, type,
                                  static_cast<unsigned short>(i));
            }
        }
    }
    QM_CATCH("LoadFieldsFrom()", kClass)
}

void QmFileRecord::ReadRecord(QmInputStreamInterface& in, const char*)
{
    QM_TRY
    {
        const QmULong length = GetRecordLength();
        std::vector<char> image(std::max<QmULong>(length, 1), '\0');
        if (length > 0)
            in.Read(image.data(), static_cast<QmLong>(length), true);
        SetRawRecord(image.data());
    }
    QM_CATCH("ReadRecord()", kClass)
}

void QmFileRecord::WriteRecord(QmOutputStreamInterface& out, const char*) const
{
    QM_TRY
    {
        const QmULong length = GetRecordLength();
        std::vector<char> image(std::max<QmULong>(length, 1), '\0');
        GetRawRecord(image.data());
        if (length > 0)
            out.Write(image.data(), static_cast<QmLong>(length));
    }
    QM_CATCH("WriteRecord()", kClass)
}

void QmFileRecord::AdjustBlobReferences(void (QmBlobFile::*pAdjust)(QmLong)) const
{
    QM_TRY
    {
        const QmUShort count = GetNumberOfFields();
        for (QmUShort i = 0; i < count; ++i) {
            if (FieldAt(i).GetType() != QM_BLOB_FLD || GetIsBlank(i))
                continue;
            const QmLong id = GetBLOBIndex(i);
            if (id <= 0)
                continue;
            if (!m_blobFile)
                GenerateException("The record has no BLOB file for BLOB %ld.", kClass,
                                  static_cast<long>(id));
            (m_blobFile->*pAdjust)(id);
        }
    }
    QM_CATCH("AdjustBlobReferences()", kClass)
}

void QmFileRecord::IncrementBlobReferences() const
{
    QM_TRY
    {
        AdjustBlobReferences(&QmBlobFile::IncrementReferenceCount);
    }
    QM_CATCH("IncrementBlobReferences()", kClass)
}

void QmFileRecord::DecrementBlobReferences() const
{
    QM_TRY
    {
        AdjustBlobReferences(&QmBlobFile::DecrementReferenceCounts);
    }
    QM_CATCH("DecrementBlobReferences()", kClass)
}

void QmFileRecord::UpdateBlobReferences(const QmFileRecord& replacement) const
{
    QM_TRY
    {
        const QmUShort count = GetNumberOfFields();
        // Every new reference is counted before any old one is dropped, so that a BLOB that moves
        // to another field of the replacement, or a failure half way, frees nothing still in use.
        std::vector<QmLong> dropped;
        for (QmUShort i = 0; i < count; ++i) {
            if (FieldAt(i).GetType() != QM_BLOB_FLD)
                continue;
            const QmLong mine = GetIsBlank(i) ? 0 : GetBLOBIndex(i);
            const QmLong theirs = replacement.GetIsBlank(i) ? 0 : replacement.GetBLOBIndex(i);
            if (mine == theirs || (mine <= 0 && theirs <= 0))
                continue;
            if (!m_blobFile)
                GenerateException("The record has no BLOB file for its BLOB references.", kClass);
            m_blobFile->IncrementReferenceCount(theirs);
            dropped.push_back(mine);
        }
        for (QmLong id : dropped)
            m_blobFile->DecrementReferenceCounts(id);
    }
    QM_CATCH("UpdateBlobReferences()", kClass)
}
