#include "foundation/io/QmIO.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <typeinfo>

#include "foundation/QmException.h"
#include "foundation/QmMemory.h"
#include "foundation/io/QmIOSystem.h"
#include "platform/PlatformSystem.h"

namespace {

const char kClass[] = "QmIO";
const QmLong kDefaultBufferSize = 8000;
const QmLong kMaximumBufferSize = 1024000;
const QmUInt64 k32BitLimit = 4294967296ull;

std::string SystemText()
{
    std::string text = PlatformErrorText(PlatformLastError());
    if (text.size() > 1023)
        text.resize(1023);
    return text;
}

}  // namespace

QmIO::QmIO()
{
    SetBufferSize(kDefaultBufferSize);
}

QmIO::QmIO(const char* name, int flags)
{
    QM_TRY
    {
        SetBufferSize(kDefaultBufferSize);
        try {
            Open(name, flags);
        } catch (...) {
            // The destructor does not run for an object whose constructor failed.
            FreeMemory(m_pBuffer);
            m_pBuffer = nullptr;
            throw;
        }
    }
    QM_CATCH("Constructor(char * sFile...)", kClass)
}

QmIO::QmIO(const QmIO& other) : QmIOInterfaceWithLocking()
{
    QM_TRY
    {
        SetBufferSize(kDefaultBufferSize);
        try {
            Copy(other);
        } catch (...) {
            FreeMemory(m_pBuffer);
            m_pBuffer = nullptr;
            throw;
        }
    }
    QM_CATCH("Copy constructor()", kClass)
}

QmIO& QmIO::operator=(const QmIO& other)
{
    if (this != &other)
        Copy(other);
    return *this;
}

QmIO::~QmIO()
{
    try {
        Close();
    } catch (...) {
        // A destructor must not throw.
    }
    m_file.Close();
    FreeMemory(m_pBuffer);
}

void QmIO::Copy(const QmIO& other)
{
    QM_TRY
    {
        if (this == &other)
            return;
        Close();
        SetBufferSize(other.m_bufferSize);
        if (!other.m_name.IsEmpty()) {
            std::string name = other.m_name.GetCString();
            // The second open must not empty the file that the first one is using.
            Open(name.c_str(), other.m_openFlags & ~QM_IO_TRUNCATE);
            m_openFlags = other.m_openFlags;
            Seek(other.Tell(), 0);
        }
    }
    QM_CATCH("Copy()", kClass)
}

QmIOInterface* QmIO::Clone() const
{
    return new QmIO(*this);
}

QmIOInterface* QmIO::CreateOpened(const char* name, int flags) const
{
    return new QmIO(name, flags);
}

void QmIO::FlushBuffer(bool bRefill)
{
    if (!m_clean) {
        // Counted as clean even when the write fails, so a broken file is not written again and again.
        m_clean = true;
        // Standing at the buffer's start already (it was begun where the file's position was),
        // the write needs no seek.
        const bool bThere = m_fileAhead == 0;
        m_fileAhead = -1;
        std::int64_t written = -1;
        if (bThere || m_file.Seek(m_bufferOffset, 0) >= 0)
            written = m_file.Write(m_pBuffer, static_cast<std::size_t>(m_bufferedBytes));
        if (written < 0)
            GenerateException("Unable to write %ld bytes at offset %ld of file \"%s\"", kClass,
                              static_cast<long>(m_bufferedBytes), static_cast<long>(m_bufferOffset),
                              m_name.GetCString());
        if (written < m_bufferedBytes)
            GenerateException(
                "Only able to write %d bytes of %ld bytes at offset %ld of file \"%s\"", kClass,
                static_cast<int>(written), static_cast<long>(m_bufferedBytes),
                static_cast<long>(m_bufferOffset), m_name.GetCString());
        if (m_openFlags & QM_IO_APPEND) {
            // The system put the bytes at the end of the file, which may have moved since the
            // buffer was loaded: the buffer now covers the place where they landed.
            std::int64_t at = m_file.Tell();
            if (at >= written)
                m_bufferOffset = static_cast<QmLong>(at - written);
        }
        m_fileAhead = TracksFilePosition() ? m_bufferedBytes : -1;
    }
    if (bRefill) {
        m_fileAhead = -1;
        std::int64_t at = m_file.Tell();
        m_bufferOffset = static_cast<QmLong>(at < 0 ? 0 : at);
        std::int64_t got =
            at < 0 ? -1 : m_file.Read(m_pBuffer, static_cast<std::size_t>(m_bufferSize));
        m_positionInBuffer = 0;
        if (got < 0) {
            m_bufferedBytes = 0;
            GenerateException("Unable to read %ld bytes at offset %ld of file \"%s\"", kClass,
                              static_cast<long>(m_bufferSize), static_cast<long>(m_bufferOffset),
                              m_name.GetCString());
        }
        m_bufferedBytes = static_cast<QmLong>(got);
        m_bufferAtEnd = got == 0;
        m_fileAhead = TracksFilePosition() ? m_bufferedBytes : -1;
    }
}

void QmIO::Open(const char* name, int flags)
{
    QM_TRY
    {
        if (name == nullptr)
            GenerateException("Null pointer to filename", kClass);
        // Refused before the file still open is closed, which then stays open.
        int mode = QmIOSystem::MapOpenFlags(flags);
        int permission = QmIOSystem::MapOpenPermission(flags);
        std::string sName(name);  // name may be this object's own text, which Close clears
        Close();
        m_openFlags = flags;
        m_name = sName.c_str();
        if (!m_file.Open(sName.c_str(), mode, permission)) {
            int err = PlatformLastError();
            m_name.Clear();
            PlatformSetLastError(err);
            QmIOSystem::RaiseOpenFailure(sName.c_str(), "opening");
        }
        if (flags & QM_IO_APPEND)
            m_file.Seek(0, 2);
        if (m_pBuffer == nullptr)
            SetBufferSize(kDefaultBufferSize);
        m_clean = true;
        m_positionInBuffer = 0;
        m_bufferedBytes = 0;
        m_fileAhead = -1;
        SetUpBaseLock();
        try {
            FlushBuffer(true);
        } catch (...) {
            // A file that opens but cannot be read (a directory) is not left open.
            try {
                Close();
            } catch (...) {
            }
            throw;
        }
    }
    QM_CATCH("Open", kClass)
}

void QmIO::Close()
{
    QM_TRY
    {
        std::exception_ptr failure;
        // The buffer goes out while the locks still hold, so nobody who is granted a lock next
        // reads what this object had not yet written.
        if (m_file.IsOpen() && !m_clean) {
            try {
                FlushBuffer(false);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        try {
            ReleaseAllLocks();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        m_file.Close();
        m_name.Clear();
        m_clean = true;
        m_positionInBuffer = 0;
        m_bufferedBytes = 0;
        m_bufferOffset = 0;
        m_bufferAtEnd = false;
        m_fileAhead = -1;
        if (failure)
            std::rethrow_exception(failure);
    }
    QM_CATCH("Close()", kClass)
}

QmLong QmIO::Read(void* buffer, QmLong count, bool bRequired)
{
    QM_TRY
    {
        if (count <= 0)
            return 0;
        if (!(m_openFlags & QM_IO_READ))
            GenerateException("Attempt to read from a write-only file", kClass);
        if (m_positionInBuffer > m_bufferedBytes) {
            // The position lies behind the buffered bytes (a seek within a buffer being written):
            // load the buffer from there, so nothing outside it is ever read.
            QmLong target = Tell();
            FlushBuffer(false);
            m_fileAhead = -1;
            if (m_file.Seek(target, 0) < 0)
                GenerateException("Unable to read %ld bytes at offset %ld of file \"%s\"", kClass,
                                  static_cast<long>(m_bufferSize), static_cast<long>(target),
                                  m_name.GetCString());
            FlushBuffer(true);
        }
        char* out = static_cast<char*>(buffer);
        QmLong remaining = count;
        QmLong copied = 0;
        while (remaining > 0) {
            QmLong available = m_bufferedBytes - m_positionInBuffer;
            if (available <= 0) {
                // An exhausted buffer (also one that met the end of the file) is loaded again at
                // the current position, so bytes appended since then are found.
                FlushBuffer(true);
                if (m_bufferedBytes == 0)
                    break;
            } else if (available < remaining) {
                std::memcpy(out + copied, m_pBuffer + m_positionInBuffer,
                            static_cast<std::size_t>(available));
                copied += available;
                remaining -= available;
                m_positionInBuffer += available;
            } else {
                std::memcpy(out + copied, m_pBuffer + m_positionInBuffer,
                            static_cast<std::size_t>(remaining));
                m_positionInBuffer += remaining;
                copied += remaining;
                remaining = 0;
            }
        }
        if (remaining > 0 && bRequired)
            GenerateException("Unable to perform a required read at offset %ld of \"%s\"", kClass,
                              static_cast<long>(Tell()), m_name.GetCString());
        return copied;
    }
    QM_CATCH("Read", kClass)
}

void QmIO::Write(const void* buffer, QmLong count)
{
    QM_TRY
    {
        if (!(m_openFlags & QM_IO_WRITE))
            GenerateException("Attempt to write to a read-only file", kClass);
        if (count <= 0)
            return;
        // Bytes buffered for a closed file could never reach it.
        if (!m_file.IsOpen())
            GenerateException("Cannot write to an unopened file.", kClass);
        // In append mode every write lands at the end: only bytes being appended may sit in
        // the buffer, or the system would append the buffer's old bytes a second time. The end
        // is asked of the file, which another writer or WriteTo may have moved.
        if ((m_openFlags & QM_IO_APPEND) &&
            !(m_bufferAtEnd && m_positionInBuffer == m_bufferedBytes &&
              FileLength() == m_bufferOffset))
            Seek(0, 2);
        if (m_positionInBuffer > m_bufferedBytes) {
            // Fill the gap between the buffered bytes and the position with what the file holds
            // there (zeros past its end), as a write past the end of a file would.
            QmLong gap = m_positionInBuffer - m_bufferedBytes;
            std::int64_t got =
                m_file.ReadAt(static_cast<QmUInt64>(m_bufferOffset) + m_bufferedBytes,
                              m_pBuffer + m_bufferedBytes, static_cast<std::size_t>(gap));
            if (got < 0)
                got = 0;
            std::memset(m_pBuffer + m_bufferedBytes + got, 0, static_cast<std::size_t>(gap - got));
            m_bufferedBytes = m_positionInBuffer;
        }
        const char* in = static_cast<const char*>(buffer);
        QmLong remaining = count;
        while (remaining > 0) {
            m_clean = false;
            QmLong room = m_bufferSize - m_positionInBuffer;
            if (room > remaining) {
                std::memcpy(m_pBuffer + m_positionInBuffer, in,
                            static_cast<std::size_t>(remaining));
                m_positionInBuffer += remaining;
                if (m_positionInBuffer > m_bufferedBytes)
                    m_bufferedBytes = m_positionInBuffer;
                break;
            }
            std::memcpy(m_pBuffer + m_positionInBuffer, in, static_cast<std::size_t>(room));
            in += room;
            remaining -= room;
            m_positionInBuffer = m_bufferSize;
            m_bufferedBytes = m_bufferSize;
            FlushBuffer(true);
        }
    }
    QM_CATCH("Write()", kClass)
}

QmLong QmIO::Seek(QmLong offset, int origin)
{
    QM_TRY
    {
        QmInt64 target = 0;
        if (origin == 0)
            target = offset;
        else if (origin == 1)
            target = static_cast<QmInt64>(Tell()) + offset;
        else if (origin != 2)
            GenerateException("Invalid seek operation", kClass);
        if (origin != 2) {
            QmInt64 limit = m_clean ? m_bufferedBytes : m_bufferSize;
            if (m_bufferOffset <= target && target < static_cast<QmInt64>(m_bufferOffset) + limit) {
                m_positionInBuffer = static_cast<QmLong>(target - m_bufferOffset);
                return static_cast<QmLong>(target);
            }
            // Right behind a clean buffer is where the file's own position stands already: an
            // empty buffer starts there, and the next Read loads it.
            if (m_clean && TracksFilePosition() && m_file.IsOpen() &&
                m_fileAhead == m_bufferedBytes &&
                target == static_cast<QmInt64>(m_bufferOffset) + m_bufferedBytes) {
                m_bufferOffset = static_cast<QmLong>(target);
                m_positionInBuffer = 0;
                m_bufferedBytes = 0;
                m_bufferAtEnd = false;
                m_fileAhead = 0;
                return static_cast<QmLong>(target);
            }
        }
        if (!m_clean)
            FlushBuffer(false);
        m_fileAhead = -1;
        std::int64_t at = origin == 2 ? m_file.Seek(offset, 2) : m_file.Seek(target, 0);
        if (at < 0) {
            int err = PlatformLastError();
            std::string reason;
            if (PlatformErrorIs(err, PLATFORM_ERR_BAD_DESCRIPTOR))
                reason = "Bad file handle (" + std::to_string(m_file.Descriptor()) + ")";
            else if (PlatformErrorIs(err, PLATFORM_ERR_INVALID))
                reason = "Invalid argument";
            else if (PlatformErrorIs(err, PLATFORM_ERR_NOT_SEEKABLE))
                reason = "Illegal seek on device";
            else
                reason = "Unknown error";
            GenerateException("Error: %s, in repositioning file \"%s\" to byte %ld ", kClass,
                              reason.c_str(), m_name.GetCString(), static_cast<long>(offset));
        }
        FlushBuffer(true);
        return static_cast<QmLong>(at);
    }
    QM_CATCH("Seek()", kClass)
}

QmLong QmIO::Tell() const
{
    return m_bufferOffset + m_positionInBuffer;
}

QmLong QmIO::GetReadyBytes(const char*& pBytes)
{
    if (typeid(*this) != typeid(QmIO))
        return 0;
    return GetBytesAhead(pBytes);
}

// No call-path entry of its own, as ever: a failure reads as the write or seek that failed.
void QmIO::Flush()
{
    if (KeepsBufferAfterFlush()) {
        // What the buffer wrote out is the file's bytes now and the file's own position stands
        // right behind them: the buffer stays, so nothing is read again.
        if (!m_clean)
            FlushBuffer(false);
        return;
    }
    QmLong position = Tell();
    if (!m_clean)
        FlushBuffer(true);
    Seek(position, 0);
}

bool QmIO::TracksFilePosition() const
{
    // In append mode the system moves the position to the end on every write, and in text mode
    // the bytes read or written are not the bytes the position passes.
    return !(m_openFlags & (QM_IO_APPEND | QM_IO_TEXT));
}

bool QmIO::KeepsBufferAfterFlush() const
{
    // In append mode the system puts the bytes at the end, and in text mode the buffer's bytes
    // are not the file's; a position behind the buffered bytes is left to the reload.
    return !(m_openFlags & (QM_IO_APPEND | QM_IO_TEXT)) && m_positionInBuffer <= m_bufferedBytes;
}

const char* QmIO::GetFileName() const
{
    return m_name.GetCString();
}

QmLong QmIO::FileLength()
{
    QmUInt64 size = 0;
    if (!m_file.Size(size))
        return 0;
    return static_cast<QmLong>(size);
}

QmLong QmIO::GetFileSize()
{
    return FileLength();
}

QmUInt64 QmIO::GetFileSize64()
{
    QM_TRY
    {
        QmUInt64 size = 0;
        PlatformSetLastError(0);
        if (!m_file.Size(size))
            GenerateExceptionWithSystemError("Unable to get file size of file \"%s\" --", false,
                                             "QmIOInterface", m_name.GetCString());
        return size;
    }
    QM_CATCH("GetFileSize64()", kClass)
}

bool QmIO::GetIsEOF()
{
    if (!m_file.IsOpen())
        GenerateException("Cannot check for EOF on unopened file.", kClass);
    return Tell() >= FileLength();
}

bool QmIO::GetIsOpen() const
{
    return m_file.IsOpen();
}

int QmIO::GetOpenFlags() const
{
    return m_openFlags;
}

void QmIO::Truncate(QmLong count)
{
    QM_TRY
    {
        FlushBuffer(false);
        if (!(m_openFlags & QM_IO_WRITE))
            GenerateException("Attempt to truncate file \"%s\" without write permission.", kClass,
                              m_name.GetCString());
        m_fileAhead = -1;
        // The length is asked for without moving the descriptor, so that a refused count leaves
        // it behind the buffer, where the next refill reads.
        QmUInt64 end = 0;
        if (!m_file.Size(end))
            GenerateException("Win32 Error : %s", kClass, SystemText().c_str());
        QmLong length = static_cast<QmLong>(end);
        // A negative count would lengthen the file.
        if (count > length || count < 0)
            GenerateException("Attempt to truncate %d bytes from a file which is %d bytes long",
                              kClass, static_cast<int>(count), static_cast<int>(length));
        QmLong newLength = count > 0 ? length - count : 0;
        if (m_file.Seek(newLength, 0) < 0 || !m_file.SetLength(static_cast<QmUInt64>(newLength)))
            GenerateException("Win32 Error : %s", kClass, SystemText().c_str());
        // The descriptor now stands at the new end, not behind the buffer: drop the buffer and
        // load it again from the start, so a refill never reads from the wrong place.
        m_bufferOffset = 0;
        m_positionInBuffer = 0;
        m_bufferedBytes = 0;
        if (m_file.Seek(0, 0) < 0)
            GenerateException("Win32 Error : %s", kClass, SystemText().c_str());
        FlushBuffer(true);
    }
    QM_CATCH("Truncate()", kClass)
}

QmLong QmIO::PositionedRead(QmUInt64 offset, void* buffer, QmLong count, bool bRequired)
{
    QM_TRY
    {
        if (offset >= k32BitLimit)
            GenerateException("QmIO only supports 32-bit offsets", kClass);
        std::int64_t got = m_file.ReadAt(offset, buffer, static_cast<std::size_t>(count));
        if (got < 0)
            GenerateExceptionWithSystemError("Could not read %d bytes at %d in file \"%s\"", false,
                                             kClass, static_cast<int>(count),
                                             static_cast<int>(offset), m_name.GetCString());
        if (bRequired && got < count)
            GenerateException(
                "Unable to read %d bytes from position %d of file \"%s\"; file length is %d",
                kClass, static_cast<int>(count), static_cast<int>(offset), m_name.GetCString(),
                static_cast<int>(FileLength()));
        return static_cast<QmLong>(got);
    }
    QM_CATCH("PositionedRead()", kClass)
}

namespace {
// The parts of [offset, offset + count) in front of, inside and behind the buffer's range.
struct Split {
    QmUInt64 before, inside, after;
};

Split SplitRange(QmUInt64 offset, QmUInt64 count, QmUInt64 bufStart, QmUInt64 bufEnd)
{
    Split s{};
    QmUInt64 end = offset + count;
    s.before = offset < bufStart ? std::min(count, bufStart - offset) : 0;
    if (offset >= bufEnd)
        s.after = count;
    else if (end > bufEnd)
        s.after = end - bufEnd;
    if (s.before + s.after > count)  // an empty buffer counts as in front of the range
        s.after = count - s.before;
    s.inside = count - s.before - s.after;
    return s;
}
}  // namespace

QmLong QmIO::ReadFrom(QmUInt64 offset, void* buffer, QmLong count, bool bRequired)
{
    QM_TRY
    {
        if (offset >= k32BitLimit)
            GenerateException("QmIO only supports 32-bit offsets", kClass);
        if (count <= 0)
            return 0;
        QmUInt64 bufStart = static_cast<QmUInt64>(m_bufferOffset);
        QmUInt64 bufEnd = bufStart + static_cast<QmUInt64>(m_bufferedBytes);
        Split s = SplitRange(offset, static_cast<QmUInt64>(count), bufStart, bufEnd);
        char* out = static_cast<char*>(buffer);
        QmLong total =
            s.before > 0 ? PositionedRead(offset, out, static_cast<QmLong>(s.before), false) : 0;
        if (static_cast<QmUInt64>(total) < s.before && !m_clean) {
            // The file ends short of a buffer still to be written: the bytes in between are the
            // zeros the file gets when the buffer goes out.
            std::memset(out + total, 0, static_cast<std::size_t>(s.before) - total);
            total = static_cast<QmLong>(s.before);
        }
        if (static_cast<QmUInt64>(total) == s.before) {
            if (s.inside > 0) {
                QmUInt64 from = offset >= bufStart ? offset - bufStart : 0;
                std::memcpy(out + s.before, m_pBuffer + from, static_cast<std::size_t>(s.inside));
                total += static_cast<QmLong>(s.inside);
            }
            if (s.after > 0)
                total += PositionedRead(offset + s.before + s.inside, out + s.before + s.inside,
                                        static_cast<QmLong>(s.after), false);
        }
        if (bRequired && total < count)
            GenerateException(
                "Unable to read %d bytes from position %d of file \"%s\"; file length is %d",
                kClass, static_cast<int>(count), static_cast<int>(offset), m_name.GetCString(),
                static_cast<int>(FileLength()));
        return total;
    }
    QM_CATCH("ReadFrom()", kClass)
}

void QmIO::WriteTo(QmUInt64 offset, const void* buffer, QmLong count)
{
    QM_TRY
    {
        if (offset >= k32BitLimit)
            GenerateException("QmIO only supports 32-bit offsets", kClass);
        if (count <= 0)
            return;
        if (m_openFlags & QM_IO_APPEND) {
            WriteToInAppendMode(offset, buffer, count);
            return;
        }
        QmUInt64 bufStart = static_cast<QmUInt64>(m_bufferOffset);
        QmUInt64 bufEnd = bufStart + static_cast<QmUInt64>(m_bufferedBytes);
        Split s = SplitRange(offset, static_cast<QmUInt64>(count), bufStart, bufEnd);
        const char* in = static_cast<const char*>(buffer);
        std::int64_t wBefore =
            s.before > 0 ? m_file.WriteAt(offset, in, static_cast<std::size_t>(s.before)) : 0;
        if (s.inside > 0) {
            // Only a buffer that now holds bytes the file lacks needs writing out later.
            m_clean = false;
            std::memcpy(m_pBuffer + (offset + s.before - bufStart), in + s.before,
                        static_cast<std::size_t>(s.inside));
        }
        std::int64_t wAfter =
            s.after > 0 ? m_file.WriteAt(std::max(offset, bufEnd), in + s.before + s.inside,
                                         static_cast<std::size_t>(s.after))
                        : 0;
        std::int64_t total = std::max<std::int64_t>(wBefore, 0) +
                             static_cast<std::int64_t>(s.inside) +
                             std::max<std::int64_t>(wAfter, 0);
        if (total != count)
            GenerateExceptionWithSystemError(
                "Unable to write %d bytes at position %d of file \"%s\"", false, kClass,
                static_cast<int>(count), static_cast<int>(offset), m_name.GetCString());
    }
    QM_CATCH("WriteTo()", kClass)
}

void QmIO::WriteToInAppendMode(QmUInt64 offset, const void* buffer, QmLong count)
{
    // Whatever the buffer writes out is appended by the system, so it never holds bytes that
    // belong anywhere else: the bytes being appended go out first, the range goes straight to
    // the file, and the buffer's copy of it is kept in step without being written again.
    if (!m_clean)
        FlushBuffer(false);
    std::int64_t written = m_file.WriteAt(offset, buffer, static_cast<std::size_t>(count));
    QmUInt64 bufStart = static_cast<QmUInt64>(m_bufferOffset);
    QmUInt64 bufEnd = bufStart + static_cast<QmUInt64>(m_bufferedBytes);
    Split s = SplitRange(offset, static_cast<QmUInt64>(count), bufStart, bufEnd);
    if (s.inside > 0)
        std::memcpy(m_pBuffer + (offset + s.before - bufStart),
                    static_cast<const char*>(buffer) + s.before,
                    static_cast<std::size_t>(s.inside));
    if (written != count)
        GenerateExceptionWithSystemError("Unable to write %d bytes at position %d of file \"%s\"",
                                         false, kClass, static_cast<int>(count),
                                         static_cast<int>(offset), m_name.GetCString());
}

void QmIO::SetBufferSize(QmLong size)
{
    QM_TRY
    {
        size = std::max(std::min(size, kMaximumBufferSize), kDefaultBufferSize);
        if (m_pBuffer == nullptr) {
            m_pBuffer = AllocateMemory(size);
            m_bufferSize = size;
            return;
        }
        if (size == m_bufferSize)
            return;
        char* pNew = AllocateMemory(size);
        try {
            if (size > m_bufferSize) {
                if (m_file.IsOpen())
                    FlushBuffer(false);
                std::memcpy(pNew, m_pBuffer, static_cast<std::size_t>(m_bufferSize));
                FreeMemory(m_pBuffer);
                m_pBuffer = pNew;
                m_bufferSize = size;
                return;
            }
            if (m_file.IsOpen())
                FlushBuffer(false);
            QmLong position = Tell();
            FreeMemory(m_pBuffer);
            m_pBuffer = pNew;
            pNew = nullptr;
            m_bufferSize = size;
            if (m_file.IsOpen()) {
                m_bufferOffset = position;
                m_positionInBuffer = 0;
                m_bufferedBytes = 0;
                m_fileAhead = -1;
                std::int64_t got = m_file.Seek(position, 0) < 0
                                       ? -1
                                       : m_file.Read(m_pBuffer, static_cast<std::size_t>(size));
                if (got < 0)
                    GenerateException("Unable to read %ld bytes at offset %ld of file \"%s\"",
                                      kClass, static_cast<long>(size), static_cast<long>(position),
                                      m_name.GetCString());
                m_bufferedBytes = static_cast<QmLong>(got);
                m_bufferAtEnd = got == 0;
                m_fileAhead = TracksFilePosition() ? m_bufferedBytes : -1;
            } else {
                m_positionInBuffer = std::min(m_positionInBuffer, size);
                m_bufferedBytes = std::min(m_bufferedBytes, size);
            }
        } catch (...) {
            FreeMemory(pNew);
            throw;
        }
    }
    QM_CATCH("SetBufferSize()", kClass)
}

QmIOLock* QmIO::NewLock(int kind, QmUInt64 offset, QmUInt64 length)
{
    // The file was opened for writing exactly when its flags ask for it.
    return new QmOSLock(m_file.Descriptor(), kind, offset, length,
                        (m_openFlags & QM_IO_WRITE) ? QmOSLock::ACCESS_READ_WRITE
                                                    : QmOSLock::ACCESS_READ_ONLY);
}
