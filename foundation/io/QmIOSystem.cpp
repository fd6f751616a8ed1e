/*
 * Keeps the capability word that the lock code reads, and turns open flags and open failures into
 * platform modes, permissions and exceptions. SetOSCapabilities has to run before files are
 * locked, because a word of 0 sends locks down the 32-bit path.
 */
#include "foundation/io/QmIOSystem.h"

#include <string>

#include "foundation/QmException.h"
#include "foundation/io/QmIOInterface.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformSystem.h"

namespace {
// Written once by the library start-up, before any file is locked.
int gOSCapabilities = 0;
}  // namespace

// The version text does not influence the word; getting it at all is the test. On failure the word
// keeps its previous value.
void QmIOSystem::SetOSCapabilities()
{
    QM_TRY
    {
        std::string version;
        if (!PlatformOSVersion(version))
            GenerateExceptionWithSystemError("Could not retrieve OS version -- ", false,
                                             "QmIOSystem");
        // Every supported system offers waiting, shared and exclusive locks over 64-bit ranges.
        gOSCapabilities = 7;
    }
    QM_CATCH("SetOSCapabilities()", "QmIOSystem")
}

int QmIOSystem::GetOSCapabilities()
{
    return gOSCapabilities;
}

void QmIOSystem::SetOSCapabilityWord(int word)
{
    gOSCapabilities = word;
}

int QmIOSystem::MapOpenFlags(int flags)
{
    flags &= 0xFF;
    int mode = (flags & QM_IO_TEXT) ? PlatformFile::MODE_TEXT : 0;
    // Write is tested first, so read and write together give MODE_WRITE without MODE_READ. Create,
    // truncate and append have no effect without QM_IO_WRITE.
    if (flags & QM_IO_WRITE) {
        mode |= PlatformFile::MODE_WRITE;
        if (flags & QM_IO_CREATE)
            mode |= PlatformFile::MODE_CREATE;
        if (flags & QM_IO_TRUNCATE)
            mode |= PlatformFile::MODE_TRUNCATE;
        if (flags & QM_IO_APPEND)
            mode |= PlatformFile::MODE_APPEND;
    } else if (flags & QM_IO_READ) {
        mode |= PlatformFile::MODE_READ;
    } else {
        GenerateException("Invalid file flags", "QmIO");
    }
    return mode;
}

int QmIOSystem::MapOpenPermission(int flags)
{
    if (flags & QM_IO_WRITE)
        return PlatformFile::PERMIT_READ | PlatformFile::PERMIT_WRITE;
    if (flags & QM_IO_READ)
        return PlatformFile::PERMIT_READ;
    // OpenFile does not get here, since MapOpenFlags has already raised for flags with neither
    // read nor write.
    return 0;
}

void QmIOSystem::RaiseOpenFailure(const char* name, const char* operation)
{
    // Fetched before anything else, because later calls could replace the platform's last error.
    // Codes not matched below keep the text "Unknown error.".
    int err = PlatformLastError();
    const char* reason = "Unknown error.";
    if (PlatformErrorIs(err, PLATFORM_ERR_NOT_FOUND))
        reason = "No such file or directory.";
    else if (PlatformErrorIs(err, PLATFORM_ERR_TOO_MANY_FILES))
        reason = "Too many open files.";
    else if (PlatformErrorIs(err, PLATFORM_ERR_ACCESS))
        reason = "Permission denied.";
    else if (PlatformErrorIs(err, PLATFORM_ERR_INVALID))
        reason = "Invalid access code.";
    // Built as text: a name is never a format.
    std::string message = std::string("Error in ") + (operation ? operation : "") + " file '" +
                          (name ? name : "") + "'.  " + reason;
    throw QmFileOpenFailedException(message.c_str());
}
