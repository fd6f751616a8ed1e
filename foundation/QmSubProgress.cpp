#include "foundation/QmSubProgress.h"

#include "foundation/QmException.h"

QmSubProgress::QmSubProgress(QmProgressInterface& parent, int iLow, int iHigh) : m_parent(parent)
{
    QM_TRY
    {
        m_parent.SetSubrange(iLow, iHigh);
        m_pAcquired = m_parent.AcquireSubProgressInterface();
    }
    QM_CATCH("constructor(QmProgressInterface &, int, int)", "QmSubProgress")
}

QmSubProgress::~QmSubProgress()
{
    // Runs while exceptions unwind; a failed release must not end the program.
    try {
        if (m_pAcquired)
            m_parent.ReleaseSubProgressInterface(m_pAcquired);
    } catch (...) {
    }
    m_pAcquired = nullptr;
}
