// The display filter of dates, times and timestamps (filter kinds 4, 5 and 6), driven by a format
// string of literal text and conversions: '%', an optional '0' (zero fill), an optional decimal
// width and a letter (% H h m M L d y Y n s u w W p P; "%lh" and "%zh" read as "%h"). It writes a
// QmTimestamp as text and reads such text back. QmDateFilter (kind 4) and QmTimeFilter (kind 5)
// are its subclasses for date and time fields.
//
// The kind is given at construction and is not stored with the settings. INI key: "Date Format
// String" (absent when the format is empty); older keys "Zero Fill", "Four Digit Year", "Date
// Format", "First Separator", "Second Separator", "Month Format" are read when it is absent.
// Stream form after the header (tag 4): version 520 (written) = the format as a counted C string
// (Int count including the NUL, 0 for none, then the bytes); version 400 (read only) = Bool zero
// fill, Bool four-digit year, Int date order 1-6, 3 bytes first separator, 3 bytes second
// separator (NUL-padded), Int month style 1-4.
//
// The default date filter ("%M %d, %y") and the default time filter ("%h:%02n:%02s %p"), both of
// kind 6, are function-local statics that live until exit.
#pragma once

#include "foundation/QmResizableChunk.h"
#include "foundation/QmString.h"
#include "foundation/QmVector.h"
#include "records/QmFilter.h"

class QmTimestamp;

// One conversion of a format.
struct QmTimestampFilterConversion {
    char letter = '*';
    QmUShort width = 0;  // the number between '%' and the letter; 0 when none
    bool zeroFill = false;
};

class QmTimestampFilter : public QmFilter {
public:
    // The format is set with SetFormat.
    explicit QmTimestampFilter(const char* sFormat = nullptr,
                               FilterType kind = QmFilter::TimestampFilter);
    QmTimestampFilter(const QmTimestampFilter& other);
    QmTimestampFilter& operator=(const QmTimestampFilter& other);
    ~QmTimestampFilter() override;
    // Kind, format, display length, conversions and literal texts.
    void Copy(const QmTimestampFilter& other);

    QmFilter* Clone() const override;
    const char* GetClassnameCString() const override;
    FilterType GetFilterType() const override { return m_kind; }
    void SetFilterType(FilterType kind) { m_kind = kind; }

    using QmFilter::Read;
    using QmFilter::Write;
    void Read(QmIniSection& section, QmProgressInterface& progress) override;
    void Read(QmInputStreamInterface& in, QmProgressInterface& progress) override;
    void Write(QmIniSection& section, QmProgressInterface& progress) const override;
    void Write(QmOutputStreamInterface& out, QmProgressInterface& progress) const override;

    // Replaces the format; null or empty gives the filter that writes empty text. A format ending
    // in '%' or naming an unknown letter is refused and leaves the filter empty.
    void SetFormat(const char* sFormat);
    const char* GetFormat() const { return m_format.GetCString(); }
    // The text length of every value: literal texts plus each conversion's display length.
    QmUShort GetDisplayLength() const { return m_displayLength; }
    QmLong GetConversionCount() const { return static_cast<QmLong>(m_conversions.size()); }

    // Writes the value's text, NUL-terminated; the size must exceed the display length.
    void FilterTimestamp(char* buffer, QmUShort size, const QmTimestamp& value) const;
    // Reads text into target; an empty text changes nothing, and target is changed only when the
    // whole text was read. Text that does not fit raises QmFilterUninterpretableStringException.
    void UnfilterTimestamp(QmTimestamp& target, const char* sText) const;

private:
    void Clear();
    void ReadV400(QmInputStreamInterface& in);
    void ReadOlderIniKeys(QmIniSection& section);
    // Builds the format from the older settings and sets it.
    void SetFromOlderSettings(bool bZeroFill, bool bFourDigitYear, int iDateOrder,
                              const char* sFirstSeparator, const char* sSecondSeparator,
                              int iMonthStyle);

    FilterType m_kind;
    QmString m_format;
    QmUShort m_displayLength = 0;
    QmVector<QmTimestampFilterConversion> m_conversions;
    // For each conversion the literal text before it, then the text after the last, each with a
    // NUL.
    QmResizableChunk m_literals;
};

class QmDateFilter : public QmTimestampFilter {
public:
    explicit QmDateFilter(const char* sFormat = nullptr, FilterType kind = QmFilter::DateFilter);
    QmDateFilter(const QmDateFilter& other) = default;
    QmDateFilter& operator=(const QmDateFilter& other) = default;
    ~QmDateFilter() override;
    QmFilter* Clone() const override;
    const char* GetClassnameCString() const override;
};

class QmTimeFilter : public QmTimestampFilter {
public:
    explicit QmTimeFilter(const char* sFormat = nullptr, FilterType kind = QmFilter::TimeFilter);
    QmTimeFilter(const QmTimeFilter& other) = default;
    QmTimeFilter& operator=(const QmTimeFilter& other) = default;
    ~QmTimeFilter() override;
    QmFilter* Clone() const override;
    const char* GetClassnameCString() const override;
};

const QmTimestampFilter& theDefaultDateFilter();
const QmTimestampFilter& theDefaultTimeFilter();
