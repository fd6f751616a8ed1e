/*
 * Collects the positions of a layout's Blob fields and fetches the ids a record holds there.
 * RebindMap must run before SetBlobIDs, which refills ids just for the collected positions.
 */
#include "records/QmBlobFieldMap.h"

#include "foundation/QmException.h"
#include "records/QmField.h"
#include "records/QmFieldType.h"
#include "records/QmFileRecord.h"

namespace {
const char* const kClass = "QmBlobFieldMap";
}  // namespace

void QmBlobFieldMap::RebindMap(const QmFieldList& fields)
{
    QM_TRY
    {
        m_fieldNumbers.clear();
        m_ids.clear();
        const QmLong count = static_cast<QmLong>(fields.size());
        for (QmLong i = 0; i < count; ++i) {
            const QmField* field = fields[i];
            // Null entries are skipped but keep their position: Blob fields at 1 and 4 give the
            // numbers 1 and 4.
            if (field && field->GetType() == QM_BLOB_FLD) {
                m_fieldNumbers.push_back(static_cast<QmUShort>(i));
                m_ids.push_back(0);
            }
        }
    }
    QM_CATCH("RebindMap()", kClass)
}

void QmBlobFieldMap::SetBlobIDs(const QmFileRecord& record)
{
    QM_TRY
    {
        for (QmLong i = 0; i < GetCount(); ++i)
            m_ids[i] = record.GetBLOBIndex(m_fieldNumbers[i]);
    }
    QM_CATCH("SetBlobIDs()", kClass)
}
