/*
 * Reports a commit as a single step around the virtual Commit(); when that throws, the position
 * stays at 0 and never reaches 1.
 */
#include "datafile/QmTransaction.h"

#include "foundation/QmException.h"
#include "foundation/QmProgressInterface.h"

QmTransaction::~QmTransaction() = default;

void QmTransaction::Commit(QmProgressInterface& rProgress)
{
    QM_TRY
    {
        rProgress.SetRange(0, 1);
        rProgress.SetSubrange(0, 1);
        rProgress.SetSubrangeActive(true);
        rProgress.SetPosition(0);
        Commit();
        rProgress.SetPosition(1);
    }
    QM_CATCH("Commit()", "QmTransaction")
}
