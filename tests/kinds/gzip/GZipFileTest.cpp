// The GZip file kind: reading (the gzip ID, the trailer's length, the end of line, the first
// lines' checks, strictly sequential records), writing (appending, refusals, failures of writes
// and of the close), Create, Rename and the descriptor, and a round trip against a plain model.
#include "kinds/gzip/GZipFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../txd/TXDTestSupport.h"
#include "datafile/QmFileListener.h"
#include "foundation/QmBlob.h"
#include "foundation/QmIniFile.h"
#include "foundation/QmIniSection.h"
#include "foundation/io/QmIOInterface.h"
#include "kinds/gzip/GZipFileType.h"
#include "kinds/gzip/GZipRec.h"
#include "kinds/txd/TXDRec.h"
#include "records/QmFieldType.h"
#include "support/QmCaught.h"

namespace {

using txdtest::FieldSpec;
using txdtest::MakeFields;
using txdtest::StructureText;

// The initializer registers the environment before main runs, and so before any test starts.
// Google Test takes ownership of the object, so nothing here deletes it.
const auto* const kStartUp = ::testing::AddGlobalTestEnvironment(new txdtest::LibraryStartUp);

constexpr int kWrite = QM_IO_READ | QM_IO_WRITE;

// The one field starts at offset 0 and fills the record, so the record length equals the field
// length and Raw on field 0 shows the record's whole text.
std::vector<FieldSpec> Record(QmShort length)
{
    return {{"Text", 'A', length, 0}};
}

// Replaces whatever the path held and returns the path, so a call can stand inside another
// expression. Empty input still leaves a complete gzip file, because gzclose writes the header and
// the trailer.
std::string Gzip(const std::string& path, const std::string& bytes)
{
    gzFile out = gzopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    if (!bytes.empty()) {
        EXPECT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())),
                  static_cast<int>(bytes.size()));
    }
    EXPECT_EQ(gzclose(out), Z_OK);
    return path;
}

// gzread runs on across joined gzip members, so their texts come back as one. The loop ends at 0
// and at a negative result alike: after a read error the text gathered so far is returned.
std::string Gunzip(const std::string& path)
{
    gzFile in = gzopen(path.c_str(), "rb");
    EXPECT_NE(in, nullptr);
    std::string text;
    char buffer[4096];
    int n = 0;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    gzclose(in);
    return text;
}

// name.qms with one Alpha field of the length, and name.gz holding the bytes compressed.
std::string WriteGz(const TestDir& dir, const std::string& name, QmShort length,
                    const std::string& data, const std::string& extra = "")
{
    // The structure file takes the data file's base name, which lets the tests open the .gz
    // without naming it. RecordLength counts the data only, not the end of line. A second call
    // with the same name replaces both files.
    dir.Write(
        name + ".qms",
        StructureText(Record(length), "RecordLength=" + std::to_string(length) + "\r\n" + extra));
    return Gzip(dir.File(name + ".gz"), data);
}

std::string Raw(QmFileRecord& record)
{
    // One byte more than the field leaves room for the closing NUL. The false argument keeps the
    // trailing blanks, so a 4-byte field holding "one" gives "one ". The returned string ends at
    // the first NUL.
    std::vector<char> buffer(record.GetFieldLength(0) + 1u);
    record.GetAlpha(0, buffer.data(), static_cast<QmULong>(buffer.size()), false);
    return buffer.data();
}

std::string Key(const std::string& structure, const char* key)
{
    // The structure argument is a path, not the text itself. A key that is not there comes back as
    // "(none)", so a comparison with a real value fails visibly.
    QmIniFile ini(structure.c_str(), true);
    return ini.GetSection("FileInfo")->GetString(key, "(none)");
}

// What the system's zcat prints for the file; false when there is no zcat.
bool Zcat(const std::string& path, std::string& text)
{
    if (std::system("command -v zcat >/dev/null 2>&1") != 0)
        return false;
    // The single quotes keep a path with blanks together as one shell argument.
    FILE* pipe = popen(("zcat '" + path + "'").c_str(), "r");
    if (!pipe)
        return false;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    // A non-zero exit status also gives false, though text may already hold some output, so the
    // caller must look at the result before using the text.
    return pclose(pipe) == 0;
}

// ---- Reading ----

TEST(GZipFileRead, TheFirstLineGivesEndOfLineLineLengthAndCount)
{
    TestDir dir;
    const std::string twelve = "abcdefghij\r\n";
    // The count is the uncompressed length divided by the line length: 36 / 12 = 3 with CR LF, 22
    // / 11 = 2 with a single end-of-line byte. Empty data has no first line to measure, so CR LF
    // is expected and the line is 10 + 2 = 12.
    const struct {
        std::string data;
        QmShort eol;
        QmLong line;
        QmLong records;
    } cases[] = {
        {twelve + twelve + twelve, TXD_EOL_CRLF, 12, 3},
        {twelve + twelve, TXD_EOL_CRLF, 12, 2},
        {twelve, TXD_EOL_CRLF, 12, 1},
        {"abcdefghij\nabcdefghij\n", TXD_EOL_LF, 11, 2},
        {"abcdefghij\rabcdefghij\r", TXD_EOL_CR, 11, 2},
        {"", TXD_EOL_CRLF, 12, 0},
    };
    for (const auto& c : cases) {
        const std::string path = WriteGz(dir, "f", 10, c.data);
        // The object lives for one pass only, so the file is closed again before the next case
        // overwrites it under the same name.
        GZipFile file(path.c_str());
        EXPECT_EQ(GZipFile::ReadUncompressedSize(path.c_str()), c.data.size());
        EXPECT_EQ(file.GetEOLType(), c.eol) << c.data;
        EXPECT_EQ(file.GetLineLength(), c.line) << c.data;
        EXPECT_EQ(file.GetNumRecords(), c.records) << c.data;
        EXPECT_STREQ(file.GetMode(), "rb");
        // A file with records opens standing on record 1; an empty one has no current record, and
        // the number is 0.
        EXPECT_EQ(file.GetCurrentRecordNumber(), c.records > 0 ? 1 : 0);
    }
}

TEST(GZipFileRead, DamagedFilesAreRefused)
{
    TestDir dir;
    // The first line is 4 + 2 = 6 bytes in the first three cases. Case one then has a CR among the
    // second record's four data bytes, "b\r\nb". Case two ends its second line in "bb" where CR LF
    // belongs. Case three is 16 bytes: two lines and four more, a whole record's data without its
    // end of line. Case four has no CR or LF at all.
    const struct {
        std::string data;
        std::string message;
    } cases[] = {
        {"abcd\r\nb\r\nbbb\r\n", "CR or LF found in first 4 characters of second record."},
        {"abcd\r\nbbbbbb", "Invalid line length in second record."},
        {"abcd\r\nbbbb\r\ncccc", "The end-of-line indicator is missing from the last record."},
        {"abcdef", "EOL indicator (CR or LF) not found at end of first record."},
    };
    for (const auto& c : cases) {
        const std::string path = WriteGz(dir, "f", 4, c.data);
        GZipFile file;
        EXPECT_EQ(MessageOf([&] { file.Open(path.c_str(), QM_IO_READ); }), c.message) << c.data;
    }
    // Not gzip at all.
    dir.Write("plain.qms", StructureText(Record(4), "RecordLength=4\r\n"));
    // The message shows the first two bytes found: 'h' is 0x68 and 'e' is 0x65.
    const std::string plain = dir.Write("plain.gz", "hello\r\n");
    GZipFile file;
    EXPECT_EQ(MessageOf([&] { file.Open(plain.c_str(), QM_IO_READ); }),
              "Expected ID characters 0x1F and 0x8B at start of file, but found 0x68 and 0x65");
    // The ID bytes are right here, but three bytes cannot hold the four-byte length that closes a
    // gzip file.
    const std::string tiny = dir.Write("plain.gz", "\x1F\x8B\x08");
    EXPECT_EQ(MessageOf([&] { GZipFile::ReadUncompressedSize(tiny.c_str()); }),
              "Error finding end of gzip file");
    // A record length no line can have.
    const std::string zero = WriteGz(dir, "zero", 4, "abcd\r\n");
    // This replaces the usable structure WriteGz has just written, so only the record length is
    // wrong and the data itself is in order.
    dir.Write("zero.qms", StructureText(Record(4), "RecordLength=-3\r\n"));
    EXPECT_EQ(MessageOf([&] { file.Open(zero.c_str(), QM_IO_READ); }),
              "Record length (value=-3) is out of range [1..32767]");
}

TEST(GZipFileRead, RecordsComeStrictlyInOrder)
{
    TestDir dir;
    // The lines carry three characters for a field of four. The line length follows the first
    // line, 5 bytes, so 15 bytes make three records, and the field's fourth character is filled
    // with a blank.
    const std::string path = WriteGz(dir, "f", 4, "one\r\ntwo\r\nsix\r\n");
    GZipFile file(path.c_str());
    EXPECT_EQ(Raw(*file.GetCurrentRecord()), "one ");
    // Only the next record or record 1 can be asked for. The refusal leaves the position alone,
    // which is why record 2 can still be read right after it.
    EXPECT_EQ(MessageOf([&] { file.GotoRecord(3); }),
              "Non-sequential access attempted in gZip file");
    file.GotoRecord(2);
    EXPECT_EQ(Raw(*file.GetCurrentRecord()), "two ");
    file.GotoRecord(3);
    EXPECT_EQ(Raw(*file.GetCurrentRecord()), "six ");
    // Record 4 is next in order, so it passes the sequence check and fails at the end of the data
    // instead. Record 0 is neither the next one nor a restart.
    EXPECT_EQ(MessageOf([&] { file.GotoRecord(4); }), "GZIPEOF: End of file encountered");
    EXPECT_EQ(MessageOf([&] { file.GotoRecord(0); }),
              "Non-sequential access attempted in gZip file");
    // Record 1 starts over, also into a record of the caller's.
    std::unique_ptr<QmFileRecord> mine(file.GetNewRecord());
    file.GotoRecord(1, mine.get());
    EXPECT_EQ(Raw(*mine), "one ");
    EXPECT_EQ(file.GetCurrentRecordNumber(), 1);
    // This record has the file's own fields, line length and end of line, and record 2 is next in
    // order, so its class is the one thing left to refuse.
    TXDRec other(&file.GetFields(), nullptr, file.GetLineLength(), file.GetEOLType());
    EXPECT_EQ(MessageOf([&] { file.GotoRecord(2, &other); }),
              "'pRecordBuffer' doesn't point to a record of type GZipRec.");
}

TEST(GZipFileRead, ALineThatStopsShortNeedsAFreshStart)
{
    TestDir dir;
    // Two whole lines and the start of a third, which is no record.
    const std::string path = WriteGz(dir, "f", 4, "one \r\ntwo \r\nsi");
    // 14 bytes are two lines of 6 and a rest of 2. A rest shorter than the record's four
    // characters does not stop the open; it is just not counted.
    GZipFile file(path.c_str());
    ASSERT_EQ(file.GetNumRecords(), 2);
    file.GotoRecord(2);
    EXPECT_EQ(MessageOf([&] { file.GotoRecord(3); }), "GZIPEOF: End of file encountered");
    // The failed read leaves blanks in the current record, neither the old "two " nor the partial
    // "si".
    EXPECT_EQ(Raw(*file.GetCurrentRecord()), "    ");
    // The stream stands inside a line now.
    EXPECT_EQ(MessageOf([&] { file.GotoRecord(3); }),
              "Non-sequential access attempted in gZip file");
    // Going back to record 1 restarts the stream, and that clears the position inside the broken
    // line.
    file.GotoRecord(1);
    EXPECT_EQ(Raw(*file.GetCurrentRecord()), "one ");
}

TEST(GZipFileRead, LinesOfTwoBytesCountWhole)
{
    TestDir dir;
    // One data byte and a LF make a line of 2, so 6 bytes give three records. The first two lines
    // then cover most of this small file.
    const std::string path = WriteGz(dir, "f", 1, "a\nb\nc\n");
    {
        GZipFile file(path.c_str());
        EXPECT_EQ(file.GetLineLength(), 2);
        EXPECT_EQ(file.GetNumRecords(), 3);
        file.GotoRecord(2);
        file.GotoRecord(3);
        EXPECT_EQ(Raw(*file.GetCurrentRecord()), "c");
    }
    // Five bytes are two lines and one byte over. That byte is a whole record's data here, so the
    // open is refused, where a shorter rest would go uncounted.
    WriteGz(dir, "f", 1, "a\nb\nc");
    GZipFile file;
    EXPECT_EQ(MessageOf([&] { file.Open(path.c_str(), QM_IO_READ); }),
              "The end-of-line indicator is missing from the last record.");
}

TEST(GZipFileRead, TheTrailersLengthIsUnsigned)
{
    TestDir dir;
    const std::string path = WriteGz(dir, "f", 4, "one \r\ntwo \r\n");
    std::string bytes = TestDir::Read(path);
    // A gzip file ends with its uncompressed length, low byte first, so 04 00 00 80 reads as
    // 0x80000004. Held in a signed 32-bit number it would be negative. The explicit count of 4
    // keeps the zero bytes in the string.
    bytes.replace(bytes.size() - 4, 4, std::string("\x04\x00\x00\x80", 4));
    dir.Write("f.gz", bytes);
    EXPECT_EQ(GZipFile::ReadUncompressedSize(path.c_str()), 0x80000004u);
}

// Counts what a file tells its listeners.
struct Heard : QmFileListener {
    int opened = 0;
    int closed = 0;
    void FLOpen(QmFile*) override { ++opened; }
    void FLClose(QmFile*) override { ++closed; }
};

TEST(GZipFileRead, OpenAndCloseAreThoseOfEveryKind)
{
    TestDir dir;
    const std::string path = WriteGz(dir, "f", 4, "one \r\ntwo \r\n");
    // Declared before the file, the listener outlives it, so a notice sent from the file's
    // destructor would still find it.
    Heard heard;
    GZipFile file;
    file.AddActionListener(&heard);
    file.Open(path.c_str(), QM_IO_READ);
    EXPECT_EQ(heard.opened, 1);
    EXPECT_EQ(file.GetField(0)->GetFile(), &file);
    ASSERT_NE(file.GetSecondRecord(), nullptr);
    EXPECT_EQ(file.GetFirstRecordSet().GetSelectedCount(), 2);
    // The count is taken just before Close, so the check holds whatever was reported earlier.
    const int closedBefore = heard.closed;
    file.Close();
    EXPECT_EQ(heard.closed, closedBefore + 1);
    // Close drops the fields and the current record, so pointers to them taken while the file was
    // open must not be used afterwards.
    EXPECT_EQ(file.GetNumFields(), 0);
    EXPECT_EQ(file.GetCurrentRecord(), nullptr);
    file.RemoveActionListener(&heard);
}

TEST(GZipFileRead, AnyByteIsData)
{
    TestDir dir;
    // The literal is split because a hex escape takes in all hex digits that follow: "\xFFb" would
    // be read as one number. After \x80 no split is needed, since z is no hex digit.
    const std::string path = WriteGz(dir, "f", 4,
                                     "a\xFF"
                                     "b\x01\r\n\x80zz \r\n");
    GZipFile file(path.c_str());
    EXPECT_EQ(Raw(*file.GetCurrentRecord()), "a\xFF"
                                             "b\x01");
    file.GotoRecord(2);
    EXPECT_EQ(Raw(*file.GetCurrentRecord()), "\x80zz ");
}

// ---- Writing ----

TEST(GZipFileWrite, AppendedRecordsReadBack)
{
    TestDir dir;
    const std::string name = dir.File("made");
    auto fields = MakeFields(Record(10));
    // Create takes the name without an extension and makes both made.qms and made.gz. The new file
    // has no records, so the open below needs no truncation flag.
    GZipFile().Create(name.c_str(), fields.get(), 0, false);
    const std::string path = dir.File("made.gz");
    {
        GZipFile file(path.c_str(), kWrite);
        EXPECT_STREQ(file.GetMode(), "wb");
        EXPECT_EQ(file.GetLineLength(), 12);
        std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
        for (const char* text : {"alpha", "beta", "gamma"}) {
            // One record object serves all three appends, so each call must write out the contents
            // before the next text replaces them. "beta" after the longer "alpha" also shows that
            // PutAlpha blanks the rest of the field.
            record->PutAlpha(0, text);
            file.DataAppend(*record);
        }
        EXPECT_EQ(file.GetNumRecords(), 3);
        EXPECT_EQ(file.GetCurrentRecordNumber(), 3);
        // While writing, even record 1 is refused, though a restart there is what reading allows.
        EXPECT_EQ(MessageOf([&] { file.GotoRecord(1); }),
                  "Records of gZip file \"" + path +
                      "\" cannot be read while it is open for writing");
        // The close must come before Gunzip, because zlib holds back output and writes the trailer
        // only then.
        file.Close();
    }
    const std::string expected = "alpha     \r\nbeta      \r\ngamma     \r\n";
    EXPECT_EQ(Gunzip(path), expected);
    std::string printed;
    if (Zcat(path, printed)) {
        EXPECT_EQ(printed, expected);
    }
    GZipFile file(path.c_str());
    EXPECT_EQ(file.GetNumRecords(), 3);
    file.GotoRecord(2);
    EXPECT_EQ(Raw(*file.GetCurrentRecord()), "beta      ");
    // The record is a proper one of this very file, so the refusal comes from the read-only open.
    EXPECT_EQ(MessageOf([&] { file.DataAppend(*file.GetCurrentRecord()); }),
              "gZip file \"" + path + "\" is not open for writing");
}

TEST(GZipFileWrite, AFileWithRecordsIsEmptiedOnlyWhenAsked)
{
    TestDir dir;
    const std::string path = WriteGz(dir, "f", 4, "one\r\ntwo\r\n");
    GZipFile file;
    // The refusal has to come before the file is opened for writing, as that alone would empty it;
    // the Gunzip below confirms that the data is untouched.
    EXPECT_EQ(MessageOf([&] { file.Open(path.c_str(), kWrite); }),
              "gZip file \"" + path +
                  "\" holds records; opening it for writing would empty it unless truncation is "
                  "asked for");
    EXPECT_EQ(Gunzip(path), "one\r\ntwo\r\n");
    // The trailer of a file whose last gzip member is empty says 0; the data is still there.
    const std::string members = TestDir::Read(path) + TestDir::Read(Gzip(dir.File("e.gz"), ""));
    const std::string joined = dir.Write("joined.gz", members);
    dir.Write("joined.qms", StructureText(Record(4), "RecordLength=4\r\n"));
    // This guards the test itself: only with a trailer of 0 does the next check show that the
    // length in the trailer is not enough to call a file empty.
    ASSERT_EQ(GZipFile::ReadUncompressedSize(joined.c_str()), 0u);
    EXPECT_NE(MessageOf([&] { file.Open(joined.c_str(), kWrite); }).find("holds records"),
              std::string::npos);
    EXPECT_EQ(Gunzip(joined), "one\r\ntwo\r\n");
    // So is a file that is no gzip file at all.
    const std::string plain = dir.Write("joined.gz", "one\r\n");
    EXPECT_NE(MessageOf([&] { file.Open(plain.c_str(), kWrite); }).find("holds records"),
              std::string::npos);
    EXPECT_EQ(TestDir::Read(plain), "one\r\n");
    // With truncation asked for, the same open succeeds and starts at 0 records. The object is
    // still usable after three refused opens.
    file.Open(path.c_str(), kWrite | QM_IO_TRUNCATE);
    EXPECT_EQ(file.GetNumRecords(), 0);
    file.Close();
    EXPECT_EQ(Gunzip(path), "");
    // An empty one may be written at once; the structure's end of line is used.
    dir.Write("f.qms", StructureText(Record(4), "RecordLength=4\r\nUse CR=N\r\nUse LF=Y\r\n"));
    file.Open(path.c_str(), kWrite);
    EXPECT_EQ(file.GetEOLType(), TXD_EOL_LF);
    // Four data bytes and the single LF make 5, where CR LF would make 6.
    EXPECT_EQ(file.GetLineLength(), 5);
    std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
    record->PutAlpha(0, "ab");
    file.DataAppend(*record);
    file.Close();
    EXPECT_EQ(Gunzip(path), "ab  \n");
}

TEST(GZipFileWrite, RecordsOfAnotherShapeAreConverted)
{
    TestDir dir;
    const std::string path = WriteGz(dir, "f", 6, "");
    GZipFile file(path.c_str(), kWrite);
    auto otherFields = MakeFields({{"Text", 'A', 3, 0}});
    // This record's line is 3 + 2 = 5 bytes against the file's 6 + 2 = 8, so its bytes cannot be
    // copied as they stand. DataAppend carries the field over, and "xyz" is filled up to six
    // characters.
    TXDRec other(otherFields.get(), nullptr, 5, TXD_EOL_CRLF);
    other.Clear();
    other.PutAlpha(0, "xyz");
    file.DataAppend(other);
    file.Close();
    EXPECT_EQ(Gunzip(path), "xyz   \r\n");
}

TEST(GZipFileWrite, FailedWritesAndClosesAreRaised)
{
    if (!QmIOInterface::Exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TestDir dir;
    const std::string structure =
        dir.Write("full.qms", StructureText(Record(100), "RecordLength=100\r\n"));
    {
        // What the stream holds reaches the device only at the close.
        GZipFile file;
        // On Linux each write to /dev/full fails as if the disk were full. The structure is passed
        // by path, since none stands beside the device.
        file.Open("/dev/full", kWrite | QM_IO_TRUNCATE, nullptr, structure.c_str());
        std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
        file.DataAppend(*record);
        EXPECT_EQ(MessageOf([&] { file.Close(); }),
                  "Unable to close \"/dev/full\"; its last records may be lost");
    }
    {
        GZipFile file;
        file.Open("/dev/full", kWrite | QM_IO_TRUNCATE, nullptr, structure.c_str());
        std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
        // Random text compresses badly, so zlib's buffer soon fills and must be written during an
        // append. The fixed seed repeats the same texts on every run.
        std::mt19937 random(7);
        std::string message;
        for (int i = 0; i < 100000 && message.empty(); ++i) {
            std::string text(100, ' ');
            for (char& c : text)
                c = static_cast<char>('!' + random() % 90);
            record->PutAlpha(0, text.c_str());
            // MessageOf returns "(no exception)" when nothing was thrown. That is turned into an
            // empty text so the loop goes on; if no append ever fails, the bound ends it and the
            // check below reports the empty message.
            message = MessageOf([&] { file.DataAppend(*record); });
            if (message == "(no exception)")
                message.clear();
        }
        // A search from the right that may start only at 0 is a test for the prefix, so the detail
        // after it can differ from system to system.
        EXPECT_EQ(message.rfind("Error writing gZip stream: ", 0), 0u) << message;
        // The destructor closes the failed stream without throwing.
    }
}

TEST(GZipFileWrite, DeletingAndModifyingAreRefused)
{
    TestDir dir;
    const std::string path = WriteGz(dir, "f", 4, "one\r\n");
    GZipFile file(path.c_str());
    QmBlob stream;
    EXPECT_EQ(MessageOf([&] { file.DataDelete(1); }), "GZipFiles do not support record deletion");
    EXPECT_EQ(MessageOf([&] { file.DataModify(1, *file.GetCurrentRecord()); }),
              "GZipFiles do not support record modification");
    // Caught hands over the exception itself, which the alarm level needs; MessageOf gives only
    // the text.
    QmException e = Caught([&] { file.Read(stream); });
    EXPECT_STREQ(e.GetMessageText(), "GZipFile is not streamable");
    EXPECT_EQ(e.GetAlarmLevel(), 3);
    EXPECT_EQ(MessageOf([&] { file.Write(stream); }), "GZipFile is not streamable");
    EXPECT_EQ(MessageOf([&] { file.Empty(); }), "Empty function not supported");
    EXPECT_TRUE(file.TryLock(QM_WRITE_LOCK));
    EXPECT_EQ(file.GetExclusiveLockCount(), 1);
}

TEST(GZipFileWrite, TheRecordsHaveNoBlobFile)
{
    TestDir dir;
    dir.Write("f.qms", StructureText({{"Note", 'B', 40, 0}}, "RecordLength=40\r\n"));
    const std::string path = Gzip(dir.File("f.gz"), "");
    GZipFile file(path.c_str(), kWrite);
    std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
    QmBlob blob;
    // Five bytes are the four letters and the closing NUL, so the blob is not empty when PutBLOB
    // refuses it.
    blob.Write("note", 5);
    EXPECT_EQ(MessageOf([&] { record->PutBLOB(0, &blob); }), "No BLOB file pointer available.");
}

// ---- Making and naming ----

TEST(GZipFileNames, CreateLeavesAnEmptyGzipFile)
{
    TestDir dir;
    const std::string name = dir.File("made");
    // A takes bytes 0 to 3 and B bytes 4 to 9, which gives the RecordLength of 10 and, with CR LF,
    // the line length of 12 checked below.
    auto fields = MakeFields({{"A", 'A', 4, 0}, {"B", 'I', 6, 4}});
    GZipFile().Create(name.c_str(), fields.get(), 0, false);
    const std::string path = dir.File("made.gz");
    EXPECT_EQ(Key(dir.File("made.qms"), "NumberOfRecords"), "0");
    EXPECT_EQ(Key(dir.File("made.qms"), "RecordLength"), "10");
    EXPECT_EQ(Key(dir.File("made.qms"), "NumberOfFields"), "2");
    EXPECT_EQ(GZipFile::ReadUncompressedSize(path.c_str()), 0u);
    {
        GZipFile file(path.c_str());
        EXPECT_EQ(file.GetNumRecords(), 0);
        EXPECT_EQ(file.GetEOLType(), TXD_EOL_CRLF);
        EXPECT_EQ(file.GetLineLength(), 12);
        EXPECT_EQ(file.GetNumFields(), 2);
    }
    // Both files exist now, and the message names the structure file, so that one is checked
    // first.
    EXPECT_EQ(MessageOf([&] { GZipFile().Create(name.c_str(), fields.get(), 0, false); }),
              "Header file \"" + dir.File("made.qms") + "\" already exists");
    QmIOInterface::Delete(dir.File("made.qms").c_str());
    QmException e = Caught([&] { GZipFile().Create(name.c_str(), fields.get(), 0, false); });
    EXPECT_EQ(std::string(e.GetMessageText()), "Data file \"" + path + "\" already exists");
    // The call path shows that GZipFile's Create runs through that of TXDFile, which makes the
    // check for the data file.
    EXPECT_NE(std::string(e.GetCallpath()).find("Create() of TXDFile"), std::string::npos);
    // The structure file deleted above is back: it is written before the data file is checked, and
    // the failure does not remove it.
    EXPECT_TRUE(QmIOInterface::Exists(dir.File("made.qms").c_str()));
}

TEST(GZipFileNames, RenameMovesDataAndStructure)
{
    TestDir dir;
    WriteGz(dir, "old", 4, "one\r\n");
    // The new name comes first and the old one second, both without an extension.
    GZipFile().Rename(dir.File("new").c_str(), dir.File("old").c_str(), nullptr);
    EXPECT_FALSE(QmIOInterface::Exists(dir.File("old.gz").c_str()));
    EXPECT_FALSE(QmIOInterface::Exists(dir.File("old.qms").c_str()));
    GZipFile file(dir.File("new.gz").c_str());
    EXPECT_EQ(file.GetNumRecords(), 1);
    EXPECT_STREQ(file.GetTypeExtension(), ".gz");
    EXPECT_EQ(file.GetKindNumber(), 666);
}

TEST(GZipFileNames, TheDescriptorNamesTheKind)
{
    const GZipFileType& type = theGZipFileType();
    EXPECT_STREQ(type.GetDescription(), "Compress UNIX Text File");
    EXPECT_STREQ(type.GetExtension(), ".gz");
    EXPECT_TRUE(type.GetFirstCapability());
    EXPECT_FALSE(type.GetSecondCapability());
    QmVector<const QmFieldType*> types;
    type.GetSupportedFieldTypes(types);
    std::string letters;
    for (const QmFieldType* pType : types)
        letters += pType->GetType();
    // The comparison covers the order of the types as well as the set, so adding or moving one in
    // the file kind means changing this text.
    EXPECT_EQ(letters, "AYBLDINS@TUW");
    std::unique_ptr<QmFile> made(type.CreateFileObject());
    EXPECT_NE(dynamic_cast<GZipFile*>(made.get()), nullptr);
    // The addresses are compared: a file made by the descriptor refers to that same object, not to
    // a copy.
    EXPECT_EQ(&made->GetFileKind(), &type);
    QmBlob stream;
    // The delete matters only if the call returns after all; then the object is freed and the test
    // fails on the message.
    EXPECT_EQ(MessageOf([&] { delete type.CreateFileObjectFromStream(stream); }),
              "GZipFile is not streamable");
    std::unique_ptr<QmFileType> copy(type.Clone());
    EXPECT_NE(dynamic_cast<GZipFileType*>(copy.get()), nullptr);
}

// Files written with random records and read back in random runs from record 1 hold what a plain
// list of the texts says.
TEST(GZipFileModel, WrittenRecordsReadBackInOrder)
{
    TestDir dir;
    std::mt19937 random(20261226);
    for (int round = 0; round < 5; ++round) {
        // Lengths run from 1 to 60, so the shortest possible record can turn up too.
        const QmShort length = static_cast<QmShort>(1 + random() % 60);
        const std::string name = "r" + std::to_string(round);
        const std::string path = WriteGz(dir, name, length, "");
        std::vector<std::string> model;
        {
            // The inner block ends the writing file's life before the reading one is opened. Its
            // destructor closes the stream, which completes the gzip file.
            GZipFile file(path.c_str(), kWrite);
            std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
            const int count = static_cast<int>(random() % 400);
            for (int i = 0; i < count; ++i) {
                // The text has 0 to length characters, so empty and full fields both occur. The
                // characters run from '!' to 'z', never a blank or an end of line, so blanks read
                // back can only be padding.
                std::string text(random() % (length + 1u), ' ');
                for (char& c : text)
                    c = static_cast<char>('!' + random() % 90);
                record->PutAlpha(0, text.c_str());
                // DataAppend returns the number of the new record, counted from 1.
                ASSERT_EQ(file.DataAppend(*record), i + 1);
                // The model is filled with blanks to the field's length, as the file does it, so
                // both sides compare byte for byte.
                text.resize(length, ' ');
                model.push_back(text);
            }
        }
        GZipFile file(path.c_str());
        ASSERT_EQ(file.GetNumRecords(), static_cast<QmLong>(model.size()));
        // An empty model skips the runs, which also keeps the modulo below from dividing by zero.
        // Each later run starts at record 1 from wherever the one before stopped, so restarts from
        // the middle are covered.
        for (int run = 0; run < 4 && !model.empty(); ++run) {
            const QmLong last = 1 + static_cast<QmLong>(random() % model.size());
            for (QmLong i = 1; i <= last; ++i) {
                file.GotoRecord(i);
                ASSERT_EQ(Raw(*file.GetCurrentRecord()), model[i - 1]) << round << " " << i;
            }
        }
    }
}

}  // namespace
