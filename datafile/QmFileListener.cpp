/*
 * Passes data file events through layers of virtual calls, so a derived listener can step in at
 * the level of detail it needs. The removed, added and changed notifications call the simpler
 * deleted, inserted and modified ones, and these end in ActionHandler; an override that does not
 * call the base cuts off the levels below it. The list of owners is kept apart from the events:
 * Joined and Left change it, and the destructor works through it until it is empty.
 */
#include "datafile/QmFileListener.h"

#include <algorithm>

#include "datafile/QmMultiFileListener.h"
#include "foundation/QmException.h"

namespace {
constexpr const char* kClass = "QmFileListener";
}  // namespace

// m_owners starts empty: the owners hold the original, so copied entries would make this
// destructor ask them to remove an object they never took in.
QmFileListener::QmFileListener(const QmFileListener& other) : m_suspended(other.m_suspended) {}

// The target keeps its own memberships. Overwriting m_owners would lose the owners that still
// point here, and the destructor could no longer leave them.
QmFileListener& QmFileListener::operator=(const QmFileListener& other)
{
    m_suspended = other.m_suspended;
    return *this;
}

QmFileListener::~QmFileListener()
{
    // A listener destroyed while registered must not stay behind as a dangling member.
    try {
        // Relies on each Remove shortening m_owners through Left, so the last entry is fetched
        // afresh each time instead of through an iterator. An exception ends the loop, since it
        // must not escape a destructor.
        while (!m_owners.empty())
            m_owners.back()->Remove(this);
    } catch (...) {
    }
}

void QmFileListener::Joined(QmMultiFileListener& owner)
{
    m_owners.push_back(&owner);
}

// Erases one entry per call: with owners A, B, A, Left(A) leaves B, A and a reference count of 2.
// An unknown owner is ignored.
void QmFileListener::Left(QmMultiFileListener& owner)
{
    auto it = std::find(m_owners.begin(), m_owners.end(), &owner);
    if (it != m_owners.end())
        m_owners.erase(it);
}

void QmFileListener::Detached(QmMultiFileListener&) {}

void QmFileListener::ActionHandler(QmFile*, char, QmLong) {}

void QmFileListener::FLActivate(QmFile*) {}

void QmFileListener::FLCheckSystemSet(QmFile*) {}

void QmFileListener::FLClose(QmFile*) {}

void QmFileListener::FLDeactivate(QmFile*) {}

void QmFileListener::FLDestroy(QmFile* pFile)
{
    QM_TRY
    {
        ActionHandler(pFile, QM_ACTION_FILE_DESTROYED, -1);
    }
    QM_CATCH("FLDestroy()", kClass)
}

void QmFileListener::FLLock(QmFile*, int) {}

void QmFileListener::FLOpen(QmFile* pFile)
{
    QM_TRY
    {
        ActionHandler(pFile, QM_ACTION_FILE_OPENED, -1);
    }
    QM_CATCH("FLOpen()", kClass)
}

void QmFileListener::FLRecordDeleted(QmFile* pFile, QmLong lRecord)
{
    QM_TRY
    {
        ActionHandler(pFile, QM_ACTION_RECORD_DELETED, lRecord);
    }
    QM_CATCH("FLRecordDeleted()", kClass)
}

void QmFileListener::FLRecordInserted(QmFile* pFile, QmLong lRecord)
{
    QM_TRY
    {
        ActionHandler(pFile, QM_ACTION_RECORD_INSERTED, lRecord);
    }
    QM_CATCH("FLRecordInserted()", kClass)
}

void QmFileListener::FLRecordModified(QmFile* pFile, QmLong lRecord)
{
    QM_TRY
    {
        ActionHandler(pFile, QM_ACTION_RECORD_MODIFIED, lRecord);
    }
    QM_CATCH("FLRecordModified()", kClass)
}

void QmFileListener::FLRefresh(QmFile* pFile)
{
    QM_TRY
    {
        ActionHandler(pFile, QM_ACTION_FILE_REFRESHED, -1);
    }
    QM_CATCH("FLRefresh()", kClass)
}

void QmFileListener::FLUnlock(QmFile*, int) {}

void QmFileListener::FLTransactionBegun(QmFile* pFile)
{
    QM_TRY
    {
        ActionHandler(pFile, QM_ACTION_TRANSACTION_BEGUN, -1);
    }
    QM_CATCH("FLTransactionBegun()", kClass)
}

void QmFileListener::FLTransactionEnded(QmFile* pFile)
{
    QM_TRY
    {
        ActionHandler(pFile, QM_ACTION_TRANSACTION_ENDED, -1);
    }
    QM_CATCH("FLTransactionEnded()", kClass)
}

void QmFileListener::FLRecordRemoved(QmFile* pFile, QmLong lRecord, QmFileRecord*)
{
    QM_TRY
    {
        FLRecordDeleted(pFile, lRecord);
    }
    QM_CATCH("FLRecordRemoved()", kClass)
}

void QmFileListener::FLRecordAdded(QmFile* pFile, QmLong lRecord, QmFileRecord*)
{
    QM_TRY
    {
        FLRecordInserted(pFile, lRecord);
    }
    QM_CATCH("FLRecordAdded()", kClass)
}

// Passes on just the new number: a change from record 5 to record 7 is reported as a modification
// of 7.
void QmFileListener::FLRecordChanged(QmFile* pFile, QmLong, QmFileRecord*, QmLong lNewRecord,
                                     QmFileRecord*)
{
    QM_TRY
    {
        FLRecordModified(pFile, lNewRecord);
    }
    QM_CATCH("FLRecordChanged()", kClass)
}

// Goes straight to ActionHandler, so overrides of FLRecordDeleted and FLRecordInserted are not
// called for a replacement.
void QmFileListener::FLRecordReplaced(QmFile* pFile, QmLong, QmFileRecord*, QmLong lAdded,
                                      QmFileRecord*, bool, bool)
{
    QM_TRY
    {
        ActionHandler(pFile, QM_ACTION_RECORD_REPLACED, lAdded);
    }
    QM_CATCH("FLRecordReplaced()", kClass)
}
