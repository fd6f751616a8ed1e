// The display filter of text fields (filter kind 2, class "QmStringFilter"): a picture string
// reshapes a stored text into its display text (Filter) and checks a display text against the
// same picture, removing what the picture inserted (FilterValue). An empty stored value shows
// as the missing string, and the missing string reads back as the empty value.
//
// Picture characters: '#' a digit, '?' a letter, '&' a letter shown in upper case, '@' any
// character, '!' any character shown in upper case; ';' makes the next character a literal;
// "*n" repeats the next element n times (n decimal digits, at most 65535), '*' alone until the
// value is used up; "[...]" one optional part; "{...}" a group (one element of several); ',' is
// reserved; any other character is a literal, inserted when filtering and required (and
// dropped) when unfiltering. Failures are QmStringException with a code: 1 empty picture, 2
// unsupported option, 3 group syntax, 4 literal sequence, 5 optional syntax, 6 repeat syntax,
// 7 "Filter Error", 8 "Unfilter Error". A failed call leaves value and picture unchanged.
//
// INI keys: "Missing String" (not written when empty), "Picture String Filter". Stream form after
// the header (tag 4, version 402): CString missing string, CString picture string.
#pragma once

#include "foundation/QmString.h"
#include "foundation/QmTypes.h"
#include "records/QmFilter.h"

class QmStringFilter : public QmFilter {
public:
    QmStringFilter();
    QmStringFilter(const QmStringFilter& other);
    QmStringFilter& operator=(const QmStringFilter& other);
    ~QmStringFilter() override;
    void Copy(const QmStringFilter& other);

    QmFilter* Clone() const override;
    const char* GetClassnameCString() const override;
    FilterType GetFilterType() const override { return StringFilter; }

    using QmFilter::Read;
    using QmFilter::Write;
    void Read(QmIniSection& section, QmProgressInterface& progress) override;
    void Read(QmInputStreamInterface& in, QmProgressInterface& progress) override;
    void Write(QmIniSection& section, QmProgressInterface& progress) const override;
    void Write(QmOutputStreamInterface& out, QmProgressInterface& progress) const override;

    // Stored value to display text, in place.
    virtual void Filter(QmString& value) const;
    // Display text back to the stored value, in place.
    virtual void FilterValue(QmString& text) const;

    // A null text raises "Null pointer passed in".
    void SetMissingString(const char* sText);
    // Checks the picture (SyntaxCheck) before storing it; a refused picture leaves the old one.
    void SetPictureString(const char* sPicture);
    const char* GetMissingString() const { return m_missingString.GetCString(); }
    const char* GetPictureString() const { return m_pictureString.GetCString(); }

    // Raises the QmStringException of the first rule the picture breaks.
    static void SyntaxCheck(const char* sPicture);

private:
    // Evaluates the picture against value into the result; bUnfilter chooses the direction.
    void Evaluate(QmString& value, bool bUnfilter) const;

    QmString m_missingString;
    QmString m_pictureString;
};
