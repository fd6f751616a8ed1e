// One entry of a BLOB storage file's descriptor table (records/QmBlobFile.h). A BLOB's id is its
// descriptor's 1-based position in the table. Four signed 32-bit words, in file order:
//
//   state                  word 1                    offset   length   word 4
//   in use, in the file    reference count (>= 0)    >= 4     >= 0     allocated space (>= 64)
//   in use, in memory      reference count (0)       -1       >= 0     (the held QmBlob; unstored)
//   free block             id of next free, or -1    >= 4     -1       size of the block (>= 64)
//   unused                 id of next unused, or -1  -1       -1       -1
//
// A negative length means the descriptor lies on one of the two lists and is not in use. A new
// descriptor has all four words 0. The descriptor owns the QmBlob of an in-memory BLOB.
// Stream form: the four words as Longs (16 bytes, little-endian).
#pragma once

#include <memory>

#include "foundation/QmBlob.h"
#include "foundation/QmTypes.h"

class QmInputStreamInterface;
class QmOutputStreamInterface;

class QmBlobDescriptor {
public:
    QmBlobDescriptor() = default;
    QmBlobDescriptor(QmLong lWord1, QmLong lOffset, QmLong lLength, QmLong lSpace);
    QmBlobDescriptor(const QmBlobDescriptor& other);
    QmBlobDescriptor& operator=(const QmBlobDescriptor& other);
    virtual ~QmBlobDescriptor();

    // Word 1 is the reference count of a BLOB in use and the list link of the others.
    QmLong GetReferenceCount() const { return m_word1; }
    void SetReferenceCount(QmLong lCount) { m_word1 = lCount; }
    QmLong GetLink() const { return m_word1; }
    void SetLink(QmLong lId) { m_word1 = lId; }
    QmLong GetOffset() const { return m_offset; }
    void SetOffset(QmLong lOffset) { m_offset = lOffset; }
    QmLong GetLength() const { return m_length; }
    void SetLength(QmLong lLength) { m_length = lLength; }
    // The allocated space of a BLOB in the file, or the size of a free block.
    QmLong GetSpace() const { return m_space; }
    void SetSpace(QmLong lSpace) { m_space = lSpace; }

    bool IsInUse() const { return m_length >= 0; }
    bool IsInMemory() const { return m_length >= 0 && m_offset < 0; }
    bool IsFreeBlock() const { return m_length < 0 && m_offset >= 0; }
    bool IsUnused() const { return m_length < 0 && m_offset < 0; }

    // The bytes of an in-memory BLOB; null otherwise.
    const QmBlob* GetMemoryBlob() const { return m_memoryBlob.get(); }
    // Makes this an in-memory BLOB holding blob: count 0, offset -1, length = its size.
    void SetMemoryBlob(std::unique_ptr<QmBlob> blob);
    // Destroys an in-memory BLOB's bytes (the words stay).
    void DropMemoryBlob() { m_memoryBlob.reset(); }
    // All four words -1, and no bytes held.
    void SetUnused();

    void Read(QmInputStreamInterface& in);
    // An in-memory BLOB raises "Memory blobs must be allocated disk space before they can be
    // saved".
    void Write(QmOutputStreamInterface& out) const;

private:
    QmLong m_word1 = 0;
    QmLong m_offset = 0;
    QmLong m_length = 0;
    QmLong m_space = 0;
    std::unique_ptr<QmBlob> m_memoryBlob;
};
