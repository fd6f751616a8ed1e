// A transaction groups the record actions that change one data file. The data file's record
// operations build a record action and hand it to AddAction. Old-style transactions
// (datafile/QmTransactionOld.h) perform each action as it is added and cannot be rolled back;
// logged transactions keep the actions in the file's transaction log and apply them together at
// commit. Every transaction tells the global transaction listener
// (datafile/QmTransactionListener.h) when it begins and ends.
#pragma once

class QmFile;
class QmProgressInterface;
class QmRecordAction;

class QmTransaction {
public:
    QmTransaction() = default;
    QmTransaction(const QmTransaction&) = delete;
    QmTransaction& operator=(const QmTransaction&) = delete;
    virtual ~QmTransaction();

    virtual void AddAction(QmFile& rFile, QmRecordAction& rAction) = 0;
    virtual void Commit() = 0;
    // The old-style kinds' form: range (0, 1), sub-range (0, 1) active, position 0, Commit(),
    // position 1.
    virtual void Commit(QmProgressInterface& rProgress);
    virtual void Rollback() = 0;
};
