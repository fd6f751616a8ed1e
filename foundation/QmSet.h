// A set of record numbers 1..n held as a bit string, one bit per record; record r is bit
// 0x80 >> ((r - 1) % 8) of byte (r - 1) / 8. The set owns its bytes. Between operations it may
// hold them run-length compressed (a byte other than 00/FF is itself; 00 or FF is followed by a
// repeat count 1..255) and expands them for the first operation that needs the bits.
// Stream form (little-endian): Int tag 11, Short version 400, Long record count, Long byte
// length, Long selected count (-1 unknown; read as unknown when the bits do not bear it out), then
// the compressed bytes of the bit string. Read keeps only the set's own bytes of a code, and
// refuses one that stands for more than them and the 8 spare bytes.
// The expanded bits are followed by 8 zero bytes so that whole 64-bit blocks can be read.
#pragma once

#include "foundation/QmResizableChunk.h"
#include "foundation/QmTypes.h"

class QmString;
class QmInputStreamInterface;
class QmOutputStreamInterface;

class QmSet {
public:
    explicit QmSet(QmLong lRecordCount = 0, bool bAllSelected = false);
    QmSet(const QmSet& rhs);
    virtual ~QmSet();
    virtual QmSet* Clone() const;

    QmSet& operator=(const QmSet& rhs);
    void Copy(const QmSet& rhs);

    void Init(QmLong lRecordCount);
    void Reset(QmLong lRecordCount, bool bSelect);
    void AllRecords();
    void ClearAllRecords();

    void SelectRecord(QmLong lRecord, bool bSelect = true);
    void AddToSet(QmLong lRecord, bool bSelect = false);
    void DeleteFromSet(QmLong lRecord);
    void Truncate(QmLong lRecordCount);
    void ByteAppend(const QmSet& other);

    void AndSet(const QmSet& other);
    void OrSet(const QmSet& other);
    void XorSet(const QmSet& other);
    void RemoveSet(const QmSet& other);
    // this = this OR (a AND b)
    void MaskedOrSet(const QmSet& a, const QmSet& b);

    // Stepping: 0 means none; GetNextInSet(0) is the first selected record.
    QmLong GetNextInSet(QmLong lRecord) const;
    QmLong GetNextNotInSet(QmLong lRecord) const;
    QmLong GetPreviousNotInSet(QmLong lRecord) const;

    QmLong GetSelectedCount() const;
    QmLong GetRecordCount() const { return recordCount; }
    bool GetIsCompressed() const { return compressed; }

    // "count, r1, r2, ..." with at most n record numbers.
    void GetDebugString(QmLong n, QmString& out) const;

    void PrivateCompress() const;
    void PrivateExpand() const;

    void Read(QmInputStreamInterface& stream);
    void Write(QmOutputStreamInterface& stream) const;

    // The bytes held now (expanded bits with their spare bytes, or the compressed code).
    const unsigned char* GetBytes() const;
    QmLong GetByteCount() const;

private:
    enum Combine {
        AND,
        OR,
        XOR,
        ANDNOT
    };
    void CombineWith(const QmSet& other, Combine how, const char* method);
    void CheckSameSize(const QmSet& other) const;
    void CheckRecord(QmLong lRecord, QmLong lLast) const;
    // Stepping for GetNextInSet (flip 0) and GetNextNotInSet (flip all ones).
    QmLong FindNext(QmLong lRecord, QmUInt64 flip) const;
    unsigned char* Data() const;
    static QmLong BytesFor(QmLong lRecordCount);
    // The number of bit bytes the compressed code stands for.
    QmInt64 CodeCoverage() const;

    // The form is a cache, not part of the value: reading operations may expand in place.
    mutable QmLong selectedCount;
    QmLong byteLength;
    QmLong recordCount;
    mutable bool compressed;
    mutable QmResizableChunk bits;
};
