/*
 * Supplies the descriptor through which code that only knows QmFileType gets at the PAD clustered
 * kind: its texts, its field types and new file objects. Apart from the shared instance at the end
 * it keeps no state, so the methods may be called in any order. Failures pass through QM_CATCH
 * under this class's name.
 */
#include "kinds/pad/PADFileClusteredType.h"

#include "foundation/QmException.h"
#include "kinds/pad/PADFileClustered.h"
#include "records/QmFieldType.h"

namespace {

const char* const kClass = "PADFileClusteredType";

}  // namespace

PADFileClusteredType::~PADFileClusteredType() = default;

QmFileType* PADFileClusteredType::Clone() const
{
    QM_TRY
    {
        return new PADFileClusteredType(*this);
    }
    QM_CATCH("Clone()", kClass)
}

// The letters form the outer loop, so the result follows their order here and not the table's.
// Entries are added behind what the vector already holds, and they point into the shared table, so
// the caller must not delete them.
void PADFileClusteredType::GetSupportedFieldTypes(QmVector<const QmFieldType*>& types) const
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

const char* PADFileClusteredType::GetDescription() const
{
    return "PAD File - Clustered";
}

const char* PADFileClusteredType::GetExtension() const
{
    return PAD_FILE_EXTENSION;
}

QmFile* PADFileClusteredType::CreateFileObject() const
{
    QM_TRY
    {
        return new PADFileClustered(nullptr, QM_IO_READ, nullptr);
    }
    QM_CATCH("CreateFileObject()", kClass)
}

QmFile* PADFileClusteredType::CreateFileObjectFromStream(QmInputStreamInterface& stream) const
{
    QM_TRY
    {
        return CreateFromStream(stream);
    }
    QM_CATCH("CreateFileObjectFromStream()", kClass)
}

const PADFileClusteredType& thePADFileClusteredType()
{
    // Built at the first call and then kept to the end of the program, so the reference may be
    // stored.
    static const PADFileClusteredType type;
    return type;
}
