// The Date record key: an unsigned 32-bit day number (0001-01-01 is day 1). Day 0 stands for a
// blank date: a blank field and the empty value form (what a blank Date field's value form
// holds) give it, and storing it into a field blanks the field.
// Forms: value form the 8 characters YYYYMMDD, no terminator (day 0: "00001231"); comparable key
// the day number in 4 bytes, most significant first; stream form the day number as 4 bytes
// little-endian. Dump appends "D:" and YYYYMMDD.
#pragma once

#include "index/QmRecordKey.h"

class QmRecordKeyDate : public QmRecordKey {
public:
    explicit QmRecordKeyDate(QmULong ulDay = 0) : m_day(ulDay) {}
    QmRecordKeyDate(const QmRecordKeyDate& other) = default;
    ~QmRecordKeyDate() override;

    bool IsLess(const QmRecordKey& other) const override;
    bool IsEqual(const QmRecordKey& other) const override;
    QmRecordKey* Clone() const override;
    void GetComparableKey(void* out) const override;
    QmShort GetComparableKeyLength() const override;
    void GetValue(void* out) const override;
    void GetValue(QmRecord& record, QmUShort uwField) const override;
    QmShort GetLength() const override;
    void Read(QmInputStreamInterface& in) override;
    void SetComparableKey(const void* in) override;
    // 8 digits YYYYMMDD; a text that begins with NUL is the blank date (day 0).
    void SetValue(const void* in) override;
    void SetValue(const QmRecord& record, QmUShort uwField) override;
    void Write(QmOutputStreamInterface& out) const override;
    void Dump(QmString& out) const override;

    QmULong GetDay() const { return m_day; }
    void SetDay(QmULong ulDay) { m_day = ulDay; }

private:
    QmULong m_day;
};
