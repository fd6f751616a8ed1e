#include "datafile/QmActionInserter.h"

#include "datafile/QmRecordAction.h"
#include "foundation/QmException.h"

namespace {

constexpr const char* kClass = "QmFileTransactionInserter";

}  // namespace

QmActionInserter::~QmActionInserter() = default;

QmFileTransactionInserter::QmFileTransactionInserter(QmFile* pFile,
                                                     QmTransactionEntryList::iterator& entry,
                                                     QmUInt64* pTailCache)
    : m_pFile(pFile), m_actions(entry.GetSubList()), m_end(m_actions.end()), m_tail(0),
      m_pTailCache(pTailCache)
{
    QM_TRY
    {
        // A node's link word lies where an anchor's head word does, so the walk can start from
        // the last node known instead of from the head: adding stays cheap in long lists.
        m_tail = (m_pTailCache && *m_pTailCache) ? *m_pTailCache : m_actions.GetAnchor();
        m_end.Start(m_tail, QM_WRITE_LOCK);
        while (!m_end.GetIsEnd()) {
            m_tail = m_end.GetNodeOffset();
            ++m_end;
        }
    }
    QM_CATCH("QmFileTransactionInserter()", kClass)
}

QmFileTransactionInserter::~QmFileTransactionInserter()
{
    try {
        m_end.Store();
        m_end.ReleaseLocks();
    } catch (...) {
    }
}

void QmFileTransactionInserter::Add(const QmRecordAction& action)
{
    QM_TRY
    {
        m_actions.insert(m_end, QmRecordActionListWrapper(m_pFile, action));
        // The iterator now holds the link word of the new node, which is the next tail.
        m_tail = m_end.GetLinkLock().GetHeldOffset() - 8;
        if (m_pTailCache)
            *m_pTailCache = m_tail;
    }
    QM_CATCH("Add()", kClass)
}
