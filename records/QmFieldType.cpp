#include "records/QmFieldType.h"

#include "foundation/QmException.h"

QmFieldType::QmFieldType(char cType, bool bNumeric, double dMinimum, double dMaximum,
                         bool bSecondFlag, const char* sName)
    : m_numeric(bNumeric), m_type(cType), m_name(sName), m_minimum(dMinimum), m_maximum(dMaximum),
      m_secondFlag(bSecondFlag)
{}

QmFieldType::~QmFieldType() = default;

const char* QmFieldType::GetTypeCString(char cType)
{
    QM_TRY
    {
        switch (cType) {
        case QM_ALPHA_FLD:
            return "QM_ALPHA_FLD";
        case QM_BINARY_FLD:
            return "QM_BINARY_FLD";
        case QM_LONG_FLD:
            return "QM_LONG_FLD";
        case QM_SHORT_FLD:
            return "QM_SHORT_FLD";
        case QM_USHORT_FLD:
            return "QM_USHORT_FLD";
        case QM_ULONG_FLD:
            return "QM_ULONG_FLD";
        case QM_NUMBER_FLD:
            return "QM_NUMBER_FLD";
        case QM_DATE_FLD:
            return "QM_DATE_FLD";
        case QM_TIME_FLD:
            return "QM_TIME_FLD";
        case QM_STAMP_FLD:
            return "QM_STAMP_FLD";
        case QM_BOOLEAN_FLD:
            return "QM_BOOLEAN_FLD";
        case QM_BLOB_FLD:
            return "QM_BLOB_FLD";
        case QM_CURRENCY_FLD:
            return "QM_CURRENCY_FLD";
        default:
            GenerateException("The character, '%c', is not a valid field type.", "QmField", cType);
        }
    }
    QM_CATCH("GetTypeCString()", "QmField")
}

const QmFieldType* theFieldTypeTable()
{
    // Constructed in this order on first use, destroyed in reverse at exit.
    static const QmFieldType table[QM_FIELD_TYPE_COUNT] = {
        {QM_ALPHA_FLD, false, 0, 255, true, "Alpha"},
        {QM_BINARY_FLD, false, 0, 255, true, "Binary"},
        {QM_LONG_FLD, true, -2147483648.0, 2147483647.0, true, "Long"},
        {QM_SHORT_FLD, true, -32768, 32767, true, "Short"},
        {QM_USHORT_FLD, true, 0, 65535, true, "Unsigned Short"},
        {QM_ULONG_FLD, true, 0, 4294967295.0, true, "Unsigned Long"},
        {QM_NUMBER_FLD, true, 2.2250738585072014e-308, 1.7976931348623157e+308, true, "Number"},
        {QM_DATE_FLD, false, 8, 8, true, "Date"},
        {QM_TIME_FLD, false, 9, 9, true, "Time"},
        {QM_STAMP_FLD, false, 17, 17, true, "Timestamp"},
        {QM_BOOLEAN_FLD, true, 0, 1, false, "Boolean"},
        {QM_BLOB_FLD, false, 0, 4294967295.0, true, "Blob"},
    };
    return table;
}
