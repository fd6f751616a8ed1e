// The descriptor of the CBF file kind: "VRAX Compressed Binary File", ".cbf". It makes unopened
// CBFFile objects (no name, read-only open flags, data start 0). One static instance, reached
// through theCBFFileType(); it holds nothing.
#pragma once

#include "datafile/QmFileType.h"

class CBFFileType : public QmFileTypeOf<CBFFileType> {
public:
    CBFFileType() = default;
    ~CBFFileType() override;

    // The kind's answers; field types A Y I N S U W.
    // CreateFileObjectFromStream ends in the file's "CBFFile is not streamable".
    static const QmFileKindTexts& Texts();
};

const CBFFileType& theCBFFileType();
