// The twelve field types, each named by one letter, and the blank value that stands for a blank
// field of each type. The table is one function-local static array of QmFieldType in a fixed order
// (Alpha, Binary, Long, Short, Unsigned Short, Unsigned Long, Number, Date, Time, Timestamp,
// Boolean, Blob); file-kind descriptors hand out pointers into it. The letter '$' (currency) has a
// constant but no table entry: the record code treats it exactly like 'N'.
//
// The letters travel in structure files, index streams and record keys as single bytes. For
// Alpha and Binary the limits are lengths; for Date, Time and Timestamp the lengths of their digit
// texts (8, 9, 17); for the numeric types the value range.
#pragma once

#include "foundation/QmString.h"
#include "foundation/QmTypes.h"

constexpr char QM_ALPHA_FLD = 'A';
constexpr char QM_BINARY_FLD = 'Y';
constexpr char QM_LONG_FLD = 'I';
constexpr char QM_SHORT_FLD = 'S';
constexpr char QM_USHORT_FLD = 'U';
constexpr char QM_ULONG_FLD = 'W';
constexpr char QM_NUMBER_FLD = 'N';
constexpr char QM_DATE_FLD = 'D';
constexpr char QM_TIME_FLD = 'T';
constexpr char QM_STAMP_FLD = '@';
constexpr char QM_BOOLEAN_FLD = 'L';
constexpr char QM_BLOB_FLD = 'B';
constexpr char QM_CURRENCY_FLD = '$';

// Blank values: what a blank field's value reads as where it must be shown as a value. Alpha,
// Date and Blob read as empty text, Binary leaves the receiving buffer alone, Time and Timestamp
// hold QM_BLANK_TIMESTAMP_DIGITS (records/QmTimestamp.h).
constexpr double QM_BLANK_NUMBER = -1e30;  // N and $: bits 0xC6293E5939A08CEA
constexpr QmLong QM_BLANK_LONG = -2147483647 - 1;
constexpr QmShort QM_BLANK_SHORT = -32768;
constexpr QmUShort QM_BLANK_USHORT = 0;
constexpr QmULong QM_BLANK_ULONG = 0;
constexpr bool QM_BLANK_BOOLEAN = false;

constexpr int QM_FIELD_TYPE_COUNT = 12;

class QmFieldType {
public:
    QmFieldType(char cType, bool bNumeric, double dMinimum, double dMaximum, bool bSecondFlag,
                const char* sName);
    ~QmFieldType();
    QmFieldType(const QmFieldType&) = delete;
    QmFieldType& operator=(const QmFieldType&) = delete;

    bool GetIsNumeric() const { return m_numeric; }
    char GetType() const { return m_type; }
    const QmString& GetName() const { return m_name; }
    double GetMinimum() const { return m_minimum; }
    double GetMaximum() const { return m_maximum; }
    // Set for every type but Boolean; nothing in the library reads it.
    bool GetSecondFlag() const { return m_secondFlag; }

    // The constant name of a type letter ('$' gives "QM_CURRENCY_FLD"); any other character
    // raises "The character, '%c', is not a valid field type." (class "QmField"). QmField's own
    // GetTypeCString forwards here.
    static const char* GetTypeCString(char cType);

private:
    bool m_numeric;
    char m_type;
    QmString m_name;
    double m_minimum;
    double m_maximum;
    bool m_secondFlag;
};

// The table of the twelve types in its fixed order: QM_FIELD_TYPE_COUNT entries from the pointer.
// It lives from its first use to the end of the program and never changes.
const QmFieldType* theFieldTypeTable();
