// One byte-range lock of one open file, with a recursion count: the system's lock is taken on the
// first Lock or TryLock and released on the Unlock that brings the count back to 0. QmIOLock is
// the abstract range; QmOSLock takes it on an open file's descriptor. A range is an unsigned
// 64-bit offset and length (0: from the offset to the end of the file, however long it grows);
// the kind is QM_READ_LOCK 256 (shared, "READ") or QM_WRITE_LOCK 512 (exclusive, "WRITE").
#pragma once

#include "foundation/QmTypes.h"

class QmIOLock {
public:
    QmIOLock(int kind, QmUInt64 offset, QmUInt64 length);
    virtual ~QmIOLock() = default;

    // Takes the system's lock, waiting for it.
    virtual void TrueLock() = 0;
    // Takes the system's lock only when it is free; answers whether it did.
    virtual bool TrueTryLock() = 0;
    virtual void TrueUnlock() = 0;
    // A new lock of the same kind over the same range, not held; the caller owns it.
    virtual QmIOLock* Clone() const = 0;

    void Lock();
    bool TryLock();
    // Releases one level; answers whether the count is 0 now.
    bool Unlock();
    // Releases a held lock, then takes the new kind and range with count 0.
    void Reset(int kind, QmUInt64 offset, QmUInt64 length);

    int GetKind() const { return m_kind; }
    QmUInt64 GetOffset() const { return m_offset; }
    QmUInt64 GetLength() const { return m_length; }
    int GetCount() const { return m_count; }
    // "WRITE" for QM_WRITE_LOCK, "READ" for every other kind.
    static const char* KindName(int kind);

protected:
    QmUInt64 m_offset;
    QmUInt64 m_length;
    int m_kind;
    int m_count = 0;
};

// A lock on the descriptor of an open platform file; the descriptor is not owned. The file
// object that makes it may tell whether the file is open for writing, which spares asking.
class QmOSLock : public QmIOLock {
public:
    enum Access {
        ACCESS_UNKNOWN,
        ACCESS_READ_ONLY,
        ACCESS_READ_WRITE
    };
    QmOSLock(int handle, int kind, QmUInt64 offset, QmUInt64 length,
             Access access = ACCESS_UNKNOWN);
    // Releases a held lock; a failure is swallowed, for a destructor must not throw.
    ~QmOSLock() override;

    void TrueLock() override;
    bool TrueTryLock() override;
    void TrueUnlock() override;
    QmIOLock* Clone() const override;

private:
    void OldLock();
    bool OldTryLock();
    void OldUnlock();

    int m_handle;
    Access m_access;
    // The range the system actually holds, so that it is released exactly as it was taken even
    // when the capability word has changed in between.
    bool m_sysHeld = false;
    bool m_sysOldPath = false;
    QmUInt64 m_sysOffset = 0;
    QmUInt64 m_sysLength = 0;
};
