// One value of one field type, exchanged with a record through QmRecord::RetrieveFieldValue and
// QmRecord::PutFieldValue. The type letter says which of the held values counts; the others keep
// whatever they held. The holder owns all of them.
#pragma once

#include "foundation/QmBlob.h"
#include "foundation/QmResizableChunk.h"
#include "foundation/QmString.h"
#include "foundation/QmTypes.h"
#include "records/QmTimestamp.h"

class QmFieldValue {
public:
    explicit QmFieldValue(char cType = 0) : m_type(cType) {}
    QmFieldValue(const QmFieldValue& other) = default;
    QmFieldValue& operator=(const QmFieldValue& other) = default;
    virtual ~QmFieldValue();

    char GetType() const { return m_type; }
    void SetType(char cType) { m_type = cType; }

    // 'L'
    bool GetBoolean() const { return m_boolean; }
    void SetBoolean(bool bValue) { m_boolean = bValue; }
    // 'A'
    QmString& GetAlpha() { return m_alpha; }
    const QmString& GetAlpha() const { return m_alpha; }
    // 'N' and '$'
    double GetNumber() const { return m_number; }
    void SetNumber(double dValue) { m_number = dValue; }
    // 'D', 'T', '@'
    QmDate& GetDate() { return m_date; }
    const QmDate& GetDate() const { return m_date; }
    QmTime& GetTime() { return m_time; }
    const QmTime& GetTime() const { return m_time; }
    QmTimestamp& GetTimestamp() { return m_timestamp; }
    const QmTimestamp& GetTimestamp() const { return m_timestamp; }
    // 'I', 'W', 'S', 'U'
    QmLong GetLong() const { return m_long; }
    void SetLong(QmLong lValue) { m_long = lValue; }
    QmULong GetUnsignedLong() const { return m_unsignedLong; }
    void SetUnsignedLong(QmULong ulValue) { m_unsignedLong = ulValue; }
    QmShort GetShort() const { return m_short; }
    void SetShort(QmShort wValue) { m_short = wValue; }
    QmUShort GetUnsignedShort() const { return m_unsignedShort; }
    void SetUnsignedShort(QmUShort uwValue) { m_unsignedShort = uwValue; }
    // 'Y': the field's length in bytes.
    QmResizableChunk& GetBinary() { return m_binary; }
    const QmResizableChunk& GetBinary() const { return m_binary; }
    // 'B'
    QmBlob& GetBlob() { return m_blob; }
    const QmBlob& GetBlob() const { return m_blob; }

private:
    char m_type;
    bool m_boolean = false;
    QmString m_alpha;
    double m_number = 0.0;
    QmDate m_date;
    QmTime m_time;
    QmTimestamp m_timestamp;
    QmLong m_long = 0;
    QmULong m_unsignedLong = 0;
    QmShort m_short = 0;
    QmUShort m_unsignedShort = 0;
    QmResizableChunk m_binary;
    QmBlob m_blob;
};
