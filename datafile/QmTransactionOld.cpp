/*
 * Runs each added action straight away through its PermanentCommit, so Commit has nothing left to
 * do and Rollback can only raise. The single-file kind first compares file addresses and brackets
 * its lifetime with listener calls; the database kind works on whichever file it is handed.
 */
#include "datafile/QmTransactionOld.h"

#include "datafile/QmFile.h"
#include "datafile/QmRecordAction.h"
#include "datafile/QmTransactionListener.h"
#include "foundation/QmException.h"

namespace {

constexpr const char* kClass = "QmTransactionOld";

}  // namespace

// m_pFile is set before the listener is called, so a listener can already use GetFile.
QmTransactionOld::QmTransactionOld(QmFile& rFile) : m_pFile(&rFile)
{
    QM_TRY
    {
        theTransactionListener().TLTransactionBegun(this);
        theTransactionListener().TLFileEntered(this, m_pFile);
    }
    QM_CATCH("QmTransactionOld()", kClass)
}

QmTransactionOld::~QmTransactionOld()
{
    try {
        // QmTransactionNew passes its committed flag here; this kind passes true because its
        // actions were final when added. An exception must not leave the destructor, as that would
        // end the program.
        theTransactionListener().TLFileLeft(this, m_pFile, true);
        theTransactionListener().TLTransactionEnded(this);
    } catch (...) {
    }
}

void QmTransactionOld::AddAction(QmFile& rFile, QmRecordAction& rAction)
{
    QM_TRY
    {
        if (&rFile != m_pFile)
            GenerateException("This transaction was created for \"%s\", but was used on \"%s\"",
                              kClass, m_pFile->GetBaseName(), rFile.GetBaseName());
        rAction.PermanentCommit(rFile);
    }
    QM_CATCH("AddAction()", kClass)
}

void QmTransactionOld::Commit() {}

void QmTransactionOld::Rollback()
{
    QM_TRY
    {
        GenerateNotImplementedError("Old-style transactions cannot be rolled back", kClass);
    }
    QM_CATCH("Rollback()", kClass)
}

QmDatabaseTransactionOld::~QmDatabaseTransactionOld() = default;

void QmDatabaseTransactionOld::AddAction(QmFile& rFile, QmRecordAction& rAction)
{
    QM_TRY
    {
        rAction.PermanentCommit(rFile);
    }
    QM_CATCH("AddAction()", "QmDatabaseTransactionOld")
}

void QmDatabaseTransactionOld::Commit() {}

void QmDatabaseTransactionOld::Rollback()
{
    QM_TRY
    {
        GenerateNotImplementedError("Old-style transactions cannot be rolled back",
                                    "QmDatabaseTransactionOld");
    }
    QM_CATCH("Rollback()", "QmDatabaseTransactionOld")
}
