#include "datafile/QmRecordActions.h"

#include <exception>
#include <memory>
#include <utility>

#include "datafile/QmAtomicOperations.h"
#include "datafile/QmFile.h"
#include "datafile/QmTransactionExceptions.h"
#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "foundation/io/QmStreamInterface.h"
#include "records/QmRecord.h"

using namespace QmAtomic;

namespace {

// A new empty record of the file, owned by the caller: the buffer for old values, so that
// nothing the upkeep does to the file's own record buffers reaches the inverse.
std::unique_ptr<QmFileRecord> NewBuffer(QmFile& file)
{
    // The unique_ptr takes the record over at once, so it is deleted on every way out, exceptions
    // included.
    return std::unique_ptr<QmFileRecord>(file.GetNewRecord());
}

// Runs one undo step after a failure; a failing step appends its note to the failure's
// message: the note's text, the step's message (or "unknown error") and "\")".
template <class Step>
bool UndoStep(QmException& failure, const char* sNote, Step&& step)
{
    // A note that opens with (Could not UndoAdd() of record : " and a step failing with the
    // message disk full add (Could not UndoAdd() of record : "disk full") to the failure. What the
    // step throws stops here, because the first failure must remain the one reported; the result
    // tells the caller whether a step that depends on this one may run.
    QmString note(sNote);
    try {
        step();
        return true;
    } catch (QmException& e) {
        note << e.GetMessageText() << "\")";
    } catch (...) {
        // Whatever is not a QmException lands here, a std::exception too, so its own text does not
        // show.
        note << "unknown error\")";
    }
    failure.AddTextToMessage(note, false);
    return false;
}

// The note of an index step that is not run, since its record step failed: the record step
// either gives the number the index step needs, or left the record (and so its upkeep) as it
// was.
void SkippedStep(QmException& failure, const char* sNote)
{
    // Closes the quote and the bracket that sNote opened, as UndoStep does, so skipped and failed
    // steps read alike in the message.
    QmString note(sNote);
    note << "not attempted, the record step failed\")";
    failure.AddTextToMessage(note, false);
}

// Makes the inverse; when that fails, undo (given the failure) takes the change back before
// the failure passes on.
template <class Make, class Undo>
QmRecordAction* InverseOrUndo(Make&& make, Undo&& undo)
{
    // The change has been made before this call and only the making of the inverse is tried here.
    // A failure of the change itself therefore never reaches undo, which would take back something
    // that did not happen.
    try {
        return make();
    } catch (QmException& e) {
        undo(e);
        // Throwing without an operand passes on the same object, with its own type and with the
        // notes undo added through the reference.
        throw;
    } catch (std::exception& s) {
        // The undo steps append their notes to a QmException, so a std::exception, such as the
        // bad_alloc of a failed new, is wrapped in one first. Callers then receive the wrapper,
        // not the original type.
        QmException e(s, nullptr, "QmRecordAction");
        undo(e);
        throw e;
    }
}

// A new record of the file read from its serial form.
std::unique_ptr<QmFileRecord> ReadRecord(QmFile& file, QmInputStreamInterface& in)
{
    // The file supplies the empty record, so the stream is read with the field layout of that
    // file. If the read fails, the half-filled record goes with its unique_ptr.
    std::unique_ptr<QmFileRecord> pRecord = NewBuffer(file);
    pRecord->RawSerialRead(in);
    return pRecord;
}

QmString& AppendRecordText(QmString& out, const QmFileRecord& record)
{
    return out << record;
}

}  // namespace

// ---- Null ----

QmNullAction::~QmNullAction() = default;

// ReadData of this class takes nothing from the stream either. A byte written here would later be
// read as the start of whatever follows the action.
void QmNullAction::WriteData(QmOutputStreamInterface&) const {}

bool QmNullAction::IsApplicableTo(QmFile&) const
{
    return true;
}

QmRecordAction* QmNullAction::Clone() const
{
    QM_TRY
    {
        return new QmNullAction();
    }
    QM_CATCH("Clone()", "QmNullAction")
}

// Doing nothing is reversed by doing nothing. The result is still a new object, since the caller
// owns it and would otherwise delete this action twice.
QmRecordAction* QmNullAction::Commit(QmFile&)
{
    QM_TRY
    {
        return new QmNullAction();
    }
    QM_CATCH("Commit()", "QmNullAction")
}

QmRecordAction* QmNullAction::GenerateInverse(QmFile&)
{
    QM_TRY
    {
        return new QmNullAction();
    }
    QM_CATCH("GenerateInverse()", "QmNullAction")
}

void QmNullAction::PermanentCommit(QmFile&) {}

QmString& QmNullAction::Describe(QmString& out) const
{
    QM_TRY
    {
        return out << "do nothing";
    }
    QM_CATCH("Describe()", "QmNullAction")
}

QmRecordAction* QmNullAction::ReadData(QmFile&, QmInputStreamInterface&)
{
    QM_TRY
    {
        return new QmNullAction();
    }
    QM_CATCH("ReadData()", "QmNullAction")
}

// ---- Shared bases ----

QmSingleRecordAction::QmSingleRecordAction(const QmFileRecord& record)
    : m_owned(record.Clone()), m_record(m_owned.get())
{}

// Its caller makes sure that nothing writes to the record while the action lives.
QmSingleRecordAction::QmSingleRecordAction(const QmFileRecord& record, InPlace)
    : m_record(const_cast<QmFileRecord*>(&record))
{}

QmSingleRecordAction::QmSingleRecordAction(const QmSingleRecordAction& other)
    : QmRecordAction(other), m_owned(other.m_record->Clone()), m_record(m_owned.get())
{}

QmSingleRecordAction::~QmSingleRecordAction() = default;

void QmSingleRecordAction::WriteData(QmOutputStreamInterface& out) const
{
    QM_TRY
    {
        m_record->RawSerialWrite(out);
    }
    QM_CATCH("WriteData()", "QmSingleRecordAction")
}

QmNumberedRecordAction::QmNumberedRecordAction(QmULong ulRecord, const QmFileRecord& record)
    : QmSingleRecordAction(record), m_recordNumber(ulRecord)
{}

QmNumberedRecordAction::~QmNumberedRecordAction() = default;

// The record goes first and the number after it, the order in which ReadData of the insert and
// modify actions takes them. Swapping the two writes would make actions already logged unreadable.
void QmNumberedRecordAction::WriteData(QmOutputStreamInterface& out) const
{
    QM_TRY
    {
        m_record->RawSerialWrite(out);
        out.WriteUnsignedLong(m_recordNumber);
    }
    QM_CATCH("WriteData()", "QmNumberedRecordAction")
}

// ---- Add ----

QmAddAction::~QmAddAction() = default;

// The inverse of an add is a remove, which finds its record by primary key, so a file without key
// fields could not take the add back.
bool QmAddAction::IsApplicableTo(QmFile& file) const
{
    return file.GetPrimaryKeyFieldCount() > 0;
}

QmRecordAction* QmAddAction::Clone() const
{
    QM_TRY
    {
        return new QmAddAction(*this);
    }
    QM_CATCH("Clone()", "QmAddAction")
}

// The inverse holds a clone of the added record, so it stays valid after this action is deleted.
QmRecordAction* QmAddAction::Commit(QmFile& file)
{
    QM_TRY
    {
        AtomicAdd(file, *m_record);
        return InverseOrUndo([&] { return new QmRemoveAction(*m_record); },
                             [&](QmException& e) {
                                 // DataRemove gives the number the record had, say 12, and
                                 // FileMaintenanceDelete(12) then drops its index entries. When
                                 // the removal fails, n has no meaning and the index step is
                                 // skipped.
                                 QmLong n = 0;
                                 if (UndoStep(e, "(Could not UndoAdd() of record : \"",
                                              [&] { n = file.DataRemove(*m_record); }))
                                     UndoStep(e, "(Could not UndoAdd() of indexes : \"",
                                              [&] { file.FileMaintenanceDelete(n); });
                                 else
                                     SkippedStep(e, "(Could not UndoAdd() of indexes : \"");
                             });
    }
    QM_CATCH("Commit()", "QmAddAction")
}

// The file is not consulted: the record held here is all the removal needs.
QmRecordAction* QmAddAction::GenerateInverse(QmFile&)
{
    QM_TRY
    {
        return new QmRemoveAction(*m_record);
    }
    QM_CATCH("GenerateInverse()", "QmAddAction")
}

// No inverse is built, so nothing is left that could fail once the add is done, and InverseOrUndo
// is not needed.
void QmAddAction::PermanentCommit(QmFile& file)
{
    QM_TRY
    {
        AtomicAdd(file, *m_record);
    }
    QM_CATCH("PermanentCommit()", "QmAddAction")
}

QmString& QmAddAction::Describe(QmString& out) const
{
    QM_TRY
    {
        out << "add the record ";
        return AppendRecordText(out, *m_record);
    }
    QM_CATCH("Describe()", "QmAddAction")
}

QmRecordAction* QmAddAction::ReadData(QmFile& file, QmInputStreamInterface& in)
{
    // The record read lives until the end of the return statement. The action clones it before
    // that, so it never points into the temporary.
    QM_TRY
    {
        return new QmAddAction(*ReadRecord(file, in));
    }
    QM_CATCH("ReadData()", "QmAddAction")
}

// ---- Append ----

QmAppendAction::~QmAppendAction() = default;

// No key fields are needed, because the inverse made by Commit deletes by record number.
bool QmAppendAction::IsApplicableTo(QmFile&) const
{
    return true;
}

QmRecordAction* QmAppendAction::Clone() const
{
    QM_TRY
    {
        return new QmAppendAction(*this);
    }
    QM_CATCH("Clone()", "QmAppendAction")
}

// The number that AtomicAppend returns is what makes the inverse possible: a record appended at 41
// is taken back by deleting 41. The undo steps use the same number.
QmRecordAction* QmAppendAction::Commit(QmFile& file)
{
    QM_TRY
    {
        const QmLong n = AtomicAppend(file, *m_record);
        return InverseOrUndo([&] { return new QmDeleteAction(static_cast<QmULong>(n)); },
                             [&](QmException& e) {
                                 // With the record still there, its upkeep must stay too.
                                 if (UndoStep(e, "(Could not UndoAppend() of record : \"",
                                              [&] { file.DataDelete(n); }))
                                     UndoStep(e, "(Could not UndoAppend() of indexes : \"",
                                              [&] { file.FileMaintenanceDelete(n); });
                                 else
                                     SkippedStep(e, "(Could not UndoAppend() of indexes : \"");
                             });
    }
    QM_CATCH("Commit()", "QmAppendAction")
}

// Nothing has been appended by this call, so there is no record number to delete. The inverse
// removes by the record's keys instead, and such a removal applies only to files with primary key
// fields.
QmRecordAction* QmAppendAction::GenerateInverse(QmFile&)
{
    QM_TRY
    {
        return new QmRemoveAction(*m_record);
    }
    QM_CATCH("GenerateInverse()", "QmAppendAction")
}

void QmAppendAction::PermanentCommit(QmFile& file)
{
    QM_TRY
    {
        AtomicAppend(file, *m_record);
    }
    QM_CATCH("PermanentCommit()", "QmAppendAction")
}

QmString& QmAppendAction::Describe(QmString& out) const
{
    QM_TRY
    {
        out << "append the record ";
        return AppendRecordText(out, *m_record);
    }
    QM_CATCH("Describe()", "QmAppendAction")
}

QmRecordAction* QmAppendAction::ReadData(QmFile& file, QmInputStreamInterface& in)
{
    QM_TRY
    {
        return new QmAppendAction(*ReadRecord(file, in));
    }
    QM_CATCH("ReadData()", "QmAppendAction")
}

// ---- Delete ----

QmDeleteAction::~QmDeleteAction() = default;

// Just the number is held and written; the record's values stay in the file until Commit fetches
// them.
void QmDeleteAction::WriteData(QmOutputStreamInterface& out) const
{
    QM_TRY
    {
        out.WriteUnsignedLong(m_recordNumber);
    }
    QM_CATCH("WriteData()", "QmDeleteAction")
}

bool QmDeleteAction::IsApplicableTo(QmFile&) const
{
    return true;
}

QmRecordAction* QmDeleteAction::Clone() const
{
    QM_TRY
    {
        return new QmDeleteAction(*this);
    }
    QM_CATCH("Clone()", "QmDeleteAction")
}

// The deletion would lose the values, so AtomicDelete hands them out in pDeleted. The inverse
// inserts them at the same number, and the undo steps need them too, which is why the buffer
// outlives the call of InverseOrUndo.
QmRecordAction* QmDeleteAction::Commit(QmFile& file)
{
    QM_TRY
    {
        const QmLong n = static_cast<QmLong>(m_recordNumber);
        std::unique_ptr<QmFileRecord> pDeleted = NewBuffer(file);
        AtomicDelete(file, n, pDeleted.get());
        return InverseOrUndo([&] { return new QmInsertAction(m_recordNumber, *pDeleted); },
                             [&](QmException& e) {
                                 // DataInsert tells where the record went, and the index step uses
                                 // that number, not the one asked for. If record 7 came back at 9,
                                 // index entries for 7 would point to the wrong place.
                                 QmLong p = 0;
                                 if (UndoStep(e, "(Could not UndoDelete() of record : \"",
                                              [&] { p = file.DataInsert(n, *pDeleted); }))
                                     UndoStep(e, "(Could not UndoDelete() of indexes : \"",
                                              [&] { file.FileMaintenanceAdd(p, *pDeleted); });
                                 else
                                     SkippedStep(e, "(Could not UndoDelete() of indexes : \"");
                             });
    }
    QM_CATCH("Commit()", "QmDeleteAction")
}

// This moves the file's current record to m_recordNumber and clones what it finds there. The
// values must therefore still be readable at that number when this is called.
QmRecordAction* QmDeleteAction::GenerateInverse(QmFile& file)
{
    QM_TRY
    {
        file.GotoRecord(static_cast<QmLong>(m_recordNumber));
        return new QmInsertAction(m_recordNumber, *file.GetCurrentRecord());
    }
    QM_CATCH("GenerateInverse()", "QmDeleteAction")
}

// The null pointer says that the deleted values are not wanted, so no buffer is made.
void QmDeleteAction::PermanentCommit(QmFile& file)
{
    QM_TRY
    {
        AtomicDelete(file, static_cast<QmLong>(m_recordNumber), nullptr);
    }
    QM_CATCH("PermanentCommit()", "QmDeleteAction")
}

QmString& QmDeleteAction::Describe(QmString& out) const
{
    QM_TRY
    {
        return out << "delete the record at " << static_cast<unsigned long>(m_recordNumber);
    }
    QM_CATCH("Describe()", "QmDeleteAction")
}

// The file goes unused, since there is no record to make, only a number to read.
QmRecordAction* QmDeleteAction::ReadData(QmFile&, QmInputStreamInterface& in)
{
    QM_TRY
    {
        return new QmDeleteAction(in.ReadUnsignedLong());
    }
    QM_CATCH("ReadData()", "QmDeleteAction")
}

// ---- Insert ----

QmInsertAction::~QmInsertAction() = default;

bool QmInsertAction::IsApplicableTo(QmFile&) const
{
    return true;
}

QmRecordAction* QmInsertAction::Clone() const
{
    QM_TRY
    {
        return new QmInsertAction(*this);
    }
    QM_CATCH("Clone()", "QmInsertAction")
}

// The inverse deletes the number AtomicInsert returned, not the one asked for: if 5 was requested
// and the record went to 8, deleting 5 would hit another record.
QmRecordAction* QmInsertAction::Commit(QmFile& file)
{
    QM_TRY
    {
        const QmLong p = AtomicInsert(file, static_cast<QmLong>(m_recordNumber), *m_record);
        return InverseOrUndo([&] { return new QmDeleteAction(static_cast<QmULong>(p)); },
                             [&](QmException& e) {
                                 // The record step comes first and decides about the index step.
                                 // If the record cannot be deleted, its index entries stay, so
                                 // that it can still be found through them.
                                 if (UndoStep(e, "(Could not UndoInsert() of record : \"",
                                              [&] { file.DataDelete(p); }))
                                     UndoStep(e, "(Could not UndoInsert() of indexes : \"",
                                              [&] { file.FileMaintenanceDelete(p); });
                                 else
                                     SkippedStep(e, "(Could not UndoInsert() of indexes : \"");
                             });
    }
    QM_CATCH("Commit()", "QmInsertAction")
}

// The number held here is only the one requested. Where the record really went is known just from
// the result of AtomicInsert, so the inverse looks the record up by its keys.
QmRecordAction* QmInsertAction::GenerateInverse(QmFile&)
{
    QM_TRY
    {
        return new QmRemoveAction(*m_record);
    }
    QM_CATCH("GenerateInverse()", "QmInsertAction")
}

void QmInsertAction::PermanentCommit(QmFile& file)
{
    QM_TRY
    {
        AtomicInsert(file, static_cast<QmLong>(m_recordNumber), *m_record);
    }
    QM_CATCH("PermanentCommit()", "QmInsertAction")
}

QmString& QmInsertAction::Describe(QmString& out) const
{
    QM_TRY
    {
        out << "insert the record ";
        AppendRecordText(out, *m_record);
        return out << " at " << static_cast<unsigned long>(m_recordNumber);
    }
    QM_CATCH("Describe()", "QmInsertAction")
}

// The record is read in a statement of its own, before the number. With both reads inside the
// constructor call the order would be open, as C++ does not fix the order in which arguments are
// evaluated.
QmRecordAction* QmInsertAction::ReadData(QmFile& file, QmInputStreamInterface& in)
{
    QM_TRY
    {
        std::unique_ptr<QmFileRecord> pRecord = ReadRecord(file, in);
        return new QmInsertAction(in.ReadUnsignedLong(), *pRecord);
    }
    QM_CATCH("ReadData()", "QmInsertAction")
}

// ---- Modify ----

QmModifyAction::~QmModifyAction() = default;

bool QmModifyAction::IsApplicableTo(QmFile&) const
{
    return true;
}

QmRecordAction* QmModifyAction::Clone() const
{
    QM_TRY
    {
        return new QmModifyAction(*this);
    }
    QM_CATCH("Clone()", "QmModifyAction")
}

// The modified record may end up under another number, so the inverse is made for p. If modifying
// 7 returns 12, the inverse writes the old values to 12.
QmRecordAction* QmModifyAction::Commit(QmFile& file)
{
    QM_TRY
    {
        std::unique_ptr<QmFileRecord> pOld = NewBuffer(file);
        const QmLong p =
            AtomicModify(file, static_cast<QmLong>(m_recordNumber), *m_record, pOld.get());
        return InverseOrUndo([&] { return new QmModifyAction(static_cast<QmULong>(p), *pOld); },
                             [&](QmException& e) {
                                 // Putting the old values back can move the record once more, so
                                 // its number is taken anew in q.
                                 QmLong q = 0;
                                 if (UndoStep(e, "(Could not UndoModify() of record : \"",
                                              [&] { q = file.DataModify(p, *pOld); }))
                                     UndoStep(e, "(Could not UndoModify() of indexes : \"", [&] {
                                         // With the number unchanged, the index entries just go
                                         // from the new values to the old ones. With another
                                         // number, say p = 12 and q = 7, they must also stop
                                         // pointing to 12, so OutOfPlaceModify gets both numbers
                                         // along with both sets of values.
                                         if (q == p)
                                             file.FileMaintenanceModify(q, *m_record, *pOld);
                                         else
                                             OutOfPlaceModify(file, p, *m_record, q, *pOld);
                                     });
                                 else
                                     SkippedStep(e, "(Could not UndoModify() of indexes : \"");
                             });
    }
    QM_CATCH("Commit()", "QmModifyAction")
}

// Raises in place of giving an inverse: the action holds the new values and the number, but not
// the values that were overwritten. To be reversible, a modification has to go through Commit,
// which saves them in pOld.
QmRecordAction* QmModifyAction::GenerateInverse(QmFile&)
{
    QM_TRY
    {
        RaiseRollbackFailure(
            "Cannot perform delayed rollbacks on modifications; do not know the original value",
            "QmModifyAction", nullptr);
    }
    QM_CATCH("GenerateInverse()", "QmModifyAction")
}

void QmModifyAction::PermanentCommit(QmFile& file)
{
    QM_TRY
    {
        AtomicModify(file, static_cast<QmLong>(m_recordNumber), *m_record, nullptr);
    }
    QM_CATCH("PermanentCommit()", "QmModifyAction")
}

QmString& QmModifyAction::Describe(QmString& out) const
{
    QM_TRY
    {
        out << "modify the record at " << static_cast<unsigned long>(m_recordNumber) << "to be ";
        return AppendRecordText(out, *m_record);
    }
    QM_CATCH("Describe()", "QmModifyAction")
}

// Takes the record and then the number, as QmNumberedRecordAction::WriteData put them out. The
// separate statement for the record fixes that order.
QmRecordAction* QmModifyAction::ReadData(QmFile& file, QmInputStreamInterface& in)
{
    QM_TRY
    {
        std::unique_ptr<QmFileRecord> pRecord = ReadRecord(file, in);
        return new QmModifyAction(in.ReadUnsignedLong(), *pRecord);
    }
    QM_CATCH("ReadData()", "QmModifyAction")
}

// ---- Remove ----

QmRemoveAction::~QmRemoveAction() = default;

// The record to remove is looked up by its primary keys, so a file without key fields offers
// nothing to search by.
bool QmRemoveAction::IsApplicableTo(QmFile& file) const
{
    return file.GetPrimaryKeyFieldCount() > 0;
}

QmRecordAction* QmRemoveAction::Clone() const
{
    QM_TRY
    {
        return new QmRemoveAction(*this);
    }
    QM_CATCH("Clone()", "QmRemoveAction")
}

// The inverse adds the values found in the file, not those in m_record. A caller may thus give a
// record with only its keys filled in and still get the whole record back.
QmRecordAction* QmRemoveAction::Commit(QmFile& file)
{
    QM_TRY
    {
        // The removed values go to a buffer of their own, so the action's keys stay as given.
        std::unique_ptr<QmFileRecord> pRemoved = NewBuffer(file);
        AtomicRemove(file, *m_record, pRemoved.get());
        return InverseOrUndo([&] { return new QmAddAction(*pRemoved); },
                             [&](QmException& e) {
                                 // The record added back can get a number other than the one it
                                 // had before, so the index step takes the number DataAdd returns.
                                 QmLong n = 0;
                                 if (UndoStep(e, "(Could not UndoRemove() of record : \"",
                                              [&] { n = file.DataAdd(*pRemoved); }))
                                     UndoStep(e, "(Could not UndoRemove() of indexes : \"",
                                              [&] { file.FileMaintenanceAdd(n, *pRemoved); });
                                 else
                                     SkippedStep(e, "(Could not UndoRemove() of indexes : \"");
                             });
    }
    QM_CATCH("Commit()", "QmRemoveAction")
}

// Without a removal there are no values from the file, so the add is built from m_record. It
// restores the whole record only when this action was made with all of its values.
QmRecordAction* QmRemoveAction::GenerateInverse(QmFile&)
{
    QM_TRY
    {
        return new QmAddAction(*m_record);
    }
    QM_CATCH("GenerateInverse()", "QmRemoveAction")
}

// The removed values are not asked for, so afterwards they cannot be had from this action unless
// m_record already held them.
void QmRemoveAction::PermanentCommit(QmFile& file)
{
    QM_TRY
    {
        AtomicRemove(file, *m_record, nullptr);
    }
    QM_CATCH("PermanentCommit()", "QmRemoveAction")
}

QmString& QmRemoveAction::Describe(QmString& out) const
{
    QM_TRY
    {
        out << "remove the record ";
        return AppendRecordText(out, *m_record);
    }
    QM_CATCH("Describe()", "QmRemoveAction")
}

QmRecordAction* QmRemoveAction::ReadData(QmFile& file, QmInputStreamInterface& in)
{
    QM_TRY
    {
        return new QmRemoveAction(*ReadRecord(file, in));
    }
    QM_CATCH("ReadData()", "QmRemoveAction")
}

// ---- Update ----

QmUpdateAction::~QmUpdateAction() = default;

// The action carries no record number. The primary keys in m_record are the one way to the record
// to update.
bool QmUpdateAction::IsApplicableTo(QmFile& file) const
{
    return file.GetPrimaryKeyFieldCount() > 0;
}

QmRecordAction* QmUpdateAction::Clone() const
{
    QM_TRY
    {
        return new QmUpdateAction(*this);
    }
    QM_CATCH("Clone()", "QmUpdateAction")
}

// The old values are saved in pOld before they are overwritten. They make up the inverse, which
// finds its record by key just as this update does.
QmRecordAction* QmUpdateAction::Commit(QmFile& file)
{
    QM_TRY
    {
        std::unique_ptr<QmFileRecord> pOld = NewBuffer(file);
        AtomicUpdate(file, *m_record, pOld.get());
        // Undone as its inverse would: the old values back, the upkeep from new to old.
        return InverseOrUndo([&] { return new QmUpdateAction(*pOld); },
                             [&](QmException& e) {
                                 // An update works without a number, but the index step needs one,
                                 // so it is taken from DataUpdate as the old values go back.
                                 QmLong n = 0;
                                 if (UndoStep(e, "(Could not UndoUpdate() of record : \"",
                                              [&] { n = file.DataUpdate(*pOld); }))
                                     UndoStep(e, "(Could not UndoUpdate() of indexes : \"", [&] {
                                         // The record whose values are in the indexes comes first,
                                         // the one to enter comes second. At this point the
                                         // indexes still hold the new values, so m_record precedes
                                         // pOld.
                                         file.FileMaintenanceModify(n, *m_record, *pOld);
                                     });
                                 else
                                     SkippedStep(e, "(Could not UndoUpdate() of indexes : \"");
                             });
    }
    QM_CATCH("Commit()", "QmUpdateAction")
}

// The values are those the file holds at the time of the call, not any stored in the action.
// Finding them moves the file's current record, and the new action clones that record, so later
// moves do not alter it.
QmRecordAction* QmUpdateAction::GenerateInverse(QmFile& file)
{
    QM_TRY
    {
        // Without the record the current one would pass for the old values.
        if (file.GotoRecordByPrimaryKeys(*m_record) == 0)
            GenerateException("Keys not found in file", "QmUpdateAction");
        return new QmUpdateAction(*file.GetCurrentRecord());
    }
    QM_CATCH("GenerateInverse()", "QmUpdateAction")
}

// Neither a buffer nor an inverse is made, so the overwritten values are gone once this returns.
void QmUpdateAction::PermanentCommit(QmFile& file)
{
    QM_TRY
    {
        AtomicUpdate(file, *m_record, nullptr);
    }
    QM_CATCH("PermanentCommit()", "QmUpdateAction")
}

QmString& QmUpdateAction::Describe(QmString& out) const
{
    QM_TRY
    {
        out << "update the record ";
        return AppendRecordText(out, *m_record);
    }
    QM_CATCH("Describe()", "QmUpdateAction")
}

QmRecordAction* QmUpdateAction::ReadData(QmFile& file, QmInputStreamInterface& in)
{
    QM_TRY
    {
        return new QmUpdateAction(*ReadRecord(file, in));
    }
    QM_CATCH("ReadData()", "QmUpdateAction")
}

// ---- Replace ----

QmReplaceAction::QmReplaceAction(const QmFileRecord& remove, const QmFileRecord& add)
    : m_remove(remove.Clone()), m_add(add.Clone())
{}

// Both records are cloned, so a copied action shares neither of them with the original.
QmReplaceAction::QmReplaceAction(const QmReplaceAction& other)
    : QmRecordAction(other), m_remove(other.m_remove->Clone()), m_add(other.m_add->Clone())
{}

QmReplaceAction::~QmReplaceAction() = default;

// The record to remove goes first. Both are records of the same file, so a swapped order would
// still read without error but turn the replacement around.
void QmReplaceAction::WriteData(QmOutputStreamInterface& out) const
{
    QM_TRY
    {
        m_remove->RawSerialWrite(out);
        m_add->RawSerialWrite(out);
    }
    QM_CATCH("WriteData()", "QmReplaceAction")
}

// The record to remove is found by primary key, here and again when the inverse runs, so key
// fields are required.
bool QmReplaceAction::IsApplicableTo(QmFile& file) const
{
    return file.GetPrimaryKeyFieldCount() > 0;
}

QmRecordAction* QmReplaceAction::Clone() const
{
    QM_TRY
    {
        return new QmReplaceAction(*this);
    }
    QM_CATCH("Clone()", "QmReplaceAction")
}

// For a replacement of A by B, the inverse replaces B by A, where A is the record as found in the
// file.
QmRecordAction* QmReplaceAction::Commit(QmFile& file)
{
    QM_TRY
    {
        // The inverse adds back what was removed, all of its values, not the keys it was
        // looked up by.
        std::unique_ptr<QmFileRecord> pRemoved = NewBuffer(file);
        AtomicReplace(file, *m_remove, *m_add, pRemoved.get());
        return InverseOrUndo(
            [&] { return new QmReplaceAction(*m_add, *pRemoved); },
            [&](QmException& e) {
                // DataReplace fills in both numbers, r for the record taken out and a for the one
                // put in. The roles are turned around for the undo: m_add goes out and pRemoved
                // comes back, in the data step and in the index step alike.
                QmLong r = 0;
                QmLong a = 0;
                if (UndoStep(e, "(Could not UndoReplace() of record : \"", [&] {
                        file.DataReplace(*m_add, *pRemoved, file.GetSecondRecord(), r, a);
                    }))
                    UndoStep(e, "(Could not UndoReplace() of indexes : \"",
                             [&] { file.FileMaintenanceReplace(r, a, *m_add, *pRemoved); });
                else
                    SkippedStep(e, "(Could not UndoReplace() of indexes : \"");
            });
    }
    QM_CATCH("Commit()", "QmReplaceAction")
}

// Swaps the two records held. As the file is not asked, what comes back is m_remove as it was
// given, so it has to hold all values of the record and not just its keys.
QmRecordAction* QmReplaceAction::GenerateInverse(QmFile&)
{
    QM_TRY
    {
        return new QmReplaceAction(*m_add, *m_remove);
    }
    QM_CATCH("GenerateInverse()", "QmReplaceAction")
}

// With a null buffer the removed values are not kept, and no inverse is made that would need them.
void QmReplaceAction::PermanentCommit(QmFile& file)
{
    QM_TRY
    {
        AtomicReplace(file, *m_remove, *m_add, nullptr);
    }
    QM_CATCH("PermanentCommit()", "QmReplaceAction")
}

QmString& QmReplaceAction::Describe(QmString& out) const
{
    QM_TRY
    {
        out << "replace record ";
        AppendRecordText(out, *m_add);
        out << " with record ";
        return AppendRecordText(out, *m_remove);
    }
    QM_CATCH("Describe()", "QmReplaceAction")
}

// Two statements fix the order of the reads: first the record to remove, then the one to add, as
// WriteData wrote them. Both buffers are deleted at the end, after the action has cloned them.
QmRecordAction* QmReplaceAction::ReadData(QmFile& file, QmInputStreamInterface& in)
{
    QM_TRY
    {
        std::unique_ptr<QmFileRecord> pRemove = ReadRecord(file, in);
        std::unique_ptr<QmFileRecord> pAdd = ReadRecord(file, in);
        return new QmReplaceAction(*pRemove, *pAdd);
    }
    QM_CATCH("ReadData()", "QmReplaceAction")
}
