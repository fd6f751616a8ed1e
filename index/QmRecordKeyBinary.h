// The Binary record key: length bytes in a QmResizableChunk. Value form, comparable key and
// stream form are the bytes unchanged; Dump appends "B:0x" and two upper-case hexadecimal digits
// per byte. Keys of different lengths compare over the shorter length first, the shorter first
// when that part is equal.
#pragma once

#include "foundation/QmResizableChunk.h"
#include "index/QmRecordKey.h"

class QmRecordKeyBinary : public QmRecordKey {
public:
    static constexpr QmShort MAX_LENGTH = 32767;

    // A length below 0 is refused; null bytes give zero bytes.
    QmRecordKeyBinary(QmShort wLength, const void* pBytes);
    // The key of a Binary field: its length, and its bytes.
    QmRecordKeyBinary(const QmRecord& record, QmUShort uwField);
    QmRecordKeyBinary(const QmRecordKeyBinary& other);
    ~QmRecordKeyBinary() override;

    bool IsLess(const QmRecordKey& other) const override;
    bool IsEqual(const QmRecordKey& other) const override;
    QmRecordKey* Clone() const override;
    void GetComparableKey(void* out) const override;
    QmShort GetComparableKeyLength() const override;
    void GetValue(void* out) const override;
    void GetValue(QmRecord& record, QmUShort uwField) const override;
    void GetValue(QmRecord& record, const QmFieldNumberList& fields) const override;
    QmShort GetLength() const override;
    void Read(QmInputStreamInterface& in) override;
    void SetComparableKey(const void* in) override;
    void SetValue(const void* in) override;
    void SetValue(const QmRecord& record, QmUShort uwField) override;
    void SetValue(const QmRecord& record, const QmFieldNumberList& fields) override;
    void Write(QmOutputStreamInterface& out) const override;
    void Dump(QmString& out) const override;

    const unsigned char* GetBytes() const;

private:
    int Compare(const QmRecordKeyBinary& other) const;
    unsigned char* Bytes();

    QmResizableChunk m_bytes;
};
