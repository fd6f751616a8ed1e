/*
 * Keeps a file of equal-length elements and tracks the place in it by two counters, m_position and
 * m_written, beside the file's own position. Reading and writing both advance m_position, and the
 * end of the input is where it meets m_written. After writing, Reset has to come before reading,
 * since it flushes the buffer and returns both the file and the counter to the start.
 */
#include "index/QmSortIOWrapper.h"

#include <algorithm>

namespace {
const char kClass[] = "QmSortIOWrapper";
const QmULong kLargestBuffer = 1024000;
}  // namespace

QmSortIOWrapper::QmSortIOWrapper(const char* fileName, QmLong elementLength, QmULong bufferBytes,
                                 bool create, bool truncate)
    : m_elementLength(elementLength)
{
    QM_TRY
    {
        if (elementLength == 0)
            GenerateException("Records need to have a length; length of zero is illegal", kClass);
        if (elementLength < 0)
            GenerateException("Records need to have a length; length of %d is illegal", kClass,
                              static_cast<int>(elementLength));
        int flags = (create ? QM_IO_CREATE : 0) | QM_IO_READ | QM_IO_WRITE;
        if (truncate)
            flags |= QM_IO_TRUNCATE;
        m_pFile = std::make_unique<QmIO>(fileName, flags);
        m_pFile->SetBufferSize(static_cast<QmLong>(std::min(bufferBytes, kLargestBuffer)));
        m_written = m_pFile->GetFileSize() / m_elementLength;
    }
    QM_CATCH("QmSortIOWrapper()", kClass)
}

QmSortIOWrapper::~QmSortIOWrapper() = default;

bool QmSortIOWrapper::GetIsAtEnd()
{
    return m_position >= m_written;
}

void QmSortIOWrapper::GetNextRecord(char* buffer)
{
    // The counter moves only after the read has succeeded, so a failed read does not count as an
    // element.
    QM_TRY
    {
        m_pFile->Read(buffer, m_elementLength, true);
        ++m_position;
    }
    QM_CATCH("GetNextRecord()", kClass)
}

QmLong QmSortIOWrapper::GetNumberOfRecords()
{
    QM_TRY
    {
        return m_pFile->GetFileSize() / m_elementLength;
    }
    QM_CATCH("GetNumberOfRecords()", kClass)
}

QmLong QmSortIOWrapper::GetRecordLength()
{
    return m_elementLength;
}

void QmSortIOWrapper::Rewind()
{
    QM_TRY
    {
        m_pFile->Seek(0, 0);
        m_position = 0;
    }
    QM_CATCH("Rewind()", kClass)
}

// The position advances by one element whatever length says, so callers must pass the element
// length given to the constructor.
void QmSortIOWrapper::PutNextRecord(QmLong length, const char* element)
{
    QM_TRY
    {
        // Past 32-bit positions QmIO could neither write nor read the file back correctly.
        if (static_cast<QmInt64>(m_position) * m_elementLength + length > kLargestFile)
            GenerateException("Cannot write more than %lld bytes to \"%s\"", kClass,
                              static_cast<long long>(kLargestFile), m_pFile->GetFileName());
        m_pFile->Write(element, length);
        ++m_position;
        m_written = std::max(m_written, m_position);
    }
    QM_CATCH("PutNextRecord()", kClass)
}

// m_written stays as it is, so the elements just put can be read back from the first one.
void QmSortIOWrapper::Reset()
{
    QM_TRY
    {
        m_pFile->Flush();
        m_pFile->Seek(0, 0);
        m_position = 0;
    }
    QM_CATCH("Reset()", kClass)
}

void QmSortIOWrapper::Empty()
{
    QM_TRY
    {
        // Truncate(0) empties the file; Truncate64(0) would leave it as it is.
        m_pFile->Truncate(0);
        m_written = 0;
        m_position = 0;
    }
    QM_CATCH("Empty()", kClass)
}

const char* QmSortIOWrapper::GetFileName() const
{
    return m_pFile->GetFileName();
}
