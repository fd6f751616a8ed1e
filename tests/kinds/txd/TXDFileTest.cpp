// The TXD file kind on its own: opening (end of line, line length, record count and the checks
// of the first lines), the structure-file keys, Create, the data operations against a plain
// model, BLOB references, passwords, locks, Rename and Empty.
#include "kinds/txd/TXDFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TXDTestSupport.h"
#include "foundation/QmBlob.h"
#include "foundation/QmIniFile.h"
#include "foundation/QmIniSection.h"
#include "foundation/io/QmIOInterface.h"
#include "kinds/txd/TXDFileType.h"
#include "kinds/txd/TXDRec.h"
#include "records/QmBlobFile.h"
#include "records/QmFieldType.h"
#include "support/QmCaught.h"

namespace {

using txdtest::FieldSpec;
using txdtest::Lines;
using txdtest::MakeFields;
using txdtest::WriteFile;

// Registered while the statics are initialised, so the library is started before the first test
// and shut down after the last. GoogleTest takes ownership of the environment, which is why
// nothing here deletes it.
const auto* const kStartUp = ::testing::AddGlobalTestEnvironment(new txdtest::LibraryStartUp);

constexpr int kReadWrite = QM_IO_READ | QM_IO_WRITE;

// The buffer has one byte more than the field for the terminating NUL. Field values come back here
// without their padding, so "beta" in an eight-byte field compares equal to "beta". The result
// ends at the first NUL, so a field holding one cannot be compared whole this way.
std::string Alpha(QmFileRecord& record, QmUShort field)
{
    std::vector<char> buffer(record.GetFieldLength(field) + 1u);
    record.GetAlpha(field, buffer.data(), static_cast<QmULong>(buffer.size()), true);
    return buffer.data();
}

// The default "(none)" lets a key that is absent show up differently from a key that is present
// with no value.
std::string Key(const QmIniFile& constIni, const char* key)
{
    auto& ini = const_cast<QmIniFile&>(constIni);
    return ini.GetSection("FileInfo")->GetString(key, "(none)");
}

// Counts the directory's own entries without descending into subdirectories, so a work file left
// behind by an operation raises the number.
size_t FilesIn(const TestDir& dir)
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.Path()),
                                             std::filesystem::directory_iterator()));
}

// Bytes another writer adds to the end of the file.
void AppendToFile(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // bytes are in the file before the caller goes on. Binary mode keeps CR and LF exactly as
    // given.
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// One field filling the whole record: 8 bytes of text, so 10 bytes a line with CR LF and 9 with a
// single end-of-line byte.
const std::vector<FieldSpec> kEight = {{"Text", 'A', 8, 0}};
const char* const kLength8 = "RecordLength=8\r\n";

// ---- Opening ----

TEST(TXDFileOpen, TheFirstLinesGiveEndOfLineLineLengthAndCount)
{
    TestDir dir;
    const std::string three = Lines({"aaaaaaaa", "bbbbbbbb", "cccccccc"});
    // The line length comes from the data when there is any: "aaaa" with CR LF gives 6 although
    // the structure says 8. Only the empty file falls back on the structure, 8 + 2 = 10. Cut to 27
    // bytes, the data holds two lines of 10 and 7 stray bytes, which are too few for a record and
    // are not counted.
    const struct {
        std::string data;
        QmLong records;
        QmShort eol;
        QmLong line;
    } cases[] = {
        {three, 3, TXD_EOL_CRLF, 10},
        {three.substr(0, 27), 2, TXD_EOL_CRLF, 10},
        {"", 0, TXD_EOL_CRLF, 10},
        {Lines({"aaaaaaaa", "bbbbbbbb"}, "\r"), 2, TXD_EOL_CR, 9},
        {Lines({"aaaaaaaa", "bbbbbbbb"}, "\n"), 2, TXD_EOL_LF, 9},
        {Lines({"aaaa", "bbbb"}), 2, TXD_EOL_CRLF, 6},
    };
    for (const auto& c : cases) {
        // Each case writes over the same "f" files, which works because the TXDFile of the
        // previous round is destroyed, and so closed, at the end of the loop body.
        const std::string path = WriteFile(dir, "f", kEight, kLength8, c.data);
        TXDFile file(path.c_str());
        EXPECT_EQ(file.GetNumRecords(), c.records) << c.data;
        EXPECT_EQ(file.GetEOLType(), c.eol) << c.data;
        EXPECT_EQ(file.GetLineLength(), c.line) << c.data;
    }
    // Under five bytes a line counts by the size alone.
    const std::string path =
        WriteFile(dir, "g", {{"C", 'A', 1, 0}}, "RecordLength=1\r\n", Lines({"a", "b", "c"}));
    // Three lines of 1 + 2 bytes make 9 bytes, and 9 / 3 gives the 3 records. Reading the last one
    // shows that the line length is right as well as the count.
    TXDFile file(path.c_str());
    EXPECT_EQ(file.GetNumRecords(), 3);
    file.GotoRecord(3);
    EXPECT_EQ(Alpha(*file.GetCurrentRecord(), 0), "c");
}

TEST(TXDFileOpen, DamagedLinesAreRefused)
{
    TestDir dir;
    const std::string three = Lines({"aaaaaaaa", "bbbbbbbb", "cccccccc"});
    // The cuts are chosen against 10-byte lines. 28 bytes are two lines plus the 8 data bytes of a
    // third with no end, which is refused, whereas the 27 bytes of the test above pass. 18 bytes
    // leave the second line without its end, and that is reported with its own message before the
    // last record is considered. The last three cases have sound data and a RecordLength that is
    // out of range or shorter than the fields.
    const struct {
        std::string data;
        const char* fileInfo;
        std::string message;
    } cases[] = {
        {three.substr(0, 28), kLength8,
         "The end-of-line indicator is missing from the last record."},
        {three.substr(0, 18), kLength8,
         "Line termination character not found in second record of " + dir.File("f.txd") +
             " with line length 10."},
        {"aaaaaaaaaa", kLength8, "EOL indicator (CR or LF) not found at end of first record."},
        {three, "RecordLength=0\r\n", "Record length (value=0) is out of range [1..32767]"},
        {three, "RecordLength=32768\r\n", "Record length (value=32768) is out of range [1..32767]"},
        {three, "RecordLength=6\r\n", "TXD record length is 6, but last field ends on 8"},
    };
    for (const auto& c : cases) {
        const std::string path = WriteFile(dir, "f", kEight, c.fileInfo, c.data);
        TXDFile file;
        EXPECT_EQ(MessageOf([&] { file.Open(path.c_str(), QM_IO_READ); }), c.message) << c.data;
    }
    // The first CR ends a 6-byte line, but the LF before it lies inside the record.
    const std::string path =
        WriteFile(dir, "f", {{"Text", 'A', 4, 0}}, "RecordLength=4\r\n", "AB\nCD\r");
    TXDFile file;
    QmException e = Caught([&] { file.Open(path.c_str(), QM_IO_READ); });
    EXPECT_STREQ(e.GetMessageText(), "CR or LF found embedded in record.");
    EXPECT_EQ(file.GetLineLength(), 6);
    EXPECT_EQ(file.GetEOLType(), TXD_EOL_CR);
}

TEST(TXDFileOpen, ANulInARecordIsDataLikeAnyOther)
{
    TestDir dir;
    const std::vector<FieldSpec> four = {{"Text", 'A', 4, 0}};
    const char* const kLength4 = "RecordLength=4\r\n";
    using namespace std::string_literals;
    // Deleting the first line brings the NUL before the second line's end.
    const std::string path = WriteFile(dir, "f", four, kLength4, "abcd\r\nefgh\r\nij\0l\r\n"s);
    // Write access is needed for the deletes below. The NUL sits in the third line, where the
    // checks of the first lines do not meet it yet.
    TXDFile file(path.c_str(), kReadWrite);
    ASSERT_EQ(file.GetNumRecords(), 3);
    file.DataDelete(1);
    file.Close();
    // The s suffix keeps the literal's full 12 bytes. As a plain C string it would end at the NUL
    // and the comparison would miss the rest of the line.
    ASSERT_EQ(TestDir::Read(path), "efgh\r\nij\0l\r\n"s);
    file.Open(path.c_str(), kReadWrite);
    EXPECT_EQ(file.GetNumRecords(), 2);
    file.GotoRecord(1);
    EXPECT_EQ(Alpha(*file.GetCurrentRecord(), 0), "efgh");
    // Now in the first line.
    file.DataDelete(1);
    file.Close();
    // This open has to find the first line's CR at offset 4, past the NUL at offset 2. A search
    // that treats the NUL as the end of the text would not get there.
    file.Open(path.c_str(), kReadWrite);
    EXPECT_EQ(file.GetNumRecords(), 1);
    EXPECT_EQ(file.GetLineLength(), 6);
    file.Close();
    // With a NUL before it, a second line that does not end where it should is still refused.
    WriteFile(dir, "f", four, kLength4, "abcd\r\ne\0ghXY"s);
    // The second line starts at offset 6, so its CR LF belongs at offsets 10 and 11, where the
    // data has "XY".
    EXPECT_EQ(MessageOf([&] { file.Open(path.c_str(), QM_IO_READ); }),
              "Line termination character not found in second record of " + path +
                  " with line length 6.");
}

TEST(TXDFileOpen, StartingColMovesTheFieldsAndIsWrittenBackAsZero)
{
    TestDir dir;
    const std::string path =
        WriteFile(dir, "f", {{"Text", 'A', 3, 12}}, "RecordLength=10\r\nStartingCol=5\r\n",
                  Lines({"1234567abc"}));
    {
        TXDFile file(path.c_str(), kReadWrite);
        // The starting column is taken off the stored offset: 12 - 5 = 7, and the 3 bytes from
        // offset 7 of "1234567abc" are "abc". The record is read without a GotoRecord because the
        // open already stands on the first one.
        EXPECT_EQ(file.GetField(0)->GetByteOffset(), 7);
        EXPECT_EQ(Alpha(*file.GetCurrentRecord(), 0), "abc");
        file.WriteStructure();
    }
    QmIniFile ini(dir.File("f.qms").c_str(), true);
    // The offset is saved as 7, already shifted, so StartingCol has to be saved as 0 with it. Were
    // the 5 kept, the next open would shift the field a second time.
    EXPECT_EQ(Key(ini, "StartingCol"), "0");
    EXPECT_STREQ(ini.GetSection("Field1")->GetString("ByteOffset", ""), "7");
}

TEST(TXDFileOpen, TheDescriptorNamesTheKind)
{
    const TXDFileType& type = theTXDFileType();
    EXPECT_STREQ(type.GetDescription(), "Flat (column based) ASCII Text File");
    EXPECT_STREQ(type.GetExtension(), ".txd");
    QmVector<const QmFieldType*> types;
    type.GetSupportedFieldTypes(types);
    // Collected into one string so that the comparison covers the order of the types as well as
    // which ones are there.
    std::string letters;
    for (const QmFieldType* pType : types)
        letters += pType->GetType();
    EXPECT_EQ(letters, "AYBLDINS@TUW");
    std::unique_ptr<QmFile> file(type.CreateFileObject());
    EXPECT_STREQ(file->GetTypeExtension(), ".txd");
    EXPECT_EQ(file->GetNumRecords(), 0);
    QmBlob stream;
    // The file kind has no stream form, so the factory throws instead of returning an object. The
    // alarm level is checked along with the text, as it is for Write on an open file further down.
    QmException e = Caught([&] { type.CreateFileObjectFromStream(stream); });
    EXPECT_STREQ(e.GetMessageText(), "TXDFile is not streamable");
    EXPECT_EQ(e.GetAlarmLevel(), 3);
}

// ---- Create ----

TEST(TXDFileCreate, WritesTheStructureAndAnEmptyDataFile)
{
    TestDir dir;
    auto fields = MakeFields({{"Code", 'A', 5, 0}, {"Count", 'I', 4, 5}});
    TXDFile file;
    file.Create(dir.File("new.txd").c_str(), fields.get(), 1, false);
    QmIniFile ini(dir.File("new.qms").c_str(), true);
    EXPECT_EQ(Key(ini, "NumberOfFields"), "2");
    // The record length is where the last field ends, 5 + 4 = 9. The end-of-line bytes are not
    // part of it and are given by the two "Use" keys.
    EXPECT_EQ(Key(ini, "RecordLength"), "9");
    EXPECT_EQ(Key(ini, "StartingCol"), "0");
    EXPECT_EQ(Key(ini, "Use CR"), "Y");
    EXPECT_EQ(Key(ini, "Use LF"), "Y");
    EXPECT_EQ(Key(ini, "FileName"), "new.txd");
    EXPECT_EQ(Key(ini, "PrimaryKeyFields"), "1");
    EXPECT_EQ(TestDir::Read(dir.File("new.txd")), "");
    // The key count passed to Create is recorded in the structure file, yet the object itself
    // reports no key fields.
    EXPECT_EQ(file.GetPrimaryKeyFieldCount(), 0);

    TXDFile opened(dir.File("new.txd").c_str(), kReadWrite);
    EXPECT_EQ(opened.GetNumRecords(), 0);
    // With no data to measure, the line length is the structure's 9 bytes plus CR LF.
    EXPECT_EQ(opened.GetLineLength(), 11);
}

TEST(TXDFileCreate, ExistingFilesAreRefused)
{
    TestDir dir;
    auto fields = MakeFields({{"Code", 'A', 5, 0}});
    TXDFile file;
    dir.Write("a.qms", "[FileInfo]\r\n");
    EXPECT_EQ(MessageOf([&] { file.Create(dir.File("a.txd").c_str(), fields.get(), 0, false); }),
              "Header file \"" + dir.File("a.qms") + "\" already exists");
    // The structure file is checked first, so a refusal there happens before a data file is made.
    EXPECT_FALSE(QmIOInterface::Exists(dir.File("a.txd").c_str()));

    dir.Write("b.txd", "keep\r\n");
    EXPECT_EQ(MessageOf([&] { file.Create(dir.File("b.txd").c_str(), fields.get(), 0, false); }),
              "Data file \"" + dir.File("b.txd") + "\" already exists");
    // The data file is checked only after the structure file has been written, so this refusal
    // leaves a new b.qms beside the untouched data.
    EXPECT_TRUE(QmIOInterface::Exists(dir.File("b.qms").c_str()));
    EXPECT_EQ(TestDir::Read(dir.File("b.txd")), "keep\r\n");
}

// ---- Data operations ----

// A4 key and I6 count, created empty and opened for writing.
class TXDFileData : public ::testing::Test {
protected:
    // The order of the members matters: path is built from dir, and since members are destroyed in
    // reverse, file is closed before dir goes.
    TestDir dir;
    std::string path = dir.File("data.txd");
    std::unique_ptr<QmFieldList> fields = MakeFields({{"Key", 'A', 4, 0}, {"Count", 'I', 6, 4}});
    std::unique_ptr<TXDFile> file;

    void SetUp() override
    {
        TXDFile().Create(path.c_str(), fields.get(), 0, false);
        file = std::make_unique<TXDFile>(path.c_str(), kReadWrite);
    }
    // The record is laid out by the open file, so this cannot be called once file has been reset.
    // The caller owns the result, and a temporary passed straight to a data operation lives until
    // that call is over.
    std::unique_ptr<QmFileRecord> Record(const char* key, QmLong count)
    {
        std::unique_ptr<QmFileRecord> record(file->GetNewRecord());
        record->PutAlpha(0, key);
        record->PutLong(1, count);
        return record;
    }
    // Flushed first because the bytes are read by path, past the object and whatever it has not
    // written out yet.
    std::string Data()
    {
        file->Flush();
        return TestDir::Read(path);
    }
};

TEST_F(TXDFileData, AppendInsertDeleteAndModifyMoveWholeLines)
{
    EXPECT_EQ(file->DataAppend(*Record("a", 1)), 1);
    EXPECT_EQ(file->DataAppend(*Record("c", 3)), 2);
    EXPECT_EQ(file->GetCurrentRecordNumber(), 2);
    // The insert goes in front of the current record, so the same line moves from number 2 to 3.
    // The delete of record 2 below moves it back to 2 in the same way.
    EXPECT_EQ(file->DataInsert(2, *Record("b", 2)), 2);
    EXPECT_EQ(file->GetCurrentRecordNumber(), 3);  // still the line of "c"
    EXPECT_EQ(Data(), Lines({"a   1     ", "b   2     ", "c   3     "}));

    // A scratch record whose own values do not matter: DataModify fills it with the line as it was
    // before the change, and DataDelete does the same with the line it removes.
    auto old = Record("", 0);
    EXPECT_EQ(file->DataModify(1, *Record("A", 10), old.get()), 1);
    EXPECT_EQ(Alpha(*old, 0), "a");
    auto removed = Record("", 0);
    file->DataDelete(2, removed.get());
    EXPECT_EQ(Alpha(*removed, 0), "b");
    EXPECT_EQ(file->GetCurrentRecordNumber(), 2);
    EXPECT_EQ(Data(), Lines({"A   10    ", "c   3     "}));
    file->DataDelete(2);
    EXPECT_EQ(Data(), Lines({"A   10    "}));
    EXPECT_EQ(file->GetNumRecords(), 1);

    for (QmLong bad : {0L, 2L})
        EXPECT_EQ(MessageOf([&] { file->DataDelete(bad); }),
                  "Record number " + std::to_string(bad) + " is out of range [1, 1]");
    // An insert accepts one number more than a delete. With one record, position 2 means behind
    // the last line, so the range is [1, 2] rather than [1, 1].
    EXPECT_EQ(MessageOf([&] { file->DataInsert(3, *Record("x", 1)); }),
              "Record number 3 is out of range [1, 2]");
}

TEST_F(TXDFileData, ADeleteLeavesTheRecordInHandAlone)
{
    file->DataAppend(*Record("a", 1));
    file->DataAppend(*Record("b", 2));
    file->GotoRecord(1);
    file->DataDelete(2);
    EXPECT_EQ(Alpha(*file->GetCurrentRecord(), 0), "a");
    EXPECT_EQ(file->GetCurrentRecordNumber(), 1);
}

TEST_F(TXDFileData, RecordsOfAnotherKindAreConvertedByField)
{
    // Same field types at other offsets: two unused bytes in front, Key at 2 and Count at 8,
    // ending at 14, plus one LF for a line of 15. Copying raw bytes would put the values in the
    // wrong columns of the file's lines, so a right result needs the fields copied one by one.
    auto otherFields = MakeFields({{"K", 'A', 4, 2}, {"C", 'I', 6, 8}});
    TXDRec other(otherFields.get(), nullptr, 15, TXD_EOL_LF);
    other.Clear();
    other.PutAlpha(0, "zz");
    other.PutLong(1, 77);
    file->DataAppend(other);
    EXPECT_EQ(Data(), Lines({"zz  77    "}));
    TXDRec into(otherFields.get(), nullptr, 15, TXD_EOL_LF);
    // The conversion also runs the other way, from the file's layout into the layout of the record
    // passed in.
    file->GotoRecord(1, &into);
    EXPECT_EQ(into.GetLong(1), 77);
}

// The kind's data operations against a vector of lines, then the file reopened.
TEST_F(TXDFileData, RandomChangesMatchAPlainModel)
{
    // The fixed seed gives the same sequence of changes on every run, so the step number printed
    // on a failure can be found again.
    std::mt19937 random(1234);
    std::vector<std::string> model;
    // Builds a line as the file should store it: "k" and three columns, then six columns, both
    // left-aligned. For n = 4007 the key is "k7  " and the count "4007  ". Since n stays below
    // 100000, neither part outgrows its columns and the line is always 10 characters.
    auto line = [](int n) {
        char text[16];
        std::snprintf(text, sizeof text, "k%-3d%-6d", n % 1000, n);
        return std::string(text);
    };
    for (int step = 0; step < 400; ++step) {
        const int n = static_cast<int>(random() % 100000);
        const QmLong count = static_cast<QmLong>(model.size());
        char key[8];
        std::snprintf(key, sizeof key, "k%d", n % 1000);
        // An empty file can only be appended to, which also keeps the later "random() % count"
        // from dividing by zero. Otherwise two of five choices append and one inserts against one
        // that deletes, so the file tends to grow.
        switch (count == 0 ? 0 : random() % 5) {
        case 0:
        case 1:
            file->DataAppend(*Record(key, n));
            model.push_back(line(n));
            break;
        case 2: {
            // Positions run from 1 to count + 1, so an insert behind the last line is tried too.
            const QmLong at = 1 + static_cast<QmLong>(random() % (count + 1));
            file->DataInsert(at, *Record(key, n));
            model.insert(model.begin() + (at - 1), line(n));
            break;
        }
        case 3: {
            const QmLong at = 1 + static_cast<QmLong>(random() % count);
            auto removed = Record("", 0);
            file->DataDelete(at, removed.get());
            // The count starts at column 4 of the model line, and stol stops at the blanks that
            // pad it.
            EXPECT_EQ(removed->GetLong(1), std::stol(model[at - 1].substr(4))) << step;
            model.erase(model.begin() + (at - 1));
            break;
        }
        default: {
            const QmLong at = 1 + static_cast<QmLong>(random() % count);
            file->DataModify(at, *Record(key, n));
            model[at - 1] = line(n);
            break;
        }
        }
        ASSERT_EQ(file->GetNumRecords(), static_cast<QmLong>(model.size()));
        // Reading a random record now and then also moves the current record, so the changes that
        // follow start from different positions.
        if (!model.empty() && step % 7 == 0) {
            const QmLong at = 1 + static_cast<QmLong>(random() % model.size());
            file->GotoRecord(at);
            ASSERT_EQ(file->GetCurrentRecord()->GetLong(1), std::stol(model[at - 1].substr(4)))
                << step;
        }
    }
    EXPECT_EQ(Data(), Lines(model));
    file.reset();
    TXDFile reopened(path.c_str());
    EXPECT_EQ(reopened.GetNumRecords(), static_cast<QmLong>(model.size()));
}

TEST_F(TXDFileData, EmptyRefreshAndStreamsRefused)
{
    file->DataAppend(*Record("a", 1));
    file->DataAppend(*Record("b", 2));
    // The two lines must be in the file before the other writer seeks to its end, or the third
    // would not land behind them.
    file->Flush();
    {
        // Another writer appends a line behind the object's back.
        QmIO other(path.c_str(), kReadWrite);
        other.Seek(0, 2);
        // 12 bytes is one whole line: 10 of record and the CR LF.
        other.Write("c   3     \r\n", 12);
    }
    file->Refresh();
    EXPECT_EQ(file->GetNumRecords(), 3);
    EXPECT_EQ(file->GetFirstRecordSet().GetRecordCount(), 3);
    file->Empty();
    EXPECT_EQ(file->GetNumRecords(), 0);
    // Record number 0 means that there is no current record.
    EXPECT_EQ(file->GetCurrentRecordNumber(), 0);
    EXPECT_EQ(Data(), "");
    QmBlob stream;
    QmException e = Caught([&] { file->Write(stream); });
    EXPECT_STREQ(e.GetMessageText(), "TXDFile is not streamable");
    EXPECT_EQ(e.GetAlarmLevel(), 3);
}

TEST_F(TXDFileData, LocksAreTheDataFilesAndCounted)
{
    file->Lock(QM_READ_LOCK);
    file->Lock(QM_READ_LOCK);
    EXPECT_EQ(file->GetSharedLockCount(), 2);
    // Read locks nest: two calls to Lock need two to Unlock, and only the one that gives up the
    // last lock returns true.
    EXPECT_FALSE(file->Unlock(QM_READ_LOCK));
    EXPECT_TRUE(file->Unlock(QM_READ_LOCK));

    ASSERT_TRUE(file->TryLock(QM_WRITE_LOCK));
    // Opening succeeds while the first object holds its write lock; only taking the lock is
    // refused. The two objects share one process, so the lock has to hold between objects and not
    // just between processes.
    TXDFile other(path.c_str(), kReadWrite);
    EXPECT_FALSE(other.TryLock(QM_WRITE_LOCK));
    EXPECT_EQ(other.GetExclusiveLockCount(), 0);
    EXPECT_TRUE(file->Unlock(QM_WRITE_LOCK));
    EXPECT_TRUE(other.TryLock(QM_WRITE_LOCK));
    EXPECT_TRUE(other.Unlock(QM_WRITE_LOCK));
}

// A lock counts the lines again, as an open does, and refuses as an open does a last line
// that lacks its end-of-line bytes: written on, the line would end in zeros.
TEST_F(TXDFileData, ALockRefusesALastLineCutShortSinceTheOpen)
{
    file->DataAppend(*Record("a", 1));
    file->DataAppend(*Record("b", 2));
    file->Flush();
    // 11 of a line's 12 bytes, with only the LF missing: the file is 2 * 12 + 11 = 35 bytes long.
    AppendToFile(path, "c   3     \r");
    const std::string damaged = TestDir::Read(path);
    EXPECT_EQ(MessageOf([&] { file->Lock(QM_WRITE_LOCK); }),
              "The end-of-line indicator is missing from the last record.");
    // A lock that throws must not stay counted, or the caller would hold a lock it never learned
    // about and has no reason to release.
    EXPECT_EQ(file->GetExclusiveLockCount(), 0);
    TXDFile other;
    EXPECT_EQ(MessageOf([&] { other.Open(path.c_str(), kReadWrite); }),
              "The end-of-line indicator is missing from the last record.");
    EXPECT_EQ(TestDir::Read(path), damaged);
    // Whole again, the lines are taken in.
    AppendToFile(path, "\n");
    file->Lock(QM_WRITE_LOCK);
    EXPECT_EQ(file->GetNumRecords(), 3);
    EXPECT_TRUE(file->Unlock(QM_WRITE_LOCK));
}

// A refresh counts the lines again as a lock does, and refuses the same cut last line.
TEST_F(TXDFileData, ARefreshRefusesALastLineCutShortSinceTheOpen)
{
    file->DataAppend(*Record("a", 1));
    file->Flush();
    AppendToFile(path, "b   2     \r");
    EXPECT_EQ(MessageOf([&] { file->Refresh(); }),
              "The end-of-line indicator is missing from the last record.");
    // The refused refresh keeps the count from before, so the object goes on with the one line it
    // knew.
    EXPECT_EQ(file->GetNumRecords(), 1);
}

TEST_F(TXDFileData, RenameTakesTheCompanionFilesAlong)
{
    file->DataAppend(*Record("a", 1));
    file.reset();
    // This file has no BLOB field, so an empty companion is put there by hand to see whether
    // Rename moves it.
    dir.Write("data.qmb", "");
    // The new name comes first and the old one second. The object has not opened anything, and the
    // file's own object was closed above.
    TXDFile().Rename(dir.File("moved.txd").c_str(), path.c_str(), "any");
    EXPECT_FALSE(QmIOInterface::Exists(path.c_str()));
    EXPECT_TRUE(QmIOInterface::Exists(dir.File("moved.qmb").c_str()));
    QmIniFile ini(dir.File("moved.qms").c_str(), true);
    // Moving the structure file is not enough: the data file's name stored inside it has to change
    // as well.
    EXPECT_EQ(Key(ini, "FileName"), "moved.txd");
    TXDFile moved(dir.File("moved.txd").c_str());
    EXPECT_EQ(moved.GetNumRecords(), 1);
}

// ---- BLOB fields ----

class TXDFileBlobs : public ::testing::Test {
protected:
    TestDir dir;
    std::string path = dir.File("notes.txd");
    std::unique_ptr<QmFieldList> fields = MakeFields({{"Id", 'I', 4, 0}, {"Note", 'B', 20, 4}});
    std::unique_ptr<TXDFile> file;
    // 30 bytes do not fit into the 20 bytes of the Note field, so the whole value cannot stand in
    // the line itself.
    const std::string longNote = std::string(30, 'n');

    void SetUp() override
    {
        TXDFile().Create(path.c_str(), fields.get(), 0, false);
        file = std::make_unique<TXDFile>(path.c_str(), kReadWrite);
    }
    void Append(QmLong id, const std::string& note)
    {
        std::unique_ptr<QmFileRecord> record(file->GetNewRecord());
        record->PutLong(0, id);
        QmBlob blob(note.data(), static_cast<QmULong>(note.size()));
        record->PutBLOB(1, &blob);
        file->DataAppend(*record);
    }
    // Leaves the file on record n, and some tests go on to read other fields from the current
    // record after it. The text is built with the BLOB's size, so it does not depend on a
    // terminating NUL.
    std::string Note(QmFile& f, QmLong n)
    {
        f.GotoRecord(n);
        QmBlob blob;
        f.GetCurrentRecord()->GetBLOB(1, blob);
        return std::string(blob.GetData(), blob.GetSize());
    }
};

TEST_F(TXDFileBlobs, AModifyThatKeepsItsBlobKeepsItsBytes)
{
    Append(1, longNote);
    Append(2, "short");
    file->GotoRecord(1);
    // The current record itself is changed and handed back, so it still carries the reference to
    // its BLOB. Only Id is given a new value.
    QmFileRecord& current = *file->GetCurrentRecord();
    current.PutLong(0, 11);
    file->DataModify(1, current);
    file.reset();
    TXDFile reopened(path.c_str());
    EXPECT_EQ(Note(reopened, 1), longNote);
    EXPECT_EQ(reopened.GetCurrentRecord()->GetLong(0), 11);
}

TEST_F(TXDFileBlobs, AnOutOfPlaceModifyIsRefusedBeforeAnythingIsWritten)
{
    Append(1, longNote);
    Append(2, longNote + "2");
    file->GotoRecord(2);
    file->Flush();
    const std::string before = TestDir::Read(path);
    std::unique_ptr<QmFileRecord> record(file->GetNewRecord());
    record->PutLong(0, 99);
    EXPECT_EQ(MessageOf([&] { file->DataModify(1, *record); }),
              "TXD file can not handle out-of-place modifies when BLOBs are used");
    // Flushed again so that anything the refused call had left waiting would reach the file and
    // show in the comparison.
    file->Flush();
    EXPECT_EQ(TestDir::Read(path), before);
}

TEST_F(TXDFileBlobs, ADeletedRecordsBlobIsFreedAndTheOthersStay)
{
    Append(1, longNote + "1");
    Append(2, longNote + "2");
    file->GotoRecord(1);
    // The index has to be taken before the delete, since afterwards the record that held it is
    // gone.
    const QmLong gone = file->GetCurrentRecord()->GetBLOBIndex(1);
    file->DataDelete(1);
    // The descriptor can still be read after the delete; a reference count below 1 marks its BLOB
    // as no longer in use.
    EXPECT_LT(file->GetBlobFile()->GetDescriptor(gone).GetReferenceCount(), 1);
    file.reset();
    TXDFile reopened(path.c_str());
    EXPECT_EQ(reopened.GetNumRecords(), 1);
    EXPECT_EQ(Note(reopened, 1), longNote + "2");
}

// ---- Passwords ----

class TXDFilePassword : public ::testing::Test {
protected:
    TestDir dir;
    std::string path = dir.File("p.txd");
    const std::string plain = Lines({"alpha   ", "beta    ", "gamma   "});

    void SetUp() override { WriteFile(dir, "p", kEight, kLength8, plain); }
};

TEST_F(TXDFilePassword, ScrambledFilesReopenOnlyWithTheirPassword)
{
    {
        TXDFile file(path.c_str(), kReadWrite);
        file.QmEncrypt("s3cret");
        // The object that scrambled the file goes on reading and appending without being reopened
        // or given the password again.
        EXPECT_EQ(file.GetNumRecords(), 3);
        file.GotoRecord(2);
        EXPECT_EQ(Alpha(*file.GetCurrentRecord(), 0), "beta");
        std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
        record->PutAlpha(0, "delta");
        file.DataAppend(*record);
    }
    const std::string scrambled = TestDir::Read(path);
    // Scrambling keeps every line at its length: three lines and the appended one, 4 * 10 bytes.
    EXPECT_EQ(scrambled.size(), 40u);
    EXPECT_EQ(scrambled.find("alpha"), std::string::npos);
    EXPECT_EQ(FilesIn(dir), 3u);  // p.txd, p.qms and the transaction log p.qlg

    TXDFile file(path.c_str(), QM_IO_READ, "s3cret");
    EXPECT_EQ(file.GetNumRecords(), 4);
    file.GotoRecord(4);
    EXPECT_EQ(Alpha(*file.GetCurrentRecord(), 0), "delta");
    TXDFile wrong;
    EXPECT_EQ(MessageOf([&] { wrong.Open(path.c_str(), QM_IO_READ, "other"); }),
              "Invalid password");
}

TEST_F(TXDFilePassword, DecryptChecksThePasswordBeforeWritingAnything)
{
    TXDFile file(path.c_str(), kReadWrite);
    file.QmEncrypt("s3cret");
    const std::string scrambled = TestDir::Read(path);
    const std::string structure = TestDir::Read(dir.File("p.qms"));
    EXPECT_EQ(MessageOf([&] { file.QmDecrypt("guess"); }),
              "Invalid password modification attempted.");
    // Data and structure are both compared, because a wrong guess that changed just one of them
    // would leave the pair out of step.
    EXPECT_EQ(TestDir::Read(path), scrambled);
    EXPECT_EQ(TestDir::Read(dir.File("p.qms")), structure);
    EXPECT_EQ(FilesIn(dir), 3u);  // p.txd, p.qms and the transaction log p.qlg

    file.QmDecrypt("s3cret");
    // Unscrambling brings back the exact bytes, blanks and line ends included, and the file then
    // opens with no password.
    EXPECT_EQ(TestDir::Read(path), plain);
    EXPECT_EQ(file.GetNumRecords(), 3);
    TXDFile reopened(path.c_str());
    reopened.GotoRecord(3);
    EXPECT_EQ(Alpha(*reopened.GetCurrentRecord(), 0), "gamma");
}

TEST_F(TXDFilePassword, AnEmptyPasswordScramblesNothing)
{
    TXDFile file(path.c_str(), kReadWrite);
    // Empty and null passwords are refused with the same message, and the data stays as it was.
    EXPECT_EQ(MessageOf([&] { file.QmEncrypt(""); }),
              "A file cannot be scrambled with an empty password");
    EXPECT_EQ(MessageOf([&] { file.QmEncrypt(nullptr); }),
              "A file cannot be scrambled with an empty password");
    EXPECT_EQ(TestDir::Read(path), plain);
}

TEST(TXDFileLongLines, TheLongestRecordsScrambleAndReadBack)
{
    TestDir dir;
    const std::string path = dir.File("wide.txd");
    // 32767 is the longest record an open accepts. With CR LF the line is 32769 bytes, more than a
    // signed 16-bit number holds, so a line length kept in one would overflow here.
    auto fields = MakeFields({{"Wide", 'A', 32767, 0}});
    TXDFile().Create(path.c_str(), fields.get(), 0, false);
    // The "!" in the last column shows whether the end of the record survives; a run of equal
    // letters would hide a shift.
    const std::string text = std::string(32766, 'w') + "!";
    {
        TXDFile file(path.c_str(), kReadWrite);
        EXPECT_EQ(file.GetLineLength(), 32769);
        std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
        record->PutAlpha(0, text.c_str());
        file.DataAppend(*record);
        file.DataAppend(*record);
        file.QmEncrypt("pw");
    }
    EXPECT_EQ(TestDir::Read(path).size(), 2u * 32769);
    TXDFile file(path.c_str(), QM_IO_READ, "pw");
    EXPECT_EQ(file.GetNumRecords(), 2);
    file.GotoRecord(2);
    EXPECT_EQ(Alpha(*file.GetCurrentRecord(), 0), text);
}

TEST_F(TXDFilePassword, LinesShorterThanTheStructureAreNotScrambled)
{
    // Replaces the files from SetUp with a structure that promises 12 bytes a record, while the
    // data lines hold 8. Opening accepts this and takes the line length from the data, 8 + 2 = 10.
    WriteFile(dir, "p", kEight, "RecordLength=12\r\n", plain);
    TXDFile file(path.c_str(), kReadWrite);
    EXPECT_EQ(file.GetLineLength(), 10);
    // Any refusal will do here, whatever its wording; what counts is that the data is left
    // unchanged.
    EXPECT_NE(MessageOf([&] { file.QmEncrypt("pw"); }), "(no exception)");
    EXPECT_EQ(TestDir::Read(path), plain);
}

}  // namespace
