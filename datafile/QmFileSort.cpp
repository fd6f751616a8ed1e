// QmFile::Sort: the data file as input and output of the external sort.
#include <exception>

#include "datafile/QmFile.h"
#include "foundation/QmException.h"
#include "foundation/QmProgressInterface.h"
#include "index/QmSort.h"
#include "index/QmSortCKey.h"
#include "index/QmSortFileWrapper.h"

namespace {

const char kClass[] = "QmFile";
const QmULong kSortFiles = 8;
const QmShort kIndexVersion = 510;

}  // namespace

void QmFile::Sort(const QmVector<QmUShort>& fields, QmProgressInterface& progress,
                  const char* sTemporaryDirectory, QmULong ulNodes, QmULong ulCacheBytes,
                  bool bRebuildIndexes)
{
    QM_TRY
    {
        QmSortFileWrapper wrapper(*this, fields);
        try {
            {
                QmSortCKey key(wrapper.GetKeyLength());
                QmSort sort(&key, sTemporaryDirectory ? sTemporaryDirectory : "", kSortFiles,
                            ulNodes, ulCacheBytes);
                QmProgressInterface::FormatSubText(progress, 64, "File \"%s\"", GetBaseName());
                sort.Sort(wrapper, wrapper, progress);
            }
            if (bRebuildIndexes) {
                VerifyIndexExists(true, progress, kIndexVersion);
                // Now rather than at the next clear, behind the sorted records: a process that
                // ends before then leaves index files of the new order, not none.
                WriteBackIndexes(false);
            }
        } catch (QmException& e) {
            wrapper.RestoreAfterFailure(e);
            throw;
        } catch (std::exception& e) {
            QmException made(e, nullptr, kClass);
            wrapper.RestoreAfterFailure(made);
            throw made;
        }
        wrapper.Restore();
    }
    QM_CATCH("Sort()", kClass)
}
