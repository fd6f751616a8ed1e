/*
 * Checks a date and time value kept as 17 decimal digits, from year to millisecond, mostly through
 * that text: a test sets digits, calls a setter, a conversion or an addition, and compares the
 * digits that come out. For refused calls the tests expect a QmException with an exact message,
 * and the setter tests also expect the old digits to remain. Day numbers, counted from 1 on
 * 0001-01-01, tie the calendar, the weekday and the carrying together. A random walk of additions
 * is held against a 64-bit millisecond count, to catch carry errors that the fixed tables miss.
 */
#include "records/QmTimestamp.h"

#include <chrono>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support/QmCaught.h"

namespace {

QmTimestamp Stamp(const char* digits)
{
    QmTimestamp t;
    t.SetDigits(digits);
    return t;
}

TEST(QmTimestamp, ANewValueIsTheBlankValue)
{
    EXPECT_STREQ(QmTimestamp().GetDigits(), "00010101000000000");
    EXPECT_STREQ(QmDate().GetTimestamp().GetDigits(), QM_BLANK_TIMESTAMP_DIGITS);
    EXPECT_STREQ(QmTime().GetTimestamp().GetDigits(), QM_BLANK_TIMESTAMP_DIGITS);
    const QmTimestamp t = Stamp("20030401130509042");
    EXPECT_EQ(t.GetYear(), 2003);
    EXPECT_EQ(t.GetMonth(), 4);
    EXPECT_EQ(t.GetDay(), 1);
    EXPECT_EQ(t.GetHour(), 13);
    EXPECT_EQ(t.GetMinute(), 5);
    EXPECT_EQ(t.GetSecond(), 9);
    EXPECT_EQ(t.GetMilliseconds(), 42);
    std::unique_ptr<QmTimestamp> copy(t.Clone());
    EXPECT_TRUE(*copy == t);
    EXPECT_TRUE(Stamp("20030401130509041") < t);
}

TEST(QmTimestamp, DigitTextsMustBeDigitsAndAreReadNoFurtherThanTheirWidth)
{
    QmTimestamp t;
    t.SetDateDigits("20040229xx");  // only 8 characters are looked at
    t.SetTimeDigits("235959999");
    EXPECT_STREQ(t.GetDigits(), "20040229235959999");
    // The zero byte falls inside the eight characters that a date needs, so the text counts as
    // 2003 and is refused. The array has no closing zero byte of its own.
    const char shortText[] = {'2', '0', '0', '3', '\0', '9', '9', '9', '9'};
    EXPECT_EQ(MessageOf([&] { t.SetDateDigits(shortText); }),
              "Timestamp digits \"2003\" must be 8 decimal digits");
    EXPECT_EQ(MessageOf([&] { t.SetDigits("2003040113050904x"); }),
              "Timestamp digits \"2003040113050904x\" must be 17 decimal digits");
    EXPECT_STREQ(t.GetDigits(), "20040229235959999");
}

TEST(QmTimestamp, SettersRefuseOutOfRangeValuesWithTheirMessages)
{
    struct Case {
        const char* start;
        void (QmTimestamp::*setter)(QmUShort);
        QmUShort value;
        const char* message;  // null: accepted
        const char* after;
    };
    // A change of year or month pulls the day back to the month's last one: 29 February 2004
    // becomes the 28th in 2003 and in 1900, which is no leap year, but stays the 29th in 2000.
    // SetDay takes 29 in February 2003, so its limit for month 2 is 29 even in a common year.
    // Month 0 and day 0 are accepted. Second 60 passes at 23:59, the place of a leap second, and
    // is refused at 23:58.
    const Case cases[] = {
        {"20040229000000000", &QmTimestamp::SetYear, 2003, nullptr, "20030228000000000"},
        {"20040229000000000", &QmTimestamp::SetYear, 2000, nullptr, "20000229000000000"},
        {"20040229000000000", &QmTimestamp::SetYear, 1900, nullptr, "19000228000000000"},
        {"20040229000000000", &QmTimestamp::SetYear, 10000,
         "10000 is too large; 9999 is the maximum year", "20040229000000000"},
        {"20030331000000000", &QmTimestamp::SetMonth, 4, nullptr, "20030430000000000"},
        {"20030331000000000", &QmTimestamp::SetMonth, 13, "13 is not a valid month",
         "20030331000000000"},
        {"20030331000000000", &QmTimestamp::SetMonth, 0, nullptr, "20030031000000000"},
        {"20030201000000000", &QmTimestamp::SetDay, 30, "30 is not a valid day in month 2",
         "20030201000000000"},
        {"20030201000000000", &QmTimestamp::SetDay, 29, nullptr, "20030229000000000"},
        {"20030201000000000", &QmTimestamp::SetDay, 0, nullptr, "20030200000000000"},
        {"20030101000000000", &QmTimestamp::SetHour, 24, "24 is not a valid hour",
         "20030101000000000"},
        {"20030101000000000", &QmTimestamp::SetMinute, 60, "60 is not a valid minute",
         "20030101000000000"},
        {"20030101235900000", &QmTimestamp::SetSecond, 60, nullptr, "20030101235960000"},
        {"20030101235800000", &QmTimestamp::SetSecond, 60, "60 is not a valid second",
         "20030101235800000"},
        {"20030101235900000", &QmTimestamp::SetSecond, 100, "100 is not a valid second",
         "20030101235900000"},
        {"20030101000000000", &QmTimestamp::SetMilliseconds, 999, nullptr, "20030101000000999"},
        {"20030101000000000", &QmTimestamp::SetMilliseconds, 1000,
         "1000 is not a valid millisecond", "20030101000000000"},
    };
    for (const Case& c : cases) {
        QmTimestamp t = Stamp(c.start);
        if (c.message) {
            const QmException e = Caught([&] { (t.*c.setter)(c.value); });
            EXPECT_STREQ(e.GetMessageText(), c.message);
            EXPECT_STREQ(e.GetSourceClass(), "QmTimestamp");
        } else {
            (t.*c.setter)(c.value);
        }
        EXPECT_STREQ(t.GetDigits(), c.after) << c.start << " " << c.value;
    }
}

TEST(QmTimestamp, DayNumbersAndDatesConvertBothWays)
{
    struct Case {
        QmULong day;
        const char* date;
    };
    // 400 years hold 146097 days, so that number is 0400-12-31 and the next one begins 0401.
    // 693654 and 693655 step from 28 February 1900 straight to 1 March, while 730179 and 731640
    // are leap days. 3652059 is the last day the calendar can hold.
    const Case cases[] = {
        {1, "00010101"},      {731306, "20030401"}, {3652059, "99991231"}, {146097, "04001231"},
        {146098, "04010101"}, {730179, "20000229"}, {731640, "20040229"},  {693654, "19000228"},
        {693655, "19000301"}, {693960, "19001231"}, {730485, "20001231"},  {59, "00010228"},
        {60, "00010301"},
    };
    for (const Case& c : cases) {
        // Nine different time digits show whether setting the day disturbs any of them.
        QmTimestamp t = Stamp("00010101123456789");
        t.SetJulianDayFromCalendarStart(c.day);
        EXPECT_EQ(std::string(t.GetDigits()).substr(0, 8), c.date) << c.day;
        EXPECT_STREQ(t.GetDigits() + 8, "123456789");
        EXPECT_EQ(t.GetJulianDayFromCalendarStart(), c.day) << c.date;
    }
    QmTimestamp t;
    EXPECT_EQ(MessageOf([&] { t.SetJulianDayFromCalendarStart(3652060); }),
              "10000 is too large; 9999 is the maximum year");
    // The largest 32-bit day number lies in year 11759222. In 16 bits that year would turn into
    // 28278, so the message shows that the range is checked before the year is narrowed.
    EXPECT_EQ(MessageOf([&] { t.SetJulianDayFromCalendarStart(0xFFFFFFFFu); }),
              "11759222 is too large; 9999 is the maximum year");
}

TEST(QmTimestamp, DayOfWeek)
{
    // Sunday is 0, and the weekday equals the day number modulo 7: 731306 for 1 April 2003 leaves
    // 2, a Tuesday, and day 1 leaves 1, a Monday.
    EXPECT_EQ(Stamp("20030401000000000").GetDayOfWeek(), 2);
    EXPECT_EQ(Stamp("00010101000000000").GetDayOfWeek(), 1);
    EXPECT_EQ(Stamp("20000229000000000").GetDayOfWeek(), 2);
    EXPECT_EQ(Stamp("19000301000000000").GetDayOfWeek(), 4);
}

TEST(QmTimestamp, MillisecondsOfTheDay)
{
    QmTimestamp t = Stamp("20030401000000000");
    t.SetTimeInMilliseconds(86399999);
    EXPECT_STREQ(t.GetDigits(), "20030401235959999");
    EXPECT_EQ(t.GetTimeInMilliseconds(), 86399999u);
    // 86400000 / 3600000 is 24, so the first millisecond of the next day is refused and not
    // carried into the date.
    EXPECT_EQ(MessageOf([&] { t.SetTimeInMilliseconds(86400000); }), "24 is not a valid hour");
    // The whole hour is reported, not a 16-bit remainder of it.
    EXPECT_EQ(MessageOf([&] { t.SetTimeInMilliseconds(0xFFFFFFFFu); }), "1193 is not a valid hour");
    EXPECT_STREQ(t.GetDigits(), "20030401235959999");
}

TEST(QmTimestamp, AddingCarriesIntoLargerUnitsBothWays)
{
    struct Case {
        const char* start;
        void (QmTimestamp::*add)(QmLong);
        QmLong n;
        const char* after;
    };
    // The two extreme amounts are 24 days, 20:31:23 and 647 or 648 milliseconds, forwards to 25
    // April and backwards to 7 March. 365 days of seconds from 1 April 2003 end on 31 March 2004
    // because 29 February lies between. The smallest 32-bit number is written as a subtraction,
    // since 2147483648 by itself does not fit in a 32-bit int.
    const Case cases[] = {
        {"00010102000000000", &QmTimestamp::AddMilliseconds, -1, "00010101235959999"},
        {"20031231100000000", &QmTimestamp::AddHours, 24, "20040101100000000"},
        {"20040301000000000", &QmTimestamp::AddMinutes, -1, "20040229235900000"},
        {"20030401000000000", &QmTimestamp::AddSeconds, 86400 * 365, "20040331000000000"},
        {"20030401000000000", &QmTimestamp::AddMilliseconds, 2147483647, "20030425203123647"},
        {"20030401000000000", &QmTimestamp::AddMilliseconds, -2147483647 - 1, "20030307032836352"},
        {"99991231230000000", &QmTimestamp::AddMinutes, 59, "99991231235900000"},
    };
    for (const Case& c : cases) {
        QmTimestamp t = Stamp(c.start);
        (t.*c.add)(c.n);
        EXPECT_STREQ(t.GetDigits(), c.after) << c.start << " + " << c.n;
    }
    QmTimestamp last = Stamp("99991231230000000");
    EXPECT_EQ(MessageOf([&] { last.AddHours(1); }), "10000 is too large; 9999 is the maximum year");
    QmTimestamp first;
    // An hour before the first moment needs day 0, but day numbers begin at 1.
    EXPECT_EQ(MessageOf([&] { first.AddHours(-1); }), "Day number 0 is outside the calendar");
}

TEST(QmTimestamp, AMonthOfZeroOrAStrayDigitReadsNoTableOutOfRange)
{
    // Month 0 (accepted by SetMonth) and month 99 (only from a digit text) have 31 days and no
    // name; every operation stays defined.
    for (const char* digits : {"20030031000000000", "20039915000000000"}) {
        QmTimestamp t = Stamp(digits);
        // Passes only if the month is given 31 days; with a shorter length SetDay would raise and
        // end the test.
        t.SetDay(31);
        (void)t.GetJulianDayFromCalendarStart();
        const QmShort weekday = t.GetDayOfWeek();
        EXPECT_GE(weekday, 0);
        EXPECT_LE(weekday, 6);
        t.SetYear(2004);
        QmDate date;
        // GetTimestamp gives a reference that can be assigned to, so the odd month reaches QmDate
        // without passing through SetMonth.
        date.GetTimestamp() = t;
        QmString shown;
        shown << date;
        // The month's name comes out empty, which leaves the space before the day at the front.
        EXPECT_EQ(std::string(shown.GetCString()), " 31, 2004");
    }
}

TEST(QmTimestamp, BlankValuesShowThroughTheDefaultFilters)
{
    QmString text;
    text << QmDate() << "|" << QmTime();
    EXPECT_STREQ(text.GetCString(), "Jan 1, 1|12:00:00 am");
    QmTime time;
    time.GetTimestamp().SetDigits("20030401130509000");
    QmDate date;
    date.GetTimestamp().SetDigits("20030401130509000");
    QmString both;
    both << date << " " << time;
    EXPECT_STREQ(both.GetCString(), "Apr 1, 2003 1:05:09 pm");
}

TEST(QmTime, SetTimeReadsWithTheDefaultTimeFilter)
{
    QmTime time;
    time.SetTime("1:05:00 pm");
    EXPECT_STREQ(time.GetTimestamp().GetDigits(), "00010101130500000");
    time.SetTime("");
    EXPECT_STREQ(time.GetTimestamp().GetDigits(), "00010101130500000");
}

TEST(QmTime, NowIsTheCurrentUtcTime)
{
    using namespace std::chrono;
    // Rounded down to the stamp's own precision. With finer parts kept, a start at 10.7 ms could
    // lie after a stamp of 10 ms taken later, and the comparison would fail.
    const auto before = floor<milliseconds>(system_clock::now());
    QmTime time;
    time.Now();
    const auto after = floor<milliseconds>(system_clock::now());
    const QmTimestamp& t = time.GetTimestamp();
    // std::chrono::day is spelled out because the variable day hides that name within its own
    // initializer.
    const sys_days day =
        year_month_day{year{t.GetYear()}, month{t.GetMonth()}, std::chrono::day{t.GetDay()}};
    const auto now = day + milliseconds{t.GetTimeInMilliseconds()};
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
    time.Now(true);
    EXPECT_EQ(time.GetTimestamp().GetMilliseconds(), 0);
}

// The value against a plain model: milliseconds since 0001-01-01 in 64 bits, with the calendar
// of the standard library.
TEST(QmTimestamp, RandomAdditionsAgreeWithAPlainModel)
{
    using namespace std::chrono;
    const sys_days epoch = year_month_day{year{1}, month{1}, day{1}};
    std::mt19937 random(20030401);
    std::uniform_int_distribution<int> unit(0, 4);
    // The divisors below keep a step under 12 days: 100000000 / 100 is 1000000 seconds, about 11.6
    // days. 2000 such steps make at most some 64 years, so a walk that starts in 2003 stays well
    // inside the calendar.
    std::uniform_int_distribution<QmLong> amount(-100000000, 100000000);
    QmTimestamp t = Stamp("20030401130509042");
    // 731305 whole days lie before 1 April 2003, one less than its day number. The 64-bit factor
    // is needed because the product is about 6.3e13.
    auto model = (sys_days{year_month_day{year{2003}, month{4}, day{1}}} - epoch) / days{1} *
                     QmInt64{86400000} +
                 (13 * 3600 + 5 * 60 + 9) * QmInt64{1000} + 42;
    for (int step = 0; step < 2000; ++step) {
        const QmLong n = amount(random);
        switch (unit(random)) {
        case 0:
            t.AddMilliseconds(n);
            model += n;
            break;
        case 1:
            t.AddSeconds(n / 100);
            model += QmInt64{n / 100} * 1000;
            break;
        case 2:
            t.AddMinutes(n / 10000);
            model += QmInt64{n / 10000} * 60000;
            break;
        case 3:
            t.AddHours(n / 1000000);
            model += QmInt64{n / 1000000} * 3600000;
            break;
        default: {
            // A round trip through the day number and the milliseconds of the day.
            QmTimestamp copy;
            // The copy starts blank; the first call supplies its date digits and the second its
            // time digits, and together they must rebuild t completely.
            copy.SetJulianDayFromCalendarStart(t.GetJulianDayFromCalendarStart());
            copy.SetTimeInMilliseconds(t.GetTimeInMilliseconds());
            ASSERT_TRUE(copy == t) << copy.GetDigits() << " " << t.GetDigits();
            break;
        }
        }
        // With a negative count, division and remainder would round towards zero and give a wrong
        // expected date below.
        ASSERT_GE(model, 0);
        const year_month_day ymd{epoch + days{model / 86400000}};
        const QmInt64 ms = model % 86400000;
        char expected[32];
        std::snprintf(expected, sizeof expected, "%04d%02u%02u%02d%02d%02d%03d",
                      static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                      static_cast<unsigned>(ymd.day()), static_cast<int>(ms / 3600000),
                      static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                      static_cast<int>(ms % 1000));
        ASSERT_STREQ(t.GetDigits(), expected) << "step " << step;
        // The model counts days from 0, the day number from 1.
        ASSERT_EQ(t.GetJulianDayFromCalendarStart(), model / 86400000 + 1);
        ASSERT_EQ(t.GetDayOfWeek(), static_cast<QmShort>(weekday{ymd}.c_encoding()));
    }
}

}  // namespace
