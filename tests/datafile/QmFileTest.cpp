// The life of a data file over the in-memory test kind: opening and closing, the lock counts,
// the old-style transaction, listeners, checkpoints, destruction, and the companion files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MemoryFile.h"
#include "datafile/QmFileCheckPoint.h"
#include "datafile/QmFileTypeRegistry.h"
#include "datafile/QmTransactionListener.h"
#include "datafile/QmTransactionOld.h"
#include "foundation/QmBlob.h"
#include "foundation/QmIniFile.h"
#include "foundation/QmIniSection.h"
#include "foundation/QmNullProgress.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

using memkind::MemoryFile;
using memkind::Row;

namespace {

// Registered during static initialization, before any test runs. GoogleTest takes ownership of the
// environment, so nothing here deletes it; the constant only gives the call something to
// initialize.
const auto* const kSetUp = ::testing::AddGlobalTestEnvironment(new memkind::LibrarySetUp);

constexpr int kReadWrite = QM_IO_READ | QM_IO_WRITE;

// Four fields: Id (I), Name (A), Flag (L), Score (N).
const char* const kFourFields = "[Field1]\r\nFieldName=Id\r\nType=I\r\nLength=4\r\n"
                                "[Field2]\r\nFieldName=Name\r\nType=A\r\nLength=8\r\n"
                                "[Field3]\r\nFieldName=Flag\r\nType=L\r\nLength=1\r\n"
                                "[Field4]\r\nFieldName=Score\r\nType=N\r\nLength=8\r\n";

// Writes the structure file beside an empty data file and returns the path of the data file. The
// records come from MemoryFile::rows, not from the .mem file, so a test that needs bytes in the
// .mem file writes them after this call, as the copy and rename tests do.
std::string MakeFile(const TestDir& dir, const std::string& name,
                     const std::string& structure = kFourFields)
{
    dir.Write(name + ".qms", structure);
    return dir.Write(name + ".mem", "");
}

// Notes every notification as a word; a hook may run inside FLDestroy.
class Journal : public QmFileListener {
public:
    // Tests compare the whole vector, so an extra, missing or misplaced notification fails them.
    // Many clear it after Open to drop the "Close" and "Open" that an opening notes.
    std::vector<std::string> seen;
    std::function<void(QmFile*)> onDestroy;
    // Runs after "Begun" is noted and may throw, which lets a test make BeginTransaction fail
    // halfway.
    std::function<void()> onTransactionBegun;

    void FLActivate(QmFile*) override { seen.push_back("Activate"); }
    void FLDeactivate(QmFile*) override { seen.push_back("Deactivate"); }
    void FLClose(QmFile*) override { seen.push_back("Close"); }
    void FLOpen(QmFile*) override { seen.push_back("Open"); }
    void FLRefresh(QmFile*) override { seen.push_back("Refresh"); }
    // The number is the lock flag passed by the file: a QM_READ_LOCK shows as "Lock 256" and a
    // QM_WRITE_LOCK as "Lock 512".
    void FLLock(QmFile*, int f) override { seen.push_back("Lock " + std::to_string(f)); }
    void FLUnlock(QmFile*, int f) override { seen.push_back("Unlock " + std::to_string(f)); }
    void FLTransactionBegun(QmFile*) override
    {
        seen.push_back("Begun");
        if (onTransactionBegun)
            onTransactionBegun();
    }
    void FLTransactionEnded(QmFile*) override { seen.push_back("Ended"); }
    // The word is noted before the hook runs, so a hook that throws still leaves its trace.
    void FLDestroy(QmFile* pFile) override
    {
        seen.push_back("Destroy");
        if (onDestroy)
            onDestroy(pFile);
    }
    void FLRecordAdded(QmFile*, QmLong n, QmFileRecord*) override
    {
        seen.push_back("Added " + std::to_string(n));
    }
};

TEST(QmFile, ClosedUntilOpened)
{
    // The factory hands over a file that was never opened. The getters below must answer with
    // empty values instead of failing.
    std::unique_ptr<QmFile> pFile(memkind::theMemoryFileType().CreateFileObject());
    EXPECT_STREQ(pFile->GetFileName(), "");
    EXPECT_EQ(pFile->GetNumFields(), 0);
    EXPECT_EQ(pFile->GetCurrentRecord(), nullptr);
    EXPECT_STREQ(pFile->GetTypeExtension(), ".mem");
    EXPECT_STREQ(pFile->GetTypeDescription(), "Memory test file");
    // With no records there is nothing to divide, and the answer is 1.0 rather than 0.
    EXPECT_DOUBLE_EQ(pFile->GetFractionUsed(), 1.0);
    // The test kind creates files; the base refuses.
    EXPECT_EQ(MessageOf([&] { pFile->QmFile::Create("/x/new.mem", nullptr, 0, false); }),
              "This driver can not create a new file.");
    EXPECT_EQ(MessageOf([&] { pFile->Empty(); }), "Empty function not supported");
}

TEST(QmFile, OpenFinishSelectsEveryRecordAndGoesToTheFirst)
{
    TestDir dir;
    const std::string path = MakeFile(dir, "people");
    MemoryFile file;
    // The rows must be in place before Open, because Open sizes both record sets from them.
    file.rows = {{"1", "ann"}, {"2", "bob"}, {"3", "cy"}};
    Journal journal;
    // Attached before Open so that the journal also hears the notifications of the opening itself.
    file.AddActionListener(&journal);
    file.Open(path.c_str(), QM_IO_READ);
    EXPECT_STREQ(file.GetFileName(), path.c_str());
    EXPECT_STREQ(file.GetBaseName(), "people");
    EXPECT_STREQ(file.GetTypeExtension(), ".mem");
    EXPECT_EQ(file.GetFirstRecordSet().GetRecordCount(), 3);
    EXPECT_EQ(file.GetFirstRecordSet().GetSelectedCount(), 3);
    EXPECT_EQ(file.GetSecondRecordSet().GetSelectedCount(), 3);
    EXPECT_EQ(file.GetCurrentRecordNumber(), 1);
    ASSERT_NE(file.GetSecondRecord(), nullptr);
    char name[16];
    // Field indexes start at 0, so index 1 is Name and Id is index 0.
    file.GetCurrentRecord()->GetAlpha(1, name, sizeof name, true);
    EXPECT_STREQ(name, "ann");
    // Opening closes first.
    EXPECT_EQ(journal.seen, (std::vector<std::string>{"Close", "Open"}));

    // The first selected record, not record 1.
    file.GetFirstRecordSet().SelectRecord(1, false);
    // Record 1 was just deselected, leaving 2 and 3, so the first selected record is 2.
    EXPECT_EQ(file.GotoFirstRecord(), 2);
    file.GetFirstRecordSet().ClearAllRecords();
    // Record numbers start at 1; 0 means that the selection is empty and there is no record to go
    // to.
    EXPECT_EQ(file.GotoFirstRecord(), 0);
}

TEST(QmFile, CloseForgetsTheOpenFileAndEndsItsTransaction)
{
    TestDir dir;
    MemoryFile file;
    Journal journal;
    file.AddActionListener(&journal);
    // The structure sets a title, a key count and a category, and the open adds a password, so
    // that each value checked after the close was something else before it.
    file.Open(MakeFile(dir, "p",
                       "[FileInfo]\r\nTitle=T\r\nPrimaryKeyFields=2\r\nCategory1=C\r\n" +
                           std::string(kFourFields))
                  .c_str(),
              QM_IO_READ, "pw");
    file.Lock(QM_READ_LOCK);
    file.OpenBlobFile(dir.File("p.mem").c_str(), kReadWrite | QM_IO_CREATE);
    // An exclusive transaction would be refused here because of the read lock; one begun with
    // false is not. The returned pointer can be dropped, since Close ends the transaction.
    file.BeginTransaction(false);
    journal.seen.clear();
    file.Close();
    // The transaction ends before the close is announced. No "Unlock 256" appears although a read
    // lock was held: Close sets the count to 0 without telling the listeners.
    EXPECT_EQ(journal.seen, (std::vector<std::string>{"Ended", "Close"}));
    EXPECT_FALSE(file.IsTransactionInProcess());
    EXPECT_STREQ(file.GetFileName(), "");
    EXPECT_STREQ(file.GetTitle(), "");
    EXPECT_STREQ(file.GetPassword(), "");
    EXPECT_EQ(file.GetNumFields(), 0);
    EXPECT_EQ(file.GetNumCategories(), 0);
    EXPECT_EQ(file.GetSharedLockCount(), 0);
    EXPECT_EQ(file.GetCurrentRecord(), nullptr);
    // The primary-key count survives a close.
    EXPECT_EQ(file.GetPrimaryKeyFieldCount(), 2);
}

TEST(QmFile, ATruncatingOpenDeletesTheIndexFiles)
{
    TestDir dir;
    const std::string path = MakeFile(dir, "t");
    for (const char* ext : {"t.000", "t.003", "t.004"})
        dir.Write(ext, "index");
    MemoryFile file;
    // A plain writing open leaves the index files alone; only the truncating open below removes
    // them.
    file.Open(path.c_str(), kReadWrite);
    EXPECT_TRUE(std::filesystem::exists(dir.File("t.000")));
    // Index files are numbered by field from 000. Four fields give 000 to 003, so t.000 and t.003
    // go and t.004 lies outside the range.
    file.Open(path.c_str(), kReadWrite | QM_IO_CREATE | QM_IO_TRUNCATE);
    EXPECT_FALSE(std::filesystem::exists(dir.File("t.000")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("t.003")));
    // Not an index of one of the four fields.
    EXPECT_TRUE(std::filesystem::exists(dir.File("t.004")));
}

TEST(QmFile, SharedLockCounts)
{
    TestDir dir;
    MemoryFile file;
    Journal journal;
    file.AddActionListener(&journal);
    file.Open(MakeFile(dir, "l").c_str(), QM_IO_READ);
    journal.seen.clear();
    file.Lock(QM_READ_LOCK);
    file.Lock(QM_READ_LOCK);
    EXPECT_EQ(file.GetSharedLockCount(), 2);
    // One shared lock is enough to refuse an exclusive transaction. The refusal comes before
    // anything is locked or announced, as the journal below shows.
    EXPECT_EQ(MessageOf([&] { file.BeginTransaction(true); }),
              "File is under a shared lock; no writes are allowed.");
    // Unlock returns true when no lock of that kind is left: from 2 to 1 gives false, from 1 to 0
    // gives true. A further call at 0 also gives true and leaves the count at 0 instead of going
    // negative.
    EXPECT_FALSE(file.Unlock(QM_READ_LOCK));
    EXPECT_TRUE(file.Unlock(QM_READ_LOCK));
    EXPECT_TRUE(file.Unlock(QM_READ_LOCK));
    EXPECT_EQ(file.GetSharedLockCount(), 0);
    // Three unlocks but two "Unlock" words: the call that found no lock told nobody.
    EXPECT_EQ(journal.seen,
              (std::vector<std::string>{"Lock 256", "Lock 256", "Unlock 256", "Unlock 256"}));
    // With the shared locks gone the same call succeeds. It takes one exclusive lock, which
    // EndTransaction gives back.
    QmTransactionOld* pTransaction = file.BeginTransaction(true);
    EXPECT_EQ(file.GetExclusiveLockCount(), 1);
    file.EndTransaction(pTransaction);
    EXPECT_EQ(file.GetExclusiveLockCount(), 0);
}

TEST(QmFile, TheLastExclusiveUnlockWakesTheListeners)
{
    TestDir dir;
    MemoryFile file;
    Journal journal;
    file.AddActionListener(&journal);
    file.Open(MakeFile(dir, "l").c_str(), QM_IO_READ);
    file.Lock(QM_WRITE_LOCK);
    file.Lock(QM_WRITE_LOCK);
    // Suspends the listeners without a "Deactivate", as an owner of the file may do while it
    // writes.
    file.DeactivateListeners(false);
    journal.seen.clear();
    // One exclusive lock remains, so the listeners stay suspended and hear nothing of this unlock.
    EXPECT_FALSE(file.Unlock(QM_WRITE_LOCK));
    EXPECT_TRUE(journal.seen.empty());
    EXPECT_TRUE(file.Unlock(QM_WRITE_LOCK));
    EXPECT_FALSE(file.GetListeners().GetIsSuspended());
    // The last unlock wakes the listeners itself, with no call of ActivateListeners. "Refresh"
    // comes before "Unlock 512", so they are told to read again before they learn that the lock is
    // gone.
    EXPECT_EQ(journal.seen, (std::vector<std::string>{"Refresh", "Unlock 512"}));
}

TEST(QmFile, ListenersAreSuspendedAndWokenWithOrWithoutNotice)
{
    MemoryFile file;
    Journal journal;
    file.AddActionListener(&journal);
    file.DeactivateListeners(true);
    file.DeactivateListeners(true);
    // A notification sent during a suspension is dropped, not kept for later: "Open" does not
    // appear after the waking either.
    file.GetListeners().FLOpen(&file);
    file.ActivateListeners(true);
    file.ActivateListeners(true);
    // Two calls each way leave one word each way; repeating a call adds no second notice.
    EXPECT_EQ(journal.seen, (std::vector<std::string>{"Deactivate", "Activate"}));
    file.RemoveActionListener(&journal);
    // The file's list held the one reference, and removing the listener released it.
    EXPECT_EQ(journal.GetReferenceCount(), 0);
}

TEST(QmFile, OneOldStyleTransactionAtATime)
{
    TestDir dir;
    MemoryFile file;
    Journal journal;
    file.AddActionListener(&journal);
    file.Open(MakeFile(dir, "t").c_str(), QM_IO_READ);
    journal.seen.clear();
    QmTransactionOld* pTransaction = file.BeginTransaction(true);
    ASSERT_NE(pTransaction, nullptr);
    EXPECT_EQ(&pTransaction->GetFile(), &file);
    EXPECT_TRUE(file.IsTransactionInProcess());
    EXPECT_EQ(MessageOf([&] { file.BeginTransaction(false); }),
              "Transaction already in process.  Only one transaction allowed at a time.");
    // This kind is made without a file. It stands for a transaction of somebody else, which a file
    // only joins.
    QmDatabaseTransactionOld other;
    // Ending a transaction other than the attached one is refused and leaves the attached one
    // running, so that it can still be ended below.
    EXPECT_EQ(MessageOf([&] { file.EndTransaction(&other); }), "No transaction in process.");
    file.RegisterTransaction(&other);  // nothing: one is attached
    file.EndTransaction(pTransaction);
    EXPECT_FALSE(file.IsTransactionInProcess());
    // The lock is taken before "Begun" and released before "Ended". The refused calls and the
    // ignored registration in between left no words.
    EXPECT_EQ(journal.seen,
              (std::vector<std::string>{"Lock 512", "Begun", "Refresh", "Unlock 512", "Ended"}));
    // Naming the right file is not enough: this transaction was made directly and never attached,
    // so the file does not accept it as its own.
    QmTransactionOld stray(file);
    EXPECT_EQ(MessageOf([&] { file.EndTransaction(&stray); }), "No transaction in process.");

    // A registered transaction stays its maker's.
    journal.seen.clear();
    // Registering takes no exclusive lock, which is why no "Lock 512" or "Unlock 512" appears in
    // the journal below.
    file.RegisterTransaction(&other);
    EXPECT_TRUE(file.IsTransactionInProcess());
    // Ending a registered transaction only detaches it. It lives on the stack here and is used
    // again below, so the file must not delete it.
    file.EndTransaction(&other);
    EXPECT_EQ(journal.seen, (std::vector<std::string>{"Begun", "Ended"}));
    // A shared lock refuses a registration even though that takes no lock of its own, while
    // BeginTransaction(false) is let through in the same state.
    file.Lock(QM_READ_LOCK);
    EXPECT_EQ(MessageOf([&] { file.RegisterTransaction(&other); }),
              "File is under a shared lock; no writes are allowed.");
}

TEST(QmFile, AFailedBeginLeavesNoTransactionAndNoLock)
{
    TestDir dir;
    MemoryFile file;
    Journal journal;
    file.AddActionListener(&journal);
    file.Open(MakeFile(dir, "t").c_str(), QM_IO_READ);
    // The hook throws from inside the "Begun" notification, when the exclusive lock is already
    // taken and the transaction attached. BeginTransaction must undo both before the exception
    // leaves it.
    journal.onTransactionBegun = [] { GenerateException("listener down", "T"); };
    QmException e = Caught([&] { file.BeginTransaction(true); });
    EXPECT_STREQ(e.GetMessageText(), "listener down");
    EXPECT_FALSE(file.IsTransactionInProcess());
    EXPECT_EQ(file.GetExclusiveLockCount(), 0);
    QmDatabaseTransactionOld other;
    // Registration notifies the same way, so it must detach the transaction again when a listener
    // throws.
    EXPECT_EQ(MessageOf([&] { file.RegisterTransaction(&other); }), "listener down");
    EXPECT_FALSE(file.IsTransactionInProcess());
    journal.onTransactionBegun = nullptr;
    // A full begin and end now works, which it could not if the failed attempts had left a
    // transaction attached.
    file.EndTransaction(file.BeginTransaction(true));
    EXPECT_EQ(file.GetExclusiveLockCount(), 0);
}

// Notes the global transaction listener's notifications.
class TransactionJournal : public QmTransactionListener {
public:
    std::vector<std::string> seen;
    void TLTransactionBegun(QmTransaction*) override { seen.push_back("Begun"); }
    void TLFileEntered(QmTransaction*, QmFile*) override { seen.push_back("Entered"); }
    // The flag tells whether the transaction had been committed when the file left it.
    void TLFileLeft(QmTransaction*, QmFile*, bool b) override
    {
        seen.push_back(b ? "Left committed" : "Left");
    }
    void TLTransactionEnded(QmTransaction*) override { seen.push_back("Ended"); }
};

TEST(QmFile, OldStyleTransactionsTellTheGlobalListener)
{
    TestDir dir;
    MemoryFile file;
    file.Open(MakeFile(dir, "t").c_str(), QM_IO_READ);
    TransactionJournal journal;
    // The global listener outlives this test while the journal is on the stack, so the journal
    // must be unregistered before the test returns.
    theTransactionListener().Register(0, &journal);
    QmTransactionOld* pTransaction = file.BeginTransaction(false);
    pTransaction->Commit();
    file.EndTransaction(pTransaction);
    theTransactionListener().Unregister(&journal);
    // The file enters after the transaction has begun and leaves before it ends. Without the
    // Commit call the third word would be "Left".
    EXPECT_EQ(journal.seen,
              (std::vector<std::string>{"Begun", "Entered", "Left committed", "Ended"}));
    QmDatabaseTransactionOld database;
    QmException e = Caught([&] { database.Rollback(); });
    EXPECT_STREQ(e.GetMessageText(), "Old-style transactions cannot be rolled back");
    EXPECT_EQ(e.GetAlarmLevel(), 3);
}

TEST(QmFile, OldStyleCommitWithProgressReportsOneStep)
{
    struct Steps : QmNullProgress {
        std::vector<QmLong> positions;
        // Keeps the value of the last call, so the check below is about the state in which the
        // commit leaves the progress.
        bool subrange = false;
        void SetPosition(QmLong l) override { positions.push_back(l); }
        void SetSubrangeActive(bool b) override { subrange = b; }
    } progress;
    QmDatabaseTransactionOld transaction;
    // The transaction has no files, yet the progress still gets its start and its end, 0 and then
    // 1.
    transaction.Commit(progress);
    EXPECT_EQ(progress.positions, (std::vector<QmLong>{0, 1}));
    EXPECT_TRUE(progress.subrange);
}

TEST(QmFile, LoggedTransactionsNeedALog)
{
    TestDir dir;
    MemoryFile file;
    // A file never opened and a file opened for reading refuse with the same text, since neither
    // has a log.
    EXPECT_EQ(MessageOf([&] { file.StartTransaction(1, "x"); }),
              "New transactions require the ability to create a log file");
    file.Open(MakeFile(dir, "t").c_str(), QM_IO_READ);
    EXPECT_EQ(MessageOf([&] { file.StartTransaction(1, "x"); }),
              "New transactions require the ability to create a log file");
    EXPECT_EQ(MessageOf([&] { file.GetTransactionLog(); }),
              "No transaction log available; file is either not open or read-only.");
}

TEST(QmFile, RefreshFollowsTheDataAndTellsTheListeners)
{
    TestDir dir;
    MemoryFile file;
    Journal journal;
    file.AddActionListener(&journal);
    file.rows = {{"1"}, {"2"}};
    file.Open(MakeFile(dir, "r").c_str(), QM_IO_READ);
    // Makes the selection differ from the full set, so that the refresh below can be seen to
    // replace it.
    file.GetFirstRecordSet().SelectRecord(1, false);
    // Adds a row without a notification and without resizing the record sets, as if the data had
    // been changed from elsewhere.
    file.RawAppend({"3"});
    journal.seen.clear();
    // The count went from 2 to 3, so both sets are resized with every record selected and the file
    // goes back to record 1. The earlier deselection of record 1 is lost.
    file.Refresh();
    EXPECT_EQ(file.GetFirstRecordSet().GetRecordCount(), 3);
    EXPECT_EQ(file.GetFirstRecordSet().GetSelectedCount(), 3);
    EXPECT_EQ(file.GetSecondRecordSet().GetRecordCount(), 3);
    EXPECT_EQ(file.GetCurrentRecordNumber(), 1);
    EXPECT_EQ(journal.seen, (std::vector<std::string>{"Refresh"}));
    // Same count: the selection stays.
    file.GetFirstRecordSet().SelectRecord(1, false);
    file.Refresh();
    EXPECT_EQ(file.GetFirstRecordSet().GetSelectedCount(), 2);
    // Record 1 stays deselected this time, so the refresh lands on the first selected record, 2.
    EXPECT_EQ(file.GetCurrentRecordNumber(), 2);
}

// ---- Checkpoints ----

class CheckPoints : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = MakeFile(dir, "c");
        file.rows = {{"1"}, {"2"}, {"3"}};
        file.Open(path.c_str(), QM_IO_READ);
        // Records 1 and 3 stay selected. The count of 2 tells this selection from the 3 that
        // AllRecords gives.
        file.GetFirstRecordSet().SelectRecord(2, false);
    }
    // Declared before the file, so it is destroyed after it. Checkpoints made in a test body go
    // before either.
    TestDir dir;
    std::string path;
    MemoryFile file;
};

TEST_F(CheckPoints, RestoreBringsBackTheSavedSelection)
{
    std::unique_ptr<QmFileCheckPoint> pCheck(file.GetFileCheckPoint());
    EXPECT_FALSE(pCheck->IsExpired());
    // The one reference is that of the file's listener list; the checkpoint listens for events
    // that would make its selection wrong.
    EXPECT_EQ(pCheck->GetReferenceCount(), 1);
    // From here to AllRecords nothing can renumber a record, so the checkpoint must stay valid.
    // The transaction is begun with false on purpose: ending an exclusive one sends "Refresh",
    // which expires checkpoints.
    file.GotoRecord(3);
    file.Lock(QM_READ_LOCK);
    file.Unlock(QM_READ_LOCK);
    file.EndTransaction(file.BeginTransaction(false));
    file.GetListeners().FLRecordReplaced(&file, 1, nullptr, 1, nullptr, true, true);
    file.GetFirstRecordSet().AllRecords();
    pCheck->Restore();
    EXPECT_EQ(file.GetFirstRecordSet().GetSelectedCount(), 2);
    file.GetFirstRecordSet().AllRecords();
    // The checkpoint can be used more than once, and the file's own call does the same as Restore.
    // Record 2 is again the first one not in the set.
    file.RestoreCheckPoint(pCheck.get());
    EXPECT_EQ(file.GetFirstRecordSet().GetNextNotInSet(0), 2);
}

TEST_F(CheckPoints, EventsThatMayRenumberExpireThem)
{
    // The first three events act on the file. The last three only send the notification and leave
    // the data as it is, so it is the notification alone that expires the checkpoint.
    const std::vector<std::pair<const char*, std::function<void()>>> events = {
        {"close", [&] { file.Close(); }},
        {"open", [&] { file.Open(path.c_str(), QM_IO_READ); }},
        {"refresh", [&] { file.Refresh(); }},
        {"added", [&] { file.GetListeners().FLRecordAdded(&file, 4, nullptr); }},
        {"removed", [&] { file.GetListeners().FLRecordRemoved(&file, 1, nullptr); }},
        {"changed", [&] { file.GetListeners().FLRecordChanged(&file, 1, nullptr, 1, nullptr); }},
    };
    for (const auto& event : events) {
        // The close event leaves the file shut for the next round. It must be opened before the
        // checkpoint is made, because an opening expires checkpoints.
        if (!file.dataOpen)
            file.Open(path.c_str(), QM_IO_READ);
        std::unique_ptr<QmFileCheckPoint> pCheck(file.GetFileCheckPoint());
        event.second();
        EXPECT_TRUE(pCheck->IsExpired()) << event.first;
        // An expired checkpoint has left the listener list, so the file no longer holds a
        // reference to it.
        EXPECT_EQ(pCheck->GetReferenceCount(), 0) << event.first;
        EXPECT_EQ(MessageOf([&] { pCheck->Restore(); }),
                  "Cannot restore file state from an expired checkpoint.")
            << event.first;
    }
}

TEST_F(CheckPoints, ARawAppendIsFoundAtRestore)
{
    std::unique_ptr<QmFileCheckPoint> pCheck(file.GetFileCheckPoint());
    // No listener hears of this, so the checkpoint does not expire. Restore itself compares the
    // counts, 3 saved against 4 in the file.
    file.RawAppend({"4"});
    EXPECT_EQ(MessageOf([&] { pCheck->Restore(); }),
              "Checkpoint had 3 records in set, but file contains 4 records");
    EXPECT_EQ(file.GetFirstRecordSet().GetRecordCount(), 4);
    // The failed restore does not bring the old selection back: the set has the new size of 4 and
    // nothing selected.
    EXPECT_EQ(file.GetFirstRecordSet().GetSelectedCount(), 0);
}

TEST_F(CheckPoints, ClonesKeepTheStateOfTheOriginal)
{
    std::unique_ptr<QmFileCheckPoint> pLive(file.GetFileCheckPoint());
    std::unique_ptr<QmFileCheckPoint> pLiveClone(pLive->Clone());
    EXPECT_FALSE(pLiveClone->IsExpired());
    // A clone of a live checkpoint joins the listener list on its own, next to the original, so it
    // expires by itself when an event comes.
    EXPECT_EQ(file.GetListeners().GetMemberCount(), 2);
    QmSet saved;
    pLiveClone->GetRecordSet(saved);
    EXPECT_EQ(saved.GetSelectedCount(), 2);
    // One refresh expires both, and both leave the list while the file is still walking through
    // its listeners.
    file.Refresh();
    EXPECT_EQ(file.GetListeners().GetMemberCount(), 0);
    std::unique_ptr<QmFileCheckPoint> pExpiredClone(pLive->Clone());
    EXPECT_TRUE(pExpiredClone->IsExpired());
    // A clone of an expired checkpoint must not join the list, since there is no valid state left
    // to guard.
    EXPECT_EQ(pExpiredClone->GetReferenceCount(), 0);
}

TEST_F(CheckPoints, ACheckPointMayOutliveItsFile)
{
    // One file tells its checkpoint of its end, the other has its listeners suspended.
    for (bool bSuspended : {false, true}) {
        auto pFile = std::make_unique<MemoryFile>();
        pFile->rows = {{"1"}};
        pFile->Open(path.c_str(), QM_IO_READ);
        std::unique_ptr<QmFileCheckPoint> pCheck(pFile->GetFileCheckPoint());
        // Suspended listeners hear no notifications, so in this round the checkpoint must learn of
        // the file's end in another way.
        if (bSuspended)
            pFile->DeactivateListeners(false);
        pFile.reset();
        // Nothing below touches the file that is gone (the sanitizer build checks).
        EXPECT_TRUE(pCheck->IsExpired());
        EXPECT_EQ(pCheck->GetFile(), nullptr);
        EXPECT_EQ(pCheck->GetReferenceCount(), 0);
        EXPECT_EQ(MessageOf([&] { pCheck->Restore(); }),
                  "Cannot restore file state from an expired checkpoint.");
        // Cloning must cope with the null file pointer: there is no listener list left to join.
        std::unique_ptr<QmFileCheckPoint> pClone(pCheck->Clone());
        EXPECT_TRUE(pClone->IsExpired());
    }
}

TEST_F(CheckPoints, DestroyingALiveCheckPointLeavesTheListeners)
{
    {
        std::unique_ptr<QmFileCheckPoint> pCheck(file.GetFileCheckPoint());
        EXPECT_EQ(file.GetListeners().GetMemberCount(), 1);
    }
    // The checkpoint's destructor took it off the list; otherwise the file would keep a pointer to
    // a dead object.
    EXPECT_EQ(file.GetListeners().GetMemberCount(), 0);
}

// ---- Destruction ----

TEST(QmFile, ListenersHearTheDestructionWhileTheFileIsWhole)
{
    TestDir dir;
    // Declared outside the block so that it outlives the file and can be read after the file's
    // destructor has run.
    Journal journal;
    // A value that no file reports, so that a hook which never ran is noticed below.
    QmLong lRecordsSeen = -1;
    bool bDataOpenSeen = false;
    {
        MemoryFile file;
        file.rows = {{"1"}, {"2"}};
        file.Open(MakeFile(dir, "d").c_str(), QM_IO_READ);
        file.AddActionListener(&journal);
        // The cast is valid because EndLife runs while the object is still a whole MemoryFile. In
        // a base class destructor the derived members, and with them the rows, would already be
        // gone.
        journal.onDestroy = [&](QmFile* pFile) {
            lRecordsSeen = pFile->GetNumRecords();
            bDataOpenSeen = static_cast<MemoryFile*>(pFile)->dataOpen;
        };
        // Called by hand first, so that the state after it can be checked and the destructor at
        // the end of the block has to find the work already done.
        file.EndLife();
        EXPECT_EQ(file.GetNumFields(), 0);
        EXPECT_FALSE(file.dataOpen);
    }
    EXPECT_EQ(lRecordsSeen, 2);
    EXPECT_TRUE(bDataOpenSeen);
    // One FLDestroy, then the kind's Close; the destructor does not repeat them.
    EXPECT_EQ(journal.seen, (std::vector<std::string>{"Destroy", "Close"}));
    EXPECT_EQ(journal.GetReferenceCount(), 0);
}

TEST(QmFile, AListenerDestroyedFirstLeavesTheFile)
{
    MemoryFile file;
    {
        Journal journal;
        file.AddActionListener(&journal);
    }
    EXPECT_EQ(file.GetListeners().GetMemberCount(), 0);
    // Would call into the dead journal if its destructor had left it on the list.
    file.GetListeners().FLOpen(&file);
}

// ---- Companion files ----

TEST(QmFile, CopyTakesTheCompanionFiles)
{
    TestDir dir;
    const std::string path = MakeFile(
        dir, "src", "[FileInfo]\r\nFileName=src.mem\r\nTitle=S\r\n" + std::string(kFourFields));
    dir.Write("src.mem", "data");
    // Only two of the four possible index files exist. Copy skips the missing ones without an
    // error and does not make empty ones in their place.
    dir.Write("src.000", "i0");
    dir.Write("src.003", "i3");
    dir.Write("src.qmb", "blob");
    MemoryFile file;
    file.Open(path.c_str(), QM_IO_READ);
    const std::string src = dir.File("src");
    const std::string dst = dir.File("dst");
    // The target comes first, then the source, both without an extension. The two flags choose the
    // structure and the data with its companions.
    file.Copy(dst.c_str(), src.c_str(), nullptr, true, true);
    EXPECT_EQ(TestDir::Read(dir.File("dst.mem")), "data");
    EXPECT_EQ(TestDir::Read(dir.File("dst.000")), "i0");
    EXPECT_EQ(TestDir::Read(dir.File("dst.003")), "i3");
    EXPECT_FALSE(std::filesystem::exists(dir.File("dst.001")));
    EXPECT_EQ(TestDir::Read(dir.File("dst.qmb")), "blob");
    QmIniFile ini(dir.File("dst.qms").c_str(), true, false, QM_IO_READ);
    // The structure names its data file, so a plain copy would still point to src.mem. Copy
    // rewrites this entry and leaves the others, such as the title, as they were.
    EXPECT_STREQ(ini.GetSection("FileInfo")->GetString("FileName", ""), "dst.mem");
    EXPECT_STREQ(ini.GetSection("FileInfo")->GetString("Title", ""), "S");

    // Structure only.
    const std::string only = dir.File("only");
    file.Copy(only.c_str(), src.c_str(), nullptr, true, false);
    EXPECT_TRUE(std::filesystem::exists(dir.File("only.qms")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("only.mem")));
}

TEST(QmFile, RenameMovesDataStructureBlobAndIndexFiles)
{
    TestDir dir;
    const std::string path = MakeFile(dir, "old");
    dir.Write("old.mem", "data");
    dir.Write("old.qmb", "blob");
    dir.Write("old.001", "i1");
    // An index of an earlier file under the new name. There is no old.002 to replace it, so Rename
    // must delete it, or it would pass for an index of the moved data.
    dir.Write("new.002", "stale");
    MemoryFile file;
    const std::string from = dir.File("old");
    const std::string to = dir.File("new");
    // The target comes first here as well. The password is refused before anything is moved, so
    // old.mem is still there afterwards.
    EXPECT_EQ(MessageOf([&] { file.Rename(to.c_str(), from.c_str(), "pw"); }),
              "QmFile's Rename can not handle passwords");
    EXPECT_TRUE(std::filesystem::exists(dir.File("old.mem")));
    file.Rename(to.c_str(), from.c_str(), nullptr);
    for (const char* gone : {"old.mem", "old.qms", "old.qmb", "old.001", "new.002"})
        EXPECT_FALSE(std::filesystem::exists(dir.File(gone))) << gone;
    EXPECT_EQ(TestDir::Read(dir.File("new.mem")), "data");
    EXPECT_EQ(TestDir::Read(dir.File("new.qmb")), "blob");
    EXPECT_EQ(TestDir::Read(dir.File("new.001")), "i1");
    EXPECT_TRUE(std::filesystem::exists(dir.File("new.qms")));
    // Onto itself nothing moves and nothing is lost.
    file.Rename(to.c_str(), to.c_str(), "");
    // Clearing the target's index files first, as happened to new.002 above, would here delete the
    // source's own.
    EXPECT_EQ(TestDir::Read(dir.File("new.001")), "i1");
}

TEST(QmFile, DeleteFileTakesTheCompanionFiles)
{
    TestDir dir;
    MemoryFile file;
    // Without a structure file: index numbers 000 to 499.
    for (const char* name : {"x.mem", "x.000", "x.499", "x.500", "x.qmb", "x.qlg"})
        dir.Write(name, "-");
    // The two flags choose the structure and the data with its companions, as in Copy. Without a
    // structure the number of fields is unknown, so a fixed range is tried, and x.500 lies just
    // past it.
    file.DeleteFile(dir.File("x").c_str(), nullptr, true, true);
    for (const char* gone : {"x.mem", "x.000", "x.499", "x.qmb", "x.qlg"})
        EXPECT_FALSE(std::filesystem::exists(dir.File(gone))) << gone;
    EXPECT_TRUE(std::filesystem::exists(dir.File("x.500")));

    // With one: its fields' index numbers; data only keeps the structure.
    MakeFile(dir, "y", "[FileInfo]\r\nNumberOfFields=2\r\n");
    for (const char* name : {"y.000", "y.001", "y.002"})
        dir.Write(name, "-");
    // Two fields give the index numbers 000 and 001, so y.002 is not taken for an index of this
    // file and stays.
    file.DeleteFile(dir.File("y").c_str(), nullptr, false, true);
    EXPECT_FALSE(std::filesystem::exists(dir.File("y.001")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("y.002")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("y.mem")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("y.qms")));
    file.DeleteFile(dir.File("y").c_str(), nullptr, true, false);
    EXPECT_FALSE(std::filesystem::exists(dir.File("y.qms")));
}

TEST(QmFile, BlobFileHooks)
{
    TestDir dir;
    MemoryFile file;
    // Both hooks must pass quietly when no blob file is open, as well as after the opening below.
    file.DelayExternalUpdates();
    file.PerformExternalUpdates();
    // The name given is that of the data file; the blob file takes the same base name with the
    // extension .qmb.
    file.OpenBlobFile(dir.File("b.mem").c_str(), kReadWrite | QM_IO_CREATE);
    file.DelayExternalUpdates();
    file.PerformExternalUpdates();
    EXPECT_TRUE(std::filesystem::exists(dir.File("b.qmb")));
}

// ---- A random run of locks and transactions against a plain model ----

TEST(QmFile, LocksAndTransactionsAgainstAModel)
{
    TestDir dir;
    MemoryFile file;
    file.Open(MakeFile(dir, "m").c_str(), QM_IO_READ);
    // The fixed seed gives the same run each time, so a failing step number can be reached again.
    // Plain remainders are used because the library's distributions may differ between platforms.
    std::mt19937 random(5);
    int shared = 0, exclusive = 0;
    QmTransactionOld* pTransaction = nullptr;
    bool transactionExclusive = false;
    for (int step = 0; step < 4000; ++step) {
        switch (random() % 6) {
        case 0:
            file.Lock(QM_READ_LOCK);
            ++shared;
            break;
        case 1:
            file.Lock(QM_WRITE_LOCK);
            ++exclusive;
            break;
        case 2: {
            const bool bDone = file.Unlock(QM_READ_LOCK);
            if (shared > 0)
                --shared;
            // Also holds when nothing was locked: the model stays at 0 and Unlock must still
            // return true.
            ASSERT_EQ(bDone, shared == 0);
            break;
        }
        case 3: {
            // This may release the lock that the running exclusive transaction took, since the
            // file counts its exclusive locks without regard to their owner.
            const bool bDone = file.Unlock(QM_WRITE_LOCK);
            if (exclusive > 0)
                --exclusive;
            ASSERT_EQ(bDone, exclusive == 0);
            break;
        }
        case 4: {
            const bool bExclusive = random() % 2 == 0;
            const std::string message = MessageOf([&] {
                QmTransactionOld* p = file.BeginTransaction(bExclusive);
                // Reached only if BeginTransaction returned, so a refusal leaves the pointer, and
                // with it the model, as it was.
                pTransaction = p;
            });
            // There are three outcomes. A success is entered in the model; a refusal with no
            // transaction running must come from a shared lock; a refusal with one running is
            // expected and changes nothing.
            if (pTransaction && message == "(no exception)") {
                transactionExclusive = bExclusive;
                if (bExclusive)
                    ++exclusive;
            } else if (!pTransaction) {
                ASSERT_TRUE(bExclusive && shared > 0) << message;
            }
            break;
        }
        default:
            if (pTransaction) {
                file.EndTransaction(pTransaction);
                pTransaction = nullptr;
                // The lock may already be gone. If the begin raises the count to 1 and a stray
                // unlock takes it to 0, the end must leave it at 0 and not at -1.
                if (transactionExclusive && exclusive > 0)
                    --exclusive;
            }
        }
        ASSERT_EQ(file.GetSharedLockCount(), shared) << "step " << step;
        ASSERT_EQ(file.GetExclusiveLockCount(), exclusive) << "step " << step;
        ASSERT_EQ(file.IsTransactionInProcess(), pTransaction != nullptr);
    }
    // The run stops with whatever locks and transaction it happens to hold. Close ends a running
    // transaction, so pTransaction must not be used after this.
    file.Close();
    EXPECT_EQ(file.GetExclusiveLockCount(), 0);
    EXPECT_FALSE(file.IsTransactionInProcess());
}

// ---- Descriptors ----

TEST(QmFileType, SupportedTypesAreAppended)
{
    QmVector<const QmFieldType*> types;
    memkind::theMemoryFileType().GetSupportedFieldTypes(types);
    memkind::theMemoryFileType().GetSupportedFieldTypes(types);
    // Four types per call: the second call appended to the first four instead of replacing them,
    // so a caller who wants just this kind's types passes an empty vector.
    ASSERT_EQ(types.size(), 8u);
    EXPECT_EQ(types[0]->GetType(), 'A');
    EXPECT_EQ(types[4]->GetType(), 'A');
    EXPECT_EQ(types[3]->GetType(), 'N');
}

TEST(QmFileType, StreamingAFileObjectEndsInTheKindsRefusal)
{
    std::unique_ptr<QmFileType> pClone(memkind::theMemoryFileType().Clone());
    QmBlob stream(nullptr, 0);
    QmException e = Caught([&] { pClone->CreateFileObjectFromStream(stream); });
    EXPECT_STREQ(e.GetMessageText(), "MemoryFile is not streamable");
    // The kind throws, but the call path also names the QmFileType method, so the exception passed
    // through it and was given that place on the way.
    EXPECT_NE(std::string(e.GetCallpath()).find("CreateFileObjectFromStream() of QmFileType"),
              std::string::npos);
}

TEST(QmFileType, TheRegistryHoldsButDoesNotOwn)
{
    QmFileTypeRegistry& registry = FileTypeRegistry();
    EXPECT_EQ(&registry, &FileTypeRegistry());
    const size_t before = registry.size();
    // The registry stores pointers to non-const types while the accessor returns a const
    // reference, hence the cast.
    registry.push_back(const_cast<memkind::MemoryFileType*>(&memkind::theMemoryFileType()));
    EXPECT_STREQ(registry.back()->GetExtension(), ".mem");
    // Takes back the pointer only; the type is a shared object that others go on using. Leaving it
    // in would change the registry for later tests of the same process.
    registry.pop_back();
    EXPECT_EQ(registry.size(), before);
}

}  // namespace
