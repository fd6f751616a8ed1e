/*
 * Checks how a timestamp is written as text by a printf-like format, how that text is parsed back
 * into a timestamp, and how the format is stored. Values enter as 17-digit strings, and results
 * are compared as text or as digits. Parsing cases start from a target that is filled in
 * throughout, which shows both what gets reset and that a failure changes nothing. A random test
 * ties the two directions together. The storage tests cover the current ini and byte forms as well
 * as older ones, which are translated into a format string.
 */
#include "records/QmTimestampFilter.h"

#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "foundation/QmBlob.h"
#include "foundation/QmIniSection.h"
#include "foundation/QmNullProgress.h"
#include "records/QmTimestamp.h"
#include "support/QmCaught.h"

namespace {

// The digits run from year to millisecond: four for the year, two each for month, day, hour,
// minute and second, and three for milliseconds. So "20030401130509000" is 1 April 2003,
// 13:05:09.000.
QmTimestamp Stamp(const char* digits)
{
    QmTimestamp t;
    t.SetDigits(digits);
    return t;
}

// The format goes through the constructor, and the 256 bytes are well above the display length of
// the formats used here.
std::string Filtered(const char* format, const char* digits)
{
    QmTimestampFilter filter(format);
    char buffer[256];
    filter.FilterTimestamp(buffer, sizeof buffer, Stamp(digits));
    return buffer;
}

TEST(QmTimestampFilter, WritesEachConversion)
{
    struct Case {
        const char* format;
        const char* digits;
        const char* text;
    };
    // Numbers are filled on the left, with blanks or, after a 0 in the width, with zeros; names
    // are filled on the right, so "%5M|" gives "Apr  |". The %h hour runs from 1 to 12, so both
    // midnight and noon show 12 and only %p tells them apart. %y writes the full year while %Y
    // counts from 2000, giving 3 for 2003. The length letters in "%lh" and "%zh" have no effect.
    // Even "%%" accepts a width.
    const Case cases[] = {
        {"%M %d, %y", "20030401000000000", "Apr 1, 2003"},
        {"%02m/%02d/%y", "20030401000000000", "04/01/2003"},
        {"%W, %L %d", "20030401000000000", "Tuesday, April 1"},
        {"%3d", "20030401000000000", "  1"},
        {"%3d", "20030415000000000", " 15"},
        {"%h:%02n:%02s %p", "20030401000500000", "12:05:00 am"},
        {"%h:%02n:%02s %p", "20030401120500000", "12:05:00 pm"},
        {"%h:%02n:%02s %p", "20030401130509000", "1:05:09 pm"},
        {"%H:%n:%s.%u %P", "20030401090807006", "9:8:7.6 AM"},
        {"%Y", "20030401000000000", "3"},
        {"%02Y", "20030401000000000", "03"},
        {"%%%d", "20030401000000000", "%1"},
        {"%3%|", "20030401000000000", "  %|"},
        {"%w %5M|", "20030406000000000", "Sun Apr  |"},
        {"%lh %zh", "20030401150000000", "3 3"},
        {"at %H h", "20030401150000000", "at 15 h"},
        {"", "20030401150000000", ""},
        {"%M %d, %y", QM_BLANK_TIMESTAMP_DIGITS, "Jan 1, 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Filtered(c.format, c.digits), c.text) << c.format << " " << c.digits;
}

TEST(QmTimestampFilter, DisplayLengthBoundsTheBuffer)
{
    QmTimestampFilter filter("%M %d, %y");
    // The display length is that of the longest possible text without the NUL: 3 + 1 + 2 + 2 + 4 =
    // 12.
    EXPECT_EQ(filter.GetDisplayLength(), 12);
    // In order: Wednesday, the comma and blank, September, a blank, two day digits, the percent
    // sign and the full stop. The width 5 in "%5L" adds nothing because the longest month name is
    // already wider.
    EXPECT_EQ(QmTimestampFilter("%W, %5L %02d%%.").GetDisplayLength(), 9 + 2 + 9 + 1 + 2 + 1 + 1);
    char buffer[13];
    const QmException e =
        Caught([&] { filter.FilterTimestamp(buffer, 12, Stamp("20030401000000000")); });
    EXPECT_STREQ(e.GetMessageText(), "Buffer of 12 too small; needs at least 13");
    EXPECT_STREQ(e.GetCallpath(), "FilterTimestamp() of QmTimestampFilter");
    filter.FilterTimestamp(buffer, 13, Stamp("20030401000000000"));
    EXPECT_STREQ(buffer, "Apr 1, 2003");
    // The longest texts of every conversion fit the display length exactly.
    QmTimestampFilter longest("%W %L %y %u %H");
    // The sum lists each part of the text in order and ends with the NUL, 32 bytes in all. 17
    // September 2003 was a Wednesday, which gives the longest weekday together with the longest
    // month.
    char exact[9 + 1 + 9 + 1 + 4 + 1 + 3 + 1 + 2 + 1];
    longest.FilterTimestamp(exact, sizeof exact, Stamp("20030917235959999"));
    EXPECT_STREQ(exact, "Wednesday September 2003 999 23");
}

TEST(QmTimestampFilter, RefusesBadFormatsAndIsLeftEmpty)
{
    struct Case {
        const char* format;
        const char* message;
    };
    // A final '%' is refused even when it belongs to an escaped "%%", so "%d%%" fails. For "%lx"
    // the message names the letter l, and a format that ends inside a width reports an empty type.
    const Case cases[] = {
        {"%d%%", "Date filter format string cannot end with '%'"},
        {"%d %", "Date filter format string cannot end with '%'"},
        {"%q", "Unknown conversion type 'q'"},
        {"%lx", "Unknown conversion type 'l'"},
        {"%d %05", "Unknown conversion type ''"},
        {"%d %65535y", "Date filter format string is too long"},
    };
    for (const Case& c : cases) {
        // Starting from a valid "%d" shows that a refused format also clears the previous one,
        // along with its length and its conversions.
        QmTimestampFilter filter("%d");
        EXPECT_EQ(MessageOf([&] { filter.SetFormat(c.format); }), c.message) << c.format;
        EXPECT_STREQ(filter.GetFormat(), "");
        EXPECT_EQ(filter.GetDisplayLength(), 0);
        EXPECT_EQ(filter.GetConversionCount(), 0);
    }
    // A width that still fits is written whole.
    QmTimestampFilter wide("%06y");
    EXPECT_EQ(Filtered("%06y", "20030401000000000"), "002003");
    // The year needs four characters, but the width of 6 is larger and therefore counts.
    EXPECT_EQ(wide.GetDisplayLength(), 6);
}

TEST(QmTimestampFilter, ReadsTextBackThroughTheSetters)
{
    struct Case {
        const char* format;
        const char* text;
        const char* digits;
    };
    // Components that the format does not mention become blank, as in 0001-01-01 00:00, whatever
    // the target held. Values are applied in format order: in "31/04/2003" the day is set first,
    // and April then shortens it to 30. An am/pm mark corrects the hour, so 12:05 am becomes
    // 00:05. An unpadded number takes as many digits as its component allows, and text after the
    // last conversion is ignored.
    const Case cases[] = {
        {"%M %d, %y", "Apr 1, 2003", "20030401000000000"},
        {"%d/%m/%y", "31/04/2003", "20030430000000000"},     // the month shortens the day
        {"%M %d, %y", "Feb 29, 2003", "20030228000000000"},  // the year corrects 29 February
        {"%h:%02n:%02s %p", "1:05:00 pm", "00010101130500000"},
        {"%h:%02n:%02s %p", "12:05:00 am", "00010101000500000"},
        {"%h:%02n:%02s %p", "12:05:00 pm", "00010101120500000"},
        {"%h:%02n:%02s %P", "11:59:59 PM", "00010101235959000"},
        {"%Y", "03", "20030101000000000"},
        {"%Y", "99", "20990101000000000"},
        {"%m%d", "123", "00011203000000000"},  // 123 read for a month gives 12 and leaves 3
        {"%3d|", "  7|", "00010107000000000"},
        {"%02m%02d", "0709", "00010709000000000"},
        {"%W, %L %d", "Tuesday, April 1", "00010401000000000"},
        {"%%%d", "%9", "00010109000000000"},
        {"%d %u", "5 123 trailing text", "00010105000000123"},
        {"%y", "10000", "10000101000000000"},  // 1000, then the 0 is left over
    };
    for (const Case& c : cases) {
        QmTimestampFilter filter(c.format);
        QmTimestamp target = Stamp("19991231235959999");
        filter.UnfilterTimestamp(target, c.text);
        EXPECT_STREQ(target.GetDigits(), c.digits) << c.format << " / " << c.text;
    }
    // What was written reads back.
    QmTimestampFilter filter("%W %02d %L %y %02H:%02n:%02s.%03u");
    // The format carries every component down to the millisecond, so the result can be compared as
    // a whole. The weekday is matched in the text but adds no information.
    const QmTimestamp value = Stamp("20031130071502123");
    char buffer[64];
    filter.FilterTimestamp(buffer, sizeof buffer, value);
    QmTimestamp back;
    filter.UnfilterTimestamp(back, buffer);
    EXPECT_TRUE(back == value) << buffer << " " << back.GetDigits();
}

// Random values written with formats that carry every component must read back unchanged.
TEST(QmTimestampFilter, RandomValuesRoundTrip)
{
    // The first format has no separators, so its zero-filled widths alone tell where each number
    // ends. The others mix unpadded and blank-filled numbers, names and both forms of the am/pm
    // mark.
    const char* formats[] = {"%04y%02m%02d%02H%02n%02s%03u", "%W %d %L %y %h:%n:%s.%u %p",
                             "%w, %M %3d %5y|%02h%P %2n'%02s\"%u"};
    // A fixed seed makes each run produce the same values, so a failure can be repeated.
    std::mt19937 random(1946);
    QmTimestamp value;
    for (int step = 0; step < 3000; ++step) {
        // 3652059 is the number of days from 1 January of year 1 to 31 December 9999 in the
        // proleptic Gregorian calendar, so the range covers all four-digit years.
        value.SetJulianDayFromCalendarStart(
            std::uniform_int_distribution<QmULong>(1, 3652059)(random));
        // A day has 24 * 60 * 60 * 1000 = 86400000 milliseconds, so this upper bound is its last
        // one.
        value.SetTimeInMilliseconds(std::uniform_int_distribution<QmULong>(0, 86399999)(random));
        for (const char* format : formats) {
            QmTimestampFilter filter(format);
            // The longest text comes from the second format: 43 characters with Wednesday,
            // September and two-digit numbers, plus the NUL.
            char text[64];
            filter.FilterTimestamp(text, sizeof text, value);
            QmTimestamp back;
            try {
                filter.UnfilterTimestamp(back, text);
            } catch (QmException& e) {
                // Catching here adds the format and the text to the failure message. FAIL also
                // leaves the test, so one fault is not reported thousands of times.
                FAIL() << format << ": " << text << ": " << e.GetMessageText();
            }
            ASSERT_TRUE(back == value) << format << ": " << text << " gave " << back.GetDigits()
                                       << " for " << value.GetDigits();
        }
    }
}

TEST(QmTimestampFilter, RefusesTextItDidNotProduceAndLeavesTheTargetAlone)
{
    struct Case {
        const char* format;
        const char* text;
        const char* message;
        bool uninterpretable;
    };
    // The flag separates text that does not match the format from text that matches but holds an
    // impossible value; the two raise different exceptions. Day 31 is refused here because April
    // was set before it. "13 pm" adds 12 to 13 and gives 25, and "9999" for %Y gives 2000 + 9999 =
    // 11999. A number too large for 16 bits stops at 65535 instead of wrapping, which is why
    // "99999" is reported that way.
    const Case cases[] = {
        {"%M %d, %y", "Apr 31, 2003", "31 is not a valid day in month 4", false},
        {"(%d)", "5)", "String \"5)\" was not produced by filter \"(%d)\"", true},
        {"%d/%m", "5", "String \"5\" was not produced by filter \"%d/%m\"", true},
        {"%d", "x5", "\"x5\" must start with a digit", true},
        {"%d", "  ", "\"  \" must start with a digit", true},
        {"%02d", "0x", "'x' found at offset 1 of \"0x\"; need digit", true},
        {"%3d", " 1", "String \" 1\" was not produced by filter \"%3d\"", true},
        {"%M", "apr", "\"apr\" does not appear to have a month at the beginning", true},
        {"%w", "Tu", "\"Tu\" does not appear to have a weekday at the beginning", true},
        {"%5M", "Apr", "String \"Apr\" was not produced by filter \"%5M\"", true},
        {"%h %p", "1 p", "String \"1 p\" was not produced by filter \"%h %p\"", true},
        {"%d %5%.", "1 %.", "String \"1 %.\" was not produced by filter \"%d %5%.\"", true},
        {"%H %p", "13 pm", "25 is not a valid hour", false},
        {"%2s", "75", "75 is not a valid second", false},
        {"%Y", "9999", "11999 is too large; 9999 is the maximum year", false},
        {"%05m", "99999", "65535 is not a valid month", false},
    };
    for (const Case& c : cases) {
        QmTimestampFilter filter(c.format);
        QmTimestamp target = Stamp("19991231235959999");
        try {
            filter.UnfilterTimestamp(target, c.text);
            ADD_FAILURE() << c.format << " / " << c.text << ": no exception";
        } catch (QmFilterUninterpretableStringException& e) {
            // The handler that is entered is compared with the flag, so the right message from the
            // wrong exception type still fails.
            EXPECT_TRUE(c.uninterpretable) << c.format << " / " << c.text;
            EXPECT_STREQ(e.GetMessageText(), c.message);
        } catch (QmException& e) {
            EXPECT_FALSE(c.uninterpretable) << c.format << " / " << c.text;
            EXPECT_STREQ(e.GetMessageText(), c.message);
        }
        // The target must be intact even where some components had already been read, as with "Apr
        // 31, 2003", where the month is fine and the day fails.
        EXPECT_STREQ(target.GetDigits(), "19991231235959999");
    }
    // An empty text changes nothing; a filter without a format reads any text as blank.
    QmTimestamp target = Stamp("19991231235959999");
    // Empty text leaves the target as it was, whereas a filter without a format resets it to
    // blank.
    QmTimestampFilter("%d").UnfilterTimestamp(target, "");
    EXPECT_STREQ(target.GetDigits(), "19991231235959999");
    QmTimestampFilter().UnfilterTimestamp(target, "anything");
    EXPECT_STREQ(target.GetDigits(), QM_BLANK_TIMESTAMP_DIGITS);
}

TEST(QmTimestampFilter, FormatsAndTextsAreNeverPrintfFormats)
{
    // A format full of printf conversions is only literal text to the filter...
    EXPECT_EQ(Filtered("%d %%s%%n", "20030401000000000"), "1 %s%n");
    // ...and a user's text reaches messages as data only.
    QmTimestampFilter filter("[%d]");
    EXPECT_EQ(MessageOf([&] {
                  QmTimestamp t;
                  filter.UnfilterTimestamp(t, "%s%n%s");
              }),
              "String \"%s%n%s\" was not produced by filter \"[%d]\"");
}

TEST(QmTimestampFilter, IniFormAndOlderKeys)
{
    QmIniSection section("[Field]");
    QmTimestampFilter filter("%M %d, %y");
    filter.Write(section, theNullProgress());
    EXPECT_STREQ(section.GetString("Date Format String", "?"), "%M %d, %y");
    QmTimestampFilter back;
    back.Read(&section);
    EXPECT_STREQ(back.GetFormat(), "%M %d, %y");

    // An empty format leaves the key out; reading it back takes the older keys' defaults.
    QmTimestampFilter empty;
    // The section still holds the key from the first Write, so writing an empty format has to
    // remove it and not merely skip it.
    empty.Write(&section);
    EXPECT_EQ(section.FindKey("Date Format String"), -1);
    back.Read(&section);
    // With none of the older keys present, the defaults are year, month, day with slashes, a year
    // counted from 2000 and no zero fill.
    EXPECT_STREQ(back.GetFormat(), "%Y/%m/%d");

    struct Case {
        const char* lines[6];
        const char* format;  // null: the message
        const char* message;
    };
    // The order is matched without regard to case, as "dmy" shows. "Four Digit Year" chooses
    // between %y and %Y, and "Zero Fill" turns %d into %02d. A separator is cut to two characters,
    // so "---" becomes "--", and a '%' in it is doubled, so "%d" turns into "%%d" and stays
    // literal. Separators appear only between components that the order contains.
    const Case cases[] = {
        {{"Zero Fill=true", "Four Digit Year=yes", "Date Format=dmy", "First Separator=-",
          "Second Separator=.", "Month Format=3-letter"},
         "%02d-%M.%y",
         nullptr},
        {{"Date Format=MDY", "Month Format=Whole Name", "First Separator= ", "Second Separator=, "},
         "%L %d, %Y",
         nullptr},
        {{"Date Format=MY", "Month Format=2-Digit", "First Separator=---"}, "%02m--%Y", nullptr},
        {{"Date Format=YM"}, "%Y/%m", nullptr},
        {{"Date Format=Y", "Four Digit Year=true"}, "%y", nullptr},
        {{"First Separator=%", "Second Separator=%d"}, "%Y%%%m%%d%d", nullptr},
        {{"Date Format=DM"}, nullptr, "Unknown date format \"DM\""},
        {{"Month Format=Roman"}, nullptr, "Unknown month format \"Roman\""},
    };
    for (const Case& c : cases) {
        QmIniSection older("[Older]");
        for (const char* line : c.lines) {
            // Cases with fewer than six lines leave the remaining pointers null, and those are
            // skipped.
            if (line)
                older.AddLine(line);
        }
        QmTimestampFilter read;
        if (c.format) {
            read.Read(older, theNullProgress());
            EXPECT_STREQ(read.GetFormat(), c.format);
        } else {
            EXPECT_EQ(MessageOf([&] { read.Read(older, theNullProgress()); }), c.message);
        }
    }
    // A separator holding '%' stays literal text.
    QmIniSection percent("[Older]");
    percent.AddLine("First Separator=%");
    QmTimestampFilter read;
    read.Read(percent, theNullProgress());
    char buffer[32];
    read.FilterTimestamp(buffer, sizeof buffer, Stamp("20030401000000000"));
    // The format "%Y%%%m/%d" gives 3, a literal percent sign, 4, the default slash and 1.
    EXPECT_STREQ(buffer, "3%4/1");

    EXPECT_EQ(MessageOf([&] { read.Read(static_cast<QmIniSection*>(nullptr)); }),
              "null pointer: pIniSection");
}

std::string Bytes(const QmBlob& blob)
{
    return std::string(blob.GetData(), blob.GetSize());
}

TEST(QmTimestampFilter, StreamForms)
{
    QmBlob blob;
    QmTimestampFilter("%d.%m").Write(static_cast<QmOutputStreamInterface&>(blob),
                                     theNullProgress());
    // The count is 6, five characters and the NUL, which makes 6 + 4 + 6 = 16 bytes.
    EXPECT_EQ(Bytes(blob), std::string("\x04\x00\x00\x00\x08\x02\x06\x00\x00\x00%d.%m\x00", 16));
    blob.Seek(0, 0);
    // A date filter can read what a timestamp filter wrote and stays a date filter, since the
    // stream carries the format but not the kind.
    QmDateFilter back;
    back.Read(static_cast<QmInputStreamInterface&>(blob), theNullProgress());
    EXPECT_STREQ(back.GetFormat(), "%d.%m");
    EXPECT_EQ(back.GetFilterType(), QmFilter::DateFilter);

    QmBlob empty;
    QmTimestampFilter().Write(static_cast<QmOutputStreamInterface&>(empty), theNullProgress());
    // An empty format is stored as a count of 0 with no NUL after it, so the ten bytes are just
    // the header and the count.
    EXPECT_EQ(Bytes(empty), std::string("\x04\x00\x00\x00\x08\x02\x00\x00\x00\x00", 10));

    struct Older {
        std::string bytes;
        const char* format;
        const char* message;
    };
    const std::string header("\x04\x00\x00\x00\x90\x01", 6);
    // After the header come one byte for zero fill, one for the four-digit year, four for the
    // order, two separators of three bytes each and four for the month format, 16 in all. In the
    // first case zero fill is on, the order is day, month, year, and the month is a three-letter
    // name, giving "%02d-%M/%Y". The literal before "abcdef" is split because a hexadecimal escape
    // would otherwise take in those letters as further digits.
    const Older olders[] = {
        {header + std::string("\x01\x00\x02\x00\x00\x00-\x00\x00/\x00\x00\x03\x00\x00\x00", 16),
         "%02d-%M/%Y", nullptr},
        // Three separator bytes without a NUL are all taken.
        {header + std::string("\x00\x01\x06\x00\x00\x00"
                              "abcdef\x01\x00\x00\x00",
                              16),
         "%y", nullptr},
        {header + std::string("\x00\x00\x07\x00\x00\x00-\x00\x00/\x00\x00\x01\x00\x00\x00", 16),
         nullptr, "Unknown date format"},
        {header + std::string("\x00\x00\x01\x00\x00\x00-\x00\x00/\x00\x00\x05\x00\x00\x00", 16),
         nullptr, "Illegal month format"},
        {std::string("\x04\x00\x00\x00\x91\x01", 6), nullptr,
         "Invalid qmfilter header information"},
    };
    for (const Older& c : olders) {
        QmBlob in;
        in.Write(c.bytes.data(), static_cast<QmLong>(c.bytes.size()));
        // The bytes were appended by Write, so the position must go back to the start before
        // reading.
        in.Seek(0, 0);
        QmTimeFilter read;
        if (c.format) {
            read.Read(static_cast<QmInputStreamInterface&>(in), theNullProgress());
            EXPECT_STREQ(read.GetFormat(), c.format);
        } else {
            const QmException e = Caught(
                [&] { read.Read(static_cast<QmInputStreamInterface&>(in), theNullProgress()); });
            EXPECT_STREQ(e.GetMessageText(), c.message);
        }
    }
}

TEST(QmTimestampFilter, CopiesAndClonesKeepKindAndFormat)
{
    QmTimeFilter time("%H:%n");
    std::unique_ptr<QmFilter> clone(time.Clone());
    // An ASSERT, because the checks below dereference the clone. Clone must yield the derived
    // class, not just a QmTimestampFilter with the same format.
    ASSERT_NE(dynamic_cast<QmTimeFilter*>(clone.get()), nullptr);
    EXPECT_EQ(clone->GetFilterType(), QmFilter::TimeFilter);
    EXPECT_STREQ(clone->GetClassnameCString(), "QmTimeFilter");
    EXPECT_STREQ(clone->GetRegistryIndex(), "QmTimeFilter");
    QmTimestampFilter copy;
    // Assignment through the base class copies the kind as well as the format, so this plain
    // QmTimestampFilter then reports TimeFilter.
    copy = static_cast<const QmTimestampFilter&>(*clone);
    EXPECT_EQ(copy.GetFilterType(), QmFilter::TimeFilter);
    char buffer[16];
    copy.FilterTimestamp(buffer, sizeof buffer, Stamp("20030401130509000"));
    EXPECT_STREQ(buffer, "13:5");
    EXPECT_STREQ(QmDateFilter().GetClassnameCString(), "QmDateFilter");
    EXPECT_EQ(QmDateFilter().GetFilterType(), QmFilter::DateFilter);
    EXPECT_EQ(QmTimestampFilter().GetFilterType(), QmFilter::TimestampFilter);
}

TEST(QmTimestampFilter, SettingItsOwnFormatAgainKeepsIt)
{
    QmTimestampFilter filter("%M %d, %y");
    // The argument may point into the filter's own storage. SetFormat must therefore not clear or
    // free the old text before it has taken in the new one.
    filter.SetFormat(filter.GetFormat());
    EXPECT_STREQ(filter.GetFormat(), "%M %d, %y");
    EXPECT_EQ(filter.GetDisplayLength(), 12);
    char buffer[16];
    filter.FilterTimestamp(buffer, sizeof buffer, Stamp("20030401000000000"));
    EXPECT_STREQ(buffer, "Apr 1, 2003");
}

TEST(QmTimestampFilter, DefaultFiltersAreOfKindSix)
{
    EXPECT_STREQ(theDefaultDateFilter().GetFormat(), "%M %d, %y");
    EXPECT_STREQ(theDefaultTimeFilter().GetFormat(), "%h:%02n:%02s %p");
    // Both defaults report the general timestamp kind, not DateFilter or TimeFilter, although one
    // formats just a date and the other just a time.
    EXPECT_EQ(theDefaultDateFilter().GetFilterType(), QmFilter::TimestampFilter);
    EXPECT_EQ(theDefaultTimeFilter().GetFilterType(), QmFilter::TimestampFilter);
    // Equal addresses show that repeated calls return one shared object, not a new filter each
    // time.
    EXPECT_EQ(&theDefaultDateFilter(), &theDefaultDateFilter());
}

}  // namespace
