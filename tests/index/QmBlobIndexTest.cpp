/*
 * Builds small BLOB files, indexes their records by the three-letter pieces of their texts, and
 * checks the keys, searches, deletions and saved form. IndexOf first stores each text and collects
 * the BLOB ids, then enters the ids one by one, so the text at position i becomes record i + 1.
 * Each test makes its own index in the fixture's directory and compares it through the key texts
 * and the record lists.
 */
#include "index/QmBlobIndex.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/QmBlob.h"
#include "foundation/io/QmIO.h"
#include "index/IndexTestSupport.h"
#include "index/QmRecordKeyAlpha.h"
#include "records/QmBlobFile.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

using indextest::Found;

// The cast is unchecked: it holds only for an index whose keys are Alpha keys, which BLOB indexes
// have. Texts come back in key order.
std::vector<std::string> Keys(const QmIndex& index)
{
    std::vector<std::string> keys;
    for (QmLong k = 0; k < index.GetKeyCount(); ++k)
        keys.push_back(static_cast<const QmRecordKeyAlpha&>(index.GetKey(k).GetValue()).GetText());
    return keys;
}

class BlobIndex : public ::testing::Test {
protected:
    // An index over records whose BLOBs hold the texts ("" for a record without BLOB).
    std::unique_ptr<QmBlobIndex> IndexOf(const std::vector<std::string>& texts)
    {
        auto file =
            std::make_unique<QmBlobFile>(dir.File("data.txd").c_str(), QM_IO_READ | QM_IO_WRITE);
        std::vector<QmLong> ids;
        for (const std::string& text : texts)
            ids.push_back(text.empty() ? 0
                                       : file->AddBlob(new QmBlob(
                                             text.data(), static_cast<QmULong>(text.size()))));
        // release() ends the local hold on the file, so the BLOBs must all be added before this
        // line.
        auto index = std::make_unique<QmBlobIndex>(file.release(), static_cast<QmLong>(ids.size()));
        for (std::size_t i = 0; i < ids.size(); ++i)
            index->SetRecord(static_cast<QmLong>(i + 1), &ids[i]);
        return index;
    }

    TestDir dir;
};

TEST_F(BlobIndex, RecordsAreEnteredUnderTheirTrigrams)
{
    auto index = IndexOf({"abcd", "ab", "", "xbcd"});
    // "abcd" gives ABC and BCD, "xbcd" gives XBC and BCD again, and "ab" is too short for a key.
    // Letters are folded to upper case.
    EXPECT_EQ(Keys(*index), (std::vector<std::string>{"ABC", "BCD", "XBC"}));
    EXPECT_TRUE(index->GetIsModified());
    EXPECT_EQ(index->GetKeyCount(), 3);

    // No BLOB: ids of 0 or less are never looked up.
    const QmLong none[] = {0, -4};
    for (QmLong id : none)
        EXPECT_EQ(index->SetRecord(3, &id), -1);
    EXPECT_EQ(index->GetKeyCount(), 3);
}

TEST_F(BlobIndex, SearchesKeepTheRecordsOfEveryKnownTrigram)
{
    auto index = IndexOf({"abcd", "ab", "", "xbcd"});
    // BCD lists 1 and 4. For "abcd" the lists of ABC {1} and BCD {1, 4} are intersected, leaving
    // 1. "BC" has no trigram to narrow by, so all four records stay, even the one without a BLOB.
    EXPECT_EQ(Found(*index, "bcd", nullptr, false), (std::vector<QmLong>{1, 4}));
    EXPECT_EQ(Found(*index, "abcd", nullptr, false), std::vector<QmLong>{1});
    EXPECT_EQ(Found(*index, "BC", nullptr, false), (std::vector<QmLong>{1, 2, 3, 4}));
    // BCZ is no key: the records of ABC remain.
    EXPECT_EQ(Found(*index, "abcz", nullptr, false), std::vector<QmLong>{1});
    EXPECT_EQ(Found(*index, "abcz", nullptr, true), std::vector<QmLong>{1});
    EXPECT_EQ(MessageOf([&] { Found(*index, "abc", "abd", false); }),
              "Blob fields may only be searched for equivalence");
}

TEST_F(BlobIndex, DeletingARecordRemovesEveryCopyOfIt)
{
    // AAA occurs twice in the first BLOB, so its key lists record 1 twice.
    auto index = IndexOf({"aaaa", "zaaa", "q"});
    index->DeleteRecord(1);
    EXPECT_EQ(Keys(*index), (std::vector<std::string>{"AAA", "ZAA"}));
    // The numbers above a deleted record move down: "zaaa" was record 2 and is now record 1 under
    // both its keys.
    EXPECT_EQ(indextest::KeyRecords(*index), (std::vector<std::vector<QmLong>>{{1}, {1}}));
    index->DeleteRecord(1);
    EXPECT_EQ(index->GetKeyCount(), 0);
    EXPECT_EQ(index->GetRecordCount(), 1);
}

TEST_F(BlobIndex, IsSavedAsAnAlphaIndexOfLengthThree)
{
    auto index = IndexOf({"abcd", "bcde"});
    const std::string path = dir.File("data.005");
    {
        QmIO out(path.c_str(), QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE | QM_IO_TRUNCATE);
        index->Write(out, 510);
    }
    // Reading and searching use the stored keys alone, so no BLOB file is given.
    QmBlobIndex back(nullptr, 2);
    QmIO in(path.c_str(), QM_IO_READ);
    back.Read(in, false);
    EXPECT_EQ(Keys(back), Keys(*index));
    EXPECT_EQ(Found(back, "bcd", nullptr, false), (std::vector<QmLong>{1, 2}));
    QmIndex plain('A', 3, 2);
    QmIO again(path.c_str(), QM_IO_READ);
    plain.Read(again, false);
    EXPECT_EQ(plain.GetKeyCount(), 3);
}

}  // namespace
