// The keyed data file over a primary index (PADFileBase): every record operation of the file goes
// to the primary index that the derived kind owns and hands out (GetPrimaryIndex), so records
// stand in key order and their positions follow their keys; a record that is modified may move.
// The BLOB references of stored records are kept here: a data operation whose BLOB upkeep fails
// is undone, and when the undo fails too the file raises QmRollbackFailure (level 2).
//
// Between BeginTransaction (or RegisterTransaction) and EndTransaction the file holds a
// QmPIndexLock on the index; ending the transaction commits the index and flushes the leaves.
// The file takes no byte-range locks: Lock, TryLock and Unlock count nothing. Records handed to
// the data operations must be PADRecords ("Passed-in file record is not a PAD record").
// Failures raise QmException, class "PADFileBase".
#pragma once

#include <memory>
#include <typeinfo>

#include "datafile/QmFile.h"
#include "foundation/QmTypes.h"
#include "kinds/pad/PADRecord.h"

class QmPIndexLock;
class QmPrimaryIndex;

class PADFileBase : public QmFile {
public:
    PADFileBase();
    // Destroys a held index lock, committing the index.
    ~PADFileBase() override;

    // ---- Data operations ----
    // The record goes to its key's place; the position argument of DataInsert is not used.
    QmLong DataAppend(const QmFileRecord& record) override;
    QmLong DataInsert(QmLong lPosition, const QmFileRecord& record) override;
    QmLong DataAdd(const QmFileRecord& record) override;
    // The removed record's values into pRecord (null: the second record object).
    void DataDelete(QmLong lRecord, QmFileRecord* pRecord = nullptr) override;
    // Deletes record n (its old values into pOld, null: the second record object) and inserts
    // the new record at its key's place, which it returns.
    QmLong DataModify(QmLong lRecord, const QmFileRecord& record,
                      QmFileRecord* pOld = nullptr) override;
    // Deletes the record with the keys (its values into pRemoved, null: the current record
    // object); its former position.
    QmLong DataRemove(const QmFileRecord& keys, QmFileRecord* pRemoved = nullptr) override;
    // Replaces the record with the new record's keys; the new position.
    QmLong DataUpdate(const QmFileRecord& record, QmFileRecord* pOld = nullptr) override;

    // ---- Life of the file ----
    QmTransactionOld* BeginTransaction(bool bExclusive) override;
    void EndTransaction(QmTransaction* pTransaction) override;
    void RegisterTransaction(QmTransaction* pTransaction) override;
    // DerivedClose, then QmFile's Close.
    void Close() override;
    // With bStructure the ".qms"; with bData the data file, its ".qmx" index (an open file
    // commits its index first), the field index files and the BLOB file.
    void Copy(const char* sDestination, const char* sSource, const char* sUnused, bool bStructure,
              bool bData) override;
    // QmFile's, with the ".qmx" index going with the data: one left behind would be taken for
    // the index of a later file of that name.
    void DeleteFile(const char* sName, const char* sUnused, bool bStructure, bool bData) override;
    void Rename(const char* sDestination, const char* sSource, const char* sPassword) override;
    // The structure file ("Header file \"%s\" already exists" when it exists), then an empty
    // data file of one leaf and an empty index. The fields are laid out first (PackFields). A
    // primary-key count of 0 raises "PAD Files currently require primary indexes" after the
    // structure file was written. The file is not opened.
    void Create(const char* sName, QmFieldList* pFields, QmUShort uwPrimaryKeyFields,
                bool bBuildEmptyIndexes) override;
    void Open(const char* sName, int iOpenFlags, const char* sPassword = nullptr,
              const char* sAlternateStructure = nullptr, QmIniFile* pIniFile = nullptr) override;
    void Lock(int iLockFlags) override;
    bool TryLock(int iLockFlags) override;
    bool Unlock(int iLockFlags) override;

    // ---- Records ----
    // The position of the record with the keys, found through the primary index; 0 when none.
    QmLong GetRecordNumberByKey(const QmFileRecord& record) override;
    // The record with the keys into pTarget (null: the current record object); it becomes the
    // current record. 0 when no record has the keys.
    QmLong GotoRecordByPrimaryKeys(const QmFileRecord& record,
                                   QmFileRecord* pTarget = nullptr) override;
    QmLong GetCurrentRecordNumber() const override { return m_currentRecord; }
    // A PADRecord of the file's fields, BLOB file and record buffer length.
    QmFileRecord* GetNewRecord() override;
    void GotoRecord(QmLong lRecord, QmFileRecord* pRecord = nullptr) override;
    // Each field gets the length of its type in the record image and the running offset;
    // "Unknown field type '%c'" for a type the kind cannot store.
    void PackFields(QmFieldList& fields) override;

    // ---- The kind's part ----
    virtual void DerivedClose() = 0;
    virtual void DerivedCreateEmpty(QmUShort uwPrimaryKeyFields, const char* sName,
                                    QmFieldList& fields) = 0;
    // Opens (or creates) the data and the index; the record buffer length.
    virtual QmULong DerivedOpen(QmUShort uwPrimaryKeyFields, const char* sName, int iOpenFlags) = 0;
    // The open index; "PAD file is not open" when there is none.
    virtual QmPrimaryIndex& GetPrimaryIndex() = 0;
    virtual QmULong GetRecordBufferLength() const = 0;
    virtual void SetRecordBufferLength(QmULong ulLength) = 0;

protected:
    // Refuses, before Create writes anything, a layout that the kind's leaves cannot hold; the
    // base accepts every layout.
    virtual void CheckLayout(QmUShort uwPrimaryKeyFields, QmFieldList& fields);
    // Destroys a held index lock, committing the index; before the index goes.
    void ReleaseIndexLock();
    bool HasIndexLock() const { return m_indexLock != nullptr; }
    void SetCurrentRecordNumber(QmLong lRecord) { m_currentRecord = lRecord; }
    // The record as a PADRecord of this file, else "Passed-in file record is not a PAD record".
    const PADRecord& AsPad(const QmFileRecord& record) const;
    // The record to receive a stored record: itself when it is a PADRecord of the file's
    // length, else a new one in holder, whose values the caller copies over afterwards.
    // The common case, a PADRecord itself, is told at once in line.
    PADRecord& Receiver(QmFileRecord& record, std::unique_ptr<PADRecord>& holder)
    {
        if (typeid(record) == typeid(PADRecord) &&
            static_cast<PADRecord&>(record).PADRecord::GetRecordLength() == GetRecordBufferLength())
            return static_cast<PADRecord&>(record);
        return OtherReceiver(record, holder);
    }
    // The same for any other record: the cast searches for a PADRecord within it.
    PADRecord& OtherReceiver(QmFileRecord& record, std::unique_ptr<PADRecord>& holder);
    // The record to receive the old values of a change to record: pTarget unless it is null or
    // the new record itself, else a new one in holder.
    PADRecord& OldValuesBuffer(QmFileRecord* pTarget, const QmFileRecord& record,
                               std::unique_ptr<PADRecord>& holder);
    // Refuses a position outside 1 to the record count.
    void CheckPosition(QmLong lRecord);
    // The record at a position into target; false, target untouched, for a position outside 1
    // to the record count.
    virtual bool GetRecordIfPresent(QmLong lRecord, PADRecord& target);

private:
    std::unique_ptr<QmPIndexLock> m_indexLock;
    QmLong m_currentRecord = 0;
};
