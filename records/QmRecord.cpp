/*
 * Checks field indexes, moves one field's value between a record and a QmFieldValue, and writes a
 * whole record as one line of text, all on top of the typed get and put operations that the file
 * kinds implement. Both exchange functions check the index and compare the type letters before
 * they switch on the letter to the typed call that fits. No state is kept here: field count,
 * types, lengths and contents are all reached through virtual calls. A failed check raises through
 * GenerateException, and the QM_CATCH at the end of each function adds that function's entry to
 * the call path.
 */
#include "records/QmRecord.h"

#include <vector>

#include "foundation/QmException.h"
#include "foundation/QmNumberText.h"
#include "foundation/QmString.h"
#include "records/QmField.h"
#include "records/QmFieldType.h"
#include "records/QmFieldValue.h"
#include "records/QmTimestamp.h"

namespace {

const char* const kClass = "QmRecord";

// The record text shows numbers with six decimals, as a double is appended to a string.
const int kTextDecimals = 6;

}  // namespace

QmRecord::~QmRecord() = default;

// The test goes through the virtual IsValidFieldIndex, so a class that overrides that rule changes
// this check too, while the message still quotes GetNumberOfFields. The count is widened to int
// before 1 is subtracted: a record of 5 fields reports [0, 4], and one without fields reports [0,
// -1].
void QmRecord::CheckFieldIndexRange(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        if (!IsValidFieldIndex(uwFieldIndex))
            GenerateException("The field index (value=%d) is not in range [%d, %d].", kClass,
                              static_cast<int>(uwFieldIndex), 0,
                              static_cast<int>(GetNumberOfFields()) - 1);
    }
    QM_CATCH("CheckFieldIndexRange()", kClass)
}

// The index is unsigned, so only the upper bound needs a test; a record without fields has no
// valid index.
bool QmRecord::IsValidFieldIndex(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        return uwFieldIndex < GetNumberOfFields();
    }
    QM_CATCH("IsValidFieldIndex()", kClass)
}

// The type of value must be set beforehand, because it selects the getter and nothing is
// converted: a 16-bit field cannot be read into a 32-bit value. The order of the checks decides
// the message, so a blank field of the wrong type is reported as blank. All checks run before
// value is written, so a failed one leaves it as it was.
void QmRecord::RetrieveFieldValue(QmUShort uwFieldIndex, QmFieldValue& value) const
{
    QM_TRY
    {
        CheckFieldIndexRange(uwFieldIndex);
        if (GetIsBlank(uwFieldIndex))
            GenerateException("Cannot retrieve a field value from a blank field (uwFieldIndex=%d).",
                              kClass, static_cast<int>(uwFieldIndex));
        const char fieldType = GetFieldType(uwFieldIndex);
        if (value.GetType() != fieldType)
            GenerateException("Cannot retrieve a field value of type %s from a field of type %s.",
                              kClass, QmField::GetTypeCString(value.GetType()),
                              QmField::GetTypeCString(fieldType));
        switch (value.GetType()) {
        case QM_STAMP_FLD:
            GetTimestamp(uwFieldIndex, value.GetTimestamp());
            break;
        case QM_ALPHA_FLD: {
            // GetFieldLength returns a signed 16-bit number, so a length above 32767 arrives
            // negative. The cast to QmUShort restores it: 40000 comes back as -25536 and becomes
            // 40000 again, giving a buffer of 40001 bytes with the NUL. Without the cast the sum
            // would wrap to a huge size.
            const QmULong size = static_cast<QmUShort>(GetFieldLength(uwFieldIndex)) + 1u;
            std::vector<char> text(size, '\0');
            GetAlpha(uwFieldIndex, text.data(), size, true);
            text[size - 1] = '\0';
            value.GetAlpha() = text.data();
            break;
        }
        case QM_DATE_FLD:
            GetDate(uwFieldIndex, value.GetDate());
            break;
        case QM_LONG_FLD:
            value.SetLong(GetLong(uwFieldIndex));
            break;
        case QM_BOOLEAN_FLD:
            value.SetBoolean(GetBoolean(uwFieldIndex));
            break;
        case QM_NUMBER_FLD:
            value.SetNumber(GetNumber(uwFieldIndex));
            break;
        case QM_SHORT_FLD:
            value.SetShort(GetShort(uwFieldIndex));
            break;
        case QM_TIME_FLD:
            GetTime(uwFieldIndex, value.GetTime());
            break;
        case QM_USHORT_FLD:
            value.SetUnsignedShort(GetUnsignedShort(uwFieldIndex));
            break;
        case QM_ULONG_FLD:
            value.SetUnsignedLong(GetUnsignedLong(uwFieldIndex));
            break;
        case QM_BINARY_FLD: {
            QmResizableChunk& bytes = value.GetBinary();
            const QmULong length = static_cast<QmUShort>(GetFieldLength(uwFieldIndex));
            // The chunk must have the field's length before GetBinary runs, since that call writes
            // exactly that many bytes and is given no size. For a zero length it is not called at
            // all.
            bytes.ResizeChunk(length, true, 0);
            if (length > 0)
                GetBinary(uwFieldIndex, bytes.GetData());
            break;
        }
        // BLOB access is not part of this class's interface, so the case can only raise;
        // QmRecordVariable handles this type before it gets here.
        case QM_BLOB_FLD:
            GenerateException("RetrieveFieldValue not defined in this class for QmFieldValues of "
                              "type %s.",
                              kClass, QmField::GetTypeCString(value.GetType()));
        default:
            GenerateException("This function is not setup to handle type '%c'.", kClass,
                              value.GetType());
        }
    }
    QM_CATCH("RetrieveFieldValue()", kClass)
}

// Unlike RetrieveFieldValue, this does not ask whether the field is blank, so a blank field can be
// given a value. The type letters must still be equal, and a mismatch raises before any put
// operation is called.
void QmRecord::PutFieldValue(QmUShort uwFieldIndex, const QmFieldValue& value)
{
    QM_TRY
    {
        CheckFieldIndexRange(uwFieldIndex);
        const char fieldType = GetFieldType(uwFieldIndex);
        if (value.GetType() != fieldType)
            GenerateException("Cannot put a field value of type %s into a field of type %s.",
                              kClass, QmField::GetTypeCString(value.GetType()),
                              QmField::GetTypeCString(fieldType));
        switch (value.GetType()) {
        case QM_STAMP_FLD:
            PutTimestamp(uwFieldIndex, value.GetTimestamp());
            break;
        case QM_ALPHA_FLD:
            PutAlpha(uwFieldIndex, value.GetAlpha().GetCString());
            break;
        case QM_DATE_FLD:
            PutDate(uwFieldIndex, value.GetDate());
            break;
        case QM_LONG_FLD:
            PutLong(uwFieldIndex, value.GetLong());
            break;
        case QM_BOOLEAN_FLD:
            PutBoolean(uwFieldIndex, value.GetBoolean());
            break;
        case QM_NUMBER_FLD:
            PutNumber(uwFieldIndex, value.GetNumber());
            break;
        case QM_SHORT_FLD:
            PutShort(uwFieldIndex, value.GetShort());
            break;
        case QM_TIME_FLD:
            PutTime(uwFieldIndex, value.GetTime());
            break;
        case QM_USHORT_FLD:
            PutUnsignedShort(uwFieldIndex, value.GetUnsignedShort());
            break;
        case QM_ULONG_FLD:
            PutUnsignedLong(uwFieldIndex, value.GetUnsignedLong());
            break;
        case QM_BINARY_FLD: {
            // PutBinary takes the field's length in bytes; a shorter value is padded with zeros.
            const QmULong length = static_cast<QmUShort>(GetFieldLength(uwFieldIndex));
            const QmResizableChunk& bytes = value.GetBinary();
            // PutBinary is told no size, so handing it a shorter buffer would make it read past
            // the end. With a field of 8 bytes, a 12-byte value is passed as it is and its last 4
            // bytes are not taken, while a 5-byte value is first copied to the start of an 8-byte
            // chunk.
            if (bytes.GetSize() >= length) {
                PutBinary(uwFieldIndex, bytes.GetData());
            } else {
                QmResizableChunk padded(length);
                padded.CopyFromChunk(bytes, bytes.GetSize(), 0, 0);
                PutBinary(uwFieldIndex, padded.GetData());
            }
            break;
        }
        case QM_BLOB_FLD:
            GenerateException("PutFieldValue not defined in this class for QmFieldValues of type "
                              "%s.",
                              kClass, QmField::GetTypeCString(value.GetType()));
        default:
            GenerateException("This function is not setup to handle type '%c'.", kClass,
                              value.GetType());
        }
    }
    QM_CATCH("PutFieldValue()", kClass)
}

// Each field appends a blank, its text and a comma, and the final comma is cut before the closing
// text. A long 5 followed by an alpha AB builds ( 5, "AB", and ends as ( 5, "AB" ). The start
// length is taken after the opening parenthesis, so a record that adds nothing skips the cut and
// gives ( ).
QmString& operator<<(QmString& out, const QmRecord& record)
{
    QM_TRY
    {
        out << "(";
        const QmULong start = out.GetLength();
        const QmUShort count = record.GetNumberOfFields();
        for (QmUShort i = 0; i < count; ++i) {
            switch (record.GetFieldType(i)) {
            case QM_NUMBER_FLD:
            case QM_CURRENCY_FLD:
                out << " ";
                QmAppendFixed(out, record.GetNumber(i), kTextDecimals);
                out << ",";
                break;
            case QM_LONG_FLD:
                out << " " << static_cast<long>(record.GetLong(i)) << ",";
                break;
            case QM_SHORT_FLD:
                out << " " << static_cast<short>(record.GetShort(i)) << ",";
                break;
            case QM_USHORT_FLD:
                out << " " << static_cast<unsigned short>(record.GetUnsignedShort(i)) << ",";
                break;
            case QM_ULONG_FLD:
                out << " " << static_cast<unsigned long>(record.GetUnsignedLong(i)) << ",";
                break;
            case QM_BOOLEAN_FLD:
                out << " " << record.GetBoolean(i) << ",";
                break;
            case QM_ALPHA_FLD: {
                // The same unsigned widening as in RetrieveFieldValue, with one byte more for the
                // NUL.
                const QmULong size = static_cast<QmUShort>(record.GetFieldLength(i)) + 1u;
                std::vector<char> text(size, '\0');
                record.GetAlpha(i, text.data(), size, true);
                text[size - 1] = '\0';
                out << " \"" << text.data() << "\",";
                break;
            }
            case QM_DATE_FLD: {
                QmDate date;
                record.GetDate(i, date);
                out << " " << date << ",";
                break;
            }
            case QM_TIME_FLD: {
                QmTime time;
                record.GetTime(i, time);
                out << " " << time << ",";
                break;
            }
            case QM_STAMP_FLD: {
                QmTimestamp stamp;
                record.GetTimestamp(i, stamp);
                // The whole stamp is loaded into both a QmDate and a QmTime, so that each prints
                // its own part of it and the two are joined by a blank.
                QmDate date;
                date.GetTimestamp() = stamp;
                QmTime time;
                time.GetTimestamp() = stamp;
                out << " " << date << " " << time << ",";
                break;
            }
            case QM_BLOB_FLD:
                out << " {BLOB},";
                break;
            case QM_BINARY_FLD:
                out << " {BINARY},";
                break;
            // A type letter without a case adds neither text nor comma, so the line can show fewer
            // items than the record has fields.
            default:
                break;
            }
        }
        if (out.GetLength() > start && out.EndsWith(','))
            out.Truncate(out.GetLength() - 1);
        out << " )";
        return out;
    }
    QM_CATCH("operator<<", "QmString")
}
