// A named section of an INI file: its key lines in file order, with the ";" comment lines
// attached to the line they stand before (one comment entry more than lines: the last holds the
// comments after the last line). The section owns its lines. Written form: "[name]\r\n", then
// per line its comments as ";text\r\n" and "key=value\r\n" (a value that begins or ends with a
// blank inside double quotes), then the trailing comments, then one "\r\n".
#pragma once

#include "foundation/QmIniLine.h"
#include "foundation/QmPointerVector.h"
#include "foundation/QmString.h"
#include "foundation/QmTypes.h"
#include "foundation/QmVector.h"

class QmIO;

class QmIniSection {
public:
    explicit QmIniSection(const char* sName = nullptr);
    QmIniSection(const QmIniSection& rhs);
    QmIniSection& operator=(const QmIniSection& rhs);
    virtual ~QmIniSection();
    virtual QmIniSection* Clone() const;

    void Copy(const QmIniSection& rhs);
    // A name that begins with "[" is kept as it is; any other gets the brackets.
    void SetName(const char* sName);
    // The name with its brackets; null for a section without a name.
    const char* GetName() const { return hasName ? name.GetCString() : nullptr; }
    bool GetIsLoaded() const { return loaded; }
    void SetIsLoaded(bool bLoaded) { loaded = bLoaded; }

    void AddLine(const char* sLine);
    void AddLine(const char* sKeyName, const char* sEntry);
    // Index of the first line whose key equals sName in any case; -1 when none.
    QmLong FindKey(const char* sName) const;
    QmLong GetNumLines() const;
    QmIniLine* GetLine(QmLong lIndex);

    // The getters return text in the section's own buffer, valid until the next getter call.
    const char* GetString(const char* sKeyName, const char* sDefault);
    char* GetString(const char* sKeyName, const char* sDefault, char* sReturn, int len);
    QmInt GetInt(const char* sKeyName, QmInt iDefault);
    bool GetBool(const char* sKeyName, bool bDefault);
    char* GetBinaryString(const char* sKeyName, char* sReturn, QmUShort uSize, char cFill);

    // An empty value removes the key's line (and its comments); a missing key is added only
    // for a non-empty value.
    void SetString(const char* sKeyName, const char* sValue);
    void SetInt(const char* sKeyName, QmInt iValue);
    void SetBool(const char* sKeyName, bool bValue);
    void SetBinaryString(const char* sKeyName, const char* pData, QmUShort uCount);

    // Splits one file line: key and value lose their blanks, one pair of enclosing double
    // quotes is removed from the value. The texts are owned blocks replaced in place.
    static void SplitLine(const char* sLine, char** pKey, char** pValue);
    static void SplitLine(const char* sLine, QmString& sKey, QmString& sValue);

    // Reads lines from the file's position (just behind the header) up to the next "[" line,
    // leaving the file at the start of that line.
    void LoadSection(QmIO& file);
    void Write(QmIO& file) const;

private:
    QmPointerVector<QmIniLine, QmVector<QmIniLine*>> lines;
    QmVector<QmVector<QmString>> comments;
    QmString name;
    bool hasName;
    QmString returnBuffer;
    bool loaded;
};
