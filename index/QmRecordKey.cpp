/*
 * Supplies the defaults that key kinds inherit and the factories that choose a kind. The defaults
 * forward to the kind's own virtual methods: comparisons without case use the exact ones, and the
 * list forms use the first field. Extract builds a key from a record, trying a single field, then
 * a consolidated key, then a Multi key. A consolidated key comes back without a value, so its
 * caller must still call SetValue with the record and the same list.
 */
#include "index/QmRecordKey.h"

#include <memory>

#include "foundation/QmException.h"
#include "index/QmMultiRecordKey.h"
#include "index/QmRecordKeyAlpha.h"
#include "index/QmRecordKeyBinary.h"
#include "index/QmRecordKeyDate.h"
#include "index/QmRecordKeyNumeric.h"
#include "records/QmFieldType.h"
#include "records/QmRecord.h"

namespace {

constexpr const char* kClass = "QmRecordKey";

}  // namespace

QmRecordKey::~QmRecordKey() = default;

bool QmRecordKey::IsLessIgnoreCase(const QmRecordKey& other) const
{
    QM_TRY
    {
        return IsLess(other);
    }
    QM_CATCH("IsLessIgnoreCase()", kClass)
}

bool QmRecordKey::IsEqualIgnoreCase(const QmRecordKey& other) const
{
    QM_TRY
    {
        return IsEqual(other);
    }
    QM_CATCH("IsEqualIgnoreCase()", kClass)
}

// Fields after the first are ignored here; a kind that covers several fields overrides this. The
// empty list is refused because front() needs an element.
void QmRecordKey::GetValue(QmRecord& record, const QmFieldNumberList& fields) const
{
    QM_TRY
    {
        if (fields.empty())
            GenerateException("A key needs at least one field", kClass);
        GetValue(record, fields.front());
    }
    QM_CATCH("GetValue()", kClass)
}

void QmRecordKey::SetValue(const QmRecord& record, const QmFieldNumberList& fields)
{
    QM_TRY
    {
        if (fields.empty())
            GenerateException("A key needs at least one field", kClass);
        SetValue(record, fields.front());
    }
    QM_CATCH("SetValue()", kClass)
}

// Alpha and Binary keys are built straight from the record, since their length depends on the
// field. The other kinds are made empty and share the SetValue after the switch; the unique_ptr
// frees the key if that call throws, and release() then passes ownership to the caller.
QmRecordKey* QmRecordKey::Extract(const QmRecord& record, QmUShort uwField)
{
    QM_TRY
    {
        const char type = record.GetFieldType(uwField);
        std::unique_ptr<QmRecordKey> key;
        switch (type) {
        case QM_ALPHA_FLD:
            return new QmRecordKeyAlpha(record, uwField);
        case QM_BINARY_FLD:
            return new QmRecordKeyBinary(record, uwField);
        case QM_DATE_FLD:
            key = std::make_unique<QmRecordKeyDate>();
            break;
        case QM_LONG_FLD:
            key = std::make_unique<QmRecordKeyNumeric<QmLong>>();
            break;
        case QM_BOOLEAN_FLD:
            key = std::make_unique<QmRecordKeyNumeric<bool>>();
            break;
        case QM_NUMBER_FLD:
            key = std::make_unique<QmRecordKeyNumeric<double>>();
            break;
        // A Short field's 16 bits are keyed unsigned here (stored primary keys rely on it).
        case QM_SHORT_FLD:
        // A Short of -1 is thus keyed as 65535 and sorts after 1.
        case QM_USHORT_FLD:
            key = std::make_unique<QmRecordKeyNumeric<QmUShort>>();
            break;
        case QM_ULONG_FLD:
            key = std::make_unique<QmRecordKeyNumeric<QmULong>>();
            break;
        default:
            GenerateException("Field type of field %d is '%c', an unknown type.", kClass,
                              static_cast<int>(uwField), type);
        }
        key->SetValue(record, uwField);
        return key.release();
    }
    QM_CATCH("Extract()", kClass)
}

// The single-field case must come before consolidation, which would accept one Alpha field and
// return a key without its value. Two Alpha fields of 10 and 5 give an empty key of length 15,
// while an Alpha and a Long give a Multi key that already holds both values.
QmRecordKey* QmRecordKey::Extract(const QmRecord& record, const QmFieldNumberList& fields)
{
    QM_TRY
    {
        if (fields.empty())
            GenerateException("A key needs at least one field", kClass);
        if (fields.size() == 1)
            return Extract(record, fields.front());
        if (QmRecordKey* consolidated = GetConsolidatedKey(record, fields))
            return consolidated;
        return new QmMultiRecordKey(record, fields);
    }
    QM_CATCH("Extract()", kClass)
}

// Null means only that the fields cannot share one key, and Extract then falls back to a Multi
// key; a total that is too long raises instead. The spanning mark is set before any value arrives,
// because without it Read and SetComparableKey would clear everything after the first field's
// padding.
QmRecordKey* QmRecordKey::GetConsolidatedKey(const QmRecord& record,
                                             const QmFieldNumberList& fields)
{
    QM_TRY
    {
        if (fields.empty())
            return nullptr;
        const char type = record.GetFieldType(fields.front());
        if (type != QM_ALPHA_FLD && type != QM_BINARY_FLD)
            return nullptr;
        QmInt64 total = 0;
        for (QmUShort field : fields) {
            if (record.GetFieldType(field) != type)
                return nullptr;
            // Summed in 64 bits so that the limit is tested before the narrowing to QmShort: two
            // Alpha fields of 20000 make 40000, which is above 32766 and is refused.
            total += record.GetFieldLength(field);
        }
        const QmInt64 limit =
            type == QM_ALPHA_FLD ? QmRecordKeyAlpha::MAX_LENGTH : QmRecordKeyBinary::MAX_LENGTH;
        if (total > limit)
            GenerateException("The fields' lengths add up to %lld, more than a key holds (%lld)",
                              kClass, static_cast<long long>(total), static_cast<long long>(limit));
        const QmShort length = static_cast<QmShort>(total);
        if (type == QM_BINARY_FLD)
            return new QmRecordKeyBinary(length, nullptr);
        auto key = std::make_unique<QmRecordKeyAlpha>(length, nullptr);
        key->SetSpanning(fields.size() > 1);
        return key.release();
    }
    QM_CATCH("GetConsolidatedKey()", kClass)
}

// An Alpha key made here is not spanning. To load the bytes of a consolidated key, call
// SetSpanning(true) before Read, SetComparableKey or SetValue from a buffer, or the bytes after
// the first NUL are lost.
QmRecordKey* QmRecordKey::Instantiate(char cType, QmShort wLength)
{
    QM_TRY
    {
        switch (cType) {
        case QM_ALPHA_FLD:
            return new QmRecordKeyAlpha(wLength, nullptr);
        case QM_BINARY_FLD:
            return new QmRecordKeyBinary(wLength, nullptr);
        case QM_DATE_FLD:
            return new QmRecordKeyDate(0);
        case QM_LONG_FLD:
            return new QmRecordKeyNumeric<QmLong>(0);
        case QM_BOOLEAN_FLD:
            return new QmRecordKeyNumeric<bool>(false);
        case QM_NUMBER_FLD:
            return new QmRecordKeyNumeric<double>(0.0);
        // Signed here, whereas Extract keys a Short field as QmUShort; the two are different
        // classes with different orders for negative values.
        case QM_SHORT_FLD:
            return new QmRecordKeyNumeric<QmShort>(0);
        case QM_USHORT_FLD:
            return new QmRecordKeyNumeric<QmUShort>(0);
        case QM_ULONG_FLD:
            return new QmRecordKeyNumeric<QmULong>(0);
        default:
            GenerateException("Field type is '%c', an unknown type.", kClass, cType);
        }
    }
    QM_CATCH("Instantiate()", kClass)
}
