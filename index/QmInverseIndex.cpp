/*
 * Keeps, for each record number, the position of its key in a table subscripted by the record
 * number itself, so a lookup is one access. The table knows neither keys nor records: its owner
 * must report each change. AddKeyNumber and RemoveKeyNumber adjust the stored values, while
 * InsertRecord and RemoveRecord move the entries.
 */
#include "index/QmInverseIndex.h"

#include "foundation/QmException.h"
#include "foundation/QmStreamForms.h"
#include "foundation/io/QmStreamInterface.h"

namespace {

constexpr const char* kClass = "QmInverseIndex";

}  // namespace

QmInverseIndex::QmInverseIndex(QmLong lRecordCount)
{
    QM_TRY
    {
        if (lRecordCount < 0)
            GenerateException("An inverse index of %ld records is refused", kClass,
                              static_cast<long>(lRecordCount));
        m_table.assign(static_cast<std::size_t>(lRecordCount) + 1, -1);
    }
    QM_CATCH("Constructor", kClass)
}

// Entries of -1 lie below every valid key number and stay as they are. With lKey 1 the entries 0,
// 1, 2, -1 become 0, 2, 3, -1.
void QmInverseIndex::AddKeyNumber(QmLong lKey)
{
    QM_TRY
    {
        for (std::size_t r = 1; r < m_table.size(); ++r) {
            QmLong& entry = m_table.Base::operator[](r);
            if (entry >= lKey)
                ++entry;
        }
    }
    QM_CATCH("AddKeyNumber", kClass)
}

QmLong QmInverseIndex::GetKeyNumber(QmLong lRecord) const
{
    QM_TRY
    {
        const QmLong key = m_table[lRecord];
        if (key < 0)
            GenerateException("No key set for record %d", kClass, static_cast<int>(lRecord));
        return key;
    }
    QM_CATCH("GetKeyNumber", kClass)
}

void QmInverseIndex::InsertRecord(QmLong lRecord, QmLong lKey)
{
    QM_TRY
    {
        // Positions 1 to the record count + 1.
        if (lRecord < 1 || static_cast<std::size_t>(lRecord) > m_table.size())
            GenerateException("Index %d out of range; array is from %d to %d", "QmVector",
                              static_cast<int>(lRecord), 1, static_cast<int>(m_table.size()));
        m_table.insert(m_table.begin() + lRecord, lKey);
    }
    QM_CATCH("InsertRecord", kClass)
}

// With lKey 1 the entries 0, 2, -1 become 0, 1, -1. An entry equal to lKey is not changed and
// would from then on name the key that followed, so records of the removed key need a new entry
// through SetKey.
void QmInverseIndex::RemoveKeyNumber(QmLong lKey)
{
    QM_TRY
    {
        for (std::size_t r = 1; r < m_table.size(); ++r) {
            QmLong& entry = m_table.Base::operator[](r);
            if (entry > lKey)
                --entry;
        }
    }
    QM_CATCH("RemoveKeyNumber", kClass)
}

// Position 0 is refused separately because the table does have an entry 0. The discarded access
// puts the number through the vector's own subscript before erase, which checks nothing itself.
void QmInverseIndex::RemoveRecord(QmLong lRecord)
{
    QM_TRY
    {
        if (lRecord < 1)
            GenerateException("Index %d out of range; array is from %d to %d", "QmVector",
                              static_cast<int>(lRecord), 1, static_cast<int>(m_table.size()) - 1);
        (void)m_table[lRecord];
        m_table.erase(m_table.begin() + lRecord);
    }
    QM_CATCH("RemoveRecord", kClass)
}

void QmInverseIndex::SetKey(QmLong lRecord, QmLong lKey)
{
    QM_TRY
    {
        m_table[lRecord] = lKey;
    }
    QM_CATCH("SetKey", kClass)
}

void QmInverseIndex::Read(QmInputStreamInterface& in)
{
    QM_TRY
    {
        m_table.Read(in);
        m_table.SetBaseIndex(0);
    }
    QM_CATCH("Read", kClass)
}

// The stream gives no count, so the table must already have its final size from the constructor.
// For 100 records that is 101 Longs, entry 0 included.
void QmInverseIndex::ReadV420(QmInputStreamInterface& in)
{
    QM_TRY
    {
        for (QmLong& entry : m_table)
            entry = in.ReadLong();
    }
    QM_CATCH("ReadV420", kClass)
}

void QmInverseIndex::Write(QmOutputStreamInterface& out) const
{
    QM_TRY
    {
        m_table.WriteAsArray(out);
    }
    QM_CATCH("Write", kClass)
}

void QmInverseIndex::WriteV420(QmOutputStreamInterface& out) const
{
    QM_TRY
    {
        for (QmLong entry : m_table)
            out.WriteLong(entry);
    }
    QM_CATCH("WriteV420", kClass)
}
