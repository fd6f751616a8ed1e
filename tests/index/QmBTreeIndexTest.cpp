/*
 * Tests the B(+)-tree index over a test leaf provider in three ways: by the exact bytes of its
 * file, by comparison with a sorted vector, and by damaging headers, nodes or the file length and
 * expecting a precise refusal. NewTree starts an empty index; ModelTest applies each change to the
 * index and to its vector and compares positions, records and counts. The records stay with the
 * provider, so a test that reopens or rebuilds a tree to read them passes the same provider again.
 * Before a file is patched or resized, its index object has to be gone.
 */
#include "index/QmBTreeIndex.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/QmNullProgress.h"
#include "foundation/QmString.h"
#include "foundation/io/QmCoding.h"
#include "index/BTreeTestSupport.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

// The index constructors and Rebuild take the progress object by reference, so one static object
// serves the calls here.
QmNullProgress& Progress()
{
    static QmNullProgress progress;
    return progress;
}

// Creates the file, or replaces the one already there, with an empty tree. The provider is used by
// reference and has to outlive the returned index. Callers that drop the result at once do so to
// get a finished, closed file.
std::unique_ptr<QmBTreeIndex> NewTree(TestLeafProvider& leaves, const std::string& file)
{
    return std::make_unique<QmBTreeIndex>(QmBTreeIndex::eBuildEmpty, leaves, file.c_str(),
                                          Progress());
}

// Overwrites bytes of a closed file at an offset.
void Patch(const std::string& file, std::size_t offset, const std::string& bytes)
{
    // Opening for both input and output keeps the rest of the file, where output alone would empty
    // it. Binary mode stops line-end translation from shifting bytes.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The cast to unsigned keeps the bit pattern, so a negative number such as -1 is stored as four FF
// bytes.
std::string Le32(QmInt value)
{
    unsigned char b[4];
    EncodeFixed32(b, static_cast<QmUInt>(value));
    return std::string(reinterpret_cast<char*>(b), 4);
}

// The reverse of Le32: FF FF FF FF comes back as -1. The offset may be unaligned, as 71 and 75 are
// below, but four bytes must exist behind it.
QmInt At32(const std::string& bytes, std::size_t offset)
{
    return static_cast<QmInt>(
        DecodeFixed32(reinterpret_cast<const unsigned char*>(bytes.data()) + offset));
}

// A tree over a sorted vector of keys, checked after every step.
class ModelTest {
public:
    // Keeps references to both arguments. The model starts empty, so a test that opens a filled
    // tree must assign the model before it makes any comparison.
    ModelTest(QmBTreeIndex& index, TestLeafProvider& leaves)
        : m_index(index), m_leaves(leaves), m_checker(index, leaves)
    {}

    // The expected keys, ascending and without duplicates; the binary searches below depend on
    // that. The record at index position p has the key model[p - 1].
    std::vector<QmULong> model;

    // Counts the model's keys below the given one. With 2, 4, 6 in the model, Rank(4) is 1, so the
    // key stands at position 2; for the absent 5 it is 2, so an insert must report position 3.
    QmLong Rank(QmULong key) const
    {
        return static_cast<QmLong>(std::lower_bound(model.begin(), model.end(), key) -
                                   model.begin());
    }
    bool Has(QmULong key) const { return std::binary_search(model.begin(), model.end(), key); }

    void Insert(QmULong key)
    {
        // The payload follows from the key, 5 giving 36, so later lookups and deletes can verify
        // the whole record without the model having to store payloads.
        TestRecord record(key, key * 7 + 1);
        if (Has(key)) {
            EXPECT_NE(MessageOf([&] { m_index.Insert(record); }).find("already exists"),
                      std::string::npos);
        } else {
            EXPECT_EQ(m_index.Insert(record), Rank(key) + 1) << key;
            model.insert(model.begin() + Rank(key), key);
        }
    }
    void DeleteKey(QmULong key)
    {
        // Receives the deleted record. Its payload shows that the right record went, beyond the
        // position the call returned.
        TestRecord removed;
        if (!Has(key)) {
            EXPECT_NE(
                MessageOf([&] { m_index.Delete(TestRecord(key), &removed); }).find("not exist"),
                std::string::npos);
        } else {
            EXPECT_EQ(m_index.Delete(TestRecord(key), &removed), Rank(key) + 1) << key;
            EXPECT_EQ(removed.Payload(), key * 7 + 1);
            model.erase(model.begin() + Rank(key));
        }
    }
    void DeletePosition(QmLong position)
    {
        TestRecord removed;
        // Positions start at 1. Both 0 and one past the last must be refused, and the model stays
        // as it is.
        if (position < 1 || position > static_cast<QmLong>(model.size())) {
            EXPECT_NE(MessageOf([&] { m_index.Delete(position, &removed); }).find("Could not"),
                      std::string::npos);
        } else {
            m_index.Delete(position, &removed);
            EXPECT_EQ(removed.Key(), model[static_cast<std::size_t>(position - 1)]);
            model.erase(model.begin() + (position - 1));
        }
    }
    void Look(QmULong key, QmLong position)
    {
        // A value to recognise an untouched record by. It works as long as no key in use equals
        // 0xFFFF; the tests that call Look keep their keys at 60000 or below.
        TestRecord found(0xFFFF, 0xFFFF);
        const QmLong at = m_index.GetRecord(TestRecord(key), found);
        if (Has(key)) {
            EXPECT_EQ(at, Rank(key) + 1);
            EXPECT_EQ(found.Payload(), key * 7 + 1);
        } else {
            EXPECT_EQ(at, 0);
            EXPECT_EQ(found.Key(), 0xFFFFu);  // untouched
        }
        // A position outside the tree is skipped here, so callers may pass a random one without a
        // range check.
        if (position >= 1 && position <= static_cast<QmLong>(model.size())) {
            m_index.GetRecord(position, found);
            EXPECT_EQ(found.Key(), model[static_cast<std::size_t>(position - 1)]);
        }
    }
    // The checker walks the tree through the index and its provider and returns a record count,
    // which must match the model. Which keys are present is verified by the other methods, not
    // here.
    void Check() { EXPECT_EQ(m_checker.Check(), static_cast<QmLong>(model.size())); }

private:
    QmBTreeIndex& m_index;
    TestLeafProvider& m_leaves;
    TreeChecker m_checker;
};

TEST(QmBTreeIndex, DegreeComesFromKeyLength)
{
    TestDir dir;
    struct Case {
        QmLong keyLength;
        QmLong degree;
    };
    // Longer keys leave room for fewer in a node, which holds at most 2 * degree - 1 of them: 253
    // at degree 127, but 3 at degree 2. That is why many tests below use keys of 1012 bytes: a
    // handful of records already splits nodes.
    for (Case c : {Case{8, 127}, Case{4, 170}, Case{1012, 2}, Case{1, 226}}) {
        TestLeafProvider leaves(c.keyLength);
        auto index = NewTree(leaves, dir.File("d.qmx"));
        EXPECT_EQ(index->GetDegree(), c.degree) << c.keyLength;
    }
}

TEST(QmBTreeIndex, NewIndexFileHoldsHeaderAndEmptyRoot)
{
    TestDir dir;
    const std::string file = dir.File("new.qmx");
    TestLeafProvider leaves(8);
    {
        auto index = NewTree(leaves, file);
        // Writes the header, and the end of the block closes the file before its bytes are read.
        index->CommitUpdates();
    }
    const std::string bytes = TestDir::Read(file);
    // One page of 4096 bytes for the header and one for node 0. Node n therefore starts at (n + 1)
    // * 4096.
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_EQ(bytes.substr(0, 8), "Vorbleck");
    // The explicit length makes the closing NUL part of the comparison. The name has 23 letters,
    // so with its NUL it fills 8 to 31 and the version follows at 32.
    EXPECT_EQ(bytes.substr(8, 24), std::string("B(+)-Tree Primary Index\0", 24));
    EXPECT_EQ(At32(bytes, 32), 530);
    EXPECT_EQ(At32(bytes, 36), 0);    // root
    EXPECT_EQ(At32(bytes, 40), 0);    // height
    EXPECT_EQ(At32(bytes, 44), 127);  // degree
    EXPECT_EQ(At32(bytes, 48), -1);   // free-node head
    // The provider's part starts right behind the index's own fields. Its name takes 18 letters
    // and a NUL, hence the version at 52 + 19 = 71 and the provider's field at 75.
    EXPECT_EQ(bytes.substr(52, 19), std::string("Test Leaf Provider\0", 19));
    EXPECT_EQ(At32(bytes, 71), 540);
    EXPECT_EQ(At32(bytes, 75), 8);  // the provider's own field
    // Node 0: no keys, the first leaf as child 0.
    EXPECT_EQ(bytes.substr(4096), std::string(4096, '\0'));
}

TEST(QmBTreeIndex, NewEmptyTreeDump)
{
    TestDir dir;
    TestLeafProvider leaves(1012, 3);
    auto index = NewTree(leaves, dir.File("dump.qmx"));
    QmString text;
    index->Dump(text);
    // The text is compared whole, so spelling, column widths and line ends are part of what is
    // expected.
    EXPECT_STREQ(text.GetCString(),
                 "Index is a B(+)-Tree of height 0 with root of 0\r\n"
                 "Keys have a length of 1012\r\n"
                 "Internal minimum degree is 2 and leaf minimum degreee is 3\r\n"
                 "There are 0 records in the data file\r\n"
                 "|\r\n"
                 "|- Leaf at child pointer      0 with local sequence number      0, initial key "
                 "unknown\r\n"
                 "|\r\n");
    EXPECT_EQ(index->CalculateNumberOfRecords(), 0);
}

TEST(QmBTreeIndex, DumpShowsBranchesAndKeys)
{
    TestDir dir;
    TestLeafProvider leaves(1012, 1);
    auto index = NewTree(leaves, dir.File("dump.qmx"));
    for (QmULong k = 1; k <= 12; ++k)
        index->Insert(TestRecord(k));
    // The strings looked for below belong to branches and exist just when the root has child
    // nodes. Pieces are searched for because node numbers depend on how the tree was split.
    ASSERT_GE(index->GetHeight(), 1);
    QmString text;
    index->Dump(text);
    const std::string dump = text.GetCString();
    EXPECT_NE(dump.find("There are 12 records in the data file\r\n"), std::string::npos);
    EXPECT_NE(dump.find("+-+ Branch to node "), std::string::npos);
    EXPECT_NE(dump.find("|- Initial key in next branch is K:"), std::string::npos);
    EXPECT_NE(dump.find("  |- Leaf at child pointer "), std::string::npos);
    EXPECT_NE(dump.find(", initial key is K:"), std::string::npos);
}

TEST(QmBTreeIndex, BuildIndicatorAndKeyLengthCheckedBeforeTheFile)
{
    TestDir dir;
    // An existing file with foreign content shows whether a refused constructor call touched it:
    // the last line of the test expects the same text still there.
    const std::string file = dir.Write("kept.qmx", "not an index");
    TestLeafProvider leaves(8);
    QmException e = Caught([&] {
        QmBTreeIndex index(static_cast<QmBTreeIndex::ConstructorIndicator>(2), leaves, file.c_str(),
                           Progress());
    });
    EXPECT_STREQ(e.GetMessageText(), "invalid parameter: eWhichBuild");
    EXPECT_STREQ(e.GetSourceClass(), "QmBTreeIndex");

    TestLeafProvider tooLong(1013);
    EXPECT_EQ(MessageOf([&] { NewTree(tooLong, file); }),
              "Keys of 1013 bytes cannot be indexed; a key must be 1 to 1012 bytes long");
    EXPECT_EQ(TestDir::Read(file), "not an index");
}

TEST(QmBTreeIndex, ProviderHeaderVersionAndName)
{
    TestDir dir;
    const std::string file = dir.File("p.qmx");
    {
        TestLeafProvider old(8);
        old.version = 530;
        // The temporary index is destroyed at the end of the statement, so the file is closed
        // before the next block opens it. The provider's version and name have to be set earlier,
        // as building writes them into the header.
        NewTree(old, file);
    }
    TestLeafProvider reader(8);
    {
        QmBTreeIndex index(reader, file.c_str());
    }
    // A header written by an older provider is accepted, and the provider learns which version it
    // is reading. The newer 541 further down is refused.
    EXPECT_EQ(reader.versionRead, 530);

    {
        TestLeafProvider newer(8);
        newer.version = 541;
        NewTree(newer, file);
    }
    EXPECT_EQ(MessageOf([&] { QmBTreeIndex index(reader, file.c_str()); }),
              "Header is for a version 541 \"Test Leaf Provider\" leaf provider, but we need a "
              "version 540 \"Test Leaf Provider\" leaf provider");

    {
        TestLeafProvider other(8);
        // Differs from the expected name in letter case alone, so the comparison has to be exact.
        // The source class checked below shows that the provider refuses the name, not the index.
        other.typeName = "Test leaf provider";
        NewTree(other, file);
    }
    QmException e = Caught([&] { QmBTreeIndex index(reader, file.c_str()); });
    EXPECT_STREQ(e.GetMessageText(), "Header is for a \"Test leaf provider\" leaf provider, but we "
                                     "are loading a \"Test Leaf Provider\" leaf provider");
    EXPECT_STREQ(e.GetSourceClass(), "QmLeafProvider");
}

TEST(QmBTreeIndex, ProviderFieldsFollowItsNameAndVersion)
{
    TestDir dir;
    const std::string file = dir.File("pad.qmx");
    TestLeafProvider leaves(8);
    // This name takes 27 letters and a NUL, so the version moves to 52 + 28 = 80 and the field to
    // 84. The fields are packed with no alignment, and a reader has to find them from the length
    // of the name.
    leaves.typeName = "PAD Clustered Leaf Provider";
    NewTree(leaves, file);
    const std::string bytes = TestDir::Read(file);
    EXPECT_EQ(bytes.substr(52, 28), std::string("PAD Clustered Leaf Provider\0", 28));
    EXPECT_EQ(At32(bytes, 80), 540);
    EXPECT_EQ(At32(bytes, 84), 8);
}

TEST(QmBTreeIndex, DamagedHeadersAreRefused)
{
    TestDir dir;
    const std::string file = dir.File("h.qmx");
    struct Case {
        std::size_t offset;
        std::string bytes;
        std::string message;
    };
    // Each case spoils one field of an otherwise good header, so the message shows which check
    // caught it. A new index has node 0 alone, which makes 1 the first node number out of range. A
    // free-node head of -1 means an empty list, but 7 must name an existing node.
    const std::vector<Case> cases{
        {0, "Vorblecc", "Header not found; this is not a primary index"},
        {8, "B(+)-tree",
         "Header is for a \"B(+)-tree Primary Index\" index, but we are loading a "
         "\"B(+)-Tree Primary Index\" index"},
        {32, Le32(531), "Header is for a version 531 index, but we need a version 530 index"},
        {36, Le32(1), "Node 1 is out of range; the index file holds 1 nodes"},
        {40, Le32(5), "Header indicates a height of 5, but the index file holds 1 nodes"},
        {44, Le32(126),
         "Header indicates a degree of 126, but keys of length 8 give a degree of 127"},
        {48, Le32(7), "Node 7 is out of range; the index file holds 1 nodes"},
    };
    for (const Case& c : cases) {
        {
            TestLeafProvider leaves(8);
            // Builds the file anew, since the case before left it damaged.
            NewTree(leaves, file);
        }
        Patch(file, c.offset, c.bytes);
        TestLeafProvider leaves(8);
        EXPECT_EQ(MessageOf([&] { QmBTreeIndex index(leaves, file.c_str()); }), c.message)
            << c.offset;
    }
    // Shorter than a header page; it must get the same answer as a foreign file, not a read error.
    const std::string shortFile = dir.Write("short.qmx", std::string(100, 'x'));
    TestLeafProvider leaves(8);
    EXPECT_EQ(MessageOf([&] { QmBTreeIndex index(leaves, shortFile.c_str()); }),
              "Header not found; this is not a primary index");
}

TEST(QmBTreeIndex, HeightTallerThanTheNodesAllowIsRefused)
{
    TestDir dir;
    const std::string file = dir.File("tall.qmx");
    {
        TestLeafProvider leaves(1012, 1);
        auto index = NewTree(leaves, file);
        // The number of records so far serves as the next key, which gives 0, 1, 2 and so on. The
        // loop ends with the first split of the root: one root over two children, three nodes in
        // all.
        while (index->GetHeight() == 0)
            index->Insert(TestRecord(static_cast<QmULong>(index->CalculateNumberOfRecords())));
        ASSERT_EQ(index->GetNumberOfNodes(), 3);
    }
    // Three nodes hold a tree of height 1 at most; a taller one would send walks in circles.
    Patch(file, 40, Le32(2));
    TestLeafProvider leaves(1012, 1);
    EXPECT_EQ(MessageOf([&] { QmBTreeIndex index(leaves, file.c_str()); }),
              "Header indicates a height of 2, but the index file holds 3 nodes");
}

TEST(QmBTreeIndex, DamagedCountsWrapInsteadOfOverflowing)
{
    TestDir dir;
    TestLeafProvider leaves(1012, 1);
    auto index = NewTree(leaves, dir.File("wrap.qmx"));
    for (QmULong k = 0; index->GetHeight() == 0; ++k)
        index->Insert(TestRecord(k));
    // Here end() is the node's last child entry, not a place behind the last one, so it may be
    // read and changed. Entries work on the page itself, and the next walk sees the new offset.
    QmBTreeNodeEntry top = index->GetNode(index->GetRoot()).end();
    top.SetLocalOffset(0x7FFFFFFF);
    QmBTreeNodeEntry bottom = index->GetNode(top.GetChild()).end();
    bottom.SetLocalOffset(0x7FFFFFFF);
    const QmLong last = leaves.GetNumberOfRecordsInLeaf(bottom.GetChild());
    // A wrong count, but no undefined arithmetic (the sanitizer build refuses signed overflow).
    EXPECT_EQ(index->CalculateNumberOfRecords(), last - 2);
}

TEST(QmBTreeIndex, FreedPagesCarryThePatternAndAreCheckedWhenTaken)
{
    TestDir dir;
    const std::string file = dir.File("free.qmx");
    TestLeafProvider leaves(8);
    auto index = NewTree(leaves, file);
    const QmLong a = index->AllocateNode();
    const QmLong b = index->AllocateNode();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    index->FreeNode(a);
    index->FreeNode(b);
    // The list is last in, first out: b is the head, its link at byte 8 leads to a, and a ends the
    // list with -1. The remaining bytes of a free page repeat the four-byte pattern.
    EXPECT_EQ(index->GetFreeNodeHead(), b);
    const unsigned char* page = index->GetPage(a);
    for (int i = 0; i < QM_BTREE_PAGE_SIZE; ++i) {
        if (i < 8 || i >= 12) {
            ASSERT_EQ(page[i], (std::array<unsigned char, 4>{0xDE, 0xAD, 0xBE, 0xEF})[i % 4]) << i;
        }
    }
    EXPECT_EQ(static_cast<QmLong>(DecodeFixed32(page + 8)), -1);
    EXPECT_EQ(static_cast<QmLong>(DecodeFixed32(index->GetPage(b) + 8)), a);

    EXPECT_EQ(MessageOf([&] { index->FreeNode(a); }), "Node 1 is already free");
    EXPECT_EQ(MessageOf([&] { index->FreeNode(9); }),
              "Node 9 is out of range; the index file holds 3 nodes");

    // A free-list entry that lost its pattern is not handed out again.
    index->GetPage(b)[100] = 0;
    EXPECT_EQ(MessageOf([&] { index->AllocateNode(); }),
              "Node 2 on the free-node list is not a free node");
    index->GetPage(b)[100] = 0xDE;
    EXPECT_EQ(index->AllocateNode(), b);
    EXPECT_EQ(index->AllocateNode(), a);
    EXPECT_EQ(index->GetFreeNodeHead(), -1);
    EXPECT_EQ(index->AllocateNode(), 3);
    // The header page and nodes 0 to 3. Just the last allocation, made with an empty list, added a
    // page.
    EXPECT_EQ(std::filesystem::file_size(file), 5u * 4096u);

    // A free list that loops back to itself is caught when the node comes round again.
    index->FreeNode(a);
    // Makes a its own successor. The first allocation takes a and leaves it as the head again, but
    // a page in use no longer carries the pattern, so the second one is stopped.
    EncodeFixed32(index->GetPage(a) + 8, static_cast<QmUInt>(a));
    EXPECT_EQ(index->AllocateNode(), a);
    EXPECT_EQ(MessageOf([&] { index->AllocateNode(); }),
              "Node 1 on the free-node list is not a free node");
}

TEST(QmBTreeIndex, NodeNumbersAndCountsFromTheFileAreChecked)
{
    TestDir dir;
    TestLeafProvider leaves(1012, 1);
    auto index = NewTree(leaves, dir.File("n.qmx"));
    for (QmULong k = 0; k < 40; ++k)
        index->Insert(TestRecord(k));
    ASSERT_GE(index->GetHeight(), 1);
    QmBTreeNodeEntry first = index->GetNode(index->GetRoot()).begin();
    // Saved to undo the damage later. Key 0 and position 1 are the smallest, so both kinds of
    // lookup go down through this first entry.
    const QmLong child = first.GetChild();
    first.SetChild(1000);
    EXPECT_EQ(MessageOf([&] { index->GetRecord(TestRecord(0), *std::make_unique<TestRecord>()); }),
              "Node 1000 is out of range; the index file holds " +
                  std::to_string(index->GetNumberOfNodes()) + " nodes");
    first.SetChild(child);
    const QmUInt keys = DecodeFixed32(index->GetPage(child));
    // The first word of a node page is its key count. At degree 2 the limit is 3, so 4 is the
    // smallest count to be refused.
    EncodeFixed32(index->GetPage(child), 4);
    EXPECT_EQ(MessageOf([&] { index->GetRecord(TestRecord(0), *std::make_unique<TestRecord>()); }),
              "Node " + std::to_string(child) + " holds 4 keys, but a node holds at most 3 keys");
    // The read by position checks the same words, also along the path it took last time.
    EncodeFixed32(index->GetPage(child), keys);
    ASSERT_TRUE(index->GetRecordIfPresent(1, *std::make_unique<TestRecord>()));
    // The successful read just before left a remembered path through this node. As a signed number
    // the count is now -1, which a test against the upper limit alone would let through.
    EncodeFixed32(index->GetPage(child), 0xFFFFFFFFu);
    EXPECT_EQ(MessageOf([&] { index->GetRecordIfPresent(1, *std::make_unique<TestRecord>()); }),
              "Node " + std::to_string(child) + " holds -1 keys, but a node holds at most 3 keys");
    EncodeFixed32(index->GetPage(child), keys);
    first.SetChild(1000);
    EXPECT_EQ(MessageOf([&] { index->GetRecordIfPresent(1, *std::make_unique<TestRecord>()); }),
              "Node 1000 is out of range; the index file holds " +
                  std::to_string(index->GetNumberOfNodes()) + " nodes");
}

TEST(QmBTreeIndex, DuplicateInsertLeavesEveryPageAsItWas)
{
    TestDir dir;
    TestLeafProvider leaves(8, 2);
    auto index = NewTree(leaves, dir.File("f.qmx"));
    // Ascending keys until the root's last child is neither full nor short: nothing on the way
    // down to its leaves is split or refilled.
    QmULong next = 0;
    // Key count of the node under the root's last entry, the one that ascending inserts keep
    // filling.
    auto lastChildKeys = [&] {
        return index->GetNode(index->GetNode(index->GetRoot()).end().GetChild()).GetKeyCount();
    };
    // At degree 127 a node below the root has 126 to 253 keys, so 180 is well away from both ends.
    // Even keys alone are inserted, which leaves the odd ones free as missing keys.
    while (index->GetHeight() == 0 || lastChildKeys() < 180)
        index->Insert(TestRecord(2 * next++));
    ASSERT_EQ(index->GetHeight(), 1);
    // Joins the pages of the nodes but not the header, so the comparison covers the tree itself.
    // Comparing inside EXPECT_TRUE keeps a failure from printing the pages.
    auto snapshot = [&] {
        std::string all;
        for (QmLong n = 0; n < index->GetNumberOfNodes(); ++n)
            all.append(reinterpret_cast<const char*>(index->GetPage(n)), QM_BTREE_PAGE_SIZE);
        return all;
    };
    const std::string before = snapshot();
    // A key in the middle of the last child, whose leaf of 2 records is not full.
    const QmULong duplicate = 2 * (next - 100);
    EXPECT_NE(MessageOf([&] { index->Insert(TestRecord(duplicate)); }).find("already exists"),
              std::string::npos);
    EXPECT_TRUE(snapshot() == before);
    TreeChecker checker(*index, leaves);
    EXPECT_EQ(checker.Check(), static_cast<QmLong>(next));

    // A missing key and a position past the end may rebalance leaves, but give every count back.
    EXPECT_NE(
        MessageOf([&] { index->Delete(TestRecord(duplicate + 1), nullptr); }).find("not exist"),
        std::string::npos);
    EXPECT_NE(MessageOf([&] {
                  index->Delete(static_cast<QmLong>(next) + 1, nullptr);
              }).find("Could not delete"),
              std::string::npos);
    EXPECT_EQ(checker.Check(), static_cast<QmLong>(next));
}

// Inserts ascending keys until the root holds one key over two children of d - 1 keys.
bool GrowToMinimalRoot(QmBTreeIndex& index)
{
    // Steps of 10 leave gaps, so the caller has missing keys such as 5 to ask for. The limit makes
    // the function return false if the wanted shape does not turn up, and the caller asserts on
    // that.
    for (QmULong k = 0; k < 200; ++k) {
        index.Insert(TestRecord(k * 10));
        if (index.GetHeight() != 1)
            continue;
        QmBTreeNode root = index.GetNode(index.GetRoot());
        // With degree 2, d - 1 is 1. Two such children and the root's single key make 1 + 1 + 1 =
        // 3 keys, just what one merged node can hold.
        if (root.GetKeyCount() == 1 && index.GetNode(root.begin().GetChild()).GetKeyCount() == 1 &&
            index.GetNode(root.end().GetChild()).GetKeyCount() == 1)
            return true;
    }
    return false;
}

TEST(QmBTreeIndex, DeleteThatEmptiesMinimalRootMakesMergedNodeTheRoot)
{
    TestDir dir;
    // The merge happens on the way down, before the leaf shows whether the key exists. A failed
    // delete therefore changes the root as well, and the two runs differ in the record count
    // alone.
    for (bool missing : {false, true}) {
        TestLeafProvider leaves(1012, 2);
        auto index = NewTree(leaves, dir.File("r.qmx"));
        ASSERT_TRUE(GrowToMinimalRoot(*index));
        const QmLong oldRoot = index->GetRoot();
        // The left child takes in its sibling and the root's key, so it is the node expected as
        // the new root; the old root goes to the head of the free list.
        const QmLong left = index->GetNode(oldRoot).begin().GetChild();
        const QmLong records = index->CalculateNumberOfRecords();
        if (missing)
            EXPECT_NE(MessageOf([&] { index->Delete(TestRecord(5), nullptr); }).find("not exist"),
                      std::string::npos);
        else
            EXPECT_EQ(index->Delete(TestRecord(0), nullptr), 1);
        EXPECT_EQ(index->GetHeight(), 0) << missing;
        EXPECT_EQ(index->GetRoot(), left) << missing;
        EXPECT_EQ(index->GetFreeNodeHead(), oldRoot) << missing;
        TreeChecker checker(*index, leaves);
        EXPECT_EQ(checker.Check(), missing ? records : records - 1);
    }
}

TEST(QmBTreeIndex, ShuffledUpdatesKeepEveryInvariant)
{
    TestDir dir;
    TestLeafProvider leaves(1012, 2);
    auto index = NewTree(leaves, dir.File("rand.qmx"));
    ModelTest test(*index, leaves);
    // mt19937 gives the same numbers for a seed on every platform, so a reported step can be
    // repeated.
    std::mt19937 random(20240521);
    QmLong maxHeight = 0;
    for (int step = 0; step < 4000; ++step) {
        // Just 400 different keys, so that duplicates and missing keys come up often and the
        // refusals are tested along with the changes.
        const QmULong key = random() % 400;
        const int op = static_cast<int>(random() % 100);
        const QmLong count = static_cast<QmLong>(test.model.size());
        // Inserts win early on, deletes later, so the tree grows and shrinks again.
        const int insertShare = step < 2500 ? 55 : 25;
        if (op < insertShare)
            test.Insert(key);
        else if (op < 80)
            test.DeleteKey(key);
        else if (op < 92)
            test.DeletePosition(static_cast<QmLong>(random() % (count + 2)));
        else
            test.Look(key, static_cast<QmLong>(random() % (count + 2)));
        test.Check();
        maxHeight = std::max(maxHeight, index->GetHeight());
        if (::testing::Test::HasFailure())
            FAIL() << "at step " << step;
    }
    // Without this height the steps above would not have covered splits and merges on several
    // levels.
    EXPECT_GE(maxHeight, 3);
    while (!test.model.empty()) {
        // The remainder plus 1 gives 1 to size, so each turn removes a record and the loop ends.
        test.DeletePosition(static_cast<QmLong>(random() % test.model.size()) + 1);
        test.Check();
        if (::testing::Test::HasFailure())
            FAIL() << "emptying";
    }
    EXPECT_EQ(index->GetHeight(), 0);
}

TEST(QmBTreeIndex, LargeNodesAgainstModel)
{
    TestDir dir;
    // Keys of 8 bytes give wide nodes with up to 253 keys, against 3 in the test before. The full
    // check runs after the bulk changes, not after each, while ModelTest still compares the result
    // of each single call.
    TestLeafProvider leaves(8, 4);
    auto index = NewTree(leaves, dir.File("large.qmx"));
    ModelTest test(*index, leaves);
    std::mt19937 random(7);
    for (int i = 0; i < 30000; ++i)
        test.Insert(random() % 60000);
    test.Check();
    EXPECT_GE(index->GetHeight(), 1);
    for (int i = 0; i < 25000; ++i) {
        if (i % 2)
            test.DeleteKey(random() % 60000);
        else
            test.DeletePosition(static_cast<QmLong>(random() % test.model.size()) + 1);
    }
    test.Check();
    for (int i = 0; i < 200; ++i)
        test.Look(random() % 60000, static_cast<QmLong>(random() % test.model.size()) + 1);
}

TEST(QmBTreeIndex, PositionsReadInAnyOrderAmidChangesAreTheModels)
{
    // Runs forward and backward, jumps, and reads across every change: the entries of the last
    // descent are tried first, and must never lead elsewhere than a scan would.
    TestDir dir;
    TestLeafProvider leaves(8, 3);
    auto index = NewTree(leaves, dir.File("positions.qmx"));
    ModelTest test(*index, leaves);
    std::mt19937 random(20270105u);
    for (QmULong k = 0; k < 3000; ++k)
        test.Insert(random() % 100000);
    ASSERT_GE(index->GetHeight(), 1);
    TestRecord found;
    // Compares both ways to read by position with the model. A position outside must return false
    // and leave the record as it was. The ASSERT macros leave just this lambda, so the loop below
    // asks HasFailure to stop the test.
    auto expectAt = [&](QmLong position) {
        const QmLong count = static_cast<QmLong>(test.model.size());
        TestRecord untouched(0xABCD, 0xABCD);
        const bool present = index->GetRecordIfPresent(position, untouched);
        ASSERT_EQ(present, position >= 1 && position <= count) << position;
        if (!present) {
            ASSERT_EQ(untouched.Key(), 0xABCDu) << position;
            return;
        }
        ASSERT_EQ(untouched.Key(), test.model[static_cast<std::size_t>(position - 1)]) << position;
        index->GetRecord(position, found);
        ASSERT_EQ(found.Key(), untouched.Key()) << position;
    };
    for (int round = 0; round < 300; ++round) {
        const QmLong count = static_cast<QmLong>(test.model.size());
        // Starts anywhere from 0 to one past the end and then walks down, stays or walks up for
        // 150 reads, so runs also go past either end.
        QmLong at = static_cast<QmLong>(random() % (count + 2));
        const int step = static_cast<int>(random() % 3) - 1;
        for (int i = 0; i < 150; ++i, at += step)
            expectAt(at);
        // Changes before, at and after where the reading stood.
        for (int i = 0; i < 5; ++i) {
            const int op = static_cast<int>(random() % 3);
            if (op == 0)
                test.Insert(random() % 100000);
            else if (op == 1 && !test.model.empty())
                test.DeleteKey(test.model[random() % test.model.size()]);
            else
                test.DeletePosition(static_cast<QmLong>(random() % (count + 1)) + 1);
            expectAt(at);
            expectAt(at + 1);
        }
        if (::testing::Test::HasFailure())
            FAIL() << "at round " << round;
    }
    test.Check();
    // The lowest value matters because subtracting 1 from it would overflow; the range must be
    // checked before any arithmetic.
    for (QmLong position : {QmLong(0), QmLong(-1), std::numeric_limits<QmLong>::min()})
        expectAt(position);
}

TEST(QmBTreeIndex, ReopenedIndexFindsTheSameTree)
{
    TestDir dir;
    const std::string file = dir.File("reopen.qmx");
    TestLeafProvider leaves(1012, 2);
    std::vector<QmULong> model;
    QmLong root, height, freeHead;
    {
        auto index = NewTree(leaves, file);
        ModelTest test(*index, leaves);
        // 37 and 300 share no factor, so k * 37 modulo 300 meets each key from 0 to 299 once, in
        // scattered order: 0, 37, 74 and so on.
        for (QmULong k = 0; k < 300; ++k)
            test.Insert((k * 37) % 300);
        for (QmULong k = 0; k < 300; k += 3)
            test.DeleteKey(k);
        model = test.model;
        root = index->GetRoot();
        height = index->GetHeight();
        freeHead = index->GetFreeNodeHead();
    }
    // Opens the existing file without building. The earlier index was destroyed at the end of the
    // block, and root, height and free list must come back from its header.
    QmBTreeIndex index(leaves, file.c_str());
    EXPECT_EQ(index.GetRoot(), root);
    EXPECT_EQ(index.GetHeight(), height);
    EXPECT_EQ(index.GetFreeNodeHead(), freeHead);
    ModelTest test(index, leaves);
    test.model = model;
    test.Check();
    // 40 is no multiple of 3, so it survived the deletes; position 17 holds key 25. The insert
    // that follows puts back 3, one of the deleted keys.
    test.Look(40, 17);
    test.Insert(3);
    test.Check();
}

// A closed tree of the even keys below 120, with no free node; returns its keys.
std::vector<QmULong> EvenKeysTree(TestLeafProvider& leaves, const std::string& file)
{
    auto index = NewTree(leaves, file);
    ModelTest test(*index, leaves);
    for (QmULong k = 0; k < 60; ++k)
        test.Insert(k * 2);
    // With no free node to reuse, the next split has to take its page from the end of the file,
    // which the test of the long file relies on.
    EXPECT_EQ(index->GetFreeNodeHead(), -1);
    EXPECT_GT(index->GetNumberOfNodes(), 3);
    return test.model;
}

// A damaged index file 4 GiB longer than its nodes: in 32 bits its length is that of its first
// pages, but a new node must still go to its end and never over a node of the tree.
TEST(QmBTreeIndex, ANewNodeOfAFilePastFourGiBGoesToItsEnd)
{
    TestDir dir;
    const std::string file = dir.File("long.qmx");
    TestLeafProvider leaves(1012, 2);
    const std::vector<QmULong> model = EvenKeysTree(leaves, file);
    // Cut to 32 bits this is 8192, the size of a file with node 0 alone. A new node placed by that
    // number would become node 1 and overwrite a page in use.
    const std::uintmax_t length = (std::uintmax_t{1} << 32) + 2 * 4096;
    std::filesystem::resize_file(file, length);
    QmBTreeIndex index(leaves, file.c_str());
    ModelTest test(index, leaves);
    test.model = model;
    // Splits on the way down take new nodes.
    for (QmULong k = 0; k < 60; ++k)
        test.Insert(k * 2 + 1);
    EXPECT_GT(std::filesystem::file_size(file), length);
    // Looks up each key and each position, old and new, so an overwritten node would show.
    for (std::size_t i = 0; i < test.model.size(); ++i)
        test.Look(test.model[i], static_cast<QmLong>(i) + 1);
}

TEST(QmBTreeIndex, RebuildFromLeavesGivesAValidTree)
{
    TestDir dir;
    TestLeafProvider leaves(1012, 2);
    std::vector<QmULong> model;
    {
        auto index = NewTree(leaves, dir.File("a.qmx"));
        ModelTest test(*index, leaves);
        std::mt19937 random(3);
        for (int i = 0; i < 1500; ++i) {
            if (random() % 3)
                test.Insert(random() % 1000);
            else
                test.DeleteKey(random() % 1000);
        }
        model = test.model;
    }
    // The second file is built from the leaves the first tree left behind in the provider; the
    // first index file plays no part.
    QmBTreeIndex rebuilt(QmBTreeIndex::eBuildFromLeaves, leaves, dir.File("b.qmx").c_str(),
                         Progress());
    EXPECT_GE(rebuilt.GetHeight(), 2);
    ModelTest test(rebuilt, leaves);
    test.model = model;
    test.Check();
    for (QmULong k = 0; k < 1000; k += 7)
        test.Look(k, static_cast<QmLong>(k % model.size()) + 1);
    // Larger than any random key above, so it goes behind the last record of the rebuilt tree. The
    // delete after it checks that the built nodes can also shrink.
    test.Insert(1001);
    test.DeleteKey(model[10]);
    test.Check();
}

// A rebuild starts the file again from its header, however long a damaged file has grown: past
// 2 GiB or 4 GiB its length in 32 bits would lengthen it instead, or keep 4 GiB of it.
TEST(QmBTreeIndex, RebuildOfAFilePastTwoGiBCutsItToTheNewTree)
{
    TestDir dir;
    const std::string file = dir.File("long.qmx");
    TestLeafProvider leaves(1012, 2);
    std::vector<QmULong> model = EvenKeysTree(leaves, file);
    // The first length is negative as a signed 32-bit number, the second is a small 8192.
    for (const std::uintmax_t length :
         {(std::uintmax_t{3} << 30), (std::uintmax_t{1} << 32) + 2 * 4096}) {
        SCOPED_TRACE(length);
        std::filesystem::resize_file(file, length);
        QmBTreeIndex index(leaves, file.c_str());
        index.Rebuild(Progress());
        // The limit is 1 MiB, or 256 pages, far more than a tree of some 60 records takes.
        EXPECT_LT(std::filesystem::file_size(file), std::uintmax_t{1} << 20);
        ModelTest test(index, leaves);
        test.model = model;
        test.Check();
        // In the first turn 101 is new and is added. The model is carried into the second turn,
        // where the same call must be refused as a duplicate, so both paths run on a rebuilt tree.
        test.Insert(101);
        test.Look(model[30], 31);
        model = test.model;
    }
}

TEST(QmBTreeIndex, FailedRebuildNeverLeavesAValidLookingIndex)
{
    TestDir dir;
    const std::string file = dir.File("partial.qmx");
    TestLeafProvider leaves(1012, 2);
    auto index = NewTree(leaves, file);
    for (QmULong k = 0; k < 200; ++k)
        index->Insert(TestRecord(k));
    index->CommitUpdates();

    // Makes the provider refuse reads after a number of them, so the rebuild breaks off halfway;
    // -1 turns this off again.
    leaves.failReadsAfter = 10;
    EXPECT_EQ(MessageOf([&] { index->Rebuild(Progress()); }), "read refused");
    EXPECT_EQ(MessageOf([&] { index->CommitUpdates(); }),
              "The index is incomplete; its rebuild did not finish");
    // Destroying the index must not write a header either, or the half-built tree would open as if
    // it were complete.
    index.reset();
    leaves.failReadsAfter = -1;
    EXPECT_EQ(MessageOf([&] { QmBTreeIndex reopened(leaves, file.c_str()); }),
              "Header not found; this is not a primary index");

    // The same from the building constructor.
    leaves.failReadsAfter = 10;
    // The file already fails to open at this point, so the building constructor has to start it
    // anew and must again leave no header behind when it breaks off.
    EXPECT_EQ(MessageOf([&] {
                  QmBTreeIndex built(QmBTreeIndex::eBuildFromLeaves, leaves, file.c_str(),
                                     Progress());
              }),
              "read refused");
    leaves.failReadsAfter = -1;
    EXPECT_EQ(MessageOf([&] { QmBTreeIndex reopened(leaves, file.c_str()); }),
              "Header not found; this is not a primary index");
}

TEST(QmBTreeIndex, LockCommitsTheHeader)
{
    TestDir dir;
    const std::string file = dir.File("lock.qmx");
    TestLeafProvider leaves(1012, 1);
    auto index = NewTree(leaves, file);
    {
        // The lock ends with this block while the index stays open. The header read from the file
        // below can therefore not come from closing the index.
        QmPIndexLock lock(*index);
        for (QmULong k = 0; k < 20; ++k)
            index->Insert(TestRecord(k));
    }
    const std::string bytes = TestDir::Read(file);
    EXPECT_EQ(At32(bytes, 36), index->GetRoot());
    EXPECT_EQ(At32(bytes, 40), index->GetHeight());
    // The height was 0 in the new file, so a header that was not written again would fail the
    // comparison above.
    EXPECT_GE(index->GetHeight(), 1);
}

TEST(QmBTreeIndex, FailuresCarryTheCallPath)
{
    TestDir dir;
    TestLeafProvider leaves(1012, 2);
    auto index = NewTree(leaves, dir.File("c.qmx"));
    index->Insert(TestRecord(1));
    QmException e = Caught([&] { index->Insert(TestRecord(1)); });
    const std::string path = e.GetCallpath();
    // Looks for its own entry within the path, since inner routines may have added theirs.
    EXPECT_NE(path.find("Insert() of QmBTreeIndex"), std::string::npos) << path;
}

}  // namespace
