// A data file presented to the external sort as its input and its output at once. An element is
// the comparable key of the sort fields (GetKeyLength bytes) followed by the record's raw image
// (the current record object's GetRecordLength bytes). Reading walks records 1 to n; writing puts
// the sorted elements back over records 1, 2, 3 ... through the file's old-style transaction, so
// a sort reads the whole file before the first record is overwritten.
//
// The key is each field's own comparable key, one after another in field-list order, as the
// record keys build them, except that a Short field is keyed as a signed value (its 16 bits with
// the sign bit inverted), so that negative values come before positive ones.
//
// From construction until Restore (or the destructor) the file has indexing off, its listeners
// suspended, its index files deleted, the freeing of its unreferenced BLOBs delayed and an
// exclusive old-style transaction open, owned by the file; the wrapper keeps a pointer to the transaction and to the file's current record object,
// neither owned. The file must outlive the wrapper.
#pragma once

#include <exception>

#include "foundation/QmPointerVector.h"
#include "foundation/QmVector.h"
#include "index/QmSortInterfaces.h"

class QmException;
class QmFile;
class QmFileRecord;
class QmRecordKey;
class QmTransactionOld;

class QmSortFileWrapper : public QmSortInput, public QmSortOutput {
public:
    // Checks the fields and builds their keys, then turns indexing off, suspends the listeners,
    // deletes the index files, delays BLOB frees and begins the transaction. When a step fails the steps already
    // taken are undone before the exception leaves.
    QmSortFileWrapper(QmFile& file, const QmVector<QmUShort>& fields);
    // Restore when it has not run; its failures are swallowed here.
    ~QmSortFileWrapper() override;
    QmSortFileWrapper(const QmSortFileWrapper&) = delete;
    QmSortFileWrapper& operator=(const QmSortFileWrapper&) = delete;

    bool GetIsAtEnd() override;
    void GetNextRecord(char* buffer) override;
    QmLong GetNumberOfRecords() override;
    QmLong GetRecordLength() override;
    void Rewind() override;

    // Overwrites the next record (1, 2, 3 ...) with the element's record image.
    void PutNextRecord(QmLong length, const char* element) override;
    void Reset() override;

    // Frees the BLOBs no record holds any more (after a write-back that stopped short they are
    // kept instead, for the records of the sorted copy), ends the transaction, reactivates the
    // listeners and turns indexing on. Every step is
    // attempted even when one before it fails; the first failure is raised with the messages of
    // any later ones added. Runs once; later calls do nothing.
    void Restore();
    // Restore for a caller that already holds a failure: the restore's own failures are added to
    // that exception's message instead of being raised.
    void RestoreAfterFailure(QmException& failure) noexcept;

    QmLong GetKeyLength() const { return m_keyLength; }

private:
    // Attempts every restore step still due; the first failure (as a QmException, the messages of
    // later failures added), or null when all went well.
    std::exception_ptr RunRestoreSteps() noexcept;
    // Gives every BLOB in use that no record holds one reference.
    void KeepUnheldBlobs();

    QmFile* m_pFile;
    QmFileRecord* m_pRecord = nullptr;
    QmLong m_counter = 0;
    QmLong m_keyLength = 0;
    QmTransactionOld* m_pTransaction = nullptr;
    // One key per sort field, in the order of m_fields.
    QmPointerVector<QmRecordKey> m_keys;
    QmVector<QmUShort> m_fields;
    // Which of the file's states the wrapper changed, so that only those are put back.
    bool m_indexingChanged = false;
    bool m_listenersChanged = false;
    bool m_blobFreeDelayed = false;
    // Elements have been written back / all of them were.
    bool m_writeBackBegun = false;
    bool m_writeBackDone = false;
    bool m_restored = false;
};
