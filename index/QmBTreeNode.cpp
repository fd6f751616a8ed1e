/*
 * Searches and rearranges the entries of a B+tree node directly in its page while keeping the
 * record counts of its children right. Searches by key go through FindUpperBound and those by
 * position through SequenceSearch; the counting ones then shift the later children's offsets with
 * AddToOffsetsAfter. Splitting, rotating and merging move keys and children between siblings and
 * adjust the parent. The key count lives in the page but the end iterator is cached in the view,
 * so both change together, and another view of the same page keeps its old end.
 */
#include "index/QmBTreeNode.h"

#include <vector>

#include "foundation/QmException.h"
#include "index/QmRecordKey.h"

namespace {

constexpr const char* kClass = "QmBTreeNode";

}  // namespace

QmBTreeNode::QmBTreeNode(unsigned char* page, QmLong keyLength)
    : m_keyCount(page), m_begin(page + QM_BTREE_NODE_HEADER, keyLength)
{
    // Reads the count from the page, so the page must already hold a valid one when the view is
    // made.
    m_end = m_begin + GetKeyCount();
}

// With 3 keys and entry at key 1, the offsets of children 2 and 3 change and those of children 0
// and 1 stay. An entry at the end has no later child, so nothing is written.
void QmBTreeNode::AddToOffsetsAfter(QmBTreeNodeEntry entry, QmLong delta)
{
    if (delta == 0 || !(entry < m_end))
        return;
    // A plain walk over the offset words (the 4 bytes 8 before each later entry's key, the end's
    // included), which the compiler keeps to one load, add and store a word.
    const std::size_t step = EntryBytes();
    // A negative delta works through wrapping: -1 becomes the largest unsigned word, and adding it
    // takes one off.
    const QmUInt add = static_cast<QmUInt>(delta);
    unsigned char* at = entry.GetKeyAddress() + step - 8;
    for (std::size_t n = static_cast<std::size_t>(m_end - entry); n > 0; --n, at += step)
        EncodeFixed32(at, DecodeFixed32(at) + add);
}

namespace {

// The first of count entries from first whose key is greater than the search key, by halving;
// notAbove tells whether an entry's key bytes are not greater.
template <class NotAbove>
QmBTreeNodeEntry Halve(QmBTreeNodeEntry first, int count, NotAbove&& notAbove)
{
    // Entries before first are not above the search key, and the one at first + count is above it
    // or is the end. For keys 10, 20, 20, 30 and search key 20, the middle is index 2, so first
    // becomes 3 and count 1; then 30 is above, count becomes 0 and index 3 is returned.
    while (count > 0) {
        const int half = count / 2;
        QmBTreeNodeEntry middle = first + half;
        if (notAbove(middle.GetKeyAddress())) {
            first = middle + 1;
            count -= half + 1;
        } else {
            // The middle entry leaves the range but is still the answer if all entries before it
            // prove not above.
            count = half;
        }
    }
    return first;
}

}  // namespace

QmBTreeNodeEntry QmBTreeNode::FindUpperBound(const QmBTreeKey& key) const
{
    const std::size_t length = static_cast<std::size_t>(key.length);
    const int count = m_end - m_begin;
    // Keys of 8 bytes order as their big-endian numbers: the search key is read once.
    if (length == 8) {
        const QmUInt64 want = DecodeFixed64BE(key.address);
        return Halve(m_begin, count,
                     [want](const unsigned char* at) { return DecodeFixed64BE(at) <= want; });
    }
    const unsigned char* want = key.address;
    // Only the search key's length bounds the comparison, so it must equal the node's key length.
    return Halve(m_begin, count, [want, length](const unsigned char* at) {
        return QmBTreeCompareKeyBytes(at, want, length) <= 0;
    });
}

// The chosen child's own offset stays, since only the children after it start further on. With
// offsets 0, 5, 9 and a key under child 1, delta 1 gives 0, 5, 10.
QmBTreeNodeEntry QmBTreeNode::CountingSearch(const QmBTreeKey& key, QmLong delta)
{
    const QmBTreeNodeEntry it = FindUpperBound(key);
    AddToOffsetsAfter(it, delta);
    return it;
}

QmBTreeNodeEntry QmBTreeNode::IncrementSearch(const QmBTreeKey& key)
{
    QM_TRY
    {
        return CountingSearch(key, 1);
    }
    QM_CATCH("IncrementSearch()", kClass)
}

QmBTreeNodeEntry QmBTreeNode::DecrementSearch(const QmBTreeKey& key)
{
    QM_TRY
    {
        return CountingSearch(key, -1);
    }
    QM_CATCH("DecrementSearch()", kClass)
}

QmBTreeNodeEntry QmBTreeNode::IncreaseSearch(const QmBTreeKey& key, QmLong count)
{
    QM_TRY
    {
        return CountingSearch(key, count);
    }
    QM_CATCH("IncreaseSearch()", kClass)
}

QmBTreeNodeEntry QmBTreeNode::UpperBoundSearch(const QmBTreeKey& key) const
{
    QM_TRY
    {
        return FindUpperBound(key);
    }
    QM_CATCH("UpperBoundSearch()", kClass)
}

// With offsets 0, 5, 9, position 5 passes the first entry and stops at the second, giving child 1
// and place 0 inside it. A position past the last offset ends at the last child.
QmBTreeNodeEntry QmBTreeNode::SequenceSearch(QmULong position, QmLong delta)
{
    QmBTreeNodeEntry it = m_begin;
    // The offset stored after an entry's key is that of the child after it.
    while (it != m_end && static_cast<QmULong>((it + 1).GetLocalOffset()) <= position)
        ++it;
    // Must follow the walk, which compares position with the offsets as they were before the
    // change.
    AddToOffsetsAfter(it, delta);
    return it;
}

// The const_cast writes nothing to the page, because AddToOffsetsAfter returns at once for a delta
// of 0.
QmBTreeNodeEntry QmBTreeNode::SequenceNumberSearch(QmULong position) const
{
    QM_TRY
    {
        return const_cast<QmBTreeNode*>(this)->SequenceSearch(position, 0);
    }
    QM_CATCH("SequenceNumberSearch()", kClass)
}

QmBTreeNodeEntry QmBTreeNode::SequenceNumberDecrementSearch(QmULong position)
{
    QM_TRY
    {
        return SequenceSearch(position, -1);
    }
    QM_CATCH("SequenceNumberDecrementSearch()", kClass)
}

QmBTreeNodeEntry QmBTreeNode::SequenceNumberIncrementSearch(QmULong position)
{
    QM_TRY
    {
        return SequenceSearch(position, 1);
    }
    QM_CATCH("SequenceNumberIncrementSearch()", kClass)
}

// The bytes move from the key onward, so the child before position keeps its place. The page must
// have room for one more entry, and the node's key length is copied whatever key.length says.
QmBTreeNodeEntry QmBTreeNode::InsertKey(QmBTreeNodeEntry position, const QmBTreeKey& key)
{
    QM_TRY
    {
        const std::size_t step = EntryBytes();
        unsigned char* at = position.GetKeyAddress();
        unsigned char* endAt = m_end.GetKeyAddress();
        const unsigned char* source = key.address;
        // A key that lies in the moved bytes moves with them.
        if (source >= at && source < endAt)
            source += step;
        std::memmove(at + step, at, static_cast<std::size_t>(endAt - at));
        std::memmove(at, source, static_cast<std::size_t>(GetKeyLength()));
        ++m_end;
        SetKeyCount(GetKeyCount() + 1);
        return position;
    }
    QM_CATCH("InsertKey()", kClass)
}

// The lengths must match because the other overload copies the node's key length from the buffer.
QmBTreeNodeEntry QmBTreeNode::InsertKey(QmBTreeNodeEntry position, const QmRecordKey& key)
{
    QM_TRY
    {
        const QmLong length = key.GetComparableKeyLength();
        if (length != GetKeyLength())
            GenerateException("A key of %d bytes cannot go into a node of %d-byte keys", kClass,
                              static_cast<int>(length), static_cast<int>(GetKeyLength()));
        // Taken before the node changes, so that a failing key leaves the node as it was.
        std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
        key.GetComparableKey(bytes.data());
        return InsertKey(position, QmBTreeKey{bytes.data(), length});
    }
    QM_CATCH("InsertKey()", kClass)
}

// The child before position stays. Later offsets are not adjusted, and position must be a real
// entry: at the end the byte count would wrap.
void QmBTreeNode::RemoveEntry(QmBTreeNodeEntry position)
{
    QM_TRY
    {
        const std::size_t step = EntryBytes();
        unsigned char* at = position.GetKeyAddress();
        unsigned char* endAt = m_end.GetKeyAddress();
        std::memmove(at, at + step, static_cast<std::size_t>(endAt - at) - step);
        --m_end;
        std::memset(m_end.GetKeyAddress(), 0, step);
        SetKeyCount(GetKeyCount() - 1);
    }
    QM_CATCH("RemoveEntry()", kClass)
}

// With 5 keys, keys 0 and 1 stay, key 2 goes up, and keys 3 and 4 move with children 3 to 5. If
// each child holds 10 records, base is 30, the new offsets are 0, 10, 20, and the new node's
// offset in the parent is this node's plus 30.
void QmBTreeNode::Split(QmBTreeNodeEntry parentPosition, QmBTreeNode& parent, QmBTreeNode& newNode)
{
    // The parent takes the middle key before its bytes are cleared, and the new node's end is set
    // before its offsets are shifted, as the shift runs up to that end. Fewer than 2 keys raise an
    // exception before anything changes.
    QM_TRY
    {
        const QmLong count = GetKeyCount();
        const QmLong kept = count / 2;
        const QmBTreeNodeEntry middle = m_begin + kept;
        if (middle == m_begin || middle == m_end)
            GenerateException("Cannot split node; too few entries", kClass);
        const std::size_t step = EntryBytes();
        const QmLong moved = count - kept - 1;
        const QmLong base = (middle + 1).GetLocalOffset();

        // The child after the middle key and the entries after it become the new node's.
        std::memcpy(newNode.m_begin.GetKeyAddress() - 8, middle.GetKeyAddress() + GetKeyLength(),
                    8 + static_cast<std::size_t>(moved) * step);
        newNode.SetKeyCount(moved);
        newNode.m_end = newNode.m_begin + moved;
        newNode.AddToOffsetsAfter(newNode.m_begin, QmBTreeSubtractCounts(0, base));
        newNode.m_begin.SetLocalOffset(0);

        QmBTreeNodeEntry inserted = parent.InsertKey(parentPosition, middle.GetKey());
        (inserted + 1).SetLocalOffset(QmBTreeAddCounts(inserted.GetLocalOffset(), base));

        std::memset(middle.GetKeyAddress(), 0, static_cast<std::size_t>(count - kept) * step);
        SetKeyCount(kept);
        m_end = middle;
    }
    QM_CATCH("Split()", kClass)
}

// If this node holds 20 records and the sibling's offsets are 0, 4, 9, the taken child gets offset
// 20, the sibling's offset in the parent grows by 4, and its own offsets become 0, 5.
void QmBTreeNode::RotateLeft(QmBTreeNodeEntry parentSeparator, QmBTreeNode& rightSibling)
{
    // The order matters: this node's record total is read from the parent before the offset there
    // changes, and the old separator is copied down before the sibling's first key replaces it.
    // The sibling must have at least one key.
    QM_TRY
    {
        const std::size_t length = static_cast<std::size_t>(GetKeyLength());
        const std::size_t step = EntryBytes();
        const QmLong ownRecords = QmBTreeSubtractCounts((parentSeparator + 1).GetLocalOffset(),
                                                        parentSeparator.GetLocalOffset());

        std::memcpy(m_end.GetKeyAddress(), parentSeparator.GetKeyAddress(), length);
        ++m_end;
        SetKeyCount(GetKeyCount() + 1);
        m_end.SetLocalOffset(ownRecords);
        m_end.SetChild(rightSibling.m_begin.GetChild());

        std::memcpy(parentSeparator.GetKeyAddress(), rightSibling.m_begin.GetKeyAddress(), length);
        const QmLong moved = (rightSibling.m_begin + 1).GetLocalOffset();
        (parentSeparator + 1).AddToLocalOffset(moved);

        // The sibling loses its child 0 and first key; its former child 1 becomes child 0.
        const QmLong siblingCount = rightSibling.GetKeyCount();
        unsigned char* first = rightSibling.m_begin.GetKeyAddress();
        std::memmove(first - 8, first + length,
                     8 + static_cast<std::size_t>(siblingCount - 1) * step);
        --rightSibling.m_end;
        std::memset(rightSibling.m_end.GetKeyAddress(), 0, step);
        rightSibling.SetKeyCount(siblingCount - 1);
        rightSibling.m_begin.AddToLocalOffset(QmBTreeSubtractCounts(0, moved));
        rightSibling.AddToOffsetsAfter(rightSibling.m_begin, QmBTreeSubtractCounts(0, moved));
    }
    QM_CATCH("RotateLeft()", kClass)
}

// If this node holds 20 records at offsets 0, 8, 14, its last child has 6. Sibling offsets 0, 4, 9
// become 0, 6, 10, 15, and the sibling then starts 14 after this node in the parent.
void QmBTreeNode::RotateRight(QmBTreeNodeEntry parentSeparator, QmBTreeNode& rightSibling)
{
    // The last child's number and offset are saved first, since RemoveEntry drops them at the end.
    // InsertKey leaves the sibling's old child 0 in front of the new key, so it is rewritten
    // behind it with offset 0 before the shift.
    QM_TRY
    {
        const std::size_t length = static_cast<std::size_t>(GetKeyLength());
        const QmLong lastOffset = m_end.GetLocalOffset();
        const QmLong lastChild = m_end.GetChild();
        const QmLong moved =
            QmBTreeSubtractCounts(QmBTreeSubtractCounts((parentSeparator + 1).GetLocalOffset(),
                                                        parentSeparator.GetLocalOffset()),
                                  lastOffset);

        const QmLong formerFirst = rightSibling.m_begin.GetChild();
        QmBTreeNodeEntry inserted =
            rightSibling.InsertKey(rightSibling.m_begin, parentSeparator.GetKey());
        (inserted + 1).SetLocalOffset(0);
        (inserted + 1).SetChild(formerFirst);
        rightSibling.m_begin.SetChild(lastChild);
        rightSibling.AddToOffsetsAfter(rightSibling.m_begin, moved);

        std::memcpy(parentSeparator.GetKeyAddress(), (m_end - 1).GetKeyAddress(), length);
        (parentSeparator + 1)
            .SetLocalOffset(QmBTreeAddCounts(parentSeparator.GetLocalOffset(), lastOffset));

        RemoveEntry(m_end - 1);
    }
    QM_CATCH("RotateRight()", kClass)
}

// Both nodes' keys plus the separator must fit in this page. With offsets 0, 8 and 12 records
// here, and 0, 5 in the sibling, the result is 0, 8, 12, 17 with 3 keys.
void QmBTreeNode::Merge(QmBTreeNodeEntry parentSeparator, QmBTreeNode& parent,
                        QmBTreeNode& rightSibling)
{
    // The separator and the record total are read before RemoveEntry takes that key and the
    // sibling's child entry from the parent. The parent's later offsets stay right, as the merged
    // node holds the records of both.
    QM_TRY
    {
        const std::size_t length = static_cast<std::size_t>(GetKeyLength());
        const std::size_t step = EntryBytes();
        const QmLong count = GetKeyCount();
        const QmLong siblingCount = rightSibling.GetKeyCount();
        const QmLong ownRecords = QmBTreeSubtractCounts((parentSeparator + 1).GetLocalOffset(),
                                                        parentSeparator.GetLocalOffset());

        const QmBTreeNodeEntry separator = m_end;
        std::memcpy(separator.GetKeyAddress(), parentSeparator.GetKeyAddress(), length);
        std::memcpy(separator.GetKeyAddress() + length, rightSibling.m_begin.GetKeyAddress() - 8,
                    8 + static_cast<std::size_t>(siblingCount) * step);
        SetKeyCount(count + siblingCount + 1);
        m_end = m_begin + (count + siblingCount + 1);
        AddToOffsetsAfter(separator, ownRecords);

        parent.RemoveEntry(parentSeparator);

        rightSibling.SetKeyCount(0);
        rightSibling.m_begin.SetLocalOffset(0);
        rightSibling.m_end = rightSibling.m_begin;
    }
    QM_CATCH("Merge()", kClass)
}
