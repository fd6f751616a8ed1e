// One format dictionary: an INI file holding any number of named value formats, and the formats
// of it that have been asked for, kept loaded in byte-wise name order.
//
// File layout (sections and keys found without regard to case):
//   [Format=name]           one line per format line: value string = label, in file order
//   [FormatDataType]        name = the type letter (first character of the value)
//   [FormatCaseSensitivity] name = bool (absent: true)
//   [FormatEditableByUser]  name = bool (absent: true)
//   [DictionaryInfo]        Owner = the owner text
// Reading a dictionary file creates it empty when it does not exist. Nothing here writes one.
//
// Ownership: loaded formats are shared (std::shared_ptr). The dictionary keeps one reference; a
// holder (a field bound to a format) keeps its own, so a format it holds stays valid when the
// dictionary unloads, reloads or replaces its copy or is itself deleted. A reload of a format
// that is still loaded updates the same object in place.
#pragma once

#include <memory>
#include <string>

#include "foundation/QmSortedVector.h"
#include "foundation/QmString.h"
#include "foundation/QmTypes.h"
#include "foundation/QmVector.h"
#include "records/QmFormat.h"

using QmFormatPointer = std::shared_ptr<QmFormat>;

// The order of a dictionary's loaded formats: byte-wise, case-sensitive names.
struct QmFormatNameLess {
    bool operator()(const QmFormatPointer& a, const QmFormatPointer& b) const
    {
        return a->GetNameIsLess(*b);
    }
};
struct QmFormatNameEqual {
    bool operator()(const QmFormatPointer& a, const QmFormatPointer& b) const
    {
        return a->GetNameIsEqual(*b);
    }
};

class QmFormatDict {
public:
    // The file name is made absolute. With a file the default type is cDefaultType and the
    // owner is read; with bLoadAll every format of the file is loaded too. Without a file the
    // default type is 'I'.
    explicit QmFormatDict(const char* sFileName = nullptr, bool bLoadAll = false,
                          char cDefaultType = 'I');
    // The same file and copies of the loaded formats (not shared with the original); the owner
    // is empty and the default type 'I'.
    QmFormatDict(const QmFormatDict& other);
    QmFormatDict& operator=(const QmFormatDict&) = delete;
    virtual ~QmFormatDict();
    virtual QmFormatDict* Clone() const;

    // Stores the full path of the file; nothing is read.
    void SetName(const char* sFileName);
    // Empty for a dictionary without a file.
    const char* GetFileName() const { return m_fileName.GetCString(); }
    void LoadOwner();
    const char* GetOwner() const { return m_owner.GetCString(); }
    char GetDefaultDataType() const { return m_defaultType; }

    // The loaded format named so without regard to case (the first in name order), else the
    // format loaded from the file with the default type; null when the file has none.
    QmFormatPointer GetFormat(const char* sFormatName);
    // As above, but a loaded format whose type differs from a non-zero cType is loaded again
    // with it, and a format not loaded is loaded with cType (the default type for 0).
    QmFormatPointer GetFormat(const char* sFormatName, char cType);
    // Reads the format from the file: null when the dictionary has no file or the format no
    // lines. A loaded format of exactly that name takes over what was read and is returned.
    QmFormatPointer LoadFormat(const char* sFormatName, char cType);
    // Loads every "[Format=" section in file order (with bReload, loaded ones are read again,
    // keeping their types), and unloads the loaded formats that the file no longer holds.
    void LoadAllFormats(bool bReload);
    void UnloadFormat(QmLong lIndex);
    // The names of all "[Format=" sections in file order, each followed by a NUL, and one more
    // NUL at the end. A dictionary without a file raises "Cannot call GetAllFormatNames() on a
    // dictionary without a file".
    void GetAllFormatNames(std::string& sNames) const;

    QmLong GetLoadedFormatCount() const { return static_cast<QmLong>(m_formats.size()); }
    // The loaded format named so without regard to case (the first in name order), or -1.
    QmLong GetLoadedFormatIndex(const char* sFormatName) const;
    const char* GetFormatName(QmLong lIndex) const { return m_formats[lIndex]->GetName(); }
    QmFormatPointer GetLoadedFormat(QmLong lIndex) const { return m_formats[lIndex]; }

private:
    using Formats = QmSortedVector<QmFormatPointer, QmVector<QmFormatPointer>, QmFormatNameLess,
                                   QmFormatNameEqual>;
    // The index of the loaded format of exactly this name, or -1.
    QmLong FindExact(const QmFormatPointer& format) const;

    QmString m_fileName;
    QmString m_owner;
    Formats m_formats;
    char m_defaultType = 'I';
};
