// The committer that applies the logged actions of one transaction to its data file. Made by
// the log's BeginCommission for one Commit; it holds the entry's action list and a rollback
// file, a temporary file (prefix "BC_", the system's temporary directory, owner-only) that
// holds the inverse of every action applied so far and is deleted when the committer goes.
//
// Rollback file: one record per applied action, in the order applied: the stream form of a
// logged action (state 'K', the inverse action, no text), then the offset at which the record
// begins (8 bytes, little-endian); the first record begins at 0. It is read from its end. Each
// action's inverse is whole in the file, and the change handed to the system (the data file's
// FlushToSystem), before the next action is applied, so a process killed in a commit leaves
// exactly the applied changes and their inverses. The data file's Flush, which may wait for
// the disk, runs once after the last action.
//
// A failed commit undoes what it applied, last first, records the outcome in the states of the
// logged actions ('R' undone, 'F' with the failure's text) and raises QmCommitFailure (all
// undone), QmCommissionCanceled (the user canceled; all undone) or QmRollbackFailure (undoing
// failed too; the data file may hold part of the transaction).
#pragma once

#include <map>

#include "datafile/QmTransactionLogLists.h"
#include "foundation/QmBlob.h"
#include "foundation/QmString.h"
#include "foundation/QmTypes.h"
#include "foundation/io/QmIOUnbuffered.h"

class QmFile;
class QmProgressInterface;
class QmRecordAction;

class QmActionCommitter {
public:
    QmActionCommitter() = default;
    QmActionCommitter(const QmActionCommitter&) = delete;
    QmActionCommitter& operator=(const QmActionCommitter&) = delete;
    virtual ~QmActionCommitter();

    virtual bool Undo(QmProgressInterface& progress) = 0;
    virtual void Commit(QmProgressInterface& progress) = 0;
};

class QmFileTransactionCommitter : public QmActionCommitter {
public:
    // The messages' position -> text of the inverses that failed; position 0 is the inverse
    // read first, that of the last applied action.
    using UndoResults = std::map<int, QmString>;

    // Binds the action list of the entry at the iterator; the rollback file stays closed.
    QmFileTransactionCommitter(QmFile* pFile, QmTransactionEntryList::iterator& entry);
    // Closes and deletes the rollback file; failures are ignored.
    ~QmFileTransactionCommitter() override;

    // Applies every logged action in order; returns only when all were applied.
    void Commit(QmProgressInterface& progress) override;
    // Undoes the applied actions from the rollback file and sets the logged actions' states;
    // true when every inverse was applied.
    bool Undo(QmProgressInterface& progress) override;

    // The steps of Commit and Undo.
    void OpenInverseFile();
    void AddInverse(QmRecordActionListWrapper& inverse);
    bool ApplyRollbackFile(QmLong& lCount, UndoResults& results, QmProgressInterface& progress);
    bool ApplyInverse(QmRecordAction& action);
    void SetRolledBack(QmLong lCount);
    void SetUndoResults(QmLong lCount, const UndoResults& results);

    // The rollback file's name while it exists; empty before.
    const char* GetRollbackFileName() const { return m_rollbackName.GetCString(); }

    // How far a Commit got: nothing applied yet, applying (a failure there was undone as far
    // as it could be), or every action applied (a later failure leaves them applied).
    enum class Stage {
        Preparing,
        Applying,
        Applied
    };
    Stage GetStage() const { return m_stage; }

private:
    // The exception of a failed commit, after the undo: QmCommitFailure with the failure's
    // message and call path when everything was undone, else QmRollbackFailure naming the table.
    // A null message is a failure of unknown reason; bFromProgress picks the progress messages.
    // Runs a step of the commit; when it fails, undoes what was applied and raises the failure
    // of the step (bFromProgress: a failure of the progress object).
    template <class Step>
    void UndoingOnFailure(QmProgressInterface& progress, Step&& step, bool bFromProgress = false);
    [[noreturn]] void RaiseFailure(bool bUndone, const char* sMessage, const char* sCallpath,
                                   bool bFromProgress);

    QmFile* m_pFile;
    QmRecordActionList m_actions;
    QmIOUnbuffered m_rollback;
    QmString m_rollbackName;
    // The bytes of the record being written, from its start up to the buffer's position.
    QmBlob m_record;
    // Where the last whole record of the rollback file ends: a failed write and a failed move
    // back leave the position past it.
    QmUInt64 m_wholeEnd = 0;
    // The rollback file's position may not stand at m_wholeEnd (a move back failed).
    bool m_positionLost = false;
    Stage m_stage = Stage::Preparing;
};
