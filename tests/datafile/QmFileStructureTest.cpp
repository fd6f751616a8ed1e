// The structure file of a data file: FileInfo, categories, user flags, field sections, the
// password entry, index file names, and writing it whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "MemoryFile.h"
#include "datafile/QmDataFileSettings.h"
#include "foundation/QmIniFile.h"
#include "foundation/QmIniSection.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

using memkind::MemoryFile;

namespace {

// Being initialised at namespace scope, this registers the environment before the tests run;
// GoogleTest takes ownership of the object.
const auto* const kSetUp = ::testing::AddGlobalTestEnvironment(new memkind::LibrarySetUp);

constexpr int kReadWrite = QM_IO_READ | QM_IO_WRITE;

// Two fields, Name (A 10) and Age (I 4).
const char* const kTwoFields = "[Field1]\r\nFieldName=Name\r\nType=A\r\nLength=10\r\n"
                               "[Field2]\r\nFieldName=Age\r\nType=I\r\nLength=4\r\n";

// A data file "name.mem" with the given structure text.
std::string MakeFile(const TestDir& dir, const std::string& name, const std::string& structure)
{
    // The data file itself is empty. An empty structure text means that no .qms file is written at
    // all, which the tests for default.qms and the alternate file rely on.
    dir.Write(name + ".mem", "");
    if (!structure.empty())
        dir.Write(name + ".qms", structure);
    return dir.File(name + ".mem");
}

// Whether f raises an exception of kind E (whose message is then in *pMessage).
template <class E, class F>
bool RaisesKind(F&& f, std::string* pMessage = nullptr)
{
    // An exception of another kind gives false, just as no exception does, so the caller's
    // expectation fails instead of the exception leaving the test.
    try {
        f();
    } catch (E& e) {
        if (pMessage)
            *pMessage = e.GetMessageText();
        return true;
    } catch (...) {
    }
    return false;
}

// Makes ReplaceStructureFile callable from the tests, so that they can hand it a writing function
// of their own that fails half way.
class StructureFile : public MemoryFile {
public:
    using QmFile::ReplaceStructureFile;
};

TEST(QmFileStructure, MissingFileInfoGivesTheDefaults)
{
    TestDir dir;
    const std::string path = MakeFile(dir, "people", kTwoFields);
    MemoryFile file;
    file.Open(path.c_str(), QM_IO_READ);
    // Without a Title entry the title is the path the file was opened with.
    EXPECT_STREQ(file.GetTitle(), path.c_str());
    EXPECT_EQ(file.GetPrimaryKeyFieldCount(), 0);
    EXPECT_EQ(file.GetNumCategories(), 0);
    EXPECT_TRUE(file.GetUserFlags().empty());
    ASSERT_EQ(file.GetNumFields(), 2);
    EXPECT_STREQ(file.GetField(1)->GetName(), "Age");
    // Field numbers count from 0 while the sections count from 1, so [Field2] is field 1.
    EXPECT_EQ(file.GetField(1)->GetFieldNumber(), 1);
    EXPECT_EQ(file.GetField(1)->GetFile(), &file);
    // Lookup by name ignores case, both here and in FieldGetInfo below.
    EXPECT_EQ(file.GetFieldNumber("aGE"), 1);
    EXPECT_EQ(file.FieldGetInfo("name"), file.GetField(0));
    std::string sUnknown;
    EXPECT_TRUE(
        RaisesKind<QmFieldNotFoundException>([&] { file.GetFieldNumber("Height"); }, &sUnknown));
    // The message of this exception is the bare field name, without any text around it.
    EXPECT_EQ(sUnknown, "Height");
    EXPECT_EQ(MessageOf([&] { file.GetFieldNumber(nullptr); }),
              "Invalid parameter (null) in GetFieldNumber");
    EXPECT_EQ(MessageOf([&] { file.GetField(2); }), "Index 2 out of range; array is from 0 to 1");
}

TEST(QmFileStructure, DefaultQmsStandsInForAMissingStructureFile)
{
    TestDir dir;
    dir.Write("default.qms", "[FileInfo]\r\nTitle=Shared\r\n" + std::string(kTwoFields));
    const std::string path = MakeFile(dir, "people", "");
    MemoryFile file;
    file.Open(path.c_str(), QM_IO_READ);
    EXPECT_STREQ(file.GetTitle(), "Shared");
    EXPECT_EQ(file.GetNumFields(), 2);

    // This second directory has no default.qms either, so nothing is left to stand in and Open has
    // to fail.
    TestDir empty;
    const std::string lonely = MakeFile(empty, "lonely", "");
    try {
        MemoryFile().Open(lonely.c_str(), QM_IO_READ);
        ADD_FAILURE() << "opened without a structure file";
    } catch (QmFileException& e) {
        EXPECT_EQ(std::string(e.GetMessageText()), "Unable to open .QMS for " + lonely);
        // The exception names the data file that was to be opened, not the structure file that
        // could not be found.
        EXPECT_EQ(std::string(e.GetFileName()), lonely);
    }
}

TEST(QmFileStructure, AlternateStructureFileMustExist)
{
    TestDir dir;
    const std::string path = MakeFile(dir, "people", "");
    const std::string alternate = dir.Write("other.ini", kTwoFields);
    MemoryFile file;
    // The data file has no .qms of its own here; the two fields can only come from the alternate
    // file.
    file.Open(path.c_str(), QM_IO_READ, nullptr, alternate.c_str());
    EXPECT_EQ(file.GetNumFields(), 2);
    const std::string missing = dir.File("missing.ini");
    EXPECT_EQ(MessageOf([&] { file.Open(path.c_str(), QM_IO_READ, nullptr, missing.c_str()); }),
              "Alternate .QMS file \"" + missing + "\" not found");
}

TEST(QmFileStructure, CategoriesStopAtTheFirstEmptyOne)
{
    TestDir dir;
    const std::string path = MakeFile(dir, "c",
                                      "[FileInfo]\r\nCategory1=A\r\nCategory2=\r\nCategory3=C\r\n" +
                                          std::string(kTwoFields));
    MemoryFile file;
    file.Open(path.c_str(), QM_IO_READ);
    // Category2 is empty and ends the list, so Category3 is not read although it has a value.
    ASSERT_EQ(file.GetNumCategories(), 1);
    EXPECT_STREQ(file.GetCategory(0), "A");
    EXPECT_EQ(MessageOf([&] { file.GetCategory(1); }),
              "Index 1 out of range; array is from 0 to 0");
}

TEST(QmFileStructure, RemovingACategoryRenumbersTheFields)
{
    TestDir dir;
    const std::string path =
        MakeFile(dir, "c",
                 "[FileInfo]\r\nCategory1=A\r\nCategory2=B\r\nCategory3=C\r\n"
                 "[Field1]\r\nFieldName=X\r\nType=A\r\nLength=1\r\nCategory=1\r\n"
                 "[Field2]\r\nFieldName=Y\r\nType=A\r\nLength=1\r\nCategory=2\r\n"
                 "[Field3]\r\nFieldName=Z\r\nType=A\r\nLength=1\r\n");
    MemoryFile file;
    file.Open(path.c_str(), QM_IO_READ);
    // The Category entries of the fields count from 0, unlike the key names: X with 1 belongs to
    // B, Y with 2 to C. Removing index 1 takes B away, leaves X with no category (-1) and moves Y
    // from 2 to 1. Z never had one and stays at -1.
    file.RemoveCategory(1);
    ASSERT_EQ(file.GetNumCategories(), 2);
    EXPECT_STREQ(file.GetCategory(1), "C");
    EXPECT_EQ(file.GetField(0)->GetCategory(), -1);
    EXPECT_EQ(file.GetField(1)->GetCategory(), 1);
    EXPECT_EQ(file.GetField(2)->GetCategory(), -1);
    EXPECT_EQ(MessageOf([&] { file.RemoveCategory(2); }),
              "Index 2 out of range; array is from 0 to 1");
}

// The user-flag entries of a FileInfo section read into the file.
std::string FlagsSection(int count, const std::string& entries)
{
    // The count is given separately from the entries, and the entries must bring their own line
    // ends. The two fields follow so that the file has a complete structure.
    return "[FileInfo]\r\nUserFlagCount=" + std::to_string(count) + "\r\n" + entries + kTwoFields;
}

TEST(QmFileStructure, UserFlagsTakeConsecutiveBits)
{
    TestDir dir;
    std::string eight;
    // Each flag takes four bits, the last number of its entry. Eight of them fill 32 bits, and the
    // eighth starts at 7 * 4 = 28, where its value 1 gives the mask 1 << 28.
    for (int i = 1; i <= 8; ++i)
        eight += "UserFlag" + std::to_string(i) + "=F" + std::to_string(i) + ";\"d\";1;4\r\n";
    MemoryFile file;
    file.Open(MakeFile(dir, "f", FlagsSection(8, eight)).c_str(), QM_IO_READ);
    ASSERT_EQ(file.GetUserFlags().size(), 8u);
    EXPECT_EQ(file.GetUserFlags()[7]->GetMask(), 1u << 28);
    EXPECT_EQ(file.GetUserFlags()[7]->GetBitPosition(), 28);

    // All 32 bits are taken, so even a flag of a single bit no longer fits.
    const std::string nine = eight + "UserFlag9=F9;\"d\";1;1\r\n";
    const std::string path = MakeFile(dir, "g", FlagsSection(9, nine));
    std::string sMessage;
    EXPECT_TRUE(RaisesKind<QmFileException>([&] { MemoryFile().Open(path.c_str(), QM_IO_READ); },
                                            &sMessage));
    EXPECT_EQ(sMessage, "Too many unknown flags");
}

TEST(QmFileStructure, AKnownFlagNameTakesNoBits)
{
    TestDir dir;
    MemoryFile file;
    file.Open(MakeFile(dir, "f",
                       FlagsSection(2, "UserFlag1=Hidden;\"x\";1;3\r\n"
                                       "UserFlag2= Urgent ;\" Needs review \";1;1\r\n"))
                  .c_str(),
              QM_IO_READ);
    // Hidden is a name the library already knows: it is not listed among the user flags and its
    // three bits are not used up. Urgent therefore starts at bit 0 with mask 1, where it would
    // otherwise have had 1 << 3 = 8.
    ASSERT_EQ(file.GetUserFlags().size(), 1u);
    const QmFlagType& flag = *file.GetUserFlags()[0];
    // Blanks around the name are trimmed, and so are those inside the quotes of the description.
    EXPECT_EQ(flag.GetName(), "Urgent");
    EXPECT_EQ(flag.GetDescription(), "Needs review");
    EXPECT_EQ(flag.GetMask(), 1u);
    EXPECT_FALSE(flag.GetIsBuiltIn());
}

TEST(QmFileStructure, MalformedUserFlagEntries)
{
    TestDir dir;
    // An entry needs exactly four parts. The first case has three and the second five; in the
    // third the quoted semicolon does not separate, so it too has only three.
    struct Case {
        const char* entry;
        const char* message;
    } cases[] = {
        {"a;b;c", "Bad UserFlag string \"a;b;c\""},
        {"a;b;c;d;e", "Bad UserFlag string \"a;b;c;d;e\""},
        {"a;\"b;c\";1", "Bad UserFlag string \"a;\"b;c\";1\""},
    };
    for (const Case& c : cases) {
        // Each case writes the same file name again, and a new MemoryFile opens it, so nothing
        // carries over from the case before.
        const std::string path =
            MakeFile(dir, "f", FlagsSection(1, std::string("UserFlag1=") + c.entry + "\r\n"));
        EXPECT_EQ(MessageOf([&] { MemoryFile().Open(path.c_str(), QM_IO_READ); }), c.message);
    }
}

// The FileInfo section of the file's structure file, as written.
std::string FileInfoOf(const std::string& qms)
{
    // Reads the file from disk and keeps the lines in their stored order, so a test can compare
    // the order as well as the values. The section is dereferenced at once, so call this only for
    // a structure file that has a FileInfo section.
    QmIniFile ini(qms.c_str(), true, false, QM_IO_READ);
    QmIniSection& section = *ini.GetSection("FileInfo");
    std::string text;
    for (QmLong i = 0; i < section.GetNumLines(); ++i)
        text +=
            std::string(section.GetLine(i)->GetKey()) + "=" + section.GetLine(i)->GetValue() + "\n";
    return text;
}

TEST(QmFileStructure, WritesFileInfoInItsOrderAndReadsItBack)
{
    TestDir dir;
    const std::string path =
        MakeFile(dir, "people",
                 "[FileInfo]\r\nTitle=People\r\nInputLayout=L7\r\nInputLayoutNumber=7\r\n"
                 "PrimaryKeyFields=1\r\nCategory1=One\r\nCategory2=Two\r\nUserFlagCount=1\r\n"
                 "UserFlag1=Urgent;\"Needs review\";1;1\r\n" +
                     std::string(kTwoFields));
    MemoryFile file;
    file.Open(path.c_str(), kReadWrite);
    // The empty information text leaves no line in the section expected below.
    file.SetInformation("");
    file.WriteStructure();
    // FileName was not in the text that was read; writing adds it as the first entry, without the
    // directory.
    EXPECT_EQ(FileInfoOf(dir.File("people.qms")),
              "FileName=people.mem\nTitle=People\nInputLayout=L7\nInputLayoutNumber=7\n"
              "PrimaryKeyFields=1\nCategory1=One\nCategory2=Two\nUserFlagCount=1\n"
              "UserFlag1=Urgent;\"Needs review\";1;1\n");
    // A separate object reads the result, so the values come from the disk and not from the memory
    // of the first one.
    MemoryFile again;
    again.Open(path.c_str(), QM_IO_READ);
    EXPECT_STREQ(again.GetTitle(), "People");
    EXPECT_EQ(again.GetInputLayoutNumber(), 7);
    EXPECT_EQ(again.GetNumCategories(), 2);
    ASSERT_EQ(again.GetNumFields(), 2);
    EXPECT_EQ(again.GetField(0)->GetLength(), 10);

    // An empty title is not written and reads back as the full path.
    again.SetTitle("");
    // This object was opened for reading only; that mode concerns the data file and does not keep
    // the structure from being written.
    again.WriteStructure();
    EXPECT_EQ(FileInfoOf(dir.File("people.qms")).find("Title="), std::string::npos);
    MemoryFile third;
    third.Open(path.c_str(), QM_IO_READ);
    EXPECT_STREQ(third.GetTitle(), path.c_str());
}

TEST(QmFileStructure, WriteIntoAGivenIniFileWithFileInfoRefuses)
{
    TestDir dir;
    MemoryFile file;
    file.Open(MakeFile(dir, "p", kTwoFields).c_str(), QM_IO_READ);
    QmIniFile ini;
    ini.AddSection("FileInfo");
    // An existing FileInfo section is refused, not merged or overwritten. The empty ini file below
    // takes the same structure without complaint.
    EXPECT_EQ(MessageOf([&] { file.WriteStructure(&ini); }), "Section already exists.");
    QmIniFile fresh;
    file.WriteStructure(&fresh);
    EXPECT_GE(fresh.GetSectionIndex("Field2"), 0);
}

TEST(QmFileStructure, ReplacingKeepsTheOldFileWholeUntilTheNewOneIsComplete)
{
    TestDir dir;
    const std::string path = MakeFile(dir, "p", kTwoFields);
    const std::string qms = dir.File("p.qms");
    // Owner read and write plus group read is set explicitly, so the check at the end can tell
    // whether the replaced file takes over the permissions of the old one.
    std::filesystem::permissions(qms, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::owner_write |
                                          std::filesystem::perms::group_read);
    StructureFile file;
    file.Open(path.c_str(), kReadWrite);
    QmException e = Caught([&] {
        // The writing function fails after it has added a section, at a point where the new
        // contents are begun but not complete.
        file.ReplaceStructureFile(path.c_str(), [](QmIniFile& ini) {
            ini.AddSection("FileInfo");
            GenerateException("half way", "T");
        });
    });
    EXPECT_STREQ(e.GetMessageText(), "half way");
    // The old text must still be there byte for byte, without the section that was just begun.
    EXPECT_EQ(TestDir::Read(qms), kTwoFields);

    file.SetTitle("New");
    file.WriteStructure();
    EXPECT_NE(TestDir::Read(qms).find("Title=New"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(qms).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    // Counted after one failed and one successful replacement, so a temporary file left by either
    // would raise the number.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 3);  // p.mem, p.qms and the log p.qlg, no temporary file left
}

TEST(QmFileStructure, AFileWithoutANameWritesNoStructureFile)
{
    // The file was never opened, so there is no name from which the path of a structure file could
    // be derived.
    MemoryFile file;
    EXPECT_EQ(MessageOf([&] { file.WriteStructure(); }),
              "No data file name for the structure file");
}

TEST(QmFileStructure, IndexFileNamesCarryTheFieldNumber)
{
    TestDir dir;
    std::string sections;
    // Names run from F0 to F12, one below their section numbers, so each name carries its own
    // field number.
    for (int i = 1; i <= 13; ++i)
        sections += "[Field" + std::to_string(i) + "]\r\nFieldName=F" + std::to_string(i - 1) +
                    "\r\nType=I\r\nLength=4\r\n";
    // Field 13 is only another name for F12 and has no type or length of its own.
    sections += "[Field14]\r\nFieldName=Alias\r\nMappedTo=F12\r\n";
    const std::string path = MakeFile(dir, "n", sections);
    MemoryFile file;
    file.Open(path.c_str(), QM_IO_READ);
    ASSERT_EQ(file.GetNumFields(), 14);
    EXPECT_EQ(std::string(file.GetIndexFileName(0)), dir.File("n.000"));
    // The extension is the field number, padded with zeros to three digits.
    EXPECT_EQ(std::string(file.GetIndexFileName(5)), dir.File("n.005"));
    // A mapped field shares the index file of its target: field 13 points to F12 and so gets .012,
    // not .013.
    EXPECT_EQ(std::string(file.GetIndexFileName(13)), dir.File("n.012"));
    // A mapped field reads its target's definition.
    EXPECT_EQ(file.GetField(13)->GetType(), 'I');
    EXPECT_STREQ(file.GetField(13)->GetName(), "Alias");
    QmUShort uwNumber = 0;
    QmIniFile ini(dir.File("n.qms").c_str(), true, false, QM_IO_READ);
    ASSERT_NE(QmFile::FindFieldByName(ini, "F7", &uwNumber), nullptr);
    // The number handed back counts from 0 as well: F7 stands in section [Field8] and gives 7.
    EXPECT_EQ(uwNumber, 7);
    // Unlike GetFieldNumber on an open file, this search in the ini file is case sensitive.
    EXPECT_EQ(QmFile::FindFieldByName(ini, "f7"), nullptr);
}

TEST(QmFileStructure, AFieldMappedToNothingKeepsItsDefaults)
{
    TestDir dir;
    MemoryFile file;
    file.Open(
        MakeFile(dir, "m",
                 std::string(kTwoFields) + "[Field3]\r\nFieldName=Ghost\r\nMappedTo=Nobody\r\n")
            .c_str(),
        QM_IO_READ);
    ASSERT_EQ(file.GetNumFields(), 3);
    // A target that does not exist is no error when the file is opened. The field is still
    // counted, has type 0, and keeps the name it was mapped to.
    EXPECT_EQ(file.GetField(2)->GetType(), 0);
    EXPECT_STREQ(file.GetField(2)->GetMappedFieldName(), "Nobody");
}

TEST(QmFileStructure, PasswordMustMatchInLengthAndBytes)
{
    TestDir dir;
    const std::string path = MakeFile(dir, "s", kTwoFields);
    {
        MemoryFile file;
        file.Open(path.c_str(), kReadWrite);
        // Written without a password, the section gets no Password entry at all, not an empty one.
        file.WriteStructure();
        EXPECT_EQ(FileInfoOf(dir.File("s.qms")).find("Password"), std::string::npos);
        // As the file has no entry yet, any password is accepted here, and writing the structure
        // then stores it.
        file.Open(path.c_str(), kReadWrite, "secret");
        file.WriteStructure();
    }
    const std::string info = FileInfoOf(dir.File("s.qms"));
    EXPECT_NE(info.find("Password="), std::string::npos);
    // The entry must be there but must not show the password as plain text.
    EXPECT_EQ(info.find("secret"), std::string::npos);

    MemoryFile file;
    file.Open(path.c_str(), QM_IO_READ, "secret");
    EXPECT_STREQ(file.GetPassword(), "secret");
    // The wrong ones differ in case, are one character short or long, are empty, or add a tab, so
    // comparing only a common prefix would let some of them through.
    for (const char* wrong : {"Secret", "secre", "secrets", "", "secret\t"}) {
        QmException e = Caught([&] { MemoryFile().Open(path.c_str(), QM_IO_READ, wrong); });
        EXPECT_STREQ(e.GetMessageText(), "Invalid password") << wrong;
        // The call path may be shown to a user or logged, so neither the password nor the key may
        // appear in it.
        EXPECT_EQ(std::string(e.GetCallpath()).find("secret"), std::string::npos);
        EXPECT_EQ(std::string(e.GetCallpath()).find(TESSALOOM_PASSWORD_KEY), std::string::npos);
    }
}

TEST(QmFileStructure, MalformedPasswordEntriesAreRefused)
{
    TestDir dir;
    // Two entries have an odd number of characters; the third has an even number but holds no
    // hexadecimal digits.
    for (const char* entry : {"ABC", "A", "GG"}) {
        const std::string path = MakeFile(
            dir, "s", std::string("[FileInfo]\r\nPassword=") + entry + "\r\n" + kTwoFields);
        QmException e = Caught([&] { MemoryFile().Open(path.c_str(), QM_IO_READ, "x"); });
        // Some exception is required for each entry, whatever its text; the entry is printed if
        // none came.
        EXPECT_NE(std::string(e.GetMessageText()), "(no exception)") << entry;
    }
}

TEST(QmFileStructure, SetPasswordNeedsTheCurrentOne)
{
    MemoryFile file;
    // A new file has the empty password, so the empty string counts as the current one.
    file.SetPassword("", "one");
    EXPECT_EQ(MessageOf([&] { file.SetPassword("two", "three"); }),
              "Invalid password modification attempted.");
    // This works only because the refused call above left "one" in place; an empty new password
    // removes it.
    file.SetPassword("one", "");
    EXPECT_STREQ(file.GetPassword(), "");
}

}  // namespace
