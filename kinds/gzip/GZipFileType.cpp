/*
 * Describes the kind to the library through one constant table, whose factory function makes file
 * objects with a null name, so nothing is opened until Open() is called.
 */
#include "kinds/gzip/GZipFileType.h"

#include "kinds/gzip/GZipFile.h"
#include "records/QmFieldType.h"

namespace {

QmFile* NewFile()
{
    return new GZipFile(nullptr, QM_IO_READ, nullptr, nullptr);
}

// The closing '\0' ends the list, as no length travels with it.
const char kFieldTypes[] = {QM_ALPHA_FLD,  QM_BINARY_FLD, QM_BLOB_FLD,  QM_BOOLEAN_FLD, QM_DATE_FLD,
                            QM_LONG_FLD,   QM_NUMBER_FLD, QM_SHORT_FLD, QM_STAMP_FLD,   QM_TIME_FLD,
                            QM_USHORT_FLD, QM_ULONG_FLD,  '\0'};

}  // namespace

GZipFileType::~GZipFileType() = default;

const QmFileKindTexts& GZipFileType::Texts()
{
    static const QmFileKindTexts texts = {
        "GZipFileType", "Compress UNIX Text File", GZIP_FILE_EXTENSION, kFieldTypes, true, false,
        &NewFile};
    return texts;
}

const GZipFileType& theGZipFileType()
{
    static const GZipFileType type;
    return type;
}
