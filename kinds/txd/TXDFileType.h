// The descriptor of the TXD file kind: "Flat (column based) ASCII Text File", ".txd". It makes
// unopened TXDFile objects (read-only open flags, no password). One static instance, reached
// through theTXDFileType(); it holds nothing.
#pragma once

#include "datafile/QmFileType.h"

class TXDFileType : public QmFileTypeOf<TXDFileType> {
public:
    TXDFileType() = default;
    ~TXDFileType() override;

    // The kind's answers; field types A Y B L D I N S @ T U W. Binary is listed although TXD records refuse Binary values.
    // CreateFileObjectFromStream ends in the file's "TXDFile is not streamable".
    static const QmFileKindTexts& Texts();
};

const TXDFileType& theTXDFileType();
