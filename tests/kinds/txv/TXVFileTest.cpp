// The TXV file kind: finding the data behind the non-data lines, the end of line, counting the
// lines, reading records in any order against a plain model, the refusals, Create and Rename
// with the kind's extension, and the descriptor.
#include "kinds/txv/TXVFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../ChildProcess.h"
#include "../txd/TXDTestSupport.h"
#include "datafile/QmTransactionOld.h"
#include "foundation/QmBlob.h"
#include "foundation/QmIniFile.h"
#include "foundation/QmIniSection.h"
#include "foundation/io/QmIOInterface.h"
#include "kinds/txd/TXDFile.h"
#include "kinds/txd/TXDRec.h"
#include "kinds/txv/TXVFileType.h"
#include "records/QmFieldType.h"
#include "support/QmCaught.h"

namespace {

using txdtest::FieldSpec;
using txdtest::MakeFields;
using txdtest::StructureText;

// Writes small text files with a matching structure file, opens them as TXVFile and compares the
// records read with the lines written. Record() and WriteTxv() make a file with one text field
// over the whole record, Raw() returns that field with its blanks, and AsRecord() computes what a
// line of any length should look like as a record. The number of lines to skip has to be set
// before the file is opened, which OpenSkipping() takes care of. One test compares jumps in random
// order with a plain list of lines; others cover the refused changes, the file names and the
// descriptor.
const auto* const kStartUp = ::testing::AddGlobalTestEnvironment(new txdtest::LibraryStartUp);

// One Alpha field over the whole record.
std::vector<FieldSpec> Record(QmShort length)
{
    return {{"Text", 'A', length, 0}};
}

// RecordLength is the field's length without the line end. A second call with the same name
// replaces both files, which the loops below make use of.
std::string WriteTxv(const TestDir& dir, const std::string& name, QmShort length,
                     const std::string& data)
{
    dir.Write(name + ".qms",
              StructureText(Record(length), "RecordLength=" + std::to_string(length) + "\r\n"));
    return dir.Write(name + ".txv", data);
}

// The record's bytes as they stand, blanks kept.
std::string Raw(QmFileRecord& record)
{
    // One byte more than the field, for the terminator.
    std::vector<char> buffer(record.GetFieldLength(0) + 1u);
    record.GetAlpha(0, buffer.data(), static_cast<QmULong>(buffer.size()), false);
    return buffer.data();
}

// A line as the kind reads it: cut or padded to the record.
std::string AsRecord(const std::string& line, size_t length)
{
    // substr() cuts a long line and resize() fills a short one: with length 4, "D1" becomes "D1  "
    // and "ABCDEFG" becomes "ABCD".
    std::string text = line.substr(0, length);
    text.resize(length, ' ');
    return text;
}

// Opens with the given number of non-data lines.
void OpenSkipping(TXVFile& file, const std::string& path, QmLong lines)
{
    file.SetInitialNondataLineCount(lines);
    file.Open(path.c_str(), QM_IO_READ);
}

TEST(TXVFileOpen, TheNonDataLinesAreSkipped)
{
    TestDir dir;
    const std::string path = WriteTxv(dir, "f", 4, "H1\nH2\nD1\nD2\n");
    TXVFile file;
    OpenSkipping(file, path, 2);
    EXPECT_EQ(file.GetEOLType(), TXD_EOL_LF);
    // The record length 4 plus one byte for LF. It does not depend on the lines in the file, which
    // take three bytes here.
    EXPECT_EQ(file.GetLineLength(), 5);
    // Two skipped lines of three bytes each, "H1\n" and "H2\n".
    EXPECT_EQ(file.GetInitialDataByteOffset(), 6);
    EXPECT_EQ(file.GetNumRecords(), 2);
    // Opening already moves to the first record, so it can be read without GotoRecord().
    EXPECT_EQ(file.GetCurrentRecordNumber(), 1);
    EXPECT_EQ(Raw(*file.GetCurrentRecord()), "D1  ");
    file.GotoRecord(2);
    EXPECT_EQ(Raw(*file.GetCurrentRecord()), "D2  ");
    EXPECT_TRUE(file.GetIsOpen());
    file.Close();
    EXPECT_FALSE(file.GetIsOpen());
}

TEST(TXVFileOpen, TooManyNonDataLinesAreRefused)
{
    TestDir dir;
    const std::string open = WriteTxv(dir, "open", 4, "H1\nH2\nX");
    {
        // The last non-data line lacks its end: the data starts at the end of the file.
        TXVFile file;
        // "X" counts as the third line although it has no end. Skipping it puts the start of the
        // data at 7, the size of the file, and leaves a file without records and with 0 as the
        // current number.
        OpenSkipping(file, open, 3);
        EXPECT_EQ(file.GetInitialDataByteOffset(), 7);
        EXPECT_EQ(file.GetNumRecords(), 0);
        EXPECT_EQ(file.GetCurrentRecordNumber(), 0);
    }
    const std::string closed = WriteTxv(dir, "closed", 4, "H1\nH2\n");
    const struct {
        std::string path;
        QmLong skip;
        // The end of the last line does not start another one: "H1\nH2\n" has two lines, while
        // "H1\nH2\nX" has three.
        QmLong found;
    } cases[] = {{open, 5, 3}, {open, 4, 3}, {closed, 3, 2}, {closed, 9, 2}};
    for (const auto& c : cases) {
        TXVFile file;
        try {
            OpenSkipping(file, c.path, c.skip);
            // Reached only when the open succeeds; without it a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << "no exception for " << c.skip;
        } catch (TXVFile::InitialNondataLineCountInvalidForData_Exception& e) {
            EXPECT_EQ(std::string(e.GetMessageText()),
                      std::to_string(c.skip) +
                          " lines should be skipped, but data file contains "
                          "only " +
                          std::to_string(c.found) + " lines");
            EXPECT_STREQ(e.GetSourceClass(), "CSVFile");
            EXPECT_EQ(e.GetLinesToSkip(), c.skip);
            EXPECT_EQ(e.GetLinesFound(), c.found);
        }
    }
}

TEST(TXVFileOpen, TheFirstLineGivesTheEndOfLine)
{
    TestDir dir;
    const struct {
        std::string data;
        QmShort eol;
        // Without any line end, as in "ABCDEFG" or an empty file, CR LF is assumed. The first line
        // settles the type, but a later line ending in a bare LF is still recognized, so
        // "AB\r\nCD\n" gives two records.
        QmLong records;
    } cases[] = {
        {"AB\nCD\n", TXD_EOL_LF, 2},     {"AB\r\nCD\r\n", TXD_EOL_CRLF, 2},
        {"ABCDEFG", TXD_EOL_CRLF, 1},    {"", TXD_EOL_CRLF, 0},
        {"AB\r\nCD\n", TXD_EOL_CRLF, 2},
    };
    for (const auto& c : cases) {
        const std::string path = WriteTxv(dir, "f", 4, c.data);
        TXVFile file(path.c_str());
        EXPECT_EQ(file.GetEOLType(), c.eol) << c.data;
        // Follows the type found, not the text: 4 + 1 for LF and 4 + 2 for CR LF.
        EXPECT_EQ(file.GetLineLength(), 4 + TXDRec::EOLBytes(c.eol)) << c.data;
        EXPECT_EQ(file.GetNumRecords(), c.records) << c.data;
    }
    // A lone CR is no line end this kind reads.
    const std::string path = WriteTxv(dir, "f", 4, "AB\rCD\n");
    TXVFile file;
    EXPECT_EQ(MessageOf([&] { file.Open(path.c_str(), QM_IO_READ); }),
              "Return character not followed by newline; unknown end of line type");
}

TEST(TXVFileRecords, LinesOfAnyLengthAreCutOrPadded)
{
    TestDir dir;
    // The lines cover each case for a record of 8: shorter, empty, far longer, exact, one too
    // long, and a last one without an end.
    const std::string longLine(20000, 'x');
    const std::vector<std::string> lines = {"short", "", longLine, "exactly8", "123456789", "last"};
    std::string data;
    for (const std::string& line : lines)
        data += line + "\n";
    data.pop_back();  // the last line has no end
    const std::string path = WriteTxv(dir, "f", 8, data);
    TXVFile file(path.c_str());
    ASSERT_EQ(file.GetNumRecords(), static_cast<QmLong>(lines.size()));
    for (QmLong i = 1; i <= file.GetNumRecords(); ++i) {
        file.GotoRecord(i);
        EXPECT_EQ(Raw(*file.GetCurrentRecord()), AsRecord(lines[i - 1], 8)) << i;
    }
    // Backwards, and into a record of the caller's.
    std::unique_ptr<QmFileRecord> mine(file.GetNewRecord());
    // Reads into the record passed in, which belongs to the caller, and goes back from record 6 to
    // 4; lines of different length give no fixed distance to jump by.
    file.GotoRecord(4, mine.get());
    EXPECT_EQ(Raw(*mine), "exactly8");
    file.GotoRecord(2);
    // The empty line is a record of its own, all blanks.
    EXPECT_EQ(Raw(*file.GetCurrentRecord()), "        ");
}

TEST(TXVFileRecords, NumbersOutsideTheFileAreRefused)
{
    TestDir dir;
    const std::string path = WriteTxv(dir, "f", 4, "D1\nD2\n");
    TXVFile file(path.c_str());
    // Record numbers start at 1, so 0 is refused like any number past the last one.
    EXPECT_EQ(MessageOf([&] { file.GotoRecord(0); }), "lRecNum (value: 0) is out of range, [1, 2]");
    EXPECT_EQ(MessageOf([&] { file.GotoRecord(3); }), "lRecNum (value: 3) is out of range, [1, 2]");
    QmResizableChunk buffer;
    EXPECT_EQ(MessageOf([&] { file.SeekToRecord_FromBeginning(9, buffer); }),
              "ulNewIndex (value: 9) is out of range, [1, 2]");
    file.GotoRecord(2);
    // Reading on never goes back.
    EXPECT_EQ(MessageOf([&] { file.SeekToRecord_FromCurrent(1, buffer); }),
              "ulNewIndex (value: 1) is out of range, [2, 2]");
    file.SeekToRecord_FromBeginning(1, buffer);
    // The buffer holds the line itself, without its end and not padded to the record length as
    // GotoRecord() does it.
    EXPECT_STREQ(buffer.GetData(), "D1");
    EXPECT_EQ(file.GetCurrentByteOffset(), 0);
    EXPECT_EQ(file.SeekToRecord_FromCurrent(2, buffer), 2);
    EXPECT_STREQ(buffer.GetData(), "D2");
    // The offset is that of the start of the line just read: "D1\n" takes bytes 0 to 2, so record
    // 2 starts at 3.
    EXPECT_EQ(file.GetCurrentByteOffset(), 3);
}

TEST(TXVFileRecords, ANewDataStartNumbersTheLinesAgain)
{
    TestDir dir;
    const std::string path = WriteTxv(dir, "f", 4, "H\nD1\nD2\n");
    TXVFile file(path.c_str());
    file.GotoRecord(2);
    EXPECT_EQ(Raw(*file.GetCurrentRecord()), "D1  ");
    // Byte 2 is the start of "D1", just behind "H\n". The line that was record 2 is now record 1,
    // so a position or count kept from before must no longer be used.
    file.SetInitialDataByteOffset(2);
    EXPECT_EQ(file.GetNumRecords(), 2);
    file.GotoRecord(2);
    EXPECT_EQ(Raw(*file.GetCurrentRecord()), "D2  ");
    file.GotoRecord(1);
    EXPECT_EQ(Raw(*file.GetCurrentRecord()), "D1  ");
}

// Any order of record numbers over lines of random lengths and ends reads what a plain list of
// the lines says; more lines than the kept offsets' stride, some longer than a piece.
TEST(TXVFileRecords, RandomOrderMatchesAModel)
{
    TestDir dir;
    // A fixed seed gives the same files and jumps on each run, so a failure can be repeated.
    std::mt19937 random(20261226);
    for (int round = 0; round < 4; ++round) {
        // Record lengths from 1 to 40 against lines of mostly 0 to 59 characters make both cutting
        // and padding common.
        const QmShort length = static_cast<QmShort>(1 + random() % 40);
        const int count = 1 + static_cast<int>(random() % 900);
        std::vector<std::string> lines;
        std::string data;
        for (int i = 0; i < count; ++i) {
            // About one line in fifty has 8000 to 16999 characters.
            const size_t size = random() % 50 == 0 ? 8000 + random() % 9000 : random() % 60;
            std::string line(size, ' ');
            for (char& c : line)
                c = static_cast<char>('a' + random() % 26);
            lines.push_back(line);
            // The two line ends are mixed within a file, so the length of a line end cannot be
            // taken from the first line.
            data += line + (random() % 2 ? "\r\n" : "\n");
        }
        // About half the files lose their last line end, two bytes for CR LF and one for a bare
        // LF.
        if (random() % 2)
            data.resize(data.size() -
                        (data.back() == '\n' && data[data.size() - 2] == '\r' ? 2 : 1));
        const std::string path = WriteTxv(dir, "r" + std::to_string(round), length, data);
        TXVFile file(path.c_str());
        ASSERT_EQ(file.GetNumRecords(), count);
        for (int step = 0; step < 600; ++step) {
            QmLong target = 0;
            const QmLong current = file.GetCurrentRecordNumber();
            // A quarter of the steps go to the next record, stopping at the last, a quarter stay
            // where they are, and the rest jump anywhere, forwards or back.
            switch (random() % 4) {
            case 0:
                target = std::min<QmLong>(current + 1, count);
                break;
            case 1:
                target = current;
                break;
            default:
                target = 1 + static_cast<QmLong>(random() % count);
                break;
            }
            file.GotoRecord(target);
            ASSERT_EQ(Raw(*file.GetCurrentRecord()), AsRecord(lines[target - 1], length))
                << "round " << round << " record " << target;
            ASSERT_EQ(file.GetCurrentRecordNumber(), target);
        }
    }
}

TEST(TXVFileRecords, ALockReadsWhatAnotherProcessChangedSince)
{
    TestDir dir;
    const std::string path = WriteTxv(dir, "f", 4, "aaaa\r\nbbbb\r\ncccc\r\n");
    TXVFile file(path.c_str());
    // Reads record 2 before the change, so its old bytes are at hand in this object when the other
    // process writes.
    file.GotoRecord(2);
    EXPECT_EQ(Raw(*file.GetCurrentRecord()), "bbbb");
    // Lines of the record's length are TXD lines: another process changes one in place.
    RunInChild([&] {
        // Opens the same file as fixed-length lines. That works because its lines are all 4 bytes
        // plus CR LF, and the write keeps the length, so no other line moves.
        TXDFile writer(path.c_str(), QM_IO_READ | QM_IO_WRITE);
        std::unique_ptr<QmFileRecord> record(writer.GetNewRecord());
        record->PutAlpha(0, "BBBB");
        QmTransactionOld* transaction = writer.BeginTransaction(true);
        writer.SaveRecord(*transaction, 2, *record);
        writer.EndTransaction(transaction);
    });
    // Record 2 is already the current one. After the lock it has to be read from the file again,
    // or the old "bbbb" would come back.
    ASSERT_TRUE(file.TryLock(QM_READ_LOCK));
    file.GotoRecord(2);
    EXPECT_EQ(Raw(*file.GetCurrentRecord()), "BBBB");
    EXPECT_TRUE(file.Unlock(QM_READ_LOCK));
}

TEST(TXVFileRefusals, EveryChangeIsRefusedAsANotification)
{
    TestDir dir;
    const std::string path = WriteTxv(dir, "f", 4, "D1\nD2\n");
    // Opened for writing on purpose: the refusals come from the kind of file, not from the open
    // mode.
    TXVFile file(path.c_str(), QM_IO_READ | QM_IO_WRITE);
    std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
    QmBlob stream;
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { file.DataAppend(*record); }, "cannot append data in TXVFile"},
        {[&] { file.DataDelete(1); }, "cannot delete data in TXVFile"},
        {[&] { file.DataInsert(1, *record); }, "cannot insert data in TXVFile"},
        {[&] { file.DataModify(1, *record); }, "cannot modify data in TXVFile"},
        {[&] { file.Empty(); }, "cannot empty data in TXVFile"},
        {[&] { file.QmEncrypt("key"); }, "TXVFile::Encrypt is not implemented"},
        {[&] { file.QmDecrypt(""); }, "TXVFile::Decrypt is not implemented"},
        {[&] { file.Read(stream); }, "TXVFile is not streamable"},
        {[&] { file.Write(stream); }, "TXDFile is not streamable"},
    };
    for (const auto& c : cases) {
        // The calls are kept as functions so that one loop can run them and compare text and alarm
        // level.
        QmException e = Caught(c.call);
        EXPECT_STREQ(e.GetMessageText(), c.message);
        EXPECT_EQ(e.GetAlarmLevel(), 3) << c.message;
    }
    // "D1\nD2\n" is six bytes; size and record count show that the refused calls changed nothing.
    EXPECT_EQ(QmIOInterface::GetFileSize(path.c_str()), 6);
    EXPECT_EQ(file.GetNumRecords(), 2);
    // Nor does an open that asks for truncation empty the file.
    file.Open(path.c_str(), QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE | QM_IO_TRUNCATE);
    EXPECT_EQ(QmIOInterface::GetFileSize(path.c_str()), 6);
    EXPECT_EQ(file.GetNumRecords(), 2);
}

TEST(TXVFileRefusals, TheNonDataLineCountIsSetOnlyWhileClosed)
{
    TestDir dir;
    const std::string path = WriteTxv(dir, "f", 4, "D1\n");
    TXVFile file;
    // A negative count is refused even while the file is closed; the check on an open file is a
    // separate one, with its own message.
    EXPECT_EQ(MessageOf([&] { file.SetInitialNondataLineCount(-1); }),
              "'count' (value = -1) must be non-negative.");
    file.Open(path.c_str(), QM_IO_READ);
    EXPECT_EQ(MessageOf([&] { file.SetInitialNondataLineCount(1); }),
              "Cannot modify non-data line count of an open file");
    // Closing makes the count changeable again; the new value then applies to the next Open().
    file.Close();
    file.SetInitialNondataLineCount(1);
    EXPECT_EQ(file.GetInitialNondataLineCount(), 1);
}

TEST(TXVFileNames, CreateAndRenameUseTheKindsExtension)
{
    TestDir dir;
    // The name has no extension, so the one found afterwards was added by the kind.
    const std::string name = dir.File("made");
    auto fields = MakeFields(Record(6));
    TXVFile().Create(name.c_str(), fields.get(), 0, false);
    EXPECT_TRUE(QmIOInterface::Exists(dir.File("made.txv").c_str()));
    EXPECT_FALSE(QmIOInterface::Exists(dir.File("made.txd").c_str()));
    // Fills the created file with two lines of six characters, the record length given to
    // Create().
    dir.Write("made.txv", "line 1\nline 2\n");
    const std::string moved = dir.File("moved");
    // The new name comes first, the present one second.
    TXVFile().Rename(moved.c_str(), name.c_str(), nullptr);
    EXPECT_FALSE(QmIOInterface::Exists(dir.File("made.txv").c_str()));
    // The structure file moves along with the data, and its FileName entry is rewritten to the new
    // name with the extension.
    QmIniFile ini(dir.File("moved.qms").c_str(), true);
    EXPECT_STREQ(ini.GetSection("FileInfo")->GetString("FileName", ""), "moved.txv");
    TXVFile file(dir.File("moved.txv").c_str());
    EXPECT_EQ(file.GetNumRecords(), 2);
    EXPECT_STREQ(file.GetTypeExtension(), ".txv");
}

TEST(TXVFileNames, TheDescriptorNamesTheKind)
{
    const TXVFileType& type = theTXVFileType();
    EXPECT_STREQ(type.GetDescription(), "Flat ASCII Text File (variable-length lines)");
    EXPECT_STREQ(type.GetExtension(), ".txv");
    EXPECT_TRUE(type.GetFirstCapability());
    EXPECT_FALSE(type.GetSecondCapability());
    QmVector<const QmFieldType*> types;
    type.GetSupportedFieldTypes(types);
    std::string letters;
    for (const QmFieldType* pType : types)
        letters += pType->GetType();
    // The order counts as well, since the letters are joined as the list gives them. There is no
    // 'B': this kind does not offer BLOB fields.
    EXPECT_EQ(letters, "AYLDINS@TUW");
    std::unique_ptr<QmFile> made(type.CreateFileObject());
    EXPECT_NE(dynamic_cast<TXVFile*>(made.get()), nullptr);
    // Compares addresses: a file made by the descriptor refers back to the shared descriptor
    // object, not to a copy.
    EXPECT_EQ(&made->GetFileKind(), &type);
    QmBlob stream;
    // The delete matters only if the call returned an object instead of throwing.
    EXPECT_EQ(MessageOf([&] { delete type.CreateFileObjectFromStream(stream); }),
              "TXVFile is not streamable");
    std::unique_ptr<QmFileType> copy(type.Clone());
    EXPECT_NE(dynamic_cast<TXVFileType*>(copy.get()), nullptr);
}

}  // namespace
