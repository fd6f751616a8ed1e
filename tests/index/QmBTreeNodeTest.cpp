/*
 * Exercises the B-tree node operations on in-memory pages: searches by position and by key, the
 * counting searches, splits, rotations, merges, insertion and removal. TestPage owns the bytes and
 * Fill writes a node into them; the nodes it hands out are views of that page, so a change made
 * through a node shows in the bytes and in later views. Most results are read back through Keys,
 * Children and ZeroAfterEntries and compared with values worked out by hand. The searches are also
 * held against a plain linear scan, and the byte comparison against memcmp, on random data drawn
 * from fixed seeds.
 */
#include "index/QmBTreeNode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/io/QmCoding.h"
#include "index/QmRecordKeyNumeric.h"
#include "support/QmCaught.h"
#include "support/RandomPick.h"

namespace {

constexpr QmLong kKey = 4;

// The node does not store the record count itself: Fill turns the counts into running offsets, so
// the count of the last child leaves no trace in the page.
struct Child {
    QmLong number;
    QmLong records;
};

// A zeroed page holding a node of 4-byte keys (stored most significant byte first) over children
// of the given record counts.
struct TestPage {
    std::array<unsigned char, QM_BTREE_PAGE_SIZE> bytes{};

    // Expects one child more than there are keys. The returned node points into this page, so the
    // page must outlive it, and a second Fill overwrites what an earlier node sees.
    QmBTreeNode Fill(const std::vector<QmULong>& keys, const std::vector<Child>& children)
    {
        bytes.fill(0);
        // The key count goes in before the node is used, because end() and GetKeyCount() depend on
        // it.
        EncodeFixed32(bytes.data(), static_cast<QmUInt>(keys.size()));
        QmBTreeNode node(bytes.data(), kKey);
        QmLong offset = 0;
        for (std::size_t i = 0; i < children.size(); ++i) {
            QmBTreeNodeEntry at = node.begin() + static_cast<int>(i);
            // The last child has an offset and a number but no key, so its key slot stays zero.
            if (i < keys.size())
                EncodeFixed32BE(at.GetKeyAddress(), keys[i]);
            // An offset is the number of records under the children to the left: counts 10, 10, 10
            // give offsets 0, 10, 20.
            at.SetLocalOffset(offset);
            at.SetChild(children[i].number);
            offset += children[i].records;
        }
        return node;
    }
    QmBTreeNode View() { return QmBTreeNode(bytes.data(), kKey); }
};

// Keys are stored most significant byte first, so that comparing their bytes with memcmp orders
// them as numbers.
QmULong KeyAt(const QmBTreeNode& node, int i)
{
    return DecodeFixed32BE((node.begin() + i).GetKeyAddress());
}

std::vector<QmULong> Keys(const QmBTreeNode& node)
{
    std::vector<QmULong> keys;
    for (int i = 0; i < node.GetKeyCount(); ++i)
        keys.push_back(KeyAt(node, i));
    return keys;
}

// (child, local offset) of every child.
std::vector<std::pair<QmLong, QmLong>> Children(const QmBTreeNode& node)
{
    std::vector<std::pair<QmLong, QmLong>> children;
    // Runs up to and including the key count, since n keys separate n + 1 children.
    for (int i = 0; i <= node.GetKeyCount(); ++i) {
        QmBTreeNodeEntry at = node.begin() + i;
        children.emplace_back(at.GetChild(), at.GetLocalOffset());
    }
    return children;
}

// Tells whether an operation that shortened a node also cleared the bytes it gave up. The check
// starts at the key slot of end(), because that entry still holds the offset and number of the
// last child.
bool ZeroAfterEntries(const QmBTreeNode& node)
{
    for (const unsigned char* p = node.end().GetKeyAddress();
         p < node.GetPage() + QM_BTREE_PAGE_SIZE; ++p) {
        if (*p != 0)
            return false;
    }
    return true;
}

// Holds the encoded bytes that Key() points to, so the object must live as long as the key made
// from it; the tests therefore keep it in a named variable.
struct SearchKey {
    unsigned char bytes[kKey];
    explicit SearchKey(QmULong value) { EncodeFixed32BE(bytes, value); }
    QmBTreeKey Key() const { return QmBTreeKey{bytes, kKey}; }
};

using Pairs = std::vector<std::pair<QmLong, QmLong>>;

TEST(QmBTreeNode, PageLayoutOfEntries)
{
    TestPage page;
    // With 4-byte keys an entry takes 12 bytes: offset, child, key. The first starts at byte 8, so
    // the second starts at 8 + 12 = 20.
    QmBTreeNode node = page.Fill({0x01020304}, {{7, 10}, {8, 5}});
    const unsigned char* b = page.bytes.data();
    EXPECT_EQ(DecodeFixed32(b), 1u);        // key count
    EXPECT_EQ(DecodeFixed32(b + 8), 0u);    // child-0 offset
    EXPECT_EQ(DecodeFixed32(b + 12), 7u);   // child 0
    EXPECT_EQ(b[16], 0x01);                 // key 0
    EXPECT_EQ(DecodeFixed32(b + 20), 10u);  // offset of child 1
    EXPECT_EQ(DecodeFixed32(b + 24), 8u);   // child 1
    EXPECT_EQ(node.end() - node.begin(), 1);
    EXPECT_EQ(node.end().GetChild(), 8);
}

// A position belongs to the last child whose offset is not above it: 10 falls to child 1 at place
// 0, while 9 is still in child 0. Position 30, one past the 30 records, is not refused but lands
// in the last child at place 10.
TEST(QmBTreeNode, PositionSearchFindsChildAndPlace)
{
    TestPage page;
    QmBTreeNode node = page.Fill({100, 200}, {{0, 10}, {1, 10}, {2, 10}});
    struct Case {
        QmULong position;
        QmLong child;
        QmULong place;
    };
    for (Case c : {Case{0, 0, 0}, Case{9, 0, 9}, Case{10, 1, 0}, Case{19, 1, 9}, Case{29, 2, 9},
                   Case{30, 2, 10}}) {
        QmBTreeNodeEntry at = node.SequenceNumberSearch(c.position);
        EXPECT_EQ(at.GetChild(), c.child) << c.position;
        EXPECT_EQ(c.position - static_cast<QmULong>(at.GetLocalOffset()), c.place) << c.position;
    }
    // The counting forms change only the offsets of the children after the chosen one.
    node.SequenceNumberDecrementSearch(15);
    // Position 15 lies in child 1, so just child 2 moves, from 20 to 19. Position 5 then lies in
    // child 0, and both later offsets grow by one.
    EXPECT_EQ(Children(node), (Pairs{{0, 0}, {1, 10}, {2, 19}}));
    node.SequenceNumberIncrementSearch(5);
    EXPECT_EQ(Children(node), (Pairs{{0, 0}, {1, 11}, {2, 20}}));
}

// A key equal to a separator goes to the child on its right: 10 leads to child 1, and 9 to child
// 0. All the key searches must agree on this, or the counts would be changed along another path
// than the one a lookup takes.
TEST(QmBTreeNode, KeySearchesSendEqualKeysRight)
{
    TestPage page;
    QmBTreeNode node = page.Fill({10, 20, 30}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}});
    struct Case {
        QmULong key;
        QmLong child;
    };
    for (Case c : {Case{0, 0}, Case{9, 0}, Case{10, 1}, Case{19, 1}, Case{20, 2}, Case{30, 3},
                   Case{99, 3}}) {
        SearchKey key(c.key);
        EXPECT_EQ(node.UpperBoundSearch(key.Key()).GetChild(), c.child) << c.key;
        // Adding one and taking one away with the same key must cancel out, which holds just when
        // both searches choose the same child.
        const Pairs before = Children(node);
        EXPECT_EQ(node.IncrementSearch(key.Key()).GetChild(), c.child) << c.key;
        node.DecrementSearch(key.Key());
        EXPECT_EQ(Children(node), before) << c.key;
    }
    SearchKey key(15);
    // Key 15 chooses child 1, whose own offset stays 1; the offsets after it rise by 5, from 2 to
    // 7 and from 3 to 8.
    node.IncreaseSearch(key.Key(), 5);
    EXPECT_EQ(Children(node), (Pairs{{0, 0}, {1, 1}, {2, 7}, {3, 8}}));
}

TEST(QmBTreeNode, UpperBoundAgreesWithScanOnEveryKey)
{
    TestPage page;
    std::vector<QmULong> keys;
    std::vector<Child> children{{0, 1}};
    // The keys are 3, 6, up to 120, so the probes 0 to 129 fall below the first key, on keys,
    // between them and above the last.
    for (QmULong i = 1; i <= 40; ++i) {
        keys.push_back(i * 3);
        children.push_back(Child{static_cast<QmLong>(i), 1});
    }
    QmBTreeNode node = page.Fill(keys, children);
    for (QmULong k = 0; k < 130; ++k) {
        SearchKey key(k);
        QmBTreeNodeEntry scan = node.IncrementSearch(key.Key());
        // Undoes the count added by the search above, so that offsets do not drift from one probe
        // to the next.
        node.DecrementSearch(key.Key());
        EXPECT_TRUE(node.UpperBoundSearch(key.Key()) == scan) << k;
    }
}

// The counting search as a scan from the first entry, comparing every key on the way: the road
// that the halving search replaces.
int ScanToCoveringEntry(const QmBTreeNode& node, const QmBTreeKey& key, QmLong delta)
{
    // The first loop stops at the first key greater than the one sought, or at end(). For keys 10,
    // 20, 30 and key 20 it passes two entries and returns 2.
    QmBTreeNodeEntry it = node.begin();
    while (it != node.end() &&
           std::memcmp(it.GetKeyAddress(), key.address, static_cast<std::size_t>(key.length)) <= 0)
        ++it;
    const int entry = it - node.begin();
    while (it != node.end()) {
        // Steps on before adding, so the chosen entry keeps its offset and the last child, at
        // end(), still gets the delta. A delta of 0 makes this a pure search.
        ++it;
        it.AddToLocalOffset(delta);
    }
    return entry;
}

TEST(QmBTreeNode, CountingSearchesAgreeWithAScanFromTheFirstEntry)
{
    std::mt19937 random(20270104u);
    TestPage page;
    TestPage scanned;
    for (int round = 0; round < 400; ++round) {
        // Keys in order, equal neighbours among them, over children of any counts.
        const int count = static_cast<int>(random() % 60);
        std::vector<QmULong> keys;
        std::vector<Child> children{{0, static_cast<QmLong>(random() % 5)}};
        QmULong key = random() % 4;
        for (int i = 0; i < count; ++i) {
            keys.push_back(key);
            // A step of 0 repeats the key, which gives the equal neighbours. After the loop the
            // key may lie past the last one stored, and the probes reach up to two beyond it.
            key += random() % 3;
            children.push_back(Child{i + 1, static_cast<QmLong>(random() % 5)});
        }
        page.Fill(keys, children);
        scanned.bytes = page.bytes;
        for (int probe = 0; probe < 20; ++probe) {
            SearchKey search(random() % (key + 3));
            // The cast comes before the subtraction so that the delta can be negative; it ranges
            // from -3 to 3.
            const QmLong delta = static_cast<QmLong>(random() % 7) - 3;
            QmBTreeNode node = page.View();
            const int found = (delta == 1    ? node.IncrementSearch(search.Key())
                               : delta == -1 ? node.DecrementSearch(search.Key())
                                             : node.IncreaseSearch(search.Key(), delta)) -
                              node.begin();
            // The scan applies the same delta to its own page, so it has to run exactly once per
            // probe to keep the two pages in step.
            EXPECT_EQ(found, ScanToCoveringEntry(scanned.View(), search.Key(), delta));
            // Changes pile up over the 20 probes of a round, so the test stops at the first
            // difference instead of reporting its consequences again and again.
            ASSERT_EQ(page.bytes, scanned.bytes) << "round " << round;
        }
    }
}

TEST(QmBTreeNode, KeyBytesCompareAsMemcmpComparesThem)
{
    // Bytes from a few values, so that long runs agree and the first difference falls anywhere,
    // at every length around the word steps and past them.
    RandomPick pick(20270105u);
    // 0x7F and 0x80 are neighbours as unsigned bytes but change order when read as signed, so a
    // signed comparison would show up here.
    const unsigned char kValues[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
    auto bytes = [&](std::size_t n) {
        // One byte more than asked, so that even an empty key has an address.
        std::vector<unsigned char> b(n + 1);
        for (unsigned char& c : b)
            c = kValues[pick(0, 4)];
        return b;
    };
    for (std::size_t length = 0; length <= 40; ++length) {
        for (int round = 0; round < 300; ++round) {
            std::vector<unsigned char> a = bytes(length);
            std::vector<unsigned char> b = pick(0, 2) == 0 ? bytes(length) : a;
            // Changes at most one byte, at a random place, so that many pairs agree up to that
            // place; the new value may equal the old one, which leaves the pair as it was.
            if (length > 0 && pick(0, 1) == 0)
                b[static_cast<std::size_t>(pick(0, static_cast<QmLong>(length) - 1))] =
                    kValues[pick(0, 4)];
            const int expected = std::memcmp(a.data(), b.data(), length);
            const int got = QmBTreeCompareKeyBytes(a.data(), b.data(), length);
            // Just the signs are compared, since memcmp promises nothing about the size of its
            // result.
            ASSERT_EQ(got < 0, expected < 0) << length;
            ASSERT_EQ(got > 0, expected > 0) << length;
        }
    }
}

TEST(QmBTreeNode, UpperBoundOfKeysOfAnyLengthAgreesWithAScan)
{
    // The halving search reads 8-byte keys as numbers and compares others a word at a time.
    RandomPick pick(20270106u);
    for (const QmLong length : {QmLong(1), QmLong(3), QmLong(8), QmLong(12), QmLong(40)}) {
        std::vector<unsigned char> page(QM_BTREE_PAGE_SIZE, 0);
        // An entry takes the key length plus 8 bytes for offset and child. One entry is held back
        // for the last child, which follows the last key.
        const QmLong most = (QM_BTREE_PAGE_SIZE - QM_BTREE_NODE_HEADER) / (length + 8) - 1;
        for (int round = 0; round < 100; ++round) {
            std::vector<std::string> keys;
            for (QmLong i = pick(0, std::min<QmLong>(most, 80)); i > 0; --i)
                keys.push_back(pick.Bytes(length, 0, 3));
            // The halving search needs keys in byte order, so they are sorted by the same
            // comparison that the scan uses. Equal keys are kept.
            std::sort(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) {
                return std::memcmp(a.data(), b.data(), static_cast<std::size_t>(length)) < 0;
            });
            std::fill(page.begin(), page.end(), 0);
            EncodeFixed32(page.data(), static_cast<QmUInt>(keys.size()));
            QmBTreeNode node(page.data(), length);
            for (std::size_t i = 0; i < keys.size(); ++i)
                std::memcpy((node.begin() + static_cast<int>(i)).GetKeyAddress(), keys[i].data(),
                            static_cast<std::size_t>(length));
            for (int probe = 0; probe < 20; ++probe) {
                // About half the probes take a stored key, to hit the equal case that random bytes
                // of the longer lengths would rarely meet. The check for an empty list guards the
                // index range, which would otherwise end at -1.
                const std::string search = pick(0, 1) == 0 && !keys.empty()
                                               ? keys[static_cast<std::size_t>(
                                                     pick(0, static_cast<QmLong>(keys.size()) - 1))]
                                               : pick.Bytes(length, 0, 3);
                const QmBTreeKey key{reinterpret_cast<const unsigned char*>(search.data()), length};
                // Children and offsets were left at zero, and the delta of 0 keeps them so; just
                // the entry index matters here.
                EXPECT_EQ(node.UpperBoundSearch(key) - node.begin(),
                          ScanToCoveringEntry(node, key, 0))
                    << "length " << length;
            }
        }
    }
}

TEST(QmBTreeNode, SplitOfFullNodeKeepsMovesAndSendsUp)
{
    // d = 4: a full node of 2d - 1 = 7 keys keeps d - 1, moves d - 1 and sends one up.
    TestPage left, right, parent;
    QmBTreeNode node =
        left.Fill({10, 20, 30, 40, 50, 60, 70},
                  {{100, 1}, {101, 2}, {102, 3}, {103, 4}, {104, 5}, {105, 6}, {106, 7}, {107, 8}});
    QmBTreeNode top = parent.Fill({5, 90}, {{50, 4}, {51, 36}, {52, 9}});
    QmBTreeNode fresh = right.View();
    // The first four children hold 1 + 2 + 3 + 4 = 10 records, so the moved offsets 10, 15, 21, 28
    // become 0, 5, 11, 18, and the new entry in the parent gets 4 + 10 = 14. Split is handed
    // nodes, not page numbers, so the caller writes the child numbers on both sides of the key
    // sent up.
    node.Split(top.begin() + 1, top, fresh);
    (top.begin() + 1).SetChild(51);
    (top.begin() + 2).SetChild(99);

    EXPECT_EQ(Keys(node), (std::vector<QmULong>{10, 20, 30}));
    EXPECT_EQ(Children(node), (Pairs{{100, 0}, {101, 1}, {102, 3}, {103, 6}}));
    EXPECT_EQ(Keys(fresh), (std::vector<QmULong>{50, 60, 70}));
    EXPECT_EQ(Children(fresh), (Pairs{{104, 0}, {105, 5}, {106, 11}, {107, 18}}));
    EXPECT_EQ(Keys(top), (std::vector<QmULong>{5, 40, 90}));
    // The new child's offset counts the 10 records left in the old one.
    EXPECT_EQ(Children(top), (Pairs{{50, 0}, {51, 4}, {99, 14}, {52, 40}}));
    EXPECT_TRUE(ZeroAfterEntries(node));
}

// With a single key there would be nothing left for one of the halves once the middle key had gone
// up, so Split throws.
TEST(QmBTreeNode, SplitRefusesNodesOfFewerThanTwoKeys)
{
    TestPage left, right, parent;
    QmBTreeNode node = left.Fill({10}, {{1, 1}, {2, 1}});
    QmBTreeNode top = parent.Fill({}, {{0, 2}});
    QmBTreeNode fresh = right.View();
    QmException e = Caught([&] { node.Split(top.begin(), top, fresh); });
    EXPECT_STREQ(e.GetMessageText(), "Cannot split node; too few entries");
    EXPECT_STREQ(e.GetSourceClass(), "QmBTreeNode");
}

TEST(QmBTreeNode, RotationsMoveOneChildAndItsCount)
{
    TestPage leftPage, rightPage, parentPage;
    QmBTreeNode left = leftPage.Fill({10}, {{100, 3}, {101, 4}});
    QmBTreeNode right = rightPage.Fill({30, 40}, {{102, 5}, {103, 6}, {104, 7}});
    QmBTreeNode parent = parentPage.Fill({20}, {{1, 7}, {2, 18}});

    // Key 20 comes down to the left node and 30 goes up in its place. Child 102 moves with its 5
    // records: it lands at offset 7, the parent's offset for the right node grows from 7 to 12,
    // and the children left behind drop by 5.
    left.RotateLeft(parent.begin(), right);
    EXPECT_EQ(Keys(left), (std::vector<QmULong>{10, 20}));
    EXPECT_EQ(Children(left), (Pairs{{100, 0}, {101, 3}, {102, 7}}));
    EXPECT_EQ(Keys(parent), (std::vector<QmULong>{30}));
    EXPECT_EQ(Children(parent), (Pairs{{1, 0}, {2, 12}}));
    EXPECT_EQ(Keys(right), (std::vector<QmULong>{40}));
    EXPECT_EQ(Children(right), (Pairs{{103, 0}, {104, 6}}));
    EXPECT_TRUE(ZeroAfterEntries(right));

    // And back again.
    left.RotateRight(parent.begin(), right);
    EXPECT_EQ(Keys(left), (std::vector<QmULong>{10}));
    EXPECT_EQ(Children(left), (Pairs{{100, 0}, {101, 3}}));
    EXPECT_EQ(Keys(parent), (std::vector<QmULong>{20}));
    EXPECT_EQ(Children(parent), (Pairs{{1, 0}, {2, 7}}));
    EXPECT_EQ(Keys(right), (std::vector<QmULong>{30, 40}));
    EXPECT_EQ(Children(right), (Pairs{{102, 0}, {103, 5}, {104, 11}}));
    EXPECT_TRUE(ZeroAfterEntries(left));
}

TEST(QmBTreeNode, MergeAbsorbsSeparatorAndSibling)
{
    TestPage leftPage, rightPage, parentPage;
    QmBTreeNode left = leftPage.Fill({10}, {{100, 3}, {101, 4}});
    QmBTreeNode right = rightPage.Fill({30}, {{102, 5}, {103, 6}});
    QmBTreeNode parent = parentPage.Fill({20, 50}, {{1, 7}, {2, 11}, {3, 9}});

    // The right node's offsets rise by the 7 records of the left node, so 0 and 5 become 7 and 12.
    // Child 3 stays at 18 in the parent, because the merged child now covers 7 + 11 records.
    left.Merge(parent.begin(), parent, right);
    EXPECT_EQ(Keys(left), (std::vector<QmULong>{10, 20, 30}));
    EXPECT_EQ(Children(left), (Pairs{{100, 0}, {101, 3}, {102, 7}, {103, 12}}));
    // The later children keep their offsets.
    EXPECT_EQ(Keys(parent), (std::vector<QmULong>{50}));
    EXPECT_EQ(Children(parent), (Pairs{{1, 0}, {3, 18}}));
    EXPECT_TRUE(ZeroAfterEntries(parent));
    EXPECT_EQ(right.GetKeyCount(), 0);
}

TEST(QmBTreeNode, InsertKeyOpensEntryAndRemoveEntryClosesIt)
{
    TestPage page;
    QmBTreeNode node = page.Fill({10, 30}, {{0, 1}, {1, 1}, {2, 1}});
    SearchKey key(20);
    // The new key goes into entry 1, and what stood from that key slot onwards moves up one entry.
    // Child 1 therefore stays on the left of the new key, and the caller fills in the child and
    // offset on its right.
    QmBTreeNodeEntry added = node.InsertKey(node.begin() + 1, key.Key());
    (added + 1).SetChild(9);
    (added + 1).SetLocalOffset(1);
    EXPECT_EQ(Keys(node), (std::vector<QmULong>{10, 20, 30}));
    EXPECT_EQ(Children(node), (Pairs{{0, 0}, {1, 1}, {9, 1}, {2, 2}}));
    // A key taken from the moved bytes of the same node is copied as it was.
    node.InsertKey(node.begin(), (node.begin() + 2).GetKey());
    EXPECT_EQ(Keys(node), (std::vector<QmULong>{30, 10, 20, 30}));
    // Removing an entry takes its key and the child to the right of that key, the mirror of
    // InsertKey. The second call thus drops key 20 together with child 9.
    node.RemoveEntry(node.begin());
    node.RemoveEntry(node.begin() + 1);
    EXPECT_EQ(Keys(node), (std::vector<QmULong>{10, 30}));
    EXPECT_EQ(Children(node), (Pairs{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_TRUE(ZeroAfterEntries(node));
}

TEST(QmBTreeNode, InsertKeyTakesARecordKeysComparableKey)
{
    TestPage page;
    QmBTreeNode node = page.Fill({10, 30}, {{0, 1}, {1, 1}, {2, 1}});
    // The numeric key is stored in its comparable form, most significant byte first, which is why
    // Keys reads it back as 20.
    QmBTreeNodeEntry added = node.InsertKey(node.begin() + 1, QmRecordKeyNumeric<QmULong>(20));
    (added + 1).SetChild(9);
    EXPECT_EQ(Keys(node), (std::vector<QmULong>{10, 20, 30}));

    // A key of another length would run over the entry: refused, the node untouched.
    const std::vector<unsigned char> before(page.bytes.begin(), page.bytes.end());
    QmException e = Caught([&] { node.InsertKey(node.begin(), QmRecordKeyNumeric<QmUShort>(5)); });
    EXPECT_STREQ(e.GetMessageText(), "A key of 2 bytes cannot go into a node of 4-byte keys");
    EXPECT_TRUE(std::vector<unsigned char>(page.bytes.begin(), page.bytes.end()) == before);
    EXPECT_EQ(node.GetKeyCount(), 3);
}

TEST(QmBTreeNode, DamagedCountsWrapInsteadOfOverflowing)
{
    // Counts from a damaged file may be anything; the node operations must still be defined
    // (the sanitizer build refuses signed overflow).
    constexpr QmLong kMin = static_cast<QmLong>(0x80000000u);
    TestPage left, right, parent;
    QmBTreeNode node = left.Fill({10, 20, 30}, {{100, 1}, {101, 1}, {102, 1}, {103, 1}});
    (node.begin() + 2).SetLocalOffset(kMin);
    QmBTreeNode top = parent.Fill({}, {{50, 4}});
    (top.begin()).SetLocalOffset(kMin + 1);
    QmBTreeNode fresh = right.View();
    // Offsets are worked out modulo 2^32. Child 103 gets 3 less 0x80000000, and the parent's new
    // entry gets 0x80000001 + 0x80000000, which wraps to 1.
    node.Split(top.begin(), top, fresh);
    EXPECT_EQ(Children(fresh), (Pairs{{102, 0}, {103, static_cast<QmLong>(3u - 0x80000000u)}}));
    EXPECT_EQ((top.begin() + 1).GetLocalOffset(), 1);

    TestPage a, b, c;
    QmBTreeNode l = a.Fill({10}, {{1, 1}, {2, 1}});
    QmBTreeNode r = b.Fill({30}, {{3, 1}, {4, 1}});
    QmBTreeNode p = c.Fill({20}, {{7, 2}, {8, 2}});
    p.begin().SetLocalOffset(kMin);
    // The shift for the right node's children is the difference of the two parent offsets, here 2
    // less 0x80000000, so a damaged parent offset carries over into the merged node.
    l.Merge(p.begin(), p, r);
    EXPECT_EQ(Children(l), (Pairs{{1, 0},
                                  {2, 1},
                                  {3, static_cast<QmLong>(2u - 0x80000000u)},
                                  {4, static_cast<QmLong>(3u - 0x80000000u)}}));
}

}  // namespace
