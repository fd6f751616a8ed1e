// Splits a text into tokens at a delimiter text (of any length). A token may be a group enclosed
// in group delimiters (for example double quotes), inside which the delimiter does not split;
// text between a group's end and the next delimiter belongs to no token. Spaces (0x20 only) at
// the start of a token are skipped unless asked otherwise. The whole text is split at once, when
// it is given; the tokenizer owns the tokens and hands them out one by one.
#pragma once

#include "foundation/QmPointerVector.h"
#include "foundation/QmString.h"
#include "foundation/QmTypes.h"

class QmStringTokenizer {
public:
    // A null text, delimiter or groupBegin is empty; a null groupEnd is groupBegin. An empty
    // groupBegin means no groups. An empty delimiter does not split.
    QmStringTokenizer(const char* text, const char* delimiter, const char* groupBegin = nullptr,
                      bool keepGroupDelimiters = false, const char* groupEnd = nullptr,
                      bool noSpaceSkipping = false);
    ~QmStringTokenizer() = default;
    QmStringTokenizer(const QmStringTokenizer&) = delete;
    QmStringTokenizer& operator=(const QmStringTokenizer&) = delete;

    // Replaces the text and splits it again; the old tokens are deleted first.
    void SetString(const char* text);
    // The next token; it stays owned by the tokenizer and valid until the next SetString.
    const QmString& GetNextToken();
    QmLong GetRemainingTokenCount() const;

private:
    void ParseStringIntoTokens(QmLong lStart);
    void SkipSpaces();
    void SkipDelimiter();
    // Whether the text at position lPos starts with what (false when it would run past the end).
    bool IsAt(QmLong lPos, const QmString& what) const;
    // The first occurrence of what at or after lFrom, or -1.
    QmLong FindFrom(const QmString& what, QmLong lFrom) const;
    void AddToken(QmLong lFrom, QmLong lTo);

    QmString m_text;
    QmString m_delimiter;
    QmString m_groupBegin;
    QmString m_groupEnd;
    bool m_keepGroupDelimiters;
    bool m_noSpaceSkipping;
    QmLong m_position = -1;
    QmPointerVector<QmString> m_tokens;
    QmLong m_nextToken = 0;
    QmLong m_length = 0;
};
