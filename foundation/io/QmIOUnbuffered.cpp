/*
 * Passes file work to a PlatformFile and raises exceptions for failed opens, reads and writes. The
 * constructors that take a file, both forms of Open and Copy lead to OpenFile, which closes the
 * previous file, records the new flags and name and prepares the inherited locking. The flags then
 * decide whether Read and the truncations may go ahead and which access a new lock is told of.
 * Flags and name outlive Close, so Copy can open the file of a closed object. Read, Write and the
 * seeks share the platform file's position, and a truncation moves that position and ends the file
 * there.
 */
#include "foundation/io/QmIOUnbuffered.h"

#include "foundation/QmException.h"
#include "foundation/io/QmIOLock.h"
#include "foundation/io/QmIOSystem.h"
#include "platform/PlatformSystem.h"

namespace {

const char* const CLASS_NAME = "QmIOUnbuffered";

// True up to 0xFFFFFFFF; 0x100000000 shifts down to 1 and is refused. Callers test only the
// starting offset, so a transfer may begin below the limit and run past it.
bool FitsIn32Bits(QmUInt64 offset)
{
    return (offset >> 32) == 0;
}

}  // namespace

QmIOUnbuffered::QmIOUnbuffered() = default;

QmIOUnbuffered::QmIOUnbuffered(const char* name, int flags)
{
    QM_TRY
    {
        Open(name, flags);
    }
    QM_CATCH("Constructor(char * sFile...)", CLASS_NAME)
}

// The base is default-constructed rather than copied, so the new object starts without the other's
// locks.
QmIOUnbuffered::QmIOUnbuffered(const QmIOUnbuffered& other) : QmIOInterfaceWithLocking()
{
    QM_TRY
    {
        Copy(other);
    }
    QM_CATCH("Copy constructor()", CLASS_NAME)
}

QmIOUnbuffered& QmIOUnbuffered::operator=(const QmIOUnbuffered& other)
{
    if (this != &other)
        Copy(other);
    return *this;
}

// An exception that left a destructor would end the process, so a failure to release the locks is
// dropped here.
QmIOUnbuffered::~QmIOUnbuffered()
{
    try {
        Close();
    } catch (...) {
    }
    m_file.Close();
}

// The object's own file is closed before the other's is opened, so a failed open leaves this
// object closed. If the other has a name but is closed, its file is opened all the same and only
// the position is not carried over. If the other was never given a name, this object just ends up
// closed.
void QmIOUnbuffered::Copy(const QmIOUnbuffered& other)
{
    QM_TRY
    {
        if (this == &other)
            return;
        Close();
        if (!other.m_name.IsEmpty()) {
            // The second open must not empty the file that the first one is using.
            Open(other.m_name.GetCString(), other.m_openFlags & ~QM_IO_TRUNCATE);
            // Puts back the truncate flag that was masked for the open, so that GetOpenFlags
            // answers the same for both objects.
            m_openFlags = other.m_openFlags;
            // Comes after the open because an append open has moved the position to the end; the
            // other's own position has to win.
            if (other.GetIsOpen())
                Seek64Absolute(static_cast<QmUInt64>(other.Tell64()));
        }
    }
    QM_CATCH("Copy()", CLASS_NAME)
}

// The caller owns the returned object, which has an open file of its own.
QmIOInterface* QmIOUnbuffered::Clone() const
{
    return new QmIOUnbuffered(*this);
}

QmIOInterface* QmIOUnbuffered::CreateOpened(const char* name, int flags) const
{
    return new QmIOUnbuffered(name, flags);
}

void QmIOUnbuffered::Open(const char* name, int flags)
{
    QM_TRY
    {
        OpenFile(name, flags, false, 0);
    }
    QM_CATCH("Open", CLASS_NAME)
}

void QmIOUnbuffered::Open(const char* name, int flags, unsigned int createBits)
{
    QM_TRY
    {
        OpenFile(name, flags, true, createBits);
    }
    QM_CATCH("Open", CLASS_NAME)
}

void QmIOUnbuffered::OpenFile(const char* name, int flags, bool bWithBits, unsigned int createBits)
{
    if (!name)
        GenerateException("Null pointer to filename", CLASS_NAME);
    // The null test and the flag mapping come before any change: a null name or flags with neither
    // read nor write raise while the file already open, its flags and its locks are still as they
    // were.
    int mode = QmIOSystem::MapOpenFlags(flags);
    int permission = QmIOSystem::MapOpenPermission(flags);
    m_openFlags = flags;
    Close();
    m_name = name;
    const bool bOpened = bWithBits ? m_file.Open(name, mode, permission, createBits)
                                   : m_file.Open(name, mode, permission);
    if (!bOpened)
        QmIOSystem::RaiseOpenFailure(name, "opening");
    // Origin 2 counts from the end of the file, so the first Write after an append open adds to
    // what is there.
    if (flags & QM_IO_APPEND)
        m_file.Seek(0, 2);
    // By now the descriptor and flags that NewLock reads belong to the new file.
    SetUpBaseLock();
}

void QmIOUnbuffered::Close()
{
    QM_TRY
    {
        try {
            // The locks work on the descriptor without owning it, so they must be released while
            // it is still open.
            ReleaseAllLocks();
        } catch (...) {
            // A failed release must not leave the file open; it is closed first and the error then
            // goes on to the caller.
            m_file.Close();
            throw;
        }
        m_file.Close();
    }
    QM_CATCH("Close()", CLASS_NAME)
}

const char* QmIOUnbuffered::GetFileName() const
{
    return m_name.GetCString();
}

// Answers 0 when the size cannot be read, which looks the same as an empty file, and narrows the
// size to QmLong. GetFileSize64 gives the full value and raises on failure.
QmLong QmIOUnbuffered::GetFileSize()
{
    QmUInt64 size = 0;
    if (!m_file.Size(size))
        return 0;
    return static_cast<QmLong>(size);
}

bool QmIOUnbuffered::GetStamp(PlatformFile::Stamp& stamp) const
{
    QM_TRY
    {
        return m_file.GetStamp(stamp);
    }
    QM_CATCH("GetStamp()", CLASS_NAME)
}

bool QmIOUnbuffered::StampsShowEveryChange() const
{
    QM_TRY
    {
        return m_file.StampsShowEveryChange();
    }
    QM_CATCH("StampsShowEveryChange()", CLASS_NAME)
}

// The system's last error is cleared before the call so that a failure cannot be reported with the
// text of an earlier one.
QmUInt64 QmIOUnbuffered::GetFileSize64()
{
    QmUInt64 size = 0;
    QM_TRY
    {
        PlatformSetLastError(0);
        if (!m_file.Size(size))
            GenerateExceptionWithSystemError("Unable to get file size of file \"%s\" --", false,
                                             "QmIOUnbufferedInterface", m_name.GetCString());
    }
    QM_CATCH("GetFileSize64()", CLASS_NAME)
    return size;
}

bool QmIOUnbuffered::GetIsEOF()
{
    if (!GetIsOpen())
        GenerateException("Cannot check for EOF on unopened file.", CLASS_NAME);
    QmUInt64 size = 0;
    if (!m_file.Size(size))
        size = 0;
    // In a 10-byte file position 9 is not the end, while 10 and anything beyond are. An empty
    // file, or one whose size cannot be read, is at its end at once, before any read.
    return static_cast<QmUInt64>(m_file.Tell()) >= size;
}

bool QmIOUnbuffered::GetIsOpen() const
{
    return m_file.IsOpen();
}

int QmIOUnbuffered::GetOpenFlags() const
{
    return m_openFlags;
}

// With 40 bytes left, asking for 100 returns 40 when bRequired is false and raises when it is
// true. A count of 0 or less reads nothing and returns 0, but the file must still have been opened
// with QM_IO_READ.
QmLong QmIOUnbuffered::Read(void* buffer, QmLong count, bool bRequired)
{
    QmLong n = 0;
    QM_TRY
    {
        if (!(m_openFlags & QM_IO_READ))
            GenerateException("Attempt to read from a write-only file", CLASS_NAME);
        std::int64_t got = count > 0 ? m_file.Read(buffer, static_cast<std::size_t>(count)) : 0;
        if (got < 0 || (bRequired && got < count))
            GenerateException("Unable to read %d bytes from \"%s\"", CLASS_NAME,
                              static_cast<int>(count), m_name.GetCString());
        n = static_cast<QmLong>(got);
    }
    QM_CATCH("Read", CLASS_NAME)
    return n;
}

// A count of 0 or less returns before the platform file is touched, so it succeeds even on a
// closed file.
void QmIOUnbuffered::Write(const void* buffer, QmLong count)
{
    QM_TRY
    {
        if (count <= 0)
            return;
        std::int64_t written = m_file.Write(buffer, static_cast<std::size_t>(count));
        if (written < 0)
            GenerateException("Could not write %d bytes to \"%s\"", CLASS_NAME,
                              static_cast<int>(count), m_name.GetCString());
        // A short write is a failure, never a success.
        if (written < count)
            GenerateException("Only wrote %d bytes out of %d to file \"%s\"", CLASS_NAME,
                              static_cast<int>(written), static_cast<int>(count),
                              m_name.GetCString());
    }
    QM_CATCH("Write()", CLASS_NAME)
}

// The origin is 0 for the start, 1 for the current position and 2 for the end, as in the 64-bit
// seeks. The returned position is narrowed to QmLong; Tell64 gives all of it.
QmLong QmIOUnbuffered::Seek(QmLong offset, int origin)
{
    std::int64_t position = 0;
    QM_TRY
    {
        position = m_file.Seek(offset, origin);
        if (position < 0)
            GenerateException("Could not seek", CLASS_NAME);
    }
    QM_CATCH("Seek()", CLASS_NAME)
    return static_cast<QmLong>(position);
}

QmLong QmIOUnbuffered::Tell() const
{
    return static_cast<QmLong>(m_file.Tell());
}

QmInt64 QmIOUnbuffered::Tell64() const
{
    return m_file.Tell();
}

// The last parameter serves only the failure message, which prints its low 32 bits: 0x100000005
// appears as 5. For a relative seek it is the distance asked for, not the byte aimed at.
void QmIOUnbuffered::MoveFilePointer(QmInt64 offset, int origin, QmUInt64 reported)
{
    if (m_file.Seek(offset, origin) < 0)
        GenerateExceptionWithSystemError("Unable to position file pointer of \"%s\" to byte %d",
                                         false, CLASS_NAME, m_name.GetCString(),
                                         static_cast<int>(static_cast<QmUInt>(reported)));
}

void QmIOUnbuffered::Seek64Absolute(QmUInt64 offset)
{
    QM_TRY
    {
        MoveFilePointer(static_cast<QmInt64>(offset), 0, offset);
    }
    QM_CATCH("Seek64Absolute()", CLASS_NAME)
}

QmInt64 QmIOUnbuffered::Seek64FromCurrent(QmInt64 offset)
{
    QM_TRY
    {
        MoveFilePointer(offset, 1, static_cast<QmUInt64>(offset));
    }
    QM_CATCH("Seek64FromCurrent()", CLASS_NAME)
    return Tell64();
}

// A negative offset lies before the end: -10 in a 100-byte file moves to 90, and 90 is returned.
QmInt64 QmIOUnbuffered::Seek64FromEnd(QmInt64 offset)
{
    QM_TRY
    {
        MoveFilePointer(offset, 2, static_cast<QmUInt64>(offset));
    }
    QM_CATCH("Seek64FromEnd()", CLASS_NAME)
    return Tell64();
}

// The caller must have moved the position to the wanted length first. A negative position is
// caught before the cast, which would turn it into an enormous length.
void QmIOUnbuffered::EndFileHere(const char* className)
{
    std::int64_t position = m_file.Tell();
    if (position < 0 || !m_file.SetLength(static_cast<std::uint64_t>(position)))
        GenerateException("Win32 Error : %s", className,
                          PlatformErrorText(PlatformLastError()).c_str());
}

void QmIOUnbuffered::CheckFilePointer() const
{
    // Positioned access needs no file pointer here; a closed file is the one that has none.
    if (!m_file.IsOpen())
        GenerateException("Unable to get current file pointer for \"%s\"", CLASS_NAME,
                          m_name.GetCString());
}

// The count is the number of bytes to cut from the end, not the length to keep: 30 off a 100-byte
// file leaves 70. A count of 0 is a special case that empties the file, unlike Truncate64(0),
// which cuts nothing. The position is 0 afterwards.
void QmIOUnbuffered::Truncate(QmLong count)
{
    QM_TRY
    {
        if (!(m_openFlags & QM_IO_WRITE))
            GenerateException("Attempt to truncate file \"%s\" without write permission.",
                              CLASS_NAME, m_name.GetCString());
        QmUInt64 length = 0;
        m_file.Size(length);
        // A negative count would empty the file.
        if (count < 0 || static_cast<QmUInt64>(count) > length)
            GenerateException("Attempt to truncate %d bytes from a file which is %d bytes long",
                              CLASS_NAME, static_cast<int>(count), static_cast<int>(length));
        QmUInt64 newLength = count > 0 ? length - static_cast<QmUInt64>(count) : 0;
        if (m_file.Seek(static_cast<std::int64_t>(newLength), 0) < 0)
            GenerateException("Win32 Error : %s", CLASS_NAME,
                              PlatformErrorText(PlatformLastError()).c_str());
        EndFileHere(CLASS_NAME);
        Seek(0, 0);
    }
    QM_CATCH("Truncate()", CLASS_NAME)
}

// Empties the file and leaves the position at 0.
void QmIOUnbuffered::Truncate64()
{
    QM_TRY
    {
        if (!(m_openFlags & QM_IO_WRITE))
            GenerateException("Attempt to truncate file \"%s\" without write permission.", "QmIO",
                              m_name.GetCString());
        Seek64Absolute(0);
        EndFileHere("QmIO");
    }
    QM_CATCH("Truncate64()", "QmIO")
}

// Cutting 30 from 100 bytes seeks to 70 and ends the file there; the position stays at the new end
// instead of returning to 0. Refusing a count above the length first keeps the seek from aiming
// before the start of the file.
void QmIOUnbuffered::Truncate64(QmUInt64 count)
{
    QM_TRY
    {
        if (!(m_openFlags & QM_IO_WRITE))
            GenerateException("Attempt to truncate file \"%s\" without write permission.", "QmIO",
                              m_name.GetCString());
        QmUInt64 length = GetFileSize64();
        if (length < count)
            GenerateException("Attempt to truncate %d bytes from a file which is %d bytes long",
                              "QmIO", static_cast<int>(count), static_cast<int>(length));
        Seek64FromEnd(-static_cast<QmInt64>(count));
        EndFileHere("QmIO");
    }
    QM_CATCH("Truncate64()", "QmIO")
}

// Asking for 50 bytes at offset 80 of a 100-byte file returns 20, or raises if bRequired is set.
// The offset and the open file are checked before the count, so even an empty read raises on a
// closed file.
QmLong QmIOUnbuffered::ReadFrom(QmUInt64 offset, void* buffer, QmLong count, bool bRequired)
{
    QmLong n = 0;
    QM_TRY
    {
        if (!FitsIn32Bits(offset))
            GenerateException("QmIOUnbuffered only supports 32-bit offsets", CLASS_NAME);
        CheckFilePointer();
        std::int64_t got =
            count > 0 ? m_file.ReadAt(offset, buffer, static_cast<std::size_t>(count)) : 0;
        if (got < 0)
            GenerateExceptionWithSystemError("Could not read %d bytes at %d in file \"%s\"", false,
                                             CLASS_NAME, static_cast<int>(count),
                                             static_cast<int>(offset), m_name.GetCString());
        n = static_cast<QmLong>(got);
        if (bRequired && n < count)
            GenerateException(
                "Unable to read %d bytes from position %d of file \"%s\"; file length is %d",
                CLASS_NAME, static_cast<int>(count), static_cast<int>(offset), m_name.GetCString(),
                static_cast<int>(GetFileSize()));
    }
    QM_CATCH("ReadFrom()", CLASS_NAME)
    return n;
}

// Unlike Write, this raises for a closed file or an offset over 32 bits even when there is nothing
// to write.
void QmIOUnbuffered::WriteTo(QmUInt64 offset, const void* buffer, QmLong count)
{
    QM_TRY
    {
        if (!FitsIn32Bits(offset))
            GenerateException("QmIOUnbuffered only supports 32-bit offsets", CLASS_NAME);
        CheckFilePointer();
        if (count <= 0)
            return;
        std::int64_t written = m_file.WriteAt(offset, buffer, static_cast<std::size_t>(count));
        if (written < 0)
            GenerateExceptionWithSystemError("Could not write %d bytes to %d in file \"%s\"", false,
                                             CLASS_NAME, static_cast<int>(count),
                                             static_cast<int>(offset), m_name.GetCString());
        if (written < count)
            GenerateException("Only wrote %d bytes out of %d to file \"%s\"", CLASS_NAME,
                              static_cast<int>(written), static_cast<int>(count),
                              m_name.GetCString());
    }
    QM_CATCH("WriteTo()", CLASS_NAME)
}

// The lock is returned not yet held and keeps the present descriptor, so it does not follow the
// object to a file opened later.
QmIOLock* QmIOUnbuffered::NewLock(int kind, QmUInt64 offset, QmUInt64 length)
{
    // The file was opened for writing exactly when its flags ask for it.
    return new QmOSLock(m_file.Descriptor(), kind, offset, length,
                        (m_openFlags & QM_IO_WRITE) ? QmOSLock::ACCESS_READ_WRITE
                                                    : QmOSLock::ACCESS_READ_ONLY);
}
