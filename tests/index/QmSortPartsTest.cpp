/*
 * Exercises the parts of an external sort separately: building sorted runs, merging them, storing
 * them in a file and comparing keys. Elements mostly come from and go to in-memory stores, so a
 * run can be compared as a plain list of keys; the tests of the file wrapper use a real directory.
 * Builder and merger are driven the same way: give them input, then call OutputSingleRun while
 * GetHasRecords is true, with one counter carried across the calls. The refusal tests compare
 * whole message texts, so rewording a message breaks them.
 */
#include "index/QmSortCKey.h"
#include "index/QmSortIOWrapper.h"
#include "index/QmSortRunBuilder.h"
#include "index/QmSortRunConsolidator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QmSortTestSupport.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

using namespace sorttest;

namespace {

// The runs a builder makes of keys, one vector of keys per run.
std::vector<std::vector<unsigned>> BuildRuns(QmULong nodes, const std::vector<unsigned>& keys)
{
    VectorStore input(Elements(keys));
    QmSortCKey key(4);
    QmSortRunBuilder builder(nodes, kLength);
    // The source has to be set before the loop, since GetHasRecords answers from it: an empty
    // input gives no runs at all.
    builder.SetDataSource(input, key);
    std::vector<std::vector<unsigned>> runs;
    QmLong counter = 0;
    while (builder.GetHasRecords()) {
        VectorStore run;
        QmLong held = builder.OutputSingleRun(run, theNullProgress(), counter);
        runs.push_back(Keys(run.items));
        // Once the builder has run out, the count it returned must be 0; while records remain,
        // this accepts whatever value came back.
        EXPECT_EQ(held, builder.GetHasRecords() ? held : 0);
    }
    // The counter is not restarted between runs, so at the end it equals the number of keys put
    // in, with none lost or written twice.
    EXPECT_EQ(counter, static_cast<QmLong>(keys.size()));
    return runs;
}

}  // namespace

// In the first case the heap fills with 5 4 3 2. Writing 2 lets in 1, which is too small for the
// current run and is held back, as is 0 after 3 is written. The run therefore ends with 4 and 5,
// and the held keys form the second run, 0 1.
TEST(QmSortRunBuilder, ReplacementSelectionMakesTheseRuns)
{
    using Runs = std::vector<std::vector<unsigned>>;
    // Descending keys under a heap of 4: what follows the heap's fill is held back.
    EXPECT_EQ(BuildRuns(4, {5, 4, 3, 2, 1, 0}), (Runs{{2, 3, 4, 5}, {0, 1}}));
    // Ordered input is one run, however long.
    EXPECT_EQ(BuildRuns(4, {1, 2, 3, 4, 5, 6, 7, 8, 9}), (Runs{{1, 2, 3, 4, 5, 6, 7, 8, 9}}));
    // A key equal to the one just written stays in the run.
    EXPECT_EQ(BuildRuns(4, {5, 6, 7, 8, 5, 8}), (Runs{{5, 5, 6, 7, 8, 8}}));
    // Fewer elements than nodes.
    EXPECT_EQ(BuildRuns(8, {3, 1, 2}), (Runs{{1, 2, 3}}));
    // Runs longer than the heap on partly ordered input.
    EXPECT_EQ(BuildRuns(4, {10, 20, 15, 30, 25, 5, 40, 35, 1, 2}),
              (Runs{{10, 15, 20, 25, 30, 35, 40}, {1, 2, 5}}));
}

TEST(QmSortRunBuilder, RefusesWhatItCannotHold)
{
    EXPECT_EQ(MessageOf([] { QmSortRunBuilder b(3, kLength); }),
              "Asked for a heap size of 3, but must have at least 4 elements in the heap");
    EXPECT_EQ(MessageOf([] { QmSortRunBuilder b(4, 0); }), "Record length must be nonzero");
    // (nodes + 1) x length wraps to 0 in 32 bits.
    EXPECT_EQ(MessageOf([] { QmSortRunBuilder b(0xFFFFFFFFu, 1000); }),
              "Cannot hold 4294967295 nodes of 1000 bytes in memory");
    // Here the node count itself does not wrap but the product does: 70001 x 65536 is 4587585536,
    // which 32 bits would cut down to 292618240, a block far too small for the nodes.
    EXPECT_EQ(MessageOf([] { QmSortRunBuilder b(70000, 65536); }),
              "Cannot hold 70000 nodes of 65536 bytes in memory");

    // An empty source is accepted when it is set; only asking for a run from it is an error.
    QmSortRunBuilder builder(4, kLength);
    VectorStore empty;
    QmSortCKey key(4);
    builder.SetDataSource(empty, key);
    EXPECT_FALSE(builder.GetHasRecords());
    QmLong counter = 0;
    VectorStore out;
    EXPECT_EQ(MessageOf([&] { builder.OutputSingleRun(out, theNullProgress(), counter); }),
              "Cannot output a run with no data");
}

TEST(QmSortRunBuilder, AnInputOfAnotherLengthGetsANewBlock)
{
    // Reports 16 bytes per element by putting 8 zero bytes in front of the stored 8, while the
    // builder below is constructed for 8.
    struct Wide : VectorStore {
        QmLong GetRecordLength() override { return 16; }
        void GetNextRecord(char* buffer) override
        {
            std::memset(buffer, 0, 16);
            VectorStore::GetNextRecord(buffer + 8);
        }
    } input;
    input.items = Elements({3, 1, 2, 9, 0});
    // The key covers the 8 zero bytes, which are equal in all elements, and the 4 after them that
    // decide the order.
    QmSortCKey key(12);
    QmSortRunBuilder builder(4, kLength);
    builder.SetDataSource(input, key);
    struct Sink : QmSortOutput {
        void PutNextRecord(QmLong length, const char* element) override
        {
            EXPECT_EQ(length, 16);
            keys.push_back(KeyOf(std::string(element + 8, 8)));
        }
        void Reset() override {}
        std::vector<unsigned> keys;
    } sink;
    QmLong counter = 0;
    // The heap fills with 3 1 2 9. Writing 1 lets in 0, which must wait for the next run, hence
    // one element held back; the second run writes it and leaves none.
    EXPECT_EQ(builder.OutputSingleRun(sink, theNullProgress(), counter), 1);
    EXPECT_EQ(builder.OutputSingleRun(sink, theNullProgress(), counter), 0);
    EXPECT_EQ(sink.keys, (std::vector<unsigned>{1, 2, 3, 9, 0}));
}

TEST(QmSortRunConsolidator, MergesOneRunOfEachInputAtATime)
{
    // Runs end where the next element is smaller: A holds 1 5 9 | 2 3, B holds 4 6 | 0 7.
    VectorStore a(Elements({1, 5, 9, 2, 3}));
    VectorStore b(Elements({4, 6, 0, 7}));
    VectorStore none;
    QmSortCKey key(4);
    QmSortRunConsolidator merger(key, 3, kLength);
    merger.AddInput(a);
    merger.AddInput(b);
    // An input with no elements takes up one of the three places but adds nothing to the merge.
    merger.AddInput(none);
    merger.LoadHeap();
    QmLong counter = 0;
    VectorStore first, second;
    // Both inputs still have a run to give: a stopped at 2 after 9, and b at 0 after 6. The next
    // call returns 0 because both are then exhausted.
    EXPECT_EQ(merger.OutputSingleRun(first, theNullProgress(), counter), 2);
    EXPECT_EQ(Keys(first.items), (std::vector<unsigned>{1, 4, 5, 6, 9}));
    EXPECT_TRUE(merger.GetHasRecords());
    EXPECT_EQ(merger.OutputSingleRun(second, theNullProgress(), counter), 0);
    EXPECT_EQ(Keys(second.items), (std::vector<unsigned>{0, 2, 3, 7}));
    EXPECT_FALSE(merger.GetHasRecords());
    EXPECT_EQ(counter, 9);

    // Used up, it takes new inputs.
    VectorStore c(Elements({8}));
    // All three places were taken in the first round, so this succeeds only if a finished merge
    // frees them. LoadHeap has to be called again for the new inputs.
    merger.AddInput(c);
    merger.LoadHeap();
    VectorStore third;
    EXPECT_EQ(merger.OutputSingleRun(third, theNullProgress(), counter), 0);
    EXPECT_EQ(Keys(third.items), (std::vector<unsigned>{8}));
}

TEST(QmSortRunConsolidator, RefusesBadSetUps)
{
    QmSortCKey key(4);
    EXPECT_EQ(MessageOf([&] { QmSortRunConsolidator m(key, 1, kLength); }),
              "Need at least two files to consolidate");
    EXPECT_EQ(MessageOf([&] { QmSortRunConsolidator m(key, 2, 0); }),
              "Record length must be nonzero");
    EXPECT_EQ(MessageOf([&] { QmSortRunConsolidator m(key, 0xFFFFFFFFu, 1000); }),
              "Cannot hold 4294967295 inputs of 1000 bytes in memory");
    // The length is compared when an input is added, before any element is read.
    QmSortRunConsolidator merger(key, 2, 16);
    VectorStore a, b, c;
    EXPECT_EQ(MessageOf([&] { merger.AddInput(a); }),
              "Input has a record length of \"8\", but QmSortRunConsolidator is set for a record "
              "length of \"16\"");
    QmSortRunConsolidator two(key, 2, kLength);
    two.AddInput(a);
    two.AddInput(b);
    EXPECT_EQ(MessageOf([&] { two.AddInput(c); }),
              "Consolidator only set up to handle at most 2 inputs");
}

TEST(QmSortIOWrapper, StoresElementsBackToBack)
{
    TestDir dir;
    std::string name = dir.File("run");
    {
        QmSortIOWrapper run(name.c_str(), kLength, 0, true, true);
        EXPECT_TRUE(run.GetIsAtEnd());
        for (unsigned k : {7u, 3u, 5u})
            run.PutNextRecord(kLength, Element(k, k).c_str());
        // Reset ends the writing and goes back to the first element for reading.
        run.Reset();
        EXPECT_EQ(run.GetNumberOfRecords(), 3);
        EXPECT_EQ(run.GetRecordLength(), kLength);
        std::vector<unsigned> got;
        char buffer[kLength];
        while (!run.GetIsAtEnd()) {
            run.GetNextRecord(buffer);
            got.push_back(KeyOf(std::string(buffer, kLength)));
        }
        EXPECT_EQ(got, (std::vector<unsigned>{7, 3, 5}));
    }
    // The wrapper has been destroyed by now, so the file is complete. It holds 3 x 8 = 24 bytes
    // with no header or separators, in the order written: storing does not sort.
    EXPECT_EQ(TestDir::Read(name), Element(7, 7) + Element(3, 3) + Element(5, 5));

    // Reopened without truncating, it counts what is there; read and then written over in
    // place, it still holds three.
    QmSortIOWrapper again(name.c_str(), kLength, 100000, false, false);
    EXPECT_EQ(again.GetNumberOfRecords(), 3);
    char buffer[kLength];
    for (int i = 0; i < 3; ++i)
        again.GetNextRecord(buffer);
    EXPECT_TRUE(again.GetIsAtEnd());
    // Going back to the start keeps the elements, so the three writes replace the old ones instead
    // of being appended.
    again.Rewind();
    for (unsigned k : {1u, 2u, 3u})
        again.PutNextRecord(kLength, Element(k).c_str());
    again.Reset();
    int count = 0;
    while (!again.GetIsAtEnd()) {
        again.GetNextRecord(buffer);
        EXPECT_EQ(KeyOf(std::string(buffer, kLength)), static_cast<unsigned>(++count));
    }
    EXPECT_EQ(count, 3);

    again.Empty();
    EXPECT_TRUE(again.GetIsAtEnd());
    EXPECT_EQ(again.GetNumberOfRecords(), 0);
    // The wrapper is still open, so Reset comes before the file is read by name.
    again.Reset();
    EXPECT_EQ(TestDir::Read(name), "");
}

TEST(QmSortIOWrapper, RefusesToGrowPastWhatQmIOCanAddress)
{
    // Elements of 2^31 - 1 bytes: the second would start at the last position a run file has,
    // a sum that wraps negative in 32 bits.
    TestDir dir;
    std::string name = dir.File("run");
    QmSortIOWrapper run(name.c_str(), 0x7FFFFFFF, 0, true, true);
    // Only 8 bytes are passed although the declared length is far larger, which lets the test
    // reach the limit without writing gigabytes.
    run.PutNextRecord(kLength, Element(1).c_str());
    EXPECT_EQ(MessageOf([&] { run.PutNextRecord(kLength, Element(2).c_str()); }),
              "Cannot write more than 2147483647 bytes to \"" + name + "\"");
    // The refused element must leave nothing behind: the file still holds just the first.
    run.Reset();
    EXPECT_EQ(TestDir::Read(name), Element(1));
}

// The flags are those that start a new file in the tests above, so the surviving contents show
// that the length is checked before the file is touched.
TEST(QmSortIOWrapper, RefusesAnElementWithoutLengthBeforeOpening)
{
    TestDir dir;
    std::string name = dir.Write("keep", "contents");
    EXPECT_EQ(MessageOf([&] { QmSortIOWrapper w(name.c_str(), 0, 0, true, true); }),
              "Records need to have a length; length of zero is illegal");
    EXPECT_EQ(MessageOf([&] { QmSortIOWrapper w(name.c_str(), -8, 0, true, true); }),
              "Records need to have a length; length of -8 is illegal");
    EXPECT_EQ(TestDir::Read(name), "contents");
    QmException e =
        Caught([&] { QmSortIOWrapper w(dir.File("none").c_str(), 8, 0, false, false); });
    // The file does not exist and these flags do not create it; the exception must name the
    // constructor in its call path.
    EXPECT_NE(std::string(e.GetCallpath()).find("QmSortIOWrapper() of QmSortIOWrapper"),
              std::string::npos);
}

TEST(QmSortCKey, ComparesTheKeyBytesUnsigned)
{
    // With the sign bit flipped, the 16-bit values -1 and 0 become 7F FF and 80 00. The second key
    // contains a zero byte, so the comparison must go by length and not stop there as a string
    // comparison would. The dash also ends the hex escape, which would otherwise take in the
    // letter after it.
    QmSortCKey key(2);
    // Bytes above 0x7F come after those below: a key whose sign bit is flipped sorts negative
    // numbers first.
    EXPECT_TRUE(key.IsLess("\x7f\xff-a", "\x80\x00-b"));
    EXPECT_TRUE(key.IsGreater("\x80\x00-b", "\x7f\xff-a"));
    // Only the key counts.
    EXPECT_TRUE(key.IsEqual("ab-x", "ab-y"));
    EXPECT_FALSE(key.IsLess("ab-x", "ab-y"));
    EXPECT_FALSE(key.IsGreater("ab-y", "ab-x"));
    // The caller owns the clone, which must carry the key length with it.
    std::unique_ptr<QmSortCriterion> copy(key.Clone());
    EXPECT_EQ(static_cast<QmSortCKey&>(*copy).GetKeyLength(), 2);
    EXPECT_TRUE(copy->IsLess("aa", "ab"));
    EXPECT_EQ(MessageOf([] { QmSortCKey bad(-1); }), "Key length of -1 is illegal");
}
