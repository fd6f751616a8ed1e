// The old-style transactions: each added action is performed at once through its
// PermanentCommit and is final when AddAction returns; nothing can be rolled back.
//
// QmTransactionOld belongs to one data file (not owned) and refuses actions on any other. The
// file's BeginTransaction makes one on the heap and its EndTransaction deletes it; it tells the
// global transaction listener when it is made and when it is destroyed.
// QmDatabaseTransactionOld spans files: it checks no file and sends no notifications; nothing
// in the library makes one, but a file's RegisterTransaction accepts one made elsewhere.
#pragma once

#include "datafile/QmTransaction.h"

class QmTransactionOld : public QmTransaction {
public:
    // TLTransactionBegun(this), then TLFileEntered(this, file).
    explicit QmTransactionOld(QmFile& rFile);
    // TLFileLeft(this, file, true), then TLTransactionEnded(this); failures are not reported.
    ~QmTransactionOld() override;

    // An action for another file raises "This transaction was created for \"%s\", but was used
    // on \"%s\"" (the two base names) and performs nothing.
    void AddAction(QmFile& rFile, QmRecordAction& rAction) override;
    void Commit() override;
    using QmTransaction::Commit;
    // Raises QmNotImplementedError "Old-style transactions cannot be rolled back".
    void Rollback() override;

    QmFile& GetFile() const { return *m_pFile; }

private:
    QmFile* m_pFile;
};

class QmDatabaseTransactionOld : public QmTransaction {
public:
    QmDatabaseTransactionOld() = default;
    ~QmDatabaseTransactionOld() override;

    void AddAction(QmFile& rFile, QmRecordAction& rAction) override;
    void Commit() override;
    using QmTransaction::Commit;
    // Raises QmNotImplementedError "Old-style transactions cannot be rolled back".
    void Rollback() override;
};
