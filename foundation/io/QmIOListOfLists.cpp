/*
 * Binds a list of lists to its file and stores its anchor once the header has passed CheckFile.
 */
#include "foundation/io/QmIOListOfLists.h"

QmIOListOfLists<void, void>::QmIOListOfLists(QmIOInterface* pFile, QmUInt64 listAnchor)
    : QmIOListBase(pFile), anchor(listAnchor)
{
    QM_TRY
    {
        CheckFile(pFile);
    }
    QM_CATCH("QmIOListOfLists()", "QmIOListOfLists<void,void>")
}
