// The file without a buffer: every read, write and seek goes straight to the platform file, and
// positioned reads and writes leave the position alone. Seeks and truncations move through 64-bit
// positions; only positioned reads and writes are limited to 32-bit offsets. Shares the byte-range
// locks of QmIOInterfaceWithLocking; the object owns its open file, and a copy opens the file
// again at the same position without the locks.
#pragma once

#include "foundation/QmString.h"
#include "foundation/io/QmIOInterfaceWithLocking.h"
#include "platform/PlatformFile.h"

class QmIOUnbuffered : public QmIOInterfaceWithLocking {
public:
    QmIOUnbuffered();
    QmIOUnbuffered(const char* name, int flags);
    QmIOUnbuffered(const QmIOUnbuffered& other);
    QmIOUnbuffered& operator=(const QmIOUnbuffered& other);
    ~QmIOUnbuffered() override;

    // Closes, then opens other's file with its flags at its position; locks are not copied.
    void Copy(const QmIOUnbuffered& other);

    using QmIOInterface::GetFileName;
    QmLong Read(void* buffer, QmLong count, bool bRequired) override;
    void Write(const void* buffer, QmLong count) override;
    QmIOInterface* Clone() const override;
    QmIOInterface* CreateOpened(const char* name, int flags) const override;
    void Close() override;
    void Flush() override {}
    // The name given to Open, also after Close.
    const char* GetFileName() const override;
    QmLong GetFileSize() override;
    QmUInt64 GetFileSize64() override;
    bool GetIsEOF() override;
    bool GetIsOpen() const override;
    int GetOpenFlags() const override;
    void Open(const char* name, int flags) override;
    // As Open; a file it creates gets the permission bits createBits (less the umask) from the
    // start, for files that must never be readable by more than another file is.
    void Open(const char* name, int flags, unsigned int createBits);
    QmLong ReadFrom(QmUInt64 offset, void* buffer, QmLong count, bool bRequired) override;
    QmLong Seek(QmLong offset, int origin) override;
    void Seek64Absolute(QmUInt64 offset) override;
    QmInt64 Seek64FromCurrent(QmInt64 offset) override;
    QmInt64 Seek64FromEnd(QmInt64 offset) override;
    QmLong Tell() const override;
    // The full 64-bit position.
    QmInt64 Tell64() const override;
    void Truncate(QmLong count) override;
    void Truncate64() override;
    void Truncate64(QmUInt64 count) override;
    void WriteTo(QmUInt64 offset, const void* buffer, QmLong count) override;
    QmIOLock* NewLock(int kind, QmUInt64 offset, QmUInt64 length) override;
    // The open file's stamp (PlatformFile::GetStamp); false when the system cannot tell.
    bool GetStamp(PlatformFile::Stamp& stamp) const;
    // Whether every change to the file gives it a new stamp (PlatformFile::StampsShowEveryChange).
    bool StampsShowEveryChange() const;

private:
    // Both forms of Open, without a call-path entry of its own.
    void OpenFile(const char* name, int flags, bool bWithBits, unsigned int createBits);
    void MoveFilePointer(QmInt64 offset, int origin, QmUInt64 reported);
    // Ends the file at the current position; className is the class its failure names.
    void EndFileHere(const char* className);
    // Refuses positioned access to a closed file.
    void CheckFilePointer() const;

    mutable PlatformFile m_file;
    int m_openFlags = 0;
    QmString m_name;
};
