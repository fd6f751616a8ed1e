/*
 * Keeps a moment as a fixed row of decimal digits and computes with it by reading components out
 * of the row and writing them back. The setters check ranges, and SetDay and SetSecond judge
 * against components already stored, so larger units must be set first. The Add methods set their
 * own unit and hand the carry to the next larger one, until AddHours moves the date through a day
 * number. Digit texts are checked for digits only, so the calendar code must cope with a month
 * such as 13. QmDate and QmTime convert to and from display text through the timestamp filters.
 */
#include "records/QmTimestamp.h"

#include <cstring>

#include "foundation/QmException.h"
#include "platform/PlatformSystem.h"
#include "records/QmTimestampFilter.h"

namespace {

constexpr const char* kClass = "QmTimestamp";

// Digit offsets and widths of the components.
constexpr int kYear = 0, kMonth = 4, kDay = 6, kHour = 8, kMinute = 10, kSecond = 12, kMs = 14;

// February has 29 days here; SetYear corrects 29 February of a common year.
constexpr QmUShort kMonthLength[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Totals of a common year; GetJulianDayFromCalendarStart adds the leap days separately.
constexpr QmUShort kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool IsValidMonth(QmULong month)
{
    return month >= 1 && month <= 12;
}

// A month outside 1 to 12 (0 is accepted by SetMonth, and a digit text may hold anything) reads
// no table: it is given the longest length and no days before it.
QmUShort MonthLength(QmULong month)
{
    return IsValidMonth(month) ? kMonthLength[month - 1] : 31;
}

QmInt64 DaysBeforeMonth(QmULong month)
{
    return IsValidMonth(month) ? kDaysBeforeMonth[month - 1] : 0;
}

// In C++ the remainder takes the sign of a, so b is added to bring it into 0 to b - 1:
// FloorMod(-1, 7) is 6. b must be positive.
QmInt64 FloorMod(QmInt64 a, QmInt64 b)
{
    return ((a % b) + b) % b;
}

// Floor division with a non-negative remainder.
void SplitWithCarry(QmInt64 total, QmInt64 unit, QmInt64& component, QmInt64& carry)
{
    if (total >= 0) {
        component = total % unit;
        carry = total / unit;
    } else {
        // Integer division rounds toward zero, so negative totals need this form. With unit 60, a
        // total of -1 gives component 59 and carry -1, -60 gives 0 and -1, and -61 gives 59 and
        // -2.
        component = ((total % unit) + unit) % unit;
        carry = (total + 1) / unit - 1;
    }
}

}  // namespace

// Copies as many bytes as the member holds, so the blank constant must be at least that long.
QmTimestamp::QmTimestamp()
{
    std::memcpy(m_digits, QM_BLANK_TIMESTAMP_DIGITS, sizeof m_digits);
}

QmTimestamp::~QmTimestamp() = default;

QmTimestamp* QmTimestamp::Clone() const
{
    QM_TRY
    {
        return new QmTimestamp(*this);
    }
    QM_CATCH("Clone()", kClass)
}

// Checks the full count before copying, so a refused text leaves the digits unchanged. A short
// text stops at its NUL and is refused; characters beyond count are ignored. Ranges are not
// checked: "20231399" is accepted as a date.
void QmTimestamp::CopyDigits(int offset, int count, const char* sDigits, const char* method)
{
    QM_TRY
    {
        if (!sDigits)
            GenerateException("null pointer: sDigits", kClass);
        for (int i = 0; i < count; ++i) {
            // Stops at the first character that is not a digit, the NUL included.
            if (sDigits[i] < '0' || sDigits[i] > '9')
                GenerateException("Timestamp digits \"%.*s\" must be %d decimal digits", kClass,
                                  i + 1, sDigits, count);
        }
        std::memcpy(m_digits + offset, sDigits, static_cast<std::size_t>(count));
    }
    QM_CATCH(method, kClass)
}

void QmTimestamp::SetDigits(const char* sDigits)
{
    CopyDigits(0, QM_TIMESTAMP_DIGITS, sDigits, "SetDigits()");
}

void QmTimestamp::SetDateDigits(const char* sDigits)
{
    CopyDigits(0, QM_DATE_DIGITS, sDigits, "SetDateDigits()");
}

void QmTimestamp::SetTimeDigits(const char* sDigits)
{
    CopyDigits(QM_DATE_DIGITS, QM_TIME_DIGITS, sDigits, "SetTimeDigits()");
}

// A character that is not a digit counts as 0, so a component can be read whatever the row holds.
QmULong QmTimestamp::Component(int offset, int width) const
{
    QmULong value = 0;
    for (int i = offset; i < offset + width; ++i) {
        const char c = m_digits[i];
        value = value * 10 + ((c >= '0' && c <= '9') ? static_cast<QmULong>(c - '0') : 0);
    }
    return value;
}

// Fills from the right and pads with zeros: 7 in width 2 becomes "07". Higher digits that do not
// fit are dropped silently, so the setters check the range first.
void QmTimestamp::WriteComponent(int offset, int width, QmULong value)
{
    for (int i = offset + width - 1; i >= offset; --i) {
        m_digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

QmUShort QmTimestamp::GetYear() const
{
    return static_cast<QmUShort>(Component(kYear, 4));
}

QmUShort QmTimestamp::GetMonth() const
{
    return static_cast<QmUShort>(Component(kMonth, 2));
}

QmUShort QmTimestamp::GetDay() const
{
    return static_cast<QmUShort>(Component(kDay, 2));
}

QmUShort QmTimestamp::GetHour() const
{
    return static_cast<QmUShort>(Component(kHour, 2));
}

QmUShort QmTimestamp::GetMinute() const
{
    return static_cast<QmUShort>(Component(kMinute, 2));
}

QmUShort QmTimestamp::GetSecond() const
{
    return static_cast<QmUShort>(Component(kSecond, 2));
}

QmUShort QmTimestamp::GetMilliseconds() const
{
    return static_cast<QmUShort>(Component(kMs, 3));
}

bool QmTimestamp::IsLeapYear(QmLong year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Moving 29 February to a common year turns the day into 28, so 2024-02-29 with year 2023 becomes
// 2023-02-28. Year 0 is accepted.
void QmTimestamp::SetYear(QmUShort year)
{
    QM_TRY
    {
        if (year > 9999)
            GenerateException("%u is too large; 9999 is the maximum year", kClass,
                              static_cast<unsigned>(year));
        WriteComponent(kYear, 4, year);
        if (GetMonth() == 2 && GetDay() == 29 && !IsLeapYear(year))
            WriteComponent(kDay, 2, 28);
    }
    QM_CATCH("SetYear()", kClass)
}

// A day too large for the new month is lowered to its last day: 31 January set to month 4 becomes
// 30 April.
void QmTimestamp::SetMonth(QmUShort month)
{
    QM_TRY
    {
        if (month > 12)
            GenerateException("%u is not a valid month", kClass, static_cast<unsigned>(month));
        WriteComponent(kMonth, 2, month);
        const QmUShort length = MonthLength(month);
        if (GetDay() > length)
            WriteComponent(kDay, 2, length);
    }
    QM_CATCH("SetMonth()", kClass)
}

// The limit comes from the stored month, so the month must be set before the day. Day 0 is
// accepted.
void QmTimestamp::SetDay(QmUShort day)
{
    QM_TRY
    {
        const QmUShort month = GetMonth();
        if (day > MonthLength(month))
            GenerateException("%u is not a valid day in month %u", kClass,
                              static_cast<unsigned>(day), static_cast<unsigned>(month));
        WriteComponent(kDay, 2, day);
    }
    QM_CATCH("SetDay()", kClass)
}

void QmTimestamp::SetHour(QmUShort hour)
{
    QM_TRY
    {
        if (hour > 23)
            GenerateException("%u is not a valid hour", kClass, static_cast<unsigned>(hour));
        WriteComponent(kHour, 2, hour);
    }
    QM_CATCH("SetHour()", kClass)
}

void QmTimestamp::SetMinute(QmUShort minute)
{
    QM_TRY
    {
        if (minute > 59)
            GenerateException("%u is not a valid minute", kClass, static_cast<unsigned>(minute));
        WriteComponent(kMinute, 2, minute);
    }
    QM_CATCH("SetMinute()", kClass)
}

// Depends on the stored hour and minute, so both must be set before a second of 60 can be
// accepted.
void QmTimestamp::SetSecond(QmUShort second)
{
    QM_TRY
    {
        // A leap second is allowed at 23:59; nothing wider than two digits ever is.
        const bool lastMinute = GetHour() == 23 && GetMinute() == 59;
        if ((second > 59 && !lastMinute) || second > 99)
            GenerateException("%u is not a valid second", kClass, static_cast<unsigned>(second));
        WriteComponent(kSecond, 2, second);
    }
    QM_CATCH("SetSecond()", kClass)
}

void QmTimestamp::SetMilliseconds(QmUShort millisecond)
{
    QM_TRY
    {
        if (millisecond > 999)
            GenerateException("%u is not a valid millisecond", kClass,
                              static_cast<unsigned>(millisecond));
        WriteComponent(kMs, 3, millisecond);
    }
    QM_CATCH("SetMilliseconds()", kClass)
}

// In January and February the current year's leap day is still ahead, so t counts leap years only
// up to the year before. 0001-01-01 gives 1. For 2000-03-01 the sum is 1 + 59 + 729635 + 500 - 20
// + 5 = 730180. The count starts at 1 only from year 1; dates in year 0 come out zero or negative
// before the cast.
QmULong QmTimestamp::GetJulianDayFromCalendarStart() const
{
    const QmInt64 y = GetYear();
    const QmULong m = GetMonth();
    const QmInt64 t = (m >= 3) ? y : y - 1;
    const QmInt64 day = GetDay() + DaysBeforeMonth(m) + 365 * (y - 1) + t / 4 - t / 100 + t / 400;
    return static_cast<QmULong>(day);
}

// Splits the count into 400-year eras of 146097 days, then year, month and day. Starting years in
// March puts the leap day last, so month lengths follow a fixed pattern of 153 days in five
// months. For 730180, z is 730485, exactly five eras with nothing left over, which gives 1 March
// 2000.
void QmTimestamp::SetJulianDayFromCalendarStart(QmULong day)
{
    // The year limit is tested before the cast to QmUShort, which could wrap a huge year into a
    // valid one. SetDay comes last because it checks against the stored month: going from February
    // to 31 January, an earlier SetDay(31) would be refused.
    QM_TRY
    {  // Civil date from a count of days; day 1 (0001-01-01) lands on shifted day 306 of a
        // calendar whose years begin on 1 March of year 0.
        const QmInt64 z = static_cast<QmInt64>(day) + 305;
        const QmInt64 era = z / 146097;
        const QmInt64 doe = z - era * 146097;
        const QmInt64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const QmInt64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const QmInt64 mp = (5 * doy + 2) / 153;
        const QmInt64 d = doy - (153 * mp + 2) / 5 + 1;
        const QmInt64 m = mp < 10 ? mp + 3 : mp - 9;
        const QmInt64 y = yoe + era * 400 + (m <= 2 ? 1 : 0);
        if (y > 9999)
            GenerateException("%lld is too large; 9999 is the maximum year", kClass,
                              static_cast<long long>(y));
        SetYear(static_cast<QmUShort>(y));
        SetMonth(static_cast<QmUShort>(m));
        SetDay(static_cast<QmUShort>(d));
    }
    QM_CATCH("SetJulianDayFromCalendarStart()", kClass)
}

// 01:02:03.004 gives 3723004.
QmULong QmTimestamp::GetTimeInMilliseconds() const
{
    const QmULong ms =
        ((GetHour() * 60u + GetMinute()) * 60u + GetSecond()) * 1000u + GetMilliseconds();
    return ms;
}

// The hour is set first, so a value of a full day or more, from 86400000 on, is refused before a
// digit changes.
void QmTimestamp::SetTimeInMilliseconds(QmULong ms)
{
    QM_TRY
    {  // At most 1193 hours, so the setter sees the whole hour and refuses it.
        SetHour(static_cast<QmUShort>(ms / 3600000u));
        SetMinute(static_cast<QmUShort>((ms % 3600000u) / 60000u));
        SetSecond(static_cast<QmUShort>((ms % 60000u) / 1000u));
        SetMilliseconds(static_cast<QmUShort>(ms % 1000u));
    }
    QM_CATCH("SetTimeInMilliseconds()", kClass)
}

// Returns 0 for Sunday up to 6 for Saturday. January and February count as months 11 and 12 of the
// year before, which puts the leap day at the end. For 2000-01-01, y is 1999 and mm is 11, so w is
// 1 + 1999 + 499 - 19 + 4 + 28 = 2512, and the result is 6.
QmShort QmTimestamp::GetDayOfWeek() const
{
    const QmInt64 d = GetDay();
    const QmInt64 m = GetMonth();
    QmInt64 y = GetYear();
    QmInt64 mm;
    if (m < 3) {
        y -= 1;
        mm = m + 10;
    } else {
        mm = m - 2;
    }
    const QmInt64 w = d + y + y / 4 - y / 100 + y / 400 + (31 * mm) / 12;
    return static_cast<QmShort>(FloorMod(w, 7));
}

// n may be negative. At 10 milliseconds, adding -20 gives a total of -10, so 990 is stored and
// AddSeconds receives -1. The sum is made in QmInt64 so that a large n cannot overflow it.
void QmTimestamp::AddMilliseconds(QmLong n)
{
    QM_TRY
    {
        QmInt64 component, carry;
        SplitWithCarry(static_cast<QmInt64>(n) + GetMilliseconds(), 1000, component, carry);
        SetMilliseconds(static_cast<QmUShort>(component));
        if (carry != 0)
            AddSeconds(static_cast<QmLong>(carry));
    }
    QM_CATCH("AddMilliseconds()", kClass)
}

// A stored leap second counts as a full 60: adding 0 to 23:59:60 stores second 0 and carries one
// minute, which moves the time to 00:00:00 of the next day.
void QmTimestamp::AddSeconds(QmLong n)
{
    QM_TRY
    {
        QmInt64 component, carry;
        SplitWithCarry(static_cast<QmInt64>(n) + GetSecond(), 60, component, carry);
        SetSecond(static_cast<QmUShort>(component));
        if (carry != 0)
            AddMinutes(static_cast<QmLong>(carry));
    }
    QM_CATCH("AddSeconds()", kClass)
}

void QmTimestamp::AddMinutes(QmLong n)
{
    QM_TRY
    {
        QmInt64 component, carry;
        SplitWithCarry(static_cast<QmInt64>(n) + GetMinute(), 60, component, carry);
        SetMinute(static_cast<QmUShort>(component));
        if (carry != 0)
            AddHours(static_cast<QmLong>(carry));
    }
    QM_CATCH("AddMinutes()", kClass)
}

// The carry is in days here: at hour 1, adding -2 stores hour 23 and goes back one day.
void QmTimestamp::AddHours(QmLong n)
{
    QM_TRY
    {
        QmInt64 component, carry;
        SplitWithCarry(static_cast<QmInt64>(n) + GetHour(), 24, component, carry);
        SetHour(static_cast<QmUShort>(component));
        if (carry != 0) {
            // Added in QmInt64 so that stepping back before day 1 shows as a number below 1 and is
            // refused, instead of wrapping to a large unsigned day.
            const QmInt64 day = static_cast<QmInt64>(GetJulianDayFromCalendarStart()) + carry;
            if (day < 1 || day > 0xFFFFFFFFLL)
                GenerateException("Day number %lld is outside the calendar", kClass,
                                  static_cast<long long>(day));
            SetJulianDayFromCalendarStart(static_cast<QmULong>(day));
        }
    }
    QM_CATCH("AddHours()", kClass)
}

bool QmTimestamp::operator==(const QmTimestamp& other) const
{
    return std::memcmp(m_digits, other.m_digits, QM_TIMESTAMP_DIGITS) == 0;
}

// The digits have fixed width and run from year down to millisecond, so byte order is also time
// order.
bool QmTimestamp::operator<(const QmTimestamp& other) const
{
    return std::memcmp(m_digits, other.m_digits, QM_TIMESTAMP_DIGITS) < 0;
}

// ---- QmDate, QmTime ----

QmDate::~QmDate() = default;

QmDate* QmDate::Clone() const
{
    QM_TRY
    {
        return new QmDate(*this);
    }
    QM_CATCH("Clone()", "QmDate")
}

QmTime::~QmTime() = default;

QmTime* QmTime::Clone() const
{
    QM_TRY
    {
        return new QmTime(*this);
    }
    QM_CATCH("Clone()", "QmTime")
}

// Stores UTC, not local time. The components go in from largest to smallest because SetDay looks
// at the month and SetSecond at the hour and minute. If the clock cannot be read, the old time
// stays.
void QmTime::Now(bool bNoMilliseconds)
{
    QM_TRY
    {
        PlatformUtcTime now;
        if (!PlatformUtcNow(now))
            GenerateExceptionWithSystemError("Could not read the system clock -- ", false,
                                             "QmTime");
        m_timestamp.SetYear(static_cast<QmUShort>(now.year));
        m_timestamp.SetMonth(static_cast<QmUShort>(now.month));
        m_timestamp.SetDay(static_cast<QmUShort>(now.day));
        m_timestamp.SetHour(static_cast<QmUShort>(now.hour));
        m_timestamp.SetMinute(static_cast<QmUShort>(now.minute));
        m_timestamp.SetSecond(static_cast<QmUShort>(now.second));
        m_timestamp.SetMilliseconds(bNoMilliseconds ? 0 : static_cast<QmUShort>(now.millisecond));
    }
    QM_CATCH("Now()", "QmTime")
}

// A null filter selects the default time filter.
void QmTime::SetTime(const char* sText, const QmTimestampFilter* pFilter)
{
    QM_TRY
    {
        const QmTimestampFilter& filter = pFilter ? *pFilter : theDefaultTimeFilter();
        filter.UnfilterTimestamp(m_timestamp, sText);
    }
    QM_CATCH("SetTime()", "QmTime")
}

// The filter is told the buffer size along with the buffer, so the two must change together. The
// result of Append is returned so that calls can be chained.
QmString& operator<<(QmString& out, const QmDate& date)
{
    QM_TRY
    {
        char buffer[64];
        theDefaultDateFilter().FilterTimestamp(buffer, sizeof buffer, date.GetTimestamp());
        return out.Append(buffer);
    }
    QM_CATCH("operator<<()", "QmDate")
}

QmString& operator<<(QmString& out, const QmTime& time)
{
    QM_TRY
    {
        char buffer[64];
        theDefaultTimeFilter().FilterTimestamp(buffer, sizeof buffer, time.GetTimestamp());
        return out.Append(buffer);
    }
    QM_CATCH("operator<<()", "QmTime")
}
