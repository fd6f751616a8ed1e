// The common base of the file classes: keeps the byte ranges that one open file object holds,
// one entry per distinct (offset, length), each counting its own recursion. All lock operations
// run inside the object's critical section, so threads sharing one file object see one set.
// Entries are clones of the base lock, which the file makes with NewLock when it opens and which
// is never locked itself. Between file objects and processes the system's locks decide.
#pragma once

#include <memory>
#include <vector>

#include "foundation/io/QmIOInterface.h"
#include "foundation/io/QmIOLock.h"
#include "foundation/io/QmMutex.h"

class QmIOInterfaceWithLocking : public QmIOInterface {
public:
    QmIOInterfaceWithLocking() = default;
    // Releases every held range, swallowing failures.
    ~QmIOInterfaceWithLocking() override;

    void Lock(int kind, QmUInt64 offset, QmUInt64 length) override;
    bool TryLock(int kind, QmUInt64 offset, QmUInt64 length) override;
    bool UnLock(int kind, QmUInt64 offset, QmUInt64 length) override;

    // A new, not held lock on this file's descriptor; the caller owns it.
    virtual QmIOLock* NewLock(int kind, QmUInt64 offset, QmUInt64 length) = 0;

    // Number of ranges this object has entries for (held, or being taken).
    int GetNumHeldLocks();

protected:
    // For Open: base lock := NewLock(QM_READ_LOCK, 0, 0).
    void SetUpBaseLock();
    // For Close: deletes the base lock and every entry, each held entry releasing its system
    // lock. The first failure is raised after all were dropped.
    void ReleaseAllLocks();

private:
    QmIOLock* FindOrAddLock(int kind, QmUInt64 offset, QmUInt64 length, bool& bAdded);
    void DropEntry(QmIOLock* pEntry);
    // Lock (bWait) and TryLock without their call-path entries; whether the range is held.
    bool TakeLock(int kind, QmUInt64 offset, QmUInt64 length, bool bWait);

    std::unique_ptr<QmIOLock> m_pBaseLock;
    // Ordered by offset, then length.
    std::vector<std::unique_ptr<QmIOLock>> m_heldLocks;
    // The last entry released, held by nobody, kept for the next new range: a range taken and
    // released over and over (a whole-file cover) then makes no new entry each time.
    std::unique_ptr<QmIOLock> m_pSpareLock;
    QmMutex m_mutex;
};
