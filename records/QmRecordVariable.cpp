/*
 * Adds BLOB values to the field exchange of QmRecord. Both functions look at the type of the value
 * first: anything but a BLOB goes to the base class, and a BLOB gets the same index and type
 * checks here before GetBLOB or PutBLOB moves it.
 */
#include "records/QmRecordVariable.h"

#include "foundation/QmBlob.h"
#include "foundation/QmException.h"
#include "records/QmField.h"
#include "records/QmFieldType.h"
#include "records/QmFieldValue.h"

namespace {
const char* const kClass = "QmRecordVariable";
}  // namespace

QmRecordVariable::~QmRecordVariable() = default;

void QmRecordVariable::RetrieveFieldValue(QmUShort uwFieldIndex, QmFieldValue& value) const
{
    QM_TRY
    {
        if (value.GetType() != QM_BLOB_FLD) {
            // The call is qualified with QmRecord because a plain one would dispatch back to this
            // function without end. A non-BLOB value aimed at a BLOB field also goes this way, and
            // the base class's type check rejects it.
            QmRecord::RetrieveFieldValue(uwFieldIndex, value);
            return;
        }
        CheckFieldIndexRange(uwFieldIndex);
        if (GetIsBlank(uwFieldIndex))
            GenerateException("Cannot retrieve a field value from a blank field (uwFieldIndex=%d).",
                              kClass, static_cast<int>(uwFieldIndex));
        const char fieldType = GetFieldType(uwFieldIndex);
        if (fieldType != QM_BLOB_FLD)
            GenerateException("Cannot retrieve a field value of type %s from a field of type %s.",
                              kClass, QmField::GetTypeCString(value.GetType()),
                              QmField::GetTypeCString(fieldType));
        GetBLOB(uwFieldIndex, value.GetBlob());
    }
    QM_CATCH("RetrieveFieldValue()", kClass)
}

// As in the base class, a blank field is accepted as a target, so only the index and the field's
// type can stop a BLOB before PutBLOB.
void QmRecordVariable::PutFieldValue(QmUShort uwFieldIndex, const QmFieldValue& value)
{
    QM_TRY
    {
        if (value.GetType() != QM_BLOB_FLD) {
            QmRecord::PutFieldValue(uwFieldIndex, value);
            return;
        }
        CheckFieldIndexRange(uwFieldIndex);
        const char fieldType = GetFieldType(uwFieldIndex);
        if (fieldType != QM_BLOB_FLD)
            GenerateException("Cannot put a field value of type %s into a field of type %s.",
                              kClass, QmField::GetTypeCString(value.GetType()),
                              QmField::GetTypeCString(fieldType));
        PutBLOB(uwFieldIndex, &value.GetBlob());
    }
    QM_CATCH("PutFieldValue()", kClass)
}
