/*
 * Checks the display text of record fields and the way back from text to stored values. Reading
 * uses the GetField form with a fourth argument, which decides whether the field's own value
 * labels or filter apply; writing uses PutField with a mode that picks plain text, label, filter
 * or the field's own setting. The tests change formats and filters directly in the field list,
 * which the record shares, so a change takes effect even after the record is built. Bad dates,
 * misfitting filters and ranges past the last field must raise exceptions.
 */
#include <clocale>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/MemoryRecord.h"
#include "records/QmFileRecord.h"
#include "records/QmFormat.h"
#include "records/QmNumberFilter.h"
#include "records/QmStringFilter.h"
#include "records/QmTimestampFilter.h"
#include "support/QmCaught.h"

namespace {

// The test framework builds a new fixture for each test, so the LibraryScope member exists before
// the test body starts and goes away after it ends.
class RecordTextTest : public ::testing::Test {
protected:
    // The filler makes a missing terminator visible as trailing x's. The 400 bytes must stay above
    // the longest text used, 304 characters plus a NUL for 1e300.
    std::string Text(QmFileRecord& record, QmUShort field, bool useFormat = true)
    {
        char text[400];
        std::memset(text, 'x', sizeof text);
        record.GetField(field, text, sizeof text, useFormat);
        return text;
    }
    // Field i's own filter or format.
    static QmField& FieldOf(QmFieldList& fields, QmUShort i) { return *fields[i]; }

    LibraryScope library;
};

TEST_F(RecordTextTest, PlainTextsOfEveryType)
{
    auto fields = MakeFields({{'N', 8},
                              {'I', 4},
                              {'S', 2},
                              {'U', 2},
                              {'W', 4},
                              {'L', 1},
                              {'@', 17},
                              {'T', 9},
                              {'A', 6},
                              {'D', 8},
                              {'L', 1}});
    // The fourth argument sets the decimals shown: 2 turns 3.14159 into 3.14, and the locale test
    // passes 1 to get 2.5.
    FieldOf(*fields, 0).SetAttributes(0, 'N', 8, 2, -1);
    MemoryRecord record(fields.get());
    record.PutNumber(0, 3.14159);
    record.PutLong(1, -42);
    record.PutShort(2, 7);
    record.PutUnsignedShort(3, 65535);
    record.PutUnsignedLong(4, 4000000000u);
    record.PutBoolean(5, true);
    QmTimestamp stamp;
    stamp.SetDigits("20030401130509250");
    record.PutTimestamp(6, stamp);
    QmTime time;
    time.GetTimestamp() = stamp;
    // The time is set from a full timestamp, but its display text has just the nine time digits,
    // without the date part seen in the value form.
    record.PutTime(7, time);
    // Trailing blanks are dropped from the text, while the one between b and c stays.
    record.PutAlpha(8, "ab c  ");
    QmDate date;
    date.GetTimestamp() = stamp;
    record.PutDate(9, date);
    record.PutBoolean(10, false);
    const std::vector<std::string> expected = {
        "3.14",      "-42",  "7",        "65535", "4000000000", "True", "20030401130509250",
        "130509250", "ab c", "20030401", "False"};
    for (QmUShort i = 0; i < expected.size(); ++i)
        EXPECT_EQ(expected[i], Text(record, i)) << i;

    // Blank values, and values equal to the blank value, show as empty text.
    record.PutNumber(0, -1e30);
    // Zero is the blank value of both unsigned types, so a stored 0 shows as empty text and not as
    // "0".
    record.PutUnsignedShort(3, 0);
    record.PutUnsignedLong(4, 0);
    record.PutLong(1, -2147483647 - 1);
    for (QmUShort i : {0, 1, 3, 4})
        EXPECT_EQ("", Text(record, i)) << i;
    // The Short field is blanked explicitly here, while the others were blanked by storing their
    // blank value.
    record.PutBlank(2);
    EXPECT_EQ("", Text(record, 2));
    // The display text is cut to the caller's buffer.
    char small[5];
    // Five bytes hold four digits and the NUL. The value form refuses a timestamp buffer that is
    // too small; the display form shortens the text.
    record.GetField(6, small, sizeof small, false);
    EXPECT_STREQ("2003", small);
}

TEST_F(RecordTextTest, HugeNumbersNeverOverrunTheBuffer)
{
    auto fields = MakeFields({{'N', 8}});
    FieldOf(*fields, 0).SetAttributes(0, 'N', 8, 2, -1);
    MemoryRecord record(fields.get());
    record.PutNumber(0, 1e300);
    const std::string text = Text(record, 0);
    // 1e300 has 301 digits before the point; with ".00" that makes 304 characters, and the
    // decimals start at index 301.
    EXPECT_EQ(304u, text.size());
    EXPECT_EQ("1", text.substr(0, 1));
    EXPECT_EQ(".00", text.substr(301));
    char buffer[64] = {};
    const double value = 1e300;
    // FormatFieldValue works in place: the buffer holds the eight bytes of the double on entry and
    // is to receive the text. 304 characters and a NUL need 305 bytes, so 64 is refused and not
    // cut.
    std::memcpy(buffer, &value, sizeof value);
    EXPECT_NE(std::string::npos, MessageOf([&] {
                                     QmFileRecord::FormatFieldValue(buffer, 64, 'N', 2);
                                 }).find("Number text needs 305 bytes"));
}

TEST_F(RecordTextTest, NumbersIgnoreTheProcessLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the string it returned.
    const std::string saved = previous ? previous : "C";
    bool changed = false;
    // Locale names are spelled differently between systems, so the loop stops at the first one
    // that can be set. A failed attempt leaves the current locale unchanged.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            changed = true;
            break;
        }
    auto fields = MakeFields({{'N', 8}});
    FieldOf(*fields, 0).SetAttributes(0, 'N', 8, 1, -1);
    MemoryRecord record(fields.get());
    record.PutNumber(0, 2.5);
    // This is EXPECT and not ASSERT so that a mismatch still reaches the next line. The locale
    // belongs to the whole process and would otherwise leak into later tests.
    EXPECT_EQ("2.5", Text(record, 0));
    std::setlocale(LC_NUMERIC, saved.c_str());
    // The check above has run in any case; skipping just reports that no locale with a decimal
    // comma was in force.
    if (!changed)
        GTEST_SKIP() << "no comma-decimal locale installed";
}

TEST_F(RecordTextTest, ValueFormatsLabelValuesBothWays)
{
    auto fields = MakeFields({{'I', 4}, {'I', 4}});
    QmFormat sex;
    sex.AddLine("1", "Male");
    sex.AddLine("2", "Female");
    // The line with an empty value supplies the label for a blank field.
    sex.AddLine("", "Unknown");
    FieldOf(*fields, 0).SetFormat(sex);
    MemoryRecord record(fields.get());
    record.PutLong(0, 2);
    EXPECT_EQ("Female", Text(record, 0));
    EXPECT_EQ("2", Text(record, 0, false));
    record.PutLong(0, 5);
    // No line of the format matches 5, so the plain number is shown instead of an error.
    EXPECT_EQ("5", Text(record, 0));
    // A blank field is shown through the format from its blank value.
    record.PutBlank(0);
    EXPECT_EQ("Unknown", Text(record, 0));
    EXPECT_EQ("", Text(record, 0, false));

    // Unformatting looks the label up and stores its value, so "Male" becomes 1.
    record.PutField(0, "Male", QM_PUT_UNFORMAT);
    EXPECT_EQ(1, record.GetLong(0));
    // "7" is not a label of this format, so it is read as an ordinary number.
    record.PutField(0, "7", QM_PUT_AS_FIELD);
    EXPECT_EQ(7, record.GetLong(0));
    // Without a format, option 1 is plain text.
    FieldOf(*fields, 1).SetFormatOption(1);
    record.PutLong(1, 3);
    EXPECT_EQ("3", Text(record, 1));
    // An unknown option is accepted when it is set and fails when the field is displayed.
    FieldOf(*fields, 1).SetFormatOption(5);
    EXPECT_EQ("Unknown format type", MessageOf([&] { Text(record, 1); }));
}

TEST_F(RecordTextTest, DisplayFiltersShowAndReadValues)
{
    auto fields = MakeFields({{'N', 8}, {'A', 9}, {'D', 8}, {'T', 9}, {'S', 2}, {'@', 17}});
    // Option 2 selects the filter given as third argument. The tests hand over filters made with
    // new and do not delete them.
    FieldOf(*fields, 0).SetFormat(2, "", new QmNumberFilter());
    auto* picture = new QmStringFilter();
    picture->SetPictureString("###-##-####");
    FieldOf(*fields, 1).SetFormat(2, "", picture);
    FieldOf(*fields, 2).SetFormat(2, "", new QmDateFilter("%M %d, %y"));
    FieldOf(*fields, 3).SetFormat(2, "", new QmTimeFilter("%h:%02n:%02s %p"));
    FieldOf(*fields, 4).SetFormat(2, "", new QmNumberFilter());
    FieldOf(*fields, 5).SetFormat(2, "", new QmTimestampFilter("%y-%02m-%02d %H:%02n"));
    MemoryRecord record(fields.get());
    record.PutNumber(0, 1234.567);
    // A filter with default settings rounds 1234.567 to 1235 and still prints two decimals.
    EXPECT_EQ("1235.00", Text(record, 0));
    record.PutAlpha(1, "123456789");
    // Each # in the picture takes one character of the value and the dashes are inserted between
    // them.
    EXPECT_EQ("123-45-6789", Text(record, 1));
    QmDate date;
    date.GetTimestamp().SetDigits("20030401000000000");
    record.PutDate(2, date);
    EXPECT_EQ("Apr 1, 2003", Text(record, 2));
    QmTime time;
    time.GetTimestamp().SetDigits("00010101130509000");
    record.PutTime(3, time);
    // The lower-case h gives the twelve-hour clock, so 13 becomes 1 with pm; the timestamp
    // filter's upper-case H keeps 13.
    EXPECT_EQ("1:05:09 pm", Text(record, 3));
    QmTimestamp stamp;
    stamp.SetDigits("20030401130509000");
    record.PutTimestamp(5, stamp);
    EXPECT_EQ("2003-04-01 13:05", Text(record, 5));

    // The picture works in reverse as well: the dashes are removed and nine characters reach the
    // field.
    record.PutField(1, "987-65-4321", QM_PUT_UNFILTER);
    char alpha[16];
    record.GetAlpha(1, alpha, sizeof alpha, true);
    EXPECT_STREQ("987654321", alpha);
    // A text that starts with a valid date is taken as it is; others go through the filter.
    record.PutField(2, "20040229", QM_PUT_UNFILTER);
    record.GetDate(2, date);
    EXPECT_STREQ("20040229000000000", date.GetTimestamp().GetDigits());
    // QM_PUT_AS_FIELD follows the field's own option, which is 2 here, so the text is read through
    // the date filter.
    record.PutField(2, "Feb 3, 2005", QM_PUT_AS_FIELD);
    record.GetDate(2, date);
    EXPECT_STREQ("20050203000000000", date.GetTimestamp().GetDigits());
    record.PutField(3, "2:30:15 pm", QM_PUT_UNFILTER);
    record.GetTime(3, time);
    // The offset skips the eight date digits, so just the time part is checked.
    EXPECT_STREQ("143015000", time.GetTimestamp().GetDigits() + 8);
    // A number filter on a Short field truncates toward zero.
    record.PutField(4, "12.9", QM_PUT_UNFILTER);
    EXPECT_EQ(12, record.GetShort(4));
    record.PutField(4, "-12.9", QM_PUT_UNFILTER);
    EXPECT_EQ(-12, record.GetShort(4));
    // A Short ends at 32767, so 40000 is refused and not wrapped to a negative number.
    EXPECT_NE(std::string::npos, MessageOf([&] {
                                     record.PutField(4, "40000", QM_PUT_UNFILTER);
                                 }).find("does not fit"));
    record.PutField(0, "2.5", QM_PUT_UNFILTER);
    EXPECT_EQ(2.5, record.GetNumber(0));
}

TEST_F(RecordTextTest, FiltersMustFitTheirKind)
{
    auto fields = MakeFields({{'I', 4}, {'A', 4}, {'I', 4}});
    // A timestamp filter that claims to be a string filter.
    auto* wrong = new QmTimestampFilter("%y");
    // The declared kind and the real class now disagree. The record checks the class before use,
    // since trusting the kind would treat a timestamp filter as a string filter.
    wrong->SetFilterType(QmFilter::StringFilter);
    FieldOf(*fields, 0).SetFormat(2, "", wrong);
    // A number filter works on numeric fields, and the Alpha field is not one of them. The
    // mismatch is found on reading, not when the filter is attached.
    FieldOf(*fields, 1).SetFormat(2, "", new QmNumberFilter());
    MemoryRecord record(fields.get());
    record.PutLong(0, 1);
    record.PutAlpha(1, "x");
    record.PutLong(2, 1);
    char text[32];
    EXPECT_EQ("filter has an enumerated type, \"StringFilter\", but is not of type "
              "\"QmStringFilter\" or descendant",
              MessageOf([&] { record.GetField(0, text, sizeof text, true); }));
    EXPECT_EQ("Unknown field type for numeric filter",
              MessageOf([&] { record.GetField(1, text, sizeof text, true); }));
    // Field 2 has no filter. Calling FilterField or UnfilterField directly makes that an error.
    EXPECT_EQ("No filter for FilterField request",
              MessageOf([&] { record.FilterField(2, text, sizeof text); }));
    EXPECT_EQ("No filter for UnfilterField request",
              MessageOf([&] { record.UnfilterField(text, sizeof text, "1", 2); }));
}

TEST_F(RecordTextTest, PutFieldChecksTextsOfDatesAndTimes)
{
    auto fields = MakeFields({{'D', 8}, {'T', 9}, {'@', 17}, {'Y', 6}, {'B', 4}, {'I', 4}});
    MemoryRecord record(fields.get());
    struct Case {
        QmUShort field;
        const char* text;
    };
    // Dates need 8 digits, times 9 and timestamps 17. The cases are too short, contain dashes or a
    // letter, or stop at 10 digits of a timestamp.
    for (const Case& c : std::vector<Case>{{0, "2003"},
                                           {0, "2003-04-01"},
                                           {1, "12345678"},
                                           {1, "1234a6789"},
                                           {2, "2003040112"}}) {
        bool malformed = false;
        try {
            record.PutField(c.field, c.text, QM_PUT_PLAIN);
        } catch (QmMalformedDataException& e) {
            // The exception carries the type letter of the field that refused the text. An
            // exception of another class is not caught here and fails the test.
            malformed = e.GetTypeLetter() == record.GetFieldType(c.field);
        }
        EXPECT_TRUE(malformed) << c.text;
        EXPECT_TRUE(record.GetIsBlank(c.field)) << c.text;
    }
    EXPECT_EQ("\"2003\" is not a valid date",
              MessageOf([&] { record.PutField(0, "2003", QM_PUT_PLAIN); }));
    record.PutField(0, "20030401", QM_PUT_PLAIN);
    record.PutField(1, "130509250", QM_PUT_PLAIN);
    record.PutField(2, "20030401130509250", QM_PUT_PLAIN);
    QmTimestamp stamp;
    record.GetTimestamp(2, stamp);
    EXPECT_STREQ("20030401130509250", stamp.GetDigits());

    // A short text for a Binary field is padded, a Blob takes the text and its NUL.
    record.PutField(3, "ab", QM_PUT_PLAIN);
    char bytes[6];
    record.GetBinary(3, bytes);
    EXPECT_EQ(0, std::memcmp("ab\0\0\0\0", bytes, 6));
    record.PutField(4, "blob", QM_PUT_PLAIN);
    QmBlob blob;
    record.GetBLOB(4, blob);
    // Four characters and the NUL make 5.
    EXPECT_EQ(5u, blob.GetSize());

    // An empty text blanks the field in every mode.
    for (char mode : {0, 1, 2, 3}) {
        // The field is refilled before each put, so that blank can come from nothing but the empty
        // or null text.
        record.PutLong(5, 9);
        record.PutField(5, "", mode);
        EXPECT_TRUE(record.GetIsBlank(5));
        record.PutLong(5, 9);
        record.PutField(5, nullptr, mode);
        EXPECT_TRUE(record.GetIsBlank(5));
    }
    EXPECT_NE("(no exception)", MessageOf([&] { record.PutField(5, "12x", QM_PUT_PLAIN); }));
}

TEST_F(RecordTextTest, DateTextsAreChecked)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // 2000 is a leap year because 400 divides it; 1900 is not, being divisible by 100 but not by
    // 400. "20031231xyz" passes because the check stops after eight characters, and "2003O401" has
    // a letter O where a digit belongs.
    for (const Case& c : std::vector<Case>{{"20040229", true},
                                           {"20000229", true},
                                           {"20030229", false},
                                           {"19000229", false},
                                           {"20030431", false},
                                           {"20031231xyz", true},
                                           {"20031301", false},
                                           {"20030001", false},
                                           {"20030400", false},
                                           {"2003041", false},
                                           {"2003O401", false},
                                           {"", false}})
        EXPECT_EQ(c.valid, QmFileRecord::IsValidDateText(c.text, false, false)) << c.text;
    // Month and day are both 00 here. With both flags set the text passes; the first flag alone is
    // not enough.
    EXPECT_TRUE(QmFileRecord::IsValidDateText("20030000", true, true));
    EXPECT_FALSE(QmFileRecord::IsValidDateText("20030000", true, false));
}

TEST_F(RecordTextTest, RangesOfFieldsStayInsideTheRecord)
{
    auto fields = MakeFields({{'I', 4}, {'I', 4}, {'I', 4}, {'I', 4}, {'I', 4}});
    MemoryRecord record(fields.get());
    for (QmUShort i = 0; i < 5; ++i)
        record.PutLong(i, 10 + i);
    // Each string gives 16 writable bytes, matching the size passed below. The strings must not be
    // resized while texts points into them.
    std::vector<std::string> storage(5, std::string(16, '-'));
    std::vector<char*> texts;
    for (std::string& s : storage)
        texts.push_back(s.data());
    // The arguments are a count and then a first field, and a count of 0 means through to the last
    // field. The array is indexed by field number, so field 2 goes to texts[2] and entries 0 and 1
    // stay untouched.
    record.GetAllFields(texts.data(), 0, 2, 16);
    EXPECT_EQ(std::string(16, '-'), storage[1]);
    EXPECT_STREQ("12", texts[2]);
    EXPECT_STREQ("14", texts[4]);
    // Four fields from field 2 would end at 6, past the five that exist.
    EXPECT_EQ("Attempt to GetFields past end of record",
              MessageOf([&] { record.GetAllFields(texts.data(), 4, 2, 16); }));

    const char* values[5] = {"1", "2", "3", "4", "5"};
    // Two fields from field 3 take values[3] and values[4], not the first two entries; field 2
    // keeps 12.
    record.PutAllFields(values, 2, 3);
    EXPECT_EQ(12, record.GetLong(2));
    EXPECT_EQ(4, record.GetLong(3));
    EXPECT_EQ(5, record.GetLong(4));
    EXPECT_EQ("Attempt to PutFields past end of record",
              MessageOf([&] { record.PutAllFields(values, 3, 3); }));
    const char* bad[5] = {"7", "8", "x", "9", "9"};
    // The put runs in field order: 7 and 8 are stored, "x" fails at field 2, and fields 3 and 4
    // are not reached.
    EXPECT_NE("(no exception)", MessageOf([&] { record.PutAllFields(bad, 0, 0); }));
    EXPECT_EQ(8, record.GetLong(1));  // the fields before the failing one stay changed
    EXPECT_EQ(4, record.GetLong(3));
}

}  // namespace
