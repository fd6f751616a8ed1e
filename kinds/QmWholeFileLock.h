// The whole-file lock of a kind whose data file is one buffered QmIO (TXD, TXV, CBF): the data
// file's byte-range lock over offset 0, length 0 (to the end), counted in QmFile's lock counts.
//
// The lock is what orders the writers of several processes, so what one holder wrote must be in
// the file before the lock goes, and the next holder must not go on from what it knew before the
// lock: its buffer may hold bytes read earlier, and its record count may be behind the file.
#pragma once

#include <exception>

#include "datafile/QmFile.h"
#include "foundation/QmException.h"
#include "foundation/io/QmIO.h"

// Takes the lock (waiting, or only when it is free) and counts it; returns whether it was taken.
// catchUp runs under a newly taken lock when the object held none before: while it holds one, no
// other writer's lock is granted, so only then can the file have changed.
template <class CatchUp>
bool QmTakeWholeFileLock(QmFile& file, QmIO& data, int iKind, int iLockFlags, bool bWait,
                         CatchUp&& catchUp)
{
    const bool bFirst = file.GetExclusiveLockCount() == 0 && file.GetSharedLockCount() == 0;
    if (bWait)
        data.Lock(iKind, 0, 0);
    else if (!data.TryLock(iKind, 0, 0))
        return false;
    try {
        if (bFirst)
            catchUp();
        file.QmFile::Lock(iLockFlags);
    } catch (...) {
        data.UnLock(iKind, 0, 0);
        throw;
    }
    return true;
}

// Writes the buffer out, then releases one level of the lock and its count; the release runs
// also when the write fails, whose failure is raised after it. sClass names the kind in "QmIO
// and QmFile lock counts do not match".
inline bool QmReleaseWholeFileLock(QmFile& file, QmIO& data, int iKind, int iLockFlags,
                                   const char* sClass)
{
    std::exception_ptr failure;
    try {
        if (data.GetIsOpen())
            data.Flush();
    } catch (...) {
        failure = std::current_exception();
    }
    const bool bReleased = data.UnLock(iKind, 0, 0);
    const bool bCounted = file.QmFile::Unlock(iLockFlags);
    if (failure)
        std::rethrow_exception(failure);
    if (bReleased != bCounted)
        GenerateException("QmIO and QmFile lock counts do not match", sClass);
    return bCounted;
}

// Takes in a record count that another process changed: both record sets are sized to it with
// every record selected and the listeners are told, as a Refresh does. The record in hand and its
// number stay: the caller may have filled it for the change it takes the lock for.
inline void QmTakeInRecordCount(QmFile& file, QmLong& lCount, QmLong lRecords)
{
    if (lRecords == lCount)
        return;
    lCount = lRecords;
    file.GetFirstRecordSet().Reset(lRecords, true);
    file.GetSecondRecordSet().Reset(lRecords, true);
    file.GetListeners().FLRefresh(&file);
}

// Drops what the buffer holds of the file, after writing out what it had not yet written: the
// next read loads it afresh. Returns the file's length.
inline QmLong QmReloadDataFile(QmIO& data)
{
    data.Flush();
    return data.Seek(0, 2);
}
