/*
 * Describes the fixed-column text file kind through one table of texts, field types, flags and a
 * factory pointer, and hands out one shared descriptor object. Both are function-local statics,
 * built on the first call.
 */
#include "kinds/txd/TXDFileType.h"

#include "kinds/txd/TXDFile.h"
#include "records/QmFieldType.h"

namespace {

QmFile* NewFile()
{
    return new TXDFile(nullptr, QM_IO_READ, nullptr, nullptr);
}

// The closing '\0' ends the list, so it can be walked like a C string without a count.
const char kFieldTypes[] = {QM_ALPHA_FLD,  QM_BINARY_FLD, QM_BLOB_FLD,  QM_BOOLEAN_FLD, QM_DATE_FLD,
                            QM_LONG_FLD,   QM_NUMBER_FLD, QM_SHORT_FLD, QM_STAMP_FLD,   QM_TIME_FLD,
                            QM_USHORT_FLD, QM_ULONG_FLD,  '\0'};

}  // namespace

TXDFileType::~TXDFileType() = default;

const QmFileKindTexts& TXDFileType::Texts()
{
    static const QmFileKindTexts texts = {"TXDFileType",
                                          "Flat (column based) ASCII Text File",
                                          TXD_FILE_EXTENSION,
                                          kFieldTypes,
                                          true,
                                          false,
                                          &NewFile};
    return texts;
}

const TXDFileType& theTXDFileType()
{
    static const TXDFileType type;
    return type;
}
