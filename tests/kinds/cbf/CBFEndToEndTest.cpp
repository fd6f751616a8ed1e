// The CBF kind under the data-file machinery: record changes through transactions and record
// actions, the upkeep of indexes and record sets, primary keys, Empty with indexes, and a file
// made from another.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "CBFTestSupport.h"
#include "datafile/QmRecordActions.h"
#include "datafile/QmTransactionOld.h"
#include "foundation/QmNullProgress.h"
#include "foundation/QmSet.h"
#include "foundation/io/QmIOInterface.h"
#include "kinds/cbf/CBFFile.h"
#include "kinds/txd/TXDFile.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

using cbftest::MakeFields;

// The initialiser runs before main, so the environment is known before the first test. The test
// framework owns the object and deletes it.
const auto* const kStartUp = ::testing::AddGlobalTestEnvironment(new cbftest::LibraryStartUp);

constexpr int kReadWrite = QM_IO_READ | QM_IO_WRITE;

// Key U (the primary key, indexed), Amount N in hundredths (indexed), Name A6.
class CBFFileActions : public ::testing::Test {
protected:
    // The order of the members matters. The path is made from the directory, and destruction runs
    // backwards, so the file is closed before its directory goes.
    TestDir dir;
    std::string path = dir.File("keyed.cbf");
    std::unique_ptr<QmFieldList> fields = MakeFields(
        {{"Key", 'U', 2, 0, 0, 0, 0, 1}, {"Amount", 'N', 4, 0, 0, 0, 100, 1}, {"Name", 'A', 6}});
    std::unique_ptr<CBFFile> file;

    void SetUp() override
    {
        CBFFile maker;
        maker.PackFields(*fields);
        maker.Create(path.c_str(), fields.get(), 1, true);
        file = std::make_unique<CBFFile>(path.c_str(), kReadWrite);
    }
    // Builds a record in the file's own layout, owned by the caller. An amount is kept in
    // hundredths, so 1.25 is stored as 125 and quarter steps lose nothing.
    std::unique_ptr<QmFileRecord> Record(QmUShort key, double amount, const char* name = "n")
    {
        std::unique_ptr<QmFileRecord> record(file->GetNewRecord());
        record->Clear();
        record->PutUnsignedShort(0, key);
        record->PutNumber(1, amount);
        record->PutAlpha(2, name);
        return record;
    }
    // In an empty file record i gets key i and amount i * 1.25, so record 4 holds key 4 and 5.0.
    // The tests work out their expected numbers from this.
    void AppendAll(int count)
    {
        QmTransactionOld* transaction = file->BeginTransaction(true);
        for (int i = 1; i <= count; ++i)
            file->AppendRecord(*transaction, *Record(QmUShort(i), i * 1.25));
        file->EndTransaction(transaction);
    }
    // Gives the number of the first record with this amount, or 0 if there is none, as records
    // count from 1. The set is first sized to the file with every record off, and the search on
    // field 1 switches matches on.
    QmLong FindAmount(double amount)
    {
        QmSet found;
        found.Reset(file->GetNumRecords(), false);
        file->Search(1, &amount, nullptr, found, false);
        return found.GetNextInSet(0);
    }
    std::string Data()
    {
        // Without the flush, changes still held in memory would be missing from the bytes read
        // back.
        file->Flush();
        return TestDir::Read(path);
    }
};

TEST_F(CBFFileActions, AppendsThroughATransactionReachTheFileAndItsSets)
{
    AppendAll(3);
    // A record takes 2 + 4 + 6 = 12 bytes, and the data file holds nothing but records, so three
    // make 36.
    EXPECT_EQ(Data().size(), 3u * 12u);
    EXPECT_EQ(file->GetFirstRecordSet().GetRecordCount(), 3);
    // Ending the transaction has to give back every exclusive lock taken during it.
    EXPECT_EQ(file->GetExclusiveLockCount(), 0);
    // Closed first, so the second object sees only what reached the disk.
    file.reset();
    CBFFile reopened(path.c_str());
    EXPECT_EQ(reopened.GetNumRecords(), 3);
    reopened.GotoRecord(2);
    EXPECT_DOUBLE_EQ(reopened.GetCurrentRecord()->GetNumber(1), 2.5);
    EXPECT_EQ(reopened.GetCurrentRecord()->GetUnsignedShort(0), 2);
}

TEST_F(CBFFileActions, PrimaryKeysAndIndexesFollowTheChanges)
{
    AppendAll(6);
    EXPECT_EQ(MessageOf([&] { file->DataAdd(*Record(4, 0)); }),
              "Attempting to add new record, but the primary keys match those of record 4");
    QmTransactionOld* transaction = file->BeginTransaction(true);
    file->SaveRecord(*transaction, 2, *Record(2, -7.5));
    // Deleting record 4 moves 5 to 4 and 6 to 5. Amount 6.25, which belongs to key 5, is therefore
    // found at 4, key 6 at 5, and key 4 no longer exists, which gives 0.
    QmDeleteAction(4).PermanentCommit(*file);
    file->EndTransaction(transaction);
    EXPECT_EQ(FindAmount(-7.5), 2);
    EXPECT_EQ(FindAmount(6.25), 4);
    EXPECT_EQ(file->GetRecordNumberByKey(*Record(6, 0)), 5);
    EXPECT_EQ(file->GetRecordNumberByKey(*Record(4, 0)), 0);
}

TEST_F(CBFFileActions, AnInsertAndItsInverseRestoreTheFile)
{
    AppendAll(3);
    const std::string before = Data();
    // Committing an action returns its inverse, which the caller owns. The insert at 2 pushes the
    // old record 2, amount 2.5, to 3; the inverse brings it back, and both the bytes and the index
    // must agree.
    std::unique_ptr<QmRecordAction> inverse(QmInsertAction(2, *Record(9, 9)).Commit(*file));
    EXPECT_EQ(file->GetNumRecords(), 4);
    EXPECT_EQ(FindAmount(9), 2);
    std::unique_ptr<QmRecordAction> again(inverse->Commit(*file));
    EXPECT_EQ(Data(), before);
    EXPECT_EQ(FindAmount(2.5), 2);
}

TEST_F(CBFFileActions, EmptyTakesTheIndexesWithTheRecords)
{
    AppendAll(4);
    EXPECT_EQ(FindAmount(5), 4);
    file->Empty();
    EXPECT_FALSE(QmIOInterface::Exists(file->GetIndexFileName(1)));
    EXPECT_EQ(file->GetFirstRecordSet().GetRecordCount(), 0);
    QmTransactionOld* transaction = file->BeginTransaction(true);
    file->AppendRecord(*transaction, *Record(1, 5));
    file->EndTransaction(transaction);
    // The new record is number 1 and is found there, not at the old place 4. The search for 2.5
    // then shows that no entry of the removed records survives.
    EXPECT_EQ(FindAmount(5), 1);
    EXPECT_EQ(FindAmount(2.5), 0);
}

TEST_F(CBFFileActions, AFileMadeFromAnotherHoldsItsRecords)
{
    AppendAll(4);
    CBFFile copy;
    copy.CreateFrom(dir.File("copy.cbf").c_str(), *file, theNullProgress(), nullptr);
    EXPECT_EQ(copy.GetNumRecords(), 4);
    EXPECT_EQ(copy.GetRecordLength(), file->GetRecordLength());
    // Closed before its bytes are compared, so nothing is still waiting to be written.
    copy.Close();
    EXPECT_EQ(TestDir::Read(dir.File("copy.cbf")), Data());
}

// Name A4, Count N6, Total I6, Money $8 in a TXD file; one record has no name.
TEST(CBFFileFromText, RecordsWithBlankTextAndLongWordsAreCopied)
{
    TestDir dir;
    const std::string source = dir.File("people.txd");
    QmFieldList fields;
    for (const auto& [name, type, length, offset] :
         {std::tuple{"Name", 'A', 4, 0}, std::tuple{"Count", 'N', 6, 4},
          std::tuple{"Total", 'I', 6, 10}, std::tuple{"Money", '$', 8, 16}}) {
        auto* field = new QmField();
        fields.push_back(field);
        field->SetName(name);
        // The field is already in the list here, so size minus one is its own number, starting at
        // 0.
        field->SetAttributes(static_cast<QmShort>(fields.size() - 1), type,
                             static_cast<QmShort>(length), 0, -1);
        field->SetByteOffset(static_cast<QmUShort>(offset));
    }
    TXDFile().Create(source.c_str(), &fields, 0, false);
    TXDFile text(source.c_str(), kReadWrite);
    std::unique_ptr<QmFileRecord> record(text.GetNewRecord());
    record->PutAlpha(0, "ab");
    record->PutNumber(1, 12);
    // Too large for 16 bits, so a copy through a short would change it. With its sign it also
    // fills all six characters of the text field.
    record->PutLong(2, -40000);
    record->PutNumber(3, 7);
    text.DataAppend(*record);
    // The same record is used again: only Name and Count change, while Total and Money keep their
    // values. Record 1 must still read "ab" afterwards.
    record->PutBlank(0);
    record->PutNumber(1, 3);
    text.DataAppend(*record);

    CBFFile copy;
    copy.CreateFrom(dir.File("copy.cbf").c_str(), text, theNullProgress(), nullptr);
    ASSERT_EQ(copy.GetNumRecords(), 2);
    // Four characters of Name and the closing zero.
    char name[5];
    copy.GotoRecord(2);
    copy.GetCurrentRecord()->GetAlpha(0, name, sizeof name, true);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(copy.GetCurrentRecord()->GetNumber(1), 3.0);
    copy.GotoRecord(1);
    copy.GetCurrentRecord()->GetAlpha(0, name, sizeof name, true);
    EXPECT_STREQ(name, "ab");
    EXPECT_EQ(copy.GetCurrentRecord()->GetLong(2), -40000);
    EXPECT_EQ(copy.GetCurrentRecord()->GetNumber(3), 7.0);
    EXPECT_EQ(copy.GetField(2)->GetType(), 'I');
    // The text widths add up to 24, so the values were converted to binary and not copied byte for
    // byte.
    EXPECT_EQ(copy.GetRecordLength(), 16);
}

}  // namespace
