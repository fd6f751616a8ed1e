/*
 * Supplies what the stream interface can do without knowing the concrete class: 64-bit calls are
 * narrowed onto the 32-bit virtual ones, refusing what does not fit, and whole files are copied,
 * renamed, deleted or measured by name. A rename falls back on copying and then deleting; a copy
 * by name opens two QmIO objects, locks both and streams the bytes through one allocated block.
 * Failures leave as exceptions through the QM_TRY and QM_CATCH pairs, so a later step runs only
 * when the earlier ones succeeded.
 */
#include "foundation/io/QmIOInterface.h"

#include <algorithm>
#include <memory>
#include <string>

#include "foundation/QmException.h"
#include "foundation/QmMemory.h"
#include "foundation/QmNullProgress.h"
#include "foundation/QmProgressInterface.h"
#include "foundation/QmString.h"
#include "foundation/io/QmIO.h"
#include "foundation/io/QmIOSystem.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformSystem.h"

namespace {

const char kClass[] = "QmIOInterface";
// Unsigned like the lengths it is compared with, since std::min needs both arguments of one type.
const QmULong kBlockSize = 8192;

// The copy block, released on every exit.
struct CopyBlockBuffer {
    CopyBlockBuffer() : data(AllocateMemory(static_cast<QmLong>(kBlockSize))) {}
    ~CopyBlockBuffer() { FreeMemory(data); }
    // Copying is barred because two objects holding one pointer would free the block twice.
    CopyBlockBuffer(const CopyBlockBuffer&) = delete;
    CopyBlockBuffer& operator=(const CopyBlockBuffer&) = delete;
    char* data;
};

// A relative 64-bit seek distance as the 32-bit one Seek takes; a larger one is refused.
QmLong SeekDistance32(QmInt64 offset)
{
    // Both ends of the signed 32-bit range pass: 2147483647 goes through, 2147483648 is refused
    // before the cast could change it.
    if (offset < -2147483648LL || offset > 2147483647LL)
        GenerateNotImplementedError("This IO object does not support 64-bit files", kClass);
    return static_cast<QmLong>(offset);
}

}  // namespace

QmString& QmIOInterface::GetFileName(QmString& out) const
{
    out = GetFileName();
    return out;
}

// ---- defaults of the 64-bit operations ----

void QmIOInterface::Seek64Absolute(QmUInt64 offset)
{
    // Only the upper 32 bits are tested, so offsets up to 4294967295 pass; Seek receives the low
    // 32 bits as a signed value.
    QM_TRY
    {
        if ((offset >> 32) != 0)
            GenerateNotImplementedError("This IO object does not support 64-bit files", kClass);
        Seek(static_cast<QmLong>(static_cast<QmULong>(offset)), 0);
    }
    QM_CATCH("Seek64Absolute()", kClass)
}

QmInt64 QmIOInterface::Seek64FromCurrent(QmInt64 offset)
{
    QM_TRY
    {
        return Seek(SeekDistance32(offset), 1);
    }
    QM_CATCH("Seek64FromCurrent()", kClass)
}

QmInt64 QmIOInterface::Seek64FromEnd(QmInt64 offset)
{
    QM_TRY
    {
        return Seek(SeekDistance32(offset), 2);
    }
    QM_CATCH("Seek64FromEnd()", kClass)
}

QmInt64 QmIOInterface::Tell64() const
{
    return Tell();
}

void QmIOInterface::Truncate64()
{
    QM_TRY
    {
        Truncate(0);
    }
    QM_CATCH("Truncate64()", "QmIO")
}

void QmIOInterface::Truncate64(QmUInt64 count)
{
    // 0 returns early because Truncate(0) would empty the file, while a count here means bytes to
    // cut: Truncate64(100) removes the last 100.
    QM_TRY
    {
        if (count == 0)
            return;
        if (count > 2147483647ull)
            GenerateException("This IO object does not support 64-bit files", "QmIO");
        Truncate(static_cast<QmLong>(count));
    }
    QM_CATCH("Truncate64()", "QmIO")
}

// ---- whole-file operations ----

void QmIOInterface::CopyBlock(QmIOInterface& io, QmULong destination, QmULong source,
                              QmULong length)
{
    // pieces is one more than the number of whole blocks, to take in the remainder; 16384 bytes
    // give 3 passes, the last asking for 0 bytes. io has a single current position, so each pass
    // seeks before its read and again before its write, and the caller's position is not restored.
    QM_TRY
    {
        if (length == 0 || destination == source)
            return;
        io.Flush();
        CopyBlockBuffer block;
        QmULong pieces = length / kBlockSize + 1;
        // Overlapping ranges stay correct when the copy runs away from the destination.
        bool backwards = destination > source;
        QmULong from = backwards ? source + length : source;
        QmULong to = backwards ? destination + length : destination;
        QmULong remaining = length;
        for (QmULong i = 0; i < pieces; ++i) {
            QmULong n = std::min(remaining, kBlockSize);
            // Moving up, the last piece goes first, so no source byte is overwritten before it was
            // read: 10000 bytes from 0 to 4000 go as 8192 bytes from 1808 to 5808, then 1808 bytes
            // from 0 to 4000.
            if (backwards) {
                from -= n;
                to -= n;
            }
            io.Seek(static_cast<QmLong>(from), 0);
            QmLong got = io.Read(block.data, static_cast<QmLong>(n), false);
            io.Seek(static_cast<QmLong>(to), 0);
            if (got > 0)
                io.Write(block.data, got);  // only what was read
            if (!backwards) {
                from += n;
                to += n;
            }
            remaining -= n;
        }
    }
    QM_CATCH("CopyBlock()", kClass)
}

void QmIOInterface::CopyBlockToFile(QmIOInterface& source, QmIOInterface& destination,
                                    QmULong destinationOffset, QmULong sourceOffset, QmULong length,
                                    QmProgressInterface& progress)
{
    // Each file is positioned once and then runs on from its own current position, so source and
    // destination must be separate objects.
    QM_TRY
    {
        source.Flush();
        CopyBlockBuffer block;
        QmULong pieces = length / kBlockSize + 1;
        source.Seek(static_cast<QmLong>(sourceOffset), 0);
        destination.Seek(static_cast<QmLong>(destinationOffset), 0);
        QmProgressInterface::FormatText(progress, 256, "Copying files...");
        QmProgressInterface::FormatSubText(progress, 256, "\"%s\" --> \"%s\"", source.GetFileName(),
                                           destination.GetFileName());
        progress.SetMinimum(0);
        progress.SetMaximum(static_cast<QmLong>(pieces));
        QmULong remaining = length;
        for (QmULong i = 0; i < pieces; ++i) {
            QmULong n = std::min(remaining, kBlockSize);
            QmLong got = source.Read(block.data, static_cast<QmLong>(n), false);
            if (got > 0)
                destination.Write(block.data, got);  // only what was read
            progress.SetPosition(static_cast<QmLong>(i));
            // Asked after the piece is written, so a cancel leaves the bytes copied so far in
            // destination. Of 20000 bytes, stopping after the first piece reports 11808 remaining.
            bool bContinue = progress.GetContinue();
            remaining -= n;
            if (!bContinue)
                GenerateIOCanceledException("Block copy canceled; %d bytes remained to be copied",
                                            kClass, static_cast<int>(remaining));
        }
        progress.SetPosition(static_cast<QmLong>(pieces));
    }
    QM_CATCH("CopyBlockToFile()", kClass)
}

void QmIOInterface::Copy(const char* destination, const char* source, QmProgressInterface& progress)
{
    // The source is opened first, so a missing one fails before destination is created. The
    // destination opens without QM_IO_TRUNCATE and is emptied only once its write lock is held;
    // the size to copy is read under the source's read lock.
    QM_TRY
    {
        if (destination == nullptr || source == nullptr)
            GenerateException("Null pointer to filename", kClass);
        QmIO in(source, QM_IO_READ | QM_IO_SHARE_READ | QM_IO_SHARE_WRITE);
        // Emptying the destination first would destroy a source that is the same file.
        if (PlatformSameFile(destination, source))
            GenerateException("Cannot copy file \"%s\" onto itself", kClass, source);
        QmIO out(destination, QM_IO_WRITE | QM_IO_CREATE | QM_IO_SHARE_READ | QM_IO_SHARE_WRITE);
        in.Lock(QM_READ_LOCK, 0, 0);
        out.Lock(QM_WRITE_LOCK, 0, 0);
        out.Truncate(0);
        CopyBlockToFile(in, out, 0, 0, static_cast<QmULong>(in.GetFileSize()), progress);
        // Written out and closed while the lock still holds; a failed write is reported.
        out.Close();
        in.UnLock(QM_READ_LOCK, 0, 0);
        in.Close();
    }
    QM_CATCH("Copy()", kClass)
}

void QmIOInterface::Create(const char* name)
{
    // Closed explicitly because the destructor would swallow a failure that Close reports.
    QM_TRY
    {
        QmIO file(name, QM_IO_WRITE | QM_IO_CREATE | QM_IO_TRUNCATE);
        file.Close();
    }
    QM_CATCH("Create()", kClass)
}

void QmIOInterface::Delete(const char* name)
{
    QM_TRY
    {
        if (name == nullptr)
            GenerateException("Null pointer to filename", kClass);
        PlatformSetLastError(0);
        PlatformDeleteFile(name);  // a missing file is no error: only what still exists counts
        int err = PlatformLastError();
        if (Exists(name)) {
            // Exists may have changed the last error, so the one left by the deletion is put back
            // before the failure is raised.
            PlatformSetLastError(err);
            QmIOSystem::RaiseOpenFailure(name, "deleting");
        }
    }
    QM_CATCH("Delete()", kClass)
}

bool QmIOInterface::Exists(const char* name)
{
    return name != nullptr && PlatformFileExists(name);
}

QmLong QmIOInterface::GetFileSize(const char* name)
{
    QmUInt64 size = 0;
    // An unknown size and an empty file both give 0, so the result alone cannot tell them apart.
    if (name == nullptr || !PlatformFileSize(name, size))
        return 0;
    return static_cast<QmLong>(size);
}

const char* QmIOInterface::GetTempFileName(QmString& out, const char* directory, const char* prefix)
{
    // The returned text belongs to out and lasts only as long as out is neither changed nor
    // destroyed. The file exists on return, so removing it is left to the caller.
    QM_TRY
    {
        std::string dir;
        if (directory == nullptr) {
            if (!PlatformTempDirectory(dir))
                GenerateException("Could not get temporary path name -- WIN32 : %s", "QmIO",
                                  PlatformErrorText(PlatformLastError()).c_str());
        } else {
            dir = directory;
        }
        std::string name;
        if (!PlatformCreateTempFile(dir, prefix ? prefix : "", name))
            GenerateException("Could not get temporary file name -- WIN32 : %s", "QmIO",
                              PlatformErrorText(PlatformLastError()).c_str());
        out = name.c_str();
        return out.GetCString();
    }
    QM_CATCH("GetTempFileName", kClass)
}

void QmIOInterface::Rename(const char* destination, const char* source)
{
    // The source is deleted only after Copy has returned; a failed copy raises and leaves it in
    // place.
    QM_TRY
    {
        if (destination == nullptr || source == nullptr)
            GenerateException("Null pointer to filename", kClass);
        if (PlatformRenameFile(source, destination))
            return;
        Copy(destination, source, theNullProgress());
        Delete(source);
    }
    QM_CATCH("Rename()", kClass)
}
