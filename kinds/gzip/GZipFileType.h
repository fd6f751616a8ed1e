// The descriptor of the GZip file kind: "Compress UNIX Text File", ".gz". It makes unopened
// GZipFile objects. One static instance, reached through theGZipFileType(); it holds nothing.
#pragma once

#include "datafile/QmFileType.h"

class GZipFileType : public QmFileTypeOf<GZipFileType> {
public:
    GZipFileType() = default;
    ~GZipFileType() override;

    // The kind's answers; field types A Y B L D I N S @ T U W.
    // CreateFileObjectFromStream ends in the file's "GZipFile is not streamable".
    static const QmFileKindTexts& Texts();
};

const GZipFileType& theGZipFileType();
