/*
 * Keeps a growable byte stream in memory: chunk holds the bytes and position marks where the next
 * sequential Read or Write starts. Those two advance position, while ReadFrom and WriteTo take
 * their own offset and leave it alone. Both reads go through CopyOut, which limits the count to
 * the bytes present, and both writes go through GrowTo, which lengthens the chunk first. SetBlob,
 * the stream Read and Truncate set position back to 0 when they succeed.
 */
#include "foundation/QmBlob.h"

#include <cstring>

#include "foundation/QmException.h"
#include "foundation/io/QmIO.h"

namespace {

const char* const CLASS_NAME = "QmBlob";
// Longer reads of a stream into a blob are gathered piece by piece.
const QmLong DIRECT_READ_LIMIT = 1 << 20;
const char* const READ_MESSAGE =
    "Could not read %u bytes at position %u; only %u bytes in the buffer at that point";

}  // namespace

QmBlob::QmBlob(const void* bytes, QmULong length) : name("BLOB()")
{
    QM_TRY
    {
        chunk.ResizeChunk(length, true, 0);
        if (bytes && length > 0)
            std::memcpy(chunk.GetData(), bytes, length);
    }
    QM_CATCH("Constructor()", CLASS_NAME)
}

QmBlob::~QmBlob() = default;

void QmBlob::SetBlob(const void* bytes, QmLong length)
{
    QM_TRY
    {
        chunk.Resize(length);
        if (length > 0) {
            if (bytes)
                std::memmove(chunk.GetData(), bytes, static_cast<std::size_t>(length));
            else
                std::memset(chunk.GetData(), 0, static_cast<std::size_t>(length));
        }
        position = 0;
    }
    QM_CATCH("SetBlob()", CLASS_NAME)
}

void QmBlob::Read(QmInputStreamInterface& stream, QmLong length)
{
    QM_TRY
    {
        if (length < 0)
            chunk.Resize(length);  // refused, the bytes kept
        if (length <= DIRECT_READ_LIMIT) {
            // Up to and including 1 MiB the blob itself is resized before the bytes arrive, so
            // after a failed stream read it already has the new size.
            chunk.ResizeChunk(static_cast<QmULong>(length), false, 0);
            if (length > 0)
                stream.Read(chunk.GetData(), length, true);
        } else {
            // A length taken from damaged data must not size the blob before the bytes exist:
            // the bytes are gathered in growing pieces, so a short stream fails early, and the
            // blob keeps its bytes until the whole length has arrived.
            QmResizableChunk gathered;
            QmLong done = 0;
            while (done < length) {
                // After the first piece, each one is as long as everything read so far, so the
                // buffer grows to at most twice the bytes received. A length of 5 MiB is read as
                // 1, 1, 2 and 1 MiB.
                QmLong piece = done > 0 ? done : DIRECT_READ_LIMIT;
                if (piece > length - done)
                    piece = length - done;
                gathered.ResizeChunk(static_cast<QmULong>(done + piece), false, 0);
                stream.Read(gathered.GetData() + done, piece, true);
                done += piece;
            }
            chunk.Swap(gathered);
        }
        position = 0;
    }
    QM_CATCH("Read()", CLASS_NAME)
}

void QmBlob::Write(QmOutputStreamInterface& stream) const
{
    QM_TRY
    {
        stream.Write(chunk.GetData(), static_cast<QmLong>(chunk.GetSize()));
    }
    QM_CATCH("Write()", CLASS_NAME)
}

QmULong QmBlob::CopyOut(QmUInt64 at, void* buffer, QmLong count, bool bRequired)
{
    QmULong size = chunk.GetSize();
    // at is compared in 64 bits before it is narrowed, so an offset past the end gives 0 available
    // bytes. With 10 bytes held, at 8 and count 5 leave n at 2: the call returns 2, or raises if
    // bRequired before buffer is touched. A negative count asks for 0.
    QmULong available = at < size ? size - static_cast<QmULong>(at) : 0;
    QmULong asked = count > 0 ? static_cast<QmULong>(count) : 0;
    QmULong n = asked < available ? asked : available;
    if (bRequired && n != asked)
        GenerateException(READ_MESSAGE, CLASS_NAME, static_cast<unsigned>(asked),
                          static_cast<unsigned>(at), static_cast<unsigned>(n));
    if (n > 0)
        std::memcpy(buffer, chunk.GetData() + at, n);
    return n;
}

QmLong QmBlob::Read(void* buffer, QmLong count, bool bRequired)
{
    QmULong n = 0;
    QM_TRY
    {
        n = CopyOut(position, buffer, count, bRequired);
        position += n;
    }
    QM_CATCH("Read()", CLASS_NAME)
    return static_cast<QmLong>(n);
}

void QmBlob::GrowTo(QmUInt64 end)
{
    // The callers add in 64 bits, so position 4294967290 plus 10 bytes arrives as 4294967300 and
    // is refused here instead of wrapping to a small end.
    if (end > 0xFFFFFFFFull)
        GenerateException("QmResizableChunk only supports 32-bit offsets", CLASS_NAME);
    if (end > chunk.GetSize())
        chunk.ResizeChunk(static_cast<QmULong>(end), false, 0);
}

void QmBlob::Write(const void* buffer, QmLong count)
{
    QM_TRY
    {
        if (count <= 0)
            return;
        GrowTo(static_cast<QmUInt64>(position) + static_cast<QmUInt64>(count));
        std::memcpy(chunk.GetData() + position, buffer, static_cast<std::size_t>(count));
        position += static_cast<QmULong>(count);
    }
    QM_CATCH("Write()", CLASS_NAME)
}

QmIOInterface* QmBlob::Clone() const
{
    return new QmBlob(*this);
}

QmIOInterface* QmBlob::CreateOpened(const char*, int) const
{
    return new QmBlob();
}

const char* QmBlob::GetFileName() const
{
    return name.GetCString();
}

QmLong QmBlob::GetFileSize()
{
    return static_cast<QmLong>(chunk.GetSize());
}

QmUInt64 QmBlob::GetFileSize64()
{
    return chunk.GetSize();
}

bool QmBlob::GetIsEOF()
{
    return position >= chunk.GetSize();
}

// The flags are ignored. The lock is taken before the size is asked, so that size and bytes belong
// together, and the name changes only after the whole file was read.
void QmBlob::Open(const char* fileName, int)
{
    QM_TRY
    {
        QmIO file(fileName, QM_IO_READ | QM_IO_SHARE_READ | QM_IO_SHARE_WRITE);
        file.Lock(QM_READ_LOCK, 0, 0);
        QmLong size = file.GetFileSize();
        chunk.Resize(size);
        if (size > 0)
            file.Read(chunk.GetData(), size, true);
        file.UnLock(QM_READ_LOCK, 0, 0);
        name = "BLOB(";
        name += fileName;
        name += ")";
    }
    QM_CATCH("Open()", CLASS_NAME)
}

// An offset equal to the size is allowed and finds 0 bytes; one beyond it raises even when
// bRequired is false, whereas Read returns 0 there.
QmLong QmBlob::ReadFrom(QmUInt64 offset, void* buffer, QmLong count, bool bRequired)
{
    QmULong n = 0;
    QM_TRY
    {
        if (offset > chunk.GetSize())
            GenerateException("Offset is past the end of allocated memory", CLASS_NAME);
        n = CopyOut(offset, buffer, count, bRequired);
    }
    QM_CATCH("ReadFrom()", CLASS_NAME)
    return static_cast<QmLong>(n);
}

// Origins 0, 1 and 2 count from the start, the current position and the end. The magnitude is
// formed in unsigned arithmetic because negating -2147483648 as a signed value would overflow.
// With 10 bytes, offset -4 from the end gives 6, and -11 raises with position unchanged.
QmLong QmBlob::Seek(QmLong offset, int origin)
{
    QM_TRY
    {
        QmULong magnitude =
            offset < 0 ? 0u - static_cast<QmULong>(offset) : static_cast<QmULong>(offset);
        switch (origin) {
        case 0:
            if (offset < 0)
                GenerateException("Cannot seek to %d from the beginning of the chunk", CLASS_NAME,
                                  static_cast<int>(offset));
            position = magnitude;
            break;
        case 1:
            if (offset >= 0) {
                position += magnitude;
            } else {
                if (magnitude > position)
                    GenerateException(
                        "Cannot seek to %d from offset %u, before beginning of the chunk",
                        CLASS_NAME, static_cast<int>(offset), static_cast<unsigned>(position));
                position -= magnitude;
            }
            break;
        case 2:
            if (offset >= 0) {
                position = chunk.GetSize() + magnitude;
            } else {
                if (magnitude > chunk.GetSize())
                    GenerateException(
                        "Cannot seek to %d from end of the chunk, only %u bytes available",
                        CLASS_NAME, static_cast<int>(offset),
                        static_cast<unsigned>(chunk.GetSize()));
                position = chunk.GetSize() - magnitude;
            }
            break;
        default:
            GenerateException("Unknown offset type : %d", CLASS_NAME, origin);
        }
    }
    QM_CATCH("Seek()", CLASS_NAME)
    return static_cast<QmLong>(position);
}

// count is the number of bytes to remove, not the length to keep: 3 on a 10-byte blob leaves 7. A
// negative count changes no bytes and only resets position.
void QmBlob::Truncate(QmLong count)
{
    QM_TRY
    {
        if (count > 0)
            chunk.Resize(static_cast<QmLong>(chunk.GetSize()) - count);
        else if (count == 0)
            chunk.Resize(0);
        position = 0;
    }
    QM_CATCH("Truncate()", CLASS_NAME)
}

// offset is tested by itself before count is added, since a sum that wrapped in 64 bits would look
// small to GrowTo.
void QmBlob::WriteTo(QmUInt64 offset, const void* buffer, QmLong count)
{
    QM_TRY
    {
        if (offset > 0xFFFFFFFFull)
            GenerateException("QmResizableChunk only supports 32-bit offsets", CLASS_NAME);
        if (count <= 0)
            return;
        GrowTo(offset + static_cast<QmUInt64>(count));
        std::memcpy(chunk.GetData() + offset, buffer, static_cast<std::size_t>(count));
    }
    QM_CATCH("WriteTo()", CLASS_NAME)
}
