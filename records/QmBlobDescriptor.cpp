/*
 * Copies, fills, clears and streams the four words that describe a BLOB, along with the bytes it
 * may hold in memory. A copy duplicates held bytes, so two descriptors do not share a QmBlob. Read
 * and Write move the four words alone, in the same order.
 */
#include "records/QmBlobDescriptor.h"

#include "foundation/QmException.h"
#include "foundation/io/QmStreamInterface.h"

namespace {
const char* const kClass = "QmBlobDescriptor";
}  // namespace

QmBlobDescriptor::QmBlobDescriptor(QmLong lWord1, QmLong lOffset, QmLong lLength, QmLong lSpace)
    : m_word1(lWord1), m_offset(lOffset), m_length(lLength), m_space(lSpace)
{}

QmBlobDescriptor::QmBlobDescriptor(const QmBlobDescriptor& other)
    : m_word1(other.m_word1), m_offset(other.m_offset), m_length(other.m_length),
      m_space(other.m_space)
{
    QM_TRY
    {
        if (other.m_memoryBlob)
            m_memoryBlob = std::make_unique<QmBlob>(*other.m_memoryBlob);
    }
    QM_CATCH("Copy Constructor", kClass)
}

QmBlobDescriptor& QmBlobDescriptor::operator=(const QmBlobDescriptor& other)
{
    QM_TRY
    {
        if (this != &other) {
            // The bytes are copied before any word changes, so a failed allocation leaves this
            // descriptor as it was.
            std::unique_ptr<QmBlob> copy;
            if (other.m_memoryBlob)
                copy = std::make_unique<QmBlob>(*other.m_memoryBlob);
            m_word1 = other.m_word1;
            m_offset = other.m_offset;
            m_length = other.m_length;
            m_space = other.m_space;
            m_memoryBlob = std::move(copy);
        }
    }
    QM_CATCH("operator=()", kClass)
    return *this;
}

QmBlobDescriptor::~QmBlobDescriptor() = default;

// An empty blob is valid: length 0 with offset -1 still counts as in memory. The size is read
// before the move empties the pointer.
void QmBlobDescriptor::SetMemoryBlob(std::unique_ptr<QmBlob> blob)
{
    QM_TRY
    {
        if (!blob)
            GenerateException("Invalid (null) parameter", kClass);
        m_word1 = 0;
        m_offset = -1;
        m_length = static_cast<QmLong>(blob->GetSize());
        m_space = -1;
        m_memoryBlob = std::move(blob);
    }
    QM_CATCH("SetMemoryBlob()", kClass)
}

// The link of -1 ends a list, so a caller that puts the entry on one sets its link afterwards.
void QmBlobDescriptor::SetUnused()
{
    m_word1 = -1;
    m_offset = -1;
    m_length = -1;
    m_space = -1;
    m_memoryBlob.reset();
}

// Held bytes go first, since the words about to be read do not describe them.
void QmBlobDescriptor::Read(QmInputStreamInterface& in)
{
    QM_TRY
    {
        m_memoryBlob.reset();
        m_word1 = in.ReadLong();
        m_offset = in.ReadLong();
        m_length = in.ReadLong();
        m_space = in.ReadLong();
    }
    QM_CATCH("Read()", kClass)
}

void QmBlobDescriptor::Write(QmOutputStreamInterface& out) const
{
    QM_TRY
    {
        if (IsInMemory())
            GenerateException("Memory blobs must be allocated disk space before they can be saved",
                              kClass);
        out.WriteLong(m_word1);
        out.WriteLong(m_offset);
        out.WriteLong(m_length);
        out.WriteLong(m_space);
    }
    QM_CATCH("Write()", kClass)
}
