// Data files over the in-memory test kind: an expired checkpoint and the file it watched, the
// kinds of transaction a file accepts for registration, and field counts read from structure
// files.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MemoryFile.h"
#include "datafile/QmFileCheckPoint.h"
#include "datafile/QmTransactionOld.h"
#include "foundation/QmIniFile.h"
#include "foundation/QmIniSection.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

using memkind::MemoryFile;

namespace {

const auto* const kSetUp = ::testing::AddGlobalTestEnvironment(new memkind::LibrarySetUp);

const char* const kOneField = "[Field1]\r\nFieldName=Id\r\nType=I\r\nLength=4\r\n";

std::string MakeFile(const TestDir& dir, const std::string& name,
                     const std::string& structure = kOneField)
{
    dir.Write(name + ".qms", structure);
    return dir.Write(name + ".mem", "");
}

class StructureFile : public MemoryFile {
public:
    using QmFile::ReplaceStructureFile;
};

class Journal : public QmFileListener {
public:
    std::vector<std::string> seen;
    void FLTransactionBegun(QmFile*) override { seen.push_back("Begun"); }
    void FLTransactionEnded(QmFile*) override { seen.push_back("Ended"); }
};

// A transaction of no old-style kind, as a logged one is.
class OtherTransaction : public QmTransaction {
public:
    void AddAction(QmFile&, QmRecordAction&) override {}
    void Commit() override {}
    void Rollback() override {}
};

TEST(QmFileReview, AnExpiredCheckPointForgetsTheFileItWatched)
{
    TestDir dir;
    auto pFile = std::make_unique<MemoryFile>();
    pFile->rows = {{"1"}, {"2"}};
    pFile->Open(MakeFile(dir, "c").c_str(), QM_IO_READ);
    std::unique_ptr<QmFileCheckPoint> pCheck(pFile->GetFileCheckPoint());
    EXPECT_EQ(pCheck->GetFile(), pFile.get());
    pFile->Refresh();
    ASSERT_TRUE(pCheck->IsExpired());
    // The file may go now; the checkpoint holds nothing that could point at it.
    EXPECT_EQ(pCheck->GetFile(), nullptr);
    pFile.reset();
    std::unique_ptr<QmFileCheckPoint> pClone(pCheck->Clone());
    EXPECT_TRUE(pClone->IsExpired());
    EXPECT_EQ(pClone->GetFile(), nullptr);
    EXPECT_EQ(pClone->GetReferenceCount(), 0);
    EXPECT_EQ(MessageOf([&] { pCheck->Restore(); }),
              "Cannot restore file state from an expired checkpoint.");
}

TEST(QmFileReview, OnlyOldStyleTransactionsCanBeRegistered)
{
    TestDir dir;
    MemoryFile file;
    Journal journal;
    file.AddActionListener(&journal);
    file.Open(MakeFile(dir, "t").c_str(), QM_IO_READ);
    {
        // Ending it would not detach it, so it would dangle once deleted.
        OtherTransaction other;
        EXPECT_EQ(MessageOf([&] { file.RegisterTransaction(&other); }),
                  "Only an old-style transaction can be registered with a file");
        EXPECT_FALSE(file.IsTransactionInProcess());
    }
    EXPECT_TRUE(journal.seen.empty());
    file.Close();
    EXPECT_FALSE(file.IsTransactionInProcess());

    // Both old-style kinds are accepted, attached without being owned.
    file.Open(dir.File("t.mem").c_str(), QM_IO_READ);
    QmTransactionOld own(file);
    QmDatabaseTransactionOld database;
    for (QmTransaction* pTransaction :
         {static_cast<QmTransaction*>(&own), static_cast<QmTransaction*>(&database)}) {
        file.RegisterTransaction(pTransaction);
        EXPECT_TRUE(file.IsTransactionInProcess());
        file.EndTransaction(pTransaction);
        EXPECT_FALSE(file.IsTransactionInProcess());
    }
    EXPECT_EQ(journal.seen, (std::vector<std::string>{"Begun", "Ended", "Begun", "Ended"}));
}

// Field numbers are 16-bit, so the index files looked for stop at 65535 whatever the structure
// file claims; without that bound the operations below would look for 2147483647 files.
TEST(QmFileReview, AHugeFieldCountInTheStructureFileIsBounded)
{
    TestDir dir;
    const std::string huge = "[FileInfo]\r\nNumberOfFields=2147483647\r\n";
    MakeFile(dir, "x", huge);
    for (const char* name : {"x.000", "x.65535", "x.65536"})
        dir.Write(name, "-");
    MemoryFile file;
    file.Rename(dir.File("y").c_str(), dir.File("x").c_str(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(dir.File("y.000")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("y.65535")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("x.65536")));

    file.DeleteFile(dir.File("y").c_str(), nullptr, true, true);
    for (const char* gone : {"y.000", "y.65535", "y.mem", "y.qms"})
        EXPECT_FALSE(std::filesystem::exists(dir.File(gone))) << gone;
}

TEST(QmFileReview, AStructureFileThatFailsHalfWayIsNotLeftBehind)
{
    TestDir dir;
    const std::string data = dir.Write("new.mem", "");
    StructureFile file;
    // The first section is written, the second (without a name) cannot be.
    QmException e = Caught([&] {
        file.ReplaceStructureFile(data.c_str(), [](QmIniFile& ini) {
            ini.AddSection("FileInfo")->SetString("Title", "T");
            ini.AddSection(new QmIniSection(nullptr));
        });
    });
    EXPECT_STREQ(e.GetMessageText(), "Cannot write a section which does not have a name.");
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.qms")));
}

}  // namespace
