// The PAD leaf provider under the real B+tree: splits, refills, merges, the free list and the
// cutting of free leaves, the header fields, the recovery of the layout from the leaves alone,
// and a randomized run against a std::map.
#include "kinds/pad/PADClusteredProvider.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "PADTestSupport.h"
#include "foundation/QmNullProgress.h"
#include "foundation/io/QmCoding.h"
#include "foundation/io/QmIO.h"
#include "index/QmBTreeIndex.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

using padtest::AlphaOf;
using padtest::FieldSpec;
using padtest::MakeFields;

// Runs PADClusteredProvider under a QmBTreeIndex on real files and compares leaf tags, counts,
// positions and file lengths with values worked out by hand or kept in a std::map. The Leaves
// fixture holds the data file, the provider and the index. Tests usually call Create, change
// records through the index and read the leaves back through the provider's mapping. The index is
// built over the provider, so the provider is made first and dropped last. Other tests patch the
// index header or write leaves by hand to see what is refused and what can be recovered.
constexpr int kCreate = QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE | QM_IO_TRUNCATE;
constexpr int kUpdate = QM_IO_READ | QM_IO_WRITE;

// Zero padding makes text order agree with number order from 0 to 99999: 9 gives "00009", which
// sorts before "00010". Unpadded, "9" would sort after "10" and the positions expected below would
// not hold.
std::string KeyText(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%05d", n);
    return text;
}

// A data file, its index and the provider between them, over fields whose first is the key.
class Leaves {
public:
    // The default fields take 10 + 8 + 5 + 4 + 9 = 36 bytes and give a record of 37. ulUseless
    // lengthens the records of a file made by Create only, which is how a test gets images longer
    // than the current layout.
    explicit Leaves(std::vector<FieldSpec> specs = {{"Name", 'A', 10},
                                                    {"Amount", 'N'},
                                                    {"Notes", 'B', 3},
                                                    {"Day", 'D'},
                                                    {"At", 'T'}},
                    QmULong ulUseless = 0)
        : fields(MakeFields(specs)),
          layout(fields.get(), nullptr, PADRecord::CalculateBufferLength(*fields)),
          useless(ulUseless)
    {}
    ~Leaves() { Close(); }

    std::string Data() const { return dir.File("leaves.qmf"); }
    std::string Index() const { return dir.File("leaves.qmx"); }

    void Create()
    {
        Close();
        // A copy, so that the useless bytes stay out of layout, which Reopen and Recover pass on
        // unchanged.
        PADRecord stored(layout);
        stored.AddUselessBytes(useless);
        provider = std::make_unique<PADClusteredProvider>(Data().c_str(), kCreate, Keys(), stored,
                                                          PAD_LEAF_LENGTH);
        index = std::make_unique<QmBTreeIndex>(QmBTreeIndex::eBuildEmpty, *provider,
                                               Index().c_str(), theNullProgress());
    }
    // Hands over the plain layout even if the file was created with useless bytes, so a longer
    // record length has to come from the header of the index.
    void Reopen()
    {
        Close();
        provider = std::make_unique<PADClusteredProvider>(Data().c_str(), kUpdate, Keys(), layout,
                                                          PAD_LEAF_LENGTH);
        index = std::make_unique<QmBTreeIndex>(*provider, Index().c_str());
    }
    // Without the index file: the layout comes from the leaves.
    void Recover()
    {
        Close();
        std::filesystem::remove(Index());
        provider = std::make_unique<PADClusteredProvider>(Data().c_str(), kUpdate, Keys(), layout,
                                                          PAD_LEAF_LENGTH);
        // With the index file gone there is no header to read, so the provider has to work out its
        // version and its free list from the leaves before an index can be built over them.
        provider->MakeReady();
        index = std::make_unique<QmBTreeIndex>(QmBTreeIndex::eBuildFromLeaves, *provider,
                                               Index().c_str(), theNullProgress());
    }
    void Close()
    {
        // The index works through the provider, so it goes first. Closing twice does no harm, as
        // resetting an empty pointer does nothing; Create, Reopen and Recover rely on that when
        // they begin with a Close.
        index.reset();
        provider.reset();
    }

    // Needs an open provider, which makes the record, and a layout of at least two fields, because
    // the type of field 1 is looked at.
    std::unique_ptr<PADRecord> Record(int key, double amount = 0)
    {
        std::unique_ptr<PADRecord> record(static_cast<PADRecord*>(provider->GetNewRecord()));
        record->PutAlpha(0, KeyText(key).c_str());
        // The amount is stored in a number field only; a second field of another type, such as the
        // 'I' of the model run, is left for the caller to set.
        if ((*fields)[1]->GetType() == 'N')
            record->PutNumber(1, amount);
        return record;
    }
    QmLong Insert(int key, double amount = 0) { return index->Insert(*Record(key, amount)); }
    // Replaces the key that Record(0) put in, for keys that KeyText cannot make. "00300x", for
    // example, falls between "00300" and "00301".
    QmLong InsertText(const char* sKey)
    {
        std::unique_ptr<PADRecord> record = Record(0);
        record->PutAlpha(0, sKey);
        return index->Insert(*record);
    }
    QmLong Delete(int key) { return index->Delete(*Record(key), nullptr); }

    // The tag and count word of every leaf of the file.
    std::vector<std::pair<std::string, QmLong>> LeafWords()
    {
        std::vector<std::pair<std::string, QmLong>> words;
        std::unique_ptr<QmFileView> view;
        PADLeaf leaf(provider->GetMapping(), view, PAD_LEAF_LENGTH, provider->GetRecordLength());
        for (QmLong i = 0; i < provider->GetLeafCount(); ++i) {
            leaf.MoveTo(i);
            // The second value is a number of records only where the tag is "LEAF".
            words.emplace_back(std::string(reinterpret_cast<char*>(leaf.Data()), 4),
                               leaf.GetCount());
        }
        return words;
    }
    std::vector<QmLong> FreeList()
    {
        std::vector<QmLong> list;
        std::unique_ptr<QmFileView> view;
        PADLeaf leaf(provider->GetMapping(), view, PAD_LEAF_LENGTH, provider->GetRecordLength());
        // The list ends at -1. The limit of 1000 stops the walk if the links ever run in a circle,
        // so that a broken list fails a comparison instead of hanging the test.
        for (QmLong at = provider->GetFreeLeafHead(); at != -1 && list.size() < 1000;) {
            list.push_back(at);
            leaf.MoveTo(at);
            // In a free leaf the count word holds the number of the next free leaf.
            at = leaf.GetCount();
        }
        return list;
    }

    TestDir dir;
    // Has to stand before layout, which is built from it: members are initialized in the order of
    // their declaration.
    std::unique_ptr<QmFieldList> fields;
    PADRecord layout;
    QmULong useless;
    std::unique_ptr<PADClusteredProvider> provider;
    std::unique_ptr<QmBTreeIndex> index;

private:
    static QmFieldNumberList Keys() { return QmFieldNumberList{0}; }
};

// The tag and the count word take 8 of the 8192 bytes and leave 8184 for records. Twice the degree
// has to fit, so d = 8184 / (2 * 37) = 110, and a leaf is full at 220 although a 221st record
// would still find room.
TEST(PADClusteredProvider, ALeafOf37ByteRecordsHoldsUpTo220AndSplitsInHalves)
{
    Leaves leaves;
    leaves.Create();
    EXPECT_EQ(leaves.provider->GetRecordLength(), 37);
    EXPECT_EQ(leaves.provider->GetLeafMinimumDegree(), 110);
    EXPECT_EQ(leaves.provider->GetKeyLength(), 10);
    // An empty file already has its first leaf.
    EXPECT_EQ(std::filesystem::file_size(leaves.Data()), 8192u);
    for (int i = 0; i < 220; ++i)
        EXPECT_EQ(leaves.Insert(i), i + 1);
    EXPECT_EQ(leaves.provider->GetLeafCount(), 1);
    // The 221st goes to the upper half of the split leaf.
    EXPECT_EQ(leaves.Insert(220), 221);
    using Words = std::vector<std::pair<std::string, QmLong>>;
    EXPECT_EQ(leaves.LeafWords(), (Words{{"LEAF", 110}, {"LEAF", 111}}));
    EXPECT_EQ(std::filesystem::file_size(leaves.Data()), 16384u);
    // A key that sorts into the lower half after a split goes left.
    Leaves low;
    low.Create();
    // The even keys 2 to 440 fill the leaf and leave 1 free below them. The split makes 110 and
    // 110, and key 1 then brings the left leaf to 111.
    for (int i = 0; i < 220; ++i)
        low.Insert(2 * i + 2);
    EXPECT_EQ(low.Insert(1), 1);
    EXPECT_EQ(low.LeafWords(), (Words{{"LEAF", 111}, {"LEAF", 110}}));
    PADRecord record(leaves.layout);
    // These are the first and last positions of both leaves: 110 ends leaf 0 and 111 begins leaf
    // 1. Positions count from 1 and keys from 0, hence the position - 1.
    for (QmLong position : {1, 110, 111, 221}) {
        leaves.index->GetRecord(position, record);
        EXPECT_EQ(AlphaOf(record, 0), KeyText(static_cast<int>(position - 1)));
    }
}

TEST(PADClusteredProvider, TheHeaderCarriesTheProviderFieldsAtOffset80)
{
    Leaves leaves;
    leaves.Create();
    // The header is read from the disk, so the index is closed first.
    leaves.Close();
    const std::string header = TestDir::Read(leaves.Index()).substr(0, 120);
    // The name has 27 characters and a closing zero byte, which fill bytes 52 to 79. The explicit
    // lengths are needed because a string made from a bare literal would end at its first zero
    // byte.
    EXPECT_EQ(header.substr(52, 28), std::string("PAD Clustered Leaf Provider\0", 28));
    // Numbers lie with the low byte first: 1C 02 is 2 * 256 + 28 = 540.
    EXPECT_EQ(header.substr(80, 4), std::string("\x1C\x02\x00\x00", 4));           // version 540
    EXPECT_EQ(header.substr(84, 4), std::string("\x6E\x00\x00\x00", 4));           // d = 110
    EXPECT_EQ(header.substr(88, 4), std::string("\x0A\x00\x00\x00", 4));           // K = 10
    EXPECT_EQ(header.substr(92, 4), std::string("\x00\x20\x00\x00", 4));           // L = 8192
    EXPECT_EQ(header.substr(96, 4), std::string("\xFF\xFF\xFF\xFF", 4));           // no free leaf
    EXPECT_EQ(header.substr(100, 6), std::string("\x01\x00\x00\x00\x00\x00", 6));  // k, field 0
}

// Opens with "r+b" to overwrite bytes in place and keep the rest of the file. It returns void
// because ASSERT_NE leaves the function with a plain return.
void PatchFile(const std::string& path, long offset, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fseek(file, offset, SEEK_SET);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// One header field is spoiled at a time and put right before the next, so that a message has a
// single cause. The last Reopen shows that the refused opens left the file usable.
TEST(PADClusteredProvider, AHeaderThatDisagreesWithTheLayoutIsRefused)
{
    Leaves leaves;
    leaves.Create();
    leaves.Close();
    PatchFile(leaves.Index(), 84, std::string("\x64\x00\x00\x00", 4));
    EXPECT_EQ(MessageOf([&] { leaves.Reopen(); }),
              "Calculated leaf degree is 110, but header indicates a degree of 100");
    PatchFile(leaves.Index(), 84, std::string("\x6E\x00\x00\x00", 4));
    PatchFile(leaves.Index(), 88, std::string("\x0C\x00\x00\x00", 4));
    EXPECT_EQ(MessageOf([&] { leaves.Reopen(); }),
              "Key has length 10, but index on disk thinks the key has length 12");
    PatchFile(leaves.Index(), 88, std::string("\x0A\x00\x00\x00", 4));
    PatchFile(leaves.Index(), 80, std::string("\x1D\x02\x00\x00", 4));
    EXPECT_EQ(MessageOf([&] { leaves.Reopen(); }),
              "Header is for a version 541 \"PAD Clustered Leaf Provider\" leaf provider, but we "
              "need a version 540 \"PAD Clustered Leaf Provider\" leaf provider");
    PatchFile(leaves.Index(), 80, std::string("\x1C\x02\x00\x00", 4));
    leaves.Reopen();
    EXPECT_EQ(leaves.index->CalculateNumberOfRecords(), 0);
}

TEST(PADClusteredProvider, LayoutsTheLeavesCannotHoldAreRefusedBeforeAFileIsMade)
{
    // The record is 10 + 4100 + 1 = 4111 bytes. Two of them need 8222, more than the 8184 a leaf
    // has for records, and a degree of at least 1 requires room for two.
    Leaves big({{"Name", 'A', 10}, {"Text", 'A', 4100}});
    EXPECT_EQ(MessageOf([&] { big.Create(); }),
              "A record of 4111 bytes does not fit a leaf of 8192 bytes twice");
    EXPECT_FALSE(std::filesystem::exists(big.Data()));
    // Records of 1101 bytes would fit a leaf several times, so here it is the key length alone
    // that is refused.
    Leaves wide({{"Name", 'A', 1100}});
    EXPECT_EQ(MessageOf([&] { wide.Create(); }),
              "Keys of 1100 bytes do not fit the 1024-byte key work area");
    EXPECT_FALSE(std::filesystem::exists(wide.Data()));
}

TEST(PADClusteredProvider, DuplicatesAndMissingKeysAreReportedWithTheKey)
{
    Leaves leaves;
    leaves.Create();
    leaves.Insert(5);
    EXPECT_EQ(MessageOf([&] { leaves.Insert(5); }), "Key \"A:00005\" already exists in file");
    EXPECT_EQ(MessageOf([&] { leaves.Delete(6); }),
              "Key \"A:00006\" does not exist in file; cannot be deleted");
    PADRecord record(leaves.layout);
    // Looking up a missing key answers position 0, whereas deleting one throws.
    EXPECT_EQ(leaves.index->GetRecord(*leaves.Record(99), record), 0);
    // Offsets within a leaf count from 0, so offset 1 asks for a second record where there is one.
    const QmException e = Caught([&] { leaves.provider->GetRecordFromLeaf(record, 0, 1); });
    EXPECT_STREQ(e.GetMessageText(),
                 "Could not read record at offset 1 of leaf 0; only 1 records in leaf");
    EXPECT_STREQ(e.GetSourceClass(), "PADClusteredProvider");
    // The failures left the counts as they were.
    EXPECT_EQ(leaves.index->CalculateNumberOfRecords(), 1);
    EXPECT_EQ(leaves.index->GetRecord(*leaves.Record(5), record), 1);
}

TEST(PADClusteredProvider, ALeafCountPastTheLeafIsRefusedByEveryRead)
{
    // One leaf, the last bytes of the file: a count one past what it holds, or far past, would
    // have a read go beyond the leaf or the mapping.
    Leaves leaves;
    leaves.Create();
    for (int i = 0; i < 5; ++i)
        leaves.Insert(i);
    ASSERT_EQ(leaves.provider->GetLeafCount(), 1);
    std::unique_ptr<QmFileView> view;
    PADLeaf leaf(leaves.provider->GetMapping(), view, PAD_LEAF_LENGTH,
                 leaves.provider->GetRecordLength());
    leaf.MoveTo(0);
    const QmLong capacity = leaf.GetCapacity();
    PADRecord record(leaves.layout);
    for (const QmLong count : {capacity + 1, QmLong(0x7FFFFFFF), QmLong(-1)}) {
        leaf.SetCount(count);
        const std::string expected = "Leaf 0 holds " + std::to_string(count) +
                                     " records, but a leaf holds at most " +
                                     std::to_string(capacity);
        EXPECT_EQ(MessageOf([&] { leaves.index->GetRecord(*leaves.Record(3), record); }), expected);
        EXPECT_EQ(MessageOf([&] { leaves.index->GetRecordIfPresent(2, record); }), expected);
        EXPECT_EQ(MessageOf([&] { leaves.provider->GetRecordFromLeaf(record, 0, 2); }), expected);
    }
    leaf.SetCount(5);
    EXPECT_EQ(leaves.index->GetRecord(*leaves.Record(3), record), 4);
}

TEST(PADClusteredProvider, DamagedCountsAboveTheLeafWrapInTheReturnedPositions)
{
    // Keys of 1000 bytes: three keys to a node, so a few leaves make a tree of two levels.
    Leaves leaves({{"Name", 'A', 1000}, {"Amount", 'N'}});
    leaves.Create();
    for (int i = 0; i < 30; ++i)
        leaves.Insert(i);
    ASSERT_GE(leaves.index->GetHeight(), 1);
    QmBTreeNodeEntry top = leaves.index->GetNode(leaves.index->GetRoot()).end();
    top.SetLocalOffset(0x7FFFFFFF);
    const QmBTreeNodeEntry bottom = leaves.index->GetNode(top.GetChild()).end();
    const QmLong count = leaves.provider->GetNumberOfRecordsInLeaf(bottom.GetChild());
    ASSERT_LT(count, 2 * leaves.provider->GetLeafMinimumDegree());
    const QmUInt last = 0x7FFFFFFFu + static_cast<QmUInt>(bottom.GetLocalOffset() + count);
    // A wrong position, but no undefined arithmetic (the sanitizer build refuses signed overflow),
    // on each road that returns one.
    PADRecord record(leaves.layout);
    EXPECT_EQ(leaves.index->GetRecord(*leaves.Record(29), record), static_cast<QmLong>(last));
    EXPECT_EQ(leaves.Insert(30), static_cast<QmLong>(last + 1));
    EXPECT_EQ(leaves.Delete(30), static_cast<QmLong>(last + 1));
}

// Ten leaves of 110 records (keys 110k to 110k + 109 in leaf k), the last of 111.
void FillTenLeaves(Leaves& leaves)
{
    leaves.Create();
    // Ascending keys split the last leaf. The first split comes with record 221 and another with
    // every 110 records after it, so the tenth leaf appears with record 221 + 8 * 110 = 1101.
    for (int i = 0; i < 1101; ++i)
        leaves.Insert(i);
    ASSERT_EQ(leaves.provider->GetLeafCount(), 10);
}

TEST(PADClusteredProvider, ALeafAtTheMinimumBorrowsFromARicherSiblingElseMerges)
{
    Leaves leaves;
    FillTenLeaves(leaves);
    // Leaf 9 (111 records) lends its first record to leaf 8, whose separator moves on.
    EXPECT_EQ(leaves.Delete(880), 881);
    EXPECT_EQ(leaves.LeafWords()[8], (std::pair<std::string, QmLong>{"LEAF", 110}));
    EXPECT_EQ(leaves.LeafWords()[9], (std::pair<std::string, QmLong>{"LEAF", 110}));
    QmString dump;
    leaves.index->Dump(dump);
    EXPECT_NE(std::string(dump.GetCString()).find("initial key is A:00991"), std::string::npos);
    // Leaf 3 and its sibling of exactly 110 merge; leaf 4 is freed.
    EXPECT_EQ(leaves.Delete(330), 331);
    EXPECT_EQ(leaves.LeafWords()[3], (std::pair<std::string, QmLong>{"LEAF", 219}));
    EXPECT_EQ(leaves.LeafWords()[4].first, "FREE");
    EXPECT_EQ(leaves.FreeList(), (std::vector<QmLong>{4}));
    PADRecord record(leaves.layout);
    // The keys lie at the edges of both repairs: 329 and 331 around the first gap, 440 moved out
    // of the freed leaf, 879 and 881 around the second gap. Each is looked up by key and then read
    // again by the position found.
    for (int key : {0, 329, 331, 440, 879, 881, 1100}) {
        const QmLong position = leaves.index->GetRecord(*leaves.Record(key), record);
        ASSERT_GT(position, 0) << key;
        leaves.index->GetRecord(position, record);
        EXPECT_EQ(AlphaOf(record, 0), KeyText(key));
    }
    EXPECT_EQ(leaves.index->CalculateNumberOfRecords(), 1099);
}

TEST(PADClusteredProvider, FreedLeavesAreListedInOrderAndReusedFromTheFront)
{
    Leaves leaves;
    FillTenLeaves(leaves);
    // Deleting from leaf k merges leaf k + 1 into it: leaves 7, 3, 5 are freed in that order.
    leaves.Delete(660);
    leaves.Delete(220);
    leaves.Delete(440);
    EXPECT_EQ(leaves.FreeList(), (std::vector<QmLong>{3, 5, 7}));
    EXPECT_EQ(leaves.provider->GetLeafCount(), 10);
    // Leaf 2 fills up again, then splits into leaf 3.
    leaves.Insert(220);
    EXPECT_EQ(leaves.LeafWords()[2].second, 220);
    // The 301 keys from 0 to 300 stand before it, which makes its position 302. Leaf 2 is full
    // with 220 to 439 and splits at 330, so the new key goes to the lower half.
    EXPECT_EQ(leaves.InsertText("00300x"), 302);
    using Word = std::pair<std::string, QmLong>;
    EXPECT_EQ(leaves.LeafWords()[2], (Word{"LEAF", 111}));
    EXPECT_EQ(leaves.LeafWords()[3], (Word{"LEAF", 110}));
    EXPECT_EQ(leaves.FreeList(), (std::vector<QmLong>{5, 7}));
    // The split took a leaf from the free list, so the file did not grow.
    EXPECT_EQ(std::filesystem::file_size(leaves.Data()), 10u * 8192u);
    // Everything is still found where the model says.
    PADRecord record(leaves.layout);
    EXPECT_EQ(leaves.index->GetRecord(*leaves.Record(440), record), 0);
    // Before 441 stand the 440 keys from 0 to 439 and "00300x", while 440 itself is gone: 441
    // records, so its position is 442.
    EXPECT_EQ(leaves.index->GetRecord(*leaves.Record(441), record), 442);
}

TEST(PADClusteredProvider, FreeingTheLastLeafCutsTheFreeLeavesBeforeItOff)
{
    Leaves leaves;
    FillTenLeaves(leaves);
    leaves.Delete(660);  // leaf 7 goes into leaf 6
    // After the merge leaf 6 holds 661 to 879, 219 records. These 109 deletions bring it to the
    // minimum of 110, so that removing 770 makes it merge once more.
    for (int key = 661; key <= 769; ++key)
        leaves.Delete(key);
    leaves.Delete(770);  // leaf 8 goes into leaf 6
    EXPECT_EQ(leaves.FreeList(), (std::vector<QmLong>{7, 8}));
    // Leaf 6 now holds 771 to 989. Taking 109 away leaves 880 to 989, again the minimum.
    for (int key = 771; key <= 879; ++key)
        leaves.Delete(key);
    // With 111 records leaf 9 would lend one to its neighbour instead of merging, so it is brought
    // down to the minimum first.
    leaves.Delete(1100);  // leaf 9 down to 110
    leaves.Delete(880);   // leaf 9 goes into leaf 6: the last three leaves are free
    EXPECT_EQ(leaves.provider->GetLeafCount(), 7);
    EXPECT_EQ(std::filesystem::file_size(leaves.Data()), 7u * 8192u);
    EXPECT_EQ(leaves.provider->GetFreeLeafHead(), -1);
    using Word = std::pair<std::string, QmLong>;
    EXPECT_EQ(leaves.LeafWords()[6], (Word{"LEAF", 219}));
    // The keys 660 to 880 are 221 and 1100 is one more, which leaves 879.
    EXPECT_EQ(leaves.index->CalculateNumberOfRecords(), 1101 - 221 - 1);
    // The file reopens from its index and, without it, from its leaves.
    leaves.Reopen();
    EXPECT_EQ(leaves.index->CalculateNumberOfRecords(), 879);
    leaves.Recover();
    EXPECT_EQ(leaves.index->CalculateNumberOfRecords(), 879);
    PADRecord record(leaves.layout);
    // The last position holds the highest key left: 660 keys from 0 to 659 and 219 from 881 to
    // 1099 make 879.
    leaves.index->GetRecord(879, record);
    EXPECT_EQ(AlphaOf(record, 0), "01099");
}

// Leaves written by hand: each a tag and a count word.
std::string LeafBytes(const char* tag, QmLong count, const std::string& records = "")
{
    std::string leaf(8192, '\0');
    leaf.replace(0, 4, tag, 4);
    unsigned char word[4];
    EncodeFixed32(word, static_cast<QmUInt>(count));
    leaf.replace(4, 4, reinterpret_cast<char*>(word), 4);
    // Replaces as many bytes as it puts in, so the leaf keeps its 8192 bytes while the records fit
    // the 8184 behind the two words.
    leaf.replace(8, records.size(), records);
    return leaf;
}

TEST(PADClusteredProvider, TheLayoutIsRecoveredFromTheLeavesAlone)
{
    Leaves leaves;
    // A free leaf lies between two empty live ones. Its word of -1 says that no other free leaf
    // follows.
    leaves.dir.Write("leaves.qmf",
                     LeafBytes("LEAF", 0) + LeafBytes("FREE", -1) + LeafBytes("LEAF", 0));
    // No index is opened over this provider, so it stays unready until MakeReady looks at the
    // leaves.
    leaves.provider = std::make_unique<PADClusteredProvider>(
        leaves.Data().c_str(), kUpdate, QmFieldNumberList{0}, leaves.layout, PAD_LEAF_LENGTH);
    EXPECT_FALSE(leaves.provider->GetIsReady());
    EXPECT_EQ(leaves.provider->GuessLeafLength(), 8192);
    // Neither leaf holds two records: nothing tells an older layout, so it is the current one.
    leaves.provider->MakeReady();
    EXPECT_TRUE(leaves.provider->GetIsReady());
    EXPECT_EQ(leaves.provider->GetFreeLeafHead(), 1);
    EXPECT_EQ(leaves.provider->GetLeafCount(), 3);
    EXPECT_EQ(leaves.provider->GetVersion(), 540);
    EXPECT_EQ(leaves.provider->GetFirstLeafBookmark(), 0);
    // The walk over the live leaves passes over the free leaf 1.
    EXPECT_EQ(leaves.provider->GetNextLeafBookmark(0), 2);
    EXPECT_EQ(leaves.provider->GetNextLeafBookmark(2), -1);
    EXPECT_FALSE(leaves.provider->GetIsValidBookmark(-1));
    // Lets go of the data file before the next case writes a new one under the same name.
    leaves.provider.reset();

    // Three leaves whose records put other bytes at 2048 and 4096.
    std::string records;
    // 200 records of 37 bytes are 7400 bytes, which with the 8 bytes before them reach past both
    // 2048 and 4096. A leaf of either length would need a tag at such a place, where there are
    // record bytes instead.
    for (int i = 0; i < 200; ++i) {
        std::string image(37, '\x01');
        image.replace(0, 5, KeyText(i));
        records += image;
    }
    leaves.dir.Write("leaves.qmf",
                     LeafBytes("LEAF", 200, records) + LeafBytes("LEAF", 0) + LeafBytes("LEAF", 0));
    leaves.provider = std::make_unique<PADClusteredProvider>(
        leaves.Data().c_str(), kUpdate, QmFieldNumberList{0}, leaves.layout, PAD_LEAF_LENGTH);
    EXPECT_FALSE(leaves.provider->CheckGuessedSize(2048));
    EXPECT_FALSE(leaves.provider->CheckGuessedSize(4096));
    EXPECT_EQ(leaves.provider->GuessLeafLength(), 8192);
    leaves.provider.reset();

    // A file that is no PAD file.
    leaves.dir.Write("leaves.qmf", std::string(8192, 'x'));
    leaves.provider = std::make_unique<PADClusteredProvider>(
        leaves.Data().c_str(), kUpdate, QmFieldNumberList{0}, leaves.layout, PAD_LEAF_LENGTH);
    EXPECT_EQ(MessageOf([&] { leaves.provider->MakeReady(); }),
              "Could not find any acceptable leaf size; file is probably not a PAD file");
    leaves.provider.reset();
    leaves.dir.Write("leaves.qmf", "");
    leaves.provider = std::make_unique<PADClusteredProvider>(
        leaves.Data().c_str(), kUpdate, QmFieldNumberList{0}, leaves.layout, PAD_LEAF_LENGTH);
    // An empty file offers no leaf to judge by, and the guess is the current length.
    EXPECT_EQ(leaves.provider->GuessLeafLength(), 8192);
}

TEST(PADClusteredProvider, ImagesOfTheOlderLayoutAreReadThroughTheHeaderOrFoundFromTheLeaves)
{
    // Eight fields: a version-530 image carries 2 unused bytes.
    const std::vector<FieldSpec> specs = {{"Name", 'A', 10}, {"B", 'I'}, {"C", 'I'}, {"D", 'I'},
                                          {"E", 'I'},        {"F", 'I'}, {"G", 'I'}, {"H", 'I'}};
    // The fields take 10 + 7 * 4 = 38 bytes and the record 39. The 2 useless bytes bring the
    // stored images to 41.
    Leaves leaves(specs, 2);
    leaves.Create();
    EXPECT_EQ(leaves.provider->GetRecordLength(), 41);
    for (int i = 0; i < 300; ++i) {
        std::unique_ptr<PADRecord> record = leaves.Record(i);
        record->PutLong(7, i * 3);
        leaves.index->Insert(*record);
    }
    leaves.Close();
    // The header of such a file says 530 and the degree of its longer images.
    PatchFile(leaves.Index(), 80, std::string("\x12\x02\x00\x00", 4));
    leaves.Reopen();
    EXPECT_EQ(leaves.provider->GetVersion(), 530);
    EXPECT_EQ(leaves.provider->GetRecordLength(), 41);
    std::unique_ptr<QmFileRecord> record(leaves.provider->GetNewRecord());
    leaves.index->GetRecord(300, *record);
    EXPECT_EQ(AlphaOf(*record, 0), "00299");
    EXPECT_EQ(record->GetLong(7), 897);
    // Without the header the misplaced second image gives the layout away.
    leaves.Recover();
    EXPECT_EQ(leaves.provider->GetVersion(), 530);
    EXPECT_EQ(leaves.index->CalculateNumberOfRecords(), 300);
    // Recover made a new provider, so the record is drawn again from that one.
    record.reset(leaves.provider->GetNewRecord());
    leaves.index->GetRecord(*leaves.Record(150), *record);
    EXPECT_EQ(record->GetLong(7), 450);
}

// Every invariant of the leaf file: its length, the tags, the free list, the fill of the leaves.
void CheckLeaves(Leaves& leaves, std::size_t records)
{
    PADClusteredProvider& provider = *leaves.provider;
    const QmLong count = provider.GetLeafCount();
    const QmLong d = provider.GetLeafMinimumDegree();
    // Checked while the file is open: its length is a whole number of leaves at that point too.
    ASSERT_EQ(std::filesystem::file_size(leaves.Data()), std::uintmax_t(count) * 8192u);
    const auto words = leaves.LeafWords();
    std::set<QmLong> free;
    std::size_t held = 0;
    QmLong live = 0;
    for (QmLong i = 0; i < count; ++i) {
        if (words[i].first == "FREE") {
            free.insert(i);
            continue;
        }
        ASSERT_EQ(words[i].first, "LEAF") << i;
        ++live;
        held += static_cast<std::size_t>(words[i].second);
        EXPECT_LE(words[i].second, 2 * d) << i;
    }
    EXPECT_EQ(words[0].first, "LEAF");
    // Free leaves at the end are cut off, so the last leaf of the file is a live one.
    EXPECT_EQ(words[count - 1].first, "LEAF");
    // A lone leaf may hold fewer than d records, even none. As soon as there are two live leaves,
    // the minimum holds for each of them.
    for (QmLong i = 0; i < count && live > 1; ++i) {
        if (words[i].first == "LEAF") {
            EXPECT_GE(words[i].second, d) << i;
        }
    }
    const std::vector<QmLong> list = leaves.FreeList();
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    // Comparing the linked leaves with the tagged ones finds a leaf that is tagged free but not in
    // the list, and one that is in the list but still tagged live.
    EXPECT_EQ(std::set<QmLong>(list.begin(), list.end()), free);
    EXPECT_EQ(held, records);
}

class PADClusteredProviderModel : public ::testing::TestWithParam<int> {};

// Kept apart from the TEST_P so that the whole run sits in one try block. It returns void, as the
// ASSERT macros in it require.
void RunModel(int keyLength);

TEST_P(PADClusteredProviderModel, BehavesLikeASortedMap)
{
    // Caught here so that the report shows the call path along with the message.
    try {
        RunModel(GetParam());
    } catch (QmException& e) {
        FAIL() << e.GetMessageText() << "\n" << e.GetCallpath();
    }
}

void RunModel(int keyLength)
{
    // Long keys make short leaves and small nodes, so that the tree grows several levels.
    Leaves leaves({{"Name", 'A', static_cast<QmShort>(keyLength)}, {"Value", 'I'}});
    leaves.Create();
    std::map<std::string, QmLong> model;
    // The seed is fixed for each key length, so a failing run can be repeated step by step.
    std::mt19937 random(20240229u + static_cast<unsigned>(keyLength));
    auto keyOf = [](int n) { return KeyText(n); };
    std::unique_ptr<QmFileRecord> scratch(leaves.provider->GetNewRecord());
    QmLong tallest = 0;
    auto check = [&] {
        ASSERT_EQ(leaves.index->CalculateNumberOfRecords(), static_cast<QmLong>(model.size()));
        QmLong position = 1;
        for (const auto& [key, value] : model) {
            leaves.index->GetRecord(position++, *scratch);
            ASSERT_EQ(AlphaOf(*scratch, 0), key);
            ASSERT_EQ(scratch->GetLong(1), value);
        }
        CheckLeaves(leaves, model.size());
    };
    for (int step = 1; step <= 6000; ++step) {
        const int what = static_cast<int>(random() % 100);
        const int n = static_cast<int>(random() % 2500);
        const std::string key = keyOf(n);
        if (what < 50) {
            std::unique_ptr<PADRecord> record = leaves.Record(n);
            record->PutLong(1, step);
            if (model.count(key)) {
                EXPECT_NE(MessageOf([&] { leaves.index->Insert(*record); }), "(no exception)");
            } else {
                const QmLong position = leaves.index->Insert(*record);
                model[key] = step;
                // The map is sorted by key, so the distance from its beginning plus 1 is the
                // position the index has to report.
                ASSERT_EQ(position, std::distance(model.begin(), model.find(key)) + 1) << key;
            }
        } else if (what < 75) {
            if (model.count(key)) {
                const QmLong expected = std::distance(model.begin(), model.find(key)) + 1;
                ASSERT_EQ(leaves.index->Delete(*leaves.Record(n), scratch.get()), expected);
                ASSERT_EQ(scratch->GetLong(1), model[key]);
                model.erase(key);
            } else {
                EXPECT_NE(MessageOf([&] { leaves.Delete(n); }), "(no exception)");
            }
        } else if (what < 90 && !model.empty()) {
            // The branch is taken only with a filled map: a remainder by zero would be undefined,
            // so with an empty one the step becomes a lookup.
            const QmLong position = static_cast<QmLong>(random() % model.size()) + 1;
            auto it = std::next(model.begin(), position - 1);
            leaves.index->Delete(position, scratch.get());
            ASSERT_EQ(AlphaOf(*scratch, 0), it->first);
            model.erase(it);
        } else {
            const QmLong position = leaves.index->GetRecord(*leaves.Record(n), *scratch);
            ASSERT_EQ(position,
                      model.count(key) ? std::distance(model.begin(), model.find(key)) + 1 : 0);
        }
        tallest = std::max(tallest, leaves.index->GetHeight());
        // Steps 1000 and 5000 only check, 2000, 4000 and 6000 also reopen, and 3000 recovers. 6000
        // is a multiple of both numbers, and the first test wins.
        if (step % 1000 == 0) {
            check();
            if (step % 2000 == 0)
                leaves.Reopen();
            else if (step % 3000 == 0)
                leaves.Recover();
            // The provider may have been replaced just now, so the scratch record is taken from
            // the present one.
            scratch.reset(leaves.provider->GetNewRecord());
        }
    }
    // Longer keys mean fewer records in a leaf and so more leaves to index. For keys of 10 the
    // bound of 0 asks for no particular height.
    EXPECT_GE(tallest, keyLength >= 1000 ? 2 : keyLength >= 300 ? 1 : 0);
    // Down to nothing: the file shrinks back to one empty leaf.
    while (!model.empty()) {
        leaves.index->Delete(1, nullptr);
        model.erase(model.begin());
    }
    check();
    EXPECT_EQ(leaves.provider->GetLeafCount(), 1);
    EXPECT_EQ(leaves.index->GetHeight(), 0);
}

INSTANTIATE_TEST_SUITE_P(KeyLengths, PADClusteredProviderModel, ::testing::Values(10, 300, 1000));

}  // namespace
