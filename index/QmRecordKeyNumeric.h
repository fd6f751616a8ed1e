// The numeric record keys: one value of T, for T = QmShort, QmUShort, QmLong, QmULong, double and
// bool (instantiated in QmRecordKeyNumeric.cpp only for these).
// Forms: value form the native bytes of T (bool one byte); stream form T little-endian (bool one
// byte); comparable key most significant byte first: signed values with the sign bit inverted,
// unsigned values as they are, a double's 64-bit pattern with all bits inverted when its sign
// bit is set and else with the sign bit set, a bool 1 or 0. Dump appends "N:" and the number
// ("true"/"false" for bool).
// Doubles compare with < and ==, so -0.0 equals +0.0 (their comparable keys differ); a NaN takes
// the place its comparable key gives it (after +inf, or before -inf when its sign bit is set),
// so every value sorts in one total order.
#pragma once

#include "index/QmRecordKey.h"

template <class T>
class QmRecordKeyNumeric : public QmRecordKey {
public:
    explicit QmRecordKeyNumeric(T value = T()) : m_value(value) {}
    QmRecordKeyNumeric(const QmRecordKeyNumeric& other) = default;
    ~QmRecordKeyNumeric() override;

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
    void SetValue(const void* in) override;
    // A blank field gives the type's blank value (as the record's value form does).
    void SetValue(const QmRecord& record, QmUShort uwField) override;
    void Write(QmOutputStreamInterface& out) const override;
    void Dump(QmString& out) const override;

    T GetNumericValue() const { return m_value; }
    void SetNumericValue(T value) { m_value = value; }

private:
    T m_value;
};

extern template class QmRecordKeyNumeric<QmShort>;
extern template class QmRecordKeyNumeric<QmUShort>;
extern template class QmRecordKeyNumeric<QmLong>;
extern template class QmRecordKeyNumeric<QmULong>;
extern template class QmRecordKeyNumeric<double>;
extern template class QmRecordKeyNumeric<bool>;
