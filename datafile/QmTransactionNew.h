// The logged transaction: each added action is recorded in the data file's transaction log
// (datafile/QmFileTransactionLog.h) and nothing reaches the data file until Commit applies them
// all together; a failed or canceled commit undoes what it applied. The file's StartTransaction
// makes one on the heap for the caller, who owns it (the file's EndTransaction deletes one
// handed to it). The data file is not owned and must stay open for writing while the
// transaction is used.
//
// The log entry ends Committed (with its end time) after a commit, Failed after a failed one,
// Rolled Back after Rollback or when the transaction is destroyed uncommitted. A transaction
// whose AddAction failed half-way is never committed.
#pragma once

#include "datafile/QmTransaction.h"
#include "foundation/QmTypes.h"
#include "records/QmTimestamp.h"

class QmFileTransactionLog;

class QmTransactionNew : public QmTransaction {
public:
    // A new Ready entry in the file's log (the user number and text are stored with it), then
    // TLTransactionBegun and TLFileEntered.
    QmTransactionNew(QmFile& rFile, QmLong lUserNumber, const char* sUserText);
    // The entry is rolled back unless it ended otherwise, then TLFileLeft and
    // TLTransactionEnded; failures are not reported, and a file without a log any more hears
    // nothing.
    ~QmTransactionNew() override;

    // Logs a copy of the action in the transaction's own file's log, whatever file is given.
    void AddAction(QmFile& rFile, QmRecordAction& rAction) override;
    void Commit() override;
    // Range (0, action count), then the commit with the progress object.
    void Commit(QmProgressInterface& rProgress) override;
    // Undoes nothing in the data file (nothing was applied); the entry becomes Rolled Back.
    void Rollback() override;

    const QmTimestamp& GetId() const { return m_id; }
    bool GetIsCommitted() const { return m_committed; }
    QmLong GetActionCount() const { return m_actionCount; }
    QmFile& GetFile() const { return *m_pFile; }

private:
    void CommitWith(QmProgressInterface& rProgress);

    QmFile* m_pFile;
    QmTimestamp m_id;
    bool m_committed = false;
    QmLong m_actionCount = 0;
    // An AddAction failed after its entry became Building: the logged actions may lack it.
    bool m_addFailed = false;
};
