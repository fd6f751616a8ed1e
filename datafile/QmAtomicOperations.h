// The atomic operations of the record actions: each runs one data operation of the file, then
// the matching upkeep (indexes, record sets, listeners), and undoes the data operation when the
// upkeep fails. Before the data operation the indexes that have files are loaded, so that the
// upkeep keeps them current.
//
// Failures (class "QmRecordAction"): the data operation failed, or the upkeep failed and the
// undo succeeded: QmCommitFailure, nothing changed. The upkeep failed and the undo failed too:
// QmRollbackFailure (level 2), the file may be inconsistent. Both carry the call path of the
// failure that caused them. An undo that fails with anything but a QmException lets that pass,
// and so does a data operation's own QmRollbackFailure (a replace that could not put back the
// record it removed).
//
// A buffer for old values that is null is the file's second record. Used only by the record
// actions.
#pragma once

#include "foundation/QmTypes.h"

class QmFile;
class QmFileRecord;

namespace QmAtomic {

QmLong AtomicAdd(QmFile& file, QmFileRecord& record);
QmLong AtomicAppend(QmFile& file, QmFileRecord& record);
// The deleted record's values into pBuffer.
void AtomicDelete(QmFile& file, QmLong lRecord, QmFileRecord* pBuffer);
QmLong AtomicInsert(QmFile& file, QmLong lPosition, QmFileRecord& record);
// The old values into pBuffer; the number where the record now stands.
QmLong AtomicModify(QmFile& file, QmLong lRecord, QmFileRecord& record, QmFileRecord* pBuffer);
// The removed record's values into pBuffer.
QmLong AtomicRemove(QmFile& file, QmFileRecord& keys, QmFileRecord* pBuffer);
// The old values into pBuffer.
QmLong AtomicUpdate(QmFile& file, QmFileRecord& record, QmFileRecord* pBuffer);
// The removed record's values into pBuffer.
void AtomicReplace(QmFile& file, QmFileRecord& remove, QmFileRecord& add, QmFileRecord* pBuffer);

// The upkeep of a modify that moved the record from n to p: a delete at n, then an add at p;
// when the add fails, the add at n puts the upkeep back.
void OutOfPlaceModify(QmFile& file, QmLong lOld, QmFileRecord& oldRecord, QmLong lNew,
                      QmFileRecord& newRecord);

}  // namespace QmAtomic
