// The field index of one field of a data file, in memory: a sorted array of index keys (one per
// distinct value, ascending by the values' IsLess; key number = position), for Alpha fields an
// alternate, case-insensitive order of the same keys, and optionally an inverse index from
// record number to key number. The index owns its keys, its scratch key (which holds probe
// values) and its inverse index; the alternate order only points at the keys.
//
// Values handed in (SetRecord, InsertRecord, UpdateRecord, Search, MaskedSearch) are in the value
// form of the index's key kind: an Alpha text NUL-terminated, numbers in their native bytes, a
// date as YYYYMMDD (an empty text for a blank date).
//
// Index stream (Write/Read, little-endian): header tag 3 and version 400, 420 or 510 (Int, Short);
// the type letter (1 byte); the value length (Short, GetLength of the key kind); the record count
// (Long); the key count K (Long); K keys in key order (QmIndexKey's stream form); versions 420 and
// 510 only: a Bool 1, then the inverse table (420: record count + 1 bare Longs; 510: the
// QmVector<QmLong> array form).
// Failures raise QmException, class "QmIndex"; a cancelled build raises QmIndexBuildCanceled.
#pragma once

#include <memory>

#include "foundation/QmException.h"
#include "foundation/QmPointerVector.h"
#include "foundation/QmPredicates.h"
#include "foundation/QmSortedVector.h"
#include "index/QmIndexKey.h"
#include "index/QmInverseIndex.h"

class QmFile;
class QmProgressInterface;
class QmSet;

// The cancel exception of index builds (alarm level 3).
class QmIndexBuildCanceled : public QmCanceledException {
public:
    QmIndexBuildCanceled(va_list args, const char* format, const char* className);
    QmIndexBuildCanceled(const QmIndexBuildCanceled& other) = default;
    ~QmIndexBuildCanceled() override;
};

[[noreturn]] void GenerateIndexBuildCanceled(const char* format, const char* className, ...)
    __attribute__((format(printf, 1, 3)));

class QmIndex {
public:
    using KeyArray = QmSortedVector<QmIndexKey*, QmPointerVector<QmIndexKey>>;
    using AltKeyArray = QmSortedVector<QmIndexKey*, QmVector<QmIndexKey*>,
                                       QmPredicateMbrPtr<QmIndexKey, &QmIndexKey::AltLess>,
                                       QmPredicateMbrPtr<QmIndexKey, &QmIndexKey::AltEqual>>;

    // Files of more records than this are built chunk by chunk.
    static constexpr QmLong CHUNK_SIZE = 32768;
    // The versions of the index stream; Write writes VERSION_CURRENT unless asked for another.
    static constexpr QmShort VERSION_400 = 400;
    static constexpr QmShort VERSION_420 = 420;
    static constexpr QmShort VERSION_CURRENT = 510;

    // Builds the index of a field over all records of the file.
    QmIndex(QmFile& file, QmUShort uwField, QmProgressInterface& progress);
    // An empty index.
    QmIndex(char cType, QmShort wKeyLength, QmLong lRecordCount);
    QmIndex(const QmIndex&) = delete;
    QmIndex& operator=(const QmIndex&) = delete;
    virtual ~QmIndex();

    // As Search, each key adding only its records that mask holds.
    virtual void MaskedSearch(const void* pValue, const void* pUpper, QmSet& result,
                              const QmSet& mask, bool bAlternate);
    // Adds to result (of the index's record count) the records of the value (pUpper null) or of
    // every key from pValue to pUpper inclusive, in key order or in the alternate order.
    virtual void Search(const void* pValue, const void* pUpper, QmSet& result, bool bAlternate);
    // Enters record r under the value; returns the key number.
    virtual QmLong SetRecord(QmLong lRecord, const void* pValue);

    // A record inserted at position r with the value; later records move up.
    void InsertRecord(QmLong lRecord, const void* pValue);
    // The record at position r removed; later records move down.
    void DeleteRecord(QmLong lRecord);
    // Record r now holds the value (builds the inverse index first when there is none).
    void UpdateRecord(QmLong lRecord, const void* pValue);

    void BuildInverseIndex(QmProgressInterface& progress);
    void BuildAlternateOrderArray();
    void DestroyKeyArray();

    bool GetIsModified() const { return m_modified; }
    void SetModified(bool bModified) { m_modified = bModified; }

    // Replaces the keys with those of the stream; unless bIgnoreRecordCount the stream's record
    // count must be the index's. A stream that is not sound is refused naming its file.
    void Read(QmInputStreamInterface& in, bool bIgnoreRecordCount);
    // wVersion 400, 420 or 510 (anything else is written as 510).
    void Write(QmOutputStreamInterface& out, QmShort wVersion);

    char GetType() const { return m_type; }
    QmLong GetRecordCount() const { return m_recordCount; }
    QmShort GetKeyLength() const { return m_keyLength; }
    QmLong GetKeyCount() const { return static_cast<QmLong>(m_keys.size()); }
    const QmIndexKey& GetKey(QmLong lKey) const { return *m_keys[lKey]; }
    const AltKeyArray* GetAlternateOrder() const { return m_altKeys.get(); }
    const QmInverseIndex* GetInverseIndex() const { return m_inverse.get(); }

protected:
    // The scratch key's position among the keys and whether it is there (in key order).
    QmLong FindScratch(bool& bFound) const;
    QmIndexKey& Scratch() { return *m_scratch; }
    KeyArray& Keys() { return m_keys; }
    // Inserts a new key (copied from the scratch key) at its place in both orders.
    QmLong InsertNewKey(std::unique_ptr<QmIndexKey> key);

private:
    void StraightBuild(QmFile& file, QmUShort uwField, QmProgressInterface& progress);
    void IterativeBuild(QmFile& file, QmUShort uwField, QmProgressInterface& progress);
    void SearchExact(const void* pValue, QmSet& result, const QmSet* pMask, bool bAlternate);
    void SearchRange(const void* pValue, const void* pUpper, QmSet& result, const QmSet* pMask,
                     bool bAlternate);
    // Removes an emptied key from both orders and the inverse index.
    void RemoveKey(QmLong lKey);
    // The alternate order made again from the keys (after a read).
    void RebuildAlternateOrder();

    bool m_modified = false;
    char m_type;
    QmShort m_keyLength;
    QmLong m_recordCount;
    std::unique_ptr<QmIndexKey> m_scratch;
    KeyArray m_keys;
    std::unique_ptr<AltKeyArray> m_altKeys;
    std::unique_ptr<QmInverseIndex> m_inverse;
};
