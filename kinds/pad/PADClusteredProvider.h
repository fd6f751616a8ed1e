// The leaves of a PAD clustered file under its B+tree primary index (PADClusteredProvider), and
// the window onto one leaf (PADLeaf). The provider keeps the records, in key order, in fixed-size
// leaves of a memory-mapped data file; the tree keeps separators, leaf numbers and counts. The
// provider splits a full leaf, refills or merges one that would fall below the minimum degree,
// recycles emptied leaves through a free list in ascending leaf order, cuts free leaves off the
// end of the file, and can recover its whole layout from the leaves alone when the index is lost.
//
// Leaf file: leaves of L bytes (8192 for every file made here); leaf k at k x L; the file is
// always the leaf count x L long. A leaf (integers little-endian):
//   0 tag "LEAF" (holds records) or "FREE" (on the free list), no terminator
//   4 LEAF: record count c (32-bit); FREE: the next free leaf, -1 at the end of the list
//   8 c records of R bytes each (the images of kinds/pad/PADRecord.h), ascending by key, then
//     zero bytes to the end of the leaf.
// The leaf minimum degree is d = (L - 8) / (2R); a leaf holds at most 2d records. Leaf 0 always
// holds the lowest keys (a split moves the upper half out, a merge frees the right leaf) and the
// last leaf is never free (but in a damaged file longer than its leaves, which is never cut). A
// record's key is the comparable key of fields 0 to k - 1, K bytes, compared with memcmp; equal
// keys are duplicates.
//
// Its part of the index header (after the type name "PAD Clustered Leaf Provider" and the version
// 540; 32-bit little-endian): 0 d, 4 K, 8 L, 12 free-leaf head (-1 none), 16 key field count k,
// 20 k 16-bit key field numbers. A version-530 header is read too: its images carry
// 2 x (n / 8) - (n - 1) / 8 unused bytes at their end (n fields).
//
// The leaves are reached through one view of the whole leaf file (a view per leaf access would
// cost a mapping and an unmapping of the system each time). A writable view also maps spare
// room past the end of the file, so that new leaves go into it where it is; a change of the
// file's length beyond that room, or a cut, maps it anew. The file itself is always exactly its
// leaves long. The provider owns the leaf file's mapping, the view, the key, the template record
// (also the scratch record of the searches) and the key field list. Layouts that cannot work are
// refused: a record too long for a leaf to hold two, or a key longer than the 1024-byte work
// areas.
// Failures raise QmException, class "PADClusteredProvider".
#pragma once

#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

#include "foundation/QmTypes.h"
#include "foundation/io/QmCoding.h"
#include "foundation/io/QmFileMapping.h"
#include "index/QmLeafProvider.h"
#include "index/QmRecordKey.h"
#include "kinds/pad/PADComparableKey.h"
#include "kinds/pad/PADRecord.h"

class PADClusteredProvider;

// The leaf length of every file the library makes.
constexpr QmLong PAD_LEAF_LENGTH = 8192;
// The key work areas.
constexpr QmLong PAD_KEY_WORK_AREA = 1024;

// The window onto one leaf of the leaf file, moved from leaf to leaf. The windows share one view
// of the whole file, owned by the provider, which a change of the file's length maps anew: the
// bytes are fetched from the view at every use.
class PADLeaf {
public:
    PADLeaf(QmFileMapping& mapping, std::unique_ptr<QmFileView>& view, QmLong lLeafLength,
            QmLong lRecordLength);
    PADLeaf(const PADLeaf&) = delete;
    PADLeaf& operator=(const PADLeaf&) = delete;
    ~PADLeaf();

    // Moves to the leaf; the view is made (read-only when the mapping is), or made again when
    // the file outgrew it.
    void MoveTo(QmLong lLeaf);
    QmLong GetLeaf() const { return m_leaf; }
    void SetLayout(QmLong lLeafLength, QmLong lRecordLength);

    unsigned char* Data() const;
    bool HasTag(const char* sTag) const;
    void SetTag(const char* sTag);
    // The count word: the record count of a LEAF, the next link of a FREE leaf.
    QmLong GetCount() const;
    void SetCount(QmLong lCount);
    // The record count, refused when it is more than the leaf can hold.
    QmLong RecordCount() const;
    QmLong GetLeafLength() const { return m_leafLength; }
    QmLong GetRecordLength() const { return m_recordLength; }
    QmLong GetCapacity() const
    {
        return m_recordLength > 0 ? (m_leafLength - 8) / m_recordLength : 0;
    }
    // The image at a place; the place must lie inside the leaf.
    unsigned char* Record(QmLong lPlace) const;

    // Asks the processor for the header's and the records' bytes ahead of a search and a shift.
    void Prefetch() const;
    // The first place whose record's key is not less than the key (0 to c).
    QmLong FindRecord(const unsigned char* key, PADClusteredProvider& provider);
    // The records from p on move one on; the record's image goes to p.
    void InsertRecord(QmLong lPlace, const QmFileRecord& record);
    // The image at p into the record (when given); later records move back; c - 1.
    void DeleteRecord(QmLong lPlace, QmFileRecord* pRecord);
    // Appends the other leaf's records here; the other is left with none.
    void Merge(PADLeaf& other);
    // Keeps the first c / 2 records; the others move to the start of the new leaf.
    void Split(PADLeaf& newLeaf);

private:
    QmFileMapping& m_mapping;
    std::unique_ptr<QmFileView>& m_view;
    QmLong m_leafLength;
    QmLong m_recordLength;
    QmLong m_leaf = -1;
};

class PADClusteredProvider : public QmLeafProvider {
public:
    // With QM_IO_CREATE (which needs QM_IO_WRITE) the leaf file is made anew, one zeroed leaf of
    // lLeafLength bytes; otherwise the existing file is mapped and the layout is learnt later
    // from the index header (ReadDerived) or the leaves (MakeReady). The key fields are field
    // numbers into the template's field list; the template is cloned.
    PADClusteredProvider(const char* sDataFileName, int iOpenFlags,
                         const QmFieldNumberList& keyFields, const PADRecord& templateRecord,
                         QmLong lLeafLength);
    PADClusteredProvider(const PADClusteredProvider&) = delete;
    PADClusteredProvider& operator=(const PADClusteredProvider&) = delete;
    ~PADClusteredProvider() override;

    void ReadDerived(int version, const void* fields) override;
    void StoreDerived(void* fields) override;
    QmLong DeleteFromLeaf(QmFileRecord* removed, QmLeafEntrySelector& selector) override;
    void DeleteFromLeaf(QmFileRecord* removed, QmULong place,
                        QmLeafEntrySelector& selector) override;
    void DumpKey(const void* key, QmString& text) override;
    void ExtractKey(const QmFileRecord& record, void* buffer) override;
    // Writes the leaves' changed pages to the file.
    void Flush() override;
    QmLong GetLeafMinimumDegree() override { return m_degree; }
    QmLong GetKeyLength() override { return m_keyLength; }
    QmFileRecord* GetNewRecord() override;
    QmLong GetNumberOfRecordsInLeaf(QmLong bookmark) override;
    const char* GetTypeName() override { return "PAD Clustered Leaf Provider"; }
    int GetVersion() override { return m_version; }
    QmLong GetRecordFromLeaf(QmFileRecord& record, QmLeafEntrySelector& selector) override;
    void GetRecordFromLeaf(QmFileRecord& record, QmLong bookmark, QmULong place) override;
    bool GetRecordFromLeafIfPresent(QmFileRecord& record, QmLong bookmark, QmULong place) override;
    void CreateFirstLeaf(QmBTreeNodeEntry& rootBegin) override;
    QmLong InsertIntoLeaf(const QmFileRecord& record, QmLeafEntrySelector& selector) override;
    QmLong GetFirstLeafBookmark() override;
    bool GetIsValidBookmark(QmLong bookmark) override { return bookmark != -1; }
    QmLong GetNextLeafBookmark(QmLong bookmark) override;
    bool GetIsReady() override { return m_ready; }
    void MakeReady() override;

    // The first leaf from lFirst on whose tag is sTag; -1 when none.
    QmLong GetNextLeafOfType(const char* sTag, QmLong lFirst);
    bool CheckGuessedSize(QmLong lLeafLength);
    QmLong GuessLeafLength();
    // Cuts the free leaves at the end of the file off.
    void ConsolidateFile();
    // Ends the free list at the first link past the last leaf.
    void TrimFreeList();
    // Links the leaf (mapped in leaf) into the free list, in ascending order.
    void InsertIntoFreeList(QmLong lLeaf, PADLeaf& leaf);
    // The lower bound of the key among count images stride bytes apart, found with the keys in
    // place (PADComparableKey::LowerBound); false when it is left to RecordKeyIsLess.
    bool FindKeyInPlace(const unsigned char* first, QmLong lCount, std::size_t stride,
                        const unsigned char* key, QmLong& lPlace) const;
    // The image's key below the key bytes (over K bytes).
    bool RecordKeyIsLess(const unsigned char* image, const unsigned char* key);
    // The sign of memcmp (the image's key, key, K): from the bytes in place, or, for a value
    // only the record's road can key, through the template record and the key.
    int CompareImageKey(const unsigned char* image, const unsigned char* key);
    // The image's key (K bytes) into buffer, by the same roads.
    void ImageKey(const unsigned char* image, void* buffer);
    // false: every key is taken through the template record and the key, the road the keys in
    // place replace, kept so that the two can be compared. true by default.
    void SetKeysInPlace(bool bInPlace) { m_keysInPlace = bInPlace; }

    // The image length R of the leaves (the template's length).
    QmLong GetRecordLength() const { return static_cast<QmLong>(m_template->GetRecordLength()); }
    QmLong GetLeafLength() const { return m_leafLength; }
    QmLong GetLeafCount() const { return m_leafCount; }
    QmLong GetFreeLeafHead() const { return m_freeHead; }
    const QmFieldNumberList& GetKeyFields() const { return m_keyFields; }
    QmFileMapping& GetMapping() { return *m_mapping; }

private:
    struct Rebalanced {
        QmBTreeNodeEntry entry;
        QmLong shift;
    };

    // The entry whose leaf takes the record, a full leaf split first.
    QmBTreeNodeEntry PrepareLeafForInsert(QmLeafEntrySelector& selector);
    // Refills or merges the entry's leaf when it would fall below d; the entry whose leaf then
    // holds the record and the shift of the record's place.
    Rebalanced RemoveAndRebalance(QmLeafEntrySelector& selector);
    // The leaf mapped in leaf becomes FREE and is listed, or cut off when it is the last and the
    // file is exactly its leaves long.
    void FreeLeaf(QmLong lLeaf, PADLeaf& leaf);
    // Whether the file is exactly its leaves long, counted in its whole length.
    bool LeavesFillFile();
    // A leaf for a split: from the free list, else a new one at the end of the file.
    QmLong NewLeaf();
    [[noreturn]] void RaiseKeyError(const unsigned char* key, const char* sText);
    // Refuses leaf numbers outside the file.
    void CheckLeaf(QmLong lLeaf) const;
    // Refuses changes to a leaf file mapped for reading only.
    void CheckWritable() const;
    // The key and the image's key form of the template and the key fields, made anew.
    void ResetKey();
    // The template lengthened (or not) for a header version; its image length.
    QmLong LayoutRecordLength(int iVersion);
    // The leaf length and the image length in every working leaf.
    void SetLeafLayout(QmLong lLeafLength);
    // Refuses a degree of 0: a leaf that cannot hold two records.
    void CheckDegree(QmLong lDegree, QmLong lLeafLength) const;
    // Whether the record at a place of the leaf has the key.
    bool KeyEquals(PADLeaf& leaf, QmLong lPlace, const unsigned char* key);
    // The image into a record of the leaves' image length.
    void TakeImage(const unsigned char* image, QmFileRecord& record) const;
    // The same, straight into the image of a PADRecord (never of a class derived from it, as
    // the template is not).
    void CopyImage(const unsigned char* image, QmFileRecord& record) const
    {
        if (typeid(record) == typeid(PADRecord)) {
            auto& pad = static_cast<PADRecord&>(record);
            const QmULong ulLength = m_template->PADRecord::GetRecordLength();
            if (pad.PADRecord::GetRecordLength() == ulLength) {
                std::memcpy(pad.GetImage(), image, ulLength);
                return;
            }
        }
        TakeImage(image, record);
    }
    // A leaf's bytes where the shared view covers them, in the working leaves' layout; null for
    // a leaf outside the file or the view, which the roads through PADLeaf map or refuse.
    const unsigned char* MappedLeaf(QmLong lLeaf) const
    {
        const QmLong lLength = m_leafA->GetLeafLength();
        if (lLeaf < 0 || lLeaf >= m_leafCount || !m_view || lLength <= 0)
            return nullptr;
        const char* data = m_view->GetData();
        const QmUInt64 start = static_cast<QmUInt64>(lLeaf) * static_cast<QmUInt64>(lLength);
        if (!data || m_view->GetDataLength() < start + static_cast<QmUInt64>(lLength))
            return nullptr;
        return reinterpret_cast<const unsigned char*>(data) + start;
    }
    // The record count of a leaf the view covers, with its first image in pImages; -1 for a
    // leaf outside the view or a count no leaf holds.
    QmLong MappedCount(QmLong lLeaf, const unsigned char*& pImages) const
    {
        const unsigned char* pLeaf = MappedLeaf(lLeaf);
        if (!pLeaf)
            return -1;
        const QmLong lCount = static_cast<QmLong>(DecodeFixed32(pLeaf + 4));
        if (!CountFitsLeaf(lCount))
            return -1;
        pImages = pLeaf + 8;
        return lCount;
    }
    // Whether a leaf of the working layout can hold that many records: count x R fits after the
    // header.
    bool CountFitsLeaf(QmLong lCount) const
    {
        const QmLong lRecord = m_leafA->GetRecordLength();
        return lCount >= 0 && lRecord > 0 &&
               static_cast<QmInt64>(lCount) * lRecord <=
                   static_cast<QmInt64>(m_leafA->GetLeafLength()) - 8;
    }
    // The image at a place among a mapped leaf's images into the record.
    void CopyImageAt(const unsigned char* pImages, QmULong place, QmFileRecord& record) const
    {
        CopyImage(pImages + static_cast<std::size_t>(place) *
                                static_cast<std::size_t>(m_leafA->GetRecordLength()),
                  record);
    }
    // Asks for the leaf's header and the records a look-up's first steps read there, at once.
    void FetchLeafAhead(const QmLeafEntrySelector& selector) const;
    // The key's length, refused when it does not fit the work areas.
    QmLong CheckedKeyLength() const;
    bool Writable() const { return !m_mapping->GetReadOnly(); }
    // The view of the whole file, made (again) when it does not cover the file.
    QmFileView& WholeView();

    int m_version = 540;
    std::unique_ptr<QmFileMapping> m_mapping;
    QmLong m_degree = 0;
    QmLong m_keyLength = 0;
    QmLong m_leafCount = 0;
    QmLong m_leafLength = 0;
    QmLong m_freeHead = -1;
    std::unique_ptr<QmRecordKey> m_key;
    std::unique_ptr<PADRecord> m_template;
    // The key worked out from images in place; the same bytes as m_key over the template.
    std::unique_ptr<PADComparableKey> m_form;
    bool m_keysInPlace = true;
    QmFieldNumberList m_keyFields;
    bool m_ready = false;

    // The image length of version 540, before any unused bytes.
    QmLong m_baseRecordLength = 0;
    // Two working leaves (a split or a merge needs both) and one for walks over the file.
    // The view of the whole leaf file, shared by the working leaves.
    std::unique_ptr<QmFileView> m_view;
    std::unique_ptr<PADLeaf> m_leafA;
    std::unique_ptr<PADLeaf> m_leafB;
    std::unique_ptr<PADLeaf> m_probe;
    std::vector<unsigned char> m_work;
};
