// The format library: an ordered list of format dictionaries (records/QmFormatDict.h) searched
// for a format by name. The library owns its dictionaries. A format that some dictionary has
// already loaded wins; otherwise the dictionaries are asked from the first added to the last
// (search forward) or from the last to the first. With backward search, adding a dictionary
// unloads the older dictionaries' copies of its formats, so that the newest one wins.
//
// Ownership of formats: GetFormat hands out a std::shared_ptr. A holder (a field bound to a
// library format) keeps it, and the format stays valid whatever the library does afterwards
// (GetFormat reloading another type, LoadAllFormats, AddDictionary, RemoveDictionary); the
// dictionary's and the holder's references are released independently.
//
// The process-wide default library exists from the library start-up to its shut-down:
// DefaultFormatLibraryOwner() owns it and DefaultFormatLibrary() points at it (null outside).
#pragma once

#include <memory>

#include "foundation/QmPointerVector.h"
#include "foundation/QmTypes.h"
#include "foundation/QmVector.h"
#include "records/QmFormatDict.h"

class QmFormatLib {
public:
    // With a file name, AddDictionary (name, no load all, default type 'A').
    explicit QmFormatLib(const char* sDictionaryFile = nullptr, bool bSearchForward = true);
    QmFormatLib(const QmFormatLib&) = delete;
    QmFormatLib& operator=(const QmFormatLib&) = delete;
    virtual ~QmFormatLib();

    // Appends a dictionary of the file (made absolute), replacing one of the same full path;
    // returns whether the file exists. A missing file gives an empty dictionary with that path
    // and default type 'I', from which nothing is read now.
    bool AddDictionary(const char* sFileName, bool bLoadAll = false, char cDefaultType = 'I');
    // Null when no dictionary has the format.
    QmFormatPointer GetFormat(const char* sFormatName);
    QmFormatPointer GetFormat(const char* sFormatName, char cType);
    // Removes the first dictionary whose full path equals the text byte for byte; none: nothing.
    void RemoveDictionary(const char* sFileName);
    void RemoveDictionary(QmLong lIndex);

    QmLong GetDictionaryCount() const { return static_cast<QmLong>(m_dictionaries.size()); }
    QmFormatDict& GetDictionary(QmLong lIndex) const { return *m_dictionaries[lIndex]; }
    const char* GetDictionaryName(QmLong lIndex) const
    {
        return m_dictionaries[lIndex]->GetFileName();
    }
    bool GetSearchForward() const { return m_searchForward; }

private:
    QmFormatPointer Find(const char* sFormatName, char cType, bool bTyped);

    QmPointerVector<QmFormatDict, QmVector<QmFormatDict*>> m_dictionaries;
    bool m_searchForward;
};

// The default library's owner and the plain pointer the library's users read; the start-up
// sets both, the shut-down clears both.
std::unique_ptr<QmFormatLib>& DefaultFormatLibraryOwner();
QmFormatLib*& DefaultFormatLibrary();
