/*
 * Splits a path into drive, directory, file name and extension, and joins them again on request.
 * Set makes the path full, cuts the extension and then the name off its end, and leaves the rest
 * to SplitLocation, which SetLocation shares. The part setters normalise what they store: a
 * directory ends with a separator and an extension starts with a dot, so the getters can simply
 * concatenate. The getters share one scratch text, so a returned pointer holds only until the next
 * getter call on the same object.
 */
#include "foundation/QmFileName.h"

#include <cstring>
#include <string>

#include "foundation/QmException.h"
#include "platform/PlatformPath.h"

namespace {
const char* const kClass = "QmFileName";
const char kSeparator = '/';
}  // namespace

QmFileName::QmFileName(const char* sPath)
{
    QM_TRY
    {
        if (sPath != nullptr) {
            Set(sPath);
        }
    }
    QM_CATCH("Constructor", kClass)
}

QmFileName::QmFileName(const QmFileName& rhs)
{
    QM_TRY
    {
        Copy(rhs);
    }
    QM_CATCH("Copy Constructor", kClass)
}

QmFileName& QmFileName::operator=(const QmFileName& rhs)
{
    QM_TRY
    {
        if (this != &rhs) {
            Copy(rhs);
        }
    }
    QM_CATCH("Assignment operator", kClass)
    return *this;
}

QmFileName::~QmFileName() {}

// Goes through the setters, which leave already normalised parts unchanged. The scratch text is
// not copied.
void QmFileName::Copy(const QmFileName& rhs)
{
    QM_TRY
    {
        SetDrive(rhs.drive.GetCString());
        SetDirectory(rhs.directory.GetCString());
        SetFileName(rhs.fileName.GetCString());
        SetExtension(rhs.extension.GetCString());
    }
    QM_CATCH("Copy", "QmFilename")
}

// Tells Set that a dot lies in a folder name rather than before an extension: one of these
// characters after the dot rules an extension out.
bool QmFileName::IsInvalidPathChar(char c)
{
    return c == '"' || c == '/' || c == ':' || c == '<' || c == '>' || c == '\\' || c == '|';
}

// For a full path "/data/in/report.txt" the extension is ".txt", the name "report" and the
// location "/data/in/". An empty path skips the lookup and empties the parts; null raises.
void QmFileName::Set(const char* sPath)
{
    QM_TRY
    {
        if (sPath == nullptr) {
            GenerateException("Null pointer", kClass);
        }
        std::string full;
        if (*sPath != '\0' && !PlatformPath::FullPathName(sPath, full)) {
            // false puts the system's error text behind the message, after the dashes.
            GenerateExceptionWithSystemError("Could not get full path name -- ", false, kClass);
        }
        QmString text(full.c_str());
        text.Deblank();

        // Extension: from the last dot, unless a character after it can only belong to a path.
        QmString sExtension;
        long lDot = text.Find('.', 0, true);
        if (lDot >= 0) {
            const char* p = text.GetCString() + lDot + 1;
            bool bFolder = false;
            for (; *p != '\0'; ++p) {
                if (IsInvalidPathChar(*p)) {
                    bFolder = true;
                    break;
                }
            }
            if (!bFolder) {
                sExtension = text.GetCString() + lDot;
                // The extension is cut off first, so what follows the last separator is the bare
                // name.
                text.Truncate(static_cast<unsigned long>(lDot));
            }
        }
        SetExtension(sExtension.GetCString());

        // File name: after the last separator, which stays with the location.
        long lSlash = text.Find(kSeparator, 0, true);
        if (lSlash >= 0) {
            SetFileName(text.GetCString() + lSlash + 1);
            text.Truncate(static_cast<unsigned long>(lSlash + 1));
        } else {
            SetFileName(text.GetCString());
            text.Clear();
        }
        SplitLocation(text);
    }
    QM_CATCH("Set()", kClass)
}

// For "//srv/share/dir/" the server ends at 5, the search resumes at 8 and finds 11, so the drive
// is "//srv/share" and the directory "/dir/". A location starting with three separators is plain
// directory. It has no handler of its own, so failures carry the entry of Set() or SetLocation().
void QmFileName::SplitLocation(const QmString& sRest)
{
    // No drive letters here. A location that begins with exactly two separators names a server
    // and a share, which together are the drive; any other location is all directory.
    const char* p = sRest.GetCString();
    QmULong lLength = sRest.GetLength();
    QmLong lDriveEnd = 0;
    if (lLength >= 2 && p[0] == kSeparator && p[1] == kSeparator &&
        (lLength == 2 || p[2] != kSeparator)) {
        QmLong lServerEnd = sRest.Find(kSeparator, 2, false);
        if (lServerEnd < 0) {
            GenerateException("Invalid UNC name", kClass);
        }
        // A share name has at least two characters; the search never starts past the end.
        QmULong lFrom = QmULong(lServerEnd) + 3;
        // The share must be closed by a separator: "//srv/" has length 6, below the start of 8,
        // and is refused.
        lDriveEnd = lFrom <= lLength ? sRest.Find(kSeparator, lFrom, false) : -1;
        if (lDriveEnd < 0) {
            GenerateException("Invalid UNC name", kClass);
        }
    }
    // Both refusals come before this point, so they leave the stored drive and directory
    // untouched.
    QmString sDrive(sRest.GetSubstring(0, lDriveEnd));
    QmString sDirectory(sRest.GetSubstring(QmULong(lDriveEnd), -1));
    SetDrive(sDrive.GetCString());
    SetDirectory(sDirectory.GetCString());
}

// Replaces drive and directory only; file name and extension stay. The argument is copied first,
// so it may be a pointer from GetLocation.
void QmFileName::SetLocation(const char* sLocation)
{
    QM_TRY
    {
        if (sLocation == nullptr) {
            GenerateException("Null pointer", kClass);
        }
        QmString text(sLocation);
        text.Deblank();
        SplitLocation(text);
    }
    QM_CATCH("SetLocation()", kClass)
}

// "C" is stored as "C:", while "C:", an empty text and a server name such as "//srv/share" stay as
// given.
void QmFileName::SetDrive(const char* sDrive)
{
    QM_TRY
    {
        if (sDrive == nullptr) {
            GenerateException("Null parameter", kClass);
        }
        drive = sDrive;
        size_t n = std::strlen(sDrive);
        bool bServer = n >= 2 && sDrive[0] == kSeparator && sDrive[1] == kSeparator;
        if (n > 0 && !bServer && sDrive[n - 1] != ':') {
            drive << ':';
        }
    }
    QM_CATCH("SetDrive()", kClass)
}

void QmFileName::SetDirectory(const char* sDirectory)
{
    QM_TRY
    {
        if (sDirectory == nullptr) {
            GenerateException("Null parameter", kClass);
        }
        directory = sDirectory;
        size_t n = std::strlen(sDirectory);
        if (n > 0 && sDirectory[n - 1] != kSeparator) {
            directory << kSeparator;
        }
    }
    QM_CATCH("SetDirectory()", kClass)
}

void QmFileName::SetFileName(const char* sFileName)
{
    QM_TRY
    {
        if (sFileName == nullptr) {
            GenerateException("Null parameter", kClass);
        }
        fileName = sFileName;
    }
    QM_CATCH("SetFileName()", kClass)
}

// "txt" and ".txt" both give ".txt"; an empty text means no extension and adds no dot.
void QmFileName::SetExtension(const char* sExtension)
{
    QM_TRY
    {
        if (sExtension == nullptr) {
            GenerateException("Null parameter", kClass);
        }
        extension.Clear();
        if (*sExtension != '\0' && *sExtension != '.') {
            extension << '.';
        }
        extension << sExtension;
    }
    QM_CATCH("SetExtension()", kClass)
}

const char* QmFileName::GetFullPath() const
{
    scratch.Clear();
    scratch << drive << directory << fileName << extension;
    return scratch.GetCString();
}

const char* QmFileName::GetLocation() const
{
    scratch.Clear();
    scratch << drive << directory;
    return scratch.GetCString();
}

const char* QmFileName::GetCompleteFileName() const
{
    scratch.Clear();
    scratch << fileName << extension;
    return scratch.GetCString();
}

void QmFileName::ConvertToAbsolutePath()
{
    QM_TRY
    {
        QmString sPath(GetFullPath());
        std::string full;
        if (!PlatformPath::FullPathName(sPath.GetCString(), full)) {
            GenerateExceptionWithSystemError("Could not convert \"%s\" into an absolute name -- ",
                                             false, kClass, sPath.GetCString());
        }
        Set(full.c_str());
    }
    QM_CATCH("ConvertToAbsolutePath()", kClass)
}
