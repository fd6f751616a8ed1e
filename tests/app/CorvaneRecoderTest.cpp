/*
 * Checks CorvaneRecoder by feeding it hand-made and random inputs in temporary directories and
 * comparing output bytes, counts, stop reasons and error texts. RecodeFile depends on a table that
 * Setup has read, so the tests that recode write a MasterCorvane.ini and call Setup first. The two
 * random tests keep a second recoder, set up from the same ini, that only ever sees single records
 * through RecodeRecord. Its results form the expected output of the file run on the first recoder,
 * and the value lists of both are compared at the end of each table.
 */
#include "app/CorvaneRecoder.h"

#include "AppTestSupport.h"
#include "LibraryEnvironment.h"
#include "foundation/QmException.h"
#include "support/TestDir.h"
#include "tlt/QmTLTLookupKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// GoogleTest builds a new fixture object for each TEST_F, so each test has its own directory and a
// recoder that has recoded nothing yet.
struct RecoderFixture : ::testing::Test {
    TestDir dir;
    CorvaneRecoder recoder;
    void SetUp() override { recoder.Setup(dir.Write("MasterCorvane.ini", kRecodeTable).c_str()); }

    // Recodes the bytes and returns the output file's bytes.
    std::string Recode(const std::string& input, long* written = nullptr,
                       CorvaneRecoder::RunEnd* end = nullptr)
    {
        // The names in.txt and out.txt are fixed because tests quote the first in expected error
        // messages and read the second themselves. When RecodeFile throws, neither the assignment
        // to written nor the final read happens, so a test that expects an exception must read
        // out.txt on its own.
        long count = recoder.RecodeFile(dir.Write("in.txt", input).c_str(),
                                        dir.File("out.txt").c_str(), nullptr, end);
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
    // The six appended digits are two results of three digits each: "005012" is 5 followed by 12,
    // and "004000" is 4 followed by a component that reads 0. "999999" is expected both when
    // behavior 2 skips the lookup and when the lookup finds nothing.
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
        // 1946 characters of record plus 6 appended make 1952. This has to be an ASSERT, since the
        // next check reads from offset 1946 and would run past the end of a shorter string.
        ASSERT_EQ(record.GetLength(), 1952u);
        EXPECT_STREQ(record.GetCString() + 1946, c.recode);
        // The field value stays as it stood in the record: "c71" is not turned into upper case,
        // and the blank site is still three blanks.
        EXPECT_STREQ(recoder.FieldValues()[0].GetCString(), c.site.c_str());
    }
}

TEST_F(RecoderFixture, RecordsAndLineEnds)
{
    const std::string a = Record("C10", "9591", '3'), b = Record("C71", "9382", '2');
    using End = CorvaneRecoder::RunEnd;
    struct Case {
        const char* name;
        std::string input;
        std::string output;
        long count;
        // Rows that give no reason and no stopRecord expect the input to be read to its end, which
        // is reported with stopRecord 0.
        End::Reason reason = End::END_OF_INPUT;
        long stopRecord = 0;
    };
    // Output lines end in "\r\n" whichever line end the input used, so the "lf" and "crlf" rows
    // share this one expected text.
    const std::string both = a + "005012\r\n" + b + "999999\r\n";
    // stopRecord counts differently for the two stops. An empty line yields no record, so after
    // one written record it is reported as 2, while a longer line is itself recoded from its first
    // 1946 characters and reported under its own number, 1. Empty lines count as a stop only if
    // something other than line ends follows them before byte 26. A "\r" without "\n" is an
    // ordinary character, so a full record plus "\r" has 1947 characters and is too long.
    const Case cases[] = {
        {"lf", a + "\n" + b + "\n", both, 2},
        {"crlf", a + "\r\n" + b + "\r\n", both, 2},
        {"last line without line end", a + "\n" + b, both, 2},
        {"byte 26 ends the input", a + "\r\n\x1a" + b + "\r\n", a + "005012\r\n", 1},
        {"empty line ends the input early", a + "\n\n" + b + "\n", a + "005012\r\n", 1,
         End::EMPTY_LINE, 2},
        {"empty first line", "\n" + a + "\n", "", 0, End::EMPTY_LINE, 1},
        {"a lone cr after an empty line", a + "\n\n\r", a + "005012\r\n", 1, End::EMPTY_LINE, 2},
        {"empty lines at the end", a + "\n" + b + "\n\r\n\n", both, 2},
        {"empty line before byte 26", a + "\n\n\x1a" + b + "\n", a + "005012\r\n", 1},
        {"1947 characters: first 1946 recoded, then stop", a + "x\n" + b + "\n", a + "005012\r\n",
         1, End::LONG_LINE, 1},
        {"2000 characters", a + std::string(54, 'y') + "\n" + b + "\n", a + "005012\r\n", 1,
         End::LONG_LINE, 1},
        {"longer last line", a + "\n" + b + "y", both, 2, End::LONG_LINE, 2},
        {"a lone cr past 1946", a + "\r", a + "005012\r\n", 1, End::LONG_LINE, 1},
        {"1946 characters and cr lf", a + "\r\n", a + "005012\r\n", 1},
        {"empty input", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No run can return -1, so a count or end.written that the call leaves unset shows up even
        // in the rows that expect 0.
        long count = -1;
        End end;
        end.written = -1;
        EXPECT_EQ(Recode(c.input, &count, &end), c.output);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(end.reason, c.reason);
        EXPECT_EQ(end.stopRecord, c.stopRecord);
        EXPECT_EQ(end.written, c.count);
    }
}

TEST_F(RecoderFixture, ShortRecordFailsAfterTheRecordsBeforeIt)
{
    const std::string a = Record("C10", "9591", '3');
    try {
        // The site at offsets 291 to 293 still fits into 300 characters. The histology needs 4
        // characters from offset 300, where 300 - 300 = 0 are left, and that gives the value=4 and
        // the two 300s in the expected message.
        Recode(a + "\n" + std::string(300, 'x') + "\n" + a + "\n");
        FAIL() << "no exception";
    } catch (QmException& e) {
        EXPECT_EQ(std::string(e.GetErrorMessage()),
                  "Record 2 of the input file \"" + dir.File("in.txt") +
                      "\" is too short for its fields\r\nSubstring length (value=4) must be "
                      "less than or equal to GetLength (value=300) minus lStart (value=300).");
        // The call path runs from the innermost function outwards, one per line.
        EXPECT_STREQ(e.GetCallpath(),
                     "GetSubstring() of QmString\r\nFillFieldValues() of TForm1\r\n"
                     "RecodeRecord() of TForm1");
    }
    // Record 1 was already written when record 2 failed and stays in the file; record 3, though
    // valid, is not reached.
    EXPECT_EQ(TestDir::Read(dir.File("out.txt")), a + "005012\r\n");
}

TEST_F(RecoderFixture, RecordWithNulByteFailsAfterTheRecordsBeforeIt)
{
    const std::string a = Record("C10", "9591", '3');
    // One NUL sits at the very start, where the record would look empty as a C string. The other
    // is at offset 1000, behind the last field at 304, so reading the fields alone would not come
    // across it.
    std::string atStart = Record("C71", "9382", '3'), inside = atStart;
    atStart[0] = '\0';
    inside[1000] = '\0';
    for (const std::string& bad : {atStart, inside}) {
        try {
            Recode(a + "\n" + bad + "\n" + a + "\n");
            // ADD_FAILURE lets the loop go on to the second record and to the check of the output,
            // where FAIL would leave the test.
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
    // On Linux /dev/full can be opened but refuses writes as if the disk were full, so this
    // reaches the failure of writing rather than that of opening. Systems without the device skip
    // the check.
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

// Random recode tables (results of every kind of number, tables without a default, of one
// result component or of one dimension) and random records, recoded by the Run and record by
// record through RecodeRecord, which asks the table anew for every record: the output must be
// the same bytes, the value lists the same afterwards, a short record the same failure. More
// distinct fields than the Run remembers, so that its memory of recent fields is overwritten.
TEST(CorvaneRecoder, RunAgreesWithRecodingEachRecord)
{
    std::mt19937 random(17);
    // The fixed seed and the plain remainder give the same numbers from one library to another,
    // which std::uniform_int_distribution does not promise. n must not be 0, because the remainder
    // would be undefined.
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    // The pool holds both ends of the 32-bit range. The texts below add values that are numbers
    // only in part, such as "12abc", and one too large for 32 bits, 99999999999.
    const std::vector<std::string> integers = {"0",    "5",          "-5",          "12",
                                               "1234", "2147483647", "-2147483648", "-100"};
    const std::vector<std::string> texts = {"7", "x", "12abc", "-0099", "+3", "99999999999"};
    for (int t = 0; t < 12; ++t) {
        TestDir dir;
        // The remainders mix the table shapes over t = 0 to 11: histology is Alpha at 3, 7 and 11,
        // there is one result component at 5 and 11, and the histology dimension is missing at 6
        // only.
        const bool bIntegerHistology = t % 4 != 3;
        const size_t components = t % 6 == 5 ? 1 : 2;
        const bool bOneDimension = t % 7 == 6;
        std::string ini = "[Description=ICCC ICD-O-3 Recode Table]\r\nRangeType1=Alpha\r\n";
        if (!bOneDimension)
            ini += std::string("RangeType2=") + (bIntegerHistology ? "Integer" : "Alpha") + "\r\n";
        std::vector<bool> integerResult;
        for (size_t c = 0; c < components; ++c) {
            integerResult.push_back(pick(2) == 0);
            ini += "Result" + std::to_string(c + 1) + "=r\r\nResultType" + std::to_string(c + 1) +
                   "=" + (integerResult[c] ? "Integer" : "Alpha") + "\r\n";
        }
        // Builds one result with "~" between its components, for example "12~x" for an Integer and
        // an Alpha component. It reads integerResult, so it can be called only after the loop
        // above has filled that.
        auto result = [&] {
            std::string value;
            for (size_t c = 0; c < components; ++c) {
                const auto& pool = integerResult[c] ? integers : texts;
                value += (c ? "~" : "") + pool[pick(pool.size())];
            }
            return value;
        };
        if (pick(2))
            ini += "DefaultResultValue=" + result() + "\r\n";
        ini += "[Format=ICCC ICD-O-3 Recode Table]\r\n";
        for (int line = 0, lines = 1 + static_cast<int>(pick(40)); line < lines; ++line) {
            char site[16];
            // Ranges start at C00 to C59 and span up to 8 sites, so lines often overlap and the
            // order of the rules matters. Records below draw sites up to 69 while no range goes
            // beyond C66, which leaves some without a rule.
            const int first = static_cast<int>(pick(60));
            std::snprintf(site, sizeof site, "C%02d-C%02d", first,
                          first + static_cast<int>(pick(8)));
            std::string key = site;
            if (!bOneDimension) {
                const int low = 8000 + static_cast<int>(pick(200));
                key +=
                    "~" + (bIntegerHistology ? std::to_string(low) + "-" +
                                                   std::to_string(low + static_cast<int>(pick(30)))
                                             : std::to_string(low));
            }
            ini += key + "=" + result() + "\r\n";
        }
        // The two objects must stay apart: recoder only runs the file and reference only takes
        // single records, so the value lists compared at the end come from independent work.
        CorvaneRecoder recoder, reference;
        recoder.Setup(dir.Write("MasterCorvane.ini", ini).c_str());
        reference.Setup(dir.File("MasterCorvane.ini").c_str());

        // Records: sites near the table's and some in lower case or blank, histologies of digits,
        // blanks, signs and letters, behaviors of digits, a blank and a letter.
        const std::vector<std::string> odd = {"    ", " 938", "+801", "-801",
                                              "ABCD", "80 1", "0000"};
        std::string input, expected;
        const size_t records = t < 2 ? 6000 : 600;
        for (size_t r = 0; r < records; ++r) {
            char site[16], histology[16];
            std::snprintf(site, sizeof site, "%c%02d", pick(5) ? 'C' : (pick(2) ? 'c' : ' '),
                          static_cast<int>(pick(70)));
            std::snprintf(histology, sizeof histology, "%04d", 8000 + static_cast<int>(pick(240)));
            // About one record in 15 gets an odd histology. Each odd text is 4 characters long, as
            // wide as the field, so the behavior stays in its place.
            const std::string h = pick(15) ? std::string(histology) : odd[pick(odd.size())];
            const char behavior = "01232345 A"[pick(10)];
            // The length runs from 305, just enough to hold the behavior at offset 304, to 305 +
            // 1641 = 1946, the longest line that does not stop the run.
            const std::string record =
                Record(site, h, behavior, 305 + pick(1642), static_cast<char>('a' + pick(26)));
            input += record + (pick(2) ? "\n" : "\r\n");
            QmString recoded(record.c_str());
            reference.RecodeRecord(recoded);
            expected += std::string(recoded.GetCString()) + "\r\n";
        }
        // In tables 2, 5, 8 and 11 a short record follows the good ones, with a valid record
        // behind it that must not appear in the output. With 600 records, the failure names record
        // 601.
        const bool bShortAtEnd = t % 3 == 2;
        if (bShortAtEnd)
            input += std::string(300, 's') + "\n" + Record("C10", "9591", '3') + "\n";
        long written = -1;
        std::string failure;
        try {
            written = recoder.RecodeFile(dir.Write("in.txt", input).c_str(),
                                         dir.File("out.txt").c_str(), nullptr);
        } catch (QmException& e) {
            failure = std::string(e.GetErrorMessage()) + " @ " + e.GetCallpath();
        }
        ASSERT_EQ(TestDir::Read(dir.File("out.txt")), expected) << "table " << t;
        if (bShortAtEnd) {
            // The reference is given the short record too. That supplies the inner message and
            // call path, and it also brings its value lists to the state after a failure, so that
            // the comparison below is fair.
            QmString shortRecord(std::string(300, 's').c_str());
            std::string expectedFailure;
            try {
                reference.RecodeRecord(shortRecord);
            } catch (QmException& e) {
                expectedFailure = "Record " + std::to_string(records + 1) +
                                  " of the input file \"" + dir.File("in.txt") +
                                  "\" is too short for its fields\r\n" + e.GetErrorMessage() +
                                  " @ " + e.GetCallpath();
            }
            EXPECT_EQ(failure, expectedFailure);
        } else {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(written, static_cast<long>(records));
        }
        for (QmLong v = 0; v < 3; ++v)
            EXPECT_STREQ(recoder.FieldValues()[v].GetCString(),
                         reference.FieldValues()[v].GetCString());
        for (QmLong v = 0; v < 2; ++v)
            EXPECT_STREQ(recoder.RecodeValues()[v].GetCString(),
                         reference.RecodeValues()[v].GetCString());
    }
}

// The Run spelled out from its parts: the text mode read by a plain model (the bytes before the
// first byte 26, the "\r" of each "\r\n" left out, lines of at most 1946 characters, the input
// ending at an empty line or after a longer line), each record recoded by RecodeRecord. Returns
// the output bytes; failure gets the message and call path of the failure that ends the run, end
// where and why reading stopped.
std::string RunModel(CorvaneRecoder& reference, const std::string& bytes,
                     const std::string& inputName, std::string& failure, long& written,
                     CorvaneRecoder::RunEnd& end)
{
    end = CorvaneRecoder::RunEnd();
    // Without a byte 26, find returns npos and substr keeps the whole input.
    const std::string data = bytes.substr(0, bytes.find('\x1a'));
    std::string text;
    // Only a "\r" directly before "\n" is dropped, so "\r\r\n" keeps its first "\r" as a character
    // of the line.
    for (size_t i = 0; i < data.size(); ++i)
        if (!(data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n'))
            text += data[i];
    std::string output;
    written = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        // A last line without "\n" gives npos, which min turns into the end of the text.
        const size_t feed = std::min(text.find('\n', pos), text.size());
        std::string line = text.substr(pos, feed - pos);
        // The cut comes before the search for NUL bytes, so a NUL behind the first 1946 characters
        // does not fail the run.
        const bool bLonger = line.size() > 1946;
        if (bLonger)
            line.resize(1946);
        // After a last line without "\n" this is one past the size of the text. The loop condition
        // and the test in the branch below both compare pos with the size before using it.
        pos = feed + 1;
        if (line.empty()) {
            // For "a\n\nb" the stop is at record 2, as one record is written and the empty line
            // stands where the next would be. For "a\n\n\n" only line ends follow, and the reason
            // stays END_OF_INPUT.
            if (pos < text.size() && text.find_first_not_of('\n', pos) != std::string::npos) {
                end.reason = CorvaneRecoder::RunEnd::EMPTY_LINE;
                end.stopRecord = written + 1;
            }
            break;
        }
        // This must come before the QmString is made from c_str(), which cannot carry characters
        // past a NUL. Returning here also leaves the reference's value lists as the previous
        // record set them.
        if (line.find('\0') != std::string::npos) {
            failure = "Record " + std::to_string(written + 1) + " of the input file \"" +
                      inputName + "\" holds a NUL byte";
            return output;
        }
        QmString record(line.c_str());
        try {
            reference.RecodeRecord(record);
        } catch (QmException& e) {
            failure = "Record " + std::to_string(written + 1) + " of the input file \"" +
                      inputName + "\" is too short for its fields\r\n" + e.GetErrorMessage() +
                      " @ " + e.GetCallpath();
            return output;
        }
        output += std::string(record.GetCString()) + "\r\n";
        ++written;
        // The cut record has been written and counted by now, so stopRecord is written itself, not
        // written + 1.
        if (bLonger) {
            end.reason = CorvaneRecoder::RunEnd::LONG_LINE;
            end.stopRecord = written;
            break;
        }
    }
    end.written = written;
    return output;
}

// Random inputs rich in what the text mode and the record layout make awkward (lone "\r" inside
// records, "\r\n" and "\n" line ends, no final line end, bytes above 127, records of 305 to 1946
// characters and longer, short records, NUL bytes, a byte 26, an empty line, blank and lower-case
// fields, behavior 2) through tables of every key kind in the site and histology dimensions: the
// Run's output bytes, record count, failure and value lists against the model.
TEST(CorvaneRecoder, RunAgreesWithTheModelOfTextModeAndRecords)
{
    std::mt19937 random(29);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const char* kinds[] = {"Alpha", "Integer", "Char"};
    for (int t = 0; t < 24; ++t) {
        TestDir dir;
        // t % 3 picks the site kind and t / 3 the histology kind, so t = 0 to 8 go through all
        // nine pairs; t = 5 is Char with Integer. The 24 tables cover each pair at least twice.
        const std::string siteKind = kinds[t % 3], histologyKind = kinds[(t / 3) % 3];
        std::string ini = "[Description=ICCC ICD-O-3 Recode Table]\r\nRangeType1=" + siteKind +
                          "\r\nRangeType2=" + histologyKind +
                          "\r\nResult1=a\r\nResult2=b\r\nResultType2=Integer\r\n";
        if (pick(2))
            ini += "DefaultResultValue=" + std::to_string(pick(20)) + "~" +
                   std::to_string(pick(20)) + "\r\n";
        ini += "[Format=ICCC ICD-O-3 Recode Table]\r\n";
        auto bound = [&](const std::string& kind, bool bSite) {
            if (kind == "Integer")
                return std::to_string(bSite ? pick(40) : 8000 + pick(60));
            if (kind == "Char")  // neither "=" nor a delimiter
                return std::string(1, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[pick(36)]);
            char text[16];
            if (bSite)
                std::snprintf(text, sizeof text, "%c%02d", pick(3) ? 'C' : 'c',
                              static_cast<int>(pick(40)));
            else
                std::snprintf(text, sizeof text, "%d", 8000 + static_cast<int>(pick(60)));
            return std::string(text);
        };
        for (int line = 0, lines = 1 + static_cast<int>(pick(30)); line < lines; ++line) {
            std::string key;
            for (int d = 0; d < 2; ++d) {
                const std::string& kind = d ? histologyKind : siteKind;
                // The two bounds are drawn independently and swapped when they come out in the
                // wrong order. Alpha bounds use the lookup key's own LessThan, since plain byte
                // order puts "c05" after "C10". Integer bounds compare as numbers, because as text
                // "10" would sort before "9".
                std::string lo = bound(kind, d == 0), hi = bound(kind, d == 0);
                if (kind == "Alpha"
                        ? QmTLTAlphaLookupKey(hi.c_str()).LessThan(QmTLTAlphaLookupKey(lo.c_str()))
                        : (kind == "Char" ? hi < lo : std::stol(hi) < std::stol(lo)))
                    std::swap(lo, hi);
                key += (d ? "~" : "") + lo + "-" + hi;
            }
            ini += key + "=" + std::to_string(pick(30)) + "~" + std::to_string(pick(30)) + "\r\n";
        }
        CorvaneRecoder recoder, reference;
        try {
            recoder.Setup(dir.Write("MasterCorvane.ini", ini).c_str());
        } catch (QmException& e) {
            // The message carries the whole ini, as a random table that Setup refuses could not be
            // judged from the exception alone.
            FAIL() << e.GetErrorMessage() << " @ " << e.GetCallpath() << "\n" << ini;
        }
        reference.Setup(dir.File("MasterCorvane.ini").c_str());

        std::string input;
        for (int r = 0, records = 100 + static_cast<int>(pick(900)); r < records; ++r) {
            size_t length = 305 + pick(1642);
            // One record in 40 takes an extreme length: mostly 305, the shortest that holds the
            // fields, otherwise 1947 to 2046, which ends the input.
            if (pick(40) == 0)
                length = pick(4) ? 305 : 1946 + 1 + pick(100);
            if (pick(1000) == 0)
                length = pick(305);  // short, or empty: the end of the input
            // Longer lines turn up about once in 160 records, so in the other tables they tend to
            // end the run early. Capping the length in every fourth table lets runs get further,
            // to the empty lines.
            if (t % 4 == 0) {  // no longer lines, more empty ones, to reach the stops after them
                length = std::min<size_t>(length, 1946);
                if (pick(300) == 0)
                    length = 0;
            }
            std::string record(length, ' ');
            for (char& c : record)
                if (pick(4) == 0)
                    c = static_cast<char>(pick(8) == 0 ? 128 + pick(128) : 'a' + pick(26));
            if (pick(20) == 0)
                record[pick(length ? length : 1) % (length ? length : 1)] = '\r';
            // Offset 304 is the last one written below, so shorter records are left as they are.
            // Each replacement text is exactly 3 or 4 characters wide, like the part it replaces,
            // which keeps the record's length and the later offsets unchanged.
            if (length >= 305) {
                char site[16], histology[16];
                std::snprintf(site, sizeof site, "%c%02d", pick(4) ? 'C' : (pick(2) ? 'c' : ' '),
                              static_cast<int>(pick(45)));
                std::snprintf(histology, sizeof histology, "%d", 8000 + static_cast<int>(pick(70)));
                if (pick(3) == 0)  // digits, for integer keys
                    std::snprintf(site, sizeof site, "%3d", static_cast<int>(pick(45)));
                record.replace(291, 3, pick(10) ? site : (pick(2) ? "   " : "7  "));
                record.replace(300, 4, pick(10) ? histology : (pick(2) ? "    " : " 12 "));
                record[304] = "0123 A2"[pick(7)];
                if (pick(5) == 0) {  // one character, for character keys
                    const bool bSite = pick(2) == 0;
                    record.replace(bSite ? 291 : 300, bSite ? 3 : 4,
                                   std::string(1, static_cast<char>('0' + pick(40))) +
                                       (bSite ? "  " : "   "));
                }
            }
            // The length is tested before the inner pick, which must not be given 0.
            if (pick(1500) == 0 && length > 0)
                record[pick(length)] = '\0';
            input += record;
            // The byte goes between the record and its line end, so the record before it is still
            // read, as a last line without a line end.
            if (pick(1500) == 0)
                input += '\x1a';
            input += pick(3) ? "\r\n" : "\n";
        }
        // Takes off the final line end, two bytes for "\r\n" and one for "\n". There are at least
        // 100 lines, so the second last byte exists.
        if (pick(3) == 0)
            input.erase(input.size() - (input[input.size() - 2] == '\r' ? 2 : 1));
        else if (pick(3) == 0)
            input += pick(2) ? "\n" : "\r\n\n";  // empty lines at the end

        const std::string inputName = dir.Write("in.txt", input);
        std::string expectedFailure;
        long expectedWritten = 0;
        CorvaneRecoder::RunEnd expectedEnd, runEnd;
        const std::string expected =
            RunModel(reference, input, inputName, expectedFailure, expectedWritten, expectedEnd);
        std::string failure;
        long written = -1;
        try {
            written = recoder.RecodeFile(inputName.c_str(), dir.File("out.txt").c_str(), nullptr,
                                         &runEnd);
        } catch (QmException& e) {
            failure = std::string(e.GetErrorMessage()) + " @ " + e.GetCallpath();
            // The model gives the NUL failure without a call path, so the path is left off here
            // too before the two texts are compared.
            if (expectedFailure.find(" @ ") == std::string::npos)
                failure = e.GetErrorMessage();
        }
        SCOPED_TRACE("table " + std::to_string(t) + " (" + siteKind + ", " + histologyKind + ")");
        ASSERT_EQ(TestDir::Read(dir.File("out.txt")), expected);
        EXPECT_EQ(failure, expectedFailure);
        // A run that throws returns no count, and the model leaves end.written unset when it
        // fails, so these values are compared only for runs that finish.
        if (expectedFailure.empty()) {
            EXPECT_EQ(written, expectedWritten);
            EXPECT_EQ(runEnd.reason, expectedEnd.reason);
            EXPECT_EQ(runEnd.stopRecord, expectedEnd.stopRecord);
            EXPECT_EQ(runEnd.written, expectedEnd.written);
        }
        for (QmLong v = 0; v < 3; ++v)
            EXPECT_STREQ(recoder.FieldValues()[v].GetCString(),
                         reference.FieldValues()[v].GetCString());
        for (QmLong v = 0; v < 2; ++v)
            EXPECT_STREQ(recoder.RecodeValues()[v].GetCString(),
                         reference.RecodeValues()[v].GetCString());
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
        // Only the outer end of the call path is checked, which leaves the inner functions free to
        // change. The size check must stop the test first, since the unsigned subtraction would
        // wrap around for a shorter path.
        ASSERT_GE(path.size(), tail.size());
        EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
    }
    EXPECT_FALSE(recoder.HasTable());
    EXPECT_EQ(TestDir::Read(config), "");
    // The input named here is the configuration file that Setup has just created, so the exception
    // comes from the lack of a table and not from a missing input. The output file must not be
    // created in that case.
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
    // The "lone cr counted" row has 1945 characters and a "\r" that counts, making 1946, before
    // the real "\r\n". In the byte 26 row only 1936 characters come before that byte, and the full
    // record behind it does not help.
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
    // A name that cannot be opened gives false, not an exception, unlike RecodeFile with a missing
    // input.
    EXPECT_FALSE(CorvaneRecoder::HasNaaccrRecordLength(dir.File("missing").c_str()));
    EXPECT_FALSE(CorvaneRecoder::HasNaaccrRecordLength(""));
}

}  // namespace
