/*
 * Checks how an index is built, searched and kept up to date, mostly against a plain map from
 * value to record numbers. Tests fill an index record by record or build it from a RowFile, repeat
 * each change on a vector of values, derive a Model from that and hand both to ExpectIndexIs. That
 * check walks the keys in map order and, where an inverse index exists, also checks that each
 * record leads back to its key. Record numbers start at 1 throughout, while rows and vectors start
 * at 0.
 */
#include "index/QmIndex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "index/IndexTestSupport.h"
#include "index/QmRecordKeyNumeric.h"
#include "support/QmCaught.h"

namespace {

using indextest::Found;
using indextest::KeyRecords;
using indextest::RowFile;

// Both ends are included; the list is empty when to is below from.
std::vector<QmLong> Range(QmLong from, QmLong to)
{
    std::vector<QmLong> records;
    for (QmLong r = from; r <= to; ++r)
        records.push_back(r);
    return records;
}

// The plain model of a Long index: value -> ascending record numbers.
using Model = std::map<QmLong, std::vector<QmLong>>;

// Works only for an index of type 'I', because the key values are cast to Long keys unchecked. A
// failing ASSERT leaves just this function, so a caller that must stop as well has to test for it.
void ExpectIndexIs(const QmIndex& index, const Model& model, QmLong records)
{
    ASSERT_EQ(index.GetRecordCount(), records);
    ASSERT_EQ(index.GetKeyCount(), static_cast<QmLong>(model.size()));
    // The map iterates in ascending order, so its k-th entry has to be key number k. This tests
    // the sorting along with the contents.
    QmLong k = 0;
    for (const auto& [value, numbers] : model) {
        const auto& key =
            static_cast<const QmRecordKeyNumeric<QmLong>&>(index.GetKey(k).GetValue());
        ASSERT_EQ(key.GetNumericValue(), value) << "key " << k;
        std::vector<QmLong> held;
        index.GetKey(k).ForEachRecord([&](QmLong r) { held.push_back(r); });
        ASSERT_EQ(held, numbers) << "key " << k;
        // A key's record count is that of the whole index, not the number of records it lists.
        ASSERT_EQ(index.GetKey(k).GetRecordCount(), records);
        ++k;
    }
    // The inverse index is optional and is checked only when present: every record of the k-th
    // value must give key number k.
    if (const QmInverseIndex* inverse = index.GetInverseIndex()) {
        ASSERT_EQ(inverse->GetRecordCount(), records);
        QmLong key = 0;
        for (const auto& entry : model) {
            for (QmLong r : entry.second)
                ASSERT_EQ(inverse->GetKeyNumber(r), key) << "record " << r;
            ++key;
        }
    }
}

std::unique_ptr<RowFile> LongFile(QmLong records, QmLong distinct)
{
    auto file = std::make_unique<RowFile>(std::vector<std::pair<char, QmShort>>{{'I', 4}});
    // 7919 shares no factor with 500 or 10, so the values run through every remainder in scattered
    // order: with 500, records 1, 2 and 3 get 419, 338 and 257. The largest product, 70001 * 7919,
    // still fits a Long.
    for (QmLong i = 1; i <= records; ++i)
        file->AddRow().PutLong(0, (i * 7919) % distinct);
    return file;
}

Model ModelOf(RowFile& file)
{
    Model model;
    for (std::size_t i = 0; i < file.rows.size(); ++i)
        model[file.rows[i].GetLong(0)].push_back(static_cast<QmLong>(i + 1));
    return model;
}

TEST(Index, The33rdRecordOfAKeyTurnsItsVectorIntoASet)
{
    QmIndex index('I', 4, 1000);
    const QmLong value = 9;
    // With 1000 records a key keeps up to 32 numbers in its vector. The limit depends on the
    // record count of the index: over 6 records, two numbers are already held as a set.
    for (QmLong r = 1; r <= 32; ++r)
        index.SetRecord(r, &value);
    EXPECT_NE(index.GetKey(0).GetVector(), nullptr);
    index.SetRecord(33, &value);
    ASSERT_NE(index.GetKey(0).GetKeySet(), nullptr);
    EXPECT_EQ(index.GetKey(0).GetKeySet()->GetSelectedCount(), 33);
    EXPECT_EQ(Found(index, &value, nullptr, false), Range(1, 33));
    // Filling by SetRecord leaves the modified flag alone, unlike the upkeep methods.
    EXPECT_FALSE(index.GetIsModified());
}

TEST(Index, BuildsStraightAndInChunksAlike)
{
    // The sizes are two powers of two and one count that is no round number, so a last part of
    // uneven size is covered too.
    for (QmLong records : {QmLong{32768}, QmLong{65536}, QmLong{70001}}) {
        SCOPED_TRACE(records);
        std::unique_ptr<RowFile> pFile = LongFile(records, 500);
        RowFile& file = *pFile;
        // A rare value, so some keys stay vectors while the common ones become sets.
        file.rows[4].PutLong(0, -1);
        // The model is taken after the change to row 4, which is record 5, so it knows the value
        // -1.
        const Model model = ModelOf(file);
        QmIndex index(file, 0, theNullProgress());
        // The build may read each row just once.
        EXPECT_EQ(file.reads, records);
        ExpectIndexIs(index, model, records);
        EXPECT_FALSE(index.GetIsModified());
        const QmLong rare = -1;
        EXPECT_EQ(Found(index, &rare, nullptr, false), std::vector<QmLong>{5});
    }
}

TEST(Index, EveryBuildGivesOneValueOneKey)
{
    // Blank and trimmed values in a file built in chunks, then the same values through the
    // upkeep (the record's value form): they must meet the keys the build made.
    for (QmLong records : {QmLong{300}, QmLong{40000}}) {
        SCOPED_TRACE(records);
        RowFile file({{'A', 4}, {'D', 8}});
        for (QmLong i = 1; i <= records; ++i) {
            // Odd records hold "ab" with trailing blanks and even ones a blank text; every third
            // record has no date. Each field thus has two distinct values, and records 1 to 3 show
            // both of them in either field.
            MemoryRecord& row = file.AddRow();
            if (i % 2)
                row.PutAlpha(0, "ab  ");
            if (i % 3) {
                QmDate date;
                date.GetTimestamp().SetDateDigits("20030401");
                row.PutDate(1, date);
            }
        }
        for (QmUShort field : {0, 1}) {
            QmIndex index(file, field, theNullProgress());
            EXPECT_EQ(index.GetKeyCount(), 2);
            for (QmLong r : {QmLong{1}, QmLong{2}, QmLong{3}}) {
                char value[16] = {};
                file.rows[static_cast<std::size_t>(r - 1)].GetField(field, value, sizeof value);
                // The flag is cleared first, so a flag still down after the update proves that the
                // value matched the record's present key.
                index.SetModified(false);
                index.UpdateRecord(r, value);
                EXPECT_FALSE(index.GetIsModified()) << "record " << r;
                // Inserting the same value must join an existing key, which keeps the count at 2.
                // The delete restores the record numbers for the next round.
                index.InsertRecord(r, value);
                EXPECT_EQ(index.GetKeyCount(), 2);
                index.DeleteRecord(r);
            }
        }
    }
}

TEST(Index, RecordUpkeepKeepsKeysAndInverseIndexInStep)
{
    QmIndex index('I', 4, 0);
    // Built while the index is still empty, so every later step has to maintain the inverse index.
    index.BuildInverseIndex(theNullProgress());
    Model model;
    std::vector<QmLong> values;  // values[r - 1] is record r's value
    auto insert = [&](QmLong r, QmLong value) {
        index.InsertRecord(r, &value);
        values.insert(values.begin() + (r - 1), value);
    };
    auto rebuild = [&] {
        model.clear();
        for (std::size_t i = 0; i < values.size(); ++i)
            model[values[i]].push_back(static_cast<QmLong>(i + 1));
    };
    insert(1, 10);
    insert(2, 20);
    insert(3, 10);
    // Inserting at 1 moves every record up.
    insert(1, 30);
    rebuild();
    ExpectIndexIs(index, model, 4);
    EXPECT_TRUE(index.GetIsModified());

    // Deleting the only record of key 20 (key 1) removes the key and shifts the rest.
    index.DeleteRecord(3);
    values.erase(values.begin() + 2);
    rebuild();
    ExpectIndexIs(index, model, 3);

    // An equal value changes nothing and leaves the modified flag as it was.
    index.SetModified(false);
    const QmLong ten = 10;
    index.UpdateRecord(2, &ten);
    EXPECT_FALSE(index.GetIsModified());
    const QmLong forty = 40;
    // Record 2 leaves key 10, which still holds record 3, and opens a new key 40 at the end.
    index.UpdateRecord(2, &forty);
    values[1] = 40;
    rebuild();
    ExpectIndexIs(index, model, 3);
    EXPECT_TRUE(index.GetIsModified());

    // Three records are left: 4 is no record to delete, and an insert may go no further than 4,
    // one past the end.
    EXPECT_NE(MessageOf([&] { index.DeleteRecord(4); }), "(no exception)");
    EXPECT_NE(MessageOf([&] { index.InsertRecord(5, &ten); }), "(no exception)");
}

TEST(Index, UpdateWithoutInverseIndexBuildsItFirst)
{
    QmIndex index('I', 4, 2);
    const QmLong a = 1, b = 2;
    index.SetRecord(1, &a);
    index.SetRecord(2, &b);
    ASSERT_EQ(index.GetInverseIndex(), nullptr);
    // An update has to find the record's old key, which the inverse index supplies. Record 1 was
    // the only one with value 1, so that key disappears.
    index.UpdateRecord(1, &b);
    ASSERT_NE(index.GetInverseIndex(), nullptr);
    ExpectIndexIs(index, Model{{2, {1, 2}}}, 2);
}

TEST(Index, RangesAndExactSearches)
{
    // Over 6 records keys of two records hold sets, over 64 vectors.
    for (QmLong records : {QmLong{6}, QmLong{64}}) {
        SCOPED_TRACE(records);
        QmIndex index('I', 4, records);
        const QmLong values[] = {5, 1, 3, 5, 9, 3};
        // The keys become 1 {2}, 3 {3, 6}, 5 {1, 4} and 9 {5}. Over 64 records, those from 7 on
        // have no value and must not turn up in a result.
        for (QmLong r = 1; r <= 6; ++r)
            index.SetRecord(r, &values[r - 1]);
        // Key number 2 is value 5, with records 1 and 4.
        EXPECT_EQ(index.GetKey(2).GetKeySet() != nullptr, records == 6);
        const QmLong one = 1, three = 3, four = 4, five = 5, nine = 9;
        // A null upper value asks for the exact value; with an upper value both ends count as
        // included.
        EXPECT_EQ(Found(index, &three, nullptr, false), (std::vector<QmLong>{3, 6}));
        EXPECT_EQ(Found(index, &four, nullptr, false), std::vector<QmLong>{});
        EXPECT_EQ(Found(index, &three, &five, false), (std::vector<QmLong>{1, 3, 4, 6}));
        EXPECT_EQ(Found(index, &one, &nine, false), Range(1, 6));
        // An upper value below the lower finds nothing.
        EXPECT_EQ(Found(index, &nine, &one, false), std::vector<QmLong>{});
        EXPECT_EQ(Found(index, &five, &four, false), std::vector<QmLong>{});

        // The result is added to; a masked search only adds what the mask holds.
        QmSet result(records, false);
        result.SelectRecord(2, true);
        QmSet mask(records, false);
        mask.SelectRecord(4, true);
        mask.SelectRecord(6, true);
        // The range 3 to 5 covers 1, 3, 4 and 6, and the mask lets 4 and 6 through. Record 2 was
        // selected beforehand and stays, though the mask does not hold it.
        index.MaskedSearch(&three, &five, result, mask, false);
        std::vector<QmLong> got;
        // GetNextInSet starts from 0 and gives 0 at the end, which works because no record has
        // that number.
        for (QmLong r = result.GetNextInSet(0); r; r = result.GetNextInSet(r))
            got.push_back(r);
        EXPECT_EQ(got, (std::vector<QmLong>{2, 4, 6}));

        // A numeric index has no alternate order, so asking for it is an error and not an empty
        // result.
        EXPECT_EQ(MessageOf([&] { Found(index, &three, nullptr, true); }),
                  "Cannot search on the given order; no alternate key array.");
    }
}

TEST(Index, TheAlternateOrderIgnoresCase)
{
    QmIndex index('A', 3, 3);
    index.SetRecord(1, "ABC");
    index.SetRecord(2, "Abc");
    index.SetRecord(3, "abc");
    // Exact in the alternate order: the first key of the group, abc.
    EXPECT_EQ(Found(index, "ABC", nullptr, true), std::vector<QmLong>{3});
    EXPECT_EQ(Found(index, "abc", nullptr, true), std::vector<QmLong>{3});
    // A range in the alternate order takes the whole group of keys that differ only in case, even
    // when both ends are the same text.
    EXPECT_EQ(Found(index, "abc", "abc", true), (std::vector<QmLong>{1, 2, 3}));
    EXPECT_EQ(Found(index, "ABC", nullptr, false), std::vector<QmLong>{1});
    EXPECT_EQ(Found(index, "aBC", nullptr, false), std::vector<QmLong>{});

    // Removing a key takes it out of the alternate order too.
    index.DeleteRecord(3);
    EXPECT_EQ(index.GetAlternateOrder()->size(), 2u);
    // With abc gone, Abc is the first key of the group.
    EXPECT_EQ(Found(index, "abc", nullptr, true), std::vector<QmLong>{2});
}

TEST(Index, BuildsCanBeCancelled)
{
    std::unique_ptr<RowFile> pFile = LongFile(40000, 10);
    RowFile& file = *pFile;
    indextest::StoppingProgress stop(2);
    // Caught hands back the base class, which shows level and text. The try block below repeats
    // the build to check the exact exception type.
    const QmException e = Caught([&] { QmIndex index(file, 0, stop); });
    EXPECT_EQ(e.GetAlarmLevel(), 3);
    EXPECT_STREQ(e.GetMessageText(),
                 "Build of index on field \"F0\" of file \"\" was halted by user.");
    try {
        QmIndex index(file, 0, stop);
        FAIL();
    } catch (QmIndexBuildCanceled&) {
    }

    QmIndex small('I', 4, 2);
    const QmLong a = 1, b = 2;
    small.SetRecord(1, &a);
    small.SetRecord(2, &b);
    indextest::StoppingProgress soon(1);
    EXPECT_EQ(MessageOf([&] { small.BuildInverseIndex(soon); }),
              "Build of inverse index interrupted by user.");
    // A cancelled build leaves no partly filled inverse index behind.
    EXPECT_EQ(small.GetInverseIndex(), nullptr);
}

// Random changes against the plain model, with and without an inverse index.
TEST(Index, RandomUpkeepMatchesAPlainModel)
{
    for (bool inverse : {false, true}) {
        // Fixed seeds make a failing step repeatable.
        std::mt19937 rng(inverse ? 11 : 5);
        QmIndex index('I', 4, 0);
        if (inverse)
            index.BuildInverseIndex(theNullProgress());
        std::vector<QmLong> values;
        for (int step = 0; step < 1500; ++step) {
            const QmLong count = static_cast<QmLong>(values.size());
            const QmLong value = static_cast<QmLong>(rng() % 12);
            const int op = static_cast<int>(rng() % 4);
            // Half of the steps insert and a quarter delete, so the index tends to grow. An empty
            // index takes only inserts. The position may be count + 1, which appends.
            if (op <= 1 || count == 0) {
                const QmLong r = static_cast<QmLong>(rng() % (count + 1)) + 1;
                index.InsertRecord(r, &value);
                values.insert(values.begin() + (r - 1), value);
            } else if (op == 2) {
                const QmLong r = static_cast<QmLong>(rng() % count) + 1;
                index.DeleteRecord(r);
                values.erase(values.begin() + (r - 1));
            } else {
                const QmLong r = static_cast<QmLong>(rng() % count) + 1;
                // In the run without an inverse index an update builds one where it is lacking; at
                // least the first insert runs before that.
                index.UpdateRecord(r, &value);
                values[static_cast<std::size_t>(r - 1)] = value;
            }
            Model model;
            for (std::size_t i = 0; i < values.size(); ++i)
                model[values[i]].push_back(static_cast<QmLong>(i + 1));
            // ASSERT_NO_FATAL_FAILURE stops at the first wrong step, before later steps pile on
            // further differences.
            ASSERT_NO_FATAL_FAILURE(ExpectIndexIs(index, model, static_cast<QmLong>(values.size())))
                << "step " << step;
            const QmLong low = static_cast<QmLong>(rng() % 12), high = low + 2;
            std::vector<QmLong> expected;
            for (std::size_t i = 0; i < values.size(); ++i)
                if (values[i] >= low && values[i] <= high)
                    expected.push_back(static_cast<QmLong>(i + 1));
            // Rows are visited in ascending order, so the expected list is sorted like the search
            // result.
            ASSERT_EQ(Found(index, &low, &high, false), expected) << "step " << step;
        }
    }
}

}  // namespace
