// The in-memory views of the B+tree's node pages: a key (QmBTreeKey), an iterator over the entries
// of one node (QmBTreeNodeEntry) and the node itself (QmBTreeNode). A view owns nothing: it points
// into a page of the mapped index file, and is invalid once that file changes its length (the
// mapping is remapped), so holders keep node numbers and make their views again.
//
// A node page (4096 bytes, little-endian 32-bit integers, k the key length):
//   0 key count n, 4 parent node (as of the node's creation; never read), 8 local offset of child
//   0 (always 0), 12 child 0, then n entries of k + 8 bytes from 16: key i (k bytes), local
//   offset of child i + 1, child i + 1. Bytes after the last entry are zero.
// Key i separates child i from child i + 1: records under child i + 1 have keys not less than
// key i (memcmp over k bytes). The local offset of a child counts the records under the children
// before it in the same node.
#pragma once

#include <compare>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "foundation/QmTypes.h"
#include "foundation/io/QmCoding.h"

class QmRecordKey;

constexpr QmLong QM_BTREE_PAGE_SIZE = 4096;
// Bytes before the first entry: key count, parent, child-0 offset and child 0.
constexpr QmLong QM_BTREE_NODE_HEADER = 16;

// Record counts read from the file are added and subtracted as 32-bit words that wrap, so that a
// damaged count gives a wrong number, never undefined arithmetic.
inline QmLong QmBTreeAddCounts(QmLong a, QmLong b)
{
    return static_cast<QmLong>(static_cast<QmUInt>(a) + static_cast<QmUInt>(b));
}
inline QmLong QmBTreeSubtractCounts(QmLong a, QmLong b)
{
    return static_cast<QmLong>(static_cast<QmUInt>(a) - static_cast<QmUInt>(b));
}

// memcmp's sign over n bytes. Short keys, the common ones, are compared a word at a time in
// place, without a call; long ones go to memcmp.
inline int QmBTreeCompareKeyBytes(const unsigned char* a, const unsigned char* b, std::size_t n)
{
    if (n > 32)
        return std::memcmp(a, b, n);
    for (; n >= 8; a += 8, b += 8, n -= 8) {
        const QmUInt64 x = DecodeFixed64BE(a);
        const QmUInt64 y = DecodeFixed64BE(b);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (n >= 4) {
        const QmUInt x = DecodeFixed32BE(a);
        const QmUInt y = DecodeFixed32BE(b);
        if (x != y)
            return x < y ? -1 : 1;
        a += 4;
        b += 4;
        n -= 4;
    }
    for (; n > 0; ++a, ++b, --n) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
    }
    return 0;
}

// One key: the address of its comparable bytes and their length.
struct QmBTreeKey {
    const unsigned char* address = nullptr;
    QmLong length = 0;

    // memcmp order over the length of this key (both keys have the tree's key length).
    int Compare(const unsigned char* other) const
    {
        return std::memcmp(address, other, static_cast<std::size_t>(length));
    }
};

// Points at the key bytes of one entry; one step is k + 8 bytes. For an entry at i, child i (the
// child before the entry) lies in the 8 bytes before the key: its local offset, then its number.
// The end iterator thus gives the last child, the begin iterator child 0.
class QmBTreeNodeEntry {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = QmBTreeKey;
    using difference_type = int;
    using pointer = QmBTreeKey*;
    using reference = QmBTreeKey;

    QmBTreeNodeEntry() = default;
    QmBTreeNodeEntry(unsigned char* keyAddress, QmLong keyLength)
        : m_key(keyAddress), m_keyLength(keyLength)
    {}

    unsigned char* GetKeyAddress() const { return m_key; }
    QmLong GetKeyLength() const { return m_keyLength; }
    QmBTreeKey GetKey() const { return QmBTreeKey{m_key, m_keyLength}; }
    QmBTreeKey operator*() const { return GetKey(); }

    QmLong GetChild() const { return static_cast<QmLong>(DecodeFixed32(m_key - 4)); }
    void SetChild(QmLong child) const { EncodeFixed32(m_key - 4, static_cast<QmUInt>(child)); }
    QmLong GetLocalOffset() const { return static_cast<QmLong>(DecodeFixed32(m_key - 8)); }
    void SetLocalOffset(QmLong offset) const
    {
        EncodeFixed32(m_key - 8, static_cast<QmUInt>(offset));
    }
    void AddToLocalOffset(QmLong delta) const
    {
        SetLocalOffset(QmBTreeAddCounts(GetLocalOffset(), delta));
    }

    QmBTreeNodeEntry& operator++()
    {
        m_key += Step();
        return *this;
    }
    QmBTreeNodeEntry& operator--()
    {
        m_key -= Step();
        return *this;
    }
    QmBTreeNodeEntry operator++(int)
    {
        QmBTreeNodeEntry old = *this;
        ++*this;
        return old;
    }
    QmBTreeNodeEntry operator--(int)
    {
        QmBTreeNodeEntry old = *this;
        --*this;
        return old;
    }
    QmBTreeNodeEntry& operator+=(int n)
    {
        m_key += static_cast<std::ptrdiff_t>(n) * Step();
        return *this;
    }
    QmBTreeNodeEntry& operator-=(int n)
    {
        m_key -= static_cast<std::ptrdiff_t>(n) * Step();
        return *this;
    }
    QmBTreeNodeEntry operator+(int n) const
    {
        QmBTreeNodeEntry moved = *this;
        moved += n;
        return moved;
    }
    QmBTreeNodeEntry operator-(int n) const
    {
        QmBTreeNodeEntry moved = *this;
        moved -= n;
        return moved;
    }
    int operator-(const QmBTreeNodeEntry& other) const
    {
        return static_cast<int>((m_key - other.m_key) / Step());
    }
    bool operator==(const QmBTreeNodeEntry& other) const { return m_key == other.m_key; }
    std::strong_ordering operator<=>(const QmBTreeNodeEntry& other) const
    {
        return m_key <=> other.m_key;
    }

private:
    std::ptrdiff_t Step() const { return static_cast<std::ptrdiff_t>(m_keyLength) + 8; }

    unsigned char* m_key = nullptr;
    QmLong m_keyLength = 0;
};

// The view of one node page. The operations check no bounds: the tree keeps each node between
// its limits before it calls them.
class QmBTreeNode {
public:
    QmBTreeNode() = default;
    // begin at page + 16, end n entries further.
    QmBTreeNode(unsigned char* page, QmLong keyLength);

    unsigned char* GetPage() const { return m_keyCount; }
    QmLong GetKeyLength() const { return m_begin.GetKeyLength(); }
    QmLong GetKeyCount() const { return static_cast<QmLong>(DecodeFixed32(m_keyCount)); }
    void SetKeyCount(QmLong count) { EncodeFixed32(m_keyCount, static_cast<QmUInt>(count)); }
    QmLong GetParent() const { return static_cast<QmLong>(DecodeFixed32(m_keyCount + 4)); }
    void SetParent(QmLong parent) { EncodeFixed32(m_keyCount + 4, static_cast<QmUInt>(parent)); }
    QmBTreeNodeEntry begin() const { return m_begin; }
    QmBTreeNodeEntry end() const { return m_end; }

    // The counting searches by key: the entry whose preceding child covers the key (the first
    // entry whose key is greater, else the end; equal keys go right), with delta added to the
    // local offsets of every child after the chosen one. The entry is found by halving, which
    // finds the one the scan from the first entry would, the keys of a node being in order.
    QmBTreeNodeEntry IncrementSearch(const QmBTreeKey& key);
    QmBTreeNodeEntry DecrementSearch(const QmBTreeKey& key);
    QmBTreeNodeEntry IncreaseSearch(const QmBTreeKey& key, QmLong count);
    // The same entry, found by halving; nothing changes.
    QmBTreeNodeEntry UpperBoundSearch(const QmBTreeKey& key) const;

    // The entry whose preceding child holds the 0-based position within this node's subtree: the
    // first entry whose stored local offset (of the child after its key) is greater, else the
    // end. The place inside that child is position minus the child's local offset.
    QmBTreeNodeEntry SequenceNumberSearch(QmULong position) const;
    QmBTreeNodeEntry SequenceNumberDecrementSearch(QmULong position);
    QmBTreeNodeEntry SequenceNumberIncrementSearch(QmULong position);

    // Opens one entry at position holding the key's bytes; the offset and child after it are
    // left as copies of the moved entry's, for the caller to set. Returns the new entry.
    QmBTreeNodeEntry InsertKey(QmBTreeNodeEntry position, const QmBTreeKey& key);
    // The same with a record key's comparable key, which must have the node's key length.
    QmBTreeNodeEntry InsertKey(QmBTreeNodeEntry position, const QmRecordKey& key);
    // Removes the key at position and the child after it; the vacated bytes are cleared.
    void RemoveEntry(QmBTreeNodeEntry position);

    // Moves the upper half of this full node into newNode (key count 0) and the middle key into
    // parent at parentPosition. The caller then writes this node's number as the child before
    // the inserted key and newNode's as the child after it.
    void Split(QmBTreeNodeEntry parentPosition, QmBTreeNode& parent, QmBTreeNode& newNode);
    // This (left) node takes one child from its right sibling through the separator at
    // parentSeparator.
    void RotateLeft(QmBTreeNodeEntry parentSeparator, QmBTreeNode& rightSibling);
    // The right sibling takes this node's last child.
    void RotateRight(QmBTreeNodeEntry parentSeparator, QmBTreeNode& rightSibling);
    // This node absorbs the separator and its right sibling, which is left empty; the caller frees
    // the sibling's page.
    void Merge(QmBTreeNodeEntry parentSeparator, QmBTreeNode& parent, QmBTreeNode& rightSibling);

private:
    // Adds delta to the local offsets of the children after the one before entry.
    void AddToOffsetsAfter(QmBTreeNodeEntry entry, QmLong delta);
    QmBTreeNodeEntry CountingSearch(const QmBTreeKey& key, QmLong delta);
    QmBTreeNodeEntry FindUpperBound(const QmBTreeKey& key) const;
    QmBTreeNodeEntry SequenceSearch(QmULong position, QmLong delta);
    std::size_t EntryBytes() const { return static_cast<std::size_t>(GetKeyLength()) + 8; }

    unsigned char* m_keyCount = nullptr;
    QmBTreeNodeEntry m_begin;
    QmBTreeNodeEntry m_end;
};
