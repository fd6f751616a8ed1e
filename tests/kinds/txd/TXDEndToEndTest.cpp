// The TXD kind under the data-file machinery: record changes through transactions and record
// actions, the upkeep of indexes and record sets, primary keys, and a file made from another.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TXDTestSupport.h"
#include "datafile/QmRecordActions.h"
#include "datafile/QmTransactionOld.h"
#include "foundation/QmNullProgress.h"
#include "foundation/QmSet.h"
#include "foundation/io/QmIOInterface.h"
#include "kinds/txd/TXDFile.h"
#include "support/QmCaught.h"

namespace {

using txdtest::Lines;
using txdtest::MakeFields;

// Exercises a TXD file through transactions, record actions, key lookup and copying, and compares
// the outcome with the bytes on disk. The fixture creates a keyed file for each test and reopens
// it for writing; its helpers build records, append them in one transaction and flush before the
// data is read back. The environment registered here starts the library before the first test, and
// googletest owns and deletes it.
const auto* const kStartUp = ::testing::AddGlobalTestEnvironment(new txdtest::LibraryStartUp);

constexpr int kReadWrite = QM_IO_READ | QM_IO_WRITE;

// Key A4 (the primary key, indexed), Count I6 (indexed).
class TXDFileActions : public ::testing::Test {
protected:
    TestDir dir;
    // Initialised from dir, so dir must stay declared above it. The file member comes last and is
    // therefore destroyed while dir still exists.
    std::string path = dir.File("keyed.txd");
    std::unique_ptr<QmFieldList> fields =
        MakeFields({{"Key", 'A', 4, 0, 0, 1}, {"Count", 'I', 6, 4, 0, 1}});
    std::unique_ptr<TXDFile> file;

    void SetUp() override
    {
        // The creating object is a temporary that is gone before the next line opens the path. The
        // argument 1 makes the first field, Key, the primary key.
        TXDFile().Create(path.c_str(), fields.get(), 1, true);
        file = std::make_unique<TXDFile>(path.c_str(), kReadWrite);
    }
    std::unique_ptr<QmFileRecord> Record(const std::string& key, QmLong count)
    {
        std::unique_ptr<QmFileRecord> record(file->GetNewRecord());
        record->PutAlpha(0, key.c_str());
        record->PutLong(1, count);
        return record;
    }
    // Record i gets key "k" plus i and count 10 * i, so record 3 holds k3 and 30. Tests rely on
    // this match between number and key.
    void AppendAll(int count)
    {
        QmTransactionOld* transaction = file->BeginTransaction(true);
        for (int i = 1; i <= count; ++i)
            file->AppendRecord(*transaction, *Record("k" + std::to_string(i), i * 10));
        file->EndTransaction(transaction);
    }
    std::string Data()
    {
        file->Flush();
        return TestDir::Read(path);
    }
};

TEST_F(TXDFileActions, AppendsThroughATransactionReachTheFileAndItsSets)
{
    AppendAll(3);
    EXPECT_EQ(Data(), Lines({"k1  10    ", "k2  20    ", "k3  30    "}));
    EXPECT_EQ(file->GetFirstRecordSet().GetRecordCount(), 3);
    EXPECT_EQ(file->GetExclusiveLockCount(), 0);
    EXPECT_EQ(file->GetCurrentRecordNumber(), 3);
    file.reset();
    TXDFile reopened(path.c_str());
    EXPECT_EQ(reopened.GetNumRecords(), 3);
}

TEST_F(TXDFileActions, AddingTheKeysOfAnExistingRecordIsRefused)
{
    AppendAll(9);
    // The count differs from the stored 70, so the refusal rests on the key alone.
    EXPECT_EQ(MessageOf([&] { file->DataAdd(*Record("k7", 1)); }),
              "Attempting to add new record, but the primary keys match those of record 7");
    EXPECT_EQ(file->GetNumRecords(), 9);
    EXPECT_EQ(file->GetRecordNumberByKey(*Record("k4", 0)), 4);
}

TEST_F(TXDFileActions, TheUpkeepKeepsTheIndexesCurrent)
{
    AppendAll(5);
    QmTransactionOld* transaction = file->BeginTransaction(true);
    file->SaveRecord(*transaction, 2, *Record("k2", 777));
    QmDeleteAction(4).PermanentCommit(*file);
    file->EndTransaction(transaction);
    QmSet found;
    // Sized after the delete, so the set covers the four remaining records.
    found.Reset(file->GetNumRecords(), false);
    const QmLong value = 777;
    file->Search(1, &value, nullptr, found, false);
    EXPECT_EQ(found.GetNextInSet(0), 2);
    // Deleting record 4 moves k5 from 5 to 4, and the key index must follow.
    EXPECT_EQ(file->GetRecordNumberByKey(*Record("k5", 0)), 4);
    EXPECT_EQ(file->GetRecordNumberByKey(*Record("k4", 0)), 0);
}

TEST_F(TXDFileActions, ADeleteOfTheCurrentLastRecordAndItsInverseRestoreTheFile)
{
    AppendAll(5);
    file->GotoRecord(5);
    const std::string before = Data();
    // Commit returns the undoing action, which the caller owns.
    std::unique_ptr<QmRecordAction> inverse(QmDeleteAction(5).Commit(*file));
    EXPECT_EQ(file->GetNumRecords(), 4);
    EXPECT_EQ(file->GetCurrentRecordNumber(), 4);
    std::unique_ptr<QmRecordAction> again(inverse->Commit(*file));
    EXPECT_EQ(Data(), before);
}

TEST_F(TXDFileActions, AModifyAndItsInverseRestoreTheFile)
{
    AppendAll(3);
    const std::string before = Data();
    std::unique_ptr<QmRecordAction> inverse(QmModifyAction(2, *Record("k2", 5)).Commit(*file));
    EXPECT_NE(Data(), before);
    std::unique_ptr<QmRecordAction> again(inverse->Commit(*file));
    EXPECT_EQ(Data(), before);
}

TEST_F(TXDFileActions, AFileMadeFromAnotherHoldsItsRecords)
{
    AppendAll(4);
    TXDFile copy;
    copy.CreateFrom(dir.File("copy.txd").c_str(), *file, theNullProgress(), nullptr);
    EXPECT_EQ(copy.GetNumRecords(), 4);
    // Closed first, so that the copy's bytes are on disk when they are compared.
    copy.Close();
    EXPECT_EQ(TestDir::Read(dir.File("copy.txd")), Data());
}

}  // namespace
