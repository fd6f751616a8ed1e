// Value formats: a named QmFormat maps the coded values of a field to labels. A format owns its
// QmFormatLines (one label each, in the order of the format's dictionary section); a line owns
// the QmFormatRanges that its value string describes. Formats are read from format dictionaries
// (records/QmFormatDict.h); a dictionary section "[Format=name]" holds one line per key, the key
// being the value string and the value the label.
//
// Data type letters, shared by a format, its lines and its ranges: 'A' text (at most 32
// characters), 'I' signed 32-bit, 'N' double, 'S' signed 16-bit, 'U' unsigned 16-bit, 'W'
// unsigned 32-bit; any other letter raises "Invalid character type". A value in binary form is
// the type's host representation (a NUL-terminated text for 'A').
//
// Value strings: pieces separated by ',' each give one range: "v" a single value, "lo-hi"
// (lo <= v <= hi), "lo-<hi" (lo <= v < hi), "lo<-hi" (lo < v <= hi), "lo<-<hi" (lo < v < hi).
// A whole value string in double quotes is one exact value (commas and dashes inside it mean
// nothing); an empty value string labels the type's missing value. A range cannot begin with a
// negative number: "-5" and "5-" raise "Invalid range".
#pragma once

#include "foundation/QmPointerVector.h"
#include "foundation/QmString.h"
#include "foundation/QmTypes.h"
#include "foundation/QmVector.h"

class QmIniSection;

// The bytes that an output area must hold for a value of any type (an 'A' text and its NUL).
constexpr QmULong QM_FORMAT_VALUE_SIZE = 33;

// Whether the letter is one of the format data types.
bool QmIsFormatDataType(char cType);

class QmFormatRange {
public:
    // Which ends of the range are included.
    enum RangeKind : QmByte {
        SingleValue = 0,   // v = low
        Closed = 1,        // low <= v <= high
        HighExcluded = 2,  // low <= v < high
        LowExcluded = 3,   // low < v <= high
        Open = 4           // low < v < high
    };

    // 'A': a null text or one longer than 32 characters raises "Invalid format range".
    QmFormatRange(const char* sLow, const char* sHigh, RangeKind kind);
    QmFormatRange(double low, double high, RangeKind kind);
    QmFormatRange(QmLong low, QmLong high, RangeKind kind);
    QmFormatRange(QmULong low, QmULong high, RangeKind kind);
    QmFormatRange(QmShort low, QmShort high, RangeKind kind);
    QmFormatRange(QmUShort low, QmUShort high, RangeKind kind);
    QmFormatRange(const QmFormatRange& other) = default;
    QmFormatRange& operator=(const QmFormatRange& other) = default;
    virtual ~QmFormatRange();

    // Copies the low value in the binary form of cType into pOut (at most QM_FORMAT_VALUE_SIZE
    // bytes: a text with its NUL, else the type's size).
    void GetLow(void* pOut, char cType) const;
    // Whether the binary value of cType lies in the range; texts are compared byte-wise, or
    // without regard to case when bCaseSensitive is clear. A range of another type holds nothing.
    bool Contains(const void* pValue, char cType, bool bCaseSensitive) const;

    RangeKind GetKind() const { return m_kind; }
    char GetDataType() const { return m_dataType; }

private:
    void Init(const void* pLow, const void* pHigh, QmULong size, RangeKind kind, char cType);

    unsigned char m_low[40] = {};
    unsigned char m_high[40] = {};
    RangeKind m_kind = SingleValue;
    char m_dataType = 'I';
};

class QmFormatLine {
public:
    // With a value string or a label, SetValue builds the ranges (a null value string giving the
    // blank range); with neither, the line has no range.
    QmFormatLine(const char* sValue, const char* sLabel, char cType);
    QmFormatLine(const QmFormatLine& other);
    QmFormatLine& operator=(const QmFormatLine& other);
    virtual ~QmFormatLine();
    void Copy(const QmFormatLine& other);

    // Replaces the value string (null: empty) and rebuilds the ranges in cType. On failure the
    // line keeps its old value string and ranges.
    void SetValue(const char* sValue, char cType);
    void SetLabel(const char* sLabel);
    // Null or empty stores the empty text; the ranges are not rebuilt.
    void SetValueString(const char* sValue);

    // One range from a piece of a value string.
    void CreateRange(const char* sRange, char cType);
    // One range from its texts, converted to cType (leading blanks allowed; an empty high text
    // gives 0).
    void CreateRange(const char* sLow, const char* sHigh, char cType,
                     QmFormatRange::RangeKind kind);
    // One single-value range of the type's missing value: "" for 'A', -2147483648 for 'I',
    // -1e30 for 'N', -32768 for 'S', 0 for 'U' and 'W'.
    void CreateBlankRange(char cType);
    void DeleteAllRanges();

    // Whether the value lies in one of the ranges. pValue is a text when bValueIsText (converted
    // to cType, leading blanks as bLeadingBlanksAllowed says; a text beginning with a blank is in
    // no line of a numeric type when they are not allowed), else the binary value of cType. A null
    // value is in no line.
    bool GetIsInFormatLine(const void* pValue, char cType, bool bValueIsText,
                           bool bLeadingBlanksAllowed, bool bCaseSensitive) const;

    const QmFormatRange& GetRange(QmLong lIndex) const { return *m_ranges[lIndex]; }
    QmLong GetRangeCount() const { return static_cast<QmLong>(m_ranges.size()); }
    const char* GetValueString() const { return m_valueString.GetCString(); }
    const char* GetLabel() const { return m_label.GetCString(); }
    char GetDataType() const { return m_dataType; }

private:
    using Ranges = QmPointerVector<QmFormatRange, QmVector<QmFormatRange*>>;
    // Builds the ranges of sValue into ranges.
    static void SetAllRanges(Ranges& ranges, const QmString& sValue, char cType);
    static void AddRange(Ranges& ranges, const char* sRange, char cType);
    static void AddRange(Ranges& ranges, const char* sLow, const char* sHigh, char cType,
                         QmFormatRange::RangeKind kind);

    QmString m_valueString;
    QmString m_label;
    Ranges m_ranges;
    char m_dataType;
};

class QmFormat {
public:
    // Empty name, no lines, type 'I', case sensitive, editable by user.
    QmFormat();
    // Loads the format from a dictionary file (LoadFormat).
    QmFormat(const char* sFormatName, const char* sDictionaryFile, char cType);
    QmFormat(const QmFormat& other);
    QmFormat& operator=(const QmFormat& other);
    virtual ~QmFormat();
    virtual QmFormat* Clone() const;

    // One trailing ']' is removed.
    void SetName(const char* sName);
    const char* GetName() const { return m_name.GetCString(); }
    // "Format=name": the format's dictionary section name without brackets.
    QmString CreateFormatHeader() const;

    // A new line of the format's type; a negative position appends, otherwise it goes before
    // that index (the size appends too).
    void AddLine(const char* sValue, const char* sLabel, QmLong lPosition = -1);
    QmLong GetLineCount() const { return static_cast<QmLong>(m_lines.size()); }
    const QmFormatLine& GetLine(QmLong lIndex) const { return *m_lines[lIndex]; }

    // Sets name, type and flags and reads the lines of section "[Format=name]" of the dictionary
    // file (created empty when missing). The type comes from section "FormatDataType" (key = the
    // name; default cType), the flags from "FormatCaseSensitivity" and "FormatEditableByUser"
    // (default true). A missing or empty section gives no lines. On failure the format is
    // unchanged.
    void LoadFormat(const char* sDictionaryFile, const char* sFormatName, char cType);
    // Reads a "[Format=name]" section: the name from the section's name; the type from the
    // data-type section when given and not empty for the name, else cType; the flags from their
    // sections (true when a section is not given or has no key). On failure the format is
    // unchanged.
    void Read(QmIniSection& section, char cType, QmIniSection* pCaseSection,
              QmIniSection* pEditableSection, QmIniSection* pDataTypeSection);

    // Replaces the value in buffer (a text when bValueIsText, else the binary value of the
    // format's type) by the label of the first line holding it, cut to uSize - 1 characters and
    // a NUL; returns the line's index, or -1 (buffer unchanged) when no line holds it. A null
    // buffer raises "Null buffer"; a buffer too small for its value raises.
    QmLong Format(char* buffer, QmULong uSize, bool bValueIsText, bool bLeadingBlanksAllowed) const;
    // Writes the first range's low value of the first line labelled sLabel (byte-wise, or without
    // regard to case for a format that is not case sensitive) into pOut, which must hold
    // QM_FORMAT_VALUE_SIZE bytes; returns whether there was such a line.
    bool UnFormat(const char* sLabel, void* pOut) const;
    // Index of the first line holding the value (as in Format), or -1.
    QmLong GetIndexFromValue(const void* pValue, bool bValueIsText,
                             bool bLeadingBlanksAllowed) const;
    // Index of the first line labelled sLabel (as in UnFormat), or -1.
    QmLong GetIndexFromLabel(const char* sLabel) const;

    // Byte-wise, case-sensitive comparisons of the names.
    bool GetNameIsLess(const QmFormat& other) const { return m_name < other.m_name; }
    bool GetNameIsEqual(const QmFormat& other) const { return m_name == other.m_name; }

    // The type is set only with the lines (LoadFormat, Read), so lines and format always agree.
    char GetDataType() const { return m_dataType; }
    bool GetCaseSensitive() const { return m_caseSensitive; }
    void SetCaseSensitive(bool bCaseSensitive) { m_caseSensitive = bCaseSensitive; }
    bool GetEditableByUser() const { return m_editableByUser; }
    void SetEditableByUser(bool bEditable) { m_editableByUser = bEditable; }

private:
    using Lines = QmPointerVector<QmFormatLine, QmVector<QmFormatLine*>>;
    // One line per key of the section, in order.
    static void ReadLines(Lines& lines, QmIniSection& section, char cType);

    QmString m_name;
    Lines m_lines;
    char m_dataType = 'I';
    bool m_caseSensitive = true;
    bool m_editableByUser = true;
};
