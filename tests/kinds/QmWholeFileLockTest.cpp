// The whole-file lock of the buffered kinds between two processes: what one holder wrote is in
// the file before its lock goes, and a holder that opened earlier takes in, when it locks, what
// another wrote meanwhile (records added, and bytes it had read before).
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "cbf/CBFTestSupport.h"
#include "datafile/QmTransactionOld.h"
#include "kinds/cbf/CBFFile.h"
#include "kinds/txd/TXDFile.h"
#include "support/TestDir.h"
#include "txd/TXDTestSupport.h"

namespace {

const auto* const kStartUp = ::testing::AddGlobalTestEnvironment(new txdtest::LibraryStartUp);

constexpr int kReadWrite = QM_IO_READ | QM_IO_WRITE;

// A kind whose files two processes write, with a file of one field, Key A2.
struct Kind {
    const char* name;
    const char* extension;
    std::unique_ptr<QmFile> (*make)();
    void (*create)(const std::string& path);
};

const Kind kKinds[] = {
    {"TXD", ".txd", [] { return std::unique_ptr<QmFile>(new TXDFile); },
     [](const std::string& path) {
         auto fields = txdtest::MakeFields({{"Key", 'A', 2, 0}});
         TXDFile().Create(path.c_str(), fields.get(), 0, false);
     }},
    {"CBF", ".cbf", [] { return std::unique_ptr<QmFile>(new CBFFile); },
     [](const std::string& path) {
         auto fields = cbftest::MakeFields({{"Key", 'A', 2}});
         CBFFile maker;
         maker.PackFields(*fields);
         maker.Create(path.c_str(), fields.get(), 0, false);
     }},
};

void PrintTo(const Kind& kind, std::ostream* os)
{
    *os << kind.name;
}

std::string KeyOf(QmFileRecord& record)
{
    char key[3] = {};
    record.GetAlpha(0, key, sizeof key, true);
    return key;
}

class WholeFileLock : public ::testing::TestWithParam<Kind> {
protected:
    TestDir dir;
    std::string path = dir.File(std::string("shared") + GetParam().extension);

    void SetUp() override { GetParam().create(path); }

    std::unique_ptr<QmFile> Open()
    {
        std::unique_ptr<QmFile> file = GetParam().make();
        file->Open(path.c_str(), kReadWrite);
        return file;
    }
    static std::unique_ptr<QmFileRecord> Record(QmFile& file, const char* key)
    {
        std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
        record->Clear();
        record->PutAlpha(0, key);
        return record;
    }
    // One exclusive old-style transaction: record n becomes the key (n = 0: appended).
    static void Write(QmFile& file, const std::vector<std::pair<QmLong, const char*>>& changes)
    {
        QmTransactionOld* transaction = file.BeginTransaction(true);
        for (const auto& [lRecord, key] : changes) {
            if (lRecord == 0)
                file.AppendRecord(*transaction, *Record(file, key));
            else
                file.SaveRecord(*transaction, lRecord, *Record(file, key));
        }
        file.EndTransaction(transaction);
    }
    // An object that read a1 a2 a3 (record 2 last), before another process made the changes.
    std::unique_ptr<QmFile>
    ReadThenChangedElsewhere(const std::vector<std::pair<QmLong, const char*>>& changes)
    {
        Write(*Open(), {{0, "a1"}, {0, "a2"}, {0, "a3"}});
        std::unique_ptr<QmFile> b = Open();
        b->GotoRecord(2);
        RunInChild([&] {
            std::unique_ptr<QmFile> a = Open();
            Write(*a, changes);
            a->Close();
        });
        return b;
    }
    // The keys as a fresh object reads them.
    std::vector<std::string> Keys()
    {
        std::unique_ptr<QmFile> file = Open();
        std::vector<std::string> keys;
        for (QmLong i = 1; i <= file->GetNumRecords(); ++i) {
            file->GotoRecord(i);
            keys.push_back(KeyOf(*file->GetCurrentRecord()));
        }
        return keys;
    }
};

using KeyList = std::vector<std::string>;

TEST_P(WholeFileLock, WhatAnEndedTransactionWroteReachesTheNextHolder)
{
    std::unique_ptr<QmFile> a = Open();
    Write(*a, {{0, "a1"}, {0, "a2"}, {0, "a3"}});
    // a stays open; another process appends under its own lock.
    RunInChild([&] {
        std::unique_ptr<QmFile> b = Open();
        EXPECT_EQ(b->GetNumRecords(), 3);
        Write(*b, {{0, "b9"}});
        b->Close();
    });
    a->Close();
    EXPECT_EQ(Keys(), (KeyList{"a1", "a2", "a3", "b9"}));
}

TEST_P(WholeFileLock, AHolderTakesInWhatAnotherWroteSinceItOpened)
{
    std::unique_ptr<QmFile> b = ReadThenChangedElsewhere({{2, "m2"}, {0, "a4"}});
    QmTransactionOld* transaction = b->BeginTransaction(true);
    EXPECT_EQ(b->GetNumRecords(), 4);
    b->GotoRecord(2);
    EXPECT_EQ(KeyOf(*b->GetCurrentRecord()), "m2");
    b->AppendRecord(*transaction, *Record(*b, "b9"));
    b->EndTransaction(transaction);
    b->Close();
    EXPECT_EQ(Keys(), (KeyList{"a1", "m2", "a3", "a4", "b9"}));
}

TEST_P(WholeFileLock, ASharedLockReadsWhatAnotherChangedInPlace)
{
    std::unique_ptr<QmFile> b = ReadThenChangedElsewhere({{2, "m2"}});
    ASSERT_TRUE(b->TryLock(QM_READ_LOCK));
    EXPECT_EQ(b->GetNumRecords(), 3);
    b->GotoRecord(2);
    EXPECT_EQ(KeyOf(*b->GetCurrentRecord()), "m2");
    EXPECT_TRUE(b->Unlock(QM_READ_LOCK));
}

TEST_P(WholeFileLock, TakingInOthersRecordsKeepsTheRecordInHand)
{
    // The record in hand was edited before the lock; another process appended meanwhile.
    std::unique_ptr<QmFile> b = ReadThenChangedElsewhere({{0, "a4"}});
    b->GetCurrentRecord()->PutAlpha(0, "e2");
    QmTransactionOld* transaction = b->BeginTransaction(true);
    EXPECT_EQ(b->GetNumRecords(), 4);
    EXPECT_EQ(b->GetCurrentRecordNumber(), 2);
    b->SaveRecord(*transaction, 2, *b->GetCurrentRecord());
    b->EndTransaction(transaction);
    b->Close();
    EXPECT_EQ(Keys(), (KeyList{"a1", "e2", "a3", "a4"}));
}

TEST_P(WholeFileLock, WhatWasWrittenUnderALockIsInTheFileWhenItGoes)
{
    std::unique_ptr<QmFile> a = Open();
    a->Lock(QM_WRITE_LOCK);
    a->DataAppend(*Record(*a, "x1"));
    EXPECT_TRUE(a->Unlock(QM_WRITE_LOCK));
    EXPECT_EQ(Keys(), (KeyList{"x1"}));
}

TEST_P(WholeFileLock, AnEndedTransactionIsInTheFileWithOrWithoutItsLock)
{
    std::unique_ptr<QmFile> a = Open();
    Write(*a, {{0, "x1"}});
    EXPECT_EQ(Keys(), (KeyList{"x1"}));
    QmTransactionOld* transaction = a->BeginTransaction(false);
    a->AppendRecord(*transaction, *Record(*a, "s2"));
    a->EndTransaction(transaction);
    EXPECT_EQ(Keys(), (KeyList{"x1", "s2"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, WholeFileLock, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
