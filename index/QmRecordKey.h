// A record key: a typed value taken from one or more fields of a record. A key compares with a
// key of the same kind (another kind fails with std::bad_cast), turns itself into a comparable
// byte string whose memcmp order is the key order, writes its value back into record fields and
// reads and writes itself on a stream. The kinds (each in its own header) are Alpha, Binary,
// Date, the numeric kinds and the Multi key over several fields.
//
// Forms of a key: the value form (GetValue/SetValue of a buffer, GetLength bytes, host order, as
// the record's value form of its field type), the comparable key (GetComparableKeyLength bytes,
// most significant byte first) and the stream form (little-endian). The factories return new
// keys that the caller owns. Failures raise QmException, class "QmRecordKey" unless said
// otherwise; every operation adds its call-path entry.
#pragma once

#include "foundation/QmTypes.h"
#include "foundation/QmVector.h"

class QmInputStreamInterface;
class QmOutputStreamInterface;
class QmRecord;
class QmString;

// The fields a key is taken from, by 0-based field number, in key order.
using QmFieldNumberList = QmVector<QmUShort>;

class QmRecordKey {
public:
    QmRecordKey() = default;
    QmRecordKey(const QmRecordKey&) = default;
    QmRecordKey& operator=(const QmRecordKey&) = delete;
    virtual ~QmRecordKey();

    virtual bool IsLess(const QmRecordKey& other) const = 0;
    virtual bool IsEqual(const QmRecordKey& other) const = 0;
    // Letter case ignored; every kind but Alpha forwards to IsLess and IsEqual.
    virtual bool IsLessIgnoreCase(const QmRecordKey& other) const;
    virtual bool IsEqualIgnoreCase(const QmRecordKey& other) const;
    virtual QmRecordKey* Clone() const = 0;
    virtual void GetComparableKey(void* out) const = 0;
    virtual QmShort GetComparableKeyLength() const = 0;
    virtual void GetValue(void* out) const = 0;
    virtual void GetValue(QmRecord& record, QmUShort uwField) const = 0;
    // The base form stores into the list's first field.
    virtual void GetValue(QmRecord& record, const QmFieldNumberList& fields) const;
    virtual QmShort GetLength() const = 0;
    virtual void Read(QmInputStreamInterface& in) = 0;
    virtual void SetComparableKey(const void* in) = 0;
    virtual void SetValue(const void* in) = 0;
    // A blank field gives the value its value form has when blank (the record's GetField), so
    // a key taken from a record equals one set from that record's value form.
    virtual void SetValue(const QmRecord& record, QmUShort uwField) = 0;
    // The base form takes the list's first field.
    virtual void SetValue(const QmRecord& record, const QmFieldNumberList& fields);
    virtual void Write(QmOutputStreamInterface& out) const = 0;
    // Appends a readable form.
    virtual void Dump(QmString& out) const = 0;

    // The key of one field, of the kind its type letter gives, holding the record's value.
    static QmRecordKey* Extract(const QmRecord& record, QmUShort uwField);
    // One field: as above; all fields Alpha or all Binary: the consolidated key, without value;
    // otherwise a Multi key of the fields' keys.
    static QmRecordKey* Extract(const QmRecord& record, const QmFieldNumberList& fields);
    // One Alpha or Binary key spanning the fields of the list, or null when they are not all 'A'
    // or all 'Y'. A total length beyond what a key holds is refused.
    static QmRecordKey* GetConsolidatedKey(const QmRecord& record, const QmFieldNumberList& fields);
    // An empty key of a type letter; the length counts for Alpha and Binary only ('S' gives the
    // signed short kind).
    static QmRecordKey* Instantiate(char cType, QmShort wLength);
};
