// An owned, resizable block of bytes whose offset access rejects positions outside it: the storage
// of strings, byte streams, record-number sets and record buffers. The bytes come from the run
// time's heap (malloc/realloc/free), not from AllocateMemory; an empty chunk holds no bytes and a
// null data pointer. Copies duplicate the bytes.
#pragma once

#include "foundation/QmTypes.h"

class QmResizableChunk {
public:
    QmResizableChunk();
    // size bytes, all 0.
    explicit QmResizableChunk(QmULong size);
    // size bytes, all fill.
    QmResizableChunk(QmULong size, char fill);
    QmResizableChunk(const QmResizableChunk& other);
    virtual ~QmResizableChunk();
    // A new heap copy, owned by the caller.
    virtual QmResizableChunk* Clone() const;

    QmResizableChunk& operator=(const QmResizableChunk& other);

    // Keeps the first min(old, new) bytes; grown bytes are not set; 0 frees the bytes. A negative
    // size raises; when memory runs out the chunk keeps its bytes and QmMemoryException is raised.
    void Resize(QmLong newSize);
    // Resize, then fill every byte (fillAll) or only the grown bytes.
    void ResizeChunk(QmULong newSize, bool fillAll, char fill);
    // Copies min(count, source size - sourceOffset) bytes from source at sourceOffset to this chunk
    // at targetOffset, growing this chunk when needed. The ranges may overlap.
    void CopyFromChunk(const QmResizableChunk& source, QmULong count, QmULong sourceOffset,
                       QmULong targetOffset);
    // Raises "chunk must be empty" / "chunk must not be empty".
    void CheckEmpty(bool mustBeEmpty) const;
    char* GetData() const { return m_data; }
    QmULong GetSize() const { return m_size; }
    // Exchanges bytes and sizes with another chunk.
    void Swap(QmResizableChunk& other) noexcept;

    // A pointer to the byte at offset; offsets outside 0..size-1 raise
    // "index (value=%d) is out of range [%d, %d]". Instances: char, unsigned char, void.
    template <class T>
    T* AsPtrAtOffset(QmULong offset);
    const char* AsConstPtrAtOffset(QmULong offset) const;

private:
    char* CheckedPtrAtOffset(QmULong offset, const char* method) const;

    char* m_data = nullptr;
    QmULong m_size = 0;
};

template <>
inline char* QmResizableChunk::AsPtrAtOffset<char>(QmULong offset)
{
    return CheckedPtrAtOffset(offset, "AsPtrAtOffset<char>()");
}

template <>
inline unsigned char* QmResizableChunk::AsPtrAtOffset<unsigned char>(QmULong offset)
{
    return reinterpret_cast<unsigned char*>(
        CheckedPtrAtOffset(offset, "AsPtrAtOffset<unsigned char>()"));
}

template <>
inline void* QmResizableChunk::AsPtrAtOffset<void>(QmULong offset)
{
    return CheckedPtrAtOffset(offset, "AsPtrAtOffset<void>()");
}
