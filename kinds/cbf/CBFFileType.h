// The descriptor of the CBF file kind: "VRAX Compressed Binary File", ".cbf". It makes unopened
// CBFFile objects (no name, read-only open flags, data start 0). One static instance, reached
// through theCBFFileType(); it holds nothing.
#pragma once

#include "datafile/QmFileType.h"

class CBFFileType : public QmFileType {
public:
    CBFFileType() = default;
    ~CBFFileType() override;

    QmFileType* Clone() const override;
    // A Y I N S U W.
    void GetSupportedFieldTypes(QmVector<const QmFieldType*>& types) const override;
    const char* GetDescription() const override;
    const char* GetExtension() const override;
    bool GetFirstCapability() const override { return true; }
    bool GetSecondCapability() const override { return true; }
    QmFile* CreateFileObject() const override;
    // Ends in the file's "CBFFile is not streamable".
    QmFile* CreateFileObjectFromStream(QmInputStreamInterface& stream) const override;
};

const CBFFileType& theCBFFileType();
