// The Blob fields of a record layout with the BLOB ids one record holds in them, so that the
// references of a whole record can be counted in one call (QmBlobFile::IncrementReferenceCounts).
// Two parallel vectors: the field numbers of the 'B' fields in field order, and their ids.
#pragma once

#include "foundation/QmPointerVector.h"
#include "foundation/QmTypes.h"
#include "foundation/QmVector.h"

class QmField;
class QmFileRecord;

class QmBlobFieldMap {
public:
    QmBlobFieldMap() = default;

    // Empties both vectors, then appends every 'B' field's number with the id 0, in field order.
    void RebindMap(const QmPointerVector<QmField, QmVector<QmField*>>& fields);
    // Each entry's id becomes the record's GetBLOBIndex of its field.
    void SetBlobIDs(const QmFileRecord& record);

    QmLong GetCount() const { return static_cast<QmLong>(m_ids.size()); }
    const QmVector<QmUShort>& GetFieldNumbers() const { return m_fieldNumbers; }
    const QmVector<QmLong>& GetIDs() const { return m_ids; }
    QmVector<QmLong>& GetIDs() { return m_ids; }

private:
    QmVector<QmUShort> m_fieldNumbers;
    QmVector<QmLong> m_ids;
};
