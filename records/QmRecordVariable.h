// A record that also holds BLOB values ('B' fields): adds the BLOB get and put operations to
// QmRecord and the B case of the field-value exchange. No data of its own.
#pragma once

#include "records/QmRecord.h"

class QmBlob;

class QmRecordVariable : public QmRecord {
public:
    QmRecordVariable() = default;
    QmRecordVariable(const QmRecordVariable&) = default;
    QmRecordVariable& operator=(const QmRecordVariable&) = default;
    ~QmRecordVariable() override;

    void RetrieveFieldValue(QmUShort uwFieldIndex, QmFieldValue& value) const override;
    void PutFieldValue(QmUShort uwFieldIndex, const QmFieldValue& value) override;
    // The BLOB's bytes into blob.
    virtual void GetBLOB(QmUShort uwFieldIndex, QmBlob& blob) const = 0;
    // Stores a copy of the bytes; the caller keeps its object, which must not be null.
    virtual void PutBLOB(QmUShort uwFieldIndex, const QmBlob* pBlob) = 0;
};
