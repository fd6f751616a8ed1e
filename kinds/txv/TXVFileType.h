// The descriptor of the TXV file kind: "Flat ASCII Text File (variable-length lines)", ".txv". It
// makes unopened TXVFile objects (read-only open flags). One static instance, reached through
// theTXVFileType(); it holds nothing.
#pragma once

#include "datafile/QmFileType.h"

class TXVFileType : public QmFileTypeOf<TXVFileType> {
public:
    TXVFileType() = default;
    ~TXVFileType() override;

    // The kind's answers; field types A Y L D I N S @ T U W.
    // CreateFileObjectFromStream ends in the file's "TXVFile is not streamable".
    static const QmFileKindTexts& Texts();
};

const TXVFileType& theTXVFileType();
