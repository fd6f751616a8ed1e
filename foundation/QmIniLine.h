// One key line of an INI section: a key (without blanks at either end) and its value as stored.
// The line owns both texts. In a file a line reads "key=value" and ends with "\r\n".
#pragma once

#include "foundation/QmString.h"

class QmIniLine {
public:
    explicit QmIniLine(const char* sLine = nullptr);
    QmIniLine(const char* sKey, const char* sValue);
    QmIniLine(const QmIniLine& rhs);
    QmIniLine& operator=(const QmIniLine& rhs);
    virtual ~QmIniLine();
    virtual QmIniLine* Clone() const;

    void Copy(const QmIniLine& rhs);
    void SetKey(const char* sKey);
    // Stored verbatim; null gives an empty value.
    void SetValue(const char* sValue);
    // Splits at the first "=": the key loses its blanks, the value stays as written.
    void SetLine(const char* sLine);

    const char* GetKey() const { return key.GetCString(); }
    const char* GetValue() const { return value.GetCString(); }

private:
    QmString key;
    QmString value;
};
