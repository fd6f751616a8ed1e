/*
 * Cuts a text into tokens in one forward pass, run by the constructor and again by SetString, so
 * that fetching a token is only a step along a finished list. One cursor, m_position, drives the
 * pass: each round skips spaces, stores a plain or a group token, moves to the next delimiter and
 * steps over it, and -1 ends the loop. The searches rely on m_length, which must therefore match
 * m_text before parsing starts.
 */
#include "foundation/QmStringTokenizer.h"

#include <cstring>
#include <memory>

#include "foundation/QmException.h"

namespace {
constexpr const char* kClass = "QmStringTokenizer";
}

QmStringTokenizer::QmStringTokenizer(const char* text, const char* delimiter,
                                     const char* groupBegin, bool keepGroupDelimiters,
                                     const char* groupEnd, bool noSpaceSkipping)
    : m_keepGroupDelimiters(keepGroupDelimiters), m_noSpaceSkipping(noSpaceSkipping)
{
    QM_TRY
    {
        m_text = text ? text : "";
        m_delimiter = delimiter ? delimiter : "";
        m_groupBegin = groupBegin ? groupBegin : "";
        if (groupEnd) {
            // Tests the pointer, not the text: a group end given with an empty but non-null
            // groupBegin does not raise.
            if (!groupBegin)
                GenerateException("Group end delimeter specified without a group begin delimeter.",
                                  kClass);
            m_groupEnd = groupEnd;
        } else {
            m_groupEnd = m_groupBegin;
        }
        m_nextToken = 0;
        m_length = static_cast<QmLong>(m_text.GetLength());
        ParseStringIntoTokens(0);
    }
    QM_CATCH("Constructor", kClass)
}

// The null check comes before any change, so the former text and tokens survive it. If a group
// without an end raises during the parse, the tokens found before it stay in the list.
void QmStringTokenizer::SetString(const char* text)
{
    QM_TRY
    {
        if (!text)
            GenerateException("Cannot tokenize null string.", kClass);
        m_text = text;
        m_nextToken = 0;
        m_tokens.clear();
        m_length = static_cast<QmLong>(m_text.GetLength());
        ParseStringIntoTokens(0);
    }
    QM_CATCH("SetString()", kClass)
}

// The index moves on only after the access has succeeded, so a call past the last token leaves the
// remaining count at 0.
const QmString& QmStringTokenizer::GetNextToken()
{
    QM_TRY
    {  // The vector's checked access reports a walk past the last token.
        const QmString& token = *m_tokens[m_nextToken];
        ++m_nextToken;
        return token;
    }
    QM_CATCH("GetNextToken()", kClass)
}

QmLong QmStringTokenizer::GetRemainingTokenCount() const
{
    return static_cast<QmLong>(m_tokens.size()) - m_nextToken;
}

bool QmStringTokenizer::IsAt(QmLong lPos, const QmString& what) const
{
    const QmLong n = static_cast<QmLong>(what.GetLength());
    if (lPos < 0 || lPos > m_length - n)
        return false;
    return std::memcmp(m_text.GetCString() + lPos, what.GetCString(), static_cast<size_t>(n)) == 0;
}

// lFrom may equal m_length: the search then starts at the terminator and finds nothing, unless
// what is empty.
QmLong QmStringTokenizer::FindFrom(const QmString& what, QmLong lFrom) const
{
    if (lFrom < 0 || lFrom > m_length)
        return -1;
    const char* base = m_text.GetCString();
    const char* hit = std::strstr(base + lFrom, what.GetCString());
    return hit ? static_cast<QmLong>(hit - base) : -1;
}

void QmStringTokenizer::AddToken(QmLong lFrom, QmLong lTo)
{
    auto token = std::make_unique<QmString>();
    // Equal bounds leave the token empty, which keeps the place of an empty field: "a,,b" split at
    // "," gives "a", "" and "b".
    if (lTo > lFrom)
        *token = m_text.GetSubstring(static_cast<QmULong>(lFrom), lTo - lFrom);
    // The unique_ptr lets go only after push_back has succeeded; if the vector cannot grow, the
    // token is still deleted.
    m_tokens.push_back(token.get());
    token.release();
}

void QmStringTokenizer::SkipSpaces()
{
    QM_TRY
    {
        if (m_noSpaceSkipping)
            return;
        const char* text = m_text.GetCString();
        while (m_position >= 0 && m_position < m_length && text[m_position] == ' ')
            ++m_position;
    }
    QM_CATCH("SkipSpaces()", kClass)
}

void QmStringTokenizer::SkipDelimiter()
{
    if (m_position < 0)
        return;
    if (IsAt(m_position, m_delimiter))
        m_position += static_cast<QmLong>(m_delimiter.GetLength());
    else if (IsAt(m_position, m_groupEnd))
        m_position += static_cast<QmLong>(m_groupEnd.GetLength());
}

void QmStringTokenizer::ParseStringIntoTokens(QmLong lStart)
{
    QM_TRY
    {
        // An empty delimiter would be found everywhere and never advance: it does not split.
        const bool splits = !m_delimiter.IsEmpty();
        m_position = lStart;
        while (m_position >= 0) {
            SkipSpaces();
            if (m_groupBegin.IsEmpty() || !IsAt(m_position, m_groupBegin)) {
                // Without a further delimiter the token runs to the end and the cursor becomes -1.
                // A trailing delimiter still starts a token: "a," gives "a" and "".
                const QmLong d = splits ? FindFrom(m_delimiter, m_position) : -1;
                AddToken(m_position, d >= 0 ? d : m_length);
                m_position = d;
            } else {
                const QmLong lBegin = static_cast<QmLong>(m_groupBegin.GetLength());
                const QmLong lEnd = static_cast<QmLong>(m_groupEnd.GetLength());
                const QmLong e = FindFrom(m_groupEnd, m_position + lBegin);
                if (e < 0)
                    throw QmStringTokenizerException(
                        "A group token has no end delimeter.\nCannot retrieve token as "
                        "specified.\nPlease correct.\n\n",
                        kClass);
                if (m_keepGroupDelimiters) {
                    AddToken(m_position, e + lEnd);
                    m_position = splits ? FindFrom(m_delimiter, e) : -1;
                } else {
                    // For "a,b",c with double quotes as group delimiters, e is 4, the token is
                    // bytes 1 to 3 (a,b), and the search from 5 finds the comma that precedes c.
                    AddToken(m_position + lBegin, e);
                    m_position = splits ? FindFrom(m_delimiter, e + lEnd) : -1;
                }
            }
            SkipDelimiter();
        }
    }
    QM_CATCH("ParseStringIntoTokens", kClass)
}
