// The inserter through which a logged transaction appends actions to its entry in the
// transaction log. QmFileTransactionInserter is made by the log's BeginInsertion for one
// AddAction and holds the entry's action list with an iterator kept at its end (and the link
// word there locked) until it is destroyed.
#pragma once

#include "datafile/QmTransactionLogLists.h"
#include "foundation/QmTypes.h"

class QmFile;
class QmRecordAction;

class QmActionInserter {
public:
    QmActionInserter() = default;
    QmActionInserter(const QmActionInserter&) = delete;
    QmActionInserter& operator=(const QmActionInserter&) = delete;
    virtual ~QmActionInserter();

    virtual void Add(const QmRecordAction& action) = 0;
};

class QmFileTransactionInserter : public QmActionInserter {
public:
    // Binds the action list of the entry at the iterator and moves past its last action. The
    // tail cache (may be null) holds 0 or a node of that list known to lie at or before its end,
    // from which the walk to the end starts; each Add leaves the new last node there.
    QmFileTransactionInserter(QmFile* pFile, QmTransactionEntryList::iterator& entry,
                              QmUInt64* pTailCache = nullptr);
    ~QmFileTransactionInserter() override;

    // Appends a copy of the action, state 'K', no text, after the previous one.
    void Add(const QmRecordAction& action) override;

    // The list's anchor.
    QmUInt64 GetAnchor() const { return m_actions.GetAnchor(); }
    // The last action node (the anchor while the list is empty): the hint for the next inserter.
    QmUInt64 GetTail() const { return m_tail; }

private:
    QmFile* m_pFile;
    QmRecordActionList m_actions;
    QmRecordActionList::iterator m_end;
    QmUInt64 m_tail;
    QmUInt64* m_pTailCache;
};
