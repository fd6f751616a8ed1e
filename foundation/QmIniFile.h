// An INI file on disk: its sections in the order of their headers, then the sections added in
// memory. The object embeds the open file and owns the sections; returned section pointers stay
// valid while the object lives. Only headers are read on opening; a section's lines are read on
// first access (or all at once when asked). A header is a line that, without blanks at either
// end, begins with "[" and ends with "]"; lines outside any section are not kept. Write
// rewrites the whole file through a temporary file and copies it back in place.
#pragma once

#include "foundation/QmIniSection.h"
#include "foundation/QmPointerVector.h"
#include "foundation/QmString.h"
#include "foundation/QmTypes.h"
#include "foundation/QmVector.h"
#include "foundation/io/QmIO.h"

class QmIniFile {
public:
    QmIniFile();
    QmIniFile(const char* sFileName, bool bLoadAllSections = false, bool bCreateIfMissing = false,
              int iOpenFlags = QM_IO_READ | QM_IO_SHARE_READ | QM_IO_SHARE_WRITE);
    QmIniFile(const QmIniFile&) = delete;
    QmIniFile& operator=(const QmIniFile&) = delete;
    virtual ~QmIniFile();

    void SetName(const char* sFileName, bool bCreateIfMissing, int iOpenFlags);
    // The full path; null for an object made without a file.
    const char* GetFileName() const { return hasFullName ? fullName.GetCString() : nullptr; }
    void LoadSectionNames(bool bLoadAllSections);

    QmLong GetNumSections() const;
    // Found without regard to case; a missing section is added empty. Null for null or "".
    QmIniSection* GetSection(const char* sSectionName);
    QmIniSection* GetSection(QmLong lIndex);
    // First section at or after lFirstIndex whose name matches (in prefix mode only the
    // length of the name asked for), or -1.
    QmLong GetSectionIndex(const char* sName, QmLong lFirstIndex = 0, bool bPrefix = false) const;
    const char* GetSectionName(QmLong lIndex) const;

    // The file takes ownership of pSection when it is added.
    void AddSection(QmIniSection* pSection);
    QmIniSection* AddSection(const char* sSectionName);

    void LoadSection(QmIniSection* pSection);
    void LoadUnLoadedSections();
    bool SeekToNextSection();

    void Write(bool bLoadUnloaded, int iReopenFlags);

private:
    QmIO file;
    QmString fullName;
    bool hasFullName;
    QmPointerVector<QmIniSection, QmVector<QmIniSection*>> sections;
};
