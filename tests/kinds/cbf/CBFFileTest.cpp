// The CBF file kind on its own: packing, the structure-file keys and the checks made when a
// structure is read, Create, the data operations (also against a plain model), the sequential
// read, Empty, locks, and the kind's descriptor.
#include "kinds/cbf/CBFFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CBFTestSupport.h"
#include "foundation/QmBlob.h"
#include "foundation/QmIniFile.h"
#include "foundation/QmIniSection.h"
#include "foundation/io/QmIOInterface.h"
#include "kinds/cbf/CBFField.h"
#include "kinds/cbf/CBFFileType.h"
#include "kinds/cbf/CBFRec.h"
#include "records/QmFieldType.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

using cbftest::FieldOf;
using cbftest::FieldSpec;
using cbftest::Hex;
using cbftest::MakeFields;

// Defining this constant makes the registration call run during static initialisation, before the
// tests start. gtest takes ownership of the environment and deletes it, so nothing here may delete
// it.
const auto* const kStartUp = ::testing::AddGlobalTestEnvironment(new cbftest::LibraryStartUp);

constexpr int kReadWrite = QM_IO_READ | QM_IO_WRITE;

// Opens the file anew on each call, so a test sees the keys as they stand on disk after the last
// WriteStructure or Create. A missing key gives "(none)", which keeps it apart from a key with an
// empty value.
std::string IniValue(const std::string& path, const char* section, const char* key)
{
    QmIniFile ini(path.c_str(), true, false);
    QmIniSection* pSection = ini.GetSection(section);
    return pSection->FindKey(key) < 0 ? "(none)" : pSection->GetString(key, "");
}

// ---- Packing ----

TEST(CBFPacking, NumbersThenWordsOfShortsThenText)
{
    // Pack sorts by group and then by width, not by list order. Count takes bytes 0 to 3. Of the
    // shorts, Code (16 bits) fills the word at 4, then Kind (12 bits) opens the word at 6 and Flag
    // (4 bits) takes its rest. Name follows at 8, so the record has 11 bytes.
    auto fields = MakeFields({{"Count", 'N', 4},
                              {"Code", 'U', 2},
                              {"Name", 'A', 3},
                              {"Flag", 'U', 2, 0, 0, 4},
                              {"Kind", 'U', 2, 0, 0, 12}});
    // The result matches the bytes taken by the short words, here the two words at offsets 4 and
    // 6.
    EXPECT_EQ(CBFFile::Pack(*fields, nullptr), 4);
    struct Expected {
        const char* name;
        QmUShort offset;
        QmShort startingBit, bits;
    } expected[] = {{"Count", 0, 0, 32},
                    {"Code", 4, 1, 16},
                    {"Name", 8, 0, 24},
                    {"Flag", 6, 13, 4},
                    {"Kind", 6, 1, 12}};
    // The list is walked in its original order, because packing only assigns positions and numbers
    // and does not reorder the fields.
    for (QmLong i = 0; i < 5; ++i) {
        const CBFField& field = FieldOf(*fields, i);
        EXPECT_STREQ(field.GetName(), expected[i].name);
        EXPECT_EQ(field.GetFieldNumber(), i);
        EXPECT_EQ(field.GetByteOffset(), expected[i].offset) << expected[i].name;
        // Starting bits of short fields count from 1 at the top of the word. Kind has bits 1 to
        // 12, so Flag starts at 13 and ends at 16. Number and text fields have 0 here.
        EXPECT_EQ(field.GetStartingBit(), expected[i].startingBit) << expected[i].name;
        EXPECT_EQ(field.GetNumberOfBits(), expected[i].bits) << expected[i].name;
    }
    EXPECT_EQ(FieldOf(*fields, 0).GetDivisor(), 1);
    EXPECT_EQ(FieldOf(*fields, 1).GetLength(), 2);
}

TEST(CBFPacking, WordTypesBecomeNumbersAndUserBitsShareTheShortWords)
{
    auto fields = MakeFields({{"A", 'I', 4}, {"B", 'W', 4}});
    QmVector<CBFBits> userBits(2);
    // Only the width counts on the way in. The start of 0 is a value that SetPosition accepts and
    // that Pack replaces.
    userBits[0].SetPosition(3, 0);
    userBits[1].SetPosition(3, 0);
    EXPECT_EQ(CBFFile::Pack(*fields, &userBits), 2);
    EXPECT_EQ(FieldOf(*fields, 0).GetType(), 'N');
    EXPECT_EQ(FieldOf(*fields, 1).GetByteOffset(), 4);
    // The two number fields take 8 bytes, so the first free bit is 64. The strings of 3 bits
    // follow each other at 64 and 67. User bits count from 0 across the whole record, unlike the
    // starting bit of a field, which counts from 1 within its word.
    EXPECT_EQ(userBits[0].GetStartingBit(), 64u);
    EXPECT_EQ(userBits[1].GetStartingBit(), 67u);
}

TEST(CBFPacking, RefusalsNameTheField)
{
    QmFieldList empty;
    EXPECT_EQ(MessageOf([&] { CBFFile::Pack(empty, nullptr); }),
              "Files must have at least one field");

    auto dated = MakeFields({{"N", 'N', 4}, {"When", 'D', 8}});
    // Pack works on the caller's fields in place and stops at the first one it refuses. A list
    // that was refused may therefore be partly changed, as the check on field 0 below shows.
    const QmException e = Caught([&] { CBFFile::Pack(*dated, nullptr); });
    EXPECT_STREQ(e.GetMessageText(), "Field type 'D' is not supported by CBFFiles");
    EXPECT_STREQ(e.GetSourceClass(), "CBFFile");
    EXPECT_EQ(FieldOf(*dated, 0).GetNumberOfBits(), 32);  // set before the refusal

    QmFieldList mixed;
    mixed.push_back(new CBFField());
    mixed.push_back(new QmField());
    // The first field needs a supported type, so that the refusal comes from the second one, which
    // is a plain QmField.
    mixed[0]->SetType('N');
    EXPECT_EQ(MessageOf([&] { CBFFile::Pack(mixed, nullptr); }), "Field 1 is not a CBFField.");

    auto wide = MakeFields({{"S", 'S', 2, 0, 0, 17}});
    EXPECT_EQ(MessageOf([&] { CBFFile::Pack(*wide, nullptr); }),
              "Field 0 has 17 bits; a short field has 1 to 16");
}

// Random lists: every field lies inside the record, no two fields share a bit, the groups come
// in their order and each group is widest first, and the list keeps its order.
TEST(CBFPacking, RandomListsGiveSoundLayouts)
{
    // The seed is fixed and the numbers are used directly, without a distribution. The standard
    // defines the output of mt19937, so each run works through the same lists and a failing round
    // can be repeated.
    std::mt19937 random(7);
    const char types[] = {'N', 'I', 'W', 'S', 'U', 'A', 'Y', '$'};
    for (int round = 0; round < 200; ++round) {
        std::vector<FieldSpec> specs;
        std::vector<std::string> names;
        const int count = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i)
            names.push_back("F" + std::to_string(i));
        // The specs keep bare pointers into the names, so the loop above must finish first.
        // Another push_back could move the strings and leave the earlier pointers dangling.
        for (int i = 0; i < count; ++i) {
            // The spec gives length 2 to number types as well, so the checks below take type and
            // length from the packed field and not from the spec.
            FieldSpec spec{names[size_t(i)].c_str(), types[random() % 8], 2};
            // Text lengths run from 0 to 5. A length of 0 is wanted: such a field owns no bits and
            // may share its offset with another.
            if (spec.type == 'A' || spec.type == 'Y')
                spec.length = QmShort(random() % 6);
            // About half of the short fields get a width of 1 to 16 bits. The others leave
            // numberOfBits at the default of the spec.
            if ((spec.type == 'S' || spec.type == 'U') && random() % 2)
                spec.numberOfBits = QmShort(1 + random() % 16);
            specs.push_back(spec);
        }
        auto fields = MakeFields(specs);
        CBFFile::Pack(*fields, nullptr);
        const QmLong length = QmFileRecord::CalculateRecordLength(*fields, 0);
        // One entry for each bit of the record, holding the index of the field that owns it, or -1
        // while it is free.
        std::vector<int> owner(size_t(length) * 8, -1);
        for (int i = 0; i < count; ++i) {
            const CBFField& field = FieldOf(*fields, i);
            EXPECT_STREQ(field.GetName(), names[size_t(i)].c_str());
            int first = field.GetByteOffset() * 8, bits = field.GetLength() * 8;
            if (field.GetType() == 'S' || field.GetType() == 'U') {
                // Turns the position in the word, counted from 1, into a bit of the record counted
                // from 0. A field at byte 6 with starting bit 13 and 4 bits gives 48 + 12 = 60 and
                // so owns bits 60 to 63.
                first += field.GetStartingBit() - 1;
                bits = field.GetNumberOfBits();
                EXPECT_LE(field.GetStartingBit() + bits - 1, 16);
            }
            for (int b = first; b < first + bits; ++b) {
                // This has to be an ASSERT, since it ends the test before the next line would
                // index past the end of owner.
                ASSERT_LT(b, length * 8);
                EXPECT_EQ(owner[size_t(b)], -1) << "round " << round << " bit " << b;
                owner[size_t(b)] = i;
            }
        }
        // Group order by offsets: every word before every short word before every text.
        auto group = [](char t) { return t == 'N' ? 0 : (t == 'S' || t == 'U') ? 1 : 2; };
        // The group test knows only 'N' as a word type. It relies on Pack having turned 'I' and
        // 'W' into 'N'; a type left as it was would be counted as text.
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < count; ++j) {
                const CBFField& a = FieldOf(*fields, i);
                const CBFField& b = FieldOf(*fields, j);
                // An empty text is left out as the later field, because it covers no bytes and its
                // offset says nothing about the order of the groups.
                if (group(a.GetType()) < group(b.GetType()) && b.GetLength() > 0) {
                    EXPECT_LE(a.GetByteOffset(), b.GetByteOffset());
                }
                // Text: longest first, ties in list order.
                if (group(a.GetType()) == 2 && group(b.GetType()) == 2 && i < j) {
                    // Text a stands before b in the list. If it is at least as long, it must not
                    // lie after b; equal offsets are possible when lengths of 0 are involved.
                    if (a.GetLength() >= b.GetLength()) {
                        EXPECT_LE(a.GetByteOffset(), b.GetByteOffset());
                    } else {
                        // Here b is longer than a, so its length is at least 1 and it must be
                        // placed first. That makes the offset of a strictly greater.
                        EXPECT_GT(a.GetByteOffset(), b.GetByteOffset());
                    }
                }
            }
        }
    }
}

// ---- Structure files ----

class CBFStructure : public ::testing::Test {
protected:
    // The directory must be declared before path, whose initialiser calls it; members are
    // initialised in the order of their declaration.
    TestDir dir;
    std::string path = dir.File("data.cbf");

    // name.qms with FileInfo lines and field sections given as text, and the data bytes.
    void Write(const std::string& fileInfo, const std::string& fieldSections,
               const std::string& data = "")
    {
        // The texts are joined as they are, so each must end its last line with CR LF. fileInfo
        // stands first and may bring sections of its own, such as [UserBitField0], after the
        // FileInfo keys.
        dir.Write("data.qms", "[FileInfo]\r\n" + fileInfo + fieldSections);
        // The data file is written anew each time. Without a data argument it becomes empty, which
        // is enough for tests that look only at the structure.
        dir.Write("data.cbf", data);
    }
    static std::string NumberFields()
    {
        // The two fields cover bytes 0 to 7, so 8 is the smallest RecordLength that these sections
        // fit into.
        return "[Field1]\r\nFieldName=A\r\nType=3\r\nLength=4\r\nByteOffset=0\r\n"
               "[Field2]\r\nFieldName=B\r\nType=3\r\nLength=4\r\nByteOffset=4\r\n";
    }
};

TEST_F(CBFStructure, KindKeysAreReadAndWrittenBack)
{
    // The fields fill 8 bytes and the user bits lie in the word behind them, hence a record length
    // of 10. The 20 data bytes make two records.
    Write("NumberOfFields=2\r\nRecordLength=10\r\nFileTitle=Bits\r\nNumberOfUserBitFields=2\r\n"
          "[UserBitField0]\r\nStartingBit=65\r\nNumberOfBits=3\r\n"
          "[UserBitField1]\r\nStartingBit=68\r\nNumberOfBits=3\r\n",
          NumberFields(), std::string(20, '\0'));
    CBFFile file(path.c_str(), kReadWrite);
    EXPECT_EQ(file.GetRecordLength(), 10);
    EXPECT_EQ(file.GetNumberOfFields(), 2);
    EXPECT_EQ(file.GetNumRecords(), 2);
    EXPECT_STREQ(file.GetTitle(), "Bits");
    // The size of 5 is wrong on purpose: GetUserBitFields has to bring the vector to the number of
    // strings in the file.
    QmVector<CBFBits> userBits(5);
    file.GetUserBitFields(userBits);
    ASSERT_EQ(userBits.size(), 2u);
    // The structure file counts user bits from 1 and memory counts them from 0. StartingBit 65 is
    // read as 64, and the write below turns it back into 65.
    EXPECT_EQ(userBits[0].GetStartingBit(), 64u);
    EXPECT_EQ(userBits[1].GetStartingBit(), 67u);

    file.WriteStructure();
    const std::string qms = dir.File("data.qms");
    EXPECT_EQ(IniValue(qms, "FileInfo", "NumberOfUserBitFields"), "2");
    EXPECT_EQ(IniValue(qms, "FileInfo", "RecordLength"), "10");
    EXPECT_EQ(IniValue(qms, "UserBitField0", "StartingBit"), "65");
    EXPECT_EQ(IniValue(qms, "UserBitField1", "StartingBit"), "68");
    EXPECT_EQ(IniValue(qms, "UserBitField1", "NumberOfBits"), "3");
    EXPECT_EQ(IniValue(qms, "Field1", "Type"), "3");
}

TEST_F(CBFStructure, AFileWithoutUserBitsWritesNoCount)
{
    // C covers bytes 6 and 7, which also belong to B. The open accepts this: it tests that each
    // field fits the record, not that fields are apart.
    Write("RecordLength=8\r\n", NumberFields() +
                                    "[Field3]\r\nFieldName=C\r\nType=1\r\nByteOffset=6\r\n"
                                    "StartingBit=1\r\nNumberOfBits=16\r\n");
    CBFFile file(path.c_str(), kReadWrite);
    EXPECT_EQ(file.GetField(2)->GetType(), 'S');
    // Starts with three entries to show that a file without user bits empties the vector.
    QmVector<CBFBits> userBits(3);
    file.GetUserBitFields(userBits);
    EXPECT_TRUE(userBits.empty());
    file.WriteStructure();
    EXPECT_EQ(IniValue(dir.File("data.qms"), "FileInfo", "NumberOfUserBitFields"), "(none)");
    // The key was read as 1 and comes back as 0. Both stand for 'S' here, so a rewritten structure
    // need not repeat the number it was read from.
    EXPECT_EQ(IniValue(dir.File("data.qms"), "Field3", "Type"), "0");
}

TEST_F(CBFStructure, LayoutsThatDoNotFitTheRecordAreRefusedAtOpen)
{
    // A short field in the word at bytes 8 and 9. %S and %B are places that withBits fills with
    // the starting bit and the width.
    const std::string shortField =
        "[Field3]\r\nFieldName=C\r\nType=2\r\nByteOffset=8\r\nStartingBit=%S\r\n"
        "NumberOfBits=%B\r\n";
    auto withBits = [&](const char* start, const char* bits) {
        std::string text = shortField;
        text.replace(text.find("%S"), 2, start);
        text.replace(text.find("%B"), 2, bits);
        return NumberFields() + text;
    };
    // Each case breaks one rule. Field bits 14 with width 4 would reach bit 17 of 16, and starting
    // bit 0 lies before the first bit, 1. User bits at 15 with width 4 are bits 14 to 17 counted
    // from 0 and cross into the next word. User bits at 65 with width 2 end at bit 66, while 8
    // bytes have 64. A missing StartingBit is read as 0 and refused.
    struct Case {
        std::string fileInfo, fields, message;
    } cases[] = {
        {"", NumberFields(), "Invalid record length 0 for"},
        {"RecordLength=-4\r\n", NumberFields(), "Invalid record length -4 for"},
        {"RecordLength=40000\r\n", NumberFields(), "Invalid record length 40000 for"},
        {"RecordLength=6\r\n", NumberFields(), "ends at byte 8, past the record of 6 bytes"},
        {"RecordLength=10\r\n", withBits("14", "4"), "do not lie inside one 16-bit word"},
        {"RecordLength=10\r\n", withBits("0", "4"), "do not lie inside one 16-bit word"},
        {"RecordLength=10\r\n", withBits("1", "0"), "do not lie inside one 16-bit word"},
        {"RecordLength=9\r\n", withBits("1", "4"), "ends at byte 10, past the record of 9"},
        {"RecordLength=8\r\nNumberOfUserBitFields=1\r\n", NumberFields(),
         "has no section UserBitField0"},
        {"RecordLength=8\r\nNumberOfUserBitFields=1\r\n[UserBitField0]\r\nNumberOfBits=2\r\n",
         NumberFields(), "has StartingBit 0 and NumberOfBits 2"},
        {"RecordLength=8\r\nNumberOfUserBitFields=1\r\n[UserBitField0]\r\nStartingBit=15\r\n"
         "NumberOfBits=4\r\n",
         NumberFields(), "would cross a 16-bit boundary"},
        {"RecordLength=8\r\nNumberOfUserBitFields=1\r\n[UserBitField0]\r\nStartingBit=65\r\n"
         "NumberOfBits=2\r\n",
         NumberFields(), "ends at bit 66, past the record of 8 bytes"},
    };
    for (const Case& c : cases) {
        Write(c.fileInfo, c.fields);
        // A new object for each case, so no refused open can influence the next. The open is a
        // separate call because its exception has to arise inside the lambda given to MessageOf.
        CBFFile file;
        const std::string message = MessageOf([&] { file.Open(path.c_str(), QM_IO_READ); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST_F(CBFStructure, AStructureWithAPasswordOpensWithThatPasswordOnly)
{
    Write("RecordLength=8\r\n", NumberFields(), std::string(8, '\x01'));
    {
        // The file has no password yet, so any password opens it. The block ends the object before
        // the structure is examined.
        CBFFile file(path.c_str(), kReadWrite, "anything");
        file.WriteStructure();
    }
    // A password given for a file without one is not written into its structure.
    EXPECT_EQ(IniValue(dir.File("data.qms"), "FileInfo", "Password"), "(none)");
    {
        CBFFile file(path.c_str(), kReadWrite);
        file.SetPassword("", "secret");
        file.WriteStructure();
    }
    EXPECT_NE(IniValue(dir.File("data.qms"), "FileInfo", "Password"), "(none)");
    // The cast gives the list one element type; a bare nullptr beside string literals would keep
    // the type from being deduced. The last entry differs from the password only in the case of
    // one letter.
    for (const char* wrong : {static_cast<const char*>(nullptr), "", "secreT"}) {
        CBFFile file;
        EXPECT_EQ(MessageOf([&] { file.Open(path.c_str(), QM_IO_READ, wrong); }),
                  "Invalid password");
    }
    CBFFile file(path.c_str(), kReadWrite, "secret");
    EXPECT_EQ(file.GetNumRecords(), 1);
    // The structure is written back from a file opened with its password, and the result must
    // still open with that password.
    file.WriteStructure();
    file.Close();
    CBFFile again(path.c_str(), QM_IO_READ, "secret");
    EXPECT_EQ(again.GetNumRecords(), 1);
}

TEST_F(CBFStructure, CreateWritesThePackedLayoutAndTheRecordBytesFollowIt)
{
    auto fields = MakeFields({{"Count", 'N', 4},
                              {"Code", 'U', 2},
                              {"Name", 'A', 3},
                              {"Flag", 'U', 2, 0, 0, 4},
                              {"Kind", 'U', 2, 0, 0, 12}});
    CBFFile maker;
    // Packing has to come before Create, which takes the offsets and bits as it finds them and
    // refuses short fields whose bits are not set.
    maker.PackFields(*fields);
    // The extension of the given name is replaced: made.xyz leads to made.qms for the structure
    // and made.cbf for the data.
    maker.Create(dir.File("made.xyz").c_str(), fields.get(), 1, false);
    const std::string qms = dir.File("made.qms");
    // 4 bytes for Count, two words of 2 bytes for the shorts and 3 bytes for Name.
    EXPECT_EQ(IniValue(qms, "FileInfo", "RecordLength"), "11");
    EXPECT_EQ(IniValue(qms, "FileInfo", "NumberOfFields"), "5");
    EXPECT_EQ(IniValue(qms, "FileInfo", "PrimaryKeyFields"), "1");
    EXPECT_EQ(IniValue(qms, "Field4", "StartingBit"), "13");
    EXPECT_EQ(IniValue(qms, "Field2", "Type"), "2");
    // Create writes files but does not turn its object into the new file; the key count of 1 is in
    // the structure only. The file is opened below through another object.
    EXPECT_EQ(maker.GetPrimaryKeyFieldCount(), 0);
    EXPECT_EQ(TestDir::Read(dir.File("made.cbf")), "");

    CBFFile file(dir.File("made.cbf").c_str(), kReadWrite);
    QmFileRecord& record = *file.GetCurrentRecord();
    // Clearing first gives every byte a known value, since the comparison at the end covers the
    // whole record.
    record.Clear();
    record.PutNumber(0, 7);
    record.PutUnsignedShort(1, 0xABCD);
    record.PutUnsignedShort(3, 0xF);
    record.PutUnsignedShort(4, 0x123);
    record.PutAlpha(2, "hi");
    EXPECT_EQ(file.DataAppend(record), 1);
    file.Flush();
    // Numbers are stored with the high byte first. Kind 0x123 in the upper 12 bits and Flag 0xF in
    // the lower 4 share the word 12 3F. "hi" is filled up to 3 bytes with a NUL.
    EXPECT_EQ(Hex(TestDir::Read(dir.File("made.cbf"))), "00 00 00 07 AB CD 12 3F 68 69 00");
}

TEST_F(CBFStructure, CreateRefusesExistingFilesAndUnpackedFields)
{
    // The width of 32 is given by hand, so this list counts as laid out without a call of
    // PackFields.
    auto fields = MakeFields({{"N", 'N', 4, 0, 0, 32}});
    // An existing structure file is enough for a refusal, even an empty one with no data file
    // beside it.
    dir.Write("a.qms", "");
    CBFFile maker;
    const std::string qms = dir.File("a.qms");
    EXPECT_EQ(MessageOf([&] { maker.Create(dir.File("a.cbf").c_str(), fields.get(), 0, false); }),
              "Header file \"" + qms + "\" already exists");

    dir.Write("b.cbf", "old");
    const std::string cbf = dir.File("b.cbf");
    const QmException e = Caught([&] { maker.Create(cbf.c_str(), fields.get(), 0, false); });
    EXPECT_EQ(std::string(e.GetMessageText()), "Data file \"" + cbf + "\" already exists");
    // Create writes the structure before it reaches the data file. When the data file is refused,
    // the new b.qms therefore stays behind, while the old data is untouched.
    EXPECT_TRUE(QmIOInterface::Exists(dir.File("b.qms").c_str()));
    EXPECT_EQ(TestDir::Read(cbf), "old");

    auto unpacked = MakeFields({{"S", 'S', 2}});
    EXPECT_NE(MessageOf([&] {
                  maker.Create(dir.File("c.cbf").c_str(), unpacked.get(), 0, false);
              }).find("do not lie inside one 16-bit word"),
              std::string::npos);
    // The fields are checked before anything is written, so this refusal leaves no structure file.
    EXPECT_FALSE(QmIOInterface::Exists(dir.File("c.qms").c_str()));
}

// ---- Data ----

// Records of 4 bytes: one Long word. File records are 1, 2, 3, ... as words.
class CBFData : public ::testing::Test {
protected:
    TestDir dir;
    std::string path = dir.File("words.cbf");

    // Writes a structure and an empty data file for each test. Create does not open the file, so a
    // temporary object will do, and the tests open path themselves.
    void SetUp() override
    {
        auto fields = MakeFields({{"Word", 'I', 4, 0, 0, 32}});
        CBFFile().Create(path.c_str(), fields.get(), 0, false);
    }
    // Replaces the data bytes and keeps the structure from SetUp. Words go out with the high byte
    // first, as the records store them. The tail allows bytes that do not make up a whole record.
    void WriteWords(const std::vector<QmULong>& words, const std::string& tail = "")
    {
        std::string bytes;
        for (QmULong w : words)
            bytes += std::string{char(w >> 24), char(w >> 16), char(w >> 8), char(w)};
        dir.Write("words.cbf", bytes + tail);
    }
    // Reads the file on disk and not through a CBFFile, so a test must call Flush before it
    // compares. Up to 3 bytes left over at the end are ignored.
    std::vector<QmULong> Words()
    {
        const std::string bytes = TestDir::Read(path);
        std::vector<QmULong> words;
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            // Bytes must be read as unsigned; a plain char of 0x80 or more may be negative and
            // would spoil the bits above it when combined.
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + i);
            words.push_back(QmULong(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
        }
        return words;
    }
    // The caller owns the record. In calls such as DataAppend(*Word(file, 3)) the temporary lives
    // until the end of the whole statement, so it is still there while the file uses it.
    static std::unique_ptr<QmFileRecord> Word(CBFFile& file, QmLong value)
    {
        std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
        record->PutLong(0, value);
        return record;
    }
};

TEST_F(CBFData, APartialRecordAtTheEndIsNotCountedAndAnAppendCoversIt)
{
    WriteWords({1, 2}, "xy");
    CBFFile file(path.c_str(), kReadWrite);
    // The file has 10 bytes, which is two records of 4 and a rest of 2. An open file with records
    // stands on record 1.
    EXPECT_EQ(file.GetNumRecords(), 2);
    EXPECT_EQ(file.GetCurrentRecordNumber(), 1);
    EXPECT_EQ(file.DataAppend(*Word(file, 3)), 3);
    EXPECT_EQ(file.GetCurrentRecordNumber(), 3);
    file.Flush();
    // The new record starts at byte 8, straight after the last whole record, and overwrites "xy".
    // Appending at the physical end would have given 14 bytes.
    EXPECT_EQ(TestDir::Read(path).size(), 12u);
    EXPECT_EQ(Words(), (std::vector<QmULong>{1, 2, 3}));
}

TEST_F(CBFData, DeleteInsertAndModifyMoveTheRightBytes)
{
    WriteWords({1, 2, 3});
    CBFFile file(path.c_str(), kReadWrite);
    std::unique_ptr<QmFileRecord> removed(file.GetNewRecord());
    // The second argument receives the values of the record that is taken out.
    file.DataDelete(2, removed.get());
    EXPECT_EQ(removed->GetLong(0), 2);
    EXPECT_EQ(file.GetNumRecords(), 2);
    file.Flush();
    EXPECT_EQ(Words(), (std::vector<QmULong>{1, 3}));

    // The number given is the one the new record will have; the later records move up by one. The
    // inserted record also becomes the current one.
    EXPECT_EQ(file.DataInsert(1, *Word(file, 9)), 1);
    EXPECT_EQ(file.GetCurrentRecordNumber(), 1);
    EXPECT_EQ(file.GetCurrentRecord()->GetLong(0), 9);
    // The file has three records now, so 4 is the highest number allowed and the insert acts as an
    // append.
    EXPECT_EQ(file.DataInsert(4, *Word(file, 8)), 4);
    file.Flush();
    EXPECT_EQ(Words(), (std::vector<QmULong>{9, 1, 3, 8}));

    // Stands on a record other than the one modified, to show that DataModify, unlike an insert or
    // append, does not move the current record.
    file.GotoRecord(2);
    std::unique_ptr<QmFileRecord> old(file.GetNewRecord());
    EXPECT_EQ(file.DataModify(3, *Word(file, 30), old.get()), 3);
    EXPECT_EQ(old->GetLong(0), 3);
    EXPECT_EQ(file.GetCurrentRecordNumber(), 2);
    file.DataDelete(4);
    file.Flush();
    EXPECT_EQ(Words(), (std::vector<QmULong>{9, 1, 30}));
}

TEST_F(CBFData, AModifyWhoseOldRecordIsTheNewOneWritesTheNewValues)
{
    WriteWords({1, 2});
    CBFFile file(path.c_str(), kReadWrite);
    std::unique_ptr<QmFileRecord> record = Word(file, 20);
    // One object is both source and destination. The new value 20 must be secured before the old
    // value 2 is read into the record, or the file would get its old value back.
    file.DataModify(2, *record, record.get());
    EXPECT_EQ(record->GetLong(0), 2);
    file.Flush();
    EXPECT_EQ(Words(), (std::vector<QmULong>{1, 20}));
}

TEST_F(CBFData, ARecordOfAnotherLayoutIsStoredFieldByField)
{
    // Two Long words, in the other file in the opposite byte order of the fields.
    auto mine = MakeFields({{"X", 'I', 4, 0, 0, 32}, {"Y", 'I', 4, 4, 0, 32}});
    auto theirs = MakeFields({{"X", 'I', 4, 4, 0, 32}, {"Y", 'I', 4, 0, 0, 32}});
    const std::string pairs = dir.File("pairs.cbf");
    CBFFile().Create(pairs.c_str(), mine.get(), 0, false);
    CBFFile file(pairs.c_str(), kReadWrite);
    // This record keeps Y at byte 0 and X at byte 4, so copying its raw bytes into the file would
    // exchange the two values.
    CBFRec other(theirs.get(), 8, nullptr);
    other.PutLong(0, 1);
    other.PutLong(1, 2);
    EXPECT_EQ(file.DataAppend(other), 1);
    file.GotoRecord(1);
    EXPECT_EQ(file.GetCurrentRecord()->GetLong(0), 1);
    EXPECT_EQ(file.GetCurrentRecord()->GetLong(1), 2);
    // Reading into a given record also goes field by field: X is 1 again, but it lies in the last
    // four bytes as that record's own layout demands.
    file.GotoRecord(1, &other);
    EXPECT_EQ(other.GetLong(0), 1);
    EXPECT_EQ(Hex(other.GetBytes(), 8), "00 00 00 02 00 00 00 01");
    file.Flush();
    EXPECT_EQ(Hex(TestDir::Read(pairs)), "00 00 00 01 00 00 00 02");
}

TEST_F(CBFData, RecordNumbersOutsideTheFileAreRefused)
{
    WriteWords({1, 2});
    CBFFile file(path.c_str(), kReadWrite);
    // With two records, modify and delete accept 1 to 2 and insert accepts 1 to 3, so each call
    // lies just outside. The list has no GotoRecord(3), which fails in another way below.
    const std::function<void()> calls[] = {
        [&] { file.DataModify(0, *Word(file, 5)); },
        [&] { file.DataModify(3, *Word(file, 5)); },
        [&] { file.DataDelete(3); },
        [&] { file.DataDelete(0); },
        [&] { file.DataInsert(4, *Word(file, 5)); },
        [&] { file.GotoRecord(0); },
        [&] { file.GotoRecord(-1); },
    };
    // The streamed text is evaluated only when the check fails; the call is then made once more to
    // show its message.
    for (const auto& call : calls)
        EXPECT_NE(MessageOf(call).find("out of range"), std::string::npos) << MessageOf(call);
    // Reading has no test against the upper end. The number one past the last record is found out
    // when the read delivers too few bytes.
    EXPECT_NE(MessageOf([&] { file.GotoRecord(3); }).find("Unable to perform a required read"),
              std::string::npos);
    // After all the refusals the file must still hold its two records unchanged.
    file.Flush();
    EXPECT_EQ(Words(), (std::vector<QmULong>{1, 2}));
}

// Counts how often the data file is positioned.
class CountingCBFFile : public CBFFile {
public:
    int positionings = 0;

protected:
    // Counts the call and passes it on, so the file behaves as before. It works only because the
    // base class positions through this virtual method.
    void PositionDataFile(QmLong lOffset) override
    {
        ++positionings;
        CBFFile::PositionDataFile(lOffset);
    }
};

TEST_F(CBFData, ReadingOnInOrderPositionsTheFileOnce)
{
    WriteWords({1, 2, 3, 4});
    CountingCBFFile file;
    file.Open(path.c_str(), QM_IO_READ);
    // The counter is reset after Open, so that positioning done while opening does not count.
    file.positionings = 0;
    for (QmLong i = 1; i <= 3; ++i) {
        file.GotoRecord(i);
        EXPECT_EQ(file.GetCurrentRecord()->GetLong(0), i);
    }
    // The first read positions the file. Each later one finds it already at the end of the record
    // before and reads on.
    EXPECT_EQ(file.positionings, 1);
}

TEST_F(CBFData, TheNextRecordIsReadRightAfterChangesElsewhere)
{
    WriteWords({1, 2, 3, 4, 5});
    CBFFile file(path.c_str(), kReadWrite);
    // The changes run in this order on one file, which goes from 5 records to 6, back to 5 and to
    // 6 again. None touches record 1 or 2.
    const std::function<void()> changes[] = {
        [&] { file.DataModify(4, *Word(file, 40)); },
        [&] { file.DataInsert(5, *Word(file, 50)); },
        [&] { file.DataDelete(5); },
        [&] { file.DataAppend(*Word(file, 60)); },
    };
    for (const auto& change : changes) {
        // After this read the file is ready to deliver record 2 without positioning. The change
        // then moves the file elsewhere, so GotoRecord(2) must notice that and position again;
        // otherwise it would read from the wrong place.
        file.GotoRecord(1);
        change();
        file.GotoRecord(2);
        EXPECT_EQ(file.GetCurrentRecord()->GetLong(0), 2);
    }
}

TEST_F(CBFData, EmptyNeedsWriteAndKeepsTheLocks)
{
    WriteWords({1, 2, 3});
    {
        CBFFile reader(path.c_str(), QM_IO_READ);
        EXPECT_NE(MessageOf([&] { reader.Empty(); }).find("is not open for writing"),
                  std::string::npos);
        // The refusal must come before any change: the count is still 3, and the data on disk is
        // checked after the reader is gone.
        EXPECT_EQ(reader.GetNumRecords(), 3);
    }
    EXPECT_EQ(Words().size(), 3u);

    CBFFile file(path.c_str(), kReadWrite);
    // Two locks, so that the test can see whether Empty keeps the count and not merely the fact of
    // being locked.
    file.Lock(QM_WRITE_LOCK);
    file.Lock(QM_WRITE_LOCK);
    file.GotoRecord(2);
    file.Empty();
    EXPECT_EQ(file.GetNumRecords(), 0);
    EXPECT_EQ(file.GetCurrentRecordNumber(), 0);
    EXPECT_EQ(file.GetFirstRecordSet().GetRecordCount(), 0);
    EXPECT_EQ(TestDir::Read(path), "");
    // Unlock returns true only when the last lock goes. False and then true shows that both locks
    // outlived Empty.
    EXPECT_FALSE(file.Unlock(QM_WRITE_LOCK));
    EXPECT_TRUE(file.Unlock(QM_WRITE_LOCK));
    EXPECT_EQ(file.DataAppend(*Word(file, 7)), 1);
    file.GotoRecord(1);
    EXPECT_EQ(file.GetCurrentRecord()->GetLong(0), 7);
}

TEST_F(CBFData, LocksAreCountedWithTheDataFilesLock)
{
    WriteWords({1});
    CBFFile file(path.c_str(), QM_IO_READ);
    file.Lock(QM_READ_LOCK);
    file.Lock(QM_READ_LOCK);
    EXPECT_EQ(file.GetSharedLockCount(), 2);
    EXPECT_FALSE(file.Unlock(QM_READ_LOCK));
    EXPECT_TRUE(file.Unlock(QM_READ_LOCK));
    EXPECT_TRUE(file.TryLock(QM_READ_LOCK));
    EXPECT_EQ(file.GetSharedLockCount(), 1);
    // One more count than the data file holds.
    file.QmFile::Lock(QM_READ_LOCK);
    // The qualified call went to the base class alone, so QmFile counts two read locks while the
    // data file has one. Unlock compares the counts and reports the difference.
    EXPECT_EQ(MessageOf([&] { file.Unlock(QM_READ_LOCK); }),
              "QmIO and QmFile lock counts do not match");
}

TEST_F(CBFData, StreamsAndClosedFilesAreRefused)
{
    WriteWords({1});
    CBFFile file(path.c_str(), QM_IO_READ);
    QmBlob blob(nullptr, 0);
    const QmException e = Caught([&] { file.Write(blob); });
    EXPECT_STREQ(e.GetMessageText(), "CBFFile is not streamable");
    EXPECT_EQ(e.GetAlarmLevel(), 3);
    EXPECT_EQ(MessageOf([&] { file.Read(blob); }), "CBFFile is not streamable");
    file.Close();
    EXPECT_EQ(file.GetNumRecords(), 0);
    EXPECT_EQ(MessageOf([&] { file.GotoRecord(1); }), "The file is not open");
    EXPECT_EQ(MessageOf([&] { file.Lock(QM_READ_LOCK); }), "The file is not open");
    // Flush on a closed file does nothing that throws; an exception here would fail the test.
    file.Flush();
}

// Random data operations against a vector of (number, text) records.
TEST(CBFDataModel, RandomChangesMatchAPlainModel)
{
    TestDir dir;
    const std::string path = dir.File("model.cbf");
    auto fields = MakeFields({{"Id", 'N', 4}, {"Tag", 'A', 3}});
    CBFFile maker;
    maker.PackFields(*fields);
    maker.Create(path.c_str(), fields.get(), 0, false);
    CBFFile file(path.c_str(), kReadWrite);

    std::vector<std::pair<int, std::string>> model;
    std::mt19937 random(99);
    int next = 1;
    std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
    // Fills the one shared record and returns the same values for the model. Each call uses a new
    // Id, so no two records are alike and a misplaced one is noticed. It must run before the file
    // operation that takes the record.
    auto make = [&] {
        record->Clear();
        record->PutNumber(0, next);
        const std::string tag = std::string(1, char('a' + next % 26)) + char('A' + next % 7);
        record->PutAlpha(1, tag.c_str());
        return std::make_pair(next++, tag);
    };
    auto check = [&](QmFileRecord& got, const std::pair<int, std::string>& want) {
        // Three bytes for the longest Tag and one for the terminator.
        char tag[4];
        got.GetAlpha(1, tag, sizeof tag, true);
        EXPECT_EQ(got.GetNumber(0), want.first);
        EXPECT_EQ(tag, want.second);
    };
    QmLong sequential = 0;
    for (int step = 0; step < 600; ++step) {
        const int op = static_cast<int>(random() % 100);
        const QmLong count = static_cast<QmLong>(model.size());
        // A random existing record, or 0 when there is none; the branches that use n also require
        // a count.
        const QmLong n = count ? 1 + static_cast<QmLong>(random() % count) : 0;
        // Out of 100 draws, 20 append, 15 insert, 12 delete, 13 modify, 15 read anywhere, 23 read
        // on and 2 empty the file. With no records, draws from 35 to 97 match no branch and the
        // step changes nothing.
        if (op < 20) {
            model.push_back(make());
            EXPECT_EQ(file.DataAppend(*record), QmLong(model.size()));
        } else if (op < 35) {
            // One more than the count is allowed, so inserts at the very end occur too.
            const QmLong at = 1 + static_cast<QmLong>(random() % (count + 1));
            const auto value = make();
            model.insert(model.begin() + (at - 1), value);
            EXPECT_EQ(file.DataInsert(at, *record), at);
            check(*file.GetCurrentRecord(), value);
        } else if (op < 47 && count) {
            std::unique_ptr<QmFileRecord> removed(file.GetNewRecord());
            file.DataDelete(n, removed.get());
            check(*removed, model[size_t(n - 1)]);
            model.erase(model.begin() + (n - 1));
        } else if (op < 60 && count) {
            std::unique_ptr<QmFileRecord> old(file.GetNewRecord());
            const auto value = make();
            file.DataModify(n, *record, old.get());
            check(*old, model[size_t(n - 1)]);
            model[size_t(n - 1)] = value;
        } else if (op < 75 && count) {
            file.GotoRecord(n);
            check(*file.GetCurrentRecord(), model[size_t(n - 1)]);
            sequential = n;
        } else if (op < 98 && count) {
            // Reading on from the last record read.
            sequential = sequential % count + 1;
            // The remainder keeps the number in range after deletes or Empty: with 7 read last and
            // 5 records left it becomes 3. After the last record it returns to 1.
            file.GotoRecord(sequential);
            check(*file.GetCurrentRecord(), model[size_t(sequential - 1)]);
        } else if (op >= 98) {
            file.Empty();
            model.clear();
        }
        // Ends the test at the first difference, because later steps would compare records that no
        // longer correspond.
        ASSERT_EQ(file.GetNumRecords(), QmLong(model.size())) << "step " << step;
    }
    // Closing and opening again checks what reached the disk, not what the first object still held
    // in memory.
    file.Close();
    CBFFile reopened(path.c_str(), QM_IO_READ);
    ASSERT_EQ(reopened.GetNumRecords(), QmLong(model.size()));
    for (QmLong i = 1; i <= reopened.GetNumRecords(); ++i) {
        reopened.GotoRecord(i);
        check(*reopened.GetCurrentRecord(), model[size_t(i - 1)]);
    }
}

// ---- The kind ----

TEST(CBFFileType, DescribesTheKindAndMakesClosedFiles)
{
    const CBFFileType& type = theCBFFileType();
    EXPECT_STREQ(type.GetDescription(), "VRAX Compressed Binary File");
    EXPECT_STREQ(type.GetExtension(), ".cbf");
    EXPECT_TRUE(type.GetFirstCapability());
    EXPECT_TRUE(type.GetSecondCapability());
    QmVector<const QmFieldType*> types;
    type.GetSupportedFieldTypes(types);
    // The second call shows that the types are added to the vector and not put in place of its
    // contents; the letters below appear twice.
    type.GetSupportedFieldTypes(types);
    std::string letters;
    for (const QmFieldType* p : types)
        letters += p->GetType();
    EXPECT_EQ(letters, "AYINSUWAYINSUW");

    // The caller owns the new file object. It belongs to no file on disk yet, hence the empty
    // name.
    std::unique_ptr<QmFile> file(type.CreateFileObject());
    EXPECT_STREQ(file->GetFileName(), "");
    EXPECT_EQ(&file->GetFileKind(), &type);
    EXPECT_STREQ(file->GetTypeExtension(), ".cbf");
    EXPECT_EQ(static_cast<CBFFile&>(*file).GetKindNumber(), 40);
    std::unique_ptr<QmFileType> clone(type.Clone());
    EXPECT_STREQ(clone->GetDescription(), "VRAX Compressed Binary File");
    QmBlob blob(nullptr, 0);
    EXPECT_EQ(MessageOf([&] { type.CreateFileObjectFromStream(blob); }),
              "CBFFile is not streamable");
}

TEST(CBFFileType, NewFieldsAreCBFFields)
{
    CBFFile file;
    // The result is typed as QmField, so only the cast can show that a CBFField was made.
    std::unique_ptr<QmField> plain(file.GetNewField());
    EXPECT_NE(dynamic_cast<CBFField*>(plain.get()), nullptr);
    CBFField source;
    source.SetName("S");
    source.SetStartingBit(4);
    // The overload is chosen by the declared type of the argument. A CBFField is copied with its
    // starting bit; the plain QmField below has none to give, so the new field gets 0.
    std::unique_ptr<CBFField> copy(file.GetNewField(source));
    EXPECT_EQ(copy->GetStartingBit(), 4);
    QmField other;
    other.SetName("O");
    other.SetAttributes(0, 'U', 2, 0, -1);
    std::unique_ptr<CBFField> made(file.GetNewField(other));
    EXPECT_STREQ(made->GetName(), "O");
    EXPECT_EQ(made->GetStartingBit(), 0);
}

}  // namespace
