/*
 * Serves named formats out of an INI file and keeps those already asked for in a vector sorted by
 * byte-wise name. A request first scans the loaded formats without regard to case and reads the
 * file only on a miss. Loading then compares exact names, so an object held under the same name is
 * overwritten in place and not doubled. Between calls only the path, the owner text, the default
 * type and the loaded formats are kept; an empty path turns loading into a no-op.
 */
#include "records/QmFormatDict.h"

#include <cstring>
#include <vector>

#include "foundation/QmException.h"
#include "foundation/QmFileName.h"
#include "foundation/QmIniFile.h"
#include "foundation/QmIniSection.h"

namespace {

constexpr const char* kClass = "QmFormatDict";
constexpr const char* kSectionPrefix = "[Format=";
// The length of kSectionPrefix without its NUL. FormatNameOf skips this many characters, so the
// two constants must change together.
constexpr std::size_t kSectionPrefixLength = 8;

// Folds only a to z, independent of the locale; other bytes compare as they are.
char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The loop ends at the first NUL of either text, and the last comparison is true only when both
// end there: "Date" against "DateTime" compares NUL with 'T' and fails.
bool EqualNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (Upper(*a) != Upper(*b))
            return false;
    return *a == *b;
}

// A name shorter than the prefix fails at its own NUL, so nothing is read past its end.
// FormatNameOf relies on this check having passed.
bool IsFormatSection(const char* sName)
{
    if (!sName)
        return false;
    for (const char* p = kSectionPrefix; *p; ++p, ++sName)
        if (Upper(*sName) != Upper(*p))
            return false;
    return true;
}

// A format's name from its section's name: after "[Format=", without one trailing ']'.
QmString FormatNameOf(const char* sSectionName)
{
    // "[Format=Date]" gives "Date". The offset is valid only for a name that IsFormatSection
    // accepted.
    QmString name(sSectionName + kSectionPrefixLength);
    if (name.EndsWith(']'))
        name.Truncate(name.GetLength() - 1);
    return name;
}

// The named section of the file, or null when it has none (nothing is added to the file).
QmIniSection* FindSection(QmIniFile& file, const char* sName)
{
    const QmLong index = file.GetSectionIndex(sName);
    return index < 0 ? nullptr : file.GetSection(index);
}

}  // namespace

QmFormatDict::QmFormatDict(const char* sFileName, bool bLoadAll, char cDefaultType)
{
    QM_TRY
    {
        if (sFileName && *sFileName)
            SetName(sFileName);
        if (!m_fileName.IsEmpty()) {
            // Set before any loading, because LoadAllFormats hands it to the formats it creates.
            m_defaultType = cDefaultType;
            LoadOwner();
            if (bLoadAll)
                LoadAllFormats(true);
        }
    }
    QM_CATCH("QmFormatDict()", kClass)
}

// The other dictionary's formats are already in name order, so appending them one by one keeps the
// copy sorted, which FindExact depends on.
QmFormatDict::QmFormatDict(const QmFormatDict& other) : m_fileName(other.m_fileName)
{
    QM_TRY
    {
        m_formats.reserve(other.m_formats.size());
        for (const QmFormatPointer& format : other.m_formats)
            m_formats.push_back(std::make_shared<QmFormat>(*format));
    }
    QM_CATCH("QmFormatDict(const QmFormatDict&)", kClass)
}

QmFormatDict::~QmFormatDict() = default;

// The caller owns the new dictionary.
QmFormatDict* QmFormatDict::Clone() const
{
    QM_TRY
    {
        return new QmFormatDict(*this);
    }
    QM_CATCH("Clone()", kClass)
}

// Null or empty text clears the path. Formats and owner loaded so far stay as they are in either
// case.
void QmFormatDict::SetName(const char* sFileName)
{
    QM_TRY
    {
        if (!sFileName || !*sFileName) {
            m_fileName.Clear();
            return;
        }
        const QmFileName name(sFileName);
        m_fileName = name.GetFullPath();
    }
    QM_CATCH("SetName()", kClass)
}

// Replaces the owner each time: a missing section, like an empty path, leaves it empty and does
// not keep the old text.
void QmFormatDict::LoadOwner()
{
    QM_TRY
    {
        if (m_fileName.IsEmpty()) {
            m_owner.Clear();
            return;
        }
        QmIniFile file(m_fileName, false, true);
        QmIniSection* info = FindSection(file, "DictionaryInfo");
        m_owner = info ? info->GetString("Owner", "") : "";
    }
    QM_CATCH("LoadOwner()", kClass)
}

// A linear scan, because the vector is sorted with regard to case and a binary search could not
// find other spellings. With "DATE" and "date" loaded, asking for "Date" gives "DATE", as capitals
// sort first.
QmLong QmFormatDict::GetLoadedFormatIndex(const char* sFormatName) const
{
    QM_TRY
    {
        if (!sFormatName)
            return -1;
        const QmLong count = GetLoadedFormatCount();
        for (QmLong i = 0; i < count; ++i)
            if (EqualNoCase(m_formats[i]->GetName(), sFormatName))
                return i;
        return -1;
    }
    QM_CATCH("GetLoadedFormatIndex()", kClass)
}

// Only the name of the argument matters, so LoadAllFormats can pass a format that has nothing else
// set. The position counts only when equal comes back true.
QmLong QmFormatDict::FindExact(const QmFormatPointer& format) const
{
    bool equal = false;
    const QmLong position = m_formats.FindPosition(&format, equal);
    return equal ? position : -1;
}

QmFormatPointer QmFormatDict::GetFormat(const char* sFormatName)
{
    QM_TRY
    {
        const QmLong index = GetLoadedFormatIndex(sFormatName);
        if (index >= 0)
            return m_formats[index];
        return LoadFormat(sFormatName, m_defaultType);
    }
    QM_CATCH("GetFormat(char *sFormatName)", kClass)
}

QmFormatPointer QmFormatDict::GetFormat(const char* sFormatName, char cType)
{
    QM_TRY
    {
        const QmLong index = GetLoadedFormatIndex(sFormatName);
        if (index >= 0) {
            // Type 0 accepts the loaded format whatever its type.
            if (cType == 0 || m_formats[index]->GetDataType() == cType)
                return m_formats[index];
            // Dropped first so that LoadFormat does not overwrite this object: holders keep the
            // format with its old type, and the caller gets another object.
            UnloadFormat(index);
        }
        return LoadFormat(sFormatName, cType ? cType : m_defaultType);
    }
    QM_CATCH("GetFormat(char *sFormatName, char cType)", kClass)
}

// Reads into a new object first, so a format without lines leaves a loaded one of that name
// untouched.
QmFormatPointer QmFormatDict::LoadFormat(const char* sFormatName, char cType)
{
    QM_TRY
    {
        if (m_fileName.IsEmpty())
            return nullptr;
        QmFormatPointer format = std::make_shared<QmFormat>();
        format->LoadFormat(m_fileName, sFormatName, cType);
        if (format->GetLineCount() == 0)
            return nullptr;
        const QmLong index = FindExact(format);
        if (index >= 0) {
            // Holders of the loaded object see the new contents.
            *m_formats[index] = *format;
            // The object just read is discarded; its contents now live in the one already shared.
            return m_formats[index];
        }
        m_formats.InsertElement(format);
        return format;
    }
    QM_CATCH("LoadFormat()", kClass)
}

// Merges the file into the loaded formats in one pass over its sections, then unloads what was not
// marked in held. Names are matched exactly: with "DATE" loaded and [Format=Date] in the file,
// "Date" is added and "DATE" goes. The unloading loop runs from the last index down, so an erase
// does not shift the indexes still to be visited.
void QmFormatDict::LoadAllFormats(bool bReload)
{
    QM_TRY
    {
        if (m_fileName.IsEmpty())
            return;
        QmIniFile file(m_fileName, false, true);
        QmIniSection* caseSection = FindSection(file, "FormatCaseSensitivity");
        QmIniSection* editableSection = FindSection(file, "FormatEditableByUser");
        QmIniSection* typeSection = FindSection(file, "FormatDataType");
        // Which loaded formats the file still holds, kept aligned with m_formats.
        std::vector<bool> held(m_formats.size(), false);
        const QmLong count = file.GetNumSections();
        for (QmLong i = 0; i < count; ++i) {
            const char* sectionName = file.GetSectionName(i);
            if (!IsFormatSection(sectionName))
                continue;
            // Serves as the search key first and, when nothing is loaded under its name, becomes
            // the format to fill.
            QmFormatPointer format = std::make_shared<QmFormat>();
            format->SetName(FormatNameOf(sectionName));
            const QmLong index = FindExact(format);
            if (index >= 0) {
                held[static_cast<std::size_t>(index)] = true;
                if (bReload) {
                    QmFormat& loaded = *m_formats[index];
                    // The loaded type is passed with a null type section, so [FormatDataType]
                    // cannot change the type under those who hold the format.
                    loaded.Read(*file.GetSection(i), loaded.GetDataType(), caseSection,
                                editableSection, nullptr);
                }
                continue;
            }
            format->Read(*file.GetSection(i), m_defaultType, caseSection, editableSection,
                         typeSection);
            // Inserting moves the later formats up by one, so a flag goes into held at the same
            // position. Flags {true, false} for A and C become {true, true, false} once B is
            // inserted at 1.
            const QmLong position = m_formats.InsertElement(format);
            held.insert(held.begin() + position, true);
        }
        for (QmLong i = GetLoadedFormatCount() - 1; i >= 0; --i)
            if (!held[static_cast<std::size_t>(i)])
                UnloadFormat(i);
    }
    QM_CATCH("LoadAllFormats()", kClass)
}

// The checked access must come before the iterator arithmetic, which is undefined for an index out
// of range. Later formats move down by one.
void QmFormatDict::UnloadFormat(QmLong lIndex)
{
    QM_TRY
    {
        (void)m_formats[lIndex];  // the container's range check
        m_formats.erase(m_formats.begin() + lIndex);
    }
    QM_CATCH("UnloadFormat()", kClass)
}

// The list is built in a local string and swapped in last, so an exception leaves the caller's
// string unchanged.
void QmFormatDict::GetAllFormatNames(std::string& sNames) const
{
    QM_TRY
    {
        if (m_fileName.IsEmpty())
            GenerateException("Cannot call GetAllFormatNames() on a dictionary without a file",
                              kClass);
        QmIniFile file(m_fileName, false, true);
        std::string names;
        const QmLong count = file.GetNumSections();
        for (QmLong i = 0; i < count; ++i) {
            const char* sectionName = file.GetSectionName(i);
            if (!IsFormatSection(sectionName))
                continue;
            // Formats A and B give A, NUL, B, NUL, NUL; a file without formats gives two NULs. A
            // reader steps by length plus one and stops at the empty name.
            names += FormatNameOf(sectionName).GetCString();
            names += '\0';
        }
        if (names.empty())
            names += '\0';
        names += '\0';
        sNames.swap(names);
    }
    QM_CATCH("GetAllFormatNames()", kClass)
}
