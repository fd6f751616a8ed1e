/*
 * Describes the CBF kind in one static table that ends in a factory function, so a caller can make
 * a file object knowing only the table.
 */
#include "kinds/cbf/CBFFileType.h"

#include "kinds/cbf/CBFFile.h"
#include "records/QmFieldType.h"

namespace {

QmFile* NewFile()
{
    return new CBFFile(nullptr, QM_IO_READ, nullptr, nullptr, 0);
}

// The closing NUL ends the list when it is read as text.
const char kFieldTypes[] = {QM_ALPHA_FLD, QM_BINARY_FLD, QM_LONG_FLD,  QM_NUMBER_FLD,
                            QM_SHORT_FLD, QM_USHORT_FLD, QM_ULONG_FLD, '\0'};

}  // namespace

CBFFileType::~CBFFileType() = default;

const QmFileKindTexts& CBFFileType::Texts()
{
    static const QmFileKindTexts texts = {
        "CBFFileType", "VRAX Compressed Binary File", CBF_FILE_EXTENSION, kFieldTypes, true, true,
        &NewFile};
    return texts;
}

const CBFFileType& theCBFFileType()
{
    static const CBFFileType type;
    return type;
}
