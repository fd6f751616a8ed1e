// The index files beside a TXD file describe its records, or are not there: a change that an
// index file does not take in (indexing off, or an index changed in memory and not yet written
// back) deletes the file, and a sort replaces the files before it returns, so that whoever opens
// the file next, also after this process died, finds records and index in agreement.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TXDTestSupport.h"
#include "datafile/QmRecordActions.h"
#include "datafile/QmTransactionNew.h"
#include "datafile/QmTransactionOld.h"
#include "foundation/QmBlob.h"
#include "foundation/QmException.h"
#include "foundation/QmNullProgress.h"
#include "foundation/QmSet.h"
#include "kinds/txd/TXDFile.h"

namespace {

using txdtest::MakeFields;

const auto* const kStartUp = ::testing::AddGlobalTestEnvironment(new txdtest::LibraryStartUp);

constexpr int kReadWrite = QM_IO_READ | QM_IO_WRITE;

// Id (I 4) and Name (A 4), both indexed; with notes also Note (B 20), indexed.
class IndexFiles : public ::testing::Test {
protected:
    TestDir dir;
    std::string path = dir.File("src.txd");

    // src.txd with the records (id, "n" + id) in the order given, closed, its index files
    // written from the records.
    void Make(const std::vector<QmLong>& ids, bool bNotes = false)
    {
        for (const auto& item : std::filesystem::directory_iterator(dir.Path()))
            std::filesystem::remove_all(item.path());
        std::unique_ptr<QmFieldList> fields =
            bNotes ? MakeFields({{"Id", 'I', 4, 0, 0, 1},
                                 {"Name", 'A', 4, 4, 0, 1},
                                 {"Note", 'B', 20, 8, 0, 1}})
                   : MakeFields({{"Id", 'I', 4, 0, 0, 1}, {"Name", 'A', 4, 4, 0, 1}});
        TXDFile().Create(path.c_str(), fields.get(), 0, true);
        TXDFile file(path.c_str(), kReadWrite);
        QmTransactionOld* pTransaction = file.BeginTransaction(true);
        for (const QmLong id : ids)
            file.AppendRecord(*pTransaction, *Record(file, id));
        file.EndTransaction(pTransaction);
        file.Close();
        ASSERT_TRUE(std::filesystem::exists(IndexFile(0)));
        ASSERT_TRUE(std::filesystem::exists(IndexFile(1)));
    }
    std::string IndexFile(int i) const { return dir.File("src.00" + std::to_string(i)); }
    bool AnyIndexFile() const
    {
        for (int i = 0; i < 3; ++i) {
            if (std::filesystem::exists(IndexFile(i)))
                return true;
        }
        return false;
    }
    static std::string NoteOf(QmLong id) { return "note" + std::string(3, char('a' + id)); }
    static std::unique_ptr<QmFileRecord> Record(QmFile& file, QmLong id)
    {
        std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
        record->PutLong(0, id);
        record->PutAlpha(1, ("n" + std::to_string(id)).c_str());
        if (file.GetNumFields() > 2) {
            const std::string note = NoteOf(id);
            QmBlob blob;
            blob.Write(note.c_str(), static_cast<QmLong>(note.size()) + 1);
            record->PutBLOB(2, &blob);
        }
        return record;
    }
    // The records whose field holds the value (an Id, a Name or a text of a Note).
    static std::vector<QmLong> Found(QmFile& file, QmUShort uwField, QmLong id)
    {
        QmSet result(file.GetNumRecords(), false);
        const std::string text = uwField == 1 ? "n" + std::to_string(id) : NoteOf(id);
        file.Search(uwField, uwField == 0 ? static_cast<const void*>(&id) : text.c_str(), nullptr,
                    result, false);
        std::vector<QmLong> records;
        for (QmLong r = result.GetNextInSet(0); r > 0; r = result.GetNextInSet(r))
            records.push_back(r);
        return records;
    }
    static std::vector<QmLong> Ids(QmFile& file)
    {
        std::vector<QmLong> ids;
        std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
        for (QmLong r = 1; r <= file.GetNumRecords(); ++r) {
            file.GotoRecord(r, record.get());
            ids.push_back(record->GetLong(0));
        }
        return ids;
    }
    // A fresh object on the file answers every search as its records say, by every index.
    void ExpectSearchesFollowTheRecords()
    {
        TXDFile file(path.c_str(), kReadWrite);
        const std::vector<QmLong> ids = Ids(file);
        for (QmUShort uwField = 0; uwField < file.GetNumFields(); ++uwField) {
            for (QmLong id = 0; id <= 12; ++id) {
                std::vector<QmLong> expected;
                for (size_t i = 0; i < ids.size(); ++i) {
                    if (ids[i] == id)
                        expected.push_back(static_cast<QmLong>(i + 1));
                }
                EXPECT_EQ(Found(file, uwField, id), expected)
                    << "field " << uwField << ", id " << id;
            }
        }
    }
    // A check inside a child, which reports through its exit code.
    static void Require(bool bHolds)
    {
        if (!bHolds)
            throw std::runtime_error("the index was not loaded as expected");
    }
    // Ends the process at once, as a crash would: nothing is closed, no destructor runs.
    [[noreturn]] static void Die()
    {
        kill(getpid(), SIGKILL);
        _exit(3);
    }
    // Runs the body, which ends with Die, in a forked child; the body reports a failure by an
    // exception.
    void KilledAfter(const std::function<void()>& body)
    {
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                body();
            } catch (QmException& e) {
                std::fprintf(stderr, "child: %s\n", e.GetMessageText());
                _exit(2);
            } catch (std::exception& e) {
                std::fprintf(stderr, "child: %s\n", e.what());
                _exit(2);
            }
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status);
        ASSERT_EQ(WTERMSIG(status), SIGKILL);
    }
};

TEST_F(IndexFiles, ClosingPutsBackTheIndexingThatCreateFromSwitchedOff)
{
    Make({1, 2, 3, 4, 5, 6});
    TXDFile x;
    {
        TXDFile src(path.c_str(), QM_IO_READ);
        x.CreateFrom(dir.File("copy.txd").c_str(), src, theNullProgress(), nullptr);
    }
    EXPECT_FALSE(x.GetIndexingState());
    x.Close();
    EXPECT_TRUE(x.GetIndexingState());
    x.Open(path.c_str(), kReadWrite);
    EXPECT_EQ(Found(x, 0, 2), (std::vector<QmLong>{2}));
    QmDeleteAction(1).PermanentCommit(x);
    QmAppendAction(*Record(x, 7)).PermanentCommit(x);
    EXPECT_EQ(Found(x, 0, 7), (std::vector<QmLong>{6}));
    x.Close();
    ExpectSearchesFollowTheRecords();
    // The copy's indexes are built from its records.
    TXDFile copy(dir.File("copy.txd").c_str(), QM_IO_READ);
    EXPECT_EQ(Found(copy, 0, 4), (std::vector<QmLong>{4}));
}

// Each road of a change with indexing off; a fresh object then searches.
TEST_F(IndexFiles, AChangeWithIndexingOffDeletesTheIndexFilesThatMissIt)
{
    struct Case {
        const char* name;
        std::function<void(TXDFile&)> change;
    };
    const std::vector<Case> cases = {
        {"append", [](TXDFile& f) { QmAppendAction(*Record(f, 7)).PermanentCommit(f); }},
        {"modify", [](TXDFile& f) { QmModifyAction(3, *Record(f, 9)).PermanentCommit(f); }},
        {"delete", [](TXDFile& f) { QmDeleteAction(2).PermanentCommit(f); }},
        {"delete, then append",
         [](TXDFile& f) {
             QmDeleteAction(1).PermanentCommit(f);
             QmAppendAction(*Record(f, 7)).PermanentCommit(f);
         }},
        {"insert, then delete",
         [](TXDFile& f) {
             QmInsertAction(2, *Record(f, 8)).PermanentCommit(f);
             QmDeleteAction(7).PermanentCommit(f);
         }},
        {"old-style transaction",
         [](TXDFile& f) {
             QmTransactionOld* pTransaction = f.BeginTransaction(true);
             f.SaveRecord(*pTransaction, 4, *Record(f, 10));
             f.SaveRecord(*pTransaction, 5, *Record(f, 11));
             f.EndTransaction(pTransaction);
         }},
        {"logged transaction",
         [](TXDFile& f) {
             std::unique_ptr<QmTransactionNew> t(f.StartTransaction(1, "off"));
             QmModifyAction modify(1, *Record(f, 12));
             t->AddAction(f, modify);
             t->Commit();
             f.EndTransaction(t.release());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make({1, 2, 3, 4, 5, 6});
        {
            TXDFile file(path.c_str(), kReadWrite);
            EXPECT_EQ(Found(file, 0, 3), (std::vector<QmLong>{3}));
            file.SetIndexingState(false);
            c.change(file);
            // Gone with the change, not only at the close: a crash may come first.
            EXPECT_FALSE(AnyIndexFile());
            file.SetIndexingState(true);
        }
        ExpectSearchesFollowTheRecords();
    }
}

TEST_F(IndexFiles, AChangedBlobWithIndexingOffLeavesNoBlobIndexBehind)
{
    Make({1, 2, 3}, true);
    {
        // An added record takes the BLOB index away; built again, it reaches its file.
        TXDFile file(path.c_str(), kReadWrite);
        EXPECT_EQ(Found(file, 2, 2), (std::vector<QmLong>{2}));
    }
    ASSERT_TRUE(std::filesystem::exists(IndexFile(2)));
    {
        TXDFile file(path.c_str(), kReadWrite);
        file.SetIndexingState(false);
        // The kind changes a record with BLOBs only in place: the current record's note.
        file.GotoRecord(2);
        const std::string note = NoteOf(5);
        QmBlob blob;
        blob.Write(note.c_str(), static_cast<QmLong>(note.size()) + 1);
        file.GetCurrentRecord()->PutBLOB(2, &blob);
        QmModifyAction(2, *file.GetCurrentRecord()).PermanentCommit(file);
    }
    EXPECT_FALSE(std::filesystem::exists(IndexFile(2)));
    TXDFile file(path.c_str(), kReadWrite);
    EXPECT_EQ(Found(file, 2, 5), (std::vector<QmLong>{2}));
    EXPECT_EQ(Found(file, 2, 3), (std::vector<QmLong>{3}));
}

// A process that dies before it closes the file leaves no index file that misses its changes.
TEST_F(IndexFiles, AProcessKilledBeforeTheCloseLeavesIndexFilesThatFollowTheRecords)
{
    struct Case {
        const char* name;
        bool bClear;  // the indexes written back (ClearIndexes) before the kill
    };
    for (const Case c : {Case{"changed index in memory", false}, Case{"written back", true}}) {
        SCOPED_TRACE(c.name);
        Make({1, 2, 3, 4, 5, 6});
        KilledAfter([&] {
            TXDFile file(path.c_str(), kReadWrite);
            Require(Found(file, 0, 3) == std::vector<QmLong>{3});
            QmModifyAction(3, *Record(file, 9)).PermanentCommit(file);
            if (c.bClear)
                file.ClearIndexes(false);
            else
                file.Flush();
            Die();
        });
        ExpectSearchesFollowTheRecords();
    }
}

TEST_F(IndexFiles, AProcessKilledRightAfterASortLeavesIndexFilesThatFollowTheRecords)
{
    for (const bool bRebuild : {true, false}) {
        SCOPED_TRACE(bRebuild ? "rebuilt" : "not rebuilt");
        Make({5, 3, 6, 1, 4, 2});
        KilledAfter([&] {
            TXDFile file(path.c_str(), kReadWrite);
            Require(Found(file, 0, 3) == std::vector<QmLong>{2});
            file.Sort({0}, theNullProgress(), dir.Path().c_str(), 4, 0, bRebuild);
            Die();
        });
        if (bRebuild) {
            // The sorted records and their rebuilt indexes.
            EXPECT_TRUE(std::filesystem::exists(IndexFile(0)));
            EXPECT_TRUE(std::filesystem::exists(IndexFile(1)));
            TXDFile file(path.c_str(), QM_IO_READ);
            EXPECT_EQ(Ids(file), (std::vector<QmLong>{1, 2, 3, 4, 5, 6}));
        } else {
            EXPECT_FALSE(AnyIndexFile());
        }
        ExpectSearchesFollowTheRecords();
    }
}

}  // namespace
