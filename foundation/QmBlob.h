// A byte stream held in memory: an owned QmResizableChunk with a current position, offered through
// the file interface and both stream faces, so the typed reads and writes work on it unchanged.
// It has no header of its own; it holds whatever its user wrote. The position may lie past the
// end: a read there finds nothing, a write there grows the bytes and the gap reads as zeros.
// A blob is always open; its lock operations succeed at once and guard nothing.
#pragma once

#include "foundation/QmResizableChunk.h"
#include "foundation/QmString.h"
#include "foundation/io/QmIOInterface.h"

class QmBlob : public QmIOInterface {
public:
    // length bytes, all 0, then the bytes copied in when given; position 0; named "BLOB()".
    QmBlob(const void* bytes = nullptr, QmULong length = 0);
    QmBlob(const QmBlob& other) = default;
    QmBlob& operator=(const QmBlob& other) = default;
    ~QmBlob() override;

    // Resizes to length, copies the bytes in (or zeroes all when null); position 0.
    void SetBlob(const void* bytes, QmLong length);
    // Resizes to length and reads exactly that many bytes from stream; position 0.
    void Read(QmInputStreamInterface& stream, QmLong length);
    // Passes all the bytes to stream in one write; the position does not move.
    void Write(QmOutputStreamInterface& stream) const;

    char* GetData() const { return chunk.GetData(); }
    QmULong GetSize() const { return chunk.GetSize(); }
    const QmResizableChunk& GetChunk() const { return chunk; }

    using QmIOInterface::GetFileName;
    QmLong Read(void* buffer, QmLong count, bool bRequired) override;
    void Write(const void* buffer, QmLong count) override;
    QmIOInterface* Clone() const override;
    // A new empty blob named "BLOB()"; name and flags are not used.
    QmIOInterface* CreateOpened(const char* name, int flags) const override;
    void Close() override {}
    void Flush() override {}
    const char* GetFileName() const override;
    QmLong GetFileSize() override;
    QmUInt64 GetFileSize64() override;
    bool GetIsEOF() override;
    bool GetIsOpen() const override { return true; }
    int GetOpenFlags() const override { return QM_IO_READ | QM_IO_WRITE; }
    void Lock(int, QmUInt64, QmUInt64) override {}
    // Loads a whole file under a shared lock and names the blob "BLOB(" + name + ")"; the
    // position does not move.
    void Open(const char* name, int flags) override;
    QmLong ReadFrom(QmUInt64 offset, void* buffer, QmLong count, bool bRequired) override;
    QmLong Seek(QmLong offset, int origin) override;
    QmLong Tell() const override { return static_cast<QmLong>(position); }
    // count above 0 cuts the last count bytes, 0 empties; the position becomes 0.
    void Truncate(QmLong count) override;
    bool TryLock(int, QmUInt64, QmUInt64) override { return true; }
    bool UnLock(int, QmUInt64, QmUInt64) override { return true; }
    void WriteTo(QmUInt64 offset, const void* buffer, QmLong count) override;

private:
    // Grows the bytes to end with zeros when they are shorter.
    void GrowTo(QmUInt64 end);
    // Copies up to count bytes from offset at; a short count raises when bRequired. Returns the count.
    QmULong CopyOut(QmUInt64 at, void* buffer, QmLong count, bool bRequired);

    QmResizableChunk chunk;
    QmUInt position = 0;
    QmString name;
};
