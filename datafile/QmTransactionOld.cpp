#include "datafile/QmTransactionOld.h"

#include "datafile/QmFile.h"
#include "datafile/QmTransactionListener.h"
#include "foundation/QmException.h"

namespace {

constexpr const char* kClass = "QmTransactionOld";

// Record actions (datafile/QmRecordAction.h) are performed here, through their PermanentCommit,
// once they exist; until then an added action is refused rather than reported done.
[[noreturn]] void PerformPermanently(QmFile&, QmRecordAction&, const char* sClass)
{
    GenerateNotImplementedError("Record actions are not available", sClass);
}

}  // namespace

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
        PerformPermanently(rFile, rAction, kClass);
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
        PerformPermanently(rFile, rAction, "QmDatabaseTransactionOld");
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
