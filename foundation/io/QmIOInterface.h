// The one abstract interface of every byte stream of the library that has a position, a size and
// byte-range locks (buffered and unbuffered files, windows onto files, in-memory streams), the
// open-flag bits, and the whole-file operations offered as static functions. The interface holds
// no state. Positions are 32-bit in the plain operations; the 64-bit ones refuse what a class
// cannot reach. Lock ranges are a kind (QM_READ_LOCK 256 shared, QM_WRITE_LOCK 512 exclusive),
// a 64-bit offset and a 64-bit length, 0 meaning to the end of the file.
#pragma once

#include "foundation/QmTypes.h"
#include "foundation/io/QmStreamInterface.h"

class QmString;
class QmProgressInterface;

// Open flags; only the low byte decides how a file is opened.
enum : int {
    QM_IO_READ = 0x01,
    QM_IO_WRITE = 0x02,        // read and write
    QM_IO_TEXT = 0x04,         // line ends translated as in a text file
    QM_IO_CREATE = 0x08,       // with QM_IO_WRITE only
    QM_IO_TRUNCATE = 0x10,     // with QM_IO_WRITE only
    QM_IO_APPEND = 0x20,       // with QM_IO_WRITE only; Open starts at the end
    QM_IO_SHARE_READ = 0x100,  // honoured by file mappings
    QM_IO_SHARE_WRITE = 0x200
};

// Byte-range lock kinds.
enum : int {
    QM_READ_LOCK = 256,
    QM_WRITE_LOCK = 512
};

class QmIOInterface : public QmStreamInterface {
public:
    ~QmIOInterface() override = default;

    // out := GetFileName().
    QmString& GetFileName(QmString& out) const override;
    QmLong Read(void* buffer, QmLong count, bool bRequired) override = 0;
    void Write(const void* buffer, QmLong count) override = 0;
    QmIOInterface* GetIOInterface() override { return this; }

    // A new object of the same kind copied from this one; the caller owns it.
    virtual QmIOInterface* Clone() const = 0;
    // A new object of the same kind opened on name with flags; the caller owns it.
    virtual QmIOInterface* CreateOpened(const char* name, int flags) const = 0;
    virtual void Close() = 0;
    virtual void Flush() = 0;
    // The name given to Open.
    virtual const char* GetFileName() const = 0;
    virtual QmLong GetFileSize() = 0;
    virtual QmUInt64 GetFileSize64() = 0;
    virtual bool GetIsEOF() = 0;
    virtual bool GetIsOpen() const = 0;
    virtual int GetOpenFlags() const = 0;
    // Takes a byte-range lock, waiting for it.
    virtual void Lock(int kind, QmUInt64 offset, QmUInt64 length) = 0;
    virtual void Open(const char* name, int flags) = 0;
    // Positioned read; the current position does not move.
    virtual QmLong ReadFrom(QmUInt64 offset, void* buffer, QmLong count, bool bRequired) = 0;
    // origin 0 from the start, 1 from the current position, 2 from the end; returns the position.
    virtual QmLong Seek(QmLong offset, int origin) = 0;
    // Defaults for classes of 32-bit positions: beyond 32 bits raises a level-3
    // "This IO object does not support 64-bit files".
    virtual void Seek64Absolute(QmUInt64 offset);
    virtual QmInt64 Seek64FromCurrent(QmInt64 offset);
    virtual QmInt64 Seek64FromEnd(QmInt64 offset);
    virtual QmLong Tell() const = 0;
    // Default: Tell widened with its sign.
    virtual QmInt64 Tell64() const;
    // count above 0 cuts the last count bytes; 0 empties the file.
    virtual void Truncate(QmLong count) = 0;
    // Default: Truncate(0).
    virtual void Truncate64();
    // Default: 0 does nothing; above 2147483647 refused; else Truncate(count).
    virtual void Truncate64(QmUInt64 count);
    // Takes a byte-range lock only when it is free; answers whether it is held now.
    virtual bool TryLock(int kind, QmUInt64 offset, QmUInt64 length) = 0;
    // Releases one level of a range; answers whether this object no longer holds it.
    virtual bool UnLock(int kind, QmUInt64 offset, QmUInt64 length) = 0;
    // Positioned write; the current position does not move.
    virtual void WriteTo(QmUInt64 offset, const void* buffer, QmLong count) = 0;

    // Whole-file operations.
    // Moves length bytes inside one file from source to destination; overlapping ranges are safe.
    static void CopyBlock(QmIOInterface& io, QmULong destination, QmULong source, QmULong length);
    // Copies length bytes from source into destination in pieces, with progress and cancellation.
    static void CopyBlockToFile(QmIOInterface& source, QmIOInterface& destination,
                                QmULong destinationOffset, QmULong sourceOffset, QmULong length,
                                QmProgressInterface& progress);
    // Makes destination a copy of source, under whole-file locks; a file is not copied onto itself.
    static void Copy(const char* destination, const char* source, QmProgressInterface& progress);
    // Creates the file, or empties an existing one.
    static void Create(const char* name);
    // Deletes the file; a missing file is no error.
    static void Delete(const char* name);
    static bool Exists(const char* name);
    // The size by name, 0 when the system cannot tell.
    static QmLong GetFileSize(const char* name);
    // Creates a new, empty, uniquely named file whose name begins with prefix in directory (the
    // system's temporary directory when null); out receives its path, whose text is returned.
    static const char* GetTempFileName(QmString& out, const char* directory, const char* prefix);
    // Renames, falling back to copy and delete.
    static void Rename(const char* destination, const char* source);
};
