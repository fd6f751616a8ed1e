// The descriptor of a file kind: names the kind, lists the field types it can store and makes
// empty file objects of it. Each kind owns exactly one static descriptor, never changed after
// construction; descriptors hold nothing and own nothing. Objects made by Clone,
// CreateFileObject and CreateFileObjectFromStream belong to the caller.
#pragma once

#include "foundation/QmVector.h"

class QmFieldType;
class QmFile;
class QmInputStreamInterface;

class QmFileType {
public:
    virtual ~QmFileType();

    virtual QmFileType* Clone() const = 0;
    // Appends, in the kind's fixed order, pointers into the field-type table; the vector is not
    // cleared first and owns nothing.
    virtual void GetSupportedFieldTypes(QmVector<const QmFieldType*>& types) const = 0;
    virtual const char* GetDescription() const = 0;
    // The data-file extension with its leading dot.
    virtual const char* GetExtension() const = 0;
    // Two constant answers per kind; nothing in the library asks them.
    virtual bool GetFirstCapability() const = 0;
    virtual bool GetSecondCapability() const = 0;
    // A new, closed file object of the kind.
    virtual QmFile* CreateFileObject() const = 0;
    // A new file object read from the stream by the kind's own reader. Every kind's reader
    // refuses, so this ends in that refusal; the new object is deleted first.
    virtual QmFile* CreateFileObjectFromStream(QmInputStreamInterface& stream) const = 0;

protected:
    QmFileType() = default;
    QmFileType(const QmFileType&) = default;
    QmFileType& operator=(const QmFileType&) = default;

    // The common body of CreateFileObjectFromStream: CreateFileObject, then its Read, deleting
    // the object when the read fails.
    QmFile* CreateFromStream(QmInputStreamInterface& stream) const;
};
