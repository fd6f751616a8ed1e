/*
 * Holds the shared bodies behind the descriptor templates: two work from a kind's texts alone,
 * while the third reaches the kind through the virtual CreateFileObject.
 */
#include "datafile/QmFileType.h"

#include <memory>

#include "datafile/QmFile.h"
#include "foundation/QmException.h"
#include "records/QmFieldType.h"

QmFileType::~QmFileType() = default;

// The unique_ptr owns the new object until Read returns, so only a completely read one is released
// to the caller.
QmFile* QmFileType::CreateFromStream(QmInputStreamInterface& stream) const
{
    QM_TRY
    {
        std::unique_ptr<QmFile> pFile(CreateFileObject());
        pFile->Read(stream);
        return pFile.release();
    }
    QM_CATCH("CreateFileObjectFromStream()", "QmFileType")
}

void AppendFieldTypes(QmVector<const QmFieldType*>& types, const QmFileKindTexts& texts)
{
    QM_TRY
    {
        const QmFieldType* pTable = theFieldTypeTable();
        for (const char* pType = texts.pFieldTypes; *pType != '\0'; ++pType) {
            // The outer loop runs over the kind's codes, so the result follows their order and not
            // the table's; a code missing from the table adds nothing.
            for (int i = 0; i < QM_FIELD_TYPE_COUNT; ++i) {
                if (pTable[i].GetType() == *pType)
                    types.push_back(pTable + i);
            }
        }
    }
    QM_CATCH("GetSupportedFieldTypes()", texts.pClassName)
}

QmFile* NewFileObject(const QmFileKindTexts& texts)
{
    QM_TRY
    {
        return texts.pNewFile();
    }
    QM_CATCH("CreateFileObject()", texts.pClassName)
}
