// The descriptor of the GZip file kind: "Compress UNIX Text File", ".gz". It makes unopened
// GZipFile objects. One static instance, reached through theGZipFileType(); it holds nothing.
#pragma once

#include "datafile/QmFileType.h"

class GZipFileType : public QmFileType {
public:
    GZipFileType() = default;
    ~GZipFileType() override;

    QmFileType* Clone() const override;
    // A Y B L D I N S @ T U W.
    void GetSupportedFieldTypes(QmVector<const QmFieldType*>& types) const override;
    const char* GetDescription() const override;
    const char* GetExtension() const override;
    bool GetFirstCapability() const override { return true; }
    bool GetSecondCapability() const override { return false; }
    QmFile* CreateFileObject() const override;
    // Ends in the file's "GZipFile is not streamable".
    QmFile* CreateFileObjectFromStream(QmInputStreamInterface& stream) const override;
};

const GZipFileType& theGZipFileType();
