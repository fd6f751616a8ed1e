/*
 * Keeps one file object's table of locked byte ranges, sorted so that a range is found by binary
 * search, and passes the system locking to the entries themselves. Lock and TryLock go through
 * TakeLock, which finds or makes the entry and drops it again if nothing was obtained; UnLock
 * gives back one level and retires the entry once it is free. SetUpBaseLock has to run before
 * these three, and after ReleaseAllLocks they raise an error until it runs again. The table, the
 * base lock and the spare are touched only under m_mutex.
 */
#include "foundation/io/QmIOInterfaceWithLocking.h"

#include <algorithm>
#include <string>

#include "foundation/QmException.h"

namespace {

const char kClass[] = "QmIOInterfaceWithLocking";

// Kind is no part of the order, so (0, 0), (0, 100) and (100, 10) stand in that sequence whether
// shared or exclusive. Search and insertion both rely on it.
bool RangeLess(const std::unique_ptr<QmIOLock>& entry, const QmIOLock& key)
{
    if (entry->GetOffset() != key.GetOffset())
        return entry->GetOffset() < key.GetOffset();
    return entry->GetLength() < key.GetLength();
}

bool SameRange(const QmIOLock& a, const QmIOLock& b)
{
    return a.GetOffset() == b.GetOffset() && a.GetLength() == b.GetLength();
}

// Every failure of a lock operation names the file in parentheses.
void AddFileName(QmException& e, const QmIOInterface& io)
{
    std::string text = std::string(" (") + io.GetFileName() + ")";
    e.AddTextToMessage(text.c_str(), false);
}

}  // namespace

QmIOInterfaceWithLocking::~QmIOInterfaceWithLocking()
{
    try {
        ReleaseAllLocks();
    } catch (...) {
        // A destructor must not throw; the file's closing releases what is left.
    }
}

QmIOLock* QmIOInterfaceWithLocking::FindOrAddLock(int kind, QmUInt64 offset, QmUInt64 length,
                                                  bool& bAdded)
{
    bAdded = false;
    if (!m_pBaseLock)
        GenerateException("Base lock not setup", kClass);
    // The base lock serves as the search key here, so its range is overwritten on each call and
    // means nothing between calls.
    m_pBaseLock->Reset(kind, offset, length);
    auto it = std::lower_bound(m_heldLocks.begin(), m_heldLocks.end(), *m_pBaseLock, RangeLess);
    // Only identical ranges meet here: with a shared (0, 100) held, an exclusive (0, 100) is
    // refused, while an exclusive (0, 50) gets its own entry and is left to the system's locks.
    if (it != m_heldLocks.end() && SameRange(**it, *m_pBaseLock)) {
        if ((*it)->GetKind() == kind)
            return it->get();
        GenerateException(
            "Could not establish a %s lock of length %llu at offset %llu; %s lock already held!",
            kClass, QmIOLock::KindName(kind), static_cast<unsigned long long>(length),
            static_cast<unsigned long long>(offset), QmIOLock::KindName((*it)->GetKind()));
    }
    std::unique_ptr<QmIOLock> entry;
    if (m_pSpareLock) {
        m_pSpareLock->Reset(kind, offset, length);
        entry = std::move(m_pSpareLock);
    } else {
        entry.reset(m_pBaseLock->Clone());
    }
    // Taken before the move empties entry; the object stays at this address when later insertions
    // shift the vector.
    QmIOLock* result = entry.get();
    m_heldLocks.insert(it, std::move(entry));
    bAdded = true;
    return result;
}

void QmIOInterfaceWithLocking::DropEntry(QmIOLock* pEntry)
{
    auto it =
        std::find_if(m_heldLocks.begin(), m_heldLocks.end(),
                     [pEntry](const std::unique_ptr<QmIOLock>& e) { return e.get() == pEntry; });
    if (it != m_heldLocks.end())
        m_heldLocks.erase(it);
}

// A count of 0 after the attempt marks an entry that holds nothing and must go; a higher count
// means earlier levels are still held, so the entry stays even when this attempt fails.
bool QmIOInterfaceWithLocking::TakeLock(int kind, QmUInt64 offset, QmUInt64 length, bool bWait)
{
    QmLock guard(m_mutex);
    try {
        bool bAdded;
        QmIOLock* pEntry = FindOrAddLock(kind, offset, length, bAdded);
        bool bHeld = false;
        try {
            if (bWait) {
                pEntry->Lock();
                bHeld = true;
            } else {
                bHeld = pEntry->TryLock();
            }
        } catch (...) {
            // A range whose lock failed holds nothing and must not stand in the way later.
            if (pEntry->GetCount() == 0)
                DropEntry(pEntry);
            throw;
        }
        if (!bHeld && pEntry->GetCount() == 0)
            DropEntry(pEntry);
        return bHeld;
    } catch (QmException& e) {
        // The exception is changed in place and rethrown as the same object, so the added name
        // reaches the caller.
        AddFileName(e, *this);
        throw;
    }
}

void QmIOInterfaceWithLocking::Lock(int kind, QmUInt64 offset, QmUInt64 length)
{
    QM_TRY
    {
        TakeLock(kind, offset, length, true);
    }
    QM_CATCH("Lock()", kClass)
}

bool QmIOInterfaceWithLocking::TryLock(int kind, QmUInt64 offset, QmUInt64 length)
{
    QM_TRY
    {
        return TakeLock(kind, offset, length, false);
    }
    QM_CATCH("TryLock()", kClass)
}

bool QmIOInterfaceWithLocking::UnLock(int kind, QmUInt64 offset, QmUInt64 length)
{
    QM_TRY
    {
        QmLock guard(m_mutex);
        try {
            if (!m_pBaseLock)
                GenerateException("Base lock not setup", kClass);
            m_pBaseLock->Reset(kind, offset, length);
            auto it =
                std::lower_bound(m_heldLocks.begin(), m_heldLocks.end(), *m_pBaseLock, RangeLess);
            // Matched on the range alone: any kind releases it.
            if (it == m_heldLocks.end() || !SameRange(**it, *m_pBaseLock))
                return true;
            // For a range locked twice, the first call returns false and keeps the entry; the
            // second returns true and retires it.
            bool bReleased = (*it)->Unlock();
            if (bReleased) {
                // The move leaves a null slot, which must be erased at once because RangeLess
                // dereferences every entry it meets.
                m_pSpareLock = std::move(*it);
                m_heldLocks.erase(it);
            }
            return bReleased;
        } catch (QmException& e) {
            AddFileName(e, *this);
            throw;
        }
    }
    QM_CATCH("UnLock()", kClass)
}

int QmIOInterfaceWithLocking::GetNumHeldLocks()
{
    QmLock guard(m_mutex);
    return static_cast<int>(m_heldLocks.size());
}

void QmIOInterfaceWithLocking::SetUpBaseLock()
{
    QmLock guard(m_mutex);
    // A spare stems from the previous base lock, so it must not be reused after a new open.
    m_pSpareLock.reset();
    m_pBaseLock.reset(NewLock(QM_READ_LOCK, 0, 0));
}

void QmIOInterfaceWithLocking::ReleaseAllLocks()
{
    QmLock guard(m_mutex);
    m_pBaseLock.reset();
    m_pSpareLock.reset();
    std::vector<std::unique_ptr<QmIOLock>> entries;
    // Emptying the table first means that no entry survives in it, even when an unlock below
    // fails.
    entries.swap(m_heldLocks);
    bool bFailed = false;
    QmException first;
    for (auto& entry : entries) {
        try {
            // Unlocks level by level, since one call may release just one of several; a failure
            // abandons this entry's remaining levels and the loop goes on to the next entry.
            while (entry->GetCount() > 0 && !entry->Unlock()) {
            }
        } catch (QmException& e) {
            if (!bFailed)
                first = e;
            bFailed = true;
        }
    }
    entries.clear();
    if (bFailed)
        throw first;
}
