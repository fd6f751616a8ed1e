// Logged transactions on TXD files: a commit reaches the data file and its indexes, a failed one
// leaves the file as it was, and a process killed in the middle of a commit leaves exactly the
// changes it made, the log entry at Committing and their inverses whole in the rollback file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TXDTestSupport.h"
#include "datafile/QmFileTransactionLog.h"
#include "datafile/QmRecordActionListWrapper.h"
#include "datafile/QmRecordActions.h"
#include "datafile/QmTransactionExceptions.h"
#include "datafile/QmTransactionNew.h"
#include "foundation/QmBlob.h"
#include "foundation/QmNullProgress.h"
#include "foundation/io/QmCoding.h"
#include "kinds/KilledCommit.h"
#include "kinds/txd/TXDFile.h"
#include "support/QmCaught.h"

namespace {

using txdtest::Lines;
using txdtest::MakeFields;

// Collects record actions in a transaction, commits them and checks the data file, the index
// lookups and the status in the log. The fixture creates an empty file with two indexed fields for
// each test, and Append() and Data() add an action and read the file's bytes. In the last test the
// commit runs in a forked child that is killed on the way, after which the parent opens the file
// again and examines what was left behind.
const auto* const kStartUp = ::testing::AddGlobalTestEnvironment(new txdtest::LibraryStartUp);

constexpr int kReadWrite = QM_IO_READ | QM_IO_WRITE;

// Key A4 (the primary key, indexed), Count I6 (indexed).
class TXDTransactions : public ::testing::Test {
protected:
    TestDir dir;
    std::string path = dir.File("people.txd");
    std::unique_ptr<QmFieldList> fields =
        MakeFields({{"Key", 'A', 4, 0, 0, 1}, {"Count", 'I', 6, 4, 0, 1}});
    // Declared after dir, so the file is closed before the directory goes away.
    std::unique_ptr<TXDFile> file;

    void SetUp() override
    {
        // The temporary object that creates the file is gone at the end of this statement, before
        // the file is opened for the test.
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
    void Append(QmTransaction& t, const std::string& key, QmLong count)
    {
        // The record made for the action is destroyed at the end of this statement, before
        // AddAction() runs.
        QmAppendAction action(*Record(key, count));
        t.AddAction(*file, action);
    }
    std::string Data()
    {
        // The file is read by its path, past the open object, so changes still held by it have to
        // be flushed first.
        file->Flush();
        return TestDir::Read(path);
    }
};

TEST_F(TXDTransactions, ACommitReachesTheDataAndTheIndexes)
{
    std::unique_ptr<QmTransactionNew> t(file->StartTransaction(1, "load"));
    Append(*t, "k1", 10);
    Append(*t, "k2", 20);
    Append(*t, "k3", 30);
    // Record 2 does not exist in the file yet; the number refers to the state after the three
    // appends before it in the transaction.
    QmModifyAction modify(2, *Record("k2", 777));
    t->AddAction(*file, modify);
    QmDeleteAction remove(1);
    t->AddAction(*file, remove);
    // Adding actions changes nothing in the data file; that is left to Commit().
    EXPECT_EQ(Data(), "");
    t->Commit();
    // Deleting record 1 moves the others up: k2 becomes record 1 and k3 record 2, the numbers the
    // two lookups below expect.
    EXPECT_EQ(Data(), Lines({"k2  777   ", "k3  30    "}));
    EXPECT_EQ(file->GetRecordNumberByKey(*Record("k3", 0)), 2);
    QmSet found;
    found.Reset(file->GetNumRecords(), false);
    const QmLong value = 777;
    file->Search(1, &value, nullptr, found, false);
    EXPECT_EQ(found.GetNextInSet(0), 1);
    // The id is copied here because the transaction is handed over to EndTransaction() in the next
    // step and must not be used after that.
    const QmTimestamp id = t->GetId();
    file->EndTransaction(t.release());
    EXPECT_EQ(file->GetTransactionLog()->GetStatus(id).GetStatus(), 'C');
}

TEST_F(TXDTransactions, AFailedCommitLeavesTheFileAsItWas)
{
    {
        std::unique_ptr<QmTransactionNew> t(file->StartTransaction(1, "load"));
        Append(*t, "k1", 10);
        Append(*t, "k2", 20);
        t->Commit();
    }
    const std::string before = Data();
    std::unique_ptr<QmTransactionNew> t(file->StartTransaction(2, "more"));
    Append(*t, "k3", 30);
    QmModifyAction modify(1, *Record("k1", 11));
    t->AddAction(*file, modify);
    // The primary key of an existing record: the add fails after two changes were made.
    QmAddAction clash(*Record("k2", 99));
    t->AddAction(*file, clash);
    QmException e = Caught([&] { t->Commit(); });
    // rfind() with position 0 tests for a prefix; the reason quoted after it is left open.
    EXPECT_EQ(std::string(e.GetMessageText()).rfind("The commit failed because \"", 0), 0u)
        << e.GetMessageText();
    EXPECT_EQ(Data(), before);
    // 0 means not found: the index entry of the undone append is gone as well as its line.
    EXPECT_EQ(file->GetRecordNumberByKey(*Record("k3", 0)), 0);
    EXPECT_EQ(file->GetTransactionLog()->GetStatus(t->GetId()).GetStatus(), 'F');
}

TEST_F(TXDTransactions, AProcessKilledInACommitLeavesItsChangesAndTheirInverses)
{
    // Closed before fork(), so that the child does not share an open file with the parent.
    file.reset();
    // Output still in the stdio buffers would be copied into the child and could appear twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child reports through its exit code: 3 if the commit returned without being killed,
        // 2 after an exception.
        int code = 3;
        try {
            // Makes the rollback file land in the test's directory, where the parent looks for it.
            setenv("TMPDIR", dir.Path().c_str(), 1);
            file = std::make_unique<TXDFile>(path.c_str(), kReadWrite);
            std::unique_ptr<QmTransactionNew> t(file->StartTransaction(1, "killed"));
            for (int i = 1; i <= 5; ++i)
                Append(*t, "k" + std::to_string(i), i);
            killedcommit::KillingProgress progress(2);
            t->Commit(progress);
        } catch (...) {
            code = 2;
        }
        // _exit() leaves without running the exit handlers and static destructors inherited from
        // the test program.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    EXPECT_EQ(TestDir::Read(path), Lines({"k1  1     ", "k2  2     "}));
    file = std::make_unique<TXDFile>(path.c_str(), kReadWrite);
    QmFileTransactionLog& log = *file->GetTransactionLog();
    auto entry = log.GetEntries().begin();
    ASSERT_FALSE(entry.GetIsEnd());
    EXPECT_EQ(entry->GetStatus(), '?');
    entry.ReleaseLocks();

    const std::vector<std::string> rollbackFiles = killedcommit::RollbackFiles(dir.Path());
    ASSERT_EQ(rollbackFiles.size(), 1u);
    // Read from the end: the inverse of the second append, then that of the first.
    std::vector<QmULong> deleted;
    killedcommit::ForEachInverse(rollbackFiles[0], file.get(), [&](QmRecordAction& inverse) {
        ASSERT_EQ(inverse.GetActionCode(), 'D');
        QmBlob data;
        inverse.WriteData(data);
        // WriteData() leaves the stream at its end, so it is rewound before the record number is
        // read.
        data.Seek(0, 0);
        deleted.push_back(data.ReadUnsignedLong());
    });
    // The later append is undone first. In the other order, deleting record 1 would move record 2
    // to its place and the second number would be wrong.
    EXPECT_EQ(deleted, (std::vector<QmULong>{2, 1}));
}

}  // namespace
