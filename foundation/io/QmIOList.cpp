/*
 * Sets the base and anchor first, then has CheckFile examine pFile.
 */
#include "foundation/io/QmIOList.h"

QmIOList<void>::QmIOList(QmIOInterface* pFile, QmUInt64 listAnchor)
    : QmIOListBase(pFile), anchor(listAnchor)
{
    QM_TRY
    {
        CheckFile(pFile);
    }
    QM_CATCH("QmIOList()", "QmIOList<void>")
}
