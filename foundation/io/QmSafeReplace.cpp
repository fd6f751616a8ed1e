#include "foundation/io/QmSafeReplace.h"

#include "foundation/QmException.h"
#include "foundation/QmFileName.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformSystem.h"

namespace {

const char kClass[] = "QmSafeReplace";

// Gives newFile target's permission bits and writes it through; a missing target leaves the
// bits newFile was created with.
void PrepareNewFile(const char* newFile, const char* target)
{
    QM_TRY
    {
        unsigned int bits = 0;
        if (PlatformGetPermissions(target, bits)) {
            if (!PlatformSetPermissions(newFile, bits))
                GenerateExceptionWithSystemError(
                    "Could not give \"%s\" the permissions of \"%s\" -- ", false, kClass, newFile,
                    target);
        } else if (!PlatformErrorIs(PlatformLastError(), PLATFORM_ERR_NOT_FOUND)) {
            GenerateExceptionWithSystemError("Could not read the permissions of \"%s\" -- ", false,
                                             kClass, target);
        }
        // After the permissions, so that the sync covers them as well as the data.
        if (!PlatformSyncFile(newFile))
            GenerateExceptionWithSystemError("Could not sync file \"%s\" -- ", false, kClass,
                                             newFile);
    }
    QM_CATCH("PrepareNewFile()", kClass)
}

}  // namespace

void QmSafeReplace(const char* newFile, const char* target)
{
    QM_TRY
    {
        if (newFile == nullptr || target == nullptr)
            GenerateException("Null pointer to filename", kClass);
        // Deleting the new file after a failure would then delete the old one.
        if (PlatformSameFile(newFile, target))
            GenerateException("Cannot replace \"%s\" by itself", kClass, target);
        try {
            PrepareNewFile(newFile, target);
            if (!PlatformRenameFile(newFile, target))
                GenerateExceptionWithSystemError("Could not rename \"%s\" to \"%s\" -- ", false,
                                                 kClass, newFile, target);
        } catch (...) {
            // The old file is untouched; the new one would only be left behind.
            int err = PlatformLastError();
            PlatformDeleteFile(newFile);
            PlatformSetLastError(err);
            throw;
        }
        QmFileName name(target);
        if (!PlatformSyncDirectory(name.GetLocation()))
            GenerateExceptionWithSystemError(
                "Replaced \"%s\", but could not sync its directory -- ", false, kClass, target);
    }
    QM_CATCH("QmSafeReplace()", kClass)
}
