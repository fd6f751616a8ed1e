#include "app/CorvaneRecoder.h"

#include "AppTestSupport.h"
#include "LibraryEnvironment.h"
#include "foundation/QmException.h"
#include "support/TestDir.h"

#include <gtest/gtest.h>

namespace {

struct RecoderFixture : ::testing::Test {
    TestDir dir;
    CorvaneRecoder recoder;
    void SetUp() override { recoder.Setup(dir.Write("MasterCorvane.ini", kRecodeTable).c_str()); }

    // Recodes the bytes and returns the output file's bytes.
    std::string Recode(const std::string& input, long* written = nullptr)
    {
        long count = recoder.RecodeFile(dir.Write("in.txt", input).c_str(),
                                        dir.File("out.txt").c_str(), nullptr);
        if (written)
            *written = count;
        return TestDir::Read(dir.File("out.txt"));
    }
};

TEST_F(RecoderFixture, RecodeOfOneRecord)
{
    struct Case {
        const char* name;
        std::string site, histology;
        char behavior;
        const char* recode;
    };
    const Case cases[] = {
        {"component 1 first", "C10", "9591", '3', "005012"},
        {"first matching rule", "C71", "9382", '3', "003007"},
        {"site without regard to case", "c71", "9380", '0', "003007"},
        {"component that is no number reads 0", "C50", "8500", '3', "004000"},
        {"behavior 2 skips the lookup", "C71", "9382", '2', "999999"},
        {"behavior blank reads 0", "C71", "9382", ' ', "003007"},
        {"behavior letter reads 0", "C71", "9382", 'A', "003007"},
        {"no rule and no default", "C71", "9385", '3', "999999"},
        {"histology the key cannot read", "C71", "ABCD", '3', "999999"},
        {"blank site is looked up", "   ", "9591", '3', "999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QmString record(Record(c.site, c.histology, c.behavior).c_str());
        recoder.RecodeRecord(record);
        ASSERT_EQ(record.GetLength(), 1952u);
        EXPECT_STREQ(record.GetCString() + 1946, c.recode);
        EXPECT_STREQ(recoder.FieldValues()[0].GetCString(), c.site.c_str());
    }
}

TEST_F(RecoderFixture, RecordsAndLineEnds)
{
    const std::string a = Record("C10", "9591", '3'), b = Record("C71", "9382", '2');
    struct Case {
        const char* name;
        std::string input;
        std::string output;
        long count;
    };
    const Case cases[] = {
        {"lf", a + "\n" + b + "\n", a + "005012\r\n" + b + "999999\r\n", 2},
        {"crlf", a + "\r\n" + b + "\r\n", a + "005012\r\n" + b + "999999\r\n", 2},
        {"last line without line end", a + "\n" + b, a + "005012\r\n" + b + "999999\r\n", 2},
        {"byte 26 ends the input", a + "\r\n\x1a" + b + "\r\n", a + "005012\r\n", 1},
        {"empty line ends the input", a + "\n\n" + b + "\n", a + "005012\r\n", 1},
        {"1947 characters: first 1946 recoded, then stop", a + "x\n" + b + "\n", a + "005012\r\n",
         1},
        {"2000 characters", a + std::string(54, 'y') + "\n" + b + "\n", a + "005012\r\n", 1},
        {"empty input", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long count = -1;
        EXPECT_EQ(Recode(c.input, &count), c.output);
        EXPECT_EQ(count, c.count);
    }
}

TEST_F(RecoderFixture, ShortRecordFailsAfterTheRecordsBeforeIt)
{
    const std::string a = Record("C10", "9591", '3');
    try {
        Recode(a + "\n" + std::string(300, 'x') + "\n" + a + "\n");
        FAIL() << "no exception";
    } catch (QmException& e) {
        EXPECT_STREQ(e.GetErrorMessage(),
                     "Substring length (value=4) must be less than or equal to GetLength "
                     "(value=300) minus lStart (value=300).");
        EXPECT_STREQ(e.GetCallpath(),
                     "GetSubstring() of QmString\r\nFillFieldValues() of TForm1\r\n"
                     "RecodeRecord() of TForm1");
    }
    EXPECT_EQ(TestDir::Read(dir.File("out.txt")), a + "005012\r\n");
}

TEST_F(RecoderFixture, RecordWithNulByteFailsAfterTheRecordsBeforeIt)
{
    const std::string a = Record("C10", "9591", '3');
    std::string atStart = Record("C71", "9382", '3'), inside = atStart;
    atStart[0] = '\0';
    inside[1000] = '\0';
    for (const std::string& bad : {atStart, inside}) {
        try {
            Recode(a + "\n" + bad + "\n" + a + "\n");
            ADD_FAILURE() << "no exception";
        } catch (QmException& e) {
            EXPECT_EQ(std::string(e.GetErrorMessage()),
                      "Record 2 of the input file \"" + dir.File("in.txt") + "\" holds a NUL byte");
        }
        EXPECT_EQ(TestDir::Read(dir.File("out.txt")), a + "005012\r\n");
    }
}

TEST_F(RecoderFixture, FilesThatCannotBeUsedAreReported)
{
    const std::string out = dir.Write("out.txt", "kept");
    // A missing input is reported before the output is emptied.
    EXPECT_THROW(recoder.RecodeFile(dir.File("missing.txt").c_str(), out.c_str(), nullptr),
                 QmException);
    EXPECT_EQ(TestDir::Read(out), "kept");
    const std::string in = dir.Write("in.txt", Record("C10", "9591", '3') + "\n");
    EXPECT_THROW(recoder.RecodeFile(in.c_str(), dir.File("no/such/dir/out.txt").c_str(), nullptr),
                 QmException);
    if (std::filesystem::exists("/dev/full")) {
        try {
            recoder.RecodeFile(in.c_str(), "/dev/full", nullptr);
            FAIL() << "a full device took the records";
        } catch (QmException& e) {
            EXPECT_NE(std::string(e.GetErrorMessage()).find("Could not write the output file"),
                      std::string::npos);
        }
    }
}

TEST(CorvaneRecoder, MissingConfigurationIsCreatedEmptyAndTheTableFails)
{
    TestDir dir;
    const std::string config = dir.File("MasterCorvane.ini");
    CorvaneRecoder recoder;
    try {
        recoder.Setup(config.c_str());
        FAIL() << "no exception";
    } catch (QmException& e) {
        EXPECT_STREQ(e.GetErrorMessage(), "no RangeTypes described in DescriptionSection");
        const std::string path = e.GetCallpath();
        const std::string tail = "CreateTable(ICCC ICD-O-3 Recode Table of " + config +
                                 ") of TForm1\r\nSetup() of TForm1";
        ASSERT_GE(path.size(), tail.size());
        EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
    }
    EXPECT_FALSE(recoder.HasTable());
    EXPECT_EQ(TestDir::Read(config), "");
    EXPECT_THROW(recoder.RecodeFile(config.c_str(), dir.File("out").c_str(), nullptr), QmException);
    EXPECT_FALSE(std::filesystem::exists(dir.File("out")));
}

TEST(CorvaneRecoder, BrowseCheckWantsExactly1946CharactersInTheFirstLine)
{
    TestDir dir;
    const std::string exact(1946, 'r');
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"lf", exact + "\nrest", true},
        {"crlf not counted", exact + "\r\n", true},
        {"no line end", exact, true},
        {"lone cr counted", exact.substr(1) + "\r\r\n", true},
        {"1945", exact.substr(1) + "\n", false},
        {"1947", exact + "r\n", false},
        {"byte 26 ends the text", exact.substr(10) + "\x1a" + exact + "\n", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CorvaneRecoder::HasNaaccrRecordLength(dir.Write("f", c.bytes).c_str()),
                  c.accepted);
    }
    EXPECT_FALSE(CorvaneRecoder::HasNaaccrRecordLength(dir.File("missing").c_str()));
    EXPECT_FALSE(CorvaneRecoder::HasNaaccrRecordLength(""));
}

}  // namespace
