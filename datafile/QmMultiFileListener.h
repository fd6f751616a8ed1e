// A file listener that forwards every notification to its members, from the last added to the
// first; a suspended one drops notifications (nothing is queued). The members are not owned.
//
// A pass over the members calls exactly those that were members when it began and still are
// when their turn comes: a member removed during the pass (by itself or by another) is not
// called, none is called twice, and one added during the pass is first called by the next
// notification. A member's exception ends the pass.
#pragma once

#include "datafile/QmFileListener.h"
#include "foundation/QmVector.h"

class QmMultiFileListener : public QmFileListener {
public:
    QmMultiFileListener() = default;
    QmMultiFileListener(const QmMultiFileListener&) = delete;
    QmMultiFileListener& operator=(const QmMultiFileListener&) = delete;
    // Lets every member go (telling it through Detached); members are neither deleted nor
    // notified.
    ~QmMultiFileListener() override;

    // Adding this multi-listener to itself raises "Cannot add QmMultiFileListener to itself".
    // A member stays where it is.
    void Add(QmFileListener* pListener);
    // Does nothing for a listener that is not a member.
    void Remove(QmFileListener* pListener);
    bool HasMember(const QmFileListener* pListener) const;
    QmLong GetMemberCount() const { return m_memberCount; }

    void ActionHandler(QmFile* pFile, char cAction, QmLong lRecord) override;
    void FLActivate(QmFile* pFile) override;
    void FLCheckSystemSet(QmFile* pFile) override;
    void FLClose(QmFile* pFile) override;
    void FLDeactivate(QmFile* pFile) override;
    void FLDestroy(QmFile* pFile) override;
    void FLLock(QmFile* pFile, int iLockFlags) override;
    void FLOpen(QmFile* pFile) override;
    void FLRecordDeleted(QmFile* pFile, QmLong lRecord) override;
    void FLRecordInserted(QmFile* pFile, QmLong lRecord) override;
    void FLRecordModified(QmFile* pFile, QmLong lRecord) override;
    void FLRefresh(QmFile* pFile) override;
    void FLUnlock(QmFile* pFile, int iLockFlags) override;
    void FLTransactionBegun(QmFile* pFile) override;
    void FLTransactionEnded(QmFile* pFile) override;
    void FLRecordRemoved(QmFile* pFile, QmLong lRecord, QmFileRecord* pRemoved) override;
    void FLRecordAdded(QmFile* pFile, QmLong lRecord, QmFileRecord* pAdded) override;
    void FLRecordChanged(QmFile* pFile, QmLong lOldRecord, QmFileRecord* pOld, QmLong lNewRecord,
                         QmFileRecord* pNew) override;
    void FLRecordReplaced(QmFile* pFile, QmLong lRemoved, QmFileRecord* pRemoved, QmLong lAdded,
                          QmFileRecord* pAdded, bool bRemovedInFirstSet,
                          bool bRemovedInSecondSet) override;

private:
    // Calls call(member) on each member of the pass, last first, under the method's call-path
    // entry.
    template <class Call>
    void ForEachMember(const char* method, Call&& call);
    void Compact();

    // Members in the order added. While a pass runs, a removed member's slot is nulled rather
    // than erased, so that the slots of the pass keep their places; the slots are closed up
    // when the outermost pass ends.
    QmVector<QmFileListener*> m_members;
    QmLong m_memberCount = 0;
    int m_passDepth = 0;
    bool m_hasHoles = false;
};
