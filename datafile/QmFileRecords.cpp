// What QmFile does with records: finding a record by its primary key, the base data operations
// that the kinds build on, the upkeep after every data operation (indexes, then record sets,
// then listeners) and the hand-over of record changes to a transaction.
#include <algorithm>
#include <memory>
#include <vector>

#include "datafile/QmFile.h"
#include "datafile/QmRecordActions.h"
#include "datafile/QmTransaction.h"
#include "datafile/QmTransactionExceptions.h"
#include "foundation/QmException.h"

namespace {

constexpr const char* kClass = "QmFile";

bool IsSelected(const QmSet& set, QmLong lRecord)
{
    return set.GetNextInSet(lRecord - 1) == lRecord;
}

}  // namespace

// ---- Finding records by key ----

QmLong QmFile::GetRecordNumberByKey(const QmFileRecord& record)
{
    QM_TRY
    {
        if (m_primaryKeyFields == 0)
            GenerateException("No primary key defined for this file", kClass);
        const QmLong lRecords = GetNumRecords();
        QmSet result(lRecords, true);
        QmSet found(lRecords, false);
        for (QmUShort i = 0; i < m_primaryKeyFields; ++i) {
            const std::vector<char> value = FieldValueForm(record, i);
            found.ClearAllRecords();
            Search(i, value.data(), nullptr, found, false);
            result.AndSet(found);
        }
        return result.GetNextInSet(0);
    }
    QM_CATCH("GetRecordNumberByKey()", kClass)
}

QmLong QmFile::GotoRecordByPrimaryKeys(const QmFileRecord& record, QmFileRecord* pTarget)
{
    QM_TRY
    {
        const QmLong lRecord = GetRecordNumberByKey(record);
        if (lRecord != 0)
            GotoRecord(lRecord, pTarget);
        return lRecord;
    }
    QM_CATCH("GotoRecordByPrimaryKeys()", kClass)
}

// ---- Base data operations ----

QmLong QmFile::DataInsert(QmLong, const QmFileRecord& record)
{
    QM_TRY
    {
        return DataAppend(record);
    }
    QM_CATCH("DataInsert()", kClass)
}

void QmFile::DataReplace(const QmFileRecord& oldRecord, const QmFileRecord& newRecord,
                         QmFileRecord* pScratch, QmLong& lRemoved, QmLong& lAdded)
{
    QM_TRY
    {
        // Without a scratch record of the caller's the removed values are kept here, so that
        // a failed add can still put the removed record back.
        std::unique_ptr<QmFileRecord> pOwn;
        if (!pScratch) {
            pOwn.reset(GetNewRecord());
            pScratch = pOwn.get();
        }
        // The keys of the new record are looked up before the removal: the indexes follow the
        // data only in the upkeep, so afterwards they would still hold the removed record. A
        // new record with the removed one's keys is no duplicate.
        const QmLong lOld = GetRecordNumberByKey(oldRecord);
        if (lOld == 0)
            GenerateException("Keys not found in file", kClass);
        const QmLong lExisting = GetRecordNumberByKey(newRecord);
        if (lExisting != 0 && lExisting != lOld)
            GenerateException(
                "Attempting to add new record, but the primary keys match those of record %d",
                kClass, static_cast<int>(lExisting));
        DataDelete(lOld, pScratch);
        lRemoved = lOld;
        try {
            lAdded = DataAppend(newRecord);
        } catch (QmException& e) {
            try {
                // Back in its old place, not at the end.
                DataInsert(lRemoved, *pScratch);
            } catch (QmException& u) {
                // The record is gone from the data but not from the indexes, which go so that
                // they are built from the data again; and the caller must not hear that nothing
                // changed.
                InvalidateIndexes();
                QmString text(e.GetMessageText());
                text << " (the removed record could not be put back: \"" << u.GetMessageText()
                     << "\")";
                RaiseRollbackFailure("%s", kClass, e.GetCallpath(), text.GetCString());
            }
            throw;
        }
    }
    QM_CATCH("DataReplace()", kClass)
}

QmLong QmFile::DataAdd(const QmFileRecord& record)
{
    QM_TRY
    {
        const QmLong lExisting = GetRecordNumberByKey(record);
        if (lExisting != 0)
            GenerateException(
                "Attempting to add new record, but the primary keys match those of record %d",
                kClass, static_cast<int>(lExisting));
        return DataAppend(record);
    }
    QM_CATCH("DataAdd()", kClass)
}

QmLong QmFile::DataRemove(const QmFileRecord& keys, QmFileRecord* pRemoved)
{
    QM_TRY
    {
        const QmLong lRecord = GetRecordNumberByKey(keys);
        if (lRecord == 0)
            GenerateException("Keys not found in file", kClass);
        DataDelete(lRecord, pRemoved);
        return lRecord;
    }
    QM_CATCH("DataRemove()", kClass)
}

QmLong QmFile::DataUpdate(const QmFileRecord& record, QmFileRecord* pOld)
{
    QM_TRY
    {
        const QmLong lRecord = GetRecordNumberByKey(record);
        if (lRecord == 0)
            GenerateException("Keys not found in file", kClass);
        return DataModify(lRecord, record, pOld);
    }
    QM_CATCH("DataUpdate()", kClass)
}

// ---- Upkeep ----
//
// When a step of an upkeep operation fails, what the earlier steps did is taken back before the
// failure passes on, so that the undo of the data operation leaves indexes and record sets as
// they were: the record sets by the opposite set operation, the indexes by dropping them with
// their files (they are built again from the data when next needed). Notified listeners stay
// notified.

namespace {

// The record sets of a file and their sizes before an upkeep step.
struct RecordSets {
    QmSet& first;
    QmSet& second;
    const QmLong lFirst;
    const QmLong lSecond;

    explicit RecordSets(QmFile& file)
        : first(file.GetFirstRecordSet()), second(file.GetSecondRecordSet()),
          lFirst(first.GetRecordCount()), lSecond(second.GetRecordCount())
    {}
    // Takes back an insertion at n, in each set that has it.
    void UndoAdd(QmLong n) noexcept
    {
        try {
            if (first.GetRecordCount() == lFirst + 1)
                first.DeleteFromSet(n);
            if (second.GetRecordCount() == lSecond + 1)
                second.DeleteFromSet(n);
        } catch (...) {
        }
    }
    // Takes back a deletion at n, in each set that lost it.
    void UndoDelete(QmLong n, bool bInFirst, bool bInSecond) noexcept
    {
        try {
            if (first.GetRecordCount() == lFirst - 1)
                first.AddToSet(n, bInFirst);
            if (second.GetRecordCount() == lSecond - 1)
                second.AddToSet(n, bInSecond);
        } catch (...) {
        }
    }
};

}  // namespace

void QmFile::FileMaintenanceAdd(QmLong lRecord, QmFileRecord& record)
{
    QM_TRY
    {
        RecordSets sets(*this);
        bool bIndexes = false;
        try {
            if (m_indexing) {
                bIndexes = true;
                IndexUpkeepAdd(lRecord, record);
            }
            if (m_recordSetUpkeep) {
                m_firstSet.AddToSet(lRecord, m_newRecordSelection);
                m_secondSet.AddToSet(lRecord, true);
                m_listeners.FLRecordAdded(this, lRecord, &record);
            }
        } catch (...) {
            sets.UndoAdd(lRecord);
            if (bIndexes)
                InvalidateIndexes();
            throw;
        }
    }
    QM_CATCH("FileMaintenanceAdd()", kClass)
}

void QmFile::FileMaintenanceDelete(QmLong lRecord, QmFileRecord* pRemoved)
{
    QM_TRY
    {
        RecordSets sets(*this);
        bool bIndexes = false;
        bool bInFirst = false;
        bool bInSecond = false;
        try {
            if (m_indexing) {
                bIndexes = true;
                IndexUpkeepDelete(lRecord);
            }
            if (m_recordSetUpkeep) {
                bInFirst = IsSelected(m_firstSet, lRecord);
                bInSecond = IsSelected(m_secondSet, lRecord);
                m_firstSet.DeleteFromSet(lRecord);
                m_secondSet.DeleteFromSet(lRecord);
                m_listeners.FLRecordRemoved(this, lRecord, pRemoved ? pRemoved : GetSecondRecord());
            }
            if (lRecord == GetCurrentRecordNumber() && GetNumRecords() > 0)
                GotoRecord(std::max<QmLong>(1, lRecord - 1));
        } catch (...) {
            sets.UndoDelete(lRecord, bInFirst, bInSecond);
            if (bIndexes)
                InvalidateIndexes();
            throw;
        }
    }
    QM_CATCH("FileMaintenanceDelete()", kClass)
}

void QmFile::FileMaintenanceModify(QmLong lRecord, QmFileRecord& oldRecord, QmFileRecord& newRecord)
{
    QM_TRY
    {
        bool bIndexes = false;
        try {
            if (m_indexing) {
                bIndexes = true;
                IndexUpkeepModify(lRecord, newRecord);
            }
            if (m_recordSetUpkeep)
                m_listeners.FLRecordChanged(this, lRecord, &oldRecord, lRecord, &newRecord);
        } catch (...) {
            if (bIndexes)
                InvalidateIndexes();
            throw;
        }
    }
    QM_CATCH("FileMaintenanceModify()", kClass)
}

void QmFile::FileMaintenanceReplace(QmLong lRemoved, QmLong lAdded, QmFileRecord& removed,
                                    QmFileRecord& added)
{
    QM_TRY
    {
        bool bIndexes = false;
        bool bInFirst = false;
        bool bInSecond = false;
        // 1: removed from both sets, 2: also added to both.
        int iSetStage = 0;
        try {
            if (m_indexing) {
                bIndexes = true;
                IndexUpkeepDelete(lRemoved);
                IndexUpkeepAdd(lAdded, added);
            }
            if (m_recordSetUpkeep) {
                for (const QmSet* pSet : {&m_firstSet, &m_secondSet}) {
                    if (lRemoved < 1 || lRemoved > pSet->GetRecordCount())
                        GenerateException(
                            "Set record value of %ld not valid for set with %ld records.", "QmSet",
                            static_cast<long>(lRemoved), static_cast<long>(pSet->GetRecordCount()));
                }
                bInFirst = IsSelected(m_firstSet, lRemoved);
                bInSecond = IsSelected(m_secondSet, lRemoved);
                RecordSets removing(*this);
                try {
                    m_firstSet.DeleteFromSet(lRemoved);
                    m_secondSet.DeleteFromSet(lRemoved);
                } catch (...) {
                    removing.UndoDelete(lRemoved, bInFirst, bInSecond);
                    throw;
                }
                iSetStage = 1;
                RecordSets adding(*this);
                try {
                    m_firstSet.AddToSet(lAdded, m_newRecordSelection);
                    m_secondSet.AddToSet(lAdded, true);
                } catch (...) {
                    adding.UndoAdd(lAdded);
                    throw;
                }
                iSetStage = 2;
                m_listeners.FLRecordReplaced(this, lRemoved, &removed, lAdded, &added, bInFirst,
                                             bInSecond);
            }
            GotoRecord(lAdded);
        } catch (...) {
            try {
                if (iSetStage == 2) {
                    m_firstSet.DeleteFromSet(lAdded);
                    m_secondSet.DeleteFromSet(lAdded);
                }
                if (iSetStage >= 1) {
                    m_firstSet.AddToSet(lRemoved, bInFirst);
                    m_secondSet.AddToSet(lRemoved, bInSecond);
                }
            } catch (...) {
            }
            if (bIndexes)
                InvalidateIndexes();
            throw;
        }
    }
    QM_CATCH("FileMaintenanceReplace()", kClass)
}

// ---- Handing changes to a transaction ----

void QmFile::AppendRecord(QmTransaction& transaction, const QmFileRecord& record)
{
    QM_TRY
    {
        // The action lives for this call: a transaction runs it at once or keeps a copy of its
        // own. Its clone of the record is needed only where the run could write to the
        // caller's record: a listener is handed the record, and the file writes to its own
        // record objects.
        if (m_listeners.GetMemberCount() == 0 && &record != GetCurrentRecord() &&
            &record != GetSecondRecord()) {
            QmAppendAction action(record, QmAppendAction::InPlace{});
            transaction.AddAction(*this, action);
            return;
        }
        QmAppendAction action(record);
        transaction.AddAction(*this, action);
    }
    QM_CATCH("AppendRecord()", kClass)
}

void QmFile::SaveRecord(QmTransaction& transaction, QmLong lRecord, const QmFileRecord& record)
{
    QM_TRY
    {
        QmModifyAction action(static_cast<QmULong>(lRecord), record);
        transaction.AddAction(*this, action);
    }
    QM_CATCH("SaveRecord()", kClass)
}

void QmFile::PackData() {}
