/*
 * Turns the text of one line into a key and a value, and copies such lines. The constructors, Copy
 * and SetLine store through SetKey, which strips blanks, and SetValue, which does not. Quotes
 * around a value are left alone here; QmIniSection takes them off when it loads and adds them when
 * it writes.
 */
#include "foundation/QmIniLine.h"

#include <cstring>

#include "foundation/QmException.h"

namespace {
const char* const kClass = "QmIniLine";
}

QmIniLine::QmIniLine(const char* sLine)
{
    QM_TRY
    {
        if (sLine != nullptr) {
            SetLine(sLine);
        }
    }
    QM_CATCH("Constructor(char *sLine)", kClass)
}

QmIniLine::QmIniLine(const char* sKey, const char* sValue)
{
    QM_TRY
    {
        SetKey(sKey);
        SetValue(sValue);
    }
    QM_CATCH("Constructor(char *sKey, char *sValue)", kClass)
}

QmIniLine::QmIniLine(const QmIniLine& rhs)
{
    QM_TRY
    {
        Copy(rhs);
    }
    QM_CATCH("Constructor(QmIniLine &rhs)", kClass)
}

QmIniLine& QmIniLine::operator=(const QmIniLine& rhs)
{
    // Copy would otherwise set each text from its own buffer.
    if (this != &rhs) {
        Copy(rhs);
    }
    return *this;
}

QmIniLine::~QmIniLine() {}

QmIniLine* QmIniLine::Clone() const
{
    return new QmIniLine(*this);
}

void QmIniLine::Copy(const QmIniLine& rhs)
{
    QM_TRY
    {
        SetKey(rhs.GetKey());
        SetValue(rhs.GetValue());
    }
    QM_CATCH("Copy()", kClass)
}

void QmIniLine::SetKey(const char* sKey)
{
    QM_TRY
    {
        key = sKey;
        key.Deblank();
    }
    QM_CATCH("SetKey()", kClass)
}

void QmIniLine::SetValue(const char* sValue)
{
    QM_TRY
    {
        value = sValue;
    }
    QM_CATCH("SetValue()", kClass)
}

// " Port = 80" gives the key "Port" and the value " 80"; "a=b=c" gives "a" and "b=c". Null changes
// nothing.
void QmIniLine::SetLine(const char* sLine)
{
    QM_TRY
    {
        if (sLine == nullptr) {
            return;
        }
        const char* pEquals = std::strchr(sLine, '=');
        if (pEquals == nullptr) {
            // Without "=" only the key changes; a value set earlier stays.
            SetKey(sLine);
            return;
        }
        QmString sKey(sLine);
        sKey.Truncate(static_cast<unsigned long>(pEquals - sLine));
        SetValue(pEquals + 1);
        SetKey(sKey.GetCString());
    }
    QM_CATCH("SetLine()", kClass)
}
