// Sorting a data file in place (QmFile::Sort over QmSortFileWrapper), end to end on the TXD kind:
// the order of the records, the file's state afterwards (indexing, listeners, transaction, index
// files), no temporary file left behind, and what a cancel or a failure at each stage leaves.
#include "index/QmSortFileWrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "QmSortTestSupport.h"
#include "datafile/QmFileListener.h"
#include "datafile/QmTransactionOld.h"
#include "foundation/QmBlob.h"
#include "foundation/QmSet.h"
#include "kinds/txd/TXDFile.h"
#include "kinds/txd/TXDTestSupport.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

using sorttest::FilesIn;
using sorttest::RecordingProgress;
using txdtest::Lines;
using txdtest::MakeFields;

const auto* const kStartUp = ::testing::AddGlobalTestEnvironment(new txdtest::LibraryStartUp);

constexpr int kReadWrite = QM_IO_READ | QM_IO_WRITE;

// A TXD file whose reads, data changes and transaction end can be made to fail, and which can
// run a hook on every data change.
class FaultyTXDFile : public TXDFile {
public:
    using TXDFile::TXDFile;
    ~FaultyTXDFile() override { EndLife(); }

    void GotoRecord(QmLong lRecord, QmFileRecord* pRecord = nullptr) override
    {
        if (lRecord == failReadAt)
            GenerateException("read failed", "FaultyTXDFile");
        TXDFile::GotoRecord(lRecord, pRecord);
    }
    QmLong DataModify(QmLong lRecord, const QmFileRecord& record, QmFileRecord* pOld) override
    {
        if (onModify)
            onModify(lRecord);
        if (lRecord == failModifyAt)
            GenerateException("write failed", "FaultyTXDFile");
        return TXDFile::DataModify(lRecord, record, pOld);
    }
    void EndTransaction(QmTransaction* pTransaction) override
    {
        if (failEnd) {
            failEnd = false;
            GenerateException("end failed", "FaultyTXDFile");
        }
        TXDFile::EndTransaction(pTransaction);
    }

    QmLong failReadAt = 0;
    QmLong failModifyAt = 0;
    bool failEnd = false;
    std::function<void(QmLong)> onModify;
};

// Counts the record changes it hears.
class ChangeCounter : public QmFileListener {
public:
    void ActionHandler(QmFile*, char cAction, QmLong) override
    {
        if (cAction == QM_ACTION_RECORD_MODIFIED)
            ++changes;
    }
    int changes = 0;
};

// Name A4 and Count S5, both indexed.
class SortedFile : public ::testing::Test {
protected:
    TestDir dir;
    std::string path = dir.File("people.txd");
    std::string temporary = dir.File("tmp");
    std::unique_ptr<FaultyTXDFile> file;
    RecordingProgress progress;

    void Make(const std::vector<std::pair<std::string, int>>& rows)
    {
        std::unique_ptr<QmFieldList> fields =
            MakeFields({{"Name", 'A', 4, 0, 0, 1}, {"Count", 'S', 5, 4, 0, 1}});
        TXDFile().Create(path.c_str(), fields.get(), 0, true);
        dir.Write("people.txd", Text(rows));
        std::filesystem::create_directory(temporary);
        file = std::make_unique<FaultyTXDFile>(path.c_str(), kReadWrite);
    }
    static std::string Line(const std::string& name, int count)
    {
        std::string line = name + std::string(4 - name.size(), ' ');
        const std::string number = std::to_string(count);
        return line + number + std::string(5 - number.size(), ' ');
    }
    static std::string Text(const std::vector<std::pair<std::string, int>>& rows)
    {
        std::vector<std::string> lines;
        for (const auto& row : rows)
            lines.push_back(Line(row.first, row.second));
        return Lines(lines);
    }
    // New data for the file, which is closed and opened again over it.
    void Rewrite(const std::string& text)
    {
        file->Close();
        dir.Write("people.txd", text);
        file->Open(path.c_str(), kReadWrite);
    }
    std::string Data()
    {
        file->Flush();
        return TestDir::Read(path);
    }
    void Sort(QmVector<QmUShort> fields, bool rebuild = false, QmULong nodes = 4)
    {
        file->Sort(fields, progress, temporary.c_str(), nodes, 0, rebuild);
    }
    bool IndexFileExists(int field) const
    {
        return std::filesystem::exists(dir.File("people.00" + std::to_string(field)));
    }
    // What a sort must leave, whatever its outcome.
    void ExpectRestored()
    {
        EXPECT_TRUE(file->GetIndexingState());
        EXPECT_FALSE(file->GetListeners().GetIsSuspended());
        EXPECT_FALSE(file->IsTransactionInProcess());
        EXPECT_EQ(file->GetExclusiveLockCount(), 0);
    }
};

const std::vector<std::pair<std::string, int>> kPeople = {
    {"dora", 7}, {"abel", -2}, {"cole", 300}, {"bert", -300}, {"eve", 0}, {"abel", 5}};

TEST_F(SortedFile, SortsTheRecordsInPlaceAndRestoresTheFile)
{
    Make(kPeople);
    ChangeCounter listener;
    file->AddActionListener(&listener);
    ASSERT_TRUE(IndexFileExists(0));
    Sort({0, 1});
    EXPECT_EQ(
        Data(),
        Text({{"abel", -2}, {"abel", 5}, {"bert", -300}, {"cole", 300}, {"dora", 7}, {"eve", 0}}));
    ExpectRestored();
    EXPECT_EQ(listener.changes, 0);
    EXPECT_FALSE(IndexFileExists(0));
    EXPECT_FALSE(IndexFileExists(1));
    EXPECT_EQ(FilesIn(temporary), std::vector<std::string>{});
    EXPECT_TRUE(progress.HasText("Creating run 1..."));
    file->RemoveActionListener(&listener);
}

TEST_F(SortedFile, AShortFieldPutsNegativeValuesFirst)
{
    Make(kPeople);
    Sort({1});
    EXPECT_EQ(
        Data(),
        Text({{"bert", -300}, {"abel", -2}, {"eve", 0}, {"abel", 5}, {"dora", 7}, {"cole", 300}}));
    // As the second field of a key too; a blank Short comes before every value.
    Rewrite(Text({{"b", 1}, {"a", 2}, {"a", -1}, {"b", -7}}) + "b        \r\n");
    Sort({0, 1});
    EXPECT_EQ(Data(), Text({{"a", -1}, {"a", 2}}) + "b        \r\n" + Text({{"b", -7}, {"b", 1}}));
}

TEST_F(SortedFile, TheRebuildFlagBuildsTheIndexesForTheSortedRecords)
{
    Make(kPeople);
    Sort({0}, true);
    ExpectRestored();
    // In their files before the sort returns, not only at the close.
    EXPECT_TRUE(IndexFileExists(0));
    EXPECT_TRUE(IndexFileExists(1));
    QmSet found;
    found.Reset(file->GetNumRecords(), false);
    file->Search(0, "cole", nullptr, found, false);
    EXPECT_EQ(found.GetNextInSet(0), 4);
    file->Close();
    EXPECT_TRUE(IndexFileExists(0));
    EXPECT_TRUE(IndexFileExists(1));
}

TEST_F(SortedFile, WithoutTheRebuildTheIndexesAreBuiltWhenNeeded)
{
    Make(kPeople);
    Sort({0});
    QmSet found;
    found.Reset(file->GetNumRecords(), false);
    const QmShort count = 7;
    file->Search(1, &count, nullptr, found, false);
    EXPECT_EQ(found.GetNextInSet(0), 5);
}

TEST_F(SortedFile, AnEmptyFileIsLeftAlone)
{
    Make({});
    Sort({0});
    EXPECT_EQ(Data(), "");
    ExpectRestored();
    EXPECT_EQ(FilesIn(temporary), std::vector<std::string>{});
}

// 1500 records in descending order: more than one run with 4 nodes, and past the 1000th element
// at which the sort first asks whether to go on.
std::vector<std::pair<std::string, int>> Descending()
{
    std::vector<std::pair<std::string, int>> rows;
    for (int i = 1500; i > 0; --i)
        rows.emplace_back("n", i);
    return rows;
}

TEST_F(SortedFile, ACancelWhileRunsAreBuiltLeavesTheFileAsItWas)
{
    Make(Descending());
    const std::string before = Data();
    progress.keepGoing = [] { return false; };
    QmException e = Caught([&] { Sort({1}); });
    EXPECT_STREQ(e.GetMessageText(), "Build phase of sort halted by user");
    EXPECT_EQ(e.GetAlarmLevel(), 3);
    EXPECT_EQ(Data(), before);
    ExpectRestored();
    EXPECT_EQ(FilesIn(temporary), std::vector<std::string>{});
}

TEST_F(SortedFile, NothingCancelsOnceRecordsAreWrittenBack)
{
    Make(Descending());
    bool writing = false;
    file->onModify = [&](QmLong) { writing = true; };
    progress.keepGoing = [&] { return !writing; };
    Sort({1}, true);
    for (QmLong i = 1; i <= 1500; ++i) {
        file->GotoRecord(i);
        ASSERT_EQ(file->GetCurrentRecord()->GetShort(1), i);
    }
    ExpectRestored();
    EXPECT_EQ(FilesIn(temporary), std::vector<std::string>{});
}

TEST_F(SortedFile, AFailedReadLeavesTheFileAndNoTemporaryFile)
{
    Make(Descending());
    const std::string before = Data();
    file->failReadAt = 700;
    EXPECT_EQ(MessageOf([&] { Sort({1}); }), "read failed");
    EXPECT_EQ(Data(), before);
    ExpectRestored();
    EXPECT_EQ(FilesIn(temporary), std::vector<std::string>{});
}

TEST_F(SortedFile, AFailedWriteBackKeepsEveryRecordInOrderAndNamesTheCopy)
{
    Make(Descending());
    file->failModifyAt = 5;
    const std::string message = MessageOf([&] { Sort({1}); });
    ExpectRestored();
    const std::vector<std::string> left = FilesIn(temporary);
    ASSERT_EQ(left.size(), 1u);
    const std::string kept = (std::filesystem::path(temporary) / left[0]).string();
    EXPECT_EQ(message, "The modification of a record failed with message \"write failed\"; the "
                       "sorted records are kept in \"" +
                           kept + "\"");
    // Records before the failure are the first sorted ones.
    for (QmLong i = 1; i < 5; ++i) {
        file->GotoRecord(i);
        EXPECT_EQ(file->GetCurrentRecord()->GetShort(1), i);
    }
    // The copy: every element, a 2-byte key and the record, in order.
    const std::string copy = TestDir::Read(kept);
    const std::size_t element = 2 + 11;
    ASSERT_EQ(copy.size(), 1500 * element);
    for (int i = 0; i < 1500; ++i)
        ASSERT_EQ(copy.substr(i * element + 2, 9), Line("n", i + 1)) << i;
}

TEST_F(SortedFile, EveryRestoreStepIsTriedAndAFailureReported)
{
    Make(kPeople);
    file->failEnd = true;
    EXPECT_EQ(MessageOf([&] { Sort({0}); }), "end failed");
    EXPECT_TRUE(file->GetIndexingState());
    EXPECT_FALSE(file->GetListeners().GetIsSuspended());
    EXPECT_EQ(
        Data(),
        Text({{"abel", -2}, {"abel", 5}, {"bert", -300}, {"cole", 300}, {"dora", 7}, {"eve", 0}}));
    // The transaction the failed end left attached is the file's to end.
    ASSERT_TRUE(file->IsTransactionInProcess());
    file->Close();

    // A failure of the sort itself comes first, the restore's after it.
    file->Open(path.c_str(), kReadWrite);
    file->failReadAt = 3;
    file->failEnd = true;
    EXPECT_EQ(MessageOf([&] { Sort({0}); }),
              "read failed; restoring the file afterwards failed: end failed");
    EXPECT_TRUE(file->GetIndexingState());
    EXPECT_FALSE(file->GetListeners().GetIsSuspended());
}

TEST_F(SortedFile, AWrapperThatCannotBeginLeavesTheFileAsItWas)
{
    Make(kPeople);
    // Fields are checked before anything is changed.
    EXPECT_EQ(MessageOf([&] { Sort({}); }), "A sort needs at least one field");
    EXPECT_EQ(MessageOf([&] { Sort({0, 9}); }), "Index 9 out of range; array is from 0 to 1");
    EXPECT_TRUE(IndexFileExists(0));
    ExpectRestored();

    QmTransactionOld* transaction = file->BeginTransaction(false);
    EXPECT_EQ(MessageOf([&] { Sort({0}); }),
              "Transaction already in process.  Only one transaction allowed at a time.");
    EXPECT_TRUE(file->GetIndexingState());
    EXPECT_FALSE(file->GetListeners().GetIsSuspended());
    EXPECT_TRUE(file->IsTransactionInProcess());
    file->EndTransaction(transaction);
    EXPECT_EQ(Data(), Text(kPeople));
}

TEST_F(SortedFile, TheElementIsTheKeyThenTheRecord)
{
    Make({{"ab", -1}});
    QmSortFileWrapper wrapper(*file, {1, 0});
    EXPECT_EQ(wrapper.GetKeyLength(), 6);
    EXPECT_EQ(wrapper.GetRecordLength(), 6 + 11);
    EXPECT_EQ(wrapper.GetNumberOfRecords(), 1);
    std::string element(17, '\0');
    wrapper.GetNextRecord(element.data());
    EXPECT_TRUE(wrapper.GetIsAtEnd());
    // The image is the line without its line end, which a TXD record does not copy.
    EXPECT_EQ(element, std::string("\x7f\xff"
                                   "ab\0\0",
                                   6) +
                           Line("ab", -1) + std::string(2, '\0'));
    // An element of another length is refused before anything is written.
    wrapper.Reset();
    EXPECT_EQ(MessageOf([&] { wrapper.PutNextRecord(16, element.data()); }),
              "Element of 16 bytes, but the elements of \"people\" have 17");
    wrapper.Restore();
    ExpectRestored();
}

// Random files sorted by random field lists against a plain sort of the same rows.
TEST_F(SortedFile, MatchesAPlainSortOfRandomFiles)
{
    std::mt19937 random(18);
    Make({});
    for (int round = 0; round < 25; ++round) {
        std::vector<std::pair<std::string, int>> rows(random() % 300);
        for (auto& row : rows) {
            row.first = std::string(1 + random() % 3, static_cast<char>('a' + random() % 4));
            row.second = static_cast<int>(random() % 2001) - 1000;
        }
        Rewrite(Text(rows));
        const bool byCountFirst = random() % 2 == 0;
        Sort(byCountFirst ? QmVector<QmUShort>{1, 0} : QmVector<QmUShort>{0, 1}, false,
             4 + random() % 40);
        std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            return byCountFirst ? std::tie(a.second, a.first) < std::tie(b.second, b.first) : a < b;
        });
        ASSERT_EQ(Data(), Text(rows)) << "round " << round;
        ExpectRestored();
        ASSERT_EQ(FilesIn(temporary), std::vector<std::string>{});
    }
}

// Records are rewritten one at a time, so a BLOB leaves its old record before it reaches its new
// one: it must survive the moment no record holds it, and a write-back that stops short must keep
// the BLOBs of the records that only the sorted copy holds.
class SortedBlobFile : public ::testing::Test {
protected:
    TestDir dir;
    std::string path = dir.File("notes.txd");
    std::string temporary = dir.File("tmp");
    RecordingProgress progress;

    static std::string NoteOf(char name) { return std::string("a long note about ") + name + "!"; }
    void Make()
    {
        std::filesystem::create_directory(temporary);
        std::unique_ptr<QmFieldList> fields =
            MakeFields({{"Name", 'A', 4, 0}, {"Note", 'B', 20, 4}});
        TXDFile().Create(path.c_str(), fields.get(), 0, false);
        TXDFile file(path.c_str(), kReadWrite);
        std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
        for (char name : {'d', 'b', 'c', 'a'}) {
            record->Clear();
            record->PutAlpha(0, std::string(1, name).c_str());
            QmBlob blob;
            const std::string note = NoteOf(name);
            blob.Write(note.c_str(), static_cast<QmLong>(note.size()) + 1);
            record->PutBLOB(1, &blob);
            QmTransactionOld* transaction = file.BeginTransaction(true);
            file.AppendRecord(*transaction, *record);
            file.EndTransaction(transaction);
        }
    }
    // The name and the note of a record image.
    static void ExpectNote(TXDFile& file, const char* pImage, char name)
    {
        QmFileRecord& record = *file.GetCurrentRecord();
        record.SetRawRecord(pImage);
        char text[8] = {};
        record.GetAlpha(0, text, sizeof text, true);
        EXPECT_EQ(std::string(text), std::string(1, name));
        QmBlob blob;
        record.GetBLOB(1, blob);
        ASSERT_GT(blob.GetSize(), 0u) << name;
        EXPECT_EQ(std::string(blob.GetData()), NoteOf(name));
    }
};

TEST_F(SortedBlobFile, TheBlobsGoWithTheirRecords)
{
    Make();
    {
        TXDFile file(path.c_str(), kReadWrite);
        file.Sort({0}, progress, temporary.c_str(), 4, 0, false);
    }
    TXDFile file(path.c_str(), QM_IO_READ);
    ASSERT_EQ(file.GetNumRecords(), 4);
    std::unique_ptr<QmFileRecord> line(file.GetNewRecord());
    for (QmLong i = 1; i <= 4; ++i) {
        file.GotoRecord(i, line.get());
        std::vector<char> image(line->GetRecordLength());
        line->GetRawRecord(image.data());
        ExpectNote(file, image.data(), static_cast<char>('a' + i - 1));
    }
}

TEST_F(SortedBlobFile, AFailedWriteBackKeepsTheBlobsOfTheSortedCopy)
{
    Make();
    {
        FaultyTXDFile file(path.c_str(), kReadWrite);
        file.failModifyAt = 3;
        EXPECT_NE(MessageOf([&] {
                      file.Sort({0}, progress, temporary.c_str(), 4, 0, false);
                  }).find("the sorted records are kept in"),
                  std::string::npos);
    }
    const std::vector<std::string> left = FilesIn(temporary);
    ASSERT_EQ(left.size(), 1u);
    const std::string copy = TestDir::Read((std::filesystem::path(temporary) / left[0]).string());
    // Each element: the 4-byte key, then the record image of 24 bytes and its line end.
    const std::size_t element = copy.size() / 4;
    ASSERT_EQ(copy.size(), 4 * element);
    TXDFile file(path.c_str(), QM_IO_READ);
    for (int i = 0; i < 4; ++i)
        ExpectNote(file, copy.data() + i * element + 4, static_cast<char>('a' + i));
}

}  // namespace
