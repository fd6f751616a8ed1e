// The descriptor of the TXV file kind: "Flat ASCII Text File (variable-length lines)", ".txv". It
// makes unopened TXVFile objects (read-only open flags). One static instance, reached through
// theTXVFileType(); it holds nothing.
#pragma once

#include "datafile/QmFileType.h"

class TXVFileType : public QmFileType {
public:
    TXVFileType() = default;
    ~TXVFileType() override;

    QmFileType* Clone() const override;
    // A Y L D I N S @ T U W.
    void GetSupportedFieldTypes(QmVector<const QmFieldType*>& types) const override;
    const char* GetDescription() const override;
    const char* GetExtension() const override;
    bool GetFirstCapability() const override { return true; }
    bool GetSecondCapability() const override { return false; }
    QmFile* CreateFileObject() const override;
    // Ends in the file's "TXVFile is not streamable".
    QmFile* CreateFileObjectFromStream(QmInputStreamInterface& stream) const override;
};

const TXVFileType& theTXVFileType();
