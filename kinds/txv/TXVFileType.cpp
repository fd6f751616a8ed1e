/*
 * Describes the kind through a single static table that joins its names, extension, accepted field
 * types and the factory for unopened files.
 */
#include "kinds/txv/TXVFileType.h"

#include "kinds/txv/TXVFile.h"
#include "records/QmFieldType.h"

namespace {

QmFile* NewFile()
{
    // With a null name the constructor does not call Open.
    return new TXVFile(nullptr, QM_IO_READ, nullptr, nullptr);
}

// The closing NUL ends the list, so it must stay last when a type is added.
const char kFieldTypes[] = {QM_ALPHA_FLD, QM_BINARY_FLD, QM_BOOLEAN_FLD, QM_DATE_FLD,
                            QM_LONG_FLD,  QM_NUMBER_FLD, QM_SHORT_FLD,   QM_STAMP_FLD,
                            QM_TIME_FLD,  QM_USHORT_FLD, QM_ULONG_FLD,   '\0'};

}  // namespace

TXVFileType::~TXVFileType() = default;

const QmFileKindTexts& TXVFileType::Texts()
{
    static const QmFileKindTexts texts = {"TXVFileType",
                                          "Flat ASCII Text File (variable-length lines)",
                                          TXV_FILE_EXTENSION,
                                          kFieldTypes,
                                          true,
                                          false,
                                          &NewFile};
    return texts;
}

const TXVFileType& theTXVFileType()
{
    // Built on the first call, so it can be used during static initialisation elsewhere.
    static const TXVFileType type;
    return type;
}
