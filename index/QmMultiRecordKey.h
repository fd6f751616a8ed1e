// The Multi record key: one owned component key per field, in field-list order. Deleting the key
// deletes its components; copying clones them. Its forms are the components' forms one after
// another (no count); its comparisons go component by component and do not ignore case. Dump
// appends "( ", each component's dump and ", ", the last ", " becoming " )" ("()" without
// components). Failures raise QmException, class "QmMultiRecordKey".
#pragma once

#include "foundation/QmPointerVector.h"
#include "index/QmRecordKey.h"

class QmMultiRecordKey : public QmRecordKey {
public:
    using Components = QmPointerVector<QmRecordKey, QmVector<QmRecordKey*>>;

    // The components are Extract of each field in order.
    QmMultiRecordKey(const QmRecord& record, const QmFieldNumberList& fields);
    QmMultiRecordKey(const QmMultiRecordKey& other);
    ~QmMultiRecordKey() override;

    bool IsLess(const QmRecordKey& other) const override;
    bool IsEqual(const QmRecordKey& other) const override;
    QmRecordKey* Clone() const override;
    void GetComparableKey(void* out) const override;
    QmShort GetComparableKeyLength() const override;
    void GetValue(void* out) const override;
    // Needs exactly one component.
    void GetValue(QmRecord& record, QmUShort uwField) const override;
    void GetValue(QmRecord& record, const QmFieldNumberList& fields) const override;
    QmShort GetLength() const override;
    void Read(QmInputStreamInterface& in) override;
    void SetComparableKey(const void* in) override;
    void SetValue(const void* in) override;
    // Replaces all components by the one key of the field.
    void SetValue(const QmRecord& record, QmUShort uwField) override;
    void SetValue(const QmRecord& record, const QmFieldNumberList& fields) override;
    void Write(QmOutputStreamInterface& out) const override;
    void Dump(QmString& out) const override;

    // The first component position whose components differ; the count when all are equal.
    // Different counts, or components of different kinds, raise.
    QmULong FindFirstNotEqual(const QmMultiRecordKey& other) const;
    const Components& GetComponents() const { return m_components; }

private:
    Components m_components;
};
