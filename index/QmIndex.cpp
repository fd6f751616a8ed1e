/*
 * Builds, changes and searches a sorted array of keys, a key holding one distinct value and the
 * records that have it. A build enters the records one by one up to 32768 of them and in chunks
 * above that, then sorts the case-insensitive order once. A change loads its value into m_scratch,
 * looks it up in m_keys and adds the record to the key found or to a new copy of the scratch key.
 * Key numbers are positions in m_keys, so a key that comes or goes must be followed in m_altKeys
 * and m_inverse too.
 */
#include "index/QmIndex.h"

#include <algorithm>
#include <cstdarg>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "datafile/QmFile.h"
#include "foundation/QmNullProgress.h"
#include "foundation/QmProgressInterface.h"
#include "foundation/QmSet.h"
#include "records/QmField.h"
#include "records/QmFieldType.h"
#include "records/QmFileRecord.h"

namespace {

constexpr const char* kClass = "QmIndex";
// Progress and the cancel question come every this many records.
constexpr QmLong kStraightStep = 128;
constexpr QmLong kChunkedStep = 2048;
// The largest value form of a field whose key is no Alpha or Binary key (D: 8 digits and NUL).
constexpr std::size_t kFixedValueFormBytes = 16;

}  // namespace

QmIndexBuildCanceled::QmIndexBuildCanceled(va_list args, const char* format, const char* className)
{
    SetContents(args, format, className, 3);
}

QmIndexBuildCanceled::~QmIndexBuildCanceled() = default;

// The class name comes before the values for the format. The exception takes its text from args
// while it is constructed, so args can be ended before the throw.
void GenerateIndexBuildCanceled(const char* format, const char* className, ...)
{
    va_list args;
    va_start(args, className);
    QmIndexBuildCanceled e(args, format, className);
    va_end(args);
    throw e;
}

// The alternate order is made while there are no keys, so that InsertNewKey finds it and enters
// later Alpha keys in both orders.
QmIndex::QmIndex(char cType, QmShort wKeyLength, QmLong lRecordCount)
    : m_type(cType), m_keyLength(wKeyLength), m_recordCount(lRecordCount)
{
    QM_TRY
    {
        if (lRecordCount < 0)
            GenerateException("An index of %ld records is refused", kClass,
                              static_cast<long>(lRecordCount));
        m_scratch = std::make_unique<QmIndexKey>(cType, wKeyLength, lRecordCount);
        BuildAlternateOrderArray();
    }
    QM_CATCH("Constructor", kClass)
}

// The field gives type and length, so the scratch key can be made only after the field is read. A
// count of exactly 32768 still takes the straight build. There is no alternate order during the
// build, so InsertNewKey skips it and all keys are sorted once at the end.
QmIndex::QmIndex(QmFile& file, QmUShort uwField, QmProgressInterface& progress)
    : m_type(0), m_keyLength(0), m_recordCount(0)
{
    QM_TRY
    {
        const QmField& field = *file.GetField(uwField);
        m_type = field.GetType();
        m_keyLength = static_cast<QmShort>(field.GetLength());
        m_recordCount = file.GetNumRecords();
        m_scratch = std::make_unique<QmIndexKey>(m_type, m_keyLength, m_recordCount);

        QmProgressInterface::FormatText(progress, 64, "Indexing %d records...",
                                        static_cast<int>(m_recordCount));
        QmProgressInterface::FormatSubText(progress, 64, "Field \"%s\" of \"%s\"", field.GetName(),
                                           file.GetBaseName());
        progress.SetMinimum(1);
        progress.SetMaximum(m_recordCount);
        progress.SetPosition(1);
        if (m_recordCount > CHUNK_SIZE)
            IterativeBuild(file, uwField, progress);
        else
            StraightBuild(file, uwField, progress);
        progress.SetPosition(m_recordCount);
        progress.SetSubText("");
        BuildAlternateOrderArray();
    }
    QM_CATCH("QmIndex()", kClass)
}

QmIndex::~QmIndex()
{
    try {
        DestroyKeyArray();
    } catch (...) {
    }
}

namespace {

[[noreturn]] void RaiseBuildHalted(QmFile& file, QmUShort uwField)
{
    GenerateIndexBuildCanceled("Build of index on field \"%s\" of file \"%s\" was halted by user.",
                               kClass, file.GetField(uwField)->GetName(), file.GetBaseName());
}

}  // namespace

void QmIndex::StraightBuild(QmFile& file, QmUShort uwField, QmProgressInterface& progress)
{
    QM_TRY
    {
        std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
        // The value form of the key kind and a spare byte; never less than the fixed forms
        // need, so the record's value form always fits.
        const std::size_t size = std::max<std::size_t>(
            static_cast<std::size_t>(m_scratch->GetValue().GetLength()) + 1, kFixedValueFormBytes);
        std::vector<char> buffer(size);
        for (QmLong i = 1; i <= m_recordCount; ++i) {
            file.GotoRecord(i, record.get());
            // A blank Binary field leaves the buffer as it is: zero bytes, as its key has.
            std::fill(buffer.begin(), buffer.end(), '\0');
            record->GetField(uwField, buffer.data(), static_cast<QmULong>(size));
            // This runs inside the constructor, where a virtual call reaches QmIndex's own
            // SetRecord even if a derived class overrides it.
            SetRecord(i, buffer.data());
            if (i % kStraightStep == 0) {
                progress.SetPosition(i);
                if (!progress.GetContinue())
                    RaiseBuildHalted(file, uwField);
            }
        }
    }
    QM_CATCH("StraightBuild()", kClass)
}

// The vector of slots owns the keys and both maps hold positions in it, so a slot's number must
// not change during the build. A halt or failure in the record loop frees the keys with their
// slots.
void QmIndex::IterativeBuild(QmFile& file, QmUShort uwField, QmProgressInterface& progress)
{
    QM_TRY
    {
        // Each key collects the records of the current chunk as their numbers within the chunk
        // (what selecting them in a chunk set of CHUNK_SIZE records stands for); at the end of a
        // chunk they are appended to every key at once. The keys are found in maps while
        // building, so a new key costs no shifting of the key array.
        struct Slot {
            std::unique_ptr<QmIndexKey> key;
            QmVector<QmLong> chunk;
        };
        struct ValueLess {
            // Compares the values pointed at; by address, two equal values would not be found as
            // one key.
            bool operator()(const QmRecordKey* a, const QmRecordKey* b) const
            {
                return a->IsLess(*b);
            }
        };
        std::vector<Slot> slots;
        std::map<const QmRecordKey*, std::size_t, ValueLess> found;
        // Equal comparable keys are equal keys, so a key is found first by its bytes; the
        // ordered map decides only for bytes met the first time.
        std::unordered_map<std::string, std::size_t> byBytes;
        std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
        QmRecordKey& probe = m_scratch->GetValue();
        std::string bytes(static_cast<std::size_t>(probe.GetComparableKeyLength()), '\0');

        for (QmLong i = 1; i <= m_recordCount; ++i) {
            // The flush waits for the first record of the next chunk, so at i = 32769 the first
            // 32768 records are appended. The last chunk, full or not, is left to the code after
            // the loop.
            if (i - 1 > 0 && (i - 1) % CHUNK_SIZE == 0) {
                for (Slot& slot : slots) {
                    // A key without a record in this chunk is appended to as well, because the
                    // append raises its record count, the offset for the numbers of the next
                    // chunk.
                    slot.key->AppendChunk(slot.chunk, CHUNK_SIZE, m_recordCount);
                    slot.chunk.clear();
                }
            }
            file.GotoRecord(i, record.get());
            probe.SetValue(*record, uwField);
            probe.GetComparableKey(bytes.data());
            std::size_t slot;
            auto hit = byBytes.find(bytes);
            if (hit != byBytes.end()) {
                slot = hit->second;
            } else {
                // Bytes not seen yet may still be a known key's equal (-0.0 beside 0.0).
                auto at = found.lower_bound(&probe);
                if (at != found.end() && at->first->IsEqual(probe)) {
                    slot = at->second;
                } else {
                    auto key = std::make_unique<QmIndexKey>(*m_scratch);
                    // A new key must look as if it had been through the chunks already appended:
                    // at i = 70000 it starts with 69999 / 32768 * 32768 = 65536 records, none
                    // selected.
                    key->Resize((i - 1) / CHUNK_SIZE * CHUNK_SIZE);
                    slots.push_back(Slot{std::move(key), QmVector<QmLong>()});
                    slot = slots.size() - 1;
                    // The map points into the key itself, which stays where it is when the vector
                    // of slots grows. The key's value must not change from here on, or the map's
                    // order breaks.
                    found.emplace_hint(at, &slots.back().key->GetValue(), slot);
                }
                byBytes.emplace(bytes, slot);
            }
            // Numbers within a chunk run from 1 to 32768: record 32768 gives 32768, record 32769
            // gives 1.
            slots[slot].chunk.push_back((i - 1) % CHUNK_SIZE + 1);
            if (i % kChunkedStep == 0) {
                progress.SetPosition(i);
                if (!progress.GetContinue())
                    RaiseBuildHalted(file, uwField);
            }
        }
        const QmLong last = m_recordCount - (m_recordCount - 1) / CHUNK_SIZE * CHUNK_SIZE;
        for (Slot& slot : slots) {
            // Of 70000 records 4464 are left for this chunk, of 65536 a full 32768. The 0 makes
            // AppendChunk choose between list and set by the records the key had before this
            // chunk.
            slot.key->AppendChunk(slot.chunk, last, 0);
            slot.chunk.clear();
        }
        // The map holds the keys in key order.
        m_keys.reserve(slots.size());
        for (const auto& entry : found) {
            m_keys.push_back(slots[entry.second].key.get());
            slots[entry.second].key.release();
        }
    }
    QM_CATCH("IterativeBuild()", kClass)
}

QmLong QmIndex::FindScratch(bool& bFound) const
{
    QM_TRY
    {
        return m_keys.FindPosition(m_scratch.get(), bFound);
    }
    QM_CATCH("SetRecord()", kClass)
}

// The unique_ptr lets go only when the sorted array has taken the key, so a failed insert does not
// leak it. A new key at position 2 turns the old key 2 into key 3, which the inverse index must
// learn.
QmLong QmIndex::InsertNewKey(std::unique_ptr<QmIndexKey> key)
{
    QM_TRY
    {
        QmIndexKey* pKey = key.get();
        const QmLong position = m_keys.InsertElement(pKey);
        key.release();
        if (m_altKeys)
            m_altKeys->InsertElement(pKey);
        if (m_inverse)
            m_inverse->AddKeyNumber(position);
        return position;
    }
    QM_CATCH("SetRecord()", kClass)
}

// A new key copies the scratch key's record count along with its value, so that count must be
// current before the call. The index's own record count and modified flag are left to the caller.
QmLong QmIndex::SetRecord(QmLong lRecord, const void* pValue)
{
    QM_TRY
    {
        m_scratch->GetValue().SetValue(pValue);
        bool bFound = false;
        const QmLong position = FindScratch(bFound);
        if (bFound) {
            m_keys[position]->SetRecord(lRecord);
            return position;
        }
        auto key = std::make_unique<QmIndexKey>(*m_scratch);
        key->SetRecord(lRecord);
        return InsertNewKey(std::move(key));
    }
    QM_CATCH("SetRecord()", kClass)
}

// The order of steps matters. Old records are renumbered first, or the new one would move up with
// them; then the scratch key gets the new count, so that a new key accepts the number. The inverse
// index needs the key number that SetRecord returns. With 9 records, 10 is allowed and appends.
void QmIndex::InsertRecord(QmLong lRecord, const void* pValue)
{
    QM_TRY
    {
        if (lRecord < 1 || lRecord > m_recordCount + 1)
            GenerateException("Record %ld cannot be inserted into an index of %ld records", kClass,
                              static_cast<long>(lRecord), static_cast<long>(m_recordCount));
        for (QmIndexKey* key : m_keys)
            key->InsertRecord(lRecord);
        ++m_recordCount;
        m_scratch->Resize(m_recordCount);
        const QmLong key = SetRecord(lRecord, pValue);
        if (m_inverse)
            m_inverse->InsertRecord(lRecord, key);
        m_modified = true;
    }
    QM_CATCH("InsertRecord()", kClass)
}

// The alternate order is searched while the key is still in m_keys, since its value is compared
// and the other array only points at it.
void QmIndex::RemoveKey(QmLong lKey)
{
    QM_TRY
    {
        QmIndexKey* pKey = m_keys[lKey];
        if (m_altKeys) {
            // Found by identity among the keys equal to it ignoring case.
            QmLong position = m_altKeys->LowerBound(pKey);
            const QmLong end = static_cast<QmLong>(m_altKeys->size());
            // LowerBound gives the start of a run of keys that differ only in case; the walk goes
            // on to the very pointer.
            while (position < end && (*m_altKeys)[position] != pKey &&
                   (*m_altKeys)[position]->AltEqual(pKey))
                ++position;
            if (position >= end || (*m_altKeys)[position] != pKey)
                GenerateException("Unable to find key %d in alternate index", kClass,
                                  static_cast<int>(lKey));
            m_altKeys->erase(m_altKeys->begin() + position);
        }
        m_keys.erase(m_keys.begin() + lKey);
        if (m_inverse)
            m_inverse->RemoveKeyNumber(lKey);
    }
    QM_CATCH("DeleteRecord()", kClass)
}

// Keys that do not hold the record are visited too, since their later records must move down. The
// walk goes from the last key to the first because RemoveKey shifts the keys above k; going up, it
// would skip the one after a removed key.
void QmIndex::DeleteRecord(QmLong lRecord)
{
    QM_TRY
    {
        if (lRecord < 1 || lRecord > m_recordCount)
            GenerateException("Record %ld is not in an index of %ld records", kClass,
                              static_cast<long>(lRecord), static_cast<long>(m_recordCount));
        for (QmLong k = static_cast<QmLong>(m_keys.size()) - 1; k >= 0; --k) {
            if (m_keys[k]->DeleteRecordIsEmpty(lRecord))
                RemoveKey(k);
            else
                m_keys[k]->Compress();
        }
        --m_recordCount;
        m_scratch->Resize(m_recordCount);
        if (m_inverse)
            m_inverse->RemoveRecord(lRecord);
        m_modified = true;
    }
    QM_CATCH("DeleteRecord()", kClass)
}

// An unchanged value returns early, before the index is marked as modified. Otherwise the delete
// moves later records down and the insert at the same position moves them back to their old
// numbers. For the last of 10 records, the delete leaves 9 and the insert at 10 is the one allowed
// past the end.
void QmIndex::UpdateRecord(QmLong lRecord, const void* pValue)
{
    QM_TRY
    {
        if (!m_inverse)
            BuildInverseIndex(theNullProgress());
        const QmLong key = m_inverse->GetTable()[lRecord];
        m_scratch->GetValue().SetValue(pValue);
        if (key >= 0 && m_scratch->GetValue().IsEqual(m_keys[key]->GetValue()))
            return;
        DeleteRecord(lRecord);
        InsertRecord(lRecord, pValue);
        m_modified = true;
    }
    QM_CATCH("UpdateRecord()", kClass)
}

void QmIndex::Search(const void* pValue, const void* pUpper, QmSet& result, bool bAlternate)
{
    QM_TRY
    {
        if (pUpper)
            SearchRange(pValue, pUpper, result, nullptr, bAlternate);
        else
            SearchExact(pValue, result, nullptr, bAlternate);
    }
    QM_CATCH("Search()", kClass)
}

void QmIndex::MaskedSearch(const void* pValue, const void* pUpper, QmSet& result, const QmSet& mask,
                           bool bAlternate)
{
    QM_TRY
    {
        if (pUpper)
            SearchRange(pValue, pUpper, result, &mask, bAlternate);
        else
            SearchExact(pValue, result, &mask, bAlternate);
    }
    QM_CATCH("MaskedSearch()", kClass)
}

namespace {

void AddRecords(const QmIndexKey& key, QmSet& result, const QmSet* pMask)
{
    if (pMask)
        key.GetSet(result, *pMask);
    else
        key.GetSet(result);
}

}  // namespace

// The probe is a copy, so a search does not disturb the value in m_scratch.
void QmIndex::SearchExact(const void* pValue, QmSet& result, const QmSet* pMask, bool bAlternate)
{
    QM_TRY
    {
        if (bAlternate && !m_altKeys)
            GenerateException("Cannot search on the given order; no alternate key array.", kClass);
        QmIndexKey probe(*m_scratch);
        probe.GetValue().SetValue(pValue);
        if (bAlternate) {
            const QmLong position = m_altKeys->LowerBound(&probe);
            if (position < static_cast<QmLong>(m_altKeys->size()) &&
                (*m_altKeys)[position]->AltEqual(&probe))
                AddRecords(*(*m_altKeys)[position], result, pMask);
        } else {
            // LowerBound gives the first key not below the value, so equality must still be
            // tested. With keys 10, 20 and 30, a search for 15 lands on 20 and adds nothing; 40
            // lands past the end.
            const QmLong position = m_keys.LowerBound(&probe);
            if (position < static_cast<QmLong>(m_keys.size()) && *m_keys[position] == probe)
                AddRecords(*m_keys[position], result, pMask);
        }
    }
    QM_CATCH(pMask ? "MaskExact()" : "SearchExact()", kClass)
}

void QmIndex::SearchRange(const void* pValue, const void* pUpper, QmSet& result, const QmSet* pMask,
                          bool bAlternate)
{
    QM_TRY
    {
        if (bAlternate && !m_altKeys)
            GenerateException("Cannot search on the given order; no alternate key array.", kClass);
        QmIndexKey low(*m_scratch);
        low.GetValue().SetValue(pValue);
        QmIndexKey high(*m_scratch);
        high.GetValue().SetValue(pUpper);
        // An upper value below the lower one gives an empty range.
        if (bAlternate) {
            const QmLong from = m_altKeys->LowerBound(&low);
            const QmLong to = m_altKeys->UpperBound(&high);
            for (QmLong i = from; i < to; ++i)
                AddRecords(*(*m_altKeys)[i], result, pMask);
        } else {
            // The loop stops before the upper position, yet both bounds are included: with keys
            // 10, 20 and 30, the range 15 to 30 gives positions 1 and 3, so 20 and 30 are added.
            const QmLong from = m_keys.LowerBound(&low);
            const QmLong to = m_keys.UpperBound(&high);
            for (QmLong i = from; i < to; ++i)
                AddRecords(*m_keys[i], result, pMask);
        }
    }
    QM_CATCH(pMask ? "MaskRange()" : "SearchRange()", kClass)
}

// Does nothing when there is an inverse index already. The table is built apart and stored at the
// end, so a cancel leaves m_inverse null.
void QmIndex::BuildInverseIndex(QmProgressInterface& progress)
{
    QM_TRY
    {
        if (m_inverse)
            return;
        const QmLong keys = static_cast<QmLong>(m_keys.size());
        QmProgressInterface::FormatText(progress, 64, "Building inverse index for %d keys...",
                                        static_cast<int>(keys));
        progress.SetRange(0, keys);
        progress.ResetPosition();
        // Each key's records are visited once: the cost follows the size of the index.
        auto inverse = std::make_unique<QmInverseIndex>(m_recordCount);
        for (QmLong k = 0; k < keys; ++k) {
            const QmIndexKey& key = *m_keys[k];
            key.ForEachRecord([&](QmLong r) { inverse->SetKey(r, k); });
            key.Compress();
            progress.SetPosition(k);
            if (!progress.GetContinue())
                GenerateIndexBuildCanceled("Build of inverse index interrupted by user.", kClass);
        }
        m_inverse = std::move(inverse);
    }
    QM_CATCH("BuildInverseIndex()", kClass)
}

void QmIndex::BuildAlternateOrderArray()
{
    QM_TRY
    {
        if (m_type != QM_ALPHA_FLD || m_altKeys)
            return;
        // The order that inserting every key, in key order, at the lower bound of AltLess gives:
        // by AltLess, keys equal ignoring case in the reverse of their key order. Sorted at once
        // rather than inserted one by one.
        std::vector<std::pair<QmIndexKey*, QmLong>> order;
        order.reserve(m_keys.size());
        for (std::size_t k = 0; k < m_keys.size(); ++k)
            order.emplace_back(m_keys[static_cast<QmLong>(k)], static_cast<QmLong>(k));
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            if (a.first->AltLess(b.first))
                return true;
            if (b.first->AltLess(a.first))
                return false;
            // The larger key number goes first: keys 4 and 5 that differ only in case come out as
            // 5, 4. The tie-break also fixes the result, as std::sort is not stable.
            return a.second > b.second;
        });
        auto alt = std::make_unique<AltKeyArray>();
        alt->reserve(order.size());
        for (const auto& entry : order)
            alt->push_back(entry.first);
        m_altKeys = std::move(alt);
    }
    QM_CATCH("BuildAlternateOrderArray()", kClass)
}

// The reset is needed because BuildAlternateOrderArray returns at once when an order exists.
void QmIndex::RebuildAlternateOrder()
{
    QM_TRY
    {
        m_altKeys.reset();
        BuildAlternateOrderArray();
    }
    QM_CATCH("BuildAlternateOrderArray()", kClass)
}

// The alternate order is emptied first, as it only points at the keys.
void QmIndex::DestroyKeyArray()
{
    QM_TRY
    {
        if (m_altKeys)
            m_altKeys->clear();
        m_keys.clear();
    }
    QM_CATCH("DestroyKeyArray()", kClass)
}
