/*
 * Runs each change to a record as a pair of steps, the change in the data file and then the upkeep
 * that has to match it, and takes the first step back when the second fails. The functions in
 * QmAtomic hand three lambdas (data, upkeep, undo) to RunAtomic, which fixes their order and turns
 * failures into commit or rollback exceptions. The lambdas share locals by reference: the record
 * number or old values that the data step stores are what the upkeep and the undo work from.
 * OutOfPlaceModify applies the same idea within the upkeep of a record that moved.
 */
#include "datafile/QmAtomicOperations.h"

#include "datafile/QmFile.h"
#include "datafile/QmTransactionExceptions.h"
#include "foundation/QmException.h"

namespace {

constexpr const char* kClass = "QmRecordAction";

// The four messages of one operation.
struct Messages {
    const char* failure;          // %s: the failure's message
    const char* unknown;          // a failure that is no QmException
    const char* rollback;         // %s: the undo's message, %s: the failure's message
    const char* rollbackUnknown;  // %s: the undo's message
};

// The number of %s in each text has to fit the call in RunAtomic that uses it: one in failure, two
// in rollback, one in rollbackUnknown, none in unknown. In rollback the undo's message comes
// first: an upkeep failing with "A" whose undo fails with "B" gives: rollback failed with message
// "B" for an original exception of "A".
const Messages kAdd = {
    "The addition of a record failed with message \"%s\"",
    "The addition of a record failed for an unknown reason",
    "AtomicAdd() rollback failed with message \"%s\" for an original exception of \"%s\"",
    "AtomicAdd() rollback failed with message \"%s\" for an unknown original exception"};
const Messages kAppend = {
    "The appending of a record failed with message \"%s\"",
    "The appending of a record failed for an unknown reason",
    "AtomicAppend() rollback failed with message \"%s\" for an original exception of \"%s\"",
    "AtomicAppend() rollback failed with message \"%s\" for an unknown original exception"};
const Messages kDelete = {
    "The deletion of a record failed with message \"%s\"",
    "The deletion of a record failed for an unknown reason",
    "AtomicDelete() rollback failed with message \"%s\" for an original exception of \"%s\"",
    "AtomicDelete() rollback failed with message \"%s\" for an unknown original exception"};
const Messages kInsert = {
    "The insertion of a record failed with message \"%s\"",
    "The insertion of a record failed for an unknown reason",
    "AtomicInsert() rollback failed with message \"%s\" for an original exception of \"%s\"",
    "AtomicInsert() rollback failed with message \"%s\" for an unknown original exception"};
const Messages kModify = {
    "The modification of a record failed with message \"%s\"",
    "The modification of a record failed for an unknown reason",
    "AtomicModify() rollback failed with message \"%s\" for an original exception of \"%s\"",
    "AtomicModify() rollback failed with message \"%s\" for an unknown original exception"};
const Messages kRemove = {
    "The removal of a record failed with message \"%s\"",
    "The removal of a record failed for an unknown reason",
    "AtomicRemove() rollback failed with message \"%s\" for an original exception of \"%s\"",
    "AtomicRemove() rollback failed with message \"%s\" for an unknown original exception"};
const Messages kUpdate = {
    "The updating of a record failed with message \"%s\"",
    "The updating of a record failed for an unknown reason",
    "AtomicUpdate() rollback failed with message \"%s\" for an original exception of \"%s\"",
    "AtomicUpdate() rollback failed with message \"%s\" for an unknown original exception"};
const Messages kReplace = {
    "The replacement of a record failed with message \"%s\"",
    "The replacement of a record failed for an unknown reason",
    "AtomicReplace() rollback failed with message \"%s\" for an original exception of \"%s\"",
    "AtomicReplace() rollback failed with message \"%s\" for an unknown original exception"};

// The data step, then the upkeep; the undo when the upkeep fails. The formats are the fixed
// texts above; messages only ever fill their %s.
template <class Data, class Upkeep, class Undo>
void RunAtomic(QmFile& file, const Messages& m, Data&& data, Upkeep&& upkeep, Undo&& undo)
{
    // The data step has a try block of its own because its failure must not lead to the undo:
    // there is no finished change to take back, and the number the undo would use may still be 0.
    try {
        file.PrepareUpkeep();
        data();
    } catch (QmRollbackFailure&) {
        // A data step that could not take itself back has changed the file already.
        throw;
    } catch (QmException& e) {
        // This has to leave by an exception, or control would fall through to the upkeep of a
        // change that was not made. The catch (...) below does not see it, since handlers of one
        // try block do not catch what a sibling throws.
        RaiseCommitFailure(m.failure, kClass, e.GetCallpath(), e.GetMessageText());
    } catch (...) {
        // The text has no placeholder of its own, so it goes in as the argument of "%s" and not as
        // the format.
        RaiseCommitFailure("%s", kClass, nullptr, m.unknown);
    }
    // From here on the data file is changed, so each way out other than success has to pass
    // through undo().
    try {
        upkeep();
    } catch (QmException& e) {
        // The inner try covers the undo alone. The commit failure is raised after it, so reaching
        // that line means the undo returned normally.
        try {
            undo();
        } catch (QmException& u) {
            RaiseRollbackFailure(m.rollback, kClass, e.GetCallpath(), u.GetMessageText(),
                                 e.GetMessageText());
        }
        RaiseCommitFailure(m.failure, kClass, e.GetCallpath(), e.GetMessageText());
    } catch (...) {
        // The same course as above for a failure that is no QmException: there is no message or
        // call path to pass on, hence the null call path and the texts for unknown reasons.
        try {
            undo();
        } catch (QmException& u) {
            RaiseRollbackFailure(m.rollbackUnknown, kClass, nullptr, u.GetMessageText());
        }
        RaiseCommitFailure("%s", kClass, nullptr, m.unknown);
    }
}

// The buffer has to keep the old values until RunAtomic is done, because the undo writes them back
// from it. With a null pBuffer, the caller's own record must therefore be a different object from
// the file's second record.
QmFileRecord& BufferOr(QmFile& file, QmFileRecord* pBuffer)
{
    return pBuffer ? *pBuffer : *file.GetSecondRecord();
}

}  // namespace

namespace QmAtomic {

// The number from DataAdd reaches both later steps through n, captured by reference; it is read
// after the data step has succeeded, so its initial 0 is not used as a record number.
QmLong AtomicAdd(QmFile& file, QmFileRecord& record)
{
    QM_TRY
    {
        QmLong n = 0;
        RunAtomic(
            file, kAdd, [&] { n = file.DataAdd(record); },
            [&] { file.FileMaintenanceAdd(n, record); }, [&] { file.DataDelete(n); });
        return n;
    }
    QM_CATCH("AtomicAdd()", kClass)
}

// Differs from AtomicAdd in the data step and the messages; once the record has its number, upkeep
// and undo are the same.
QmLong AtomicAppend(QmFile& file, QmFileRecord& record)
{
    QM_TRY
    {
        QmLong n = 0;
        RunAtomic(
            file, kAppend, [&] { n = file.DataAppend(record); },
            [&] { file.FileMaintenanceAdd(n, record); }, [&] { file.DataDelete(n); });
        return n;
    }
    QM_CATCH("AtomicAppend()", kClass)
}

// The undo inserts the saved values at the old number: if the upkeep fails after record 5 was
// deleted, the record goes back in at position 5.
void AtomicDelete(QmFile& file, QmLong lRecord, QmFileRecord* pBuffer)
{
    QM_TRY
    {
        QmFileRecord& buffer = BufferOr(file, pBuffer);
        RunAtomic(
            file, kDelete, [&] { file.DataDelete(lRecord, &buffer); },
            [&] { file.FileMaintenanceDelete(lRecord, &buffer); },
            [&] { file.DataInsert(lRecord, buffer); });
    }
    QM_CATCH("AtomicDelete()", kClass)
}

// Upkeep and undo go by p, the number DataInsert returned, and not by the position asked for, so
// they stay right where the two differ.
QmLong AtomicInsert(QmFile& file, QmLong lPosition, QmFileRecord& record)
{
    QM_TRY
    {
        QmLong p = 0;
        RunAtomic(
            file, kInsert, [&] { p = file.DataInsert(lPosition, record); },
            [&] { file.FileMaintenanceAdd(p, record); }, [&] { file.DataDelete(p); });
        return p;
    }
    QM_CATCH("AtomicInsert()", kClass)
}

// The undo modifies the record at p, where it stands after the data step, and not at lRecord,
// which may no longer be its place.
QmLong AtomicModify(QmFile& file, QmLong lRecord, QmFileRecord& record, QmFileRecord* pBuffer)
{
    QM_TRY
    {
        QmFileRecord& buffer = BufferOr(file, pBuffer);
        QmLong p = 0;
        RunAtomic(
            file, kModify, [&] { p = file.DataModify(lRecord, record, &buffer); },
            [&] {
                // A record that kept its number needs one modify in the upkeep. One that moved,
                // say from 7 to 12, is handled as the old values leaving 7 and the new ones
                // arriving at 12.
                if (p == lRecord)
                    file.FileMaintenanceModify(p, buffer, record);
                else
                    OutOfPlaceModify(file, lRecord, buffer, p, record);
            },
            [&] { file.DataModify(p, buffer); });
        return p;
    }
    QM_CATCH("AtomicModify()", kClass)
}

// The undo adds the record again from the buffer and not from keys, so the data step has to have
// filled the buffer with the whole old record.
QmLong AtomicRemove(QmFile& file, QmFileRecord& keys, QmFileRecord* pBuffer)
{
    QM_TRY
    {
        QmFileRecord& buffer = BufferOr(file, pBuffer);
        QmLong n = 0;
        RunAtomic(
            file, kRemove, [&] { n = file.DataRemove(keys, &buffer); },
            [&] { file.FileMaintenanceDelete(n, &buffer); }, [&] { file.DataAdd(buffer); });
        return n;
    }
    QM_CATCH("AtomicRemove()", kClass)
}

// The undo passes the old values to the same DataUpdate, which takes no record number; n serves
// the upkeep and the return value.
QmLong AtomicUpdate(QmFile& file, QmFileRecord& record, QmFileRecord* pBuffer)
{
    QM_TRY
    {
        QmFileRecord& buffer = BufferOr(file, pBuffer);
        QmLong n = 0;
        RunAtomic(
            file, kUpdate, [&] { n = file.DataUpdate(record, &buffer); },
            [&] { file.FileMaintenanceModify(n, buffer, record); },
            [&] { file.DataUpdate(buffer); });
        return n;
    }
    QM_CATCH("AtomicUpdate()", kClass)
}

// One data step yields both numbers, r for the removed record and a for the added one, and the
// upkeep gets both together with both sets of values.
void AtomicReplace(QmFile& file, QmFileRecord& remove, QmFileRecord& add, QmFileRecord* pBuffer)
{
    QM_TRY
    {
        QmFileRecord& removed = BufferOr(file, pBuffer);
        QmLong r = 0;
        QmLong a = 0;
        RunAtomic(
            file, kReplace, [&] { file.DataReplace(remove, add, &removed, r, a); },
            [&] { file.FileMaintenanceReplace(r, a, removed, add); },
            [&] {
                // The undo is the same replace with the roles swapped: the added record goes out
                // and the removed one comes back. The numbers it reports are not needed, and null
                // is passed for the old values, as add already holds them.
                QmLong r2 = 0;
                QmLong a2 = 0;
                file.DataReplace(add, removed, nullptr, r2, a2);
            });
    }
    QM_CATCH("AtomicReplace()", kClass)
}

// If the delete at lOld fails, nothing is put back here and the exception goes straight to
// RunAtomic, which undoes the data step.
void OutOfPlaceModify(QmFile& file, QmLong lOld, QmFileRecord& oldRecord, QmLong lNew,
                      QmFileRecord& newRecord)
{
    QM_TRY
    {
        file.FileMaintenanceDelete(lOld, &oldRecord);
        try {
            file.FileMaintenanceAdd(lNew, newRecord);
        } catch (QmException& e) {
            // The old entry is restored before the failure travels on, because RunAtomic's undo
            // takes back the data file's change and not the part of the upkeep already done.
            try {
                file.FileMaintenanceAdd(lOld, oldRecord);
            } catch (QmException& u) {
                QmString note("(OutOfPlaceModify() rollback failed with message \"");
                note << u.GetMessageText() << "\")";
                e.AddTextToMessage(note, false);
            }
            // Rethrows the add's failure, the cause the caller needs. As e is caught by reference,
            // a note added above about the failed restoring travels with it.
            throw;
        }
    }
    QM_CATCH("OutOfPlaceModify()", kClass)
}

}  // namespace QmAtomic
