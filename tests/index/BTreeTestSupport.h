// Test fixtures for the B+tree: a record of one 32-bit key and a 32-bit payload, an in-memory leaf
// provider that splits, refills and merges its leaves as the tree expects, and a checker of every
// invariant of a tree (key order and bounds, counts, local offsets, degrees, free list, leaves).
//
// The provider's comparable key is k bytes: k - 4 filler bytes, then the key value most
// significant byte first, so that a comparison that stops short of the last byte finds every key
// equal. Leaves hold 2 * leafDegree records at most.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/QmException.h"
#include "foundation/io/QmCoding.h"
#include "index/QmBTreeIndex.h"
#include "records/QmFileRecord.h"

// The raw image is 8 bytes, with the key at offset 0 and the payload at offset 4. SetRawRecord and
// GetRawRecord must agree on that layout, and TestLeafProvider::Take builds the same image, so a
// change to one of the three needs the other two.
class TestRecord : public QmFileRecord {
public:
    explicit TestRecord(QmULong key = 0, QmULong payload = 0)
        : QmFileRecord(nullptr, nullptr), m_key(key), m_payload(payload)
    {}
    QmULong Key() const { return m_key; }
    QmULong Payload() const { return m_payload; }

    TestRecord* Clone() const override { return new TestRecord(*this); }
    void Clear() override { m_key = m_payload = 0; }
    QmULong GetRecordLength() const override { return 8; }
    void SetRawRecord(const void* image) override
    {
        const unsigned char* at = static_cast<const unsigned char*>(image);
        m_key = DecodeFixed32(at);
        m_payload = DecodeFixed32(at + 4);
    }
    void GetRawRecord(void* image) const override
    {
        unsigned char* at = static_cast<unsigned char*>(image);
        EncodeFixed32(at, m_key);
        EncodeFixed32(at + 4, m_payload);
    }

    // Nothing below is used by the tree or the provider.
    QmLong GetBLOBIndex(QmUShort) const override { return 0; }
    void GetAlpha(QmUShort, char*, QmULong, bool) const override {}
    void GetBinary(QmUShort, void*) const override {}
    bool GetBoolean(QmUShort) const override { return false; }
    void GetDate(QmUShort, QmDate&) const override {}
    bool GetIsBlank(QmUShort) const override { return false; }
    QmLong GetLong(QmUShort) const override { return 0; }
    double GetNumber(QmUShort) const override { return 0; }
    QmShort GetShort(QmUShort) const override { return 0; }
    void GetTime(QmUShort, QmTime&) const override {}
    void GetTimestamp(QmUShort, QmTimestamp&) const override {}
    QmULong GetUnsignedLong(QmUShort) const override { return 0; }
    QmUShort GetUnsignedShort(QmUShort) const override { return 0; }
    void PutAlpha(QmUShort, const char*) override {}
    void PutBinary(QmUShort, const void*) override {}
    void PutBlank(QmUShort) override {}
    void PutBoolean(QmUShort, bool) override {}
    void PutDate(QmUShort, const QmDate&) override {}
    void PutLong(QmUShort, QmLong) override {}
    void PutNumber(QmUShort, double) override {}
    void PutShort(QmUShort, QmShort) override {}
    void PutTime(QmUShort, const QmTime&) override {}
    void PutTimestamp(QmUShort, const QmTimestamp&) override {}
    void PutUnsignedLong(QmUShort, QmULong) override {}
    void PutUnsignedShort(QmUShort, QmUShort) override {}
    void GetBLOB(QmUShort, QmBlob&) const override {}
    void PutBLOB(QmUShort, const QmBlob*) override {}

private:
    QmULong m_key;
    QmULong m_payload;
};

// A leaf's bookmark is its index in leaves. A freed leaf keeps its slot, marked free, so the
// bookmarks held in tree nodes stay valid, and a later split can take the slot again. An insert or
// delete first lets PrepareLeafForInsert or RemoveAndRebalance split, refill or merge the leaf,
// which may also change the tree node pointing to it, and then works on the entry that call
// returns.
class TestLeafProvider : public QmLeafProvider {
public:
    using Image = std::array<QmULong, 2>;  // key, payload
    struct Leaf {
        bool free = false;
        std::vector<Image> records;
    };

    explicit TestLeafProvider(QmLong keyLength = 1012, QmLong leafDegree = 2)
        : m_keyLength(keyLength), m_leafDegree(leafDegree)
    {}

    // What a test may change to see the tree's reaction.
    std::string typeName = "Test Leaf Provider";
    int version = 540;
    // Stays -1 until ReadDerived runs, so a test can tell that the stored version reached the
    // provider.
    int versionRead = -1;
    // GetRecordFromLeaf by place fails from this many calls on (-1: never).
    int failReadsAfter = -1;

    std::vector<Leaf> leaves;

    // Reads the last four bytes and ignores the filler, so it undoes MakeKey but does not notice
    // damaged filler.
    QmULong KeyOf(const unsigned char* key) const { return DecodeFixed32BE(key + m_keyLength - 4); }
    void MakeKey(QmULong value, unsigned char* out) const
    {
        // Needs a key length of at least 4; at exactly 4 there is no filler.
        std::memset(out, 'k', static_cast<std::size_t>(m_keyLength - 4));
        // With the most significant byte first, memcmp orders keys as their numbers: 255 ends in
        // 00 00 00 FF and 256 in 00 00 01 00. The other byte order would put 256 before 255.
        EncodeFixed32BE(out + m_keyLength - 4, value);
    }
    std::vector<unsigned char> KeyBytes(QmULong value) const
    {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(m_keyLength));
        MakeKey(value, bytes.data());
        return bytes;
    }
    int LiveLeaves() const
    {
        return static_cast<int>(
            std::count_if(leaves.begin(), leaves.end(), [](const Leaf& l) { return !l.free; }));
    }

    void ReadDerived(int storedVersion, const void* fields) override
    {
        // Recorded before the length check, so the version is known even when the check throws.
        versionRead = storedVersion;
        const unsigned char* at = static_cast<const unsigned char*>(fields);
        if (static_cast<QmLong>(DecodeFixed32(at)) != m_keyLength)
            GenerateException("stored key length differs", "TestLeafProvider");
    }
    void StoreDerived(void* fields) override
    {
        EncodeFixed32(static_cast<unsigned char*>(fields), static_cast<QmUInt>(m_keyLength));
    }

    // Rebalances first and searches afterwards, so a missing key throws after records may already
    // have moved between leaves. The tree is still valid then, but its shape can differ.
    QmLong DeleteFromLeaf(QmFileRecord* removed, QmLeafEntrySelector& selector) override
    {
        QmULong shift = 0;
        QmBTreeNodeEntry entry = RemoveAndRebalance(selector, shift);
        // The leaf must come from the returned entry: after a merge into the left neighbour, the
        // leaf in selector.entry has been freed and At would refuse it.
        Leaf& leaf = At(entry.GetChild());
        const QmULong key = KeyOf(selector.key.address);
        auto it = LowerBound(leaf, key);
        if (it == leaf.records.end() || (*it)[0] != key)
            GenerateException("Key %u does not exist in file; cannot be deleted",
                              "TestLeafProvider", static_cast<unsigned>(key));
        const QmLong place = static_cast<QmLong>(it - leaf.records.begin());
        // Copied before the erase, which invalidates the iterator.
        Take(removed, *it);
        leaf.records.erase(it);
        // The result is a position in the whole tree, counted from 1: with place 1,
        // selector.position 10 and a local offset of 4, the record is number 16.
        return place + selector.position + entry.GetLocalOffset() + 1;
    }

    void DeleteFromLeaf(QmFileRecord* removed, QmULong place,
                        QmLeafEntrySelector& selector) override
    {
        QmULong shift = 0;
        QmBTreeNodeEntry entry = RemoveAndRebalance(selector, shift);
        Leaf& leaf = At(entry.GetChild());
        // place was counted in the leaf as it stood before rebalancing. Records put in front of it
        // move it up: if a left neighbour of 2 records is merged in, place 1 becomes 3.
        place += shift;
        if (place >= leaf.records.size())
            GenerateException("Could not delete record at offset %d of leaf %d; only %d records "
                              "in leaf",
                              "TestLeafProvider", static_cast<int>(place),
                              static_cast<int>(entry.GetChild()),
                              static_cast<int>(leaf.records.size()));
        Take(removed, leaf.records[place]);
        leaf.records.erase(leaf.records.begin() + place);
    }

    void DumpKey(const void* key, QmString& text) override
    {
        text << "K:" << static_cast<QmULong>(KeyOf(static_cast<const unsigned char*>(key)));
    }
    void ExtractKey(const QmFileRecord& record, void* buffer) override
    {
        MakeKey(static_cast<const TestRecord&>(record).Key(), static_cast<unsigned char*>(buffer));
    }
    void Flush() override {}
    QmLong GetLeafMinimumDegree() override { return m_leafDegree; }
    QmLong GetKeyLength() override { return m_keyLength; }
    QmFileRecord* GetNewRecord() override { return new TestRecord; }
    QmLong GetNumberOfRecordsInLeaf(QmLong bookmark) override
    {
        return static_cast<QmLong>(At(bookmark).records.size());
    }
    const char* GetTypeName() override { return typeName.c_str(); }
    int GetVersion() override { return version; }

    // Returns 0 and leaves record untouched when the key is absent; a found record gives its
    // position in the tree, from 1 up.
    QmLong GetRecordFromLeaf(QmFileRecord& record, QmLeafEntrySelector& selector) override
    {
        Leaf& leaf = At(selector.entry.GetChild());
        const QmULong key = KeyOf(selector.key.address);
        auto it = LowerBound(leaf, key);
        if (it == leaf.records.end() || (*it)[0] != key)
            return 0;
        Take(&record, *it);
        return static_cast<QmLong>(it - leaf.records.begin()) + selector.position +
               selector.entry.GetLocalOffset() + 1;
    }
    void GetRecordFromLeaf(QmFileRecord& record, QmLong bookmark, QmULong place) override
    {
        // A setting of 10 lets ten reads through and refuses the eleventh. The counter then stays
        // at 0, so later reads fail too until a test resets it.
        if (failReadsAfter == 0)
            GenerateException("read refused", "TestLeafProvider");
        if (failReadsAfter > 0)
            --failReadsAfter;
        Leaf& leaf = At(bookmark);
        if (place >= leaf.records.size())
            GenerateException("Could not read record at offset %d of leaf %d; only %d records in "
                              "leaf",
                              "TestLeafProvider", static_cast<int>(place),
                              static_cast<int>(bookmark), static_cast<int>(leaf.records.size()));
        Take(&record, leaf.records[place]);
    }
    void CreateFirstLeaf(QmBTreeNodeEntry& rootBegin) override
    {
        // Drops whatever leaves the provider held, so building an empty tree over a used provider
        // starts from one empty leaf with bookmark 0.
        leaves.assign(1, Leaf{});
        rootBegin.SetChild(0);
    }
    QmLong InsertIntoLeaf(const QmFileRecord& record, QmLeafEntrySelector& selector) override
    {
        // A full leaf is split before the duplicate check, so inserting an existing key into a
        // full leaf throws but leaves the split in place.
        QmBTreeNodeEntry entry = PrepareLeafForInsert(selector);
        Leaf& leaf = At(entry.GetChild());
        const TestRecord& r = static_cast<const TestRecord&>(record);
        auto it = LowerBound(leaf, r.Key());
        if (it != leaf.records.end() && (*it)[0] == r.Key())
            GenerateException("Key %u already exists in file", "TestLeafProvider",
                              static_cast<unsigned>(r.Key()));
        const QmLong place = static_cast<QmLong>(it - leaf.records.begin());
        leaf.records.insert(it, Image{r.Key(), r.Payload()});
        return place + selector.position + entry.GetLocalOffset() + 1;
    }
    // Leaves are walked in slot order, not key order. A split puts the upper half into a new or
    // reused slot, so a caller cannot expect ascending keys from one leaf to the next.
    QmLong GetFirstLeafBookmark() override { return NextLive(0); }
    bool GetIsValidBookmark(QmLong bookmark) override { return bookmark != -1; }
    QmLong GetNextLeafBookmark(QmLong bookmark) override { return NextLive(bookmark + 1); }
    bool GetIsReady() override { return true; }
    void MakeReady() override {}

private:
    // Refuses freed slots as well as numbers out of range, so a stale bookmark left in a node
    // shows up as an exception. The reference lasts until NewLeaf grows the vector.
    Leaf& At(QmLong bookmark)
    {
        if (bookmark < 0 || bookmark >= static_cast<QmLong>(leaves.size()) ||
            leaves[static_cast<std::size_t>(bookmark)].free)
            GenerateException("no leaf %d", "TestLeafProvider", static_cast<int>(bookmark));
        return leaves[static_cast<std::size_t>(bookmark)];
    }
    // Needs records sorted by key. Gives the first record not below key, possibly the end, so
    // callers still have to compare for equality.
    static std::vector<Image>::iterator LowerBound(Leaf& leaf, QmULong key)
    {
        return std::lower_bound(leaf.records.begin(), leaf.records.end(), key,
                                [](const Image& a, QmULong k) { return a[0] < k; });
    }
    static void Take(QmFileRecord* out, const Image& image)
    {
        // A null out means the caller does not want the removed record.
        if (out == nullptr)
            return;
        unsigned char bytes[8];
        EncodeFixed32(bytes, image[0]);
        EncodeFixed32(bytes + 4, image[1]);
        out->SetRawRecord(bytes);
    }
    QmLong NextLive(QmLong from) const
    {
        for (QmLong b = from; b < static_cast<QmLong>(leaves.size()); ++b) {
            if (!leaves[static_cast<std::size_t>(b)].free)
                return b;
        }
        return -1;
    }
    // Takes the lowest free slot before growing the vector. Growing may move every Leaf, so
    // references from At must be taken after this call.
    QmLong NewLeaf()
    {
        for (std::size_t b = 0; b < leaves.size(); ++b) {
            if (leaves[b].free) {
                leaves[b] = Leaf{};
                return static_cast<QmLong>(b);
            }
        }
        leaves.push_back(Leaf{});
        return static_cast<QmLong>(leaves.size() - 1);
    }
    void FreeLeaf(QmLong bookmark)
    {
        // The records go first because At throws once the slot is marked free.
        At(bookmark).records.clear();
        At(bookmark).free = true;
    }

    // Makes room for one more record and returns the entry of the leaf that selector.key belongs
    // in. With a leaf degree of 2, a leaf of 4 is split into 2 and 2, and the insert then makes
    // one of them 3. The only offset set here is that of the new right half; the counts of entries
    // further right are left to the tree.
    QmBTreeNodeEntry PrepareLeafForInsert(QmLeafEntrySelector& selector)
    {
        const QmLong full = 2 * m_leafDegree;
        const QmLong x = selector.entry.GetChild();
        if (static_cast<QmLong>(At(x).records.size()) < full)
            return selector.entry;
        const QmLong n = NewLeaf();
        Leaf& left = At(x);
        Leaf& right = At(n);
        const std::size_t kept = left.records.size() / 2;
        right.records.assign(left.records.begin() + static_cast<std::ptrdiff_t>(kept),
                             left.records.end());
        left.records.resize(kept);
        // The right half's first key becomes the separator, which is what lets the checker demand
        // keys at or above a child's lower bound.
        std::vector<unsigned char> key = KeyBytes(right.records.front()[0]);
        // Read before InsertKey changes the node's entries.
        const QmLong leftOffset = selector.entry.GetLocalOffset();
        QmBTreeNodeEntry added =
            selector.node.InsertKey(selector.entry, QmBTreeKey{key.data(), m_keyLength});
        (added + 1).SetLocalOffset(leftOffset + static_cast<QmLong>(kept));
        (added + 1).SetChild(n);
        // A key equal to the separator goes right, where its duplicate is found. A key going left
        // makes the right half start one record later: a leaf of 4 at offset 6 gives the right
        // half offset 8, raised to 9 here.
        if (selector.key.Compare(key.data()) < 0) {
            (added + 1).AddToLocalOffset(1);
            return added;
        }
        return added + 1;
    }

    // Makes sure the leaf can lose a record and still hold the minimum, by taking one record from
    // a neighbour or by merging with it. shift tells how many records were put in front of the
    // leaf's own. The right neighbour is used except for the last child, which has none.
    QmBTreeNodeEntry RemoveAndRebalance(QmLeafEntrySelector& selector, QmULong& shift)
    {
        shift = 0;
        QmBTreeNodeEntry entry = selector.entry;
        const QmLong t = entry.GetChild();
        // A lone leaf has no neighbour and may shrink to nothing. This test also protects the
        // steps below, which need a key in the node: a root without keys has a single leaf.
        if (static_cast<QmLong>(At(t).records.size()) > m_leafDegree || LiveLeaves() == 1)
            return entry;
        QmBTreeNode& node = selector.node;
        if (entry == node.end()) {
            QmBTreeNodeEntry before = entry - 1;
            const QmLong s = before.GetChild();
            Leaf& sibling = At(s);
            Leaf& leaf = At(t);
            if (static_cast<QmLong>(sibling.records.size()) > m_leafDegree) {
                // With a minimum of 2, leaves 10 20 30 and 40 50 become 10 20 and 30 40 50. The
                // separator drops from 40 to 30 and this leaf's offset from 3 to 2, since it now
                // starts one record earlier.
                leaf.records.insert(leaf.records.begin(), sibling.records.back());
                sibling.records.pop_back();
                MakeKey(leaf.records.front()[0], before.GetKeyAddress());
                entry.AddToLocalOffset(-1);
                shift = 1;
                return entry;
            }
            // Taken before the append, while it still counts the neighbour's own records. Neither
            // leaf is above the minimum here, so the merged leaf holds at most 2 * leafDegree.
            shift = static_cast<QmULong>(sibling.records.size());
            sibling.records.insert(sibling.records.end(), leaf.records.begin(), leaf.records.end());
            FreeLeaf(t);
            // Relies on RemoveEntry dropping the separator and the child to its right, which
            // leaves before pointing at the merged leaf.
            node.RemoveEntry(before);
            return before;
        }
        const QmLong s = (entry + 1).GetChild();
        Leaf& sibling = At(s);
        Leaf& leaf = At(t);
        if (static_cast<QmLong>(sibling.records.size()) > m_leafDegree) {
            // Records are added at the back, so shift stays 0. Leaves 10 20 and 30 40 50 become 10
            // 20 30 and 40 50; the separator rises from 30 to 40 and the neighbour's offset by 1.
            leaf.records.push_back(sibling.records.front());
            sibling.records.erase(sibling.records.begin());
            // Must follow the erase, so that front() is the neighbour's new first record.
            MakeKey(sibling.records.front()[0], entry.GetKeyAddress());
            (entry + 1).AddToLocalOffset(1);
            return entry;
        }
        // The neighbour's records have to be copied before FreeLeaf clears them.
        leaf.records.insert(leaf.records.end(), sibling.records.begin(), sibling.records.end());
        FreeLeaf(s);
        node.RemoveEntry(entry);
        return entry;
    }

    QmLong m_keyLength;
    QmLong m_leafDegree;
};

// Checks every invariant of the tree over the provider's leaves; returns the records counted.
class TreeChecker {
public:
    TreeChecker(QmBTreeIndex& index, TestLeafProvider& provider)
        : m_index(index), m_leaves(provider)
    {}

    // Walks the tree first to collect the nodes and leaves it reaches, then compares them with the
    // free list and the live leaves. Failures are reported with EXPECT, so one call can list
    // several.
    QmLong Check()
    {
        m_nodesSeen.clear();
        m_leavesSeen.clear();
        const QmLong total = Walk(m_index.GetRoot(), 0, nullptr, nullptr);

        // Every page is either in the tree or on the free list, once.
        std::set<QmLong> freeNodes;
        for (QmLong n = m_index.GetFreeNodeHead(); n != -1;) {
            EXPECT_TRUE(n >= 0 && n < m_index.GetNumberOfNodes()) << "free node " << n;
            if (n < 0 || n >= m_index.GetNumberOfNodes())
                break;
            EXPECT_TRUE(freeNodes.insert(n).second) << "free list cycles at " << n;
            EXPECT_FALSE(m_nodesSeen.count(n)) << "node " << n << " is free and in the tree";
            // Bytes 8 to 11 of a free page hold the number of the next free node, and -1 ends the
            // list.
            const unsigned char* page = m_index.GetPage(n);
            EXPECT_TRUE(QmBTreeIndex::IsFreePage(page)) << "free node " << n;
            n = static_cast<QmLong>(DecodeFixed32(page + 8));
            if (freeNodes.count(n))
                break;
        }
        // A page that is neither in the tree nor on the free list makes this sum too small.
        EXPECT_EQ(static_cast<QmLong>(m_nodesSeen.size() + freeNodes.size()),
                  m_index.GetNumberOfNodes());
        EXPECT_EQ(static_cast<int>(m_leavesSeen.size()), m_leaves.LiveLeaves());
        // The index adds up its stored offsets, while total was counted from the leaves
        // themselves, so the two agree only when the offsets are right.
        EXPECT_EQ(m_index.CalculateNumberOfRecords(), total);
        return total;
    }

private:
    // Returns the records below the node. Keys must lie in the range from low, included, to high,
    // excluded; a null bound is open, as for the root and the outer edges of the tree.
    QmLong Walk(QmLong number, QmLong level, const unsigned char* low, const unsigned char* high)
    {
        const QmLong k = m_index.GetKeyLength();
        const QmLong d = m_index.GetDegree();
        EXPECT_TRUE(m_nodesSeen.insert(number).second) << "node " << number << " twice";
        QmBTreeNode node = m_index.GetNode(number);
        const QmLong n = node.GetKeyCount();
        // With a degree of 2 a node holds 1 to 3 keys. The root may fall below the minimum, and
        // may be empty only while its children are leaves.
        EXPECT_LE(n, 2 * d - 1);
        if (number == m_index.GetRoot()) {
            EXPECT_TRUE(m_index.GetHeight() == 0 || n >= 1) << "empty root above nodes";
        } else {
            EXPECT_GE(n, d - 1) << "node " << number;
        }
        for (QmLong i = 0; i < n; ++i) {
            const unsigned char* key = (node.begin() + i).GetKeyAddress();
            if (i > 0) {
                EXPECT_LT(std::memcmp((node.begin() + (i - 1)).GetKeyAddress(), key, k), 0);
            }
            if (low) {
                EXPECT_GE(std::memcmp(key, low, k), 0);
            }
            if (high) {
                EXPECT_LT(std::memcmp(key, high, k), 0);
            }
        }
        const unsigned char* page = node.GetPage();
        // The last entry has a child and an offset but no key, so the place where its key would be
        // is the end of the used bytes.
        const unsigned char* tail = node.end().GetKeyAddress();
        EXPECT_TRUE(
            std::all_of(tail, page + QM_BTREE_PAGE_SIZE, [](unsigned char c) { return c == 0; }))
            << "bytes after the entries of node " << number;
        EXPECT_EQ(node.begin().GetLocalOffset(), 0);

        QmLong sum = 0;
        // n keys separate n + 1 children. A child's offset is the number of records in the
        // children before it in the same node: children of 3, 2 and 4 records have offsets 0, 3
        // and 5, and the node returns 9.
        for (QmLong i = 0; i <= n; ++i) {
            QmBTreeNodeEntry at = node.begin() + i;
            EXPECT_EQ(at.GetLocalOffset(), sum) << "node " << number << " child " << i;
            const unsigned char* childLow = i == 0 ? low : (at - 1).GetKeyAddress();
            const unsigned char* childHigh = i == n ? high : at.GetKeyAddress();
            // At the level equal to the height, children are leaf bookmarks and not node numbers.
            // With height 0 that is already so for the root.
            if (level < m_index.GetHeight())
                sum += Walk(at.GetChild(), level + 1, childLow, childHigh);
            else
                sum += CheckLeaf(at.GetChild(), childLow, childHigh);
        }
        return sum;
    }

    QmLong CheckLeaf(QmLong bookmark, const unsigned char* low, const unsigned char* high)
    {
        EXPECT_TRUE(m_leavesSeen.insert(bookmark).second) << "leaf " << bookmark << " twice";
        // at() throws for a bookmark beyond the slots, which the test framework reports as a
        // failure.
        const auto& leaf = m_leaves.leaves.at(static_cast<std::size_t>(bookmark));
        EXPECT_FALSE(leaf.free) << "leaf " << bookmark;
        const QmLong count = static_cast<QmLong>(leaf.records.size());
        EXPECT_LE(count, 2 * m_leaves.GetLeafMinimumDegree());
        // A single leaf may hold fewer than the minimum, down to none in an empty tree.
        if (m_leaves.LiveLeaves() > 1) {
            EXPECT_GE(count, m_leaves.GetLeafMinimumDegree()) << "leaf " << bookmark;
        }
        std::vector<unsigned char> key(static_cast<std::size_t>(m_index.GetKeyLength()));
        const QmLong k = m_index.GetKeyLength();
        for (QmLong i = 0; i < count; ++i) {
            // Built as full key bytes, so the comparison with the separators covers the filler
            // too.
            m_leaves.MakeKey(leaf.records[static_cast<std::size_t>(i)][0], key.data());
            if (i > 0) {
                EXPECT_LT(leaf.records[static_cast<std::size_t>(i - 1)][0],
                          leaf.records[static_cast<std::size_t>(i)][0]);
            }
            if (low) {
                EXPECT_GE(std::memcmp(key.data(), low, k), 0) << "leaf " << bookmark;
            }
            if (high) {
                EXPECT_LT(std::memcmp(key.data(), high, k), 0) << "leaf " << bookmark;
            }
        }
        return count;
    }

    QmBTreeIndex& m_index;
    TestLeafProvider& m_leaves;
    // Both sets are emptied by Check, so one checker can be used again and again on the same tree.
    std::set<QmLong> m_nodesSeen;
    std::set<QmLong> m_leavesSeen;
};
