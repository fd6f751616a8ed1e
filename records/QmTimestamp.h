// The library's calendar values. QmTimestamp holds a date and a time of day to the millisecond as
// a text of exactly 17 decimal digits and a NUL: YYYYMMDDHHMMSSmmm (year 4, month 2, day 2, hour 2,
// minute 2, second 2, millisecond 3). Every component is read from its digits and written back as
// digits; there is no other representation. The byte-wise order of two digit texts is their
// chronological order. A new value is the blank value "00010101000000000" (1 January of year 1,
// 00:00:00.000).
//
// QmDate and QmTime each own one QmTimestamp: a QmDate uses only its year, month and day, a QmTime
// only its hour, minute, second and millisecond. Setters refuse values with QmException (class
// "QmTimestamp", level 0); a refused setter writes nothing.
//
// Day numbers count days of the proleptic Gregorian calendar with 0001-01-01 as day 1 (2003-04-01
// is day 731306); milliseconds of the day run from 0 to 86399999.
#pragma once

#include "foundation/QmString.h"
#include "foundation/QmTypes.h"

class QmTimestampFilter;

// The digits of the blank value.
constexpr const char* QM_BLANK_TIMESTAMP_DIGITS = "00010101000000000";
constexpr int QM_TIMESTAMP_DIGITS = 17;
constexpr int QM_DATE_DIGITS = 8;  // YYYYMMDD, the first 8 digits
constexpr int QM_TIME_DIGITS = 9;  // HHMMSSmmm, the last 9 digits

class QmTimestamp {
public:
    QmTimestamp();
    QmTimestamp(const QmTimestamp& other) = default;
    QmTimestamp& operator=(const QmTimestamp& other) = default;
    virtual ~QmTimestamp();
    // A new value with the same digits, owned by the caller.
    virtual QmTimestamp* Clone() const;

    // The 17 digits and a NUL.
    const char* GetDigits() const { return m_digits; }
    // Take 17, the first 8 or the last 9 digits from a text, which must begin with that many
    // decimal digits (anything else is refused and nothing is written). Only that many characters
    // are read.
    void SetDigits(const char* sDigits);
    void SetDateDigits(const char* sDigits);
    void SetTimeDigits(const char* sDigits);

    QmUShort GetYear() const;
    QmUShort GetMonth() const;
    QmUShort GetDay() const;
    QmUShort GetHour() const;
    QmUShort GetMinute() const;
    QmUShort GetSecond() const;
    QmUShort GetMilliseconds() const;

    // A year above 9999 is refused; 29 February then becomes 28 February in a common year.
    void SetYear(QmUShort year);
    // A month above 12 is refused; 0 is not. The day is then shortened to the month's length.
    void SetMonth(QmUShort month);
    // A day above the month's length (February: 29) is refused; 0 is not.
    void SetDay(QmUShort day);
    void SetHour(QmUShort hour);
    void SetMinute(QmUShort minute);
    // Above 59 is refused except at 23:59, where only what does not fit two digits is refused.
    void SetSecond(QmUShort second);
    void SetMilliseconds(QmUShort millisecond);

    QmULong GetJulianDayFromCalendarStart() const;
    // Sets year, month and day in that order; the time is unchanged. Day 0 is 0000-12-31; a day
    // past 9999-12-31 fails in SetYear.
    void SetJulianDayFromCalendarStart(QmULong day);
    QmULong GetTimeInMilliseconds() const;
    // 86400000 or more fails in SetHour; the date is unchanged.
    void SetTimeInMilliseconds(QmULong ms);
    // 0 to 6, 0 = Sunday.
    QmShort GetDayOfWeek() const;

    // Add n units with carries into the larger units; hours carry whole days into the date.
    void AddMilliseconds(QmLong n);
    void AddSeconds(QmLong n);
    void AddMinutes(QmLong n);
    void AddHours(QmLong n);

    bool operator==(const QmTimestamp& other) const;
    bool operator!=(const QmTimestamp& other) const { return !(*this == other); }
    // Chronological order, which is the byte-wise order of the digits.
    bool operator<(const QmTimestamp& other) const;

    static bool IsLeapYear(QmLong year);

private:
    // The component of width digits at offset; a character that is not a digit counts as 0.
    QmULong Component(int offset, int width) const;
    void WriteComponent(int offset, int width, QmULong value);
    void CopyDigits(int offset, int count, const char* sDigits, const char* method);

    char m_digits[QM_TIMESTAMP_DIGITS + 1];
};

class QmDate {
public:
    QmDate() = default;
    QmDate(const QmDate& other) = default;
    QmDate& operator=(const QmDate& other) = default;
    virtual ~QmDate();
    virtual QmDate* Clone() const;

    QmTimestamp& GetTimestamp() { return m_timestamp; }
    const QmTimestamp& GetTimestamp() const { return m_timestamp; }

private:
    QmTimestamp m_timestamp;
};

class QmTime {
public:
    QmTime() = default;
    QmTime(const QmTime& other) = default;
    QmTime& operator=(const QmTime& other) = default;
    virtual ~QmTime();
    virtual QmTime* Clone() const;

    QmTimestamp& GetTimestamp() { return m_timestamp; }
    const QmTimestamp& GetTimestamp() const { return m_timestamp; }

    // The whole value (date and time) becomes the current UTC time; milliseconds 0 when
    // bNoMilliseconds.
    void Now(bool bNoMilliseconds = false);
    // Reads text with the filter's text-to-value operation; null means the default time filter.
    void SetTime(const char* sText, const QmTimestampFilter* pFilter = nullptr);

private:
    QmTimestamp m_timestamp;
};

// Append the value as the default date filter ("%M %d, %y") or time filter ("%h:%02n:%02s %p")
// writes it.
QmString& operator<<(QmString& out, const QmDate& date);
QmString& operator<<(QmString& out, const QmTime& time);
