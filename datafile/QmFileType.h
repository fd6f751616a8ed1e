// The descriptor of a file kind: names the kind, lists the field types it can store and makes
// empty file objects of it. Each kind owns exactly one static descriptor, never changed after
// construction; descriptors hold nothing and own nothing. Objects made by Clone,
// CreateFileObject and CreateFileObjectFromStream belong to the caller.
#pragma once

#include "foundation/QmException.h"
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

// What a concrete kind's descriptor answers; every member points at static data or code.
struct QmFileKindTexts {
    const char* pClassName;  // names the descriptor in exception call paths
    const char* pDescription;
    const char* pExtension;
    const char* pFieldTypes;  // the supported type codes in the kind's order, NUL-ended
    bool bFirstCapability;
    bool bSecondCapability;
    QmFile* (*pNewFile)();  // a new, closed file object of the kind
};

// The shared body of the concrete kinds' descriptors: Kind derives from QmFileTypeOf<Kind> and
// names its answers through a static Texts(); the descriptor itself still holds nothing.
template <class Kind>
class QmFileTypeOf : public QmFileType {
public:
    QmFileType* Clone() const override;
    void GetSupportedFieldTypes(QmVector<const QmFieldType*>& types) const override
    {
        AppendFieldTypes(types, Kind::Texts());
    }
    const char* GetDescription() const override { return Kind::Texts().pDescription; }
    const char* GetExtension() const override { return Kind::Texts().pExtension; }
    bool GetFirstCapability() const override { return Kind::Texts().bFirstCapability; }
    bool GetSecondCapability() const override { return Kind::Texts().bSecondCapability; }
    QmFile* CreateFileObject() const override { return NewFileObject(Kind::Texts()); }
    QmFile* CreateFileObjectFromStream(QmInputStreamInterface& stream) const override;

protected:
    QmFileTypeOf() = default;
    QmFileTypeOf(const QmFileTypeOf&) = default;
    QmFileTypeOf& operator=(const QmFileTypeOf&) = default;
};

// The bodies behind QmFileTypeOf, framed under the kind's own class name.
void AppendFieldTypes(QmVector<const QmFieldType*>& types, const QmFileKindTexts& texts);
QmFile* NewFileObject(const QmFileKindTexts& texts);

template <class Kind>
QmFileType* QmFileTypeOf<Kind>::Clone() const
{
    QM_TRY
    {
        return new Kind(static_cast<const Kind&>(*this));
    }
    QM_CATCH("Clone()", Kind::Texts().pClassName)
}

template <class Kind>
QmFile* QmFileTypeOf<Kind>::CreateFileObjectFromStream(QmInputStreamInterface& stream) const
{
    QM_TRY
    {
        return CreateFromStream(stream);
    }
    QM_CATCH("CreateFileObjectFromStream()", Kind::Texts().pClassName)
}
