// The field indexes of a data file over the in-memory test kind: record changes by primary key,
// the upkeep's order, searches, adding, loading, writing back, removing and rebuilding indexes,
// and copying a file into a new one.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MemoryFile.h"
#include "datafile/QmRecordActions.h"
#include "datafile/QmTransactionExceptions.h"
#include "datafile/QmTransactionOld.h"
#include "foundation/QmNullProgress.h"
#include "foundation/QmSet.h"
#include "foundation/io/QmIOInterface.h"
#include "index/QmIndex.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

using memkind::MemoryFile;
using memkind::MemoryRecord;
using memkind::Row;

namespace {

// Initializing this constant registers the set-up before main runs; the variable has no other use.
// GoogleTest owns the environment object and deletes it.
const auto* const kSetUp = ::testing::AddGlobalTestEnvironment(new memkind::LibrarySetUp);

constexpr int kReadWrite = QM_IO_READ | QM_IO_WRITE;

// Id (I 4, indexed, the primary key) and Name (A 8, indexed).
const char* const kKeyed = "[FileInfo]\r\nPrimaryKeyFields=1\r\n"
                           "[Field1]\r\nFieldName=Id\r\nType=I\r\nLength=4\r\nIndex=1\r\n"
                           "[Field2]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\nIndex=1\r\n";

// A directory with one open file in it. Members are destroyed in reverse order, so the file ends
// its life, and may still write index files, while the directory exists.
struct Fixture {
    TestDir dir;
    MemoryFile file;

    explicit Fixture(int iRecords, const std::string& structure = kKeyed)
    {
        // Both files must be there before Open, because kReadWrite has no create flag.
        dir.Write("t.qms", structure);
        dir.Write("t.mem", "");
        file.Open(dir.File("t.mem").c_str(), kReadWrite);
        // Record i gets Id 10 * i and Name "n" + i, so record 3 is {"30", "n3"}. The gaps leave
        // keys such as 75 that belong to no record.
        for (int i = 1; i <= iRecords; ++i)
            file.RawAppend({std::to_string(i * 10), "n" + std::to_string(i)});
        // The rows came in without any notification, so the file has to take in its new record
        // count before a test uses it.
        file.Refresh();
    }
    std::unique_ptr<MemoryRecord> Record(const Row& row)
    {
        // The cast holds because MemoryFile makes only MemoryRecords.
        std::unique_ptr<MemoryRecord> pRecord(static_cast<MemoryRecord*>(file.GetNewRecord()));
        pRecord->SetRow(row);
        return pRecord;
    }
    // The records whose Id (field 0) or Name (field 1) is the value.
    std::vector<QmLong> Found(QmUShort uwField, const std::string& value)
    {
        // Sized to the present record count, with no record selected at the start.
        QmSet result(file.GetNumRecords(), false);
        if (uwField == 0) {
            const QmLong l = std::stol(value);
            file.Search(0, &l, nullptr, result, false);
        } else {
            file.Search(1, value.c_str(), nullptr, result, false);
        }
        std::vector<QmLong> records;
        // Starting at 0 finds the first record, and 0 comes back after the last. The numbers are
        // therefore in ascending order, which the comparisons in the tests rely on.
        for (QmLong r = result.GetNextInSet(0); r > 0; r = result.GetNextInSet(r))
            records.push_back(r);
        return records;
    }
    std::string IndexFile(int i) const
    {
        char extension[8];
        // The extension is the field index in three digits: field 0 gives "t.000" and field 1
        // "t.001".
        std::snprintf(extension, sizeof extension, "t.%03d", i);
        return dir.File(extension);
    }
};

const Row& RowOf(const QmFileRecord& record)
{
    return static_cast<const MemoryRecord&>(record).GetRow();
}

// ---- Record changes by primary key ----

TEST(QmFileIndexes, KeyLookupsAndTheirRefusals)
{
    // Ids 10 to 90, so key 70 is record 7. Only the primary key field of the passed record counts,
    // which is why its Name may be blank.
    Fixture f(9);
    EXPECT_EQ(f.file.GetRecordNumberByKey(*f.Record({"70", ""})), 7);
    // A key that is not found gives 0, which is no valid record number; it does not throw.
    EXPECT_EQ(f.file.GetRecordNumberByKey(*f.Record({"75", ""})), 0);
    // Unlike the lookup, the keyed changes throw: an add when the key is taken, a remove or update
    // when it is absent.
    EXPECT_EQ(MessageOf([&] {
                  f.file.DataAdd(*f.Record({"70", "again"}));
              }),
              "Attempting to add new record, but the primary keys match those of record 7");
    EXPECT_EQ(MessageOf([&] {
                  f.file.DataRemove(*f.Record({"75", ""}));
              }),
              "Keys not found in file");
    EXPECT_EQ(MessageOf([&] {
                  f.file.DataUpdate(*f.Record({"75", ""}));
              }),
              "Keys not found in file");
    EXPECT_EQ(f.file.GotoRecordByPrimaryKeys(*f.Record({"30", ""})), 3);
    EXPECT_EQ(RowOf(*f.file.GetCurrentRecord()), (Row{"30", "n3"}));

    // The same Id field, but without PrimaryKeyFields in the structure: an index alone does not
    // make a key.
    Fixture plain(2, "[Field1]\r\nFieldName=Id\r\nType=I\r\nLength=4\r\nIndex=1\r\n");
    EXPECT_EQ(MessageOf([&] { plain.file.GetRecordNumberByKey(*plain.Record({"10"})); }),
              "No primary key defined for this file");
}

TEST(QmFileIndexes, TheKeyLookupComparesTheWholeField)
{
    // Two keys that agree in their first 300 characters.
    const std::string structure =
        "[FileInfo]\r\nPrimaryKeyFields=1\r\n"
        "[Field1]\r\nFieldName=Key\r\nType=A\r\nLength=400\r\nIndex=1\r\n";
    // Starts without records, since this structure has a single text field and the keys are added
    // below.
    Fixture f(0, structure);
    const std::string common(300, 'k');
    QmAddAction(*f.Record({common + "A"})).PermanentCommit(f.file);
    // The second add would be refused as a duplicate if only the first 300 characters were
    // compared.
    QmAddAction(*f.Record({common + "B"})).PermanentCommit(f.file);
    EXPECT_EQ(f.file.rows.size(), 2u);
    EXPECT_EQ(f.file.GetRecordNumberByKey(*f.Record({common + "B"})), 2);
    // This key shares 300 characters with both records and equals neither, so it must not be
    // found.
    EXPECT_EQ(f.file.GetRecordNumberByKey(*f.Record({common + "C"})), 0);
}

TEST(QmFileIndexes, KeyedActionsCommitAndTheirInversesRestoreTheFile)
{
    Fixture f(3);
    const auto before = f.file.rows;
    auto pNew = f.Record({"40", "four"});

    // Add, then its inverse remove, then that one's inverse add again.
    std::unique_ptr<QmRecordAction> pInverse(QmAddAction(*pNew).Commit(f.file));
    // Commit returns the action that undoes it: an add gives a remove, and committing that gives
    // an add again.
    EXPECT_EQ(pInverse->GetActionCode(), 'R');
    EXPECT_EQ(f.Found(0, "40"), (std::vector<QmLong>{4}));
    std::unique_ptr<QmRecordAction> pAgain(pInverse->Commit(f.file));
    EXPECT_EQ(f.file.rows, before);
    EXPECT_TRUE(f.Found(0, "40").empty());
    ASSERT_EQ(pAgain->GetActionCode(), 'A');
    // The remove's inverse holds the whole removed record, not only its keys.
    EXPECT_EQ(RowOf(static_cast<QmAddAction&>(*pAgain).GetRecord()), (Row{"40", "four"}));

    // Update by key, and back.
    pInverse.reset(QmUpdateAction(*f.Record({"20", "two"})).Commit(f.file));
    // An update by key keeps the record in its place, so the Name index must now list record 2
    // under the new name.
    EXPECT_EQ(f.file.rows[1], (Row{"20", "two"}));
    EXPECT_EQ(f.Found(1, "two"), (std::vector<QmLong>{2}));
    // The commit returns yet another inverse; the unnamed unique_ptr takes it and frees it at
    // once.
    std::unique_ptr<QmRecordAction>(pInverse->Commit(f.file));
    EXPECT_EQ(f.file.rows, before);
    EXPECT_EQ(f.Found(1, "n2"), (std::vector<QmLong>{2}));

    // A delayed update inverse holds the values the record has now.
    pInverse.reset(QmUpdateAction(*f.Record({"30", "x"})).GenerateInverse(f.file));
    // Only the inverse is generated here and the update is not carried out, so it holds "n3" and
    // not "x".
    EXPECT_EQ(RowOf(static_cast<QmUpdateAction&>(*pInverse).GetRecord()), (Row{"30", "n3"}));
    EXPECT_EQ(MessageOf([&] {
                  QmUpdateAction(*f.Record({"35", "x"})).GenerateInverse(f.file);
              }),
              "Keys not found in file");

    // Replace record 10 by record 50, and back.
    pInverse.reset(
        QmReplaceAction(*f.Record({"10", ""}), *f.Record({"50", "five"})).Commit(f.file));
    // A replace removes the old record and appends the new one. Records 20 and 30 move up to 1 and
    // 2, and 50 becomes record 3.
    EXPECT_EQ(f.file.rows.back(), (Row{"50", "five"}));
    EXPECT_EQ(f.file.rows.size(), 3u);
    EXPECT_EQ(f.Found(0, "50"), (std::vector<QmLong>{3}));
    EXPECT_TRUE(f.Found(0, "10").empty());
    // The file is positioned on the added record after a replace.
    EXPECT_EQ(f.file.GetCurrentRecordNumber(), 3);
    std::unique_ptr<QmRecordAction>(pInverse->Commit(f.file));
    // The inverse is a replace as well, so record 10 returns at the end as record 3 and not in its
    // old place. That is why this part does not compare with before.
    EXPECT_EQ(f.Found(0, "10"), (std::vector<QmLong>{3}));
    EXPECT_TRUE(f.Found(0, "50").empty());
}

TEST(QmFileIndexes, AReplaceWhoseAddFailsPutsTheRemovedRecordBackInPlace)
{
    Fixture f(3);
    const auto before = f.file.rows;
    // Key 20 still belongs to record 2, so the add is refused when the record with key 10 has
    // already been taken out.
    QmReplaceAction replace(*f.Record({"10", ""}), *f.Record({"20", "dup"}));
    EXPECT_EQ(MessageOf([&] { replace.PermanentCommit(f.file); }),
              "The replacement of a record failed with message \"Attempting to add new record, "
              "but the primary keys match those of record 2\"");
    // Compares the order too: key 10 has to be record 1 again, not the last one.
    EXPECT_EQ(f.file.rows, before);
    // A new record with the removed one's keys replaces it.
    std::unique_ptr<QmRecordAction> pInverse(
        QmReplaceAction(*f.Record({"20", ""}), *f.Record({"20", "new"})).Commit(f.file));
    // Keys are checked after the removal, so the new record may reuse key 20. The order is now 10,
    // 30, 20.
    EXPECT_EQ(f.file.rows.back(), (Row{"20", "new"}));
    EXPECT_EQ(f.Found(0, "20"), (std::vector<QmLong>{3}));
    std::unique_ptr<QmRecordAction>(pInverse->Commit(f.file));
    EXPECT_EQ(f.Found(1, "n2"), (std::vector<QmLong>{3}));
    // An append that fails puts the removed record back in its place.
    f.file.dataHook = [](const std::string& op) {
        if (op == "DataAppend")
            GenerateException("disk full", "MemoryFile");
    };
    // Key 30 is in the middle here (10, 30, 20), so a record put back at the wrong end would show.
    const auto now = f.file.rows;
    QmLong lRemoved = 0;
    QmLong lAdded = 0;
    // Called directly on the file, the original message arrives without the text that the action's
    // commit puts around it.
    EXPECT_EQ(MessageOf([&] {
                  f.file.DataReplace(*f.Record({"30", ""}), *f.Record({"60", "x"}), nullptr,
                                     lRemoved, lAdded);
              }),
              "disk full");
    EXPECT_EQ(f.file.rows, now);
    f.file.dataHook = nullptr;
}

TEST(QmFileIndexes, AReplaceThatCannotPutTheRemovedRecordBackIsARollbackFailure)
{
    Fixture f(3);
    // This search also loads the Id index, so the checks at the end cover an index that was in
    // memory during the failure.
    ASSERT_EQ(f.Found(0, "20"), (std::vector<QmLong>{2}));
    // Both the append of the new record and the insert that would put the old one back throw, so
    // the change can't be undone.
    f.file.dataHook = [](const std::string& op) {
        if (op == "DataAppend")
            GenerateException("disk full", "MemoryFile");
        if (op == "DataInsert")
            GenerateException("nope", "MemoryFile");
    };
    QmReplaceAction replace(*f.Record({"20", ""}), *f.Record({"60", "x"}));
    bool bRollback = false;
    try {
        replace.PermanentCommit(f.file);
    } catch (QmRollbackFailure& e) {
        // Noted in a flag because the test would otherwise pass if nothing were thrown.
        bRollback = true;
        // The message carries both failures: first the one that stopped the replace, then the one
        // that stopped the undo.
        EXPECT_STREQ(e.GetMessageText(),
                     "disk full (the removed record could not be put back: \"nope\")");
        EXPECT_EQ(e.GetAlarmLevel(), 2);
    }
    f.file.dataHook = nullptr;
    EXPECT_TRUE(bRollback);
    // The indexes follow the data as it is now: record 2 is gone.
    EXPECT_EQ(f.file.rows, (std::vector<Row>{{"10", "n1"}, {"30", "n3"}}));
    EXPECT_EQ(f.Found(0, "20"), (std::vector<QmLong>{}));
    // Key 30 was record 3 and moved up when record 2 went; an index still holding the old numbers
    // would give 3.
    EXPECT_EQ(f.Found(0, "30"), (std::vector<QmLong>{2}));
}

TEST(QmFileIndexes, AFailedAddIsUndoneInTheDataAndTheIndexes)
{
    Fixture f(2);
    // Listeners are told last, so this exception comes when the row and its index entries are
    // already in place.
    struct Boom : QmFileListener {
        void FLRecordAdded(QmFile*, QmLong, QmFileRecord*) override
        {
            GenerateException("boom", "Boom");
        }
    } boom;
    f.file.AddActionListener(&boom);
    const auto before = f.file.rows;
    try {
        QmAddAction(*f.Record({"30", "x"})).PermanentCommit(f.file);
        FAIL() << "no exception";
    } catch (QmCommitFailure& e) {
        EXPECT_STREQ(e.GetMessageText(), "The addition of a record failed with message \"boom\"");
    }
    // The appended row has to be gone from the data again.
    EXPECT_EQ(f.file.rows, before);
    // The upkeep done before the failure is taken back too.
    EXPECT_EQ(f.file.GetFirstRecordSet().GetRecordCount(), 2);
    EXPECT_EQ(f.file.GetSecondRecordSet().GetRecordCount(), 2);
    EXPECT_TRUE(f.Found(0, "30").empty());
    // The records that were there before must still be found under their old numbers.
    EXPECT_EQ(f.Found(0, "20"), (std::vector<QmLong>{2}));
    // The listener is declared after the fixture and so destroyed before it; it must be taken off
    // the file while it still exists.
    f.file.RemoveActionListener(&boom);
}

// ---- The upkeep ----

TEST(QmFileIndexes, UpkeepRunsIndexesThenRecordSetsThenListeners)
{
    Fixture f(2);
    // Notes what the file looks like from inside the notifications, since the order can't be seen
    // once the change is over.
    struct Order : QmFileListener {
        Fixture* pFixture = nullptr;
        std::vector<QmLong> found;
        QmLong setSize = 0;
        QmLong lRemoved = 0;
        bool bFirst = false;
        void FLRecordAdded(QmFile* pFile, QmLong, QmFileRecord*) override
        {
            // A search made during the notification has to find the record already, which shows
            // that the indexes were updated first.
            found = pFixture->Found(0, "30");
            setSize = pFile->GetFirstRecordSet().GetRecordCount();
        }
        void FLRecordReplaced(QmFile*, QmLong lRem, QmFileRecord*, QmLong, QmFileRecord*,
                              bool bInFirst, bool) override
        {
            lRemoved = lRem;
            bFirst = bInFirst;
        }
    } order;
    order.pFixture = &f;
    f.file.AddActionListener(&order);
    QmAppendAction(*f.Record({"30", "n3"})).PermanentCommit(f.file);
    EXPECT_EQ(order.found, (std::vector<QmLong>{3}));
    EXPECT_EQ(order.setSize, 3);
    QmReplaceAction(*f.Record({"20", ""}), *f.Record({"25", "x"})).PermanentCommit(f.file);
    // The number reported is the one the record had before its removal. Key 20 was record 2.
    EXPECT_EQ(order.lRemoved, 2);
    // The listener is also told whether the removed record was in the first record set, which at
    // that moment can no longer be looked up.
    EXPECT_TRUE(order.bFirst);
    f.file.RemoveActionListener(&order);
}

TEST(QmFileIndexes, IndexingOffRefusesSearchesButNotChanges)
{
    Fixture f(2);
    f.Found(0, "10");  // loads the index
    f.file.SetIndexingState(false);
    // The index is loaded, yet the search is refused: the state decides, not the presence of an
    // index.
    EXPECT_EQ(MessageOf([&] { f.Found(0, "10"); }),
              "Indexing must be enabled to perform a search.");
    QmAppendAction(*f.Record({"30", "n3"})).PermanentCommit(f.file);
    EXPECT_EQ(f.file.rows.size(), 3u);
}

TEST(QmFileIndexes, WithIndexingOffNoIndexOutlivesTheNextChange)
{
    Fixture f(3);
    f.Found(0, "10");
    // Writes the loaded index to its file and drops it from memory, so only the file is left.
    f.file.ClearIndexes(false);
    f.file.SetIndexingState(false);
    QmAppendAction(*f.Record({"40", "n4"})).PermanentCommit(f.file);
    // With indexing off the change was not entered in the index, so its file would describe the
    // wrong records and has to go.
    EXPECT_FALSE(QmIOInterface::Exists(f.IndexFile(0).c_str()));
    // An index built by hand meanwhile misses the next change, which takes it away.
    f.file.GetIndex(0, false);
    QmAppendAction(*f.Record({"50", "n5"})).PermanentCommit(f.file);
    f.file.SetIndexingState(true);
    // Finds the fifth record only if the index built by hand was discarded and a new one was built
    // from the data.
    EXPECT_EQ(f.Found(0, "50"), (std::vector<QmLong>{5}));
    // One that reached its file meanwhile: the next change takes both away.
    f.file.SetIndexingState(false);
    // The index that the search built must have reached its file by now, so there are two things
    // to take away: the file and the object.
    ASSERT_TRUE(QmIOInterface::Exists(f.IndexFile(0).c_str()));
    f.file.GetIndex(0, false);
    QmModifyAction(2, *f.Record({"99", "n2"})).PermanentCommit(f.file);
    EXPECT_FALSE(QmIOInterface::Exists(f.IndexFile(0).c_str()));
    f.file.ClearIndexes(false);
    f.file.SetIndexingState(true);
    // The modify changed Id 20 to 99 while indexing was off. The search has to see the new value
    // and, below, no longer the old one.
    EXPECT_EQ(f.Found(0, "99"), (std::vector<QmLong>{2}));
    EXPECT_TRUE(f.Found(0, "20").empty());
    // A closed file opens with indexing on.
    f.file.SetIndexingState(false);
    // Closing resets the state, so switching indexing off doesn't carry over to the next open.
    f.file.Close();
    EXPECT_TRUE(f.file.GetIndexingState());
}

TEST(QmFileIndexes, AnIndexWithoutFileIsBuiltFromTheDataAfterAChange)
{
    // No index is loaded before the change, and no index file exists: the index that the
    // search builds afterwards holds every record once.
    Fixture f(2);
    // Uses a transaction object directly and not BeginTransaction, which would have built the
    // absent indexes before the change.
    QmTransactionOld direct(f.file);
    QmAppendAction append(*f.Record({"30", "n3"}));
    direct.AddAction(f.file, append);
    EXPECT_EQ(f.Found(0, "30"), (std::vector<QmLong>{3}));
    // A record from before the change must be found too: an index started with just the appended
    // record would lack it.
    EXPECT_EQ(f.Found(0, "10"), (std::vector<QmLong>{1}));
}

// ---- Index files ----

TEST(QmFileIndexes, ModifiedIndexesReachTheirFilesAndLoadFromThem)
{
    Fixture f(3);
    QmTransactionOld* pTransaction = f.file.BeginTransaction(true);
    // BeginTransaction built the missing indexes; changes keep them current.
    f.file.AppendRecord(*pTransaction, *f.Record({"40", "n4"}));
    f.file.EndTransaction(pTransaction);
    // The changes are still only in the loaded index. The end of the transaction does not write
    // it; ClearIndexes does.
    EXPECT_FALSE(QmIOInterface::Exists(f.IndexFile(0).c_str()));
    f.file.ClearIndexes(false);
    ASSERT_TRUE(QmIOInterface::Exists(f.IndexFile(0).c_str()));
    ASSERT_TRUE(QmIOInterface::Exists(f.IndexFile(1).c_str()));
    // Loaded from the file: the record appended is in it.
    EXPECT_EQ(f.Found(0, "40"), (std::vector<QmLong>{4}));
    // With bDeleteFiles the files go.
    f.file.ClearIndexes(true);
    EXPECT_FALSE(QmIOInterface::Exists(f.IndexFile(0).c_str()));
}

TEST(QmFileIndexes, AFailedFlushOfTheDataIsReportedAndLeavesNoIndexFile)
{
    Fixture f(3);
    // The same failure is brought about by both calls that write the indexes. Close comes last, as
    // the file can't be used after it.
    for (const bool bClose : {false, true}) {
        SCOPED_TRACE(bClose ? "Close" : "ClearIndexes");
        // Together with the clear below, this leaves an index file on disk, which the failure then
        // has to remove.
        f.Found(0, "10");
        f.file.ClearIndexes(false);
        // Gives the index unwritten changes. The second pass appends another record with Id 40, as
        // an append does not refuse a key that is already there.
        QmAppendAction(*f.Record({"40", "n4"})).PermanentCommit(f.file);
        f.file.flushHook = [] { GenerateException("disk full", "MemoryFile"); };
        EXPECT_EQ(MessageOf([&] {
                      if (bClose)
                          f.file.Close();
                      else
                          f.file.ClearIndexes(false);
                  }),
                  "disk full");
        f.file.flushHook = nullptr;
        // The data did not reach the disk, so an index file could describe records that are not
        // there; neither the old nor a new one may remain.
        EXPECT_FALSE(QmIOInterface::Exists(f.IndexFile(0).c_str()));
        // No index is left to be written by a later clear, whose flush finds nothing to do.
        if (!bClose)
            f.file.ClearIndexes(false);
        // The hook is off by now, so an index still held in memory would have been written by this
        // clear.
        EXPECT_FALSE(QmIOInterface::Exists(f.IndexFile(0).c_str()));
    }
    // Closed all the same.
    EXPECT_EQ(f.file.GetNumFields(), 0);
}

TEST(QmFileIndexes, IndexFilesAreLoadedBeforeAChangeSoTheyStayCurrent)
{
    Fixture f(3);
    f.Found(0, "10");
    f.Found(1, "n1");
    f.file.ClearIndexes(false);
    ASSERT_TRUE(QmIOInterface::Exists(f.IndexFile(0).c_str()));
    // No index is loaded now; a change loads them from their files first.
    QmDeleteAction(1).PermanentCommit(f.file);
    f.file.ClearIndexes(false);
    EXPECT_TRUE(f.Found(0, "10").empty());
    // Id 30 was record 3. An index file left as it was before the delete would still say 3.
    EXPECT_EQ(f.Found(0, "30"), (std::vector<QmLong>{2}));
}

TEST(QmFileIndexes, ADamagedIndexFileIsDeletedAndRebuilt)
{
    Fixture f(3);
    // One file with unreadable content and one of zero length, as the two may be noticed at
    // different points of loading.
    for (const char* bytes : {"garbage", ""}) {
        SCOPED_TRACE(bytes);
        // No index is in memory at this point, so the next search has to turn to this file first.
        f.dir.Write("t.000", bytes);
        EXPECT_EQ(f.Found(0, "20"), (std::vector<QmLong>{2}));
        f.file.ClearIndexes(false);
        // The rebuilt index was written back in place of the damaged file.
        EXPECT_GT(std::filesystem::file_size(f.IndexFile(0)), 20u);
        // Loads the rebuilt file, which shows that it can be read back.
        EXPECT_EQ(f.Found(0, "30"), (std::vector<QmLong>{3}));
        f.file.ClearIndexes(false);
    }
}

TEST(QmFileIndexes, AnIndexFileOfOtherRecordsIsRebuilt)
{
    Fixture f(3);
    f.Found(0, "10");
    f.file.ClearIndexes(false);
    // The row is added without upkeep, so the index file describes three records while the data
    // has four.
    f.file.RawAppend({"40", "n4"});
    f.file.Refresh();
    // The file itself can be read, but it must be recognized as not matching the data; trusted as
    // it is, it would not find Id 40.
    EXPECT_EQ(f.Found(0, "40"), (std::vector<QmLong>{4}));
}

TEST(QmFileIndexes, AddIndexAndGetIndexRefusals)
{
    // Three cases in one structure: Id is indexed, Name is not, and Alias is mapped to Id.
    const std::string structure = "[Field1]\r\nFieldName=Id\r\nType=I\r\nLength=4\r\nIndex=1\r\n"
                                  "[Field2]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\n"
                                  "[Field3]\r\nFieldName=Alias\r\nMappedTo=Id\r\n";
    Fixture f(2, structure);
    EXPECT_EQ(MessageOf([&] { f.file.AddIndex(2, false, 510, theNullProgress()); }),
              "Cannot create an index on a mapped field");
    f.file.GetIndex(0, false);
    // Leaves the Id index only in its file, so AddIndex has to notice one that is not loaded.
    f.file.ClearIndexes(false);
    EXPECT_EQ(MessageOf([&] { f.file.AddIndex(0, false, 510, theNullProgress()); }),
              "Index already exists");
    // The range is checked against the fields, of which there are three, numbered 0 to 2.
    EXPECT_EQ(MessageOf([&] { f.file.AddIndex(7, false, 510, theNullProgress()); }),
              "Index 7 out of range; array is from 0 to 2");
    // Name isn't marked as indexed, so GetIndex refuses to build one; only AddIndex does that.
    EXPECT_EQ(MessageOf([&] { f.file.GetIndex(1, false); }),
              "Index for field 1 of file \"" + f.dir.File("t.mem") + "\" does not exist");
    // A mapped field uses its target's index.
    EXPECT_EQ(f.file.GetIndex(2, false), f.file.GetIndex(0, false));
    // An index added by hand on an unindexed field is searched and kept current.
    f.file.AddIndex(1, false, 510, theNullProgress());
    EXPECT_EQ(f.Found(1, "n2"), (std::vector<QmLong>{2}));
    // The index added by hand must take part in the upkeep, or the search below would miss record
    // 3.
    QmAppendAction(*f.Record({"30", "n3"})).PermanentCommit(f.file);
    EXPECT_EQ(f.Found(1, "n3"), (std::vector<QmLong>{3}));
}

TEST(QmFileIndexes, RemovingAnIndexDropsItsLoadedObjectToo)
{
    Fixture f(3);
    // Loads the index, so that there is an object in memory to drop besides any file.
    f.Found(1, "n1");
    f.file.RemoveIndex("Name");
    // Nothing stale is written back: the next clear writes no file for the field.
    f.file.ClearIndexes(false);
    EXPECT_FALSE(QmIOInterface::Exists(f.IndexFile(1).c_str()));
    // The field can still be searched after its index was removed.
    EXPECT_EQ(f.Found(1, "n3"), (std::vector<QmLong>{3}));
}

TEST(QmFileIndexes, ARemovedBlobIndexIsNotWrittenBack)
{
    const std::string structure = "[Field1]\r\nFieldName=Id\r\nType=I\r\nLength=4\r\nIndex=1\r\n"
                                  "[Field2]\r\nFieldName=Doc\r\nType=B\r\nLength=4\r\nIndex=1\r\n";
    Fixture f(2, structure);
    // A BLOB index can't be built without the BLOB file, so an empty one is put there before the
    // index is asked for.
    f.dir.Write("t.qmb", "");
    // Built now, so modified; an added record removes it.
    ASSERT_NE(f.file.GetIndex(1, false), nullptr);
    // The Id index is built for comparison: it goes through the same append and has to survive it.
    f.file.GetIndex(0, false);
    QmAppendAction(*f.Record({"30", ""})).PermanentCommit(f.file);
    f.file.ClearIndexes(false);
    EXPECT_FALSE(QmIOInterface::Exists(f.IndexFile(1).c_str()));
    // Only the BLOB index was dropped; the clear wrote the Id index as usual.
    EXPECT_TRUE(QmIOInterface::Exists(f.IndexFile(0).c_str()));
}

TEST(QmFileIndexes, VerifyIndexExistsCollectsTheFailuresOfEveryField)
{
    const std::string structure = "[Field1]\r\nFieldName=Id\r\nType=I\r\nLength=4\r\nIndex=1\r\n"
                                  "[Field2]\r\nFieldName=Doc\r\nType=B\r\nLength=4\r\nIndex=1\r\n";
    // No "t.qmb" is written here, so building the index for Doc has to fail.
    Fixture f(0, structure);
    // A BLOB index needs the BLOB file, which this file has not.
    const std::string message =
        MessageOf([&] { f.file.VerifyIndexExists(false, theNullProgress(), 510); });
    // The failures are gathered as text, one line for each field, and thrown together at the end,
    // hence the line break that closes the message.
    EXPECT_EQ(message, "Error in building index for Doc, error = Cannot create index on blob "
                       "field without a blob file\r\n");
    f.file.ClearIndexes(false);
    // The index for Id was built and kept although Doc failed.
    EXPECT_TRUE(QmIOInterface::Exists(f.IndexFile(0).c_str()));
}

TEST(QmFileIndexes, OpeningTruncatedDeletesTheIndexFiles)
{
    Fixture f(3);
    f.Found(0, "10");
    // Closing writes the loaded index, so the file must exist before the truncating open.
    f.file.Close();
    ASSERT_TRUE(QmIOInterface::Exists(f.IndexFile(0).c_str()));
    f.file.Open(f.dir.File("t.mem").c_str(), kReadWrite | QM_IO_TRUNCATE);
    // The truncation emptied the rows, and the index file would still list three records.
    EXPECT_FALSE(QmIOInterface::Exists(f.IndexFile(0).c_str()));
}

// ---- Copying into a new file ----

TEST(QmFileIndexes, CreateFromCopiesTheRecordsAndLeavesNoStaleIndexFiles)
{
    Fixture f(3);
    // Never opened: CreateFrom has to create the files and open the object itself. Declared after
    // the fixture, it is destroyed while the directory still exists.
    MemoryFile copy;
    const std::string name = f.dir.File("copy.mem");
    copy.CreateFrom(name.c_str(), f.file, theNullProgress(), nullptr);
    EXPECT_EQ(copy.rows, f.file.rows);
    EXPECT_EQ(copy.GetPrimaryKeyFieldCount(), 1);
    // The structure has to be copied with its field names, index marks and key count, not just the
    // records.
    EXPECT_STREQ(copy.GetField(1)->GetName(), "Name");
    EXPECT_EQ(copy.GetField(1)->GetIndexCount(), 1);
    // The copy must not leave index files made before the records arrived, as they would not match
    // the data.
    EXPECT_FALSE(QmIOInterface::Exists(f.dir.File("copy.000").c_str()));
    EXPECT_FALSE(QmIOInterface::Exists(f.dir.File("copy.001").c_str()));
    // Indexing stays off; switched on, the indexes come from the data.
    EXPECT_FALSE(copy.GetIndexingState());
    copy.SetIndexingState(true);
    QmSet result(3, false);
    const QmLong l = 20;
    // Key 20 was record 2 in the source and keeps that number in the copy.
    copy.Search(0, &l, nullptr, result, false);
    EXPECT_EQ(result.GetNextInSet(0), 2);
}

// ---- A randomized run against a plain model ----

TEST(QmFileIndexes, IndexesFollowARandomRunOfChanges)
{
    // A fixed seed makes the same sequence on every run, so a failure can be repeated.
    std::mt19937 random(5);
    Fixture f(0);
    std::map<QmLong, std::string> model;  // id -> name
    std::vector<QmLong> order;            // ids in record order
    for (int step = 0; step < 200; ++step) {
        // With 40 ids and 7 names, ids are often reused and many records share a name, so the Name
        // index has to hold several records under one key.
        const QmLong id = static_cast<QmLong>(random() % 40);
        const std::string name = "v" + std::to_string(random() % 7);
        const bool bHas = model.count(id) > 0;
        const int kind = static_cast<int>(random() % 3);
        // A step is carried out only if it fits the model: an add for an absent id, a remove or
        // update for a present one. So no commit is expected to throw.
        if (kind == 0 && !bHas) {
            QmAddAction(*f.Record({std::to_string(id), name})).PermanentCommit(f.file);
            model[id] = name;
            order.push_back(id);
        } else if (kind == 1 && bHas) {
            QmRemoveAction(*f.Record({std::to_string(id), ""})).PermanentCommit(f.file);
            model.erase(id);
            // Taking the id out moves the later ones up by one, just as the file renumbers its
            // records.
            order.erase(std::find(order.begin(), order.end(), id));
        } else if (kind == 2 && bHas) {
            // An update leaves the record in its place, so order does not change.
            QmUpdateAction(*f.Record({std::to_string(id), name})).PermanentCommit(f.file);
            model[id] = name;
        } else {
            // Nothing was changed, so the checks below, which go through all ids and names, are
            // skipped too.
            continue;
        }
        // Reached only when the step made a change. The next searches then have to work from the
        // written files.
        if (step % 50 == 0)
            f.file.ClearIndexes(false);  // through the files now and then
        for (size_t i = 0; i < order.size(); ++i) {
            const QmLong r = static_cast<QmLong>(i + 1);
            // Each id must be found at its place in order and nowhere else. ASSERT ends the run at
            // the first difference, and the step number tells where that was.
            ASSERT_EQ(f.Found(0, std::to_string(order[i])), (std::vector<QmLong>{r}))
                << "step " << step;
        }
        // Goes through all seven names, including those no record has at the moment, for which the
        // search must find nothing.
        for (int v = 0; v < 7; ++v) {
            std::vector<QmLong> expected;
            for (size_t i = 0; i < order.size(); ++i) {
                if (model[order[i]] == "v" + std::to_string(v))
                    expected.push_back(static_cast<QmLong>(i + 1));
            }
            // Position i in order is record i + 1, so expected is ascending like the result of
            // Found and the two can be compared directly.
            ASSERT_EQ(f.Found(1, "v" + std::to_string(v)), expected) << "step " << step;
        }
    }
}

}  // namespace
