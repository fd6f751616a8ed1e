// The descriptor of the PAD clustered file kind: "PAD File - Clustered", ".qmf". It makes
// unopened PADFileClustered objects (no name, read-only open flags). One static instance, reached
// through thePADFileClusteredType(); it holds nothing.
#pragma once

#include "datafile/QmFileType.h"

class PADFileClusteredType : public QmFileType {
public:
    PADFileClusteredType() = default;
    ~PADFileClusteredType() override;

    QmFileType* Clone() const override;
    // A Y B L D I N S @ T U W.
    void GetSupportedFieldTypes(QmVector<const QmFieldType*>& types) const override;
    const char* GetDescription() const override;
    const char* GetExtension() const override;
    bool GetFirstCapability() const override { return true; }
    bool GetSecondCapability() const override { return false; }
    QmFile* CreateFileObject() const override;
    // Ends in the file's "PADFileClustered is not streamable".
    QmFile* CreateFileObjectFromStream(QmInputStreamInterface& stream) const override;
};

const PADFileClusteredType& thePADFileClusteredType();
