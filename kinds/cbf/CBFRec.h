// The record of a CBF file: RecordLength bytes in which every number is big-endian, so the
// bytes are the same on every machine:
//   N, and I, W where a structure file gives them bits: one 32-bit word at the byte offset (N is
//     the value times the field's Divisor, truncated toward zero, in two's complement);
//   S, U: the field's NumberOfBits bits from its StartingBit (1 = most significant) of the 16-bit
//     word at the byte offset, unsigned; the word's other bits belong to other bit strings;
//   A: Length bytes of text, NUL-padded when shorter; Y: Length raw bytes.
// Boolean, Date, Time, Timestamp and Blob values are refused. No field is ever blank.
//
// Every access checks that the field's bytes (and bits) lie inside the record, so a field list
// that does not fit the record length is refused rather than read past. A refused put leaves
// the bytes as they were. The record owns its bytes; the field list and the user bit-field
// vector are the file's (the vector is carried into copies, never read). Failures raise
// QmException, class "CBFRec" (the field index check "QmVector").
#pragma once

#include "foundation/QmResizableChunk.h"
#include "foundation/QmTypes.h"
#include "foundation/QmVector.h"
#include "kinds/cbf/CBFBits.h"
#include "records/QmFileRecord.h"

class CBFField;

class CBFRec : public QmFileRecord {
public:
    // wRecordLength zero bytes; a negative length is refused.
    CBFRec(QmFieldList* pFields, QmShort wRecordLength, const QmVector<CBFBits>* pUserBitFields);
    CBFRec(const CBFRec& other) = default;
    CBFRec& operator=(const CBFRec& other) = default;
    ~CBFRec() override;

    CBFRec* Clone() const override;
    // Every byte 0.
    void Clear() override;

    // "Invalid (null) parameter", "Buffer too small" (ulSize below Length). The Length bytes,
    // then a NUL only when there is room. bTrim removes bytes up to 0x20 at both ends of the
    // text found within the buffer, and ends it with a NUL when that leaves room.
    void GetAlpha(QmUShort uwFieldIndex, char* buffer, QmULong ulSize, bool bTrim) const override;
    void GetBinary(QmUShort uwFieldIndex, void* buffer) const override;
    bool GetBoolean(QmUShort uwFieldIndex) const override;
    void GetDate(QmUShort uwFieldIndex, QmDate& date) const override;
    bool GetIsBlank(QmUShort uwFieldIndex) const override;
    QmLong GetLong(QmUShort uwFieldIndex) const override;
    // The word as a signed integer, divided by the Divisor when it is not 0.
    double GetNumber(QmUShort uwFieldIndex) const override;
    // The bit string as an unsigned number, returned as 16 bits (a 16-bit 0xFFFF reads -1).
    QmShort GetShort(QmUShort uwFieldIndex) const override;
    void GetTime(QmUShort uwFieldIndex, QmTime& time) const override;
    void GetTimestamp(QmUShort uwFieldIndex, QmTimestamp& timestamp) const override;
    QmULong GetUnsignedLong(QmUShort uwFieldIndex) const override;
    QmUShort GetUnsignedShort(QmUShort uwFieldIndex) const override;
    // A shorter text is written with NULs after it; a longer one is cut to Length bytes.
    void PutAlpha(QmUShort uwFieldIndex, const char* sText) override;
    void PutBinary(QmUShort uwFieldIndex, const void* pBytes) override;
    // N, $, I, W, S, U take 0, A and Y all zero bytes (empty text); any other type raises
    // "Invalid field type".
    void PutBlank(QmUShort uwFieldIndex) override;
    void PutBoolean(QmUShort uwFieldIndex, bool bValue) override;
    void PutDate(QmUShort uwFieldIndex, const QmDate& date) override;
    void PutLong(QmUShort uwFieldIndex, QmLong lValue) override;
    // The value times the Divisor (when not 0) must lie in the 32-bit range, else "Number out
    // of range"; stored truncated toward zero. Word puts (PutNumber, PutLong, PutUnsignedLong)
    // refuse fields that are not N, $, I or W with "Invalid field type".
    void PutNumber(QmUShort uwFieldIndex, double dValue) override;
    // 0 to 2^NumberOfBits - 1, else "Number out of range".
    void PutShort(QmUShort uwFieldIndex, QmShort wValue) override;
    void PutTime(QmUShort uwFieldIndex, const QmTime& time) override;
    void PutTimestamp(QmUShort uwFieldIndex, const QmTimestamp& timestamp) override;
    void PutUnsignedLong(QmUShort uwFieldIndex, QmULong ulValue) override;
    void PutUnsignedShort(QmUShort uwFieldIndex, QmUShort uwValue) override;
    // Refused: "CBFFiles do not support BLOB fields".
    void GetBLOB(QmUShort uwFieldIndex, QmBlob& blob) const override;
    void PutBLOB(QmUShort uwFieldIndex, const QmBlob* pBlob) override;
    QmLong GetBLOBIndex(QmUShort uwFieldIndex) const override;

    QmULong GetRecordLength() const override { return m_bytes.GetSize(); }
    void SetRawRecord(const void* pImage) override;
    void GetRawRecord(void* pImage) const override;
    // Exactly the record length in bytes, a required read; the password is not used.
    void ReadRecord(QmInputStreamInterface& in, const char* sPassword) override;
    void WriteRecord(QmOutputStreamInterface& out, const char* sPassword) const override;

    const unsigned char* GetBytes() const
    {
        return reinterpret_cast<const unsigned char*>(m_bytes.GetData());
    }
    const QmVector<CBFBits>* GetUserBitFields() const { return m_userBitFields; }

private:
    // The field's CBF attributes (0 for a plain QmField) and its first byte, after checking
    // that ulWidth bytes from its offset lie inside the record.
    struct Place {
        const QmField* pField;
        const CBFField* pCBF;
        QmULong ulOffset;
    };
    Place Locate(QmUShort uwFieldIndex, QmULong ulWidth) const;
    // The field's Length bytes.
    Place LocateText(QmUShort uwFieldIndex) const;
    // The 16-bit word of a bit-string field, with its StartingBit and NumberOfBits checked.
    struct BitPlace {
        QmULong ulOffset;
        int iStartingBit;
        int iNumberOfBits;
    };
    BitPlace LocateBits(QmUShort uwFieldIndex) const;
    QmUShort ReadBits(QmUShort uwFieldIndex) const;
    void WriteBits(QmUShort uwFieldIndex, QmULong ulValue, bool bNegative);
    // The word of a word-type field (N, $, I, W) for a put; any other type raises "Invalid
    // field type".
    Place LocateWordForPut(QmUShort uwFieldIndex) const;
    QmUInt ReadWord(QmUShort uwFieldIndex) const;
    void WriteWord(QmUShort uwFieldIndex, QmUInt uiValue);
    unsigned char* Data() { return reinterpret_cast<unsigned char*>(m_bytes.GetData()); }

    QmResizableChunk m_bytes;
    const QmVector<CBFBits>* m_userBitFields;
};
