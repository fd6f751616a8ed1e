/*
 * Holds one value with the records that have it, in one of two forms: an ascending list of record
 * numbers while they are few, a QmSet once they are many. Adding or appending records may turn the
 * list into a set; the way back is a Read, which replaces the records. m_recordCount is the number
 * of records the key covers, not the number it holds, and must follow the index through inserts,
 * deletes and appends. Searches, renumbering and the masked walk rely on the list's ascending
 * order.
 */
#include "index/QmIndexKey.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/QmException.h"
#include "foundation/QmStreamForms.h"
#include "foundation/QmString.h"
#include "foundation/io/QmStreamInterface.h"
#include "index/QmRecordKeyAlpha.h"

namespace {

constexpr const char* kClass = "QmIndexKey";
// Alpha values shorter than this are stored in a field of this many bytes.
constexpr QmShort kShortAlphaWidth = 8;

// Records count from 1, so 0 is refused. The list form has no bounds of its own and needs this
// test.
void CheckRecordInRange(QmLong lRecord, QmLong lRecordCount)
{
    if (lRecord < 1 || lRecord > lRecordCount)
        GenerateException("Set record value of %ld not valid for set with %ld records.", "QmSet",
                          static_cast<long>(lRecord), static_cast<long>(lRecordCount));
}

}  // namespace

QmIndexKey::QmIndexKey(char cType, QmShort wKeyLength, QmLong lRecordCount)
    : m_recordCount(lRecordCount)
{
    QM_TRY
    {
        m_value.reset(QmRecordKey::Instantiate(cType, wKeyLength));
        m_vector = std::make_unique<QmVector<QmLong>>();
    }
    QM_CATCH("Constructor", kClass)
}

QmIndexKey::QmIndexKey(const QmIndexKey& other) : m_recordCount(other.m_recordCount)
{
    QM_TRY
    {
        m_value.reset(other.m_value->Clone());
        if (other.m_vector)
            m_vector = std::make_unique<QmVector<QmLong>>(*other.m_vector);
        if (other.m_set)
            m_set.reset(other.m_set->Clone());
    }
    QM_CATCH("Copy constructor", kClass)
}

QmIndexKey::~QmIndexKey() = default;

// Exactly one of the two pointers must be set; the comparison is true both when neither is and
// when both are.
void QmIndexKey::CheckPointers() const
{
    if (!m_vector == !m_set)
        GenerateException("No index pointers", kClass);
}

// With 1000 records the limit is 1000 / 32 + 1 = 32 entries. The added 1 keeps an empty list from
// being converted, even in an index of fewer than 32 records, where the limit is 1.
bool QmIndexKey::GetShouldConvertToSet(QmLong lCount, QmLong lRecordCount)
{
    return lCount >= lRecordCount / 32 + 1;
}

// The size is tested before the new record is added: with 1000 records the list grows to 32
// entries and the 33rd record turns it into a set.
void QmIndexKey::SetRecord(QmLong lRecord)
{
    QM_TRY
    {
        CheckPointers();
        if (m_vector) {
            CheckRecordInRange(lRecord, m_recordCount);
            if (GetShouldConvertToSet(static_cast<QmLong>(m_vector->size()), m_recordCount)) {
                ConvertArrayToSet();
                m_set->SelectRecord(lRecord, true);
                return;
            }
            // Before an equal number: a number entered twice is listed twice.
            auto at = std::lower_bound(m_vector->begin(), m_vector->end(), lRecord);
            m_vector->insert(at, lRecord);
        } else {
            m_set->SelectRecord(lRecord, true);
        }
    }
    QM_CATCH("SetRecord", kClass)
}

// Makes room for the record without entering it here; QmIndex::InsertRecord then enters it under
// its own value. A list of 2, 5, 9 becomes 2, 6, 10 for an insert at 5.
void QmIndexKey::InsertRecord(QmLong lRecord)
{
    QM_TRY
    {
        CheckPointers();
        if (m_set)
            m_set->AddToSet(lRecord, false);
        else
            UpdateRecordNumbers(lRecord, 1);
        ++m_recordCount;
    }
    QM_CATCH("InsertRecord()", kClass)
}

// Later numbers move down by one even if this key does not hold the record: deleting 5 from 2, 5,
// 5, 9 leaves 2, 8. True tells the caller to remove the key.
bool QmIndexKey::DeleteRecordIsEmpty(QmLong lRecord)
{
    QM_TRY
    {
        CheckPointers();
        if (m_set) {
            m_set->DeleteFromSet(lRecord);
        } else {
            // Every copy goes (a BLOB index may list a record once per trigram position).
            auto range = std::equal_range(m_vector->begin(), m_vector->end(), lRecord);
            auto rest = m_vector->erase(range.first, range.second);
            for (; rest != m_vector->end(); ++rest)
                --*rest;
        }
        --m_recordCount;
        return Empty();
    }
    QM_CATCH("DeleteRecordIsEmpty", kClass)
}

bool QmIndexKey::Empty() const
{
    QM_TRY
    {
        CheckPointers();
        return m_vector ? m_vector->empty() : m_set->GetNextInSet(0) == 0;
    }
    QM_CATCH("Empty", kClass)
}

void QmIndexKey::GetSet(QmSet& result) const
{
    QM_TRY
    {
        CheckPointers();
        if (m_set) {
            result.OrSet(*m_set);
            return;
        }
        for (QmLong r : *m_vector)
            result.SelectRecord(r, true);
    }
    QM_CATCH("GetSet()", kClass)
}

void QmIndexKey::GetSet(QmSet& result, const QmSet& mask) const
{
    QM_TRY
    {
        CheckPointers();
        if (m_set) {
            result.MaskedOrSet(*m_set, mask);
            return;
        }
        // Walk the vector and the mask together, so the mask is stepped through once.
        QmLong next = 0;
        for (QmLong r : *m_vector) {
            CheckRecordInRange(r, mask.GetRecordCount());
            // The mask is asked again only when its last answer lies behind r. For the list 3, 8,
            // 9 and the mask 5, 9 it answers 5, then 9, and only 9 is selected. An answer of 0
            // means no mask record is left, and as the list ascends, the walk can end.
            if (next < r)
                next = mask.GetNextInSet(r - 1);
            if (next == 0)
                break;
            if (next == r)
                result.SelectRecord(r, true);
        }
    }
    QM_CATCH("GetSet()", kClass)
}

// The set is filled before the list is dropped, so a failure on the way leaves the key as it was.
// It covers m_recordCount records, so an append must convert before it raises that count.
void QmIndexKey::ConvertArrayToSet()
{
    QM_TRY
    {
        auto set = std::make_unique<QmSet>(m_recordCount, false);
        for (QmLong r : *m_vector)
            set->SelectRecord(r, true);
        m_set = std::move(set);
        m_vector.reset();
    }
    QM_CATCH("ConvertArrayToSet", kClass)
}

void QmIndexKey::AppendSet(const QmSet& chunk, QmLong lRecords)
{
    QM_TRY
    {
        CheckPointers();
        if (lRecords == 0)
            lRecords = m_recordCount;
        if (m_vector) {
            const QmLong count = chunk.GetSelectedCount() + static_cast<QmLong>(m_vector->size());
            if (GetShouldConvertToSet(count, lRecords)) {
                ConvertArrayToSet();
                m_set->ByteAppend(chunk);
            } else {
                AppendSetToList(chunk);
            }
        } else {
            m_set->ByteAppend(chunk);
        }
        m_recordCount += chunk.GetRecordCount();
    }
    QM_CATCH("AppendSet()", kClass)
}

// With 32768 records covered so far, record 1 of the chunk becomes 32769. The old entries are all
// lower, so adding at the end keeps the order.
void QmIndexKey::AppendSetToList(const QmSet& chunk)
{
    QM_TRY
    {
        for (QmLong r = chunk.GetNextInSet(0); r != 0; r = chunk.GetNextInSet(r))
            m_vector->push_back(r + m_recordCount);
    }
    QM_CATCH("AppendSetToList()", kClass)
}

// Does what AppendSet does for a chunk given as ascending numbers, and builds a QmSet only when
// the set form is needed. For 70000 records the limit is 70000 / 32 + 1 = 2188 entries, old and
// new together.
void QmIndexKey::AppendChunk(const QmVector<QmLong>& chunkRecords, QmLong lChunkRecordCount,
                             QmLong lRecords)
{
    QM_TRY
    {
        CheckPointers();
        if (lRecords == 0)
            lRecords = m_recordCount;
        if (m_vector &&
            !GetShouldConvertToSet(static_cast<QmLong>(chunkRecords.size() + m_vector->size()),
                                   lRecords)) {
            for (QmLong r : chunkRecords)
                m_vector->push_back(r + m_recordCount);
        } else {
            // Sized to the whole chunk even when no record is selected, since the key's set must
            // grow with the record count.
            QmSet chunk(lChunkRecordCount, false);
            for (QmLong r : chunkRecords)
                chunk.SelectRecord(r, true);
            chunk.PrivateCompress();
            if (m_vector)
                ConvertArrayToSet();
            m_set->ByteAppend(chunk);
        }
        m_recordCount += lChunkRecordCount;
    }
    QM_CATCH("AppendSet()", kClass)
}

void QmIndexKey::Compress() const
{
    QM_TRY
    {
        if (m_set)
            m_set->PrivateCompress();
    }
    QM_CATCH("Compress()", kClass)
}

// Drops the records whether the count grows or shrinks, but keeps the value and the present form.
void QmIndexKey::Resize(QmLong lRecordCount)
{
    QM_TRY
    {
        m_recordCount = lRecordCount;
        if (m_vector)
            m_vector->clear();
        if (m_set)
            m_set->Reset(lRecordCount, false);
    }
    QM_CATCH("Resize()", kClass)
}

// Walks back from the end and stops at the first number below lFrom, since the ones before it are
// lower still.
void QmIndexKey::UpdateRecordNumbers(QmLong lFrom, QmLong lDelta)
{
    QM_TRY
    {
        if (!m_vector)
            return;
        for (auto it = m_vector->end(); it != m_vector->begin();) {
            --it;
            if (*it < lFrom)
                break;
            *it += lDelta;
        }
    }
    QM_CATCH("UpdateRecordNumbers()", kClass)
}

bool QmIndexKey::AltLess(const QmIndexKey* other) const
{
    return m_value->IsLessIgnoreCase(*other->m_value);
}

bool QmIndexKey::AltEqual(const QmIndexKey* other) const
{
    return m_value->IsEqualIgnoreCase(*other->m_value);
}

void QmIndexKey::Write(QmOutputStreamInterface& out) const
{
    QM_TRY
    {
        CheckPointers();
        if (const auto* alpha = dynamic_cast<const QmRecordKeyAlpha*>(m_value.get())) {
            if (alpha->GetLength() < kShortAlphaWidth) {
                // The zero fill gives the unused bytes of the fixed field a defined content in the
                // stream.
                char value[kShortAlphaWidth] = {};
                alpha->GetValue(value);
                out.Write(value, kShortAlphaWidth);
            } else {
                alpha->Write(out);
                out.WriteShort(0);
            }
        } else {
            m_value->Write(out);
        }
        out.WriteBool(m_set != nullptr);
        if (m_set)
            m_set->Write(out);
        else
            m_vector->WriteAsArray(out);
    }
    QM_CATCH("Write()", kClass)
}

// The key must already have the index's record count, as the records are checked against it. A new
// list or set replaces the old one only after its checks have passed.
void QmIndexKey::Read(QmInputStreamInterface& in)
{
    QM_TRY
    {
        QmString file;
        in.GetFileName(file);
        if (auto* alpha = dynamic_cast<QmRecordKeyAlpha*>(m_value.get())) {
            if (alpha->GetLength() < kShortAlphaWidth) {
                char value[kShortAlphaWidth];
                in.Read(value, kShortAlphaWidth, true);
                const QmShort length = alpha->GetKeyLength();
                // For a length of 3, one of the first 4 bytes must be NUL, because SetValue takes
                // the text as NUL-terminated.
                if (std::memchr(value, '\0', static_cast<std::size_t>(length) + 1) == nullptr)
                    GenerateException("Index file \"%s\" holds a key value longer than the field "
                                      "length of %d",
                                      kClass, file.GetCString(), static_cast<int>(length));
                alpha->SetValue(value);
            } else {
                alpha->Read(in);
                // Takes up the Short that Write puts after a longer Alpha value; without this, the
                // Bool after it would be read from the wrong place.
                in.ReadShort();
            }
        } else {
            m_value->Read(in);
        }
        if (in.ReadBool()) {
            auto set = std::make_unique<QmSet>();
            set->Read(in);
            if (set->GetRecordCount() != m_recordCount)
                GenerateException("Index file \"%s\" has a key set of %ld records, but the index "
                                  "has %ld records",
                                  kClass, file.GetCString(),
                                  static_cast<long>(set->GetRecordCount()),
                                  static_cast<long>(m_recordCount));
            m_set = std::move(set);
            m_vector.reset();
        } else {
            auto vector = std::make_unique<QmVector<QmLong>>();
            vector->Read(in);
            QmLong previous = 0;
            for (QmLong r : *vector) {
                if (r < 1 || r > m_recordCount)
                    GenerateException("Index file \"%s\" has record %ld in a key of an index of "
                                      "%ld records",
                                      kClass, file.GetCString(), static_cast<long>(r),
                                      static_cast<long>(m_recordCount));
                // Equal neighbours pass, because a list may hold a number twice.
                if (r < previous)
                    GenerateException("Index file \"%s\" lists the records of a key out of order",
                                      kClass, file.GetCString());
                previous = r;
            }
            vector->SetBaseIndex(0);
            m_vector = std::move(vector);
            m_set.reset();
        }
    }
    QM_CATCH("Read()", kClass)
}
