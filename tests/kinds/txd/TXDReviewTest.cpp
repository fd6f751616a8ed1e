// Second-reading checks of the TXD kind under the data-file machinery.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TXDTestSupport.h"
#include "datafile/QmRecordActions.h"
#include "datafile/QmTransactionOld.h"
#include "foundation/QmBlob.h"
#include "foundation/QmNullProgress.h"
#include "foundation/QmSet.h"
#include "foundation/io/QmIOInterface.h"
#include "index/QmIndex.h"
#include "kinds/txd/TXDFile.h"
#include "records/QmBlobFile.h"
#include "support/QmCaught.h"

namespace {

using txdtest::MakeFields;

// Runs TXD files through creation, BLOB search, a wrong password and a failed copy, each in a
// directory of its own. Each test builds a field list, lets a temporary TXDFile create the data
// file, then opens the path with a second object and writes through it. Changes go through
// BeginTransaction, the action and EndTransaction in that order, or through DataAppend. The
// results are read back by key, by search or from the files on disk. The environment registered
// here during static initialisation starts the library before the first test; googletest owns it
// and deletes it.
const auto* const kStartUp = ::testing::AddGlobalTestEnvironment(new txdtest::LibraryStartUp);

constexpr int kReadWrite = QM_IO_READ | QM_IO_WRITE;

TEST(TXDReview, CreateBuildsTheEmptyIndexFilesOfTheFieldsItIsGiven)
{
    TestDir dir;
    const std::string path = dir.File("made.txd");
    // Key and Note carry an index, Plain does not. Index files are numbered by the field's
    // position from 0, so .000 and .002 must appear while 1 leaves a gap.
    auto fields =
        MakeFields({{"Key", 'A', 4, 0, 0, 1}, {"Plain", 'I', 6, 4}, {"Note", 'B', 20, 10, 0, 1}});
    TXDFile().Create(path.c_str(), fields.get(), 1, true);
    EXPECT_TRUE(QmIOInterface::Exists(dir.File("made.000").c_str()));
    EXPECT_FALSE(QmIOInterface::Exists(dir.File("made.001").c_str()));
    EXPECT_TRUE(QmIOInterface::Exists(dir.File("made.002").c_str()));
    TXDFile file(path.c_str(), kReadWrite);
    QmTransactionOld* transaction = file.BeginTransaction(true);
    std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
    record->PutAlpha(0, "k1");
    record->PutLong(1, 5);
    file.AppendRecord(*transaction, *record);
    file.EndTransaction(transaction);
    // The index file was made empty by Create, so this lookup succeeds only if the append also
    // entered the key there.
    EXPECT_EQ(file.GetRecordNumberByKey(*record), 1);
}

TEST(TXDReview, ABlobIndexSeesBlobsPlacedInFreedSpace)
{
    TestDir dir;
    const std::string path = dir.File("notes.txd");
    auto fields = MakeFields({{"Id", 'I', 4, 0}, {"Note", 'B', 20, 4, 0, 1}});
    TXDFile().Create(path.c_str(), fields.get(), 0, false);
    TXDFile file(path.c_str(), kReadWrite);
    auto append = [&](QmLong id, const std::string& note) {
        QmTransactionOld* transaction = file.BeginTransaction(true);
        std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
        record->PutLong(0, id);
        QmBlob blob(note.data(), static_cast<QmULong>(note.size()));
        record->PutBLOB(1, &blob);
        file.AppendRecord(*transaction, *record);
        file.EndTransaction(transaction);
    };
    // Forty filler letters plus "first" make 45 bytes, and the third note below has 45 bytes too,
    // so it fits exactly into the space that record 1 gives up.
    append(1, std::string(40, 'a') + "first");
    append(2, std::string(40, 'b') + "second");
    QmSet found(file.GetNumRecords(), false);
    file.Search(1, "first", nullptr, found, false);
    EXPECT_EQ(found.GetNextInSet(0), 1);
    // Record 1 goes, its BLOB's space is free; the next BLOB takes it.
    QmTransactionOld* transaction = file.BeginTransaction(true);
    // Deleting record 1 moves the second note down to number 1, so the next append becomes record
    // 2.
    QmDeleteAction(1).PermanentCommit(file);
    file.EndTransaction(transaction);
    append(3, std::string(40, 'c') + "third");
    // A fresh set, sized to the current record count, keeps the hits of the earlier search out of
    // this one.
    QmSet third(file.GetNumRecords(), false);
    file.Search(1, "third", nullptr, third, false);
    EXPECT_EQ(third.GetNextInSet(0), 2);
    // Zero means no further member: after record 2 nothing else may match.
    EXPECT_EQ(third.GetNextInSet(2), 0);
}

TEST(TXDReview, APlainFileOpenedWithAPasswordIsRefused)
{
    TestDir dir;
    const std::string path = dir.File("plain.txd");
    auto fields = MakeFields({{"Name", 'A', 6, 0}});
    TXDFile().Create(path.c_str(), fields.get(), 0, false);
    {
        // The block closes the file before its bytes are taken for comparison.
        TXDFile file(path.c_str(), kReadWrite);
        std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
        record->PutAlpha(0, "plain");
        file.DataAppend(*record);
    }
    const std::string before = TestDir::Read(path);
    TXDFile file;
    EXPECT_EQ(MessageOf([&] { file.Open(path.c_str(), kReadWrite, "secret"); }),
              "Invalid password");
    EXPECT_EQ(TestDir::Read(path), before);
    // The same object must still be usable after the refused open, and the record written earlier
    // must still be there.
    file.Open(path.c_str(), kReadWrite, "");
    EXPECT_EQ(file.GetNumRecords(), 1);
}

TEST(TXDReview, AFailedCreateFromLeavesTheFileStillOpenAlone)
{
    TestDir dir;
    const std::string path = dir.File("open.txd");
    auto fields = MakeFields({{"Key", 'A', 4, 0, 0, 1}});
    TXDFile().Create(path.c_str(), fields.get(), 1, true);
    TXDFile file(path.c_str(), kReadWrite);
    QmTransactionOld* transaction = file.BeginTransaction(true);
    std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
    record->PutAlpha(0, "k1");
    file.AppendRecord(*transaction, *record);
    file.EndTransaction(transaction);
    file.ClearIndexes(false);
    ASSERT_TRUE(QmIOInterface::Exists(dir.File("open.000").c_str()));
    // The target's structure file is in the way: nothing is made, and the open file keeps its
    // index file.
    const std::string target = dir.Write("taken.qms", "[FileInfo]\r\n");
    TXDFile source(path.c_str());
    // Any text other than "(no exception)" passes: the test asks that the copy fails, not with
    // which words.
    EXPECT_NE(MessageOf([&] {
                  file.CreateFrom(dir.File("taken.txd").c_str(), source, theNullProgress(),
                                  nullptr);
              }),
              "(no exception)");
    EXPECT_TRUE(QmIOInterface::Exists(dir.File("open.000").c_str()));
    // Beyond the index file's presence, the open object must still find its record by key.
    EXPECT_EQ(file.GetRecordNumberByKey(*record), 1);
}

}  // namespace
