// The interface of a record: the buffer that holds one record of a data file and gives typed
// access to its fields by 0-based field index. QmRecord declares the typed get and put operations
// (the file kinds implement them) and implements the index check and the exchange of one field's
// value through a QmFieldValue. QmRecordVariable (records/QmRecordVariable.h) adds BLOB values;
// QmFileRecord (records/QmFileRecord.h) knows a data file's field list and BLOB storage file.
//
// What each type holds: A text of at most the field's length; Y the field's length in raw bytes;
// I, S, U, W 32/16-bit integers; N and $ a double; D a QmDate; T a QmTime; @ a QmTimestamp; L a
// bool; B a BLOB (a 32-bit id into the BLOB storage file). Every field can be blank.
// Failures raise QmException; each operation adds its call-path entry (class "QmRecord").
#pragma once

#include "foundation/QmTypes.h"

class QmDate;
class QmFieldValue;
class QmString;
class QmTime;
class QmTimestamp;

class QmRecord {
public:
    QmRecord() = default;
    QmRecord(const QmRecord&) = default;
    QmRecord& operator=(const QmRecord&) = default;

    // Raises "The field index (value=%d) is not in range [%d, %d]." when the index is not valid.
    virtual void CheckFieldIndexRange(QmUShort uwFieldIndex) const;
    virtual ~QmRecord();
    // A new record of the same class with the same values, owned by the caller.
    virtual QmRecord* Clone() const = 0;
    // Every field blank.
    virtual void Clear() = 0;
    // The text into buffer (size bytes, NUL included); trailing blanks removed when bTrim.
    virtual void GetAlpha(QmUShort uwFieldIndex, char* buffer, QmULong ulSize,
                          bool bTrim) const = 0;
    // Exactly the field's length in bytes.
    virtual void GetBinary(QmUShort uwFieldIndex, void* buffer) const = 0;
    virtual bool GetBoolean(QmUShort uwFieldIndex) const = 0;
    virtual void GetDate(QmUShort uwFieldIndex, QmDate& date) const = 0;
    virtual QmUShort GetNumberOfFields() const = 0;
    // uwFieldIndex < GetNumberOfFields().
    virtual bool IsValidFieldIndex(QmUShort uwFieldIndex) const;
    virtual QmShort GetFieldLength(QmUShort uwFieldIndex) const = 0;
    virtual char GetFieldType(QmUShort uwFieldIndex) const = 0;
    virtual bool GetIsBlank(QmUShort uwFieldIndex) const = 0;
    virtual QmLong GetLong(QmUShort uwFieldIndex) const = 0;
    virtual double GetNumber(QmUShort uwFieldIndex) const = 0;
    virtual QmShort GetShort(QmUShort uwFieldIndex) const = 0;
    virtual void GetTime(QmUShort uwFieldIndex, QmTime& time) const = 0;
    virtual void GetTimestamp(QmUShort uwFieldIndex, QmTimestamp& timestamp) const = 0;
    virtual QmULong GetUnsignedLong(QmUShort uwFieldIndex) const = 0;
    virtual QmUShort GetUnsignedShort(QmUShort uwFieldIndex) const = 0;
    virtual void PutAlpha(QmUShort uwFieldIndex, const char* sText) = 0;
    // Exactly the field's length in bytes.
    virtual void PutBinary(QmUShort uwFieldIndex, const void* pBytes) = 0;
    virtual void PutBlank(QmUShort uwFieldIndex) = 0;
    virtual void PutBoolean(QmUShort uwFieldIndex, bool bValue) = 0;
    virtual void PutDate(QmUShort uwFieldIndex, const QmDate& date) = 0;
    virtual void PutLong(QmUShort uwFieldIndex, QmLong lValue) = 0;
    virtual void PutNumber(QmUShort uwFieldIndex, double dValue) = 0;
    virtual void PutShort(QmUShort uwFieldIndex, QmShort wValue) = 0;
    virtual void PutTime(QmUShort uwFieldIndex, const QmTime& time) = 0;
    virtual void PutTimestamp(QmUShort uwFieldIndex, const QmTimestamp& timestamp) = 0;
    virtual void PutUnsignedLong(QmUShort uwFieldIndex, QmULong ulValue) = 0;
    virtual void PutUnsignedShort(QmUShort uwFieldIndex, QmUShort uwValue) = 0;
    // The field's value into value, whose type letter must be the field's; a blank field raises.
    // This class handles every type but B.
    virtual void RetrieveFieldValue(QmUShort uwFieldIndex, QmFieldValue& value) const;
    // The value into the field, whose type letter must be the value's. No B in this class.
    virtual void PutFieldValue(QmUShort uwFieldIndex, const QmFieldValue& value);
};

// Appends a one-line description: "(", then for each field a blank, its value and a comma (the
// last comma dropped), then " )". Numbers as numbers, L "true"/"false", A in double quotes, D and
// T through the default date and time filters, @ both, B "{BLOB}", Y "{BINARY}".
QmString& operator<<(QmString& out, const QmRecord& record);
