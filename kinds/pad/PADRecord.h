// The record of the PAD clustered kind: one fixed-length byte image, the form in which a record
// lies in a leaf of the data file (kinds/pad/PADClusteredProvider.h) byte for byte.
//
// Image layout: the fields at consecutive byte offsets from 0 in field order, then one blank bit
// per field. Per type (integers little-endian): A the text, NUL-padded when shorter than the
// field, no terminator when it fills it; Y the raw bytes; B max(length, 5) bytes: byte 0 the
// inline length a, then a bytes of value, or, when a is 0, bytes 1 to 4 the value's id in the
// BLOB file (0: empty); L 1 byte (0 false); D 4, the day number (0001-01-01 = 1); I, W 4; S, U 2;
// N, $ 8, an IEEE double; T 9, the digits HHMMSSmmm; @ 17, the timestamp's digits. With r the
// largest byte offset + length and n fields, the blank bits take (n - 1) / 8 + 1 bytes at offset
// r: field i owns bit 0x80 >> (i % 8) of byte i / 8, set when the field has a value. The image is
// r + (n - 1) / 8 + 1 bytes long. An image of an older leaf format may carry unused bytes at its
// end (AddUselessBytes).
//
// The record owns its image; the field list and the BLOB file are the file's. Every access to
// the image is range-checked. Failures raise QmException, class "PADRecord" (the field index
// check "QmVector").
#pragma once

#include <vector>

#include "foundation/QmResizableChunk.h"
#include "foundation/QmTypes.h"
#include "foundation/QmVector.h"
#include "records/QmFileRecord.h"

class PADRecord : public QmFileRecord {
public:
    // An all-blank image of ulBufferLength bytes (zeros), with the field offsets taken from the
    // fields.
    PADRecord(QmFieldList* pFields, QmBlobFile* pBlobFile, QmULong ulBufferLength);
    PADRecord(const PADRecord& other) = default;
    PADRecord& operator=(const PADRecord& other) = default;
    ~PADRecord() override;

    PADRecord* Clone() const override;
    // The whole image 0: every field blank.
    void Clear() override;

    void GetAlpha(QmUShort uwFieldIndex, char* buffer, QmULong ulSize, bool bTrim) const override;
    void GetBinary(QmUShort uwFieldIndex, void* buffer) const override;
    bool GetBoolean(QmUShort uwFieldIndex) const override;
    // A day number of 0 gives the blank date.
    void GetDate(QmUShort uwFieldIndex, QmDate& date) const override;
    bool GetIsBlank(QmUShort uwFieldIndex) const override;
    QmLong GetLong(QmUShort uwFieldIndex) const override;
    double GetNumber(QmUShort uwFieldIndex) const override;
    QmShort GetShort(QmUShort uwFieldIndex) const override;
    // The date part is 0001-01-01; nine zero bytes give the blank time.
    void GetTime(QmUShort uwFieldIndex, QmTime& time) const override;
    // Seventeen zero bytes give the blank timestamp.
    void GetTimestamp(QmUShort uwFieldIndex, QmTimestamp& timestamp) const override;
    QmULong GetUnsignedLong(QmUShort uwFieldIndex) const override;
    QmUShort GetUnsignedShort(QmUShort uwFieldIndex) const override;
    // Every put sets the field's blank bit; PutBlank clears it and zeroes the field.
    void PutAlpha(QmUShort uwFieldIndex, const char* sText) override;
    void PutBinary(QmUShort uwFieldIndex, const void* pBytes) override;
    void PutBlank(QmUShort uwFieldIndex) override;
    void PutBoolean(QmUShort uwFieldIndex, bool bValue) override;
    void PutDate(QmUShort uwFieldIndex, const QmDate& date) override;
    void PutLong(QmUShort uwFieldIndex, QmLong lValue) override;
    void PutNumber(QmUShort uwFieldIndex, double dValue) override;
    void PutShort(QmUShort uwFieldIndex, QmShort wValue) override;
    void PutTime(QmUShort uwFieldIndex, const QmTime& time) override;
    void PutTimestamp(QmUShort uwFieldIndex, const QmTimestamp& timestamp) override;
    void PutUnsignedLong(QmUShort uwFieldIndex, QmULong ulValue) override;
    void PutUnsignedShort(QmUShort uwFieldIndex, QmUShort uwValue) override;
    // An inline value, or the BLOB file's value of the stored id (empty for id 0).
    void GetBLOB(QmUShort uwFieldIndex, QmBlob& blob) const override;
    // Empty: PutBlank. Below 256 bytes and below the field's length: inline. Otherwise a copy
    // goes to the BLOB file as a new BLOB whose id is stored.
    void PutBLOB(QmUShort uwFieldIndex, const QmBlob* pBlob) override;

    // 0 for an inline value, else the stored id.
    QmLong GetBLOBIndex(QmUShort uwFieldIndex) const override;
    // The image's length in bytes.
    QmULong GetRecordLength() const override { return m_buffer.GetSize(); }
    void SetRawRecord(const void* pImage) override;
    void GetRawRecord(void* pImage) const override;
    // The whole image, a required read, at the stream's position; the password is not used.
    void ReadRecord(QmInputStreamInterface& in, const char* sPassword) override;
    void WriteRecord(QmOutputStreamInterface& out, const char* sPassword) const override;

    // Lengthens the image by n zero bytes at its end; the blank bits stay where they are.
    void AddUselessBytes(QmULong ulCount);

    const unsigned char* GetImage() const
    {
        return reinterpret_cast<const unsigned char*>(m_buffer.GetData());
    }
    unsigned char* GetImage() { return reinterpret_cast<unsigned char*>(m_buffer.GetData()); }
    QmULong GetBlankOffset() const { return m_blankOffset; }

    // The bytes a field of the type takes in the image, -1 for a type letter the kind cannot
    // store.
    static QmLong GetTypeLength(char cType, QmLong lFieldLength);
    // The image length of the fields as laid out: largest offset + length, then the blank bits.
    static QmULong CalculateBufferLength(const QmFieldList& fields);

private:
    // The bytes of a field whose type length is known, when both that length and ulWidth bytes
    // from its offset lie inside the image; null otherwise, for the checked roads to refuse.
    const unsigned char* InPlace(QmUShort uwFieldIndex, QmULong ulWidth) const
    {
        if (uwFieldIndex >= m_lengths.size() || uwFieldIndex >= m_offsets.size())
            return nullptr;
        const QmLong lLength = m_lengths[uwFieldIndex];
        const QmULong ulAt = m_offsets.begin()[uwFieldIndex];
        const QmULong ulSize = m_buffer.GetSize();
        if (lLength < 0 || ulAt >= ulSize || static_cast<QmULong>(lLength) > ulSize - ulAt ||
            ulWidth > ulSize - ulAt)
            return nullptr;
        return reinterpret_cast<const unsigned char*>(m_buffer.GetData()) + ulAt;
    }
    // FieldBytes for a read, its in-place answer given in line. The checked road's length comes
    // through a copy, so that the in-place one stays in a register.
    const unsigned char* ReadBytes(QmUShort uwFieldIndex, QmLong& lLength) const
    {
        if (const unsigned char* bytes = InPlace(uwFieldIndex, 0)) {
            lLength = m_lengths[uwFieldIndex];
            return bytes;
        }
        QmLong lChecked = 0;
        const unsigned char* bytes = FieldBytes(uwFieldIndex, &lChecked);
        lLength = lChecked;
        return bytes;
    }
    // The field's bytes, checked to lie inside the image; the field number is checked too.
    unsigned char* FieldBytes(QmUShort uwFieldIndex, QmLong* pLength = nullptr);
    const unsigned char* FieldBytes(QmUShort uwFieldIndex, QmLong* pLength = nullptr) const;
    // The field's bytes for a put; the field's blank bit is set.
    unsigned char* PutBytes(QmUShort uwFieldIndex, QmLong* pLength = nullptr);
    void SetBlankBit(QmUShort uwFieldIndex, bool bHasValue);

    QmResizableChunk m_buffer;
    QmVector<QmULong> m_offsets;
    // The bytes of each field's type, -1 for a field the record cannot hold.
    std::vector<QmLong> m_lengths;
    // Where the blank bits start in the image.
    QmULong m_blankOffset = 0;
};
