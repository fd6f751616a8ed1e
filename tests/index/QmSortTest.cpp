/*
 * Runs QmSort on small elements and checks the sorted result, the progress texts and the files
 * lying in the temporary directory before, during and after a sort. The input comes from Elements
 * or Descending and sits in a VectorStore, which may serve as input and output at once. Callbacks
 * on the store and on the progress object let a test look into the directory, ask for a halt or
 * throw at a chosen moment. The cases follow a sort from its construction through run building and
 * merge passes to the final output. The first element written is the dividing point: up to there a
 * halt or failure must leave the output untouched, afterwards a halt has no effect and a failure
 * must leave a full sorted copy.
 */
#include "index/QmSort.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "QmSortTestSupport.h"
#include "index/QmSortCKey.h"
#include "index/QmSortIOWrapper.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

using namespace sorttest;

namespace {

// The comparison is strict, so neighbours with equal keys pass, and so does an empty vector. Order
// alone does not show a lost element, which is why the tests pair this with SameElements or a
// count.
bool SortedByKey(const std::vector<std::string>& elements)
{
    return std::is_sorted(
        elements.begin(), elements.end(),
        [](const std::string& a, const std::string& b) { return KeyOf(a) < KeyOf(b); });
}

// The same elements, whatever their order.
bool SameElements(std::vector<std::string> a, std::vector<std::string> b)
{
    // Both vectors are copies, so the caller's order survives. The strings include the tag, so an
    // element written twice in place of another with the same key is noticed.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

// Keys run from n down to 1 while the tags count up from 0: Descending(3) gives keys 3, 2, 1 with
// tags 0, 1, 2. Falling keys are the worst case for run building: an element read after one has
// been written is smaller than it and must wait for the next run, so a run is no longer than the
// number of nodes.
std::vector<std::string> Descending(unsigned n)
{
    std::vector<unsigned> keys;
    // Stopping at i > 0 keeps the unsigned counter from wrapping, and n = 0 gives an empty vector.
    for (unsigned i = n; i > 0; --i)
        keys.push_back(i);
    return Elements(keys);
}

}  // namespace

TEST(QmSort, ConstructorRoundsTheFilesAndChecksNodesAndCache)
{
    QmSortCKey key(4);
    // An odd number of files is rounded down to an even one, here 7 to 6, as the files are used in
    // two halves.
    EXPECT_EQ(QmSort(&key, "", 7, 4, 0).GetNumberOfFiles(), 6u);
    // A cache of 0 asks for the smallest one allowed, 8192 bytes per file: 8 x 8192 = 65536.
    // Passing exactly that size is accepted too, while 60000 in the table below is refused.
    EXPECT_EQ(QmSort(&key, "", 8, 4, 0).GetCacheSize(), 65536u);
    EXPECT_EQ(QmSort(&key, "", 8, 4, 65536).GetCacheSize(), 65536u);
    EXPECT_EQ(QmSort(&key, "", 4, 4, 0).GetNumberOfFiles(), 4u);
    struct Case {
        QmULong files, nodes, cache;
        const char* message;
    };
    for (const Case& c : {
             Case{8, 3, 0, "QmSort needs to keep more then 3 nodes in memory"},
             Case{8, 4, 60000,
                  "Cache must have at least 8KB per file; size of 60000 for 8 files is too small"},
             // Too few files to merge are refused before anything is made.
             Case{3, 4, 0, "QmSort needs at least 4 temporary files; 3 is too few"},
             Case{2, 4, 0, "QmSort needs at least 4 temporary files; 2 is too few"},
             Case{1, 4, 0, "QmSort needs at least 4 temporary files; 1 is too few"},
             Case{0, 4, 0, "QmSort needs at least 4 temporary files; 0 is too few"},
             // files x 8192 beyond 32 bits.
             Case{0xFFFFFFFEu, 4, 0,
                  "Cache of 35184372072448 bytes for 4294967294 files is more than QmSort can "
                  "hold"},
         }) {
        // The constructor itself has to throw, so the object is made inside the lambda. The
        // messages quote the number of files as passed in, so 3 is reported as 3 and not as the
        // rounded 2.
        EXPECT_EQ(MessageOf([&] { QmSort s(&key, "", c.files, c.nodes, c.cache); }), c.message)
            << c.files << " files";
    }
    EXPECT_EQ(MessageOf([] { QmSort s(nullptr, "", 8, 4, 0); }), "QmSort needs a sort criterion");
}

TEST(QmSort, TwoRunsWithoutAMergePass)
{
    TestDir dir;
    QmSortCKey key(4);
    QmSort sort(&key, dir.Path().c_str(), 8, 4, 0);
    // With 4 nodes, 5, 4, 3 and 2 fill the heap and 2 is written first. The 1 and 0 read next are
    // smaller than what was already written, so they wait for run 2. That gives the runs 2 3 4 5
    // and 0 1.
    VectorStore input(Elements({5, 4, 3, 2, 1, 0}));
    VectorStore output;
    RecordingProgress progress;
    // Before the last merge the runs lie in the first two files, one each; six files are empty.
    std::vector<std::vector<unsigned>> runFiles;
    // This runs inside Sort, at the text shown after the runs are complete and before the files
    // are merged into the output, so the run files can be read from disk at that moment.
    progress.onText = [&](const std::string& text) {
        if (text != "Outputting sorted file...")
            return;
        for (const std::string& name : FilesIn(dir.Path())) {
            std::string bytes = TestDir::Read(dir.File(name));
            std::vector<std::string> elements;
            for (std::size_t at = 0; at + kLength <= bytes.size(); at += kLength)
                elements.push_back(bytes.substr(at, kLength));
            runFiles.push_back(Keys(elements));
        }
        // The file names follow no order a test could rely on, so the contents are sorted instead:
        // empty files come first, then the run beginning with 0, then the one beginning with 2.
        std::sort(runFiles.begin(), runFiles.end());
    };
    sort.Sort(input, output, progress);
    EXPECT_EQ(runFiles,
              (std::vector<std::vector<unsigned>>{{}, {}, {}, {}, {}, {}, {0, 1}, {2, 3, 4, 5}}));
    EXPECT_EQ(Keys(output.items), (std::vector<unsigned>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(output.resets, 1);
    EXPECT_EQ(progress.texts, (std::vector<std::string>{"Creating run 1...", "Creating run 2...",
                                                        "Outputting sorted file..."}));
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
    EXPECT_STREQ(sort.GetKeptFileName(), "");
}

TEST(QmSort, AnEmptyInputMakesNoFileAndLeavesTheOutputAlone)
{
    TestDir dir;
    QmSortCKey key(4);
    QmSort sort(&key, dir.Path().c_str(), 8, 4, 0);
    VectorStore input;
    // The output already holds an element, so a needless Reset or write would show in the counters
    // or in the items.
    VectorStore output(Elements({9}));
    RecordingProgress progress;
    sort.Sort(input, output, progress);
    EXPECT_EQ(output.puts, 0);
    EXPECT_EQ(output.resets, 0);
    EXPECT_EQ(Keys(output.items), (std::vector<unsigned>{9}));
    EXPECT_TRUE(progress.texts.empty());
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST(QmSort, MergePassesUntilAtMostHalfTheFilesHoldRuns)
{
    // Descending keys under 4 nodes make runs of 4: 750 runs, then 188, 47, 12 and 3.
    TestDir dir;
    QmSortCKey key(4);
    QmSort sort(&key, dir.Path().c_str(), 8, 4, 0);
    // 3000 / 4 = 750 runs. Of the eight files four are read and four written, so a pass divides
    // the number of runs by four, rounded up. After pass 4 three runs are left, which fit the four
    // input files, and the last merge goes straight to the output.
    VectorStore input(Descending(3000));
    VectorStore output;
    RecordingProgress progress;
    // During the sort all eight run files exist, each named with the prefix.
    std::vector<std::string> during;
    progress.onText = [&](const std::string& text) {
        if (text == "Outputting sorted file...")
            during = FilesIn(dir.Path());
    };
    sort.Sort(input, output, progress);
    EXPECT_TRUE(progress.HasText("Merging; pass 4..."));
    EXPECT_FALSE(progress.HasText("Merging; pass 5..."));
    EXPECT_TRUE(progress.HasText("Creating run 750..."));
    EXPECT_FALSE(progress.HasText("Creating run 751..."));
    // If the output text had not come, the list would still be empty. The assertion stops the test
    // there, since the loop below would then check nothing.
    ASSERT_EQ(during.size(), 8u);
    for (const std::string& name : during)
        EXPECT_EQ(name.rfind("Vxsrt", 0), 0u) << name;
    EXPECT_TRUE(SortedByKey(output.items));
    EXPECT_TRUE(SameElements(output.items, input.items));
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST(QmSort, AnEmptyDirectoryMeansTheSystemsTemporaryDirectory)
{
    TestDir dir;
    const char* old = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards the
    // pointer only tells whether the variable was set at all.
    std::string saved = old ? old : "";
    ::setenv("TMPDIR", dir.Path().c_str(), 1);
    QmSortCKey key(4);
    QmSort sort(&key, "", 6, 4, 0);
    VectorStore input(Descending(50));
    VectorStore output;
    RecordingProgress progress;
    std::size_t during = 0;
    // Each text overwrites the count, so the one taken at the last text is checked: six files for
    // the six asked for.
    progress.onText = [&](const std::string&) { during = FilesIn(dir.Path()).size(); };
    sort.Sort(input, output, progress);
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_EQ(during, 6u);
    EXPECT_TRUE(SortedByKey(output.items));
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST(QmSort, ACancelBeforeTheOutputLeavesEverythingAsItWas)
{
    for (const char* phase :
         {"Creating run 1...", "Merging; pass 1...", "Outputting sorted file..."}) {
        SCOPED_TRACE(phase);
        TestDir dir;
        QmSortCKey key(4);
        QmSort sort(&key, dir.Path().c_str(), 8, 4, 0);
        std::vector<std::string> original = Descending(3000);
        VectorStore data(original);
        RecordingProgress progress;
        bool stop = false;
        // The flag stays set once the phase's text has been seen, and keepGoing then answers no to
        // each later question. Since it is not cleared, the second Sort below is halted as well.
        progress.onText = [&](const std::string& text) { stop = stop || text == phase; };
        progress.keepGoing = [&] { return !stop; };
        // Sorted in place, as a data file is.
        QmException e = Caught([&] { sort.Sort(data, data, progress); });
        // Only the first phase belongs to run building. The output phase reports as a merge,
        // because the final output is itself a merge of the remaining runs.
        bool building = std::string(phase).rfind("Creating", 0) == 0;
        EXPECT_STREQ(e.GetMessageText(), building ? "Build phase of sort halted by user"
                                                  : "Merge phase of sort halted by user");
        EXPECT_STREQ(e.GetSourceClass(), building ? "QmSortRunBuilder" : "QmSortRunConsolidator");
        EXPECT_EQ(e.GetAlarmLevel(), 3);
        EXPECT_NE(std::string(e.GetCallpath()).find("Sort() of QmSort"), std::string::npos);
        // The variable above is a plain QmException, which no longer shows the derived type. The
        // sort is run again to catch the exception itself and check that callers can tell a halt
        // from an error.
        try {
            sort.Sort(data, data, progress);
        } catch (QmSortCanceledException&) {
        } catch (...) {
            ADD_FAILURE() << "not a QmSortCanceledException";
        }
        // Input and output are the same object, so a single write would already have replaced an
        // original element. This also holds for the halt at the output text, which comes before
        // the first write.
        EXPECT_EQ(data.puts, 0);
        EXPECT_EQ(data.items, original);
        EXPECT_TRUE(FilesIn(dir.Path()).empty());
    }
}

TEST(QmSort, NothingCancelsOnceTheOutputIsBeingWritten)
{
    TestDir dir;
    QmSortCKey key(4);
    QmSort sort(&key, dir.Path().c_str(), 8, 4, 0);
    VectorStore data(Descending(5000));
    RecordingProgress progress;
    bool stop = false;
    // The wish to stop arises with the first write. Obeying it would leave a store sorted in place
    // half overwritten, with some elements twice and others gone, so the sort has to run to its
    // end.
    data.onPut = [&](std::size_t) { stop = true; };
    progress.keepGoing = [&] { return !stop; };
    sort.Sort(data, data, progress);
    EXPECT_EQ(data.puts, 5000);
    EXPECT_EQ(Keys(data.items).front(), 1u);
    EXPECT_TRUE(SortedByKey(data.items));
    EXPECT_EQ(data.items.size(), 5000u);
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST(QmSort, AFailedOutputKeepsACompleteSortedCopyAndSaysWhere)
{
    TestDir dir;
    QmSortCKey key(4);
    QmSort sort(&key, dir.Path().c_str(), 8, 16, 0);
    std::vector<std::string> original = Descending(2500);
    VectorStore data(original);
    // Positions count from 0 and the callback throws before its element is stored, so 1500 places
    // are already overwritten. The store no longer holds all the original elements, which makes
    // the kept copy the one complete set.
    data.onPut = [](std::size_t at) {
        if (at == 1500)
            GenerateException("Disk full", "Test");
    };
    QmException e = Caught([&] { sort.Sort(data, data, theNullProgress()); });
    std::string kept = sort.GetKeptFileName();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(std::string(e.GetMessageText()),
              "Disk full; the sorted records are kept in \"" + kept + "\"");
    // The message is extended with the path, but the source class still names where the error
    // arose.
    EXPECT_STREQ(e.GetSourceClass(), "Test");
    // Only the kept copy is left, and it holds every element in order.
    EXPECT_EQ(FilesIn(dir.Path()),
              (std::vector<std::string>{std::filesystem::path(kept).filename().string()}));
    QmSortIOWrapper copy(kept.c_str(), kLength, 0, false, false);
    std::vector<std::string> sorted;
    char buffer[kLength];
    while (!copy.GetIsAtEnd()) {
        copy.GetNextRecord(buffer);
        sorted.push_back(std::string(buffer, kLength));
    }
    EXPECT_TRUE(SortedByKey(sorted));
    EXPECT_TRUE(SameElements(sorted, original));

    // The next sort starts with nothing kept, also one of an empty input.
    VectorStore again(Descending(10));
    // A successful sort must clear the name left by the failed one, or a caller would take the old
    // copy for a result of this sort.
    sort.Sort(again, again, theNullProgress());
    EXPECT_STREQ(sort.GetKeptFileName(), "");
    VectorStore failing(Descending(10));
    failing.onPut = [](std::size_t) { GenerateException("Disk full", "Test"); };
    // The exception itself does not matter here. The failure only serves to give the sort a kept
    // name again.
    Caught([&] { sort.Sort(failing, failing, theNullProgress()); });
    ASSERT_STRNE(sort.GetKeptFileName(), "");
    std::filesystem::remove(sort.GetKeptFileName());
    VectorStore empty;
    // An empty input ends the sort early, without making files, so the name has to be cleared
    // before that exit.
    sort.Sort(empty, empty, theNullProgress());
    EXPECT_STREQ(sort.GetKeptFileName(), "");
}

TEST(QmSort, NoTemporaryFileOutlivesAFailure)
{
    TestDir dir;
    QmSortCKey key(4);
    {
        // The input fails while the runs are built.
        QmSort sort(&key, dir.Path().c_str(), 8, 4, 0);
        // The read fails at position 2500, when hundreds of runs of 4 are already on disk, so the
        // clean-up has real files to delete.
        VectorStore input(Descending(3000));
        input.onGet = [](std::size_t at) {
            if (at == 2500)
                GenerateException("Read error", "Test");
        };
        VectorStore output;
        EXPECT_EQ(MessageOf([&] { sort.Sort(input, output, theNullProgress()); }), "Read error");
        EXPECT_EQ(output.puts, 0);
        EXPECT_TRUE(FilesIn(dir.Path()).empty());
    }
    {
        // The run files cannot be opened for an input without element length: the names the
        // system made are deleted all the same.
        struct NoLength : VectorStore {
            QmLong GetRecordLength() override { return 0; }
        } input;
        input.items = Descending(3);
        QmSort sort(&key, dir.Path().c_str(), 8, 4, 0);
        VectorStore output;
        EXPECT_EQ(MessageOf([&] { sort.Sort(input, output, theNullProgress()); }),
                  "Records need to have a length; length of zero is illegal");
        EXPECT_TRUE(FilesIn(dir.Path()).empty());
    }
    {
        // The temporary directory is missing.
        QmSort sort(&key, dir.File("missing").c_str(), 8, 4, 0);
        VectorStore input(Descending(3));
        VectorStore output;
        QmException e = Caught([&] { sort.Sort(input, output, theNullProgress()); });
        // Only the beginning of the text is compared; what follows it is left open.
        EXPECT_EQ(std::string(e.GetMessageText()).rfind("Could not get temporary file name", 0),
                  0u);
        EXPECT_EQ(output.puts, 0);
    }
}

TEST(QmSort, AnInputTooLargeForARunFileIsRefusedBeforeAnyFile)
{
    // 65536 elements of 65536 bytes: 2^32 bytes, which is 0 in 32 bits.
    struct Huge : VectorStore {
        // Only the reported figures are huge; the store holds three small elements. The refusal
        // must therefore come from the figures alone, which the untouched read position confirms
        // below.
        QmLong GetNumberOfRecords() override { return 65536; }
        QmLong GetRecordLength() override { return 65536; }
    } input;
    input.items = Descending(3);
    TestDir dir;
    QmSortCKey key(4);
    QmSort sort(&key, dir.Path().c_str(), 8, 4, 0);
    VectorStore output;
    EXPECT_EQ(MessageOf([&] { sort.Sort(input, output, theNullProgress()); }),
              "Cannot sort 65536 elements of 65536 bytes: a temporary file holds at most "
              "2147483647 bytes");
    EXPECT_EQ(input.readAt, 0u);
    EXPECT_EQ(output.puts, 0);
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST(QmSort, AFailingCriterionLeavesNoFileAndTheOutputAlone)
{
    // Fails from its 200th comparison on, or from the first merge pass on.
    struct Failing : QmSortCKey {
        Failing() : QmSortCKey(4) {}
        bool IsLess(const char* a, const char* b) const override
        {
            // From the chosen comparison on each further one throws too, so a sort that swallowed
            // the first error would meet it again.
            if (++calls >= failFrom || failNow)
                GenerateException("Bad key", "Test");
            return QmSortCKey::IsLess(a, b);
        }
        // IsLess is const, so the counter has to be mutable. The starting limit of 1 << 30 is far
        // beyond what 500 elements need, so by default the criterion does not fail.
        mutable int calls = 0;
        int failFrom = 1 << 30;
        bool failNow = false;
    };
    // The call path lists the innermost method first, and the whole string is compared. Renaming a
    // method on the way, or adding a step that records itself, changes the expected text.
    struct Case {
        bool inMerge;
        const char* callpath;
    };
    for (const Case& c : {
             Case{false,
                  "SiftDown() of QmSortRunBuilder\r\nOutputSingleRun() of QmSortRunBuilder\r\n"
                  "CreateInitialRuns() of QmSort\r\nSort() of QmSort"},
             Case{true, "SiftUp() of QmSortRunConsolidator\r\nLoadHeap() of "
                        "QmSortRunConsolidator\r\nMergeRuns() of QmSort\r\nSort() of QmSort"},
         }) {
        // A new key for each case starts the count of comparisons at 0 again.
        Failing key;
        if (!c.inMerge)
            key.failFrom = 200;
        TestDir dir;
        QmSort sort(&key, dir.Path().c_str(), 8, 16, 0);
        std::vector<std::string> original = Descending(500);
        VectorStore data(original);
        RecordingProgress progress;
        // 500 falling keys under 16 nodes make 32 runs. That is more than the four that eight
        // files can merge directly, so the text of pass 1 is sure to come and arm the failure.
        progress.onText = [&](const std::string& text) {
            key.failNow = key.failNow || (c.inMerge && text == "Merging; pass 1...");
        };
        QmException e = Caught([&] { sort.Sort(data, data, progress); });
        EXPECT_STREQ(e.GetMessageText(), "Bad key");
        EXPECT_STREQ(e.GetCallpath(), c.callpath);
        EXPECT_EQ(data.puts, 0);
        EXPECT_EQ(data.items, original);
        EXPECT_TRUE(FilesIn(dir.Path()).empty());
    }
}

// Sizes at the edges of the heap and of the number of runs k files take without a merge pass.
TEST(QmSort, SortsEverySizeAroundTheHeapAndTheFileCount)
{
    TestDir dir;
    QmSortCKey key(4);
    // Descending keys under 4 nodes make runs of 4; 8 files take 4 runs without a pass.
    for (unsigned n : {1u, 2u, 3u, 4u, 5u, 8u, 15u, 16u, 17u, 20u, 64u, 65u, 257u}) {
        for (bool equalKeys : {false, true}) {
            SCOPED_TRACE(testing::Message() << n << " elements, equal keys " << equalKeys);
            std::vector<unsigned> keys;
            // The second pattern gives up to three neighbours the same key: n = 5 yields 1, 1, 1,
            // 0, 0.
            for (unsigned i = 0; i < n; ++i)
                keys.push_back(equalKeys ? (n - i) / 3 : n - i);
            std::vector<std::string> original = Elements(keys);
            QmSort sort(&key, dir.Path().c_str(), 8, 4, 0);
            VectorStore data(original);
            RecordingProgress progress;
            sort.Sort(data, data, progress);
            std::sort(keys.begin(), keys.end());
            EXPECT_EQ(Keys(data.items), keys);
            EXPECT_TRUE(SameElements(data.items, original));
            EXPECT_EQ(data.resets, 1);
            // 16 elements make 4 runs and need no pass, 17 make 5 and need one. With equal keys an
            // element may still join the current run, so the number of runs is not fixed by n and
            // is not checked.
            if (!equalKeys) {
                EXPECT_EQ(progress.HasText("Merging; pass 1..."), n > 16);
            }
            EXPECT_TRUE(FilesIn(dir.Path()).empty());
        }
    }
}

// Against std::sort of the same elements: files, nodes, sizes and key patterns varied, sorted into
// another store, in place and between run files.
TEST(QmSort, MatchesAPlainSortOfTheSameElements)
{
    // A fixed seed repeats the same rounds in each execution of one build, so a failing round can
    // be run again.
    std::mt19937 random(20240611);
    TestDir dir;
    QmSortCKey key(4);
    for (int round = 0; round < 60; ++round) {
        // This gives 4 to 9 files; odd numbers also exercise the rounding in the constructor.
        QmULong files = 4 + 2 * (random() % 3) + (random() % 2);
        // A third of the rounds get only 4 to 6 nodes, which makes many short runs and several
        // merge passes. The others get 4 to 303. These small heaps fall on the same rounds as mode
        // 0 below.
        QmULong nodes = 4 + random() % (round % 3 == 0 ? 3 : 300);
        unsigned n = std::vector<unsigned>{1, 2, 5, 999, 1000, 1001, 3000, 7000}[random() % 8];
        int pattern = static_cast<int>(random() % 4);
        std::vector<unsigned> keys;
        for (unsigned i = 0; i < n; ++i) {
            switch (pattern) {
            case 0:
                // These keys use all 32 bits, so first bytes above 127 occur. A comparison of
                // signed bytes would put them before the small keys and fail here.
                keys.push_back(static_cast<unsigned>(random()));
                break;
            case 1:
                keys.push_back(i);
                break;
            case 2:
                keys.push_back(n - i);
                break;
            default:
                // Only five different keys occur, so long stretches of ties pass through the heaps
                // and merges.
                keys.push_back(static_cast<unsigned>(random() % 5));
                break;
            }
        }
        std::vector<std::string> original = Elements(keys);
        std::vector<unsigned> expected = keys;
        std::sort(expected.begin(), expected.end());
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << n << " elements, " << files
                                        << " files, " << nodes << " nodes, pattern " << pattern);
        QmSort sort(&key, dir.Path().c_str(), files, nodes, 0);
        int mode = round % 3;
        std::vector<std::string> result;
        if (mode == 0) {
            VectorStore input(original), output;
            sort.Sort(input, output, theNullProgress());
            EXPECT_EQ(input.items, original);
            result = output.items;
        } else if (mode == 1) {
            VectorStore data(original);
            sort.Sort(data, data, theNullProgress());
            result = data.items;
        } else {
            // The inner block destroys both wrappers before the output file is read back and the
            // two files are removed.
            std::string in = dir.File("in"), out = dir.File("out");
            {
                QmSortIOWrapper source(in.c_str(), kLength, 0, true, true);
                for (const std::string& e : original)
                    source.PutNextRecord(kLength, e.data());
                source.Reset();
                QmSortIOWrapper target(out.c_str(), kLength, 0, true, true);
                sort.Sort(source, target, theNullProgress());
            }
            std::string bytes = TestDir::Read(out);
            // The exact size comes first, so that cutting the bytes into pieces of kLength below
            // cannot run past the end or miss a remainder.
            ASSERT_EQ(bytes.size(), original.size() * kLength);
            for (std::size_t i = 0; i < original.size(); ++i)
                result.push_back(bytes.substr(i * kLength, kLength));
            // Both files lie in the directory of the run files, so they have to go before the
            // check that it is empty.
            std::filesystem::remove(in);
            std::filesystem::remove(out);
        }
        // Expected holds keys only, because the order among equal keys is not laid down here. The
        // tags are covered by SameElements, which ignores order.
        EXPECT_EQ(Keys(result), expected);
        EXPECT_TRUE(SameElements(result, original));
        EXPECT_TRUE(FilesIn(dir.Path()).empty());
    }
}
