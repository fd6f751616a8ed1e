#include "kinds/cbf/CBFFileType.h"

#include "foundation/QmException.h"
#include "kinds/cbf/CBFFile.h"
#include "records/QmFieldType.h"

namespace {

const char* const kClass = "CBFFileType";

}  // namespace

CBFFileType::~CBFFileType() = default;

QmFileType* CBFFileType::Clone() const
{
    QM_TRY
    {
        return new CBFFileType(*this);
    }
    QM_CATCH("Clone()", kClass)
}

void CBFFileType::GetSupportedFieldTypes(QmVector<const QmFieldType*>& types) const
{
    QM_TRY
    {
        const QmFieldType* pTable = theFieldTypeTable();
        for (char cType : {QM_ALPHA_FLD, QM_BINARY_FLD, QM_LONG_FLD, QM_NUMBER_FLD, QM_SHORT_FLD,
                           QM_USHORT_FLD, QM_ULONG_FLD}) {
            for (int i = 0; i < QM_FIELD_TYPE_COUNT; ++i) {
                if (pTable[i].GetType() == cType)
                    types.push_back(pTable + i);
            }
        }
    }
    QM_CATCH("GetSupportedFieldTypes()", kClass)
}

const char* CBFFileType::GetDescription() const
{
    return "VRAX Compressed Binary File";
}

const char* CBFFileType::GetExtension() const
{
    return CBF_FILE_EXTENSION;
}

QmFile* CBFFileType::CreateFileObject() const
{
    QM_TRY
    {
        return new CBFFile(nullptr, QM_IO_READ, nullptr, nullptr, 0);
    }
    QM_CATCH("CreateFileObject()", kClass)
}

QmFile* CBFFileType::CreateFileObjectFromStream(QmInputStreamInterface& stream) const
{
    QM_TRY
    {
        return CreateFromStream(stream);
    }
    QM_CATCH("CreateFileObjectFromStream()", kClass)
}

const CBFFileType& theCBFFileType()
{
    static const CBFFileType type;
    return type;
}
