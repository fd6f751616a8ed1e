// One key of a field index: a distinct value (an owned QmRecordKey made by Instantiate from the
// field's type letter and length) and the records that hold it, as an owned ascending vector of
// record numbers while they are few, or as an owned QmSet once they are many (from 1/32 of the
// record count on; a key never goes back to a vector). Exactly one of the two is held. The key's
// record count is the number of records its numbers range over, kept equal to the index's.
//
// Stream form (little-endian): the value (Alpha of length 6 or less: 8 bytes, the value form
// padded with zero bytes; Alpha of length 7 or more: the stream form and 2 zero bytes; other
// kinds: the stream form), a Bool (1 for a set), then the QmSet stream or the QmVector<QmLong>
// array form. Failures raise QmException, class "QmIndexKey".
#pragma once

#include <memory>

#include "foundation/QmSet.h"
#include "foundation/QmVector.h"
#include "index/QmRecordKey.h"

class QmIndexKey {
public:
    QmIndexKey(char cType, QmShort wKeyLength, QmLong lRecordCount);
    QmIndexKey(const QmIndexKey& other);
    QmIndexKey& operator=(const QmIndexKey&) = delete;
    ~QmIndexKey();

    // Adds record r (a vector that reaches the threshold turns into a set first).
    void SetRecord(QmLong lRecord);
    // Opens record position r: the record count grows by one, numbers >= r move up.
    void InsertRecord(QmLong lRecord);
    // Removes record position r (every copy of r) and moves the numbers above it down; answers
    // whether the key holds no record now.
    bool DeleteRecordIsEmpty(QmLong lRecord);
    bool Empty() const;
    // Adds the key's records to result (of the key's record count).
    void GetSet(QmSet& result) const;
    // Adds the key's records that mask holds.
    void GetSet(QmSet& result, const QmSet& mask) const;
    // Appends a chunk of records (lRecords 0: the key's own record count decides the form).
    void AppendSet(const QmSet& chunk, QmLong lRecords);
    // Appends each selected record of the chunk, plus the key's record count, to the vector.
    void AppendSetToList(const QmSet& chunk);
    // The same for a chunk given as its ascending 1-based record numbers (the chunked build's
    // form of a chunk): the key ends as AppendSet of the equivalent chunk set would leave it.
    void AppendChunk(const QmVector<QmLong>& chunkRecords, QmLong lChunkRecordCount,
                     QmLong lRecords);
    void ConvertArrayToSet();
    // n >= record count / 32 + 1.
    static bool GetShouldConvertToSet(QmLong lCount, QmLong lRecordCount);
    void Compress() const;
    // Record count n, no records.
    void Resize(QmLong lRecordCount);
    // Adds delta to every vector number >= lFrom.
    void UpdateRecordNumbers(QmLong lFrom, QmLong lDelta);
    // Calls f(r) for each record r of the key, ascending (a vector lists repeated numbers as
    // often as they are held).
    template <class F>
    void ForEachRecord(F f) const;

    // Reads the value and the records. Refused, naming the stream's file: an Alpha value longer
    // than the key, record numbers outside 1 to the key's record count or not ascending, a set
    // of another record count.
    void Read(QmInputStreamInterface& in);
    void Write(QmOutputStreamInterface& out) const;

    // The value order of the index and of its alternate (case-insensitive) order.
    bool operator<(const QmIndexKey& other) const { return m_value->IsLess(*other.m_value); }
    bool operator==(const QmIndexKey& other) const { return m_value->IsEqual(*other.m_value); }
    bool AltLess(const QmIndexKey* other) const;
    bool AltEqual(const QmIndexKey* other) const;

    QmRecordKey& GetValue() { return *m_value; }
    const QmRecordKey& GetValue() const { return *m_value; }
    QmLong GetRecordCount() const { return m_recordCount; }
    // Exactly one is not null.
    const QmVector<QmLong>* GetVector() const { return m_vector.get(); }
    const QmSet* GetKeySet() const { return m_set.get(); }

private:
    void CheckPointers() const;

    std::unique_ptr<QmRecordKey> m_value;
    std::unique_ptr<QmVector<QmLong>> m_vector;
    std::unique_ptr<QmSet> m_set;
    QmLong m_recordCount;
};

template <class F>
void QmIndexKey::ForEachRecord(F f) const
{
    if (m_vector) {
        for (QmLong r : *m_vector)
            f(r);
    } else if (m_set) {
        for (QmLong r = m_set->GetNextInSet(0); r != 0; r = m_set->GetNextInSet(r))
            f(r);
    }
}
