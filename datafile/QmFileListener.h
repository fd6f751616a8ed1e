// A file listener is told about everything that happens to a data file: opening, closing,
// refreshing, locking, transactions and every record change. The base class gives the default
// behaviour: the detailed operations forward to the general ActionHandler with an action code
// (QmFileAction), the rest do nothing. QmMultiFileListener (datafile/QmMultiFileListener.h)
// forwards to a list of members; every data file holds one.
//
// A listener knows the multi-listeners that hold it (its reference count is their number) and
// leaves all of them when it is destroyed; a multi-listener that is destroyed lets its members
// go and tells each through Detached. Neither owns the other.
#pragma once

#include "foundation/QmTypes.h"
#include "foundation/QmVector.h"

class QmFile;
class QmFileRecord;
class QmMultiFileListener;

// The action codes of ActionHandler; the record number is -1 for the codes without a record.
enum QmFileAction : char {
    QM_ACTION_RECORD_INSERTED = 0,
    QM_ACTION_RECORD_DELETED = 1,
    QM_ACTION_FILE_DESTROYED = 2,
    QM_ACTION_RECORD_MODIFIED = 3,
    QM_ACTION_FILE_REFRESHED = 4,
    QM_ACTION_FILE_OPENED = 5,
    QM_ACTION_TRANSACTION_BEGUN = 6,
    QM_ACTION_TRANSACTION_ENDED = 7,
    QM_ACTION_RECORD_REPLACED = 8
};

class QmFileListener {
public:
    QmFileListener() = default;
    // A copy belongs to no multi-listener.
    QmFileListener(const QmFileListener& other);
    QmFileListener& operator=(const QmFileListener& other);
    // Leaves every multi-listener that still holds it.
    virtual ~QmFileListener();

    virtual void ActionHandler(QmFile* pFile, char cAction, QmLong lRecord);
    virtual void FLActivate(QmFile* pFile);
    virtual void FLCheckSystemSet(QmFile* pFile);
    virtual void FLClose(QmFile* pFile);
    virtual void FLDeactivate(QmFile* pFile);
    virtual void FLDestroy(QmFile* pFile);
    virtual void FLLock(QmFile* pFile, int iLockFlags);
    virtual void FLOpen(QmFile* pFile);
    virtual void FLRecordDeleted(QmFile* pFile, QmLong lRecord);
    virtual void FLRecordInserted(QmFile* pFile, QmLong lRecord);
    virtual void FLRecordModified(QmFile* pFile, QmLong lRecord);
    virtual void FLRefresh(QmFile* pFile);
    virtual void FLUnlock(QmFile* pFile, int iLockFlags);
    virtual void FLTransactionBegun(QmFile* pFile);
    virtual void FLTransactionEnded(QmFile* pFile);
    virtual void FLRecordRemoved(QmFile* pFile, QmLong lRecord, QmFileRecord* pRemoved);
    virtual void FLRecordAdded(QmFile* pFile, QmLong lRecord, QmFileRecord* pAdded);
    virtual void FLRecordChanged(QmFile* pFile, QmLong lOldRecord, QmFileRecord* pOld,
                                 QmLong lNewRecord, QmFileRecord* pNew);
    virtual void FLRecordReplaced(QmFile* pFile, QmLong lRemoved, QmFileRecord* pRemoved,
                                  QmLong lAdded, QmFileRecord* pAdded, bool bRemovedInFirstSet,
                                  bool bRemovedInSecondSet);

    bool GetIsSuspended() const { return m_suspended; }
    void SetIsSuspended(bool bSuspended) { m_suspended = bSuspended; }
    // The number of multi-listeners that hold this listener.
    QmLong GetReferenceCount() const { return static_cast<QmLong>(m_owners.size()); }

protected:
    // The multi-listener is going away and has let this listener go. Not a notification: the
    // file behind it may be half destroyed and must not be touched.
    virtual void Detached(QmMultiFileListener& owner);

private:
    friend class QmMultiFileListener;
    void Joined(QmMultiFileListener& owner);
    void Left(QmMultiFileListener& owner);

    bool m_suspended = false;
    // One entry per membership.
    QmVector<QmMultiFileListener*> m_owners;
};
