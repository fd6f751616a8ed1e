// The display filter of numeric fields (filter kind 3, class "QmNumberFilter"): a double, a
// 32-bit or a 16-bit integer shown with fixed decimals, optional rounding, a placement of the
// minus sign, thousand separators, a fixed width with a fill character, a prefix and a suffix,
// and a replacement text for the type's missing value. Numbers are written in the "C"
// conventions whatever the process locale. The filter owns its texts.
//
// INI keys (written in this order; an empty text is not written; reading takes every member
// from the section, absent keys giving the defaults in brackets): "Missing String" (""),
// "Number Of Decimal Places" (0), "Negative Sign Placement" "Before"/"After"/"Parenthesis"
// (Before), "Fix Width" (false), "Fix Width Length" (0), "Fill Char" (' '), "Fill Side"
// "Right"/"Left" (Right), "Rounding Place" (0), "Suppress Zero", "Leading Zero", "Thousand
// Separator" (false), "Prefix", "Suffix" ("").
// Stream form after the header (tag 4, version 400): CString missing string; Short decimals;
// Int sign placement; Bool fixed width; Short width; 1 byte fill character; Int fill side; Short
// rounding place; Bool suppress zero; Bool leading zero; Bool thousand separator; CString
// prefix; CString suffix (CString: Int length + 1, 0 for none, then the text and its NUL).
#pragma once

#include "foundation/QmString.h"
#include "foundation/QmTypes.h"
#include "records/QmFilter.h"

class QmNumberFilter : public QmFilter {
public:
    enum SignPlacement : QmByte {
        SignBefore = 1,
        SignAfter = 2,
        SignParentheses = 3
    };
    enum FillSide : QmByte {
        FillRight = 1,
        FillLeft = 2
    };

    // 2 decimals, sign before, no fixed width (length 10, fill ' ' right), rounding place 1
    // (units), no leading zero, separators or zero suppression, empty texts.
    QmNumberFilter();
    QmNumberFilter(const QmNumberFilter& other);
    QmNumberFilter& operator=(const QmNumberFilter& other);
    ~QmNumberFilter() override;
    void CopyFilter(const QmNumberFilter& other);

    QmFilter* Clone() const override;
    const char* GetClassnameCString() const override;
    FilterType GetFilterType() const override { return NumberFilter; }

    using QmFilter::Read;
    using QmFilter::Write;
    void Read(QmIniSection& section, QmProgressInterface& progress) override;
    void Read(QmInputStreamInterface& in, QmProgressInterface& progress) override;
    void Write(QmIniSection& section, QmProgressInterface& progress) const override;
    void Write(QmOutputStreamInterface& out, QmProgressInterface& progress) const override;

    // Writes the display text, NUL-terminated, into buffer (wSize bytes, at least 1); the type's
    // missing value (-1e30, -2147483648, -32768) gives the missing string, cut to fit. A text
    // that does not fit is replaced by fixed-width-length asterisks, cut to fit. Returns buffer.
    char* FilterValue(char* buffer, QmShort wSize, double value) const;
    char* FilterValue(char* buffer, QmShort wSize, QmLong value) const;
    char* FilterValue(char* buffer, QmShort wSize, QmShort value) const;
    // Plain decimal text back to a double; "" gives -1e30. Anything else (separators, a prefix,
    // parentheses) raises QmFilterUninterpretableStringException "Invalid number", a number
    // beyond a double's range "Number is larger then a double".
    double UnfilterValue(const char* sText) const;

    // A length outside 1 to 32 raises "Fix width length out of the range", a side other than 1
    // or 2 "Invalid fill side" (whether or not bFixWidth). Length, side and character are taken
    // only when bFixWidth is set.
    void SetFixWidthVars(bool bFixWidth, QmShort wLength, QmByte bySide, char cFill);
    void SetMissingString(const char* sText);
    void SetPrefixVars(const char* sText);
    void SetSuffixVars(const char* sText);
    void SetDecimalPlaces(QmShort wPlaces) { m_decimalPlaces = wPlaces; }
    // 0 no rounding; r >= 1 rounds to units (1), tens (2), ...; r <= -1 to -r decimals.
    void SetRoundingPlace(QmShort wPlace) { m_roundingPlace = wPlace; }
    // 1 before, 2 after, 3 parentheses; another value raises when a negative value is shown.
    void SetNegativeSignPlacement(QmByte byPlacement) { m_signPlacement = byPlacement; }
    void SetSuppressZero(bool b) { m_suppressZero = b; }
    void SetLeadingZero(bool b) { m_leadingZero = b; }
    void SetThousandSeparator(bool b) { m_thousandSeparator = b; }

    QmShort GetDecimalPlaces() const { return m_decimalPlaces; }
    QmShort GetRoundingPlace() const { return m_roundingPlace; }
    QmByte GetNegativeSignPlacement() const { return m_signPlacement; }
    bool GetFixWidth() const { return m_fixWidth; }
    QmShort GetFixWidthLength() const { return m_fixWidthLength; }
    QmByte GetFillSide() const { return m_fillSide; }
    char GetFillChar() const { return m_fillChar; }
    bool GetSuppressZero() const { return m_suppressZero; }
    bool GetLeadingZero() const { return m_leadingZero; }
    bool GetThousandSeparator() const { return m_thousandSeparator; }
    const char* GetMissingString() const { return m_missingString.GetCString(); }
    const char* GetPrefix() const { return m_prefix.GetCString(); }
    const char* GetSuffix() const { return m_suffix.GetCString(); }

private:
    // The display text of a value that is not missing, from the text of its magnitude.
    void Filter(char* buffer, QmShort wSize, bool bMissing, bool bNegative,
                const char* sMagnitude) const;
    void FilterNumber(QmString& text, bool bNegative) const;
    void RoundTo(QmString& text) const;
    void AddNegSign(QmString& text) const;
    // Every member, unchecked.
    void TakeMembers(const QmNumberFilter& from);

    QmShort m_decimalPlaces = 2;
    char m_fillChar = ' ';
    QmByte m_fillSide = FillRight;
    bool m_fixWidth = false;
    QmShort m_fixWidthLength = 10;
    bool m_leadingZero = false;
    QmString m_missingString;
    QmByte m_signPlacement = SignBefore;
    QmString m_prefix;
    QmShort m_roundingPlace = 1;
    QmString m_suffix;
    bool m_thousandSeparator = false;
    bool m_suppressZero = false;
};
