/*
 * Counts nested holds of one byte range and passes only the outermost ones to the system. Lock and
 * TryLock reach TrueLock or TrueTryLock while the count is 0, and Unlock reaches TrueUnlock when
 * the count is 1. QmOSLock implements these on a file descriptor and picks one of two paths by the
 * capability word at the moment of locking: extended locks, or exclusive locks on a range cut to
 * 32 bits. What the system granted is kept in the m_sys fields, and the release follows those.
 */
#include "foundation/io/QmIOLock.h"

#include <thread>

#include "foundation/QmException.h"
#include "foundation/io/QmIOInterface.h"
#include "foundation/io/QmIOSystem.h"
#include "platform/PlatformLock.h"

QmIOLock::QmIOLock(int kind, QmUInt64 offset, QmUInt64 length)
    : m_offset(offset), m_length(length), m_kind(kind)
{}

// The count goes up only after TrueLock returns, so a throw leaves the lock not held and the count
// at 0.
void QmIOLock::Lock()
{
    QM_TRY
    {
        if (m_count == 0)
            TrueLock();
        ++m_count;
    }
    QM_CATCH("Lock()", "QmIOLock")
}

bool QmIOLock::TryLock()
{
    QM_TRY
    {
        if (m_count != 0) {
            // Already held through this object, so the system is not asked; the caller still owes
            // one Unlock for this success.
            ++m_count;
            return true;
        }
        if (!TrueTryLock())
            return false;
        ++m_count;
        return true;
    }
    QM_CATCH("TryLock()", "QmIOLock")
}

// With a count of 3, two calls answer false and the third releases the range and answers true. At
// count 0 nothing is released and the answer is also true.
bool QmIOLock::Unlock()
{
    QM_TRY
    {
        if (m_count == 1) {
            // The count is cleared after the release, so if TrueUnlock throws, the lock still
            // counts as held and Unlock can be called again.
            TrueUnlock();
            m_count = 0;
        } else if (m_count > 1) {
            --m_count;
        }
        return m_count == 0;
    }
    QM_CATCH("Unlock()", "QmIOLock")
}

// One TrueUnlock ends all nested holds, since the system's lock was taken once. It comes before
// the assignments, so a throw leaves kind, range and count as they were.
void QmIOLock::Reset(int kind, QmUInt64 offset, QmUInt64 length)
{
    QM_TRY
    {
        if (m_count != 0)
            TrueUnlock();
        m_kind = kind;
        m_offset = offset;
        m_length = length;
        m_count = 0;
    }
    QM_CATCH("Reset()", "QmIOLock")
}

const char* QmIOLock::KindName(int kind)
{
    return kind == QM_WRITE_LOCK ? "WRITE" : "READ";
}

// ---- QmOSLock ----

namespace {
// A word of 7 has the bit of value 2 set; a word of 0, as before start-up has set it, selects the
// 32-bit path.
bool HasExtendedLocks()
{
    return (QmIOSystem::GetOSCapabilities() & 2) != 0;
}

PlatformLockAccess PlatformAccess(QmOSLock::Access access)
{
    switch (access) {
    case QmOSLock::ACCESS_READ_ONLY:
        return PLATFORM_ACCESS_READ_ONLY;
    case QmOSLock::ACCESS_READ_WRITE:
        return PLATFORM_ACCESS_READ_WRITE;
    default:
        return PLATFORM_ACCESS_UNKNOWN;
    }
}
}  // namespace

QmOSLock::QmOSLock(int handle, int kind, QmUInt64 offset, QmUInt64 length, Access access)
    : QmIOLock(kind, offset, length), m_handle(handle), m_access(access)
{}

// The base destructor could not do this, because TrueUnlock is pure virtual there and the
// descriptor is already gone.
QmOSLock::~QmOSLock()
{
    if (m_count != 0) {
        try {
            TrueUnlock();
        } catch (...) {
            // A destructor must not throw; closing the file releases the range in any case.
        }
    }
}

void QmOSLock::TrueLock()
{
    QM_TRY
    {
        if (!HasExtendedLocks()) {
            // OldLock fills in the m_sys fields itself.
            OldLock();
            return;
        }
        if (PlatformLockRange(m_handle, m_kind == QM_WRITE_LOCK, m_offset, m_length, true,
                              PlatformAccess(m_access)) != PLATFORM_LOCK_GRANTED)
            GenerateExceptionWithSystemError("Could not lock file -- ", false, "QmIO");
        m_sysHeld = true;
        m_sysOldPath = false;
        m_sysOffset = m_offset;
        m_sysLength = m_length;
    }
    QM_CATCH("TrueLock()", "QmOSLock")
}

// Only a busy range answers false; another refusal throws, so callers can tell contention from a
// failed call.
bool QmOSLock::TrueTryLock()
{
    QM_TRY
    {
        if (!HasExtendedLocks())
            return OldTryLock();
        PlatformLockResult r = PlatformLockRange(m_handle, m_kind == QM_WRITE_LOCK, m_offset,
                                                 m_length, false, PlatformAccess(m_access));
        if (r == PLATFORM_LOCK_BUSY)
            return false;
        if (r != PLATFORM_LOCK_GRANTED)
            GenerateExceptionWithSystemError("Could not lock file -- ", false, "QmIO");
        m_sysHeld = true;
        m_sysOldPath = false;
        m_sysOffset = m_offset;
        m_sysLength = m_length;
        return true;
    }
    QM_CATCH("TrueTryLock()", "QmOSLock")
}

// Does nothing when the system holds no lock for this object. If the release fails, m_sysHeld
// stays true and the call can be repeated.
void QmOSLock::TrueUnlock()
{
    QM_TRY
    {
        if (!m_sysHeld)
            return;
        if (m_sysOldPath) {
            OldUnlock();
            return;
        }
        if (!PlatformUnlockRange(m_handle, m_sysOffset, m_sysLength))
            GenerateExceptionWithSystemError("Could not unlock file -- ", false, "QmIO");
        m_sysHeld = false;
    }
    QM_CATCH("TrueUnlock()", "QmOSLock")
}

// Goes through the constructor and not a member copy: a copied m_sysHeld would let two objects
// release the same range.
QmIOLock* QmOSLock::Clone() const
{
    return new QmOSLock(m_handle, m_kind, m_offset, m_length, m_access);
}

// Without the extended calls a lock is always exclusive and covers the low 32 bits of the range.
namespace {
// Offsets 4 GiB apart fall on the same byte: 0x100000010 becomes 0x10, so distant ranges can block
// each other on this path.
QmUInt64 OldOffset(QmUInt64 offset)
{
    return offset & 0xFFFFFFFFu;
}
// Length 0 means up to the end of the file and becomes the largest 32-bit length, 0xFFFFFFFF.
QmUInt64 OldLength(QmUInt64 length)
{
    return length == 0 ? 0xFFFFFFFFu : (length & 0xFFFFFFFFu);
}
}  // namespace

void QmOSLock::OldLock()
{
    QM_TRY
    {
        for (;;) {
            // Asks without waiting and polls until the range is granted, with no time limit. The
            // kind is not consulted: the lock is exclusive even for QM_READ_LOCK.
            PlatformLockResult r =
                PlatformLockRange(m_handle, true, OldOffset(m_offset), OldLength(m_length), false,
                                  PlatformAccess(m_access));
            if (r == PLATFORM_LOCK_GRANTED)
                break;
            // Only a busy range is worth another try; a lasting error would otherwise keep the
            // loop running for good.
            if (r != PLATFORM_LOCK_BUSY)
                GenerateExceptionWithSystemError("Could not lock file -- ", false, "QmOSLock");
            std::this_thread::yield();
        }
        m_sysHeld = true;
        m_sysOldPath = true;
        m_sysOffset = OldOffset(m_offset);
        m_sysLength = OldLength(m_length);
    }
    QM_CATCH("OldLock()", "QmOSLock")
}

bool QmOSLock::OldTryLock()
{
    QM_TRY
    {
        PlatformLockResult r =
            PlatformLockRange(m_handle, true, OldOffset(m_offset), OldLength(m_length), false,
                              PlatformAccess(m_access));
        if (r == PLATFORM_LOCK_BUSY)
            return false;
        if (r != PLATFORM_LOCK_GRANTED)
            GenerateExceptionWithSystemError("Could not lock file -- ", false, "QmOSLock");
        m_sysHeld = true;
        m_sysOldPath = true;
        m_sysOffset = OldOffset(m_offset);
        m_sysLength = OldLength(m_length);
        return true;
    }
    QM_CATCH("OldTryLock()", "QmOSLock")
}

// The stored offset and length were already cut to 32 bits when the lock was taken, so they are
// passed on unchanged.
void QmOSLock::OldUnlock()
{
    QM_TRY
    {
        if (!PlatformUnlockRange(m_handle, m_sysOffset, m_sysLength))
            GenerateExceptionWithSystemError("Could not unlock file -- ", false, "QmOSLock");
        m_sysHeld = false;
        m_sysOldPath = false;
    }
    QM_CATCH("OldUnlock()", "QmOSLock")
}
