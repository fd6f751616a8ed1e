/*
 * Reads and rewrites an INI file through one open handle and a list of sections kept in header
 * order. SetName opens the file, then LoadSectionNames makes one section per header; a body is
 * read later, when GetSection meets a section that is not loaded and the file is scanned again for
 * its header. The scans share the file position and go through SeekToNextSection, which stops
 * before a header so that the caller reads that line itself. Write builds the new text in a
 * temporary file with the same handle, copies it over the INI file and opens that again.
 */
#include "foundation/QmIniFile.h"

#include <memory>

#include "foundation/QmException.h"
#include "foundation/QmFileName.h"
#include "foundation/QmNullProgress.h"
#include "foundation/io/QmIOInterface.h"

namespace {

const char* const kClass = "QmIniFile";

char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Compares without regard to case; n < 0 compares whole texts, else at most n characters.
bool EqualNoCase(const char* a, const char* b, long n)
{
    // With n of 4, "[NETWORK]" and "[Net" match on their first four characters; a text that ends
    // sooner differs at its terminator.
    for (long i = 0; n < 0 || i < n; ++i) {
        char ca = Upper(a[i]);
        if (ca != Upper(b[i]))
            return false;
        if (ca == '\0')
            return true;
    }
    return true;
}

bool IsHeader(const QmString& line)
{
    unsigned long n = line.GetLength();
    return n > 0 && line.GetCharAt(0) == '[' && line.GetCharAt(n - 1) == ']';
}

// Holds the shared whole-file lock while a file is read; released on every path.
class ReadLockGuard {
public:
    explicit ReadLockGuard(QmIO& file) : m_file(file)
    {
        m_file.Lock(QM_READ_LOCK, 0, 0);
        // The buffer may hold bytes read before the lock (opening fills it); a seek from the end
        // always drops it, so what is read from here on is what the lock protects.
        try {
            QmLong lPosition = m_file.Tell();
            m_file.Seek(0, 2);
            m_file.Seek(lPosition, 0);
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the lock is
            // given back here.
            Release();
            throw;
        }
    }
    ~ReadLockGuard() { Release(); }
    ReadLockGuard(const ReadLockGuard&) = delete;
    ReadLockGuard& operator=(const ReadLockGuard&) = delete;

private:
    void Release()
    {
        try {
            m_file.UnLock(QM_READ_LOCK, 0, 0);
        } catch (...) {
        }
    }

    QmIO& m_file;
};

}  // namespace

QmIniFile::QmIniFile() : hasFullName(false) {}

QmIniFile::QmIniFile(const char* sFileName, bool bLoadAllSections, bool bCreateIfMissing,
                     int iOpenFlags)
    : hasFullName(false)
{
    QM_TRY
    {
        SetName(sFileName, bCreateIfMissing, iOpenFlags);
        LoadSectionNames(bLoadAllSections);
    }
    QM_CATCH("Constructor()", kClass)
}

QmIniFile::~QmIniFile()
{
    try {
        file.Close();
    } catch (...) {
    }
}

// Null counts as "". The path is made absolute before it is kept, so a later change of the current
// directory does not send Write to another place.
void QmIniFile::SetName(const char* sFileName, bool bCreateIfMissing, int iOpenFlags)
{
    QM_TRY
    {
        const char* sGiven = sFileName != nullptr ? sFileName : "";
        QmFileName name(sGiven);
        fullName = name.GetFullPath();
        hasFullName = true;
        if (!QmIOInterface::Exists(fullName.GetCString())) {
            if (!bCreateIfMissing) {
                GenerateFileException("\"%s\" does not exist.", kClass, sGiven, sGiven);
            }
            // The default open flags hold no create flag, so the file has to exist before Open.
            QmIOInterface::Create(fullName.GetCString());
        }
        file.Open(fullName.GetCString(), iOpenFlags);
    }
    QM_CATCH("SetName()", kClass)
}

// Appends from the current file position on and clears nothing. Sections are pushed directly, not
// through AddSection, which refuses duplicates: two equal headers must give two entries, or the
// list would lose step with the file.
void QmIniFile::LoadSectionNames(bool bLoadAllSections)
{
    QM_TRY
    {
        ReadLockGuard lock(file);
        QmString line;
        while (SeekToNextSection()) {
            file.ReadLine(line);
            line.Deblank();
            std::unique_ptr<QmIniSection> pSection(new QmIniSection(line.GetCString()));
            if (bLoadAllSections) {
                pSection->LoadSection(file);
            }
            sections.push_back(pSection.get());
            pSection.release();
        }
    }
    QM_CATCH("LoadSectionNames()", kClass)
}

QmLong QmIniFile::GetNumSections() const
{
    QM_TRY
    {
        return QmLong(sections.size());
    }
    QM_CATCH("GetNumSections()", kClass)
}

QmIniSection* QmIniFile::GetSection(const char* sSectionName)
{
    QM_TRY
    {
        if (sSectionName == nullptr || *sSectionName == '\0') {
            return nullptr;
        }
        QmLong lIndex = GetSectionIndex(sSectionName, 0, false);
        if (lIndex < 0) {
            return AddSection(sSectionName);
        }
        return GetSection(lIndex);
    }
    QM_CATCH("GetSection(char *sSectionName)", kClass)
}

QmIniSection* QmIniFile::GetSection(QmLong lIndex)
{
    QM_TRY
    {
        QmIniSection* pSection = sections[lIndex];
        if (pSection->GetIsLoaded()) {
            return pSection;
        }
        if (!hasFullName) {
            GenerateException("Cannot load section %ld without a file", kClass, long(lIndex));
        }
        LoadSection(pSection);
        return pSection;
    }
    QM_CATCH("GetSection(long lIndex)", kClass)
}

QmLong QmIniFile::GetSectionIndex(const char* sName, QmLong lFirstIndex, bool bPrefix) const
{
    QM_TRY
    {
        if (sName == nullptr) {
            return -1;
        }
        QmString search;
        if (sName[0] == '[') {
            // In prefix mode "Net" and "[Net]" both become "[Net", which also finds "[Network]";
            // otherwise the closing bracket stays and "Net" finds only "[Net]", in whatever case.
            search = sName;
            if (bPrefix && search.EndsWith(']')) {
                search.Truncate(search.GetLength() - 1);
            }
        } else {
            search << "[" << sName;
            if (!bPrefix) {
                search << "]";
            }
        }
        long n = bPrefix ? long(search.GetLength()) : -1;
        QmLong lCount = QmLong(sections.size());
        for (QmLong i = lFirstIndex < 0 ? 0 : lFirstIndex; i < lCount; ++i) {
            const char* sSection = sections.at(size_t(i))->GetName();
            if (sSection != nullptr && EqualNoCase(sSection, search.GetCString(), n)) {
                return i;
            }
        }
        return -1;
    }
    QM_CATCH("GetSectionIndex()", kClass)
}

const char* QmIniFile::GetSectionName(QmLong lIndex) const
{
    QM_TRY
    {
        return sections[lIndex]->GetName();
    }
    QM_CATCH("GetSectionName()", kClass)
}

// A duplicate is refused before the push, so the caller still owns pSection after that exception.
// Marking the section loaded keeps GetSection from looking in the file for a header that need not
// be there.
void QmIniFile::AddSection(QmIniSection* pSection)
{
    QM_TRY
    {
        if (pSection == nullptr) {
            return;
        }
        if (GetSectionIndex(pSection->GetName(), 0, false) >= 0) {
            GenerateException("Section already exists.", kClass);
        }
        sections.push_back(pSection);
        pSection->SetIsLoaded(true);
    }
    QM_CATCH("AddSection(QmIniSection *pSection)", kClass)
}

// Holds the section until the pointer overload has accepted it; a duplicate name throws there and
// the section is freed.
QmIniSection* QmIniFile::AddSection(const char* sSectionName)
{
    QM_TRY
    {
        std::unique_ptr<QmIniSection> pSection(new QmIniSection(sSectionName));
        AddSection(pSection.get());
        return pSection.release();
    }
    QM_CATCH("AddSection(char *sSectionName)", kClass)
}

void QmIniFile::LoadSection(QmIniSection* pSection)
{
    QM_TRY
    {
        if (pSection == nullptr || pSection->GetName() == nullptr) {
            return;
        }
        // Sections stand in the order of their headers, so a section with the same name as
        // earlier ones owns the header after as many equal headers.
        long lSkip = 0;
        for (size_t i = 0; i < sections.size() && sections.at(i) != pSection; ++i) {
            const char* sOther = sections.at(i)->GetName();
            if (sOther != nullptr && QmString(sOther) == pSection->GetName()) {
                ++lSkip;
            }
        }
        file.Seek(0, 0);
        ReadLockGuard lock(file);
        QmString line;
        while (SeekToNextSection()) {
            file.ReadLine(line);
            line.Deblank();
            // With two "[A]" headers the second section starts with lSkip 1: the first header
            // fails the test and lowers it to 0, the second passes. Other names leave the count
            // alone.
            if (line == pSection->GetName() && lSkip-- == 0) {
                pSection->LoadSection(file);
                break;
            }
        }
    }
    QM_CATCH("LoadSection()", kClass)
}

// Loads in one pass what GetSection would fetch with one scan per section. i moves only when the
// header just read is that of section i, so list and file stay in step; a loaded section is not
// read again but still counted. Sections added in memory stand last and do not hold up the others.
void QmIniFile::LoadUnLoadedSections()
{
    QM_TRY
    {
        size_t n = sections.size();
        ReadLockGuard lock(file);
        file.Seek(0, 0);
        size_t i = 0;
        QmString line;
        while (i < n && SeekToNextSection()) {
            file.ReadLine(line);
            line.Deblank();
            QmIniSection* pSection = sections.at(i);
            const char* sName = pSection->GetName();
            if (sName != nullptr && line == sName) {
                if (!pSection->GetIsLoaded()) {
                    pSection->LoadSection(file);
                }
                ++i;
            }
        }
    }
    QM_CATCH("LoadUnLoadedSections()", kClass)
}

// Starts at the current position, so a file standing on a header finds that same header: the
// caller has to read the line before asking again, or its loop would not advance. Returns false at
// the end of the file.
bool QmIniFile::SeekToNextSection()
{
    QM_TRY
    {
        if (!hasFullName) {
            GenerateException("Cannot find section without a file", kClass);
        }
        QmString line;
        QmLong lPosition = file.Tell();
        while (file.ReadLine(line) != 0) {
            line.Deblank();
            if (IsHeader(line)) {
                file.Seek(lPosition, 0);
                return true;
            }
            lPosition = file.Tell();
        }
        return false;
    }
    QM_CATCH("SeekToNextSection()", kClass)
}

void QmIniFile::Write(bool bLoadUnloaded, int iReopenFlags)
{
    QM_TRY
    {
        // Without a name there is nowhere to copy the new text to; fail before anything moves.
        if (!hasFullName || fullName.IsEmpty()) {
            GenerateException("Cannot write without a file", kClass);
        }
        QmString sTemp;
        QmIOInterface::GetTempFileName(sTemp, nullptr, nullptr);
        bool bOnTemp = false;
        try {
            size_t n = sections.size();
            if (bLoadUnloaded) {
                // An unloaded section has no lines and would write nothing, so its text has to be
                // fetched while the handle is still on the INI file.
                LoadUnLoadedSections();
            }
            file.Close();
            // Set before Open, so that the cleanup also covers a failing Open. If loading fails
            // earlier, it is still false and the handle stays on the INI file.
            bOnTemp = true;
            file.Open(sTemp.GetCString(), QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE);
            for (size_t i = 0; i < n; ++i) {
                sections.at(i)->Write(file);
            }
            // Closing finishes the temporary text before Copy reads it by name. That file is
            // deleted only after Copy has returned, so until then the new text also exists outside
            // the INI file.
            file.Close();
        } catch (...) {
            // The INI file is untouched so far; the half-written copy is of no use.
            try {
                if (bOnTemp) {
                    file.Close();
                }
                QmIOInterface::Delete(sTemp.GetCString());
            } catch (...) {
            }
            throw;
        }
        QmIOInterface::Copy(fullName.GetCString(), sTemp.GetCString(), theNullProgress());
        QmIOInterface::Delete(sTemp.GetCString());
        file.Open(fullName.GetCString(), iReopenFlags);
    }
    QM_CATCH("Write()", kClass)
}
