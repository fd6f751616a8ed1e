#include "kinds/txv/TXVFileType.h"

#include "foundation/QmException.h"
#include "kinds/txv/TXVFile.h"
#include "records/QmFieldType.h"

namespace {

const char* const kClass = "TXVFileType";

}  // namespace

TXVFileType::~TXVFileType() = default;

QmFileType* TXVFileType::Clone() const
{
    QM_TRY
    {
        return new TXVFileType(*this);
    }
    QM_CATCH("Clone()", kClass)
}

void TXVFileType::GetSupportedFieldTypes(QmVector<const QmFieldType*>& types) const
{
    QM_TRY
    {
        const QmFieldType* pTable = theFieldTypeTable();
        for (char cType :
             {QM_ALPHA_FLD, QM_BINARY_FLD, QM_BOOLEAN_FLD, QM_DATE_FLD, QM_LONG_FLD, QM_NUMBER_FLD,
              QM_SHORT_FLD, QM_STAMP_FLD, QM_TIME_FLD, QM_USHORT_FLD, QM_ULONG_FLD}) {
            for (int i = 0; i < QM_FIELD_TYPE_COUNT; ++i) {
                if (pTable[i].GetType() == cType)
                    types.push_back(pTable + i);
            }
        }
    }
    QM_CATCH("GetSupportedFieldTypes()", kClass)
}

const char* TXVFileType::GetDescription() const
{
    return "Flat ASCII Text File (variable-length lines)";
}

const char* TXVFileType::GetExtension() const
{
    return TXV_FILE_EXTENSION;
}

QmFile* TXVFileType::CreateFileObject() const
{
    QM_TRY
    {
        return new TXVFile(nullptr, QM_IO_READ, nullptr, nullptr);
    }
    QM_CATCH("CreateFileObject()", kClass)
}

QmFile* TXVFileType::CreateFileObjectFromStream(QmInputStreamInterface& stream) const
{
    QM_TRY
    {
        return CreateFromStream(stream);
    }
    QM_CATCH("CreateFileObjectFromStream()", kClass)
}

const TXVFileType& theTXVFileType()
{
    static const TXVFileType type;
    return type;
}
