/*
 * Drives a reference-counted BLOB store through its public calls and checks both its descriptors
 * and the bytes it leaves on disk. A BLOB gets an id from AddBlob, gets file space with its first
 * reference, and loses that space when its count returns to zero. The file is a table offset T,
 * the data from byte 4, then at T a table of two list heads, a count and 16-byte descriptors. Some
 * tests build such images by hand to see what Open refuses; others reopen or copy the file, and a
 * random run compares the store with a std::map.
 */
#include "records/QmBlobFile.h"

#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/QmBlob.h"
#include "foundation/io/QmCoding.h"
#include "records/QmBlobFieldMap.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

// The result goes straight into AddBlob and the tests keep no pointer to it, so a BLOB made here
// must not be deleted or passed in twice.
QmBlob* NewBlob(const std::string& bytes)
{
    return new QmBlob(bytes.data(), static_cast<QmULong>(bytes.size()));
}

// Throws whatever GetBlob throws, so a test that expects a refusal calls GetBlob itself. The empty
// literal stands in when GetData returns null, which keeps a null pointer away from std::string.
std::string BlobText(QmBlobFile& store, QmLong id)
{
    QmBlob out;
    store.GetBlob(id, out);
    return std::string(out.GetData() ? out.GetData() : "", out.GetSize());
}

// The 32-bit words of a file, from a byte offset.
std::vector<QmLong> Words(const std::string& bytes, std::size_t from, std::size_t count)
{
    // Nothing here checks the range: from + 4 * count must lie within the bytes. Callers therefore
    // ASSERT the file size first, since an EXPECT would let the test go on and read past a short
    // file.
    std::vector<QmLong> words;
    for (std::size_t i = 0; i < count; ++i)
        words.push_back(static_cast<QmLong>(
            DecodeFixed32(reinterpret_cast<const unsigned char*>(bytes.data()) + from + 4 * i)));
    return words;
}

// Fixed byte order keeps the hand-built images the same on any machine; Words decodes the same
// form.
std::string Le32(QmLong value)
{
    unsigned char b[4];
    EncodeFixed32(b, static_cast<QmUInt>(value));
    return std::string(reinterpret_cast<char*>(b), 4);
}

// A file of the given table offset, heads and descriptors (data area zero-filled).
std::string StoreImage(QmLong t, QmLong freeHead, QmLong unusedHead,
                       const std::vector<std::vector<QmLong>>& descriptors)
{
    // The T word takes bytes 0 to 3, so t - 4 filler bytes put the table exactly at t. With t = 4
    // there is no data area. A smaller t would turn into a huge unsigned size, which is why the
    // case with offset 2 is put together by hand. A descriptor is {count or link, offset, length,
    // space}; a free block has length -1 and an unused id has -1 in the last three words.
    std::string bytes = Le32(t) + std::string(static_cast<std::size_t>(t - 4), '\0');
    bytes += Le32(freeHead) + Le32(unusedHead) + Le32(static_cast<QmLong>(descriptors.size()));
    for (const auto& d : descriptors)
        for (QmLong w : d)
            bytes += Le32(w);
    return bytes;
}

// Opens the store on a file of the given bytes in the directory: the message of the refusal, or
// "(no exception)".
std::string OpenImage(const TestDir& local, QmBlobFile& store, const std::string& image)
{
    // The image is written as d.qmb but opened as d.txd, because the store derives its own file
    // name from that of the data file.
    local.Write("d.qmb", image);
    return MessageOf([&] { store.Open(local.File("d.txd").c_str(), QM_IO_READ | QM_IO_WRITE); });
}

// GoogleTest makes a new fixture for each test, so no test sees another's file. The stores are
// locals of the test bodies and are gone before the directory member is destroyed.
class BlobFileTest : public ::testing::Test {
protected:
    std::string DataName() const { return dir.File("data.txd"); }
    std::string StoreName() const { return dir.File("data.qmb"); }
    TestDir dir;
};

TEST_F(BlobFileTest, OneReferencedBlobMakesTheDocumentedFile)
{
    {
        // The inner block ends the store's life before the file is read, so the bytes checked
        // below are those left after closing.
        QmBlobFile store(DataName().c_str(), QM_IO_READ | QM_IO_WRITE);
        EXPECT_EQ(StoreName(), store.GetFileName());
        const QmLong id = store.AddBlob(NewBlob("0123456789"));
        EXPECT_EQ(1, id);
        store.IncrementReferenceCount(id);
        // The 10 bytes get the smallest space of 64, so the table moves from 4 to 4 + 64 = 68.
        EXPECT_EQ(68, store.GetTableOffset());
        const QmBlobDescriptor& d = store.GetDescriptor(1);
        EXPECT_EQ(1, d.GetReferenceCount());
        EXPECT_EQ(4, d.GetOffset());
        EXPECT_EQ(10, d.GetLength());
        EXPECT_EQ(64, d.GetSpace());
    }
    const std::string bytes = TestDir::Read(StoreName());
    // 96 = 4 for the offset word + 64 of data + 12 for heads and count + 16 for one descriptor.
    ASSERT_EQ(96u, bytes.size());
    EXPECT_EQ(68, Words(bytes, 0, 1)[0]);
    EXPECT_EQ("0123456789", bytes.substr(4, 10));
    // Both lists are empty (-1) and one descriptor follows: count 1, offset 4, length 10, space
    // 64. Seven words from byte 68 end exactly at 96.
    EXPECT_EQ((std::vector<QmLong>{-1, -1, 1, 1, 4, 10, 64}), Words(bytes, 68, 7));

    QmBlobFile again(DataName().c_str(), QM_IO_READ | QM_IO_WRITE);
    EXPECT_EQ(1, again.GetNumberOfDescriptors());
    EXPECT_EQ("0123456789", BlobText(again, 1));
    // The count that came back from the file is 1, so a single decrement frees the BLOB. Its block
    // is the last one, so T falls back to 4 and the descriptor is dropped as well.
    again.DecrementReferenceCounts(1);
    EXPECT_EQ(4, again.GetTableOffset());
    EXPECT_EQ(0, again.GetNumberOfDescriptors());
    again.Close();
    const std::string emptied = TestDir::Read(StoreName());
    // An emptied store still writes its offset word and the 12 bytes of heads and count, unlike
    // one reset with Empty, which leaves a file of no bytes.
    ASSERT_EQ(16u, emptied.size());
    EXPECT_EQ((std::vector<QmLong>{4, -1, -1, 0}), Words(emptied, 0, 4));
}

TEST_F(BlobFileTest, FreeingTheLastBlocksGivesTheSpaceBack)
{
    QmBlobFile store(DataName().c_str(), QM_IO_READ | QM_IO_WRITE);
    const QmLong a = store.AddBlob(NewBlob(std::string(64, 'a')));
    const QmLong b = store.AddBlob(NewBlob(std::string(64, 'b')));
    store.IncrementReferenceCount(a);
    store.IncrementReferenceCount(b);
    EXPECT_EQ(4, store.GetDescriptor(a).GetOffset());
    EXPECT_EQ(68, store.GetDescriptor(b).GetOffset());
    EXPECT_EQ(132, store.GetTableOffset());

    // Block a covers 4 to 68 and b still lies behind it, so the space cannot be cut off the end
    // and goes on the free list under a's own id.
    store.DecrementReferenceCounts(a);
    EXPECT_EQ(a, store.GetFreeListHead());
    EXPECT_TRUE(store.GetDescriptor(a).IsFreeBlock());
    // Freeing b (68 to 132) joins it with a's free block. The joined block reaches T, so T drops
    // from 132 to 4, and both descriptors disappear along with the list entries.
    store.DecrementReferenceCounts(b);
    EXPECT_EQ(4, store.GetTableOffset());
    EXPECT_EQ(0, store.GetNumberOfDescriptors());
    EXPECT_EQ(-1, store.GetFreeListHead());
    EXPECT_EQ(-1, store.GetUnusedListHead());
}

TEST_F(BlobFileTest, FreeBlocksAreSplitOrTakenWhole)
{
    QmBlobFile store(DataName().c_str(), QM_IO_READ | QM_IO_WRITE);
    // A 256-byte block between two kept BLOBs.
    const QmLong first = store.AddBlob(NewBlob(std::string(64, '1')));
    // The blocks now lie at 4 to 68, 68 to 324 and 324 to 388. The last one keeps the freed middle
    // from being cut off the end.
    const QmLong big = store.AddBlob(NewBlob(std::string(256, 'x')));
    const QmLong last = store.AddBlob(NewBlob(std::string(64, '2')));
    for (QmLong id : {first, big, last})
        store.IncrementReferenceCount(id);
    store.DecrementReferenceCounts(big);
    ASSERT_EQ(big, store.GetFreeListHead());

    // The id is 4 although a block was just freed: id 2 still names that free block, and only
    // unused ids are handed out again. The new BLOB takes the front, 68 to 168, and the rest, 256
    // - 100 = 156 bytes at 168, stays under id 2.
    const QmLong hundred = store.AddBlob(NewBlob(std::string(100, 'h')));
    EXPECT_EQ(4, hundred);
    store.IncrementReferenceCount(hundred);
    EXPECT_EQ(68, store.GetDescriptor(hundred).GetOffset());
    EXPECT_EQ(100, store.GetDescriptor(hundred).GetSpace());
    EXPECT_EQ(168, store.GetDescriptor(big).GetOffset());
    EXPECT_EQ(156, store.GetDescriptor(big).GetSpace());

    // The first fit compares the length itself: 10 bytes fit a block of 64.
    store.DecrementReferenceCounts(first);
    // AddBlob picks the id while id 1 still names the free block at 4. The block is taken at the
    // first reference, with nothing left over, and only then does id 1 become unused.
    const QmLong small = store.AddBlob(NewBlob("tiny bytes"));
    store.IncrementReferenceCount(small);
    EXPECT_EQ(4, store.GetDescriptor(small).GetOffset());
    EXPECT_EQ(64, store.GetDescriptor(small).GetSpace());
    EXPECT_TRUE(store.GetDescriptor(first).IsUnused());
    EXPECT_EQ(first, store.GetUnusedListHead());

    // 60 bytes into the 156-byte block leave 92: split. Then 60 into 92 (need 64 leaves 28):
    // the whole block, whose id becomes unused.
    const QmLong sixty = store.AddBlob(NewBlob(std::string(60, 's')));
    EXPECT_EQ(first, sixty);
    store.IncrementReferenceCount(sixty);
    EXPECT_EQ(64, store.GetDescriptor(sixty).GetSpace());
    // The free block now starts at 168 + 64 = 232 and holds 92 bytes. Splitting would leave 28,
    // less than the smallest space of 64, so the BLOB gets all 92 and the free list ends up empty.
    const QmLong whole = store.AddBlob(NewBlob(std::string(60, 'w')));
    store.IncrementReferenceCount(whole);
    EXPECT_EQ(92, store.GetDescriptor(whole).GetSpace());
    EXPECT_TRUE(store.GetDescriptor(big).IsUnused());
    EXPECT_EQ(-1, store.GetFreeListHead());
    EXPECT_EQ(std::string(60, 'w'), BlobText(store, whole));
    EXPECT_EQ(std::string(64, '2'), BlobText(store, last));
}

TEST_F(BlobFileTest, UnreferencedBlobsNeverReachTheFile)
{
    {
        QmBlobFile store(DataName().c_str(), QM_IO_READ | QM_IO_WRITE);
        const QmLong kept = store.AddBlob(NewBlob("kept"));
        // Never referenced, so it can be read through this store but gets no place in the file. It
        // still holds id 2 while the store is open, hence 3 for the next one.
        const QmLong dropped = store.AddBlob(NewBlob("dropped"));
        store.IncrementReferenceCount(kept);
        EXPECT_EQ("dropped", BlobText(store, dropped));
        const QmLong late = store.AddBlob(NewBlob("late"));
        EXPECT_EQ(3, late);
    }
    QmBlobFile again(DataName().c_str(), QM_IO_READ | QM_IO_WRITE);
    // Ids 2 and 3 were at the end of the table and unused, so they are not kept and the count is
    // 1, not 3.
    EXPECT_EQ(1, again.GetNumberOfDescriptors());
    EXPECT_EQ("kept", BlobText(again, 1));
}

TEST_F(BlobFileTest, DelayedFreeKeepsBlobsUntilCleared)
{
    QmBlobFile store(DataName().c_str(), QM_IO_READ | QM_IO_WRITE);
    const QmLong id = store.AddBlob(NewBlob("held back"));
    store.IncrementReferenceCount(id);
    // From here a count that reaches zero does not free the BLOB at once. The bytes stay readable
    // until ClearDelayedFree carries out the frees that were held back.
    store.SetDelayedFree();
    store.DecrementReferenceCounts(id);
    EXPECT_EQ("held back", BlobText(store, id));
    store.ClearDelayedFree();
    EXPECT_EQ(0, store.GetNumberOfDescriptors());
    EXPECT_FALSE(store.GetDelayedFree());
}

TEST_F(BlobFileTest, RefusedIdsAndUses)
{
    QmBlobFile store(DataName().c_str(), QM_IO_READ | QM_IO_WRITE);
    const QmLong a = store.AddBlob(NewBlob(std::string(64, 'a')));
    const QmLong b = store.AddBlob(NewBlob("b"));
    store.IncrementReferenceCount(a);
    // Placing b behind a matters: were a the last block, freeing it would drop its descriptor, and
    // the calls below would meet an index out of range instead of an id not in use.
    store.IncrementReferenceCount(b);
    store.DecrementReferenceCounts(a);  // a free block now
    QmBlob out;
    EXPECT_EQ("BLOB 1 is not in use.", MessageOf([&] { store.GetBlob(a, out); }));
    EXPECT_EQ("Cannot reference an unused BLOB.",
              MessageOf([&] { store.IncrementReferenceCount(a); }));
    EXPECT_EQ("Cannot reference an unused BLOB.",
              MessageOf([&] { store.DecrementReferenceCounts(a); }));
    EXPECT_EQ("Index 3 out of range; array is from 1 to 2",
              MessageOf([&] { store.GetBlob(3, out); }));
    // GetBlob refuses id 0 as out of range, while the counting calls below pass over ids of 0 or
    // less without an exception.
    EXPECT_EQ("Index 0 out of range; array is from 1 to 2",
              MessageOf([&] { store.GetBlob(0, out); }));
    // Ids of 0 or less are no BLOB.
    store.IncrementReferenceCount(0);
    store.DecrementReferenceCounts(-5);
    EXPECT_EQ(1, store.GetDescriptor(b).GetReferenceCount());
}

TEST_F(BlobFileTest, FieldMapsCountEveryIdInOrder)
{
    QmBlobFile store(DataName().c_str(), QM_IO_READ | QM_IO_WRITE);
    const QmLong a = store.AddBlob(NewBlob("a"));
    const QmLong b = store.AddBlob(NewBlob("b"));
    QmBlobFieldMap map;
    // An id listed twice counts twice and the 0 is skipped, so a ends at 2 and b at 1. Releasing
    // the same map must undo exactly that, or a BLOB would stay behind.
    map.GetIDs() = {a, 0, b, a};
    store.IncrementReferenceCounts(map);
    EXPECT_EQ(2, store.GetDescriptor(a).GetReferenceCount());
    EXPECT_EQ(1, store.GetDescriptor(b).GetReferenceCount());
    store.DecrementReferenceCounts(map);
    EXPECT_EQ(0, store.GetNumberOfDescriptors());
}

TEST_F(BlobFileTest, EmptyStartsAFreshStoreOnTheSameFile)
{
    QmBlobFile store(DataName().c_str(), QM_IO_READ | QM_IO_WRITE);
    const QmLong id = store.AddBlob(NewBlob("gone"));
    store.IncrementReferenceCount(id);
    store.Empty();
    EXPECT_EQ(0, store.GetNumberOfDescriptors());
    EXPECT_EQ(4, store.GetTableOffset());
    store.Close();
    // After Empty, closing writes no header and no table, so the file has no bytes at all.
    EXPECT_EQ("", TestDir::Read(StoreName()));
}

TEST_F(BlobFileTest, ReopeningAnotherStoreStartsFromItsOwnTable)
{
    QmBlobFile store(DataName().c_str(), QM_IO_READ | QM_IO_WRITE);
    // 200 bytes move T to 204. If Open kept any of that state, the first BLOB of the other store
    // would not land at offset 4.
    store.IncrementReferenceCount(store.AddBlob(NewBlob(std::string(200, 'z'))));
    store.Open(dir.File("other.txd").c_str(), QM_IO_READ | QM_IO_WRITE);
    EXPECT_EQ(4, store.GetTableOffset());
    const QmLong id = store.AddBlob(NewBlob("x"));
    store.IncrementReferenceCount(id);
    EXPECT_EQ(4, store.GetDescriptor(id).GetOffset());
}

// Placing bytes over the old table writes the table at once: a copy of the file taken before
// Close (as a crash would leave it) opens with every BLOB placed so far.
TEST_F(BlobFileTest, TheFileStaysReadableBeforeClose)
{
    QmBlobFile store(DataName().c_str(), QM_IO_READ | QM_IO_WRITE);
    // Takes id 1 without a place in the file. The three referenced BLOBs get ids 2 to 4, so the
    // copy has a descriptor 1 that is merely unused, and GetBlob reports it as not in use rather
    // than out of range.
    const QmLong pending = store.AddBlob(NewBlob("not yet referenced"));
    std::vector<QmLong> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(store.AddBlob(NewBlob(std::string(70 + i, static_cast<char>('a' + i)))));
        store.IncrementReferenceCount(ids.back());
    }
    // The store is still open here, so the snapshot holds only what has already been written to
    // disk.
    const std::string snapshot = TestDir::Read(StoreName());
    TestDir other;
    other.Write("copy.qmb", snapshot);
    QmBlobFile copy(other.File("copy.txd").c_str(), QM_IO_READ | QM_IO_WRITE);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::string(70 + i, static_cast<char>('a' + i)), BlobText(copy, ids[i]));
    // The pending BLOB was never referenced: it is not in the copy.
    QmBlob out;
    EXPECT_EQ("BLOB 1 is not in use.", MessageOf([&] { copy.GetBlob(pending, out); }));
}

// A copy taken after any append, small or larger than the table's slots, opens with every BLOB
// appended so far; Close then leaves the documented layout: the table right after the data.
TEST_F(BlobFileTest, EveryAppendLeavesAWholeTableNamed)
{
    std::mt19937 random(99);
    std::vector<std::string> blobs;
    QmLong end = 4;
    {
        QmBlobFile store(DataName().c_str(), QM_IO_READ | QM_IO_WRITE);
        for (int i = 0; i < 60; ++i) {
            // One append in seven is 2000 to 4999 bytes long, the others 0 to 99, so lengths
            // below, above and far above the 64-byte minimum all occur. The fixed seed repeats the
            // same run each time.
            const std::size_t length = i % 7 == 3 ? 2000 + random() % 3000 : random() % 100;
            blobs.push_back(std::string(length, static_cast<char>('a' + i % 26)));
            const QmLong id = store.AddBlob(NewBlob(blobs.back()));
            ASSERT_EQ(i + 1, id);
            store.IncrementReferenceCount(id);
            // Space is the length itself once that passes 64, with no rounding: 10 bytes take 64,
            // 100 bytes take 100. Nothing is freed in this test, so the data only grows at the
            // end.
            end += std::max<QmLong>(64, static_cast<QmLong>(length));
            ASSERT_EQ(end, store.GetTableOffset());

            TestDir crash;
            crash.Write("copy.qmb", TestDir::Read(StoreName()));
            // Opened for reading only, so the file must already be complete as it stands.
            QmBlobFile copy(crash.File("copy.txd").c_str(), QM_IO_READ);
            ASSERT_EQ(i + 1, copy.GetNumberOfDescriptors());
            for (int k = 0; k <= i; ++k)
                ASSERT_EQ(blobs[static_cast<std::size_t>(k)], BlobText(copy, k + 1))
                    << i << " " << k;
        }
    }
    const std::string bytes = TestDir::Read(StoreName());
    // Heads and count take 12 bytes and each of the 60 descriptors 16, so the file ends 972 bytes
    // after the data, with nothing else behind the table.
    ASSERT_EQ(static_cast<std::size_t>(end) + 12 + 16 * blobs.size(), bytes.size());
    EXPECT_EQ(end, Words(bytes, 0, 1)[0]);
    EXPECT_EQ((std::vector<QmLong>{-1, -1, 60}), Words(bytes, static_cast<std::size_t>(end), 3));
}

TEST_F(BlobFileTest, OpenRefusesTablesThatDoNotFitTheFile)
{
    struct Case {
        const char* what;
        std::string image;
    };
    // Each image breaks one rule. The explicit length 3 keeps the zero bytes of the first. Cutting
    // the 16-byte empty image to 12 leaves 8 bytes where heads and count need 12. A space of 128
    // at offset 4 ends at 132, beyond T = 68. In the cycle, block 1 links to 2 and 2 back to 1, so
    // a plain walk would never end. Ids start at 1 and -1 ends a list, so a link of 0 is neither.
    const std::vector<Case> cases = {
        {"too short", std::string("\x44\x00\x00", 3)},
        {"table offset past the end", StoreImage(4, -1, -1, {}).substr(0, 12)},
        {"table offset below 4", Le32(2) + std::string(12, '\0')},
        {"count beyond the file", StoreImage(4, -1, -1, {}).substr(0, 12) + Le32(1000000)},
        {"negative count", StoreImage(4, -1, -1, {}).substr(0, 12) + Le32(-1)},
        {"BLOB past the table", StoreImage(68, -1, -1, {{1, 4, 10, 128}})},
        {"BLOB longer than its space", StoreImage(68, -1, -1, {{1, 4, 65, 64}})},
        {"BLOB in the header", StoreImage(68, -1, -1, {{1, 0, 10, 64}})},
        {"free head past the table", StoreImage(68, 2, -1, {{1, 4, 10, 64}})},
        {"free list cycle", StoreImage(132, 1, -1, {{2, 4, -1, 64}, {1, 68, -1, 64}})},
        {"unused list onto a used BLOB", StoreImage(68, -1, 1, {{1, 4, 10, 64}})},
        {"link to descriptor 0", StoreImage(68, -1, 2, {{1, 4, 10, 64}, {0, -1, -1, -1}})},
    };
    for (const Case& c : cases) {
        TestDir local;
        QmBlobFile store;
        const std::string message = OpenImage(local, store, c.image);
        EXPECT_NE(std::string::npos, message.find("is damaged")) << c.what << ": " << message;
        // A refused Open must leave the store closed, not half set up from a bad table.
        EXPECT_FALSE(store.GetIsOpen()) << c.what;
    }
    // A sound image with a free block and an unused id opens.
    TestDir local;
    // The blocks fill the data area without gaps: a BLOB at 4, the free block 2 at 68 and a BLOB
    // at 132, ending at T = 196. Id 3 is on the unused list and has no space.
    local.Write("d.qmb",
                StoreImage(196, 2, 3,
                           {{1, 4, 10, 64}, {-1, 68, -1, 64}, {-1, -1, -1, -1}, {1, 132, 5, 64}}));
    QmBlobFile store;
    store.Open(local.File("d.txd").c_str(), QM_IO_READ | QM_IO_WRITE);
    EXPECT_EQ(4, store.GetNumberOfDescriptors());
    EXPECT_EQ(std::string(5, '\0'), BlobText(store, 4));
}

// A free block over a live BLOB would take the next BLOB's bytes over the live ones; two BLOBs
// over each other would do the same once one is freed. Blocks that only touch are sound.
TEST_F(BlobFileTest, OpenRefusesBlobsAndFreeBlocksOverEachOther)
{
    struct Case {
        std::string image;
        const char* what;  // empty: the file opens
    };
    // Spaces count here, not lengths: in the third case a space of 65 from offset 4 ends at 69,
    // one byte into the free block at 68, though the BLOB has only 10 bytes. In the last case the
    // first word 2 is a reference count, and descriptors need not be in offset order.
    const std::vector<Case> cases = {
        {StoreImage(68, 2, -1, {{1, 4, 10, 64}, {-1, 4, -1, 64}}), "a free block overlaps a BLOB"},
        {StoreImage(132, 1, -1, {{-1, 4, -1, 128}, {1, 68, 10, 64}}),
         "a free block overlaps a BLOB"},
        {StoreImage(132, 2, -1, {{1, 4, 10, 65}, {-1, 68, -1, 64}}),
         "a free block overlaps a BLOB"},
        {StoreImage(132, -1, -1, {{1, 4, 10, 64}, {1, 36, 10, 64}}), "two BLOBs overlap"},
        {StoreImage(196, 1, -1, {{2, 4, -1, 128}, {-1, 68, -1, 64}}), "two free blocks overlap"},
        {StoreImage(196, 2, -1, {{1, 4, 10, 64}, {-1, 68, -1, 64}, {1, 132, 10, 64}}), ""},
        {StoreImage(132, -1, -1, {{1, 68, 10, 64}, {2, 4, 10, 64}}), ""},
    };
    for (const Case& c : cases) {
        TestDir local;
        QmBlobFile store;
        const std::string message = OpenImage(local, store, c.image);
        if (*c.what) {
            // The whole message is compared, so it must name the .qmb file that was opened and the
            // exact kind of overlap.
            EXPECT_EQ("The BLOB file \"" + local.File("d.qmb") + "\" is damaged: " + c.what + ".",
                      message);
            EXPECT_FALSE(store.GetIsOpen()) << c.what;
        } else {
            EXPECT_EQ("(no exception)", message);
        }
    }
}

// The store against a plain model: the ids in use with their bytes and counts. After every
// step the table's invariants hold, and a reopened file holds the same BLOBs.
TEST_F(BlobFileTest, RandomOperationsAgreeWithAModel)
{
    std::mt19937 random(1234);
    struct Entry {
        std::string bytes;
        int count = 0;
    };
    std::map<QmLong, Entry> model;
    // The ASSERT macros need a function returning void, and a failed one leaves only this lambda,
    // not the test.
    auto check = [&](QmBlobFile& store) {
        // Free list ascending, no free block touching another or reaching T.
        QmLong previousEnd = -1;
        for (QmLong id = store.GetFreeListHead(); id != -1;
             id = store.GetDescriptor(id).GetLink()) {
            const QmBlobDescriptor& d = store.GetDescriptor(id);
            ASSERT_TRUE(d.IsFreeBlock());
            // Strictly greater, because two free blocks that touch must have been joined. The
            // first block passes against -1.
            ASSERT_GT(d.GetOffset(), previousEnd);
            // Also strict: a free block that ends at T should have been given back by lowering T.
            ASSERT_LT(d.GetOffset() + d.GetSpace(), store.GetTableOffset());
            ASSERT_GE(d.GetSpace(), 64);
            previousEnd = d.GetOffset() + d.GetSpace();
        }
        QmLong previous = 0;
        for (QmLong id = store.GetUnusedListHead(); id != -1;
             id = store.GetDescriptor(id).GetLink()) {
            ASSERT_GT(id, previous);
            ASSERT_TRUE(store.GetDescriptor(id).IsUnused());
            previous = id;
        }
        const QmLong n = store.GetNumberOfDescriptors();
        if (n > 0) {
            // Unused ids at the end of the table are dropped, so the last descriptor is a BLOB or
            // a free block.
            ASSERT_FALSE(store.GetDescriptor(n).IsUnused());
        }
        for (const auto& [id, entry] : model) {
            ASSERT_EQ(entry.bytes, BlobText(store, id)) << id;
            ASSERT_EQ(entry.count, store.GetDescriptor(id).GetReferenceCount());
        }
    };
    auto store = std::make_unique<QmBlobFile>(DataName().c_str(), QM_IO_READ | QM_IO_WRITE);
    for (int step = 0; step < 1500; ++step) {
        // Of ten values, 0 to 3 add a BLOB, 4 and 5 add a reference and 6 to 9 release one. An
        // empty model forces an add, since the other branch needs an entry to pick.
        const int what = static_cast<int>(random() % 10);
        if (what < 4 || model.empty()) {
            const std::size_t length = random() % 3 == 0 ? random() % 300 : random() % 70;
            std::string bytes(length, '\0');
            for (char& c : bytes)
                c = static_cast<char>('a' + random() % 26);
            const QmLong id = store->AddBlob(NewBlob(bytes));
            // Ids are reused after a free, but never while a BLOB of the model still holds them.
            ASSERT_EQ(0u, model.count(id));
            store->IncrementReferenceCount(id);
            model[id] = Entry{bytes, 1};
        } else {
            auto it = model.begin();
            std::advance(it, static_cast<long>(random() % model.size()));
            if (what < 6) {
                store->IncrementReferenceCount(it->first);
                ++it->second.count;
            } else {
                store->DecrementReferenceCounts(it->first);
                if (--it->second.count == 0)
                    model.erase(it);
            }
        }
        check(*store);
        if (step % 100 == 50) {
            // A crash now would leave a file that opens, every BLOB it lists readable.
            TestDir crash;
            crash.Write("copy.qmb", TestDir::Read(StoreName()));
            QmBlobFile copy(crash.File("copy.txd").c_str(), QM_IO_READ);
            for (QmLong id = 1; id <= copy.GetNumberOfDescriptors(); ++id)
                if (copy.GetDescriptor(id).IsInUse()) {
                    QmBlob out;
                    copy.GetBlob(id, out);
                }
        }
        if (step % 300 == 299) {
            // The old store has to be closed before the new one opens the same file. Assigning
            // directly would construct the new store first, while the old one was still open.
            store.reset();
            store = std::make_unique<QmBlobFile>(DataName().c_str(), QM_IO_READ | QM_IO_WRITE);
            check(*store);
        }
    }
    // Freeing everything gives all space back.
    for (auto& [id, entry] : model)
        while (entry.count-- > 0)
            store->DecrementReferenceCounts(id);
    // The loop above runs the model's counts down to -1, so the model can no longer be used for a
    // check after it.
    EXPECT_EQ(0, store->GetNumberOfDescriptors());
    EXPECT_EQ(4, store->GetTableOffset());
}

}  // namespace
