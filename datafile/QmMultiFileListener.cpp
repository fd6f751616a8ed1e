/*
 * Passes file events on to a group of member listeners that it does not own. The event methods all
 * go through ForEachMember, which walks the slots from last to first, so the newest member hears
 * an event first. Members may come and go during that walk: Remove then blanks the slot instead of
 * erasing it, and the outermost pass closes the gaps when it ends.
 */
#include "datafile/QmMultiFileListener.h"

#include <algorithm>

#include "foundation/QmException.h"

namespace {
constexpr const char* kClass = "QmMultiFileListener";
}  // namespace

// Exceptions are swallowed because none may leave a destructor.
QmMultiFileListener::~QmMultiFileListener()
{
    try {
        QmVector<QmFileListener*> members;
        // The list is emptied before the members are told, so one that calls Remove from Left
        // finds nothing there and does not disturb this loop.
        members.swap(m_members);
        m_memberCount = 0;
        for (QmFileListener* pMember : members) {
            // Remove leaves null slots behind during a pass.
            if (!pMember)
                continue;
            pMember->Left(*this);
            pMember->Detached(*this);
        }
    } catch (...) {
    }
}

// A null listener or one already present is ignored, so a member hears each event once. One added
// during a pass sits behind the slots that pass covers and first hears the next event.
void QmMultiFileListener::Add(QmFileListener* pListener)
{
    QM_TRY
    {
        if (pListener == this)
            GenerateException("Cannot add QmMultiFileListener to itself", kClass);
        if (!pListener || HasMember(pListener))
            return;
        m_members.push_back(pListener);
        try {
            // The listener is already in its slot here, so HasMember answers true from inside
            // Joined, while the count rises only after Joined has succeeded.
            pListener->Joined(*this);
        } catch (...) {
            m_members.pop_back();
            throw;
        }
        ++m_memberCount;
    }
    QM_CATCH("Add()", kClass)
}

// Left comes last, when the listener is out of the list and the count is lowered. Removing a
// listener that is not a member does nothing and sends no Left.
void QmMultiFileListener::Remove(QmFileListener* pListener)
{
    QM_TRY
    {
        if (!pListener)
            return;
        auto it = std::find(m_members.begin(), m_members.end(), pListener);
        if (it == m_members.end())
            return;
        if (m_passDepth > 0) {
            *it = nullptr;
            // Erasing would shift slots under the running pass. With three members and the pass at
            // the third, erasing the first would move the third into slot 1, where it would be
            // called again.
            m_hasHoles = true;
        } else {
            m_members.erase(it);
        }
        --m_memberCount;
        pListener->Left(*this);
    }
    QM_CATCH("Remove()", kClass)
}

bool QmMultiFileListener::HasMember(const QmFileListener* pListener) const
{
    // Null is turned away first, since a search for it would match a blanked slot.
    return pListener && std::find(m_members.begin(), m_members.end(), pListener) != m_members.end();
}

void QmMultiFileListener::Compact()
{
    if (!m_hasHoles)
        return;
    // The remaining members keep their order, and with it the order in which they are called.
    m_members.erase(std::remove(m_members.begin(), m_members.end(), nullptr), m_members.end());
    m_hasHoles = false;
}

// Suspension is checked once, before the walk, so suspending from inside a member's call does not
// stop the pass under way. An exception from a member ends the pass, and the members in lower
// slots are not called.
template <class Call>
void QmMultiFileListener::ForEachMember(const char* method, Call&& call)
{
    QM_TRY
    {
        if (GetIsSuspended())
            return;
        struct Pass {
            // A member that sets off another event starts an inner pass. Only the return to depth
            // 0 compacts, because the outer passes still rely on slot positions, and the
            // destructor lowers the depth even when a member throws.
            QmMultiFileListener& owner;
            explicit Pass(QmMultiFileListener& o) : owner(o) { ++owner.m_passDepth; }
            ~Pass()
            {
                if (--owner.m_passDepth == 0)
                    owner.Compact();
            }
        } pass(*this);
        // Slots keep their places during a pass, so the pass covers exactly its first n slots.
        for (size_t i = m_members.size(); i-- > 0;) {
            // Looked up afresh at each step: an earlier call may have blanked this slot, or added
            // a member and so moved the vector's storage.
            QmFileListener* pMember = *(m_members.begin() + static_cast<std::ptrdiff_t>(i));
            if (pMember)
                call(pMember);
        }
    }
    QM_CATCH(method, kClass)
}

void QmMultiFileListener::ActionHandler(QmFile* pFile, char cAction, QmLong lRecord)
{
    ForEachMember("ActionHandler()",
                  [&](QmFileListener* p) { p->ActionHandler(pFile, cAction, lRecord); });
}

void QmMultiFileListener::FLActivate(QmFile* pFile)
{
    ForEachMember("FLActivate()", [&](QmFileListener* p) { p->FLActivate(pFile); });
}

void QmMultiFileListener::FLCheckSystemSet(QmFile* pFile)
{
    ForEachMember("FLCheckSystemSet()", [&](QmFileListener* p) { p->FLCheckSystemSet(pFile); });
}

void QmMultiFileListener::FLClose(QmFile* pFile)
{
    ForEachMember("FLClose()", [&](QmFileListener* p) { p->FLClose(pFile); });
}

void QmMultiFileListener::FLDeactivate(QmFile* pFile)
{
    ForEachMember("FLDeactivate()", [&](QmFileListener* p) { p->FLDeactivate(pFile); });
}

void QmMultiFileListener::FLDestroy(QmFile* pFile)
{
    // A member that removes itself here only blanks its slot, so the others still hear of the
    // event.
    ForEachMember("FLDestroy()", [&](QmFileListener* p) { p->FLDestroy(pFile); });
}

void QmMultiFileListener::FLLock(QmFile* pFile, int iLockFlags)
{
    ForEachMember("FLLock()", [&](QmFileListener* p) { p->FLLock(pFile, iLockFlags); });
}

void QmMultiFileListener::FLOpen(QmFile* pFile)
{
    ForEachMember("FLOpen()", [&](QmFileListener* p) { p->FLOpen(pFile); });
}

void QmMultiFileListener::FLRecordDeleted(QmFile* pFile, QmLong lRecord)
{
    ForEachMember("FLRecordDeleted()",
                  [&](QmFileListener* p) { p->FLRecordDeleted(pFile, lRecord); });
}

void QmMultiFileListener::FLRecordInserted(QmFile* pFile, QmLong lRecord)
{
    ForEachMember("FLRecordInserted()",
                  [&](QmFileListener* p) { p->FLRecordInserted(pFile, lRecord); });
}

void QmMultiFileListener::FLRecordModified(QmFile* pFile, QmLong lRecord)
{
    ForEachMember("FLRecordModified()",
                  [&](QmFileListener* p) { p->FLRecordModified(pFile, lRecord); });
}

void QmMultiFileListener::FLRefresh(QmFile* pFile)
{
    ForEachMember("FLRefresh()", [&](QmFileListener* p) { p->FLRefresh(pFile); });
}

void QmMultiFileListener::FLUnlock(QmFile* pFile, int iLockFlags)
{
    ForEachMember("FLUnlock()", [&](QmFileListener* p) { p->FLUnlock(pFile, iLockFlags); });
}

void QmMultiFileListener::FLTransactionBegun(QmFile* pFile)
{
    ForEachMember("FLTransactionBegun()", [&](QmFileListener* p) { p->FLTransactionBegun(pFile); });
}

void QmMultiFileListener::FLTransactionEnded(QmFile* pFile)
{
    ForEachMember("FLTransactionEnded()", [&](QmFileListener* p) { p->FLTransactionEnded(pFile); });
}

void QmMultiFileListener::FLRecordRemoved(QmFile* pFile, QmLong lRecord, QmFileRecord* pRemoved)
{
    // The members receive the same record object one after another, so a change made to it by one
    // is visible to the next.
    ForEachMember("FLRecordRemoved()",
                  [&](QmFileListener* p) { p->FLRecordRemoved(pFile, lRecord, pRemoved); });
}

void QmMultiFileListener::FLRecordAdded(QmFile* pFile, QmLong lRecord, QmFileRecord* pAdded)
{
    ForEachMember("FLRecordAdded()",
                  [&](QmFileListener* p) { p->FLRecordAdded(pFile, lRecord, pAdded); });
}

void QmMultiFileListener::FLRecordChanged(QmFile* pFile, QmLong lOldRecord, QmFileRecord* pOld,
                                          QmLong lNewRecord, QmFileRecord* pNew)
{
    // Old and new record travel in a single call and are not split into a removal and an addition.
    ForEachMember("FLRecordChanged()", [&](QmFileListener* p) {
        p->FLRecordChanged(pFile, lOldRecord, pOld, lNewRecord, pNew);
    });
}

void QmMultiFileListener::FLRecordReplaced(QmFile* pFile, QmLong lRemoved, QmFileRecord* pRemoved,
                                           QmLong lAdded, QmFileRecord* pAdded,
                                           bool bRemovedInFirstSet, bool bRemovedInSecondSet)
{
    // The two set flags are handed on without being examined here.
    ForEachMember("FLRecordReplaced()", [&](QmFileListener* p) {
        p->FLRecordReplaced(pFile, lRemoved, pRemoved, lAdded, pAdded, bRemovedInFirstSet,
                            bRemovedInSecondSet);
    });
}
