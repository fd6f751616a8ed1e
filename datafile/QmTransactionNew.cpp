#include "datafile/QmTransactionNew.h"

#include <memory>

#include "datafile/QmActionCommitter.h"
#include "datafile/QmFile.h"
#include "datafile/QmFileTransactionLog.h"
#include "datafile/QmTransactionListener.h"
#include "foundation/QmException.h"
#include "foundation/QmNullProgress.h"
#include "foundation/QmProgressInterface.h"

namespace {

constexpr const char* kClass = "QmTransactionNew";

}  // namespace

QmTransactionNew::QmTransactionNew(QmFile& rFile, QmLong lUserNumber, const char* sUserText)
    : m_pFile(&rFile)
{
    QM_TRY
    {
        m_id = m_pFile->GetTransactionLog()->CreateTransaction(lUserNumber, sUserText);
        theTransactionListener().TLTransactionBegun(this);
        theTransactionListener().TLFileEntered(this, m_pFile);
    }
    QM_CATCH("QmTransactionNew()", kClass)
}

QmTransactionNew::~QmTransactionNew()
{
    try {
        QmFileTransactionLog* pLog = m_pFile->GetTransactionLog();
        pLog->UncommittedRollback(m_id);
        theTransactionListener().TLFileLeft(this, m_pFile, m_committed);
        theTransactionListener().TLTransactionEnded(this);
    } catch (...) {
    }
}

void QmTransactionNew::AddAction(QmFile&, QmRecordAction& rAction)
{
    QM_TRY
    {
        QmFileTransactionLog* pLog = m_pFile->GetTransactionLog();
        bool bBuilding = false;
        try {
            pLog->LogAction(m_id, rAction, bBuilding);
        } catch (...) {
            // The entry stays Building: the logged actions may lack this one.
            if (bBuilding)
                m_addFailed = true;
            throw;
        }
        ++m_actionCount;
    }
    QM_CATCH("AddAction()", kClass)
}

void QmTransactionNew::Commit()
{
    QM_TRY
    {
        CommitWith(theNullProgress());
    }
    QM_CATCH("Commit()", kClass)
}

void QmTransactionNew::Commit(QmProgressInterface& rProgress)
{
    QM_TRY
    {
        rProgress.SetRange(0, m_actionCount);
        CommitWith(rProgress);
    }
    QM_CATCH("Commit()", kClass)
}

void QmTransactionNew::CommitWith(QmProgressInterface& rProgress)
{
    QM_TRY
    {
        try {
            QmFileTransactionLog* pLog = m_pFile->GetTransactionLog();
            // Committing what was logged before a failed AddAction would apply part of the
            // transaction as if it were all of it.
            if (m_addFailed)
                GenerateException("Cannot commit a transaction after one of its actions could not "
                                  "be added",
                                  kClass);
            std::unique_ptr<QmFileTransactionCommitter> committer = pLog->BeginCommission(m_id);
            // The entry gets its final status before the rollback file goes: a process that
            // stops in between leaves a Committed or Failed entry beside a stale rollback file,
            // never a Committing one without the inverses of what was applied.
            try {
                committer->Commit(rProgress);
            } catch (...) {
                const QmFileTransactionCommitter::Stage stage = committer->GetStage();
                try {
                    if (stage == QmFileTransactionCommitter::Stage::Applying) {
                        // Undone as far as it could be: the commit failed.
                        pLog->CommitFailed(m_id);
                    } else if (stage == QmFileTransactionCommitter::Stage::Applied) {
                        // Every action is in the data file; only the work after them failed.
                        m_committed = true;
                        pLog->Stabilize(m_id);
                    }
                    // Before anything was applied the entry stays Committing, so that it can
                    // still be rolled back.
                } catch (...) {
                }
                throw;
            }
            m_committed = true;
            m_actionCount = 0;
            pLog->Stabilize(m_id);
        } catch (...) {
            m_actionCount = 0;
            throw;
        }
    }
    QM_CATCH("CommitWith()", kClass)
}

void QmTransactionNew::Rollback()
{
    QM_TRY
    {
        try {
            m_pFile->GetTransactionLog()->Rollback(m_id);
        } catch (...) {
            m_actionCount = 0;
            throw;
        }
        m_actionCount = 0;
    }
    QM_CATCH("Rollback()", kClass)
}
