/*
 * Manages a heap block through a data pointer and a size that change together: an empty chunk has
 * a null pointer and size 0. Construction and assignment go through ResizeChunk, which calls
 * Resize for the storage and then sets bytes, so allocation and its failure are handled in Resize
 * alone. Pointers handed out earlier may dangle after a resize, because the block can move.
 */
#include "foundation/QmResizableChunk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/QmException.h"
#include "foundation/QmMemory.h"

QmResizableChunk::QmResizableChunk()
{
    ResizeChunk(0, true, 0);
}

QmResizableChunk::QmResizableChunk(QmULong size)
{
    ResizeChunk(size, true, 0);
}

QmResizableChunk::QmResizableChunk(QmULong size, char fill)
{
    ResizeChunk(size, true, fill);
}

QmResizableChunk::QmResizableChunk(const QmResizableChunk& other)
{
    *this = other;
}

QmResizableChunk::~QmResizableChunk()
{
    std::free(m_data);
    m_data = nullptr;
    m_size = 0;
}

QmResizableChunk* QmResizableChunk::Clone() const
{
    return new QmResizableChunk(*this);
}

QmResizableChunk& QmResizableChunk::operator=(const QmResizableChunk& other)
{
    if (this != &other) {
        // Resizing comes before copying, so running out of memory raises while this chunk still
        // has its old contents.
        ResizeChunk(other.m_size, false, 0);
        if (m_size)
            std::memcpy(m_data, other.m_data, m_size);
    }
    return *this;
}

void QmResizableChunk::Resize(QmLong newSize)
{
    QM_TRY
    {
        if (newSize >= 0 && static_cast<QmULong>(newSize) == m_size)
            return;
        if (newSize < 0)
            GenerateException("lNewSize, value %d, must be non-negative.", "QmResizableChunk",
                              static_cast<int>(newSize));
        if (newSize == 0) {
            // Zero is handled apart because realloc with size 0 may return null, which would look
            // like a failed allocation.
            std::free(m_data);
            m_data = nullptr;
            m_size = 0;
            return;
        }
        void* bytes = std::realloc(m_data, static_cast<std::size_t>(newSize));
        if (!bytes) {
            ReleaseMemoryReserve();
            // The text is built on the stack, since the heap has just refused a request. The
            // members are still untouched here, and a failed realloc leaves the old block valid.
            char message[128];
            std::snprintf(message, sizeof message,
                          "Could not reallocate chunk - tried to allocate %d bytes.",
                          static_cast<int>(newSize));
            throw QmMemoryException(message);
        }
        m_data = static_cast<char*>(bytes);
        m_size = static_cast<QmULong>(newSize);
    }
    QM_CATCH("Resize()", "QmResizableChunk")
}

// The old size is read before Resize overwrites it; it marks where the grown bytes begin. Going
// from 4 to 10 bytes without fillAll sets bytes 4 to 9, and shrinking sets none.
void QmResizableChunk::ResizeChunk(QmULong newSize, bool fillAll, char fill)
{
    QM_TRY
    {
        const QmULong oldSize = m_size;
        Resize(static_cast<QmLong>(newSize));
        if (newSize == 0)
            return;
        if (fillAll)
            std::memset(m_data, fill, newSize);
        else if (newSize > oldSize)
            std::memset(m_data + oldSize, fill, newSize - oldSize);
    }
    QM_CATCH("ResizeChunk()", "QmResizableChunk")
}

void QmResizableChunk::CopyFromChunk(const QmResizableChunk& source, QmULong count,
                                     QmULong sourceOffset, QmULong targetOffset)
{
    // Offsets past either chunk copy nothing rather than touch bytes outside it.
    if (sourceOffset >= source.m_size)
        return;
    // With 10 source bytes, offset 6 and count 9, n is 4. Writing those at offset 3 of a 5-byte
    // target grows it to 7.
    QmULong n = source.m_size - sourceOffset;
    if (count < n)
        n = count;
    // An offset equal to the size passes and appends.
    if (n == 0 || targetOffset > m_size)
        return;
    if (m_size - targetOffset < n) {
        // Growing may move the source's bytes when source is this chunk: resize first, then copy.
        ResizeChunk(targetOffset + n, false, 0);
    }
    std::memmove(m_data + targetOffset, source.m_data + sourceOffset, n);
}

void QmResizableChunk::CheckEmpty(bool mustBeEmpty) const
{
    if (mustBeEmpty && m_size != 0)
        GenerateException("chunk must be empty", "QmResizableChunk");
    if (!mustBeEmpty && m_size == 0)
        GenerateException("chunk must not be empty", "QmResizableChunk");
}

// Only pointers and sizes move, so this cannot fail; QmSet builds new bytes in a work chunk and
// swaps them in when complete.
void QmResizableChunk::Swap(QmResizableChunk& other) noexcept
{
    char* data = m_data;
    m_data = other.m_data;
    other.m_data = data;
    const QmULong size = m_size;
    m_size = other.m_size;
    other.m_size = size;
}

const char* QmResizableChunk::AsConstPtrAtOffset(QmULong offset) const
{
    return CheckedPtrAtOffset(offset, "AsPtrAtOffset<char>()");
}

// An empty chunk rejects even offset 0.
char* QmResizableChunk::CheckedPtrAtOffset(QmULong offset, const char* method) const
{
    QM_TRY
    {
        const QmLong signedOffset = static_cast<QmLong>(offset);
        if (signedOffset < 0 || offset >= m_size)
            GenerateException("index (value=%d) is out of range [%d, %d]", "QmResizableChunk",
                              static_cast<int>(signedOffset), 0, static_cast<int>(m_size));
        return m_data + offset;
    }
    QM_CATCH(method, "QmResizableChunk")
}
