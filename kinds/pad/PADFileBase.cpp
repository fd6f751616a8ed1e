/*
 * Carries out a file's record operations through its primary index: adding is an insert, and
 * changing a record is a delete followed by an insert, so the index gives the position. BLOB
 * reference counts follow the index step; when they fail, that step is undone and the first
 * failure goes on. Records are read into a PAD record of the file's own length, and a caller's
 * record of another shape gets its fields copied afterwards. A transaction keeps a lock on the
 * index in m_indexLock. The remaining methods keep the data, structure, index and BLOB files in
 * step when a file is opened, created, copied, renamed or deleted.
 */
#include "kinds/pad/PADFileBase.h"

#include <exception>
#include <string>

#include "datafile/QmTransaction.h"
#include "datafile/QmTransactionExceptions.h"
#include "datafile/QmTransactionOld.h"
#include "foundation/QmException.h"
#include "foundation/QmFileName.h"
#include "foundation/QmIniFile.h"
#include "foundation/QmIniSection.h"
#include "foundation/QmNullProgress.h"
#include "foundation/io/QmIO.h"
#include "foundation/io/QmIOInterface.h"
#include "index/QmPrimaryIndex.h"
#include "kinds/pad/PADRecord.h"
#include "records/QmBlobFile.h"
#include "records/QmField.h"
#include "records/QmFieldType.h"

namespace {

const char* const kClass = "PADFileBase";
const char* const kFileInfo = "FileInfo";
const char* const kIndexExtension = ".qmx";
// Filled in this order: the operation, the message of the failed undo, the message of the first
// failure. The calls in UndoAfterFailure must keep to it.
const char* const kRollback =
    "%s() rollback failed with message \"%s\" for an original exception of \"%s\"";
const char* const kRollbackUnknown =
    "%s() rollback failed with message \"%s\" for an unknown original exception";

// Copy and Rename also compare two of these results to tell whether two names stand for the same
// file.
QmString WithExtension(const char* sName, const char* sExtension)
{
    QmFileName name(sName);
    name.SetExtension(sExtension);
    return QmString(name.GetFullPath());
}

// Undoes a data operation whose BLOB upkeep failed; called while that failure is handled. When
// the undo fails too the file may hold part of the operation: QmRollbackFailure, with the call
// path of the first failure. Otherwise the caller passes the first failure on.
template <class Undo>
void UndoAfterFailure(const char* sOperation, Undo&& undo)
{
    // Kept as a copy, because the undo's exception is gone once its handler ends.
    std::string undoMessage;
    try {
        undo();
        // The undo worked, so the caller's own throw passes the first failure on.
        return;
    } catch (QmException& u) {
        undoMessage = u.GetMessageText();
    } catch (std::exception& u) {
        undoMessage = u.what();
    } catch (...) {
        undoMessage = "unknown exception";
    }
    try {
        // The undo's exception has ended with its handler, so a bare throw raises the one the
        // caller is handling, and its type can be told apart here. Outside a handler this would
        // end the program.
        throw;
    } catch (QmException& e) {
        RaiseRollbackFailure(kRollback, kClass, e.GetCallpath(), sOperation, undoMessage.c_str(),
                             e.GetMessageText());
    } catch (...) {
        RaiseRollbackFailure(kRollbackUnknown, kClass, nullptr, sOperation, undoMessage.c_str());
    }
}

}  // namespace

PADFileBase::PADFileBase() = default;

PADFileBase::~PADFileBase()
{
    try {
        m_indexLock.reset();
    } catch (...) {
    }
}

// ---- Helpers ----

const PADRecord& PADFileBase::AsPad(const QmFileRecord& record) const
{
    // The cast gives null for another record kind, which becomes an exception here, so callers get
    // a reference they can use without a test.
    QM_TRY
    {
        const auto* pPad = dynamic_cast<const PADRecord*>(&record);
        if (!pPad)
            GenerateException("Passed-in file record is not a PAD record", kClass);
        return *pPad;
    }
    QM_CATCH("AsPad()", kClass)
}

// Gives the caller's record when it is a PAD record of this file's buffer length, and otherwise a
// new one owned by holder. A filled holder therefore tells the caller to copy the fields back with
// LoadFieldsFrom, and the reference lives no longer than the holder.
PADRecord& PADFileBase::OtherReceiver(QmFileRecord& record, std::unique_ptr<PADRecord>& holder)
{
    QM_TRY
    {
        auto* pPad = dynamic_cast<PADRecord*>(&record);
        if (pPad && pPad->PADRecord::GetRecordLength() == GetRecordBufferLength())
            return *pPad;
        holder.reset(static_cast<PADRecord*>(GetNewRecord()));
        return *holder;
    }
    QM_CATCH("Receiver()", kClass)
}

// Without a target, or when the target is the new record itself, the old values go into holder.
// The callers then copy nothing back, since their test for doing so excludes the same two cases.
PADRecord& PADFileBase::OldValuesBuffer(QmFileRecord* pTarget, const QmFileRecord& record,
                                        std::unique_ptr<PADRecord>& holder)
{
    QM_TRY
    {
        // The old values must never overwrite the new record.
        if (pTarget && pTarget != &record)
            return Receiver(*pTarget, holder);
        holder.reset(static_cast<PADRecord*>(GetNewRecord()));
        return *holder;
    }
    QM_CATCH("OldValuesBuffer()", kClass)
}

// Positions count from 1, so with no records the range is [1, 0] and each number is refused.
void PADFileBase::CheckPosition(QmLong lRecord)
{
    QM_TRY
    {
        const QmLong lCount = GetNumRecords();
        if (lRecord < 1 || lRecord > lCount)
            GenerateException("Record number %ld is out of range [1, %ld]", kClass,
                              static_cast<long>(lRecord), static_cast<long>(lCount));
    }
    QM_CATCH("CheckPosition()", kClass)
}

// The member is emptied before the lock's destructor runs, so m_indexLock is null during the
// release. Without a lock this does nothing.
void PADFileBase::ReleaseIndexLock()
{
    QM_TRY
    {
        std::unique_ptr<QmPIndexLock> lock = std::move(m_indexLock);
        lock.reset();
    }
    QM_CATCH("ReleaseIndexLock()", kClass)
}

// ---- Data operations ----

QmLong PADFileBase::DataAdd(const QmFileRecord& record)
{
    // AsPad comes before the insert, so a record of another kind is refused with the index
    // unchanged.
    QM_TRY
    {
        const PADRecord& pad = AsPad(record);
        QmPrimaryIndex& index = GetPrimaryIndex();
        const QmLong lPosition = index.Insert(pad);
        if (GetBlobFile()) {
            // The record is in the index by now. If the counts cannot be raised it is taken out
            // again by its key, with no need for its old values, and the first failure goes on.
            try {
                pad.IncrementBlobReferences();
            } catch (...) {
                UndoAfterFailure("DataAdd", [&] { index.Delete(pad, nullptr); });
                throw;
            }
        }
        return lPosition;
    }
    QM_CATCH("DataAdd()", kClass)
}

QmLong PADFileBase::DataAppend(const QmFileRecord& record)
{
    // The index determines where a record stands, so appending comes down to adding, and the
    // returned position need not be the last.
    QM_TRY
    {
        return DataAdd(record);
    }
    QM_CATCH("DataAppend()", kClass)
}

QmLong PADFileBase::DataInsert(QmLong, const QmFileRecord& record)
{
    // The requested position is ignored for the same reason; the caller learns the real one from
    // the result.
    QM_TRY
    {
        return DataAdd(record);
    }
    QM_CATCH("DataInsert()", kClass)
}

void PADFileBase::DataDelete(QmLong lRecord, QmFileRecord* pRecord)
{
    // The position is checked before the index is touched. The old values are read even when the
    // caller passes no record, because the BLOB counts and the undo need them; the file's second
    // record takes them then.
    QM_TRY
    {
        QmPrimaryIndex& index = GetPrimaryIndex();
        CheckPosition(lRecord);
        QmFileRecord* pTarget = pRecord ? pRecord : GetSecondRecord();
        if (!pTarget)
            GenerateException("PAD file is not open", kClass);
        std::unique_ptr<PADRecord> holder;
        PADRecord& old = Receiver(*pTarget, holder);
        index.Delete(lRecord, &old);
        if (GetBlobFile()) {
            try {
                old.DecrementBlobReferences();
            } catch (...) {
                // The old record was filled by the delete, so inserting it puts the same values
                // back.
                UndoAfterFailure("DataDelete", [&] { index.Insert(old); });
                throw;
            }
        }
        if (holder && pTarget)
            pTarget->LoadFieldsFrom(*holder);
    }
    QM_CATCH("DataDelete()", kClass)
}

QmLong PADFileBase::DataModify(QmLong lRecord, const QmFileRecord& record, QmFileRecord* pOld)
{
    // The new values may carry another key, so the record is deleted and inserted again, and the
    // result can differ from lRecord. The kind of the record and the position are checked first,
    // while nothing has changed yet. A missing target is no error here, because OldValuesBuffer
    // then supplies a buffer.
    QM_TRY
    {
        QmPrimaryIndex& index = GetPrimaryIndex();
        const PADRecord& pad = AsPad(record);
        CheckPosition(lRecord);
        QmFileRecord* pTarget = pOld ? pOld : GetSecondRecord();
        std::unique_ptr<PADRecord> holder;
        PADRecord& old = OldValuesBuffer(pTarget, record, holder);
        index.Delete(lRecord, &old);
        QmLong lPosition = 0;
        try {
            // From here until the insert succeeds the file holds neither version, so a failure has
            // to put the old record back before it goes on.
            lPosition = index.Insert(pad);
        } catch (...) {
            UndoAfterFailure("DataModify", [&] { index.Insert(old); });
            throw;
        }
        if (GetBlobFile()) {
            try {
                old.UpdateBlobReferences(pad);
            } catch (...) {
                // Undone in reverse order: the new record leaves before the old one returns,
                // because with an unchanged key the two would otherwise stand in the index under
                // the same key.
                UndoAfterFailure("DataModify", [&] {
                    index.Delete(pad, nullptr);
                    index.Insert(old);
                });
                throw;
            }
        }
        if (holder && pTarget && pTarget != &record)
            pTarget->LoadFieldsFrom(*holder);
        return lPosition;
    }
    QM_CATCH("DataModify()", kClass)
}

QmLong PADFileBase::DataRemove(const QmFileRecord& keys, QmFileRecord* pRemoved)
{
    // Finds the record by its key and not by a number. The index writes straight into the target,
    // without a holder, so the target must itself be a PAD record; this is checked before the
    // delete, and the static_cast rests on it. When the caller passes no record, the current
    // record is overwritten.
    QM_TRY
    {
        QmPrimaryIndex& index = GetPrimaryIndex();
        const PADRecord& key = AsPad(keys);
        QmFileRecord* pTarget = pRemoved ? pRemoved : GetCurrentRecord();
        if (!pTarget)
            GenerateException("PAD file is not open", kClass);
        // The removed record must be a PAD record too.
        AsPad(*pTarget);
        auto& removed = static_cast<PADRecord&>(*pTarget);
        const QmLong lPosition = index.Delete(key, &removed);
        if (GetBlobFile()) {
            // The counts are lowered from the removed values, which also serve to insert the
            // record again if that fails.
            try {
                removed.DecrementBlobReferences();
            } catch (...) {
                UndoAfterFailure("DataRemove", [&] { index.Insert(removed); });
                throw;
            }
        }
        return lPosition;
    }
    QM_CATCH("DataRemove()", kClass)
}

QmLong PADFileBase::DataUpdate(const QmFileRecord& record, QmFileRecord* pOld)
{
    // Works as DataModify does, except that the old record is found by the key of the new one. No
    // position is checked, and the key fields themselves cannot be changed this way.
    QM_TRY
    {
        QmPrimaryIndex& index = GetPrimaryIndex();
        const PADRecord& pad = AsPad(record);
        QmFileRecord* pTarget = pOld ? pOld : GetSecondRecord();
        std::unique_ptr<PADRecord> holder;
        PADRecord& old = OldValuesBuffer(pTarget, record, holder);
        index.Delete(pad, &old);
        QmLong lPosition = 0;
        try {
            // The old version is already out of the index, so a failure here must restore it.
            lPosition = index.Insert(pad);
        } catch (...) {
            UndoAfterFailure("DataUpdate", [&] { index.Insert(old); });
            throw;
        }
        if (GetBlobFile()) {
            try {
                old.UpdateBlobReferences(pad);
            } catch (...) {
                // The new record goes out first here too, since it has the key of the old one.
                UndoAfterFailure("DataUpdate", [&] {
                    index.Delete(pad, nullptr);
                    index.Insert(old);
                });
                throw;
            }
        }
        if (holder && pTarget && pTarget != &record)
            pTarget->LoadFieldsFrom(*holder);
        return lPosition;
    }
    QM_CATCH("DataUpdate()", kClass)
}

// ---- Records ----

QmFileRecord* PADFileBase::GetNewRecord()
{
    // The caller owns the result. OtherReceiver and OldValuesBuffer cast it to PADRecord without a
    // test, so it must remain one.
    QM_TRY
    {
        return new PADRecord(&GetFields(), GetBlobFile(), GetRecordBufferLength());
    }
    QM_CATCH("GetNewRecord()", kClass)
}

// The position is recorded last, so a failed read leaves m_currentRecord as it was.
void PADFileBase::GotoRecord(QmLong lRecord, QmFileRecord* pRecord)
{
    QM_TRY
    {
        QmPrimaryIndex& index = GetPrimaryIndex();
        QmFileRecord* pTarget = pRecord ? pRecord : GetCurrentRecord();
        if (!pTarget)
            GenerateException("PAD file is not open", kClass);
        std::unique_ptr<PADRecord> holder;
        PADRecord& target = Receiver(*pTarget, holder);
        // A position the tree does not lead to a record is out of range; that is told with the
        // record count, and only then is it counted.
        if (!GetRecordIfPresent(lRecord, target)) {
            // Raises the error for a number out of range. The read after it is reached only when
            // the number proves to be in range, and then the index delivers the record or its own
            // failure.
            CheckPosition(lRecord);
            index.GetRecord(lRecord, target);
        }
        if (holder)
            pTarget->LoadFieldsFrom(*holder);
        m_currentRecord = lRecord;
    }
    QM_CATCH("GotoRecord()", kClass)
}

// Reads into a scratch record, so the current record and m_currentRecord stay as they are.
QmLong PADFileBase::GetRecordNumberByKey(const QmFileRecord& record)
{
    QM_TRY
    {
        QmPrimaryIndex& index = GetPrimaryIndex();
        std::unique_ptr<QmFileRecord> scratch(GetNewRecord());
        return index.GetRecord(record, *scratch);
    }
    QM_CATCH("GetRecordNumberByKey()", kClass)
}

// Fields are copied from the holder only for a position above 0, so a caller's record of another
// shape keeps its values otherwise. m_currentRecord takes the returned position in both cases.
QmLong PADFileBase::GotoRecordByPrimaryKeys(const QmFileRecord& record, QmFileRecord* pTarget)
{
    QM_TRY
    {
        QmPrimaryIndex& index = GetPrimaryIndex();
        QmFileRecord* pInto = pTarget ? pTarget : GetCurrentRecord();
        if (!pInto)
            GenerateException("PAD file is not open", kClass);
        std::unique_ptr<PADRecord> holder;
        PADRecord& target = Receiver(*pInto, holder);
        const QmLong lPosition = index.GetRecord(record, target);
        if (holder && lPosition > 0)
            pInto->LoadFieldsFrom(*holder);
        m_currentRecord = lPosition;
        return lPosition;
    }
    QM_CATCH("GotoRecordByPrimaryKeys()", kClass)
}

// False means only that the number is out of range, and the target is then untouched; a failure
// while reading is still an exception.
bool PADFileBase::GetRecordIfPresent(QmLong lRecord, PADRecord& target)
{
    QM_TRY
    {
        if (lRecord < 1 || lRecord > GetNumRecords())
            return false;
        GetPrimaryIndex().GetRecord(lRecord, target);
        return true;
    }
    QM_CATCH("GetRecordIfPresent()", kClass)
}

void PADFileBase::PackFields(QmFieldList& fields)
{
    // Lays the fields end to end from offset 0 and overwrites their lengths and offsets: lengths
    // 4, 10 and 8 give the offsets 0, 4 and 14. Null entries take no space.
    QM_TRY
    {
        QmULong ulOffset = 0;
        for (QmField* pField : fields) {
            if (!pField)
                continue;
            // A negative length stands for an unknown type and has to be caught before it is added
            // to the offset.
            const QmLong lLength = PADRecord::GetTypeLength(pField->GetType(), pField->GetLength());
            if (lLength < 0)
                GenerateException("Unknown field type '%c'", kClass, pField->GetType());
            // Tested before the casts below, which would cut larger numbers short: the offset is
            // kept in 16 unsigned bits and the length in 16 signed ones.
            if (ulOffset > 0xFFFF || lLength > 0x7FFF)
                GenerateException("Fields of %lu bytes do not fit a PAD record", kClass,
                                  static_cast<unsigned long>(ulOffset + lLength));
            pField->SetLength(static_cast<QmShort>(lLength));
            pField->SetByteOffset(static_cast<QmUShort>(ulOffset));
            ulOffset += static_cast<QmULong>(lLength);
        }
    }
    QM_CATCH("PackFields()", kClass)
}

// ---- Transactions and locks ----

QmTransactionOld* PADFileBase::BeginTransaction(bool bExclusive)
{
    // The old lock is released before the new one is made. A plain assignment would build the new
    // lock while the old one was still held, as unique_ptr drops its old object only afterwards.
    QM_TRY
    {
        QmPrimaryIndex& index = GetPrimaryIndex();
        QmTransactionOld* pTransaction = QmFile::BeginTransaction(bExclusive);
        ReleaseIndexLock();
        m_indexLock = std::make_unique<QmPIndexLock>(index);
        return pTransaction;
    }
    QM_CATCH("BeginTransaction()", kClass)
}

// Takes the index lock in the same order as BeginTransaction, so that a logged transaction holds
// it as well.
void PADFileBase::RegisterTransaction(QmTransaction* pTransaction)
{
    QM_TRY
    {
        QmPrimaryIndex& index = GetPrimaryIndex();
        QmFile::RegisterTransaction(pTransaction);
        ReleaseIndexLock();
        m_indexLock = std::make_unique<QmPIndexLock>(index);
    }
    QM_CATCH("RegisterTransaction()", kClass)
}

void PADFileBase::EndTransaction(QmTransaction* pTransaction)
{
    // The base class ends the transaction first, so that IsTransactionInProcess tells whether
    // another one is still running. If one is, or if no lock is held, the lock member stays as it
    // is and the file is flushed.
    QM_TRY
    {
        QmFile::EndTransaction(pTransaction);
        // A logged transaction ended beside an old-style one leaves that one's lock alone.
        // Committing the index flushes the leaves; only without a commit are they flushed here.
        if (!IsTransactionInProcess() && m_indexLock)
            ReleaseIndexLock();
        else
            Flush();
    }
    QM_CATCH("EndTransaction()", kClass)
}

// Takes no lock, and TryLock and Unlock report success to match, so a caller that waits for a lock
// goes on at once.
void PADFileBase::Lock(int) {}

bool PADFileBase::TryLock(int)
{
    return true;
}

bool PADFileBase::Unlock(int)
{
    return true;
}

// ---- Opening, closing, creating, copying ----

void PADFileBase::CheckLayout(QmUShort, QmFieldList&) {}

// OpenSetup comes first, because the field list and the file name are read from this object after
// it. The text flag is dropped, since newline translation would change the bytes of binary
// records. The buffer length that DerivedOpen returns is what GetNewRecord and OtherReceiver work
// with later.
void PADFileBase::Open(const char* sName, int iOpenFlags, const char*,
                       const char* sAlternateStructure, QmIniFile* pIniFile)
{
    QM_TRY
    {
        const int iFlags = iOpenFlags & ~QM_IO_TEXT;
        OpenSetup(sName, iFlags, sAlternateStructure, pIniFile);
        bool bBlobs = false;
        for (const QmField* pField : GetFields()) {
            // One BLOB field is enough to need the BLOB file; without any, GetBlobFile is not
            // given one here and the data operations skip their counting.
            if (pField && pField->GetType() == QM_BLOB_FLD)
                bBlobs = true;
        }
        if (bBlobs)
            OpenBlobFile(GetFileName(), iFlags);
        SetRecordBufferLength(DerivedOpen(GetPrimaryKeyFieldCount(), GetFileName(), iFlags));
        m_currentRecord = 0;
        OpenFinish();
    }
    QM_CATCH("Open()", kClass)
}

// The lock was made on the primary index, so it is released before anything is closed. Position 0
// means that no record is current, as positions start at 1.
void PADFileBase::Close()
{
    QM_TRY
    {
        ReleaseIndexLock();
        DerivedClose();
        m_currentRecord = 0;
        QmFile::Close();
    }
    QM_CATCH("Close()", kClass)
}

// Writes the structure file and then the empty data file, and refuses to start when a structure
// file of that name exists. The caller's field list is changed: its lengths and offsets become the
// packed ones.
void PADFileBase::Create(const char* sName, QmFieldList* pFields, QmUShort uwPrimaryKeyFields,
                         bool bBuildEmptyIndexes)
{
    QM_TRY
    {
        if (!sName || !*sName || !pFields)
            GenerateException("Invalid (null) parameter", kClass);
        QmFileName dataName(sName);
        dataName.SetExtension(GetTypeExtension());
        const QmString sData(dataName.GetFullPath());
        const QmString sStructure = WithExtension(sName, QM_STRUCTURE_FILE_EXTENSION);
        if (QmIOInterface::Exists(sStructure))
            GenerateFileException("Header file \"%s\" already exists", kClass, sStructure,
                                  sStructure.GetCString());
        // The layout is the kind's own; a caller's offsets have no meaning here. A layout that
        // no open could use is refused before anything is written.
        PackFields(*pFields);
        CheckLayout(uwPrimaryKeyFields, *pFields);
        const QmUShort uwKeptKeys = GetPrimaryKeyFieldCount();
        const QmString sKeptTitle(GetTitle());
        auto restore = [&] {
            // Puts back what this object held before, since it may be describing another file
            // while it creates this one.
            SetPrimaryKeyFieldCount(uwKeptKeys);
            SetTitle(sKeptTitle);
        };
        try {
            // BuildEmptyIndexes and WriteStructure are not passed the key count or the title, so
            // the object carries the new file's values while they run.
            SetPrimaryKeyFieldCount(uwPrimaryKeyFields);
            SetTitle(dataName.GetFileName());
            if (bBuildEmptyIndexes)
                BuildEmptyIndexes(&dataName, pFields);
            // The file name entry is added in the same callback as the structure, so both belong
            // to the one replacement of the file.
            ReplaceStructureFile(sData, [&](QmIniFile& iniFile) {
                QmFile::WriteStructure(&iniFile, pFields);
                iniFile.GetSection(kFileInfo)->SetString("FileName",
                                                         dataName.GetCompleteFileName());
            });
        } catch (...) {
            // Needed on this road too, or a failed creation would leave the object with the other
            // file's key count and title.
            restore();
            throw;
        }
        restore();
        DerivedCreateEmpty(uwPrimaryKeyFields, sData, *pFields);
    }
    QM_CATCH("Create()", kClass)
}

// Structure and data are copied independently, each by its own flag. The check against copying a
// file onto itself runs before either.
void PADFileBase::Copy(const char* sDestination, const char* sSource, const char*, bool bStructure,
                       bool bData)
{
    QM_TRY
    {
        if (!sDestination || !sSource)
            GenerateException("Invalid (null) parameter", kClass);
        // A copy empties its destination first: onto itself it would lose the file.
        if (WithExtension(sDestination, GetTypeExtension()) ==
            WithExtension(sSource, GetTypeExtension()))
            GenerateException("A file cannot be copied onto itself", kClass);
        if (bStructure)
            QmIOInterface::Copy(WithExtension(sDestination, QM_STRUCTURE_FILE_EXTENSION),
                                WithExtension(sSource, QM_STRUCTURE_FILE_EXTENSION),
                                theNullProgress());
        if (bData) {
            // An open file's index header and leaves reach the disk before they are copied.
            if (GetCurrentRecord()) {
                // A current record is taken as the sign that the file is open. The index is
                // committed before the flush, so that what the commit writes is flushed too.
                GetPrimaryIndex().CommitUpdates();
                Flush();
            }
            QmIOInterface::Copy(WithExtension(sDestination, GetTypeExtension()),
                                WithExtension(sSource, GetTypeExtension()), theNullProgress());
            const QmString sIndex = WithExtension(sSource, kIndexExtension);
            const QmString sIndexCopy = WithExtension(sDestination, kIndexExtension);
            // If the source has no index, one left under the destination's name would describe
            // other records than the data just copied, so it is deleted.
            if (QmIOInterface::Exists(sIndex))
                QmIOInterface::Copy(sIndexCopy, sIndex, theNullProgress());
            else
                QmIOInterface::Delete(sIndexCopy);
            CopyIndexes(sDestination, sSource);
            CopyBlobFile(sDestination, sSource);
        }
    }
    QM_CATCH("Copy()", kClass)
}

// The primary index goes only together with the data; deleting the structure alone leaves it in
// place. The remaining files are left to the base class.
void PADFileBase::DeleteFile(const char* sName, const char* sUnused, bool bStructure, bool bData)
{
    QM_TRY
    {
        if (!sName)
            GenerateException("Invalid (null) parameter", kClass);
        // The index first: data without it is rebuilt at the next open, the reverse is not.
        if (bData)
            QmIOInterface::Delete(WithExtension(sName, kIndexExtension));
        QmFile::DeleteFile(sName, sUnused, bStructure, bData);
    }
    QM_CATCH("DeleteFile()", kClass)
}

void PADFileBase::Rename(const char* sDestination, const char* sSource, const char* sPassword)
{
    QM_TRY
    {
        if (!sDestination || !sSource)
            GenerateException("Invalid (null) parameter", kClass);
        const QmString sFrom = WithExtension(sSource, kIndexExtension);
        const QmString sTo = WithExtension(sDestination, kIndexExtension);
        // QmFile's refuses a password before it touches anything.
        if (sFrom == sTo || (sPassword && *sPassword)) {
            // With equal index names the delete below would remove the source's own index, so the
            // base class handles this case alone. With a password nothing has been deleted yet
            // when the base class refuses.
            QmFile::Rename(sDestination, sSource, sPassword);
            return;
        }
        // An index already under the new name describes other records: it goes before the
        // data arrives, and the source's index follows the data.
        QmIOInterface::Delete(sTo);
        QmFile::Rename(sDestination, sSource, sPassword);
        if (QmIOInterface::Exists(sFrom))
            QmIOInterface::Rename(sTo, sFrom);
    }
    QM_CATCH("Rename()", kClass)
}
