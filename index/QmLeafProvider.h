// The leaves under a B+tree primary index (QmLeafProvider) and the place where a tree operation
// reached its bottom node (QmLeafEntrySelector). The tree keeps separators, child numbers and
// record counts; the provider owns the leaves, which hold the records in key order, and does all
// work on records. A leaf is named by a bookmark, a 32-bit leaf number. Neither class owns the
// other: the data file owns the provider and the index, and deletes the index first.
//
// The provider's part of the index header, right after the tree's own fields:
//   the provider's type name with its NUL, its version (little-endian 32-bit), then the
//   provider's own fields as StoreDerived writes them, up to the end of the header page.
#pragma once

#include "foundation/QmString.h"
#include "foundation/QmTypes.h"
#include "index/QmBTreeNode.h"

class QmFileRecord;

// The leaf to work on is the child before entry in node; its local offset is the one stored
// before that child. position is the sum of the local offsets chosen above node (for a deletion
// by position: the records before the leaf). A record's 1-based position is position + the
// leaf's local offset + the record's place in the leaf + 1. A deletion by position carries no key
// (null address, length 0).
struct QmLeafEntrySelector {
    QmBTreeKey key;
    QmBTreeNode node;
    QmBTreeNodeEntry entry;
    QmLong position = 0;
};

class QmLeafProvider {
public:
    // Takes over the provider's own header fields as a provider of that version wrote them.
    virtual void ReadDerived(int version, const void* fields) = 0;
    virtual void StoreDerived(void* fields) = 0;
    virtual ~QmLeafProvider() = default;
    // Removes the record whose comparable key equals the selector's key from the entry's leaf,
    // copying it into removed (the provider's own record when null), rebalances the leaves and
    // returns its former 1-based position; raises when no record has the key.
    virtual QmLong DeleteFromLeaf(QmFileRecord* removed, QmLeafEntrySelector& selector) = 0;
    // The same for the record at a 0-based place of the entry's leaf; raises when the place is at
    // or past the leaf's record count.
    virtual void DeleteFromLeaf(QmFileRecord* removed, QmULong place,
                                QmLeafEntrySelector& selector) = 0;
    // Appends a readable form of a comparable key.
    virtual void DumpKey(const void* key, QmString& text) = 0;
    // Writes exactly GetKeyLength() bytes: the record's comparable key.
    virtual void ExtractKey(const QmFileRecord& record, void* buffer) = 0;
    virtual void Flush() = 0;
    virtual QmLong GetLeafMinimumDegree() = 0;
    // Fixed while the index is open.
    virtual QmLong GetKeyLength() = 0;
    // A new empty record of the leaves' layout, owned by the caller.
    virtual QmFileRecord* GetNewRecord() = 0;
    virtual QmLong GetNumberOfRecordsInLeaf(QmLong bookmark) = 0;
    virtual const char* GetTypeName() = 0;
    virtual int GetVersion() = 0;
    // Copies the record with the selector's key and returns its 1-based position, or returns 0
    // and leaves record untouched when there is none.
    virtual QmLong GetRecordFromLeaf(QmFileRecord& record, QmLeafEntrySelector& selector) = 0;
    // Copies the record at a 0-based place of a leaf; raises past the leaf's record count.
    virtual void GetRecordFromLeaf(QmFileRecord& record, QmLong bookmark, QmULong place) = 0;
    // Makes the first, empty leaf and writes its bookmark as the child before rootBegin.
    virtual void CreateFirstLeaf(QmBTreeNodeEntry& rootBegin) = 0;
    // Inserts in key order into the entry's leaf and returns the 1-based position; raises when a
    // record of the same key exists. A full leaf is split first: its upper half goes to a new
    // leaf entered into the selector's node with QmBTreeNode::InsertKey (the node has room).
    virtual QmLong InsertIntoLeaf(const QmFileRecord& record, QmLeafEntrySelector& selector) = 0;
    // The leaf with the lowest keys.
    virtual QmLong GetFirstLeafBookmark() = 0;
    virtual bool GetIsValidBookmark(QmLong bookmark) = 0;
    // An invalid bookmark after the last leaf.
    virtual QmLong GetNextLeafBookmark(QmLong bookmark) = 0;
    virtual bool GetIsReady() = 0;
    // Recovers the leaf layout from the leaves alone, so that a lost index can be rebuilt.
    virtual void MakeReady() = 0;
    // The record at a 0-based place of a leaf, as GetRecordFromLeaf copies it; false, with the
    // record untouched, for a place at or past the leaf's record count.
    virtual bool GetRecordFromLeafIfPresent(QmFileRecord& record, QmLong bookmark, QmULong place);

    // Writes the type name with its NUL, the version, then StoreDerived after it.
    void Store(void* part);
    // Refuses another provider's name (case counts) or a newer version, then ReadDerived.
    void Read(const void* part);
};
