#include "kinds/txd/TXDFileType.h"

#include "foundation/QmException.h"
#include "kinds/txd/TXDFile.h"
#include "records/QmFieldType.h"

namespace {

const char* const kClass = "TXDFileType";

}  // namespace

TXDFileType::~TXDFileType() = default;

QmFileType* TXDFileType::Clone() const
{
    QM_TRY
    {
        return new TXDFileType(*this);
    }
    QM_CATCH("Clone()", kClass)
}

void TXDFileType::GetSupportedFieldTypes(QmVector<const QmFieldType*>& types) const
{
    QM_TRY
    {
        const QmFieldType* pTable = theFieldTypeTable();
        for (char cType : {QM_ALPHA_FLD, QM_BINARY_FLD, QM_BLOB_FLD, QM_BOOLEAN_FLD, QM_DATE_FLD,
                           QM_LONG_FLD, QM_NUMBER_FLD, QM_SHORT_FLD, QM_STAMP_FLD, QM_TIME_FLD,
                           QM_USHORT_FLD, QM_ULONG_FLD}) {
            for (int i = 0; i < QM_FIELD_TYPE_COUNT; ++i) {
                if (pTable[i].GetType() == cType)
                    types.push_back(pTable + i);
            }
        }
    }
    QM_CATCH("GetSupportedFieldTypes()", kClass)
}

const char* TXDFileType::GetDescription() const
{
    return "Flat (column based) ASCII Text File";
}

const char* TXDFileType::GetExtension() const
{
    return TXD_FILE_EXTENSION;
}

QmFile* TXDFileType::CreateFileObject() const
{
    QM_TRY
    {
        return new TXDFile(nullptr, QM_IO_READ, nullptr, nullptr);
    }
    QM_CATCH("CreateFileObject()", kClass)
}

QmFile* TXDFileType::CreateFileObjectFromStream(QmInputStreamInterface& stream) const
{
    QM_TRY
    {
        return CreateFromStream(stream);
    }
    QM_CATCH("CreateFileObjectFromStream()", kClass)
}

const TXDFileType& theTXDFileType()
{
    static const TXDFileType type;
    return type;
}
