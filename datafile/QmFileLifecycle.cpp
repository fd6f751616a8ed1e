// The life of a QmFile: the frame of every kind's Open, Close, copying, renaming and deleting a
// data file with its companion files, Refresh, the lock counts and the old-style transaction.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "datafile/QmFile.h"
#include "datafile/QmFileTransactionLog.h"
#include "datafile/QmFileType.h"
#include "datafile/QmTransactionNew.h"
#include "datafile/QmTransactionOld.h"
#include "foundation/QmException.h"
#include "foundation/QmIniFile.h"
#include "foundation/QmIniSection.h"
#include "foundation/QmNullProgress.h"
#include "foundation/QmProgressInterface.h"
#include "foundation/io/QmIOInterface.h"
#include "records/QmBlobFile.h"
#include "records/QmFilter.h"
#include "records/QmFlagType.h"

namespace {

// Passed with the method's name to QM_CATCH, and to the functions that raise exceptions, so that
// an error names the class it passed through.
constexpr const char* kClass = "QmFile";
// For reading a structure file while others may keep it open, even for writing.
constexpr int kStructureFlags = QM_IO_READ | QM_IO_SHARE_READ | QM_IO_SHARE_WRITE;
// How many index numbers are looked at for a data file without a structure file.
constexpr QmLong kIndexNumbersWithoutStructure = 500;
// One index number per possible field number.
constexpr QmLong kMostIndexNumbers = 65536;

// The extension of the name passed in is replaced, so callers may give a data file by its bare
// name or with the extension of any of its companions. The result is the full path.
QmString WithExtension(const char* sName, const char* sExtension)
{
    QmFileName name(sName);
    name.SetExtension(sExtension);
    return QmString(name.GetFullPath());
}

// The number becomes the extension, padded with zeros to three digits: 7 gives "007" and 12 gives
// "012". The padding is a minimum, so 1234 stays "1234".
QmString IndexFileName(const char* sName, QmLong lNumber)
{
    QmString sExtension;
    sExtension.printf("%03ld", static_cast<long>(lNumber));
    return WithExtension(sName, sExtension);
}

// The index numbers that the data file of that name may have files for: as many as its
// structure file declares fields (NumberOfFields, or the field sections when there are more).
QmLong IndexNumbersOf(const char* sName)
{
    QM_TRY
    {
        const QmString sStructure = WithExtension(sName, QM_STRUCTURE_FILE_EXTENSION);
        if (!QmIOInterface::Exists(sStructure))
            return kIndexNumbersWithoutStructure;
        QmIniFile iniFile(sStructure, false, false, kStructureFlags);
        QmLong lCount = iniFile.GetSection("FileInfo")->GetInt("NumberOfFields", 0);
        for (QmLong n = 1;; ++n) {
            // The sections are counted from Field1 up to the first gap. With NumberOfFields=3 and
            // sections Field1 to Field5, the loop stops at n = 6 and lCount becomes max(3, 5) = 5;
            // with NumberOfFields=8 it stays 8. A negative value in the file ends up as at least
            // 0, because n - 1 is never below 0.
            QmString sSection;
            sSection.printf("Field%ld", static_cast<long>(n));
            if (iniFile.GetSectionIndex(sSection, 0, false) < 0) {
                lCount = std::max(lCount, n - 1);
                break;
            }
        }
        // Field numbers are 16-bit; a larger count in the file names no index file, and
        // looking for two thousand million of them would take hours.
        return std::min(lCount, kMostIndexNumbers);
    }
    QM_CATCH("IndexNumbersOf()", kClass)
}

}  // namespace

// Keeps m_fileName and m_fullPath in step; both change here together. A null or empty name means
// "no file" and clears both, which is how Close uses it.
void QmFile::SetFileName(const char* sName)
{
    QM_TRY
    {
        if (sName && *sName) {
            m_fileName.Set(sName);
            m_fullPath = m_fileName.GetFullPath();
        } else {
            m_fileName = QmFileName();
            m_fullPath.Clear();
        }
    }
    QM_CATCH("SetFileName()", kClass)
}

// ---- Opening and closing ----

void QmFile::OpenSetup(const char* sName, int iOpenFlags, const char* sAlternateStructure,
                       QmIniFile* pIniFile)
{
    // First half of opening: whatever was open is closed, then the name, the structure, the empty
    // index slots and the log are set up, in that order. OpenFinish does the part that needs the
    // fields and the record count.
    QM_TRY
    {
        ClearIndexes(false);
        const QmString sPassword(m_password);
        Close();
        m_password = sPassword;
        SetFileName(sName);
        if (pIniFile || !sAlternateStructure) {
            // A structure handed in as pIniFile wins over an alternate one. With neither,
            // ReadStructure gets null.
            ReadStructure(pIniFile);
        } else {
            if (!QmIOInterface::Exists(sAlternateStructure))
                GenerateFileException("Alternate .QMS file \"%s\" not found", kClass, GetFileName(),
                                      sAlternateStructure);
            // This object lives only for the reading below, so nothing may keep a pointer to it
            // after the block.
            QmIniFile alternate(sAlternateStructure, true, true, kStructureFlags);
            ReadStructure(&alternate);
        }
        m_indexes.clear();
        m_indexes.resize(m_fields.size(), nullptr);
        if (iOpenFlags & QM_IO_TRUNCATE)
            DeleteIndexes();
        if (iOpenFlags & QM_IO_WRITE) {
            // The new log is built before the old one is deleted: if its constructor throws, the
            // member still holds a valid pointer or null. Files opened without QM_IO_WRITE get no
            // log, and StartTransaction and GetTransactionLog then refuse.
            QmFileTransactionLog* pLog = new QmFileTransactionLog(this);
            delete m_transactionLog;
            m_transactionLog = pLog;
        }
    }
    QM_CATCH("OpenSetup()", kClass)
}

// Second half of opening, for when the fields are known and the records can be counted. Fields are
// tied to the file before the record buffers are made, and the listeners are told last, when the
// buffers, the record sets and the current position are ready for them to use.
void QmFile::OpenFinish()
{
    QM_TRY
    {
        for (QmField* pField : m_fields) {
            // A field that already names a file keeps it; only unattached ones are given this
            // file.
            if (pField && !pField->GetFile())
                pField->SetFile(this);
        }
        m_currentRecord.reset(GetNewRecord());
        m_secondRecord.reset(GetNewRecord());
        const QmLong lRecords = GetNumRecords();
        m_firstSet.Reset(lRecords, true);
        m_secondSet.Reset(lRecords, true);
        if (lRecords > 0)
            GotoFirstRecord();
        m_listeners.FLOpen(this);
    }
    QM_CATCH("OpenFinish()", kClass)
}

// Returns the object to its unopened state. The transaction ends first, since EndTransaction
// flushes and gives back its lock, and the listeners hear of the closing while fields, indexes and
// file name are still there. The lock counts are then simply set to zero, without a call to
// FLUnlock for locks still counted.
void QmFile::Close()
{
    QM_TRY
    {
        if (m_transaction)
            EndTransaction(m_transaction);
        m_listeners.FLClose(this);
        // A data flush that failed is reported once the object is closed all the same.
        std::exception_ptr failure;
        try {
            ClearIndexes(false);
        } catch (...) {
            // Held back until the end of the method; thrown here, it would leave fields, buffers
            // and log of the old file in an object that is meant to be closed.
            failure = std::current_exception();
        }
        m_indexes.clear();
        // Switched off for one file, indexing must not stay off for the next one opened, whose
        // index files would then miss its changes.
        m_indexing = true;
        m_indexesDropped = false;
        // The record buffers know the field list; they go first.
        m_currentRecord.reset();
        m_secondRecord.reset();
        m_fields.clear();
        m_userFlags.clear();
        m_categories.clear();
        m_exclusiveLocks = 0;
        m_sharedLocks = 0;
        m_inputLayoutNumber = 0;
        SetFileName(nullptr);
        m_inputLayout.Clear();
        m_title.Clear();
        m_information.Clear();
        m_password.Clear();
        m_blobFile.reset();
        delete m_transactionLog;
        m_transactionLog = nullptr;
        if (failure)
            std::rethrow_exception(failure);
    }
    QM_CATCH("Close()", kClass)
}

// The blob indexes go while the blob file they belong to still exists. The old blob file is
// destroyed before the new one is constructed, so the two are never open together here; if the
// constructor throws, the object is left with no blob file.
void QmFile::OpenBlobFile(const char* sName, int iOpenMode)
{
    QM_TRY
    {
        DropBlobIndexes();
        m_blobFile.reset();
        m_blobFile = std::make_unique<QmBlobFile>(sName, iOpenMode);
    }
    QM_CATCH("OpenBlobFile()", kClass)
}

// Takes up a record count that may have changed since opening, goes back to the first record when
// there is one, and then tells the listeners.
void QmFile::Refresh()
{
    QM_TRY
    {
        const QmLong lRecords = GetNumRecords();
        if (lRecords != m_firstSet.GetRecordCount()) {
            // Both sets are sized by record count and must cover the same records. They are reset
            // only when the count differs, so a refresh without new or removed records keeps their
            // contents.
            m_firstSet.Reset(lRecords, true);
            m_secondSet.Reset(lRecords, true);
        }
        if (lRecords > 0)
            GotoFirstRecord();
        m_listeners.FLRefresh(this);
    }
    QM_CATCH("Refresh()", kClass)
}

// ---- Making a new file from another ----

void QmFile::CreateAndOpenFrom(const char* sName, QmFile& source, QmFieldList* pFields)
{
    // Builds an empty file with the structure of the source: fields (its own copies, or the list
    // the caller passes), user flags and primary key count. No records are copied here; CreateFrom
    // does that afterwards. The source is only read from.
    QM_TRY
    {
        QmFieldList copied;
        if (!pFields) {
            for (QmUShort i = 0; i < source.GetNumFields(); ++i) {
                const QmField* pSource = source.GetField(i);
                // The unique_ptr owns the field until push_back has succeeded. Only then is it
                // released to the list, so an exception in any of the setters or in push_back does
                // not leak it.
                std::unique_ptr<QmField> pField(GetNewField());
                pField->SetAttributes(pSource->GetFieldNumber(), pSource->GetType(),
                                      static_cast<QmShort>(pSource->GetLength()),
                                      pSource->GetPrecision(), pSource->GetCategory());
                // A field has two sets of flags, chosen by the bool argument; both are carried
                // over.
                pField->SetFlags(pSource->GetFlags(false), false);
                pField->SetFlags(pSource->GetFlags(true), true);
                pField->SetFileFlags(pSource->GetFileFlags());
                pField->SetIndexCount(pSource->GetIndexCount());
                pField->SetName(pSource->GetName());
                // The three cases exclude each other and are tested in this order, so a mapped
                // field takes its mapping and no format. A field with any other format option is
                // left as GetNewField made it.
                if (pSource->IsMapped()) {
                    pField->SetMappedFieldName(pSource->GetMappedFieldName());
                } else if (pSource->GetFormatOption() == QM_FORMAT_VALUE_FORMAT) {
                    pField->SetFormat(QM_FORMAT_VALUE_FORMAT, pSource->GetFormatName(), nullptr);
                } else if (pSource->GetFormatOption() == QM_FORMAT_DISPLAY_FILTER) {
                    // The filter is cloned so that the two files do not share one object. A
                    // display filter option without a filter is copied as null.
                    QmFilter* pFilter = pSource->GetFilter();
                    pField->SetFormat(QM_FORMAT_DISPLAY_FILTER, "",
                                      pFilter ? pFilter->Clone() : nullptr);
                }
                copied.push_back(pField.get());
                pField.release();
            }
            // The list was declared outside this block because pFields points at it until Open has
            // returned.
            pFields = &copied;
        }
        for (const QmFlagType* pFlag : source.GetUserFlags()) {
            if (pFlag) {
                // Same handover as for the fields: the list gets the pointer first, then the
                // unique_ptr lets go of it.
                auto pCopy = std::make_unique<QmFlagType>(*pFlag);
                m_userFlags.push_back(pCopy.get());
                pCopy.release();
            }
        }
        PackFields(*pFields);
        Create(sName, pFields, source.GetPrimaryKeyFieldCount(), true);
        Open(sName, QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE | QM_IO_TRUNCATE);
    }
    QM_CATCH("CreateAndOpenFrom()", kClass)
}

// Creates the file through CreateAndOpenFrom and then appends every record of the source within
// one exclusive old-style transaction. The current record of the source moves along with the
// copying. Cancelling by the user is raised as an exception and takes the same way out as any
// failure.
void QmFile::CreateFrom(const char* sName, QmFile& source, QmProgressInterface& progress,
                        QmFieldList* pFields)
{
    QM_TRY
    {
        // Until the new file is open the object may still be open on another file, whose index
        // files are none of this operation's business.
        bool bOpen = false;
        try {
            CreateAndOpenFrom(sName, source, pFields);
            // From here on the object stands for the new file, and the handler below may delete
            // index files.
            bOpen = true;
            const QmLong lRecords = source.GetNumRecords();
            progress.SetRange(1, lRecords);
            progress.ResetPosition();
            QmProgressInterface::FormatText(progress, 64, "Copying %d records...",
                                            static_cast<int>(lRecords));
            QmProgressInterface::FormatSubText(progress, 64, "%s --> %s", source.GetBaseName(),
                                               GetBaseName());
            // Must come before BeginTransaction, which loads every index while indexing is on.
            // Keeping indexes up to date for each appended record would be wasted, as the index
            // files are deleted at the end anyway.
            SetIndexingState(false);
            QmTransactionOld* pTransaction = BeginTransaction(true);
            // Record numbers start at 1, so the last one equals the count. An empty source skips
            // the loop and still gives a valid empty file.
            for (QmLong i = 1; i <= lRecords; ++i) {
                source.GotoRecord(i);
                // The values pass through this file's own current record, which has the new field
                // list; that list can differ from the source's when the caller passed pFields.
                GetCurrentRecord()->LoadFieldsFrom(*source.GetCurrentRecord());
                AppendRecord(*pTransaction, *GetCurrentRecord());
                // The user is asked and the position moved once per thousand records: with 2500
                // records that happens at 1000 and at 2000.
                if (i % 1000 == 0) {
                    if (!progress.GetContinue())
                        GenerateFileCanceledException(
                            "Copying from \"%s\" to \"%s\" canceled by user", kClass,
                            source.GetBaseName(), GetBaseName());
                    progress.SetPosition(i);
                }
            }
            EndTransaction(pTransaction);
        } catch (...) {
            // The index files made with the structure describe none of the records copied;
            // without them the indexes are built from the data when next needed.
            try {
                if (bOpen) {
                    // A failure inside the loop leaves the transaction open. It has to end before
                    // the indexes go, so that its exclusive lock is given back and the object can
                    // begin another one.
                    if (IsTransactionInProcess())
                        EndTransaction(m_transaction);
                    DeleteIndexes();
                }
            } catch (...) {
            }
            // The first failure is the one reported; an error during the tidying up above is
            // dropped in its favour.
            throw;
        }
        DeleteIndexes();
    }
    QM_CATCH("CreateFrom()", kClass)
}

// ---- Copying, renaming, deleting ----

void QmFile::Copy(const char* sDestination, const char* sSource, const char*, bool bStructure,
                  bool bData)
{
    // The structure and the data are copied independently, as the two flags say. The companion
    // files, indexes and blobs, go with the data and not with the structure.
    QM_TRY
    {
        if (bStructure) {
            const QmString sTo = WithExtension(sDestination, QM_STRUCTURE_FILE_EXTENSION);
            QmIOInterface::Copy(sTo, WithExtension(sSource, QM_STRUCTURE_FILE_EXTENSION),
                                theNullProgress());
            // The copied structure file still carries the data file name of the source. Its
            // FileName entry is changed to the destination's name and written back; without the
            // section or the key the copy stays as it is.
            QmIniFile iniFile(sTo, true, false, kStructureFlags);
            if (iniFile.GetSectionIndex("FileInfo", 0, false) >= 0) {
                QmIniSection& section = *iniFile.GetSection("FileInfo");
                const QmLong lLine = section.FindKey("FileName");
                if (lLine >= 0) {
                    // The destination may have been given with another extension or none, so the
                    // extension of this kind of file is set before the name is taken.
                    QmFileName name(sDestination);
                    name.SetExtension(GetTypeExtension());
                    section.GetLine(lLine)->SetValue(name.GetCompleteFileName());
                    iniFile.Write(true, kStructureFlags);
                }
            }
        }
        if (bData) {
            QmIOInterface::Copy(WithExtension(sDestination, GetTypeExtension()),
                                WithExtension(sSource, GetTypeExtension()), theNullProgress());
            CopyIndexes(sDestination, sSource);
            CopyBlobFile(sDestination, sSource);
        }
    }
    QM_CATCH("Copy()", kClass)
}

void QmFile::CopyIndexes(const char* sDestination, const char* sSource)
{
    QM_TRY
    {
        for (QmUShort i = 0; i < GetNumFields(); ++i) {
            const QmString sFrom = IndexFileName(sSource, i);
            // Not every field has an index file, so a missing one is passed over and is no error.
            if (QmIOInterface::Exists(sFrom))
                QmIOInterface::Copy(IndexFileName(sDestination, i), sFrom, theNullProgress());
        }
    }
    QM_CATCH("CopyIndexes()", kClass)
}

// A data file without blobs has no such companion; then there is nothing to copy.
void QmFile::CopyBlobFile(const char* sDestination, const char* sSource)
{
    QM_TRY
    {
        const QmString sFrom = WithExtension(sSource, QM_BLOB_FILE_EXTENSION);
        if (QmIOInterface::Exists(sFrom))
            QmIOInterface::Copy(WithExtension(sDestination, QM_BLOB_FILE_EXTENSION), sFrom,
                                theNullProgress());
    }
    QM_CATCH("CopyBlobFile()", kClass)
}

// With bData the index, data, blob and log files go, with bStructure the structure file. The
// structure file must go last, because IndexNumbersOf reads from it how many index files to look
// for.
void QmFile::DeleteFile(const char* sName, const char*, bool bStructure, bool bData)
{
    QM_TRY
    {
        if (bData) {
            const QmLong lNumbers = IndexNumbersOf(sName);
            // Index numbers start at 0, so a count of 5 looks at extensions 000 to 004. Numbers
            // without a file are skipped.
            for (QmLong i = 0; i < lNumbers; ++i) {
                const QmString sIndex = IndexFileName(sName, i);
                if (QmIOInterface::Exists(sIndex))
                    QmIOInterface::Delete(sIndex);
            }
            QmIOInterface::Delete(WithExtension(sName, GetTypeExtension()));
            QmIOInterface::Delete(WithExtension(sName, QM_BLOB_FILE_EXTENSION));
            QmIOInterface::Delete(WithExtension(sName, QM_TRANSACTION_LOG_EXTENSION));
        }
        if (bStructure)
            QmIOInterface::Delete(WithExtension(sName, QM_STRUCTURE_FILE_EXTENSION));
    }
    QM_CATCH("DeleteFile()", kClass)
}

// Moves the data file, its structure file, and the blob and index files that exist. The index
// numbers are counted before the first rename: afterwards the source has no structure file,
// IndexNumbersOf would fall back to 500, and a file with 600 fields would leave behind indexes 500
// to 599.
void QmFile::Rename(const char* sDestination, const char* sSource, const char* sPassword)
{
    QM_TRY
    {
        if (sPassword && *sPassword)
            GenerateFileException("QmFile's Rename can not handle passwords", kClass,
                                  sSource ? sSource : "");
        const char* sExtension = GetTypeExtension();
        const QmString sFrom = WithExtension(sSource, sExtension);
        const QmString sTo = WithExtension(sDestination, sExtension);
        // Renaming onto itself would delete the index files below.
        if (std::strcmp(sFrom, sTo) == 0)
            return;
        const QmLong lNumbers = IndexNumbersOf(sSource);
        QmIOInterface::Rename(sTo, sFrom);
        QmIOInterface::Rename(WithExtension(sDestination, QM_STRUCTURE_FILE_EXTENSION),
                              WithExtension(sSource, QM_STRUCTURE_FILE_EXTENSION));
        const QmString sBlob = WithExtension(sSource, QM_BLOB_FILE_EXTENSION);
        if (QmIOInterface::Exists(sBlob))
            QmIOInterface::Rename(WithExtension(sDestination, QM_BLOB_FILE_EXTENSION), sBlob);
        // The index files go with the data; one left under the new name from an earlier file
        // would describe other records.
        for (QmLong i = 0; i < lNumbers; ++i) {
            // Each number has three cases: a source index is moved, a leftover under the new name
            // without a counterpart is deleted, and where neither exists nothing happens.
            const QmString sIndexFrom = IndexFileName(sSource, i);
            const QmString sIndexTo = IndexFileName(sDestination, i);
            if (QmIOInterface::Exists(sIndexFrom))
                QmIOInterface::Rename(sIndexTo, sIndexFrom);
            else if (QmIOInterface::Exists(sIndexTo))
                QmIOInterface::Delete(sIndexTo);
        }
    }
    QM_CATCH("Rename()", kClass)
}

// ---- Lock counts ----

void QmFile::Lock(int iLockFlags)
{
    // Counts the lock and reports it. Flags without the QM_WRITE_LOCK bit count as a shared lock.
    // The counts let nested locks be paired with Unlock and let transactions refuse to start under
    // a shared lock.
    QM_TRY
    {
        if (iLockFlags & QM_WRITE_LOCK)
            ++m_exclusiveLocks;
        else
            ++m_sharedLocks;
        m_listeners.FLLock(this, iLockFlags);
    }
    QM_CATCH("Lock()", kClass)
}

// Returns true when no lock of that sort remains, which includes the call that finds none to
// release. With two exclusive locks the first call goes from 2 to 1 and returns false, the second
// from 1 to 0 and returns true.
bool QmFile::Unlock(int iLockFlags)
{
    QM_TRY
    {
        if (iLockFlags & QM_WRITE_LOCK) {
            // An unlock without a matching lock must not take the count below zero, or the next
            // Lock would bring it only to 0 and appear as no lock. The listeners are not told.
            if (m_exclusiveLocks <= 0)
                return true;
            const bool bReleased = --m_exclusiveLocks == 0;
            if (bReleased) {
                // Suspension is lifted before FLRefresh so that the listeners can receive it, and
                // the refresh comes before the report of the unlock. This happens only when the
                // last exclusive lock goes.
                m_listeners.SetIsSuspended(false);
                m_listeners.FLRefresh(this);
            }
            m_listeners.FLUnlock(this, iLockFlags);
            return bReleased;
        }
        if (m_sharedLocks <= 0)
            return true;
        const bool bReleased = --m_sharedLocks == 0;
        m_listeners.FLUnlock(this, iLockFlags);
        return bReleased;
    }
    QM_CATCH("Unlock()", kClass)
}

// ---- Transactions ----

QmTransactionOld* QmFile::BeginTransaction(bool bExclusive)
{
    // Starts the one old-style transaction a file can have. The file owns the object; the caller
    // passes the pointer to EndTransaction and does not delete it.
    QM_TRY
    {
        if (m_transaction)
            GenerateException(
                "Transaction already in process.  Only one transaction allowed at a time.", kClass);
        if (bExclusive) {
            // Tested before locking, so a refusal leaves the lock counts untouched.
            if (m_sharedLocks > 0)
                GenerateException("File is under a shared lock; no writes are allowed.", kClass);
            // Taken before the transaction object is made, and given back by EndTransaction or, if
            // beginning fails, by the handler below.
            Lock(QM_WRITE_LOCK);
        }
        QmTransactionOld* pTransaction = nullptr;
        try {
            pTransaction = new QmTransactionOld(*this);
            m_transaction = pTransaction;
            m_transactionOwned = true;
            m_transactionExclusive = bExclusive;
            // The upkeep of the transaction's changes needs every index; without indexing there
            // is none.
            if (m_indexing)
                LoadIndexes();
            m_listeners.FLTransactionBegun(this);
        } catch (...) {
            // A transaction that did not begin leaves neither its attachment nor its lock.
            try {
                // If the constructor itself threw, pTransaction and m_transaction are both null;
                // the detaching and the delete then change nothing, and only the lock is left to
                // give back.
                if (m_transaction == pTransaction)
                    DetachTransaction();
                delete pTransaction;
                if (bExclusive)
                    Unlock(QM_WRITE_LOCK);
            } catch (...) {
            }
            // The reason the transaction could not begin is passed on, even if undoing it failed
            // as well.
            throw;
        }
        return pTransaction;
    }
    QM_CATCH("BeginTransaction()", kClass)
}

// The three members describe one attachment and are reset together. Nothing is deleted or unlocked
// here, so a caller that needs the owned or exclusive state must read it first, as EndTransaction
// does.
void QmFile::DetachTransaction()
{
    m_transaction = nullptr;
    m_transactionOwned = false;
    m_transactionExclusive = false;
}

// Ends either style. A logged transaction is just deleted and needs no attachment; a null pointer
// matches neither style and does nothing. An old-style one must be the attached one. If
// BeginTransaction made it, it is deleted and its lock released; if it was registered, it is only
// detached and stays with its maker.
void QmFile::EndTransaction(QmTransaction* pTransaction)
{
    QM_TRY
    {
        const bool bOldStyle = dynamic_cast<QmTransactionOld*>(pTransaction) ||
                               dynamic_cast<QmDatabaseTransactionOld*>(pTransaction);
        if (!bOldStyle) {
            // A logged transaction is deleted; any other object is left alone.
            delete dynamic_cast<QmTransactionNew*>(pTransaction);
            return;
        }
        if (pTransaction != m_transaction)
            GenerateException("No transaction in process.", kClass);
        const bool bOwned = m_transactionOwned;
        const bool bExclusive = m_transactionExclusive;
        DetachTransaction();
        if (bOwned) {
            // The transaction goes while its exclusive lock is still held; the lock is released
            // only afterwards.
            delete pTransaction;
            if (bExclusive)
                Unlock(QM_WRITE_LOCK);
        }
        m_listeners.FLTransactionEnded(this);
        // What the transaction wrote is final: it is in the file once the transaction ended (an
        // exclusive one's lock has written it out before it went).
        Flush();
    }
    QM_CATCH("EndTransaction()", kClass)
}

// Attaches a transaction made elsewhere, so the file neither owns it nor takes a lock for it. If
// one is already attached, or the pointer is null, the call returns silently and the present state
// stays.
void QmFile::RegisterTransaction(QmTransaction* pTransaction)
{
    QM_TRY
    {
        if (m_transaction || !pTransaction)
            return;
        // EndTransaction ends only old-style transactions; any other would stay attached, and
        // dangle once its maker deletes it.
        if (!dynamic_cast<QmTransactionOld*>(pTransaction) &&
            !dynamic_cast<QmDatabaseTransactionOld*>(pTransaction))
            GenerateException("Only an old-style transaction can be registered with a file",
                              kClass);
        if (m_sharedLocks > 0)
            GenerateException("File is under a shared lock; no writes are allowed.", kClass);
        m_transaction = pTransaction;
        m_transactionOwned = false;
        m_transactionExclusive = false;
        try {
            m_listeners.FLTransactionBegun(this);
        } catch (...) {
            // The caller still owns the transaction, so undoing the registration means detaching
            // and nothing more.
            DetachTransaction();
            throw;
        }
    }
    QM_CATCH("RegisterTransaction()", kClass)
}

// The new transaction is returned without being stored in m_transaction, so the one-at-a-time rule
// of BeginTransaction is not applied here. The caller holds it and hands it to EndTransaction,
// which deletes it. A log exists only after opening with QM_IO_WRITE.
QmTransactionNew* QmFile::StartTransaction(QmLong lUserNumber, const char* sUserText)
{
    QM_TRY
    {
        if (!m_transactionLog)
            GenerateException("New transactions require the ability to create a log file", kClass);
        return new QmTransactionNew(*this, lUserNumber, sUserText);
    }
    QM_CATCH("StartTransaction()", kClass)
}

// Throws instead of returning null, so callers need no test. The log stays the property of the
// file and is deleted by Close, so the pointer must not be kept beyond that.
QmFileTransactionLog* QmFile::GetTransactionLog() const
{
    QM_TRY
    {
        if (!m_transactionLog)
            GenerateException("No transaction log available; file is either not open or read-only.",
                              kClass);
        return m_transactionLog;
    }
    QM_CATCH("GetTransactionLog()", kClass)
}
