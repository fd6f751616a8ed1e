// The library's ordinary file: a platform file with one read/write buffer in front of it, 32-bit
// positions and the byte-range locks of QmIOInterfaceWithLocking. Reads and writes at the current
// position go through the buffer (8000 bytes by default, 8000 to 1024000); positioned reads and
// writes work around it without moving it, taking the part of the range it covers from or into
// the buffer. The object owns its buffer, which lives from construction to destruction (Close
// keeps it), and its own open file: a copy opens the file again and holds no locks.
// The file's own position always stands right behind the buffer, so a refill loads the bytes that
// follow it; a read that finds the buffer used up loads it again there, so bytes appended since
// (by another writer, or by WriteTo) are read too. Flush writes the buffer out and, except in
// append and text mode, keeps it: its bytes are the file's then. In append mode the system puts whatever the
// buffer writes out at the end of the file, so the buffer then only ever holds bytes being
// appended: positioned writes go straight to the file.
#pragma once

#include "foundation/QmString.h"
#include "foundation/io/QmIOInterfaceWithLocking.h"
#include "platform/PlatformFile.h"

class QmIO : public QmIOInterfaceWithLocking {
public:
    QmIO();
    QmIO(const char* name, int flags);
    QmIO(const QmIO& other);
    QmIO& operator=(const QmIO& other);
    // Closes, swallowing failures.
    ~QmIO() override;

    // Closes, then reopens other's file with its flags, buffer size and position; no locks.
    void Copy(const QmIO& other);

    using QmIOInterface::GetFileName;
    using QmIOInterface::GetFileSize;
    using QmIOInterface::Truncate64;

    QmLong Read(void* buffer, QmLong count, bool bRequired) override;
    void Write(const void* buffer, QmLong count) override;
    QmIOInterface* Clone() const override;
    QmIOInterface* CreateOpened(const char* name, int flags) const override;
    void Close() override;
    void Flush() override;
    const char* GetFileName() const override;
    QmLong GetFileSize() override;
    QmUInt64 GetFileSize64() override;
    bool GetIsEOF() override;
    bool GetIsOpen() const override;
    int GetOpenFlags() const override;
    void Open(const char* name, int flags) override;
    QmLong ReadFrom(QmUInt64 offset, void* buffer, QmLong count, bool bRequired) override;
    QmLong Seek(QmLong offset, int origin) override;
    QmLong Tell() const override;
    void Truncate(QmLong count) override;
    void WriteTo(QmUInt64 offset, const void* buffer, QmLong count) override;
    QmIOLock* NewLock(int kind, QmUInt64 offset, QmUInt64 length) override;

    // Clamps to 8000..1024000; keeps the current position.
    void SetBufferSize(QmLong size);
    QmLong GetBufferSize() const { return m_bufferSize; }

    // The bytes at the current position that the next Read takes from the buffer without doing
    // anything else; 0 when a Read would refill, refuse or reload. Lets the line readers skip a
    // call of Read per byte. SkipBytesAhead takes count of them (count <= what was offered).
    QmLong GetBytesAhead(const char*& pBytes) const
    {
        if (!(m_openFlags & QM_IO_READ) || m_positionInBuffer >= m_bufferedBytes)
            return 0;
        pBytes = m_pBuffer + m_positionInBuffer;
        return m_bufferedBytes - m_positionInBuffer;
    }
    void SkipBytesAhead(QmLong count) { m_positionInBuffer += count; }
    // The same for the stream readers, offered only by a plain QmIO: a class built on it may
    // change what Read gives.
    QmLong GetReadyBytes(const char*& pBytes) override;
    void SkipReadyBytes(QmLong count) override { SkipBytesAhead(count); }

private:
    void FlushBuffer(bool bRefill);
    // Whether Flush may keep the buffer's bytes once they are written out.
    bool KeepsBufferAfterFlush() const;
    // Whether m_fileAhead may be known: binary files not in append mode.
    bool TracksFilePosition() const;
    QmLong PositionedRead(QmUInt64 offset, void* buffer, QmLong count, bool bRequired);
    void WriteToInAppendMode(QmUInt64 offset, const void* buffer, QmLong count);
    QmLong FileLength();

    PlatformFile m_file;
    int m_openFlags = 0;
    QmString m_name;
    char* m_pBuffer = nullptr;
    QmLong m_positionInBuffer = 0;
    QmLong m_bufferedBytes = 0;
    QmLong m_bufferSize = 0;
    QmLong m_bufferOffset = 0;
    bool m_clean = true;
    // The buffer was loaded at the end of the file, so all it holds is bytes being appended.
    bool m_bufferAtEnd = false;
    // How far past m_bufferOffset the file's own position stands, as far as this object knows;
    // -1 when it does not (after a failure, or where it cannot tell).
    QmLong m_fileAhead = -1;
};
