// A file of sort elements, the form of the external sort's run files: elements of one length
// stored back to back with nothing else (no header, no run marks). The wrapper owns its QmIO and
// reads and writes at one position, counted in elements; the element count is that of the file,
// so a wrapper read and then written over in place (input and output of one sort) still knows how
// many elements it holds.
#pragma once

#include <memory>

#include "foundation/io/QmIO.h"
#include "index/QmSortInterfaces.h"

class QmSortIOWrapper : public QmSortInput, public QmSortOutput {
public:
    // The most bytes a run file holds: QmIO positions are signed 32-bit values.
    static constexpr QmInt64 kLargestFile = 2147483647;

    // Opens fileName for reading and writing (creating it with create, emptying it with truncate)
    // with a buffer of bufferBytes (clamped as QmIO::SetBufferSize does). A length of 0 or less is
    // refused before the file is opened.
    QmSortIOWrapper(const char* fileName, QmLong elementLength, QmULong bufferBytes, bool create,
                    bool truncate);
    // Closes the file, swallowing failures.
    ~QmSortIOWrapper() override;
    QmSortIOWrapper(const QmSortIOWrapper&) = delete;
    QmSortIOWrapper& operator=(const QmSortIOWrapper&) = delete;

    bool GetIsAtEnd() override;
    void GetNextRecord(char* buffer) override;
    QmLong GetNumberOfRecords() override;
    QmLong GetRecordLength() override;
    void Rewind() override;

    // Refuses an element that would take the file past kLargestFile bytes.
    void PutNextRecord(QmLong length, const char* element) override;
    // Writes out what is buffered and goes back to the first element.
    void Reset() override;

    // Empties the file; the position goes back to the first element.
    void Empty();
    const char* GetFileName() const;

private:
    std::unique_ptr<QmIO> m_pFile;
    QmLong m_elementLength;
    QmLong m_written = 0;   // elements in the file
    QmLong m_position = 0;  // element index of the file position
};
