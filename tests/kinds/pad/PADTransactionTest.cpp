// Logged transactions on PAD files: a process killed in the middle of a commit leaves exactly the
// changes it applied, the log entry at Committing and their inverses whole in the rollback file,
// which then take the file back to what it held before the commit.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PADTestSupport.h"
#include "datafile/QmFileTransactionLog.h"
#include "datafile/QmRecordActions.h"
#include "datafile/QmTransactionNew.h"
#include "datafile/QmTransactionOld.h"
#include "kinds/KilledCommit.h"
#include "kinds/pad/PADFileClustered.h"
#include "support/TestDir.h"

namespace {

using killedcommit::ForEachInverse;
using killedcommit::KillingProgress;
using killedcommit::RollbackFiles;
using padtest::MakeFields;

const auto* const kStartUp = ::testing::AddGlobalTestEnvironment(new padtest::LibraryStartUp);

constexpr int kUpdate = QM_IO_READ | QM_IO_WRITE;

// "people" keyed by Id (I) with a Name (A10), holding ids 10, 20 and 30.
class PADTransactions : public ::testing::Test {
protected:
    TestDir dir;
    std::string path = dir.File("people.qmf");
    std::unique_ptr<PADFileClustered> file;

    void SetUp() override
    {
        auto fields = MakeFields({{"Id", 'I'}, {"Name", 'A', 10}});
        PADFileClustered().Create(path.c_str(), fields.get(), 1, false);
        Open();
        QmTransactionOld* t = file->BeginTransaction(true);
        for (QmLong id : {10, 20, 30})
            file->AppendRecord(*t, *Person(id, "old"));
        file->EndTransaction(t);
        file.reset();
    }
    void Open()
    {
        file = std::make_unique<PADFileClustered>();
        file->Open(path.c_str(), kUpdate);
    }
    std::unique_ptr<QmFileRecord> Person(QmLong id, const char* name)
    {
        std::unique_ptr<QmFileRecord> record(file->GetNewRecord());
        record->PutLong(0, id);
        record->PutAlpha(1, name);
        return record;
    }
    // Every record as "id:name", in key order.
    std::string Records()
    {
        std::string text;
        std::unique_ptr<QmFileRecord> record(file->GetNewRecord());
        for (QmLong i = 1; i <= file->GetNumRecords(); ++i) {
            file->GotoRecord(i, record.get());
            char name[16] = {};
            record->GetAlpha(1, name, sizeof name, true);
            text += (text.empty() ? "" : " ") + std::to_string(record->GetLong(0)) + ":" + name;
        }
        return text;
    }
};

// The five actions of the killed commit, and what the file holds after each of them.
const std::vector<std::string> kAfter = {
    "10:old 15:new 20:old 30:old",
    "10:old 15:new 20:old 30:changed",
    "15:new 20:old 30:changed",
    "15:new 20:old 30:changed 40:new",
    "15:new 20:old 30:changed 40:new 50:new",
};

// Killed after each action, the last one too: after it the disk is yet to be forced, but what
// the process changed is in the file all the same.
TEST_F(PADTransactions, AProcessKilledInACommitLeavesItsChangesAndInversesThatUndoThem)
{
    for (int k = 1; k <= static_cast<int>(kAfter.size()); ++k) {
        SCOPED_TRACE("killed after action " + std::to_string(k));
        for (const std::string& name : RollbackFiles(dir.Path()))
            std::filesystem::remove(name);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                setenv("TMPDIR", dir.Path().c_str(), 1);
                Open();
                std::unique_ptr<QmTransactionNew> t(file->StartTransaction(1, "killed"));
                QmAddAction add15(*Person(15, "new"));
                QmUpdateAction change30(*Person(30, "changed"));
                QmRemoveAction remove10(*Person(10, ""));
                QmAddAction add40(*Person(40, "new"));
                QmAddAction add50(*Person(50, "new"));
                for (QmRecordAction* action :
                     std::vector<QmRecordAction*>{&add15, &change30, &remove10, &add40, &add50})
                    t->AddAction(*file, *action);
                KillingProgress progress(k);
                t->Commit(progress);
            } catch (...) {
                _exit(2);
            }
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        ASSERT_EQ(WTERMSIG(status), SIGKILL);

        Open();
        EXPECT_EQ(Records(), kAfter[static_cast<std::size_t>(k - 1)]);
        QmFileTransactionLog& log = *file->GetTransactionLog();
        {
            auto entry = log.GetEntries().begin();
            ASSERT_FALSE(entry.GetIsEnd());
            EXPECT_EQ(entry->GetStatus(), '?');
            entry.ReleaseLocks();
        }

        // Rolled back from the rollback file, last inverse first: the file as before the commit.
        const std::vector<std::string> rollbackFiles = RollbackFiles(dir.Path());
        ASSERT_EQ(rollbackFiles.size(), 1u);
        int inverses = 0;
        ForEachInverse(rollbackFiles[0], file.get(), [&](QmRecordAction& inverse) {
            inverse.PermanentCommit(*file);
            ++inverses;
        });
        EXPECT_EQ(inverses, k);
        EXPECT_EQ(Records(), "10:old 20:old 30:old");
        file.reset();
        Open();
        EXPECT_EQ(Records(), "10:old 20:old 30:old");
        file.reset();
    }
}

}  // namespace
