#include "kinds/gzip/GZipFileType.h"

#include "foundation/QmException.h"
#include "kinds/gzip/GZipFile.h"
#include "records/QmFieldType.h"

namespace {

const char* const kClass = "GZipFileType";

}  // namespace

GZipFileType::~GZipFileType() = default;

QmFileType* GZipFileType::Clone() const
{
    QM_TRY
    {
        return new GZipFileType(*this);
    }
    QM_CATCH("Clone()", kClass)
}

void GZipFileType::GetSupportedFieldTypes(QmVector<const QmFieldType*>& types) const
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

const char* GZipFileType::GetDescription() const
{
    return "Compress UNIX Text File";
}

const char* GZipFileType::GetExtension() const
{
    return GZIP_FILE_EXTENSION;
}

QmFile* GZipFileType::CreateFileObject() const
{
    QM_TRY
    {
        return new GZipFile(nullptr, QM_IO_READ, nullptr, nullptr);
    }
    QM_CATCH("CreateFileObject()", kClass)
}

QmFile* GZipFileType::CreateFileObjectFromStream(QmInputStreamInterface& stream) const
{
    QM_TRY
    {
        return CreateFromStream(stream);
    }
    QM_CATCH("CreateFileObjectFromStream()", kClass)
}

const GZipFileType& theGZipFileType()
{
    static const GZipFileType type;
    return type;
}
