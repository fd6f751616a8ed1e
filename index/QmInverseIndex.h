// The inverse index of a field index: for every record number r from 1 to the record count, the
// number (0-based position) of the key that holds r, -1 for none; entry 0 is unused. Owned by its
// QmIndex.
// Stream forms: version 510 the QmVector<QmLong> array form of the table (entry 0 first);
// version 420 the record count + 1 entries as bare Longs. Failures raise QmException, class
// "QmInverseIndex".
#pragma once

#include "foundation/QmVector.h"

class QmInputStreamInterface;
class QmOutputStreamInterface;

class QmInverseIndex {
public:
    // record count + 1 entries, all -1.
    explicit QmInverseIndex(QmLong lRecordCount);

    // Every entry from 1 on that is >= k grows by one (a key was inserted at k).
    void AddKeyNumber(QmLong lKey);
    // Entry r; a record without key raises "No key set for record %d".
    QmLong GetKeyNumber(QmLong lRecord) const;
    // Inserts entry k at position r.
    void InsertRecord(QmLong lRecord, QmLong lKey);
    // Every entry from 1 on that is > k drops by one (key k was removed).
    void RemoveKeyNumber(QmLong lKey);
    void RemoveRecord(QmLong lRecord);
    void SetKey(QmLong lRecord, QmLong lKey);

    // The array form; Read replaces the table.
    void Read(QmInputStreamInterface& in);
    // Reads the bare Longs of a version-420 stream, as many as the table has entries.
    void ReadV420(QmInputStreamInterface& in);
    void Write(QmOutputStreamInterface& out) const;
    void WriteV420(QmOutputStreamInterface& out) const;

    // The number of records (entries - 1).
    QmLong GetRecordCount() const { return static_cast<QmLong>(m_table.size()) - 1; }
    const QmVector<QmLong>& GetTable() const { return m_table; }

private:
    QmVector<QmLong> m_table;
};
