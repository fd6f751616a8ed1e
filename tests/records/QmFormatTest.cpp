/*
 * Checks how a value string becomes ranges, how a value is tested against them, and how a format
 * turns values into labels and labels back into values. The first tests build single QmFormatLine
 * objects and probe them, mostly through HoldsLong and HoldsText. The later ones use a QmFormat,
 * where the index that Format returns is the position of the matching line. Changes must fail as a
 * whole: after a refused value string or type letter, the old content is still there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/QmIniSection.h"
#include "records/QmFormat.h"
#include "support/QmCaught.h"

namespace {

bool HoldsLong(const QmFormatLine& line, QmLong value)
{
    return line.GetIsInFormatLine(&value, 'I', false, true, true);
}

bool HoldsText(const QmFormatLine& line, const char* text, bool caseSensitive = true)
{
    return line.GetIsInFormatLine(text, 'A', true, true, caseSensitive);
}

// A format of type 'I' with the lines 1-5 Low, 9 Unknown, ="" Missing.
QmFormat CodeFormat()
{
    QmIniSection section("[Format=Codes]");
    section.AddLine("1-5", "Low");
    section.AddLine("9", "Unknown");
    section.AddLine("", "Missing");
    QmFormat format;
    format.Read(section, 'I', nullptr, nullptr, nullptr);
    return format;
}

}  // namespace

TEST(QmFormatLine, ValueStringRangesAndKinds)
{
    // A comma separates ranges, and a < next to the dash excludes the end on that side. So 9<-<12
    // holds 10 and 11 among the integers, and the three pieces leave 6 and 8 uncovered.
    const QmFormatLine line("1-5,7,9<-<12", "x", 'I');
    ASSERT_EQ(3, line.GetRangeCount());
    EXPECT_EQ(QmFormatRange::Closed, line.GetRange(0).GetKind());
    EXPECT_EQ(QmFormatRange::SingleValue, line.GetRange(1).GetKind());
    EXPECT_EQ(QmFormatRange::Open, line.GetRange(2).GetKind());
    for (QmLong in : {1, 3, 5, 7, 10, 11})
        EXPECT_TRUE(HoldsLong(line, in)) << in;
    for (QmLong out : {0, 6, 8, 9, 12, -1})
        EXPECT_FALSE(HoldsLong(line, out)) << out;

    struct Case {
        const char* value;
        QmFormatRange::RangeKind kind;
        bool holdsLow;
        bool holdsHigh;
    };
    const Case ends[] = {
        {"1-5", QmFormatRange::Closed, true, true},
        {"1-<5", QmFormatRange::HighExcluded, true, false},
        {"1<-5", QmFormatRange::LowExcluded, false, true},
        {"1<-<5", QmFormatRange::Open, false, false},
    };
    for (const Case& c : ends) {
        SCOPED_TRACE(c.value);
        const QmFormatLine l(c.value, "", 'I');
        EXPECT_EQ(c.kind, l.GetRange(0).GetKind());
        EXPECT_EQ(c.holdsLow, HoldsLong(l, 1));
        EXPECT_EQ(c.holdsHigh, HoldsLong(l, 5));
        EXPECT_TRUE(HoldsLong(l, 3));
    }
    // Empty pieces give no range.
    EXPECT_EQ(2, QmFormatLine("1,,2,", "", 'I').GetRangeCount());
}

TEST(QmFormatLine, RefusedAndOddRanges)
{
    // A dash divides low from high and both must be present, so a bare -5 is refused as a range
    // without a low end.
    EXPECT_EQ("Invalid range", MessageOf([] { QmFormatLine("-5", "", 'I'); }));
    EXPECT_EQ("Invalid range", MessageOf([] { QmFormatLine("5-", "", 'I'); }));
    EXPECT_EQ("Invalid range", MessageOf([] { QmFormatLine("1,2-", "", 'A'); }));
    // The first dash divides: [1, -5] holds nothing.
    const QmFormatLine backwards("1--5", "", 'I');
    for (QmLong v : {-5, 0, 1, 5})
        EXPECT_FALSE(HoldsLong(backwards, v));
    EXPECT_EQ("Invalid character type", MessageOf([] { QmFormatLine("1", "", 'X'); }));
    EXPECT_EQ("Invalid character type", MessageOf([] { QmFormatLine("", "", 'X'); }));
    // The text has 33 characters, one more than a text value may have; the 32 below just fit.
    EXPECT_EQ("Invalid format range",
              MessageOf([] { QmFormatLine("123456789012345678901234567890123", "", 'A'); }));
    EXPECT_EQ(1, QmFormatLine("12345678901234567890123456789012", "", 'A').GetRangeCount());
    // A bad number passes the conversion's own exception through.
    try {
        QmFormatLine("1-x", "", 'I');
        ADD_FAILURE() << "no exception";
    } catch (QmMalformedDataException& e) {
        EXPECT_EQ('I', e.GetTypeLetter());
    }
    // A failed SetValue keeps the old ranges.
    QmFormatLine line("7", "Seven", 'I');
    // The 8 parses before -1 fails, so the new ranges must not replace the old ones until the
    // whole string has been read.
    EXPECT_NE("(no exception)", MessageOf([&] { line.SetValue("8,-1", 'I'); }));
    EXPECT_STREQ("7", line.GetValueString());
    EXPECT_TRUE(HoldsLong(line, 7));
}

TEST(QmFormatLine, QuotedExactValue)
{
    // Quotes turn off the meaning of dash and comma: the whole content is one value, so neither 3
    // nor the end 1 matches.
    const QmFormatLine text("\"1-5\"", "", 'A');
    ASSERT_EQ(1, text.GetRangeCount());
    EXPECT_TRUE(HoldsText(text, "1-5"));
    EXPECT_FALSE(HoldsText(text, "3"));
    EXPECT_FALSE(HoldsText(text, "1"));
    EXPECT_TRUE(HoldsText(QmFormatLine("\"a,b\"", "", 'A'), "a,b"));
    try {
        QmFormatLine("\"1-5\"", "", 'I');
        ADD_FAILURE() << "no exception";
    } catch (QmMalformedDataException& e) {
        EXPECT_EQ('I', e.GetTypeLetter());
    }
}

TEST(QmFormatLine, EmptyValueStringLabelsTheMissingValue)
{
    const double missingNumber = -1e30;
    EXPECT_TRUE(
        QmFormatLine("", "M", 'N').GetIsInFormatLine(&missingNumber, 'N', false, true, true));
    const double zero = 0;
    EXPECT_FALSE(QmFormatLine("", "M", 'N').GetIsInFormatLine(&zero, 'N', false, true, true));
    EXPECT_TRUE(HoldsText(QmFormatLine("", "M", 'A'), ""));
    EXPECT_FALSE(HoldsText(QmFormatLine("", "M", 'A'), "x"));
    // The lowest value is written as a difference because 2147483648 does not fit a 32-bit int
    // before the minus is applied.
    EXPECT_TRUE(HoldsLong(QmFormatLine(nullptr, "M", 'I'), -2147483647 - 1));
    const QmShort missingShort = -32768;
    EXPECT_TRUE(
        QmFormatLine("", "M", 'S').GetIsInFormatLine(&missingShort, 'S', false, true, true));
    const QmUShort zeroU = 0;
    EXPECT_TRUE(QmFormatLine("", "M", 'U').GetIsInFormatLine(&zeroU, 'U', false, true, true));
    // Neither value string nor label: no range at all.
    EXPECT_EQ(0, QmFormatLine(nullptr, nullptr, 'I').GetRangeCount());
}

TEST(QmFormatLine, ComparisonsByType)
{
    const QmFormatLine letters("abc", "", 'A');
    EXPECT_TRUE(HoldsText(letters, "ABC", false));
    EXPECT_FALSE(HoldsText(letters, "ABC", true));
    // Text compares character by character: czz comes before d and is inside, dz comes after d and
    // is outside. C has a lower code than b and falls below the range unless case is ignored.
    const QmFormatLine span("b-d", "", 'A');
    EXPECT_TRUE(HoldsText(span, "c"));
    EXPECT_TRUE(HoldsText(span, "czz"));
    EXPECT_FALSE(HoldsText(span, "dz"));
    EXPECT_FALSE(HoldsText(span, "C"));
    EXPECT_TRUE(HoldsText(span, "C", false));
    // High-bit bytes sort above ASCII.
    EXPECT_FALSE(HoldsText(span, "\xE9"));

    // Unsigned types compare unsigned.
    const QmFormatLine big("1-4000000000", "", 'W');
    // Read as signed 32-bit numbers, 3000000000 and the upper end would both be negative, and the
    // value would fall below 1.
    const QmULong three = 3000000000u;
    EXPECT_TRUE(big.GetIsInFormatLine(&three, 'W', false, true, true));
    const QmFormatLine wide("100-65000", "", 'U');
    const QmUShort u = 60000;
    EXPECT_TRUE(wide.GetIsInFormatLine(&u, 'U', false, true, true));
    const QmFormatLine fraction("0.5-<1.5", "", 'N');
    EXPECT_TRUE(fraction.GetIsInFormatLine("1.25", 'N', true, true, true));
    EXPECT_FALSE(fraction.GetIsInFormatLine("1.5", 'N', true, true, true));

    // A text value with a leading blank is in no numeric line unless blanks are allowed.
    const QmFormatLine five("5", "", 'I');
    EXPECT_FALSE(five.GetIsInFormatLine(" 5", 'I', true, false, true));
    EXPECT_TRUE(five.GetIsInFormatLine(" 5", 'I', true, true, true));
    EXPECT_FALSE(five.GetIsInFormatLine(nullptr, 'I', true, true, true));
    // Asked with another type than its own, a range holds nothing.
    const QmShort five16 = 5;
    EXPECT_FALSE(five.GetIsInFormatLine(&five16, 'S', false, true, true));
}

TEST(QmFormat, FormatReplacesTheValueByItsLabelWithinTheBuffer)
{
    const QmFormat format = CodeFormat();
    EXPECT_STREQ("Codes", format.GetName());
    ASSERT_EQ(3, format.GetLineCount());

    char buffer[16];
    const QmLong three = 3;
    std::memcpy(buffer, &three, sizeof three);
    EXPECT_EQ(0, format.Format(buffer, sizeof buffer, false, true));
    EXPECT_STREQ("Low", buffer);

    const QmLong missing = -2147483647 - 1;
    std::memcpy(buffer, &missing, sizeof missing);
    EXPECT_EQ(2, format.Format(buffer, sizeof buffer, false, true));
    EXPECT_STREQ("Missing", buffer);

    std::strcpy(buffer, "9");
    EXPECT_EQ(1, format.Format(buffer, sizeof buffer, true, true));
    EXPECT_STREQ("Unknown", buffer);

    std::strcpy(buffer, "6");
    EXPECT_EQ(-1, format.Format(buffer, sizeof buffer, true, true));
    EXPECT_STREQ("6", buffer);

    // The label is cut to the caller's size; nothing past it is touched.
    char small[8] = {'9', '\0', 'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(1, format.Format(small, 4, true, true));
    EXPECT_STREQ("Unk", small);
    EXPECT_EQ(std::string("xxxx"), std::string(small + 4, 4));

    EXPECT_EQ("Null buffer", MessageOf([&] { format.Format(nullptr, 10, true, true); }));
    // A binary value needs its whole width; a text its terminator.
    EXPECT_NE("(no exception)", MessageOf([&] { format.Format(buffer, 3, false, true); }));
    // Both characters are in use and no terminator follows, so Format must throw at the given size
    // instead of reading on.
    char unterminated[2] = {'9', '9'};
    EXPECT_NE("(no exception)", MessageOf([&] { format.Format(unterminated, 2, true, true); }));
}

TEST(QmFormat, UnFormatGivesTheFirstLinesFirstLowValue)
{
    QmFormat format;
    // The index -1 appends. Twice is the label of the first and third lines, and the first wins
    // with the low end of its first range, which is 3.
    format.AddLine("3-4,8", "Twice", -1);
    format.AddLine("6", "twice", -1);
    format.AddLine("7", "Twice", -1);
    QmLong value = 0;
    EXPECT_TRUE(format.UnFormat("Twice", &value));
    EXPECT_EQ(3, value);
    EXPECT_TRUE(format.UnFormat("twice", &value));
    EXPECT_EQ(6, value);
    EXPECT_FALSE(format.UnFormat("TWICE", &value));
    EXPECT_FALSE(format.UnFormat(nullptr, &value));
    format.SetCaseSensitive(false);
    EXPECT_TRUE(format.UnFormat("TWICE", &value));
    EXPECT_EQ(3, value);
    EXPECT_EQ("Null buffer", MessageOf([&] { format.UnFormat("Twice", nullptr); }));

    QmIniSection section("[Format=Names]");
    section.AddLine("Smith-Smyth", "S");
    QmFormat text;
    text.Read(section, 'A', nullptr, nullptr, nullptr);
    // UnFormat writes a value of the format's own type: a QmLong for I, but text for A, so the
    // buffer must have room for a range end of full length.
    char low[QM_FORMAT_VALUE_SIZE];
    EXPECT_TRUE(text.UnFormat("S", low));
    EXPECT_STREQ("Smith", low);
}

TEST(QmFormat, LinesNamesAndCopies)
{
    QmFormat format;
    // A closing bracket would end the section header early, so it is dropped from the name.
    format.SetName("Sex]");
    EXPECT_STREQ("Sex", format.GetName());
    EXPECT_STREQ("Format=Sex", format.CreateFormatHeader().GetCString());
    EXPECT_EQ('I', format.GetDataType());
    EXPECT_TRUE(format.GetCaseSensitive());
    EXPECT_TRUE(format.GetEditableByUser());

    format.AddLine("2", "Female", -1);
    format.AddLine("1", "Male", 0);
    // An index equal to the line count appends, so 2 is valid here with two lines, whereas 4 with
    // three lines throws.
    format.AddLine("9", "Unknown", 2);
    ASSERT_EQ(3, format.GetLineCount());
    EXPECT_STREQ("Male", format.GetLine(0).GetLabel());
    EXPECT_STREQ("Female", format.GetLine(1).GetLabel());
    EXPECT_STREQ("Unknown", format.GetLine(2).GetLabel());
    EXPECT_EQ("Index 4 out of range; array is from 0 to 2",
              MessageOf([&] { format.AddLine("3", "x", 4); }));
    EXPECT_EQ("Index 3 out of range; array is from 0 to 2", MessageOf([&] { format.GetLine(3); }));

    // Clone passes ownership to the caller, and the clone's lines are separate, so the line added
    // next does not reach it.
    std::unique_ptr<QmFormat> clone(format.Clone());
    format.AddLine("4", "Other", -1);
    EXPECT_EQ(3, clone->GetLineCount());
    QmFormat assigned;
    assigned = format;
    EXPECT_EQ(4, assigned.GetLineCount());
    EXPECT_STREQ("Sex", assigned.GetName());
    EXPECT_EQ(2, assigned.GetIndexFromLabel("Unknown"));

    QmFormat upper, lower;
    upper.SetName("B");
    lower.SetName("a");
    EXPECT_TRUE(upper.GetNameIsLess(lower));  // byte-wise: 'B' < 'a'
    EXPECT_FALSE(lower.GetNameIsLess(upper));
    lower.SetName("B");
    EXPECT_TRUE(upper.GetNameIsEqual(lower));
}

TEST(QmFormat, ReadTakesTypeAndFlagsFromTheirSections)
{
    QmIniSection section("[format=Grade]");
    section.AddLine("a-c", "Good");
    QmIniSection types("[FormatDataType]");
    types.AddLine("grade", "Alpha");
    QmIniSection cases("[FormatCaseSensitivity]");
    cases.AddLine("Grade", "false");
    QmIniSection editable("[FormatEditableByUser]");
    editable.AddLine("Grade", "no");

    QmFormat format;
    format.AddLine("1", "old", -1);
    format.Read(section, 'I', &cases, &editable, &types);
    EXPECT_STREQ("Grade", format.GetName());
    EXPECT_EQ('A', format.GetDataType());
    EXPECT_FALSE(format.GetCaseSensitive());
    EXPECT_FALSE(format.GetEditableByUser());
    ASSERT_EQ(1, format.GetLineCount());
    char buffer[16] = "B";
    // B is inside a-c only because the format ignores case; by its code it sorts before a.
    EXPECT_EQ(0, format.Format(buffer, sizeof buffer, true, true));
    EXPECT_STREQ("Good", buffer);

    // A bad type letter leaves the format as it was.
    types.SetString("Grade", "X");
    EXPECT_EQ("Invalid character type",
              MessageOf([&] { format.Read(section, 'I', nullptr, nullptr, &types); }));
    EXPECT_EQ('A', format.GetDataType());
    EXPECT_FALSE(format.GetCaseSensitive());
}
