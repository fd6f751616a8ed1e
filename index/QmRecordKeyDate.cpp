/*
 * Keeps a date as one day number and converts it to and from digits, record fields, ordered bytes
 * and a stream. QmTimestamp does the calendar arithmetic in both directions, so comparing and
 * storing work on a plain integer. Day 0 marks a blank date and is handled apart from the calendar
 * conversion when values are set and when a record field is filled.
 */
#include "index/QmRecordKeyDate.h"

#include <cstring>

#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "foundation/io/QmCoding.h"
#include "foundation/io/QmStreamInterface.h"
#include "index/QmRecordKeyCast.h"
#include "records/QmRecord.h"
#include "records/QmTimestamp.h"

namespace {

constexpr const char* kClass = "QmRecordKeyDate";

}  // namespace

QmRecordKeyDate::~QmRecordKeyDate() = default;

// Blank dates sort before all others, as day 0 is the smallest unsigned value.
bool QmRecordKeyDate::IsLess(const QmRecordKey& other) const
{
    return m_day < QmKeyCast<QmRecordKeyDate>(other).m_day;
}

bool QmRecordKeyDate::IsEqual(const QmRecordKey& other) const
{
    return m_day == QmKeyCast<QmRecordKeyDate>(other).m_day;
}

QmRecordKey* QmRecordKeyDate::Clone() const
{
    QM_TRY
    {
        return new QmRecordKeyDate(*this);
    }
    QM_CATCH("Clone()", kClass)
}

// Most significant byte first makes byte order agree with IsLess: day 255 is 00 00 00 FF and day
// 256 is 00 00 01 00.
void QmRecordKeyDate::GetComparableKey(void* out) const
{
    QM_TRY
    {
        EncodeFixed32BE(static_cast<unsigned char*>(out), m_day);
    }
    QM_CATCH("GetComparableKey()", kClass)
}

QmShort QmRecordKeyDate::GetComparableKeyLength() const
{
    return 4;
}

// Writes QM_DATE_DIGITS characters and no terminator, so the caller must not treat the buffer as a
// C string unless it adds one.
void QmRecordKeyDate::GetValue(void* out) const
{
    QM_TRY
    {
        QmTimestamp stamp;
        stamp.SetJulianDayFromCalendarStart(m_day);
        std::memcpy(out, stamp.GetDigits(), QM_DATE_DIGITS);
    }
    QM_CATCH("GetValue()", kClass)
}

void QmRecordKeyDate::GetValue(QmRecord& record, QmUShort uwField) const
{
    QM_TRY
    {
        if (m_day == 0) {
            // Day 0 must leave here, or the conversion below would store it as a real date.
            record.PutBlank(uwField);
            return;
        }
        QmDate date;
        date.GetTimestamp().SetJulianDayFromCalendarStart(m_day);
        record.PutDate(uwField, date);
    }
    QM_CATCH("GetValue()", kClass)
}

// The length of the digit form, twice the 4 bytes of the comparable key; buffers for the two are
// not interchangeable.
QmShort QmRecordKeyDate::GetLength() const
{
    return QM_DATE_DIGITS;
}

void QmRecordKeyDate::Read(QmInputStreamInterface& in)
{
    QM_TRY
    {
        m_day = in.ReadUnsignedLong();
    }
    QM_CATCH("Read()", kClass)
}

void QmRecordKeyDate::SetComparableKey(const void* in)
{
    QM_TRY
    {
        m_day = DecodeFixed32BE(static_cast<const unsigned char*>(in));
    }
    QM_CATCH("SetComparableKey()", kClass)
}

void QmRecordKeyDate::SetValue(const void* in)
{
    QM_TRY
    {
        const char* text = static_cast<const char*>(in);
        // A blank Date field's value form is the empty text.
        if (text[0] == '\0') {
            m_day = 0;
            return;
        }
        QmTimestamp stamp;
        stamp.SetDateDigits(text);
        m_day = stamp.GetJulianDayFromCalendarStart();
    }
    QM_CATCH("SetValue()", kClass)
}

void QmRecordKeyDate::SetValue(const QmRecord& record, QmUShort uwField)
{
    QM_TRY
    {
        if (record.GetIsBlank(uwField)) {
            // Tested before GetDate so that a blank field gives day 0 without a calendar
            // conversion.
            m_day = 0;
            return;
        }
        QmDate date;
        record.GetDate(uwField, date);
        m_day = date.GetTimestamp().GetJulianDayFromCalendarStart();
    }
    QM_CATCH("SetValue()", kClass)
}

void QmRecordKeyDate::Write(QmOutputStreamInterface& out) const
{
    QM_TRY
    {
        out.WriteUnsignedLong(m_day);
    }
    QM_CATCH("Write()", kClass)
}

void QmRecordKeyDate::Dump(QmString& out) const
{
    // The array is zeroed and one longer than the digits, which supplies the terminator GetValue
    // leaves out.
    QM_TRY
    {
        char digits[QM_DATE_DIGITS + 1] = {};
        GetValue(digits);
        out << "D:" << digits;
    }
    QM_CATCH("Dump()", kClass)
}
