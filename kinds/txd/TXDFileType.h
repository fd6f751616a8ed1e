// The descriptor of the TXD file kind: "Flat (column based) ASCII Text File", ".txd". It makes
// unopened TXDFile objects (read-only open flags, no password). One static instance, reached
// through theTXDFileType(); it holds nothing.
#pragma once

#include "datafile/QmFileType.h"

class TXDFileType : public QmFileType {
public:
    TXDFileType() = default;
    ~TXDFileType() override;

    QmFileType* Clone() const override;
    // A Y B L D I N S @ T U W. Binary is listed although TXD records refuse Binary values.
    void GetSupportedFieldTypes(QmVector<const QmFieldType*>& types) const override;
    const char* GetDescription() const override;
    const char* GetExtension() const override;
    bool GetFirstCapability() const override { return true; }
    bool GetSecondCapability() const override { return false; }
    QmFile* CreateFileObject() const override;
    // Ends in the file's "TXDFile is not streamable".
    QmFile* CreateFileObjectFromStream(QmInputStreamInterface& stream) const override;
};

const TXDFileType& theTXDFileType();
