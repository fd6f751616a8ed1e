// The abstract data file: numbered records (1-based; 0 means none) with a fixed list of fields,
// described by a structure file and stored by one of the file kinds, which derive from this
// class and implement its pure operations. QmFile owns what every kind shares: the fields, the
// file's own user-flag types, categories and descriptive texts, the password (in memory only),
// the two record sets, one index entry per field, the listeners, the lock counts, the single
// old-style transaction, the transaction log, the two record buffers and the BLOB file.
//
// Structure file "name.qms" (an INI file; sections and keys in any case): section FileInfo with
// FileName, Title, Information, InputLayout, InputLayoutNumber, PrimaryKeyFields, Password (the
// password scrambled with the build's password key, two upper-case hex digits per byte),
// Category1.., UserFlagCount and UserFlag1.. ("name;\"description\";value;bits"), then the kind's
// own keys; then one section per field, "Field1" for field 0 and so on. Companion files: index
// files "name.000".. (the field number; a mapped field uses its target's), the BLOB file
// "name.qmb" and the transaction log "name.qlg".
//
// Lifetime: a file object is closed after construction and after Close, open between a
// successful Open and Close. Every kind's destructor calls EndLife first, so that the listeners
// hear FLDestroy and the file closes while the object is still whole. A transaction made by
// BeginTransaction belongs to the file until EndTransaction; one passed to RegisterTransaction
// stays its maker's.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "datafile/QmMultiFileListener.h"
#include "foundation/QmFileName.h"
#include "foundation/QmPointerVector.h"
#include "foundation/QmSet.h"
#include "foundation/QmString.h"
#include "foundation/QmTypes.h"
#include "foundation/QmVector.h"
#include "records/QmField.h"
#include "records/QmFileRecord.h"
#include "records/QmFlagType.h"

class QmBlobFile;
class QmFileCheckPoint;
class QmFileTransactionLog;
class QmFileType;
class QmFormatLib;
class QmIndex;
class QmIniFile;
class QmIniSection;
class QmInputStreamInterface;
class QmOutputStreamInterface;
class QmProgressInterface;
class QmTransaction;
class QmTransactionNew;
class QmTransactionOld;

// The extensions of the companion files.
constexpr const char* QM_STRUCTURE_FILE_EXTENSION = ".qms";
constexpr const char* QM_TRANSACTION_LOG_EXTENSION = ".qlg";

class QmFile {
public:
    QmFile();
    QmFile(const QmFile&) = delete;
    QmFile& operator=(const QmFile&) = delete;
    // EndLife when the kind has not run it, then everything owned is deleted.
    virtual ~QmFile();

    // ---- Life of the file (opening, closing, copying, locking, transactions) ----

    // Deletes the BLOB file object, if any, and opens a new one on the name.
    virtual void OpenBlobFile(const char* sName, int iOpenMode);
    // The open BLOB file, owned by the file; null when none is open.
    QmBlobFile* GetBlobFile() const { return m_blobFile.get(); }
    // Ends an attached transaction, tells the listeners, then drops the structure, the texts,
    // the password, the lock counts, the BLOB file, the record buffers and the log. Indexing is
    // on again afterwards: a closed object is like a new one.
    virtual void Close();
    // Copies the structure file (FileName rewritten) and/or the data with its index and BLOB
    // files. Names are full paths whose extensions are replaced.
    virtual void Copy(const char* sDestination, const char* sSource, const char* sUnused,
                      bool bStructure, bool bData);
    // Copy's data steps: the source's index files of this file's field numbers, and its BLOB
    // file, copied to the destination's names.
    void CopyIndexes(const char* sDestination, const char* sSource);
    void CopyBlobFile(const char* sDestination, const char* sSource);
    // The base refuses: "This driver can not create a new file.".
    virtual void Create(const char* sName, QmFieldList* pFields, QmUShort uwPrimaryKeyFields,
                        bool bBuildEmptyIndexes);
    // A kind that scrambles its records unscrambles (QmDecrypt) or scrambles (QmEncrypt) the
    // whole file; the base does nothing.
    virtual void QmDecrypt(const char* sPassword);
    virtual void QmEncrypt(const char* sNewPassword);
    virtual void DelayExternalUpdates();
    virtual void PerformExternalUpdates();
    // Hands the changes this object still holds to the system, so that every reader sees them
    // and they outlive the process, without waiting for the disk: what a logged commit needs
    // after each action. The base is Flush; a kind whose Flush also forces the disk says less.
    virtual void FlushToSystem();
    // Deletes the data and/or the structure of the file of that name with all companion files.
    virtual void DeleteFile(const char* sName, const char* sUnused, bool bStructure, bool bData);
    // The base refuses: "Empty function not supported".
    virtual void Empty();
    // Renames the data, structure and BLOB files and the index files; passwords are refused.
    virtual void Rename(const char* sDestination, const char* sSource, const char* sPassword);
    // After the data changed under the object: record sets resized, first record, FLRefresh.
    virtual void Refresh();

    // Lock counts; kinds take the system's lock first, then count here. Flags: QM_WRITE_LOCK
    // (0x200) exclusive, anything else shared.
    virtual void Lock(int iLockFlags);
    // True when the count concerned reached 0 or was 0 already.
    virtual bool Unlock(int iLockFlags);
    virtual bool TryLock(int iLockFlags) = 0;

    // The one old-style transaction of the file.
    virtual QmTransactionOld* BeginTransaction(bool bExclusive);
    virtual void EndTransaction(QmTransaction* pTransaction);
    // Attaches an old-style transaction made elsewhere (not owned); nothing when one is
    // attached already.
    virtual void RegisterTransaction(QmTransaction* pTransaction);
    bool IsTransactionInProcess() const { return m_transaction != nullptr; }
    // A logged transaction on the file's log, owned by the caller; needs a writing open.
    virtual QmTransactionNew* StartTransaction(QmLong lUserNumber, const char* sUserText);
    QmFileTransactionLog* GetTransactionLog() const;

    // ---- Making a new file from another ----

    // Creates the file of that name with the source's fields (or the given list), user flags
    // and primary key, then opens it for reading and writing, truncated.
    virtual void CreateAndOpenFrom(const char* sName, QmFile& source, QmFieldList* pFields);
    // CreateAndOpenFrom, then the source's records appended in order with indexing off (it stays
    // off until Close); the index files are removed afterwards, so they are rebuilt from the data
    // when next needed. A cancel request raises QmFileCanceledException; the records copied so
    // far stay.
    virtual void CreateFrom(const char* sName, QmFile& source, QmProgressInterface& progress,
                            QmFieldList* pFields);

    // ---- Kind-specific storage (pure) ----

    // The file object to and from a stream; every kind refuses.
    virtual void Read(QmInputStreamInterface& stream) = 0;
    virtual void Write(QmOutputStreamInterface& stream) const = 0;
    virtual void Flush() = 0;
    virtual QmLong GetCurrentRecordNumber() const = 0;
    // A new record object of the kind, owned by the caller.
    virtual QmFileRecord* GetNewRecord() = 0;
    virtual QmLong GetNumRecords() = 0;
    // Reads record n into pRecord (the current record when null) and makes it current.
    virtual void GotoRecord(QmLong lRecord, QmFileRecord* pRecord = nullptr) = 0;
    // Every kind: OpenSetup, open its own data file with the flags, OpenFinish.
    virtual void Open(const char* sName, int iOpenFlags, const char* sPassword = nullptr,
                      const char* sAlternateStructure = nullptr, QmIniFile* pIniFile = nullptr) = 0;
    // Assigns the byte offsets of the fields in the kind's record layout.
    virtual void PackFields(QmFieldList& fields) = 0;
    virtual const QmFileType& GetFileKind() const = 0;

    // ---- Kind and names ----

    virtual const char* GetTypeExtension() const;
    virtual const char* GetTypeDescription() const;
    // The share of the data file that holds live records.
    virtual double GetFractionUsed();
    // A new empty field (a kind with its own field class returns that), owned by the caller.
    virtual QmField* GetNewField();
    // The data file's name without directory and extension.
    virtual const char* GetBaseName() const;
    // The library's default format library; a file has none of its own. Null outside the
    // library start-up and shut-down.
    QmFormatLib* GetFormatLibrary() const;
    // The data file's full path.
    const char* GetFileName() const { return m_fullPath.GetCString(); }

    // ---- Structure file ----

    // The structure file of a data file: "name.qms", else "default.qms" beside it, else
    // "Unable to open .QMS for %s". Sections loaded, flags 0x301.
    static std::unique_ptr<QmIniFile> GetIniFile(const char* sDataFileName);
    virtual void ReadStructure(QmIniFile* pIniFile = nullptr);
    // Without an INI file the new structure file is written beside the old one and replaces
    // it whole.
    virtual void WriteStructure(QmIniFile* pIniFile = nullptr, QmFieldList* pFields = nullptr);
    void ReadUserFlags(QmIniSection& section, bool bReplace);
    void WriteUserFlags(QmIniSection& section) const;
    // A null user-flag list means the file's own.
    void ReadFieldArray(QmIniFile& iniFile, QmFieldList& fields, const QmUserFlagList* pUserFlags);
    void WriteFieldArray(QmFieldList& fields, QmIniFile& iniFile, const QmUserFlagList* pUserFlags);
    // The field section whose FieldName equals sName exactly, searching Field1, Field2, ...
    // up to the first missing one; null when none.
    static QmIniSection* FindFieldByName(QmIniFile& iniFile, const char* sName,
                                         QmUShort* pFieldNumber = nullptr);
    // The data file's name with the field's number (a mapped field: its target's) as a
    // three-digit extension.
    QmString GetIndexFileName(QmUShort uwField);

    // ---- Fields, categories, texts ----

    QmUShort GetNumFields() const { return static_cast<QmUShort>(m_fields.size()); }
    QmField* GetField(QmUShort uwField) const;
    QmFieldList& GetFields() { return m_fields; }
    // The first field whose name equals sName in any case; an unknown name raises
    // QmFieldNotFoundException.
    QmUShort GetFieldNumber(const char* sName) const;
    QmField* FieldGetInfo(const char* sName) const;

    void AddCategory(const char* sCategory);
    QmUShort GetNumCategories() const { return static_cast<QmUShort>(m_categories.size()); }
    const char* GetCategory(QmUShort uwCategory) const;
    void RemoveCategory(QmUShort uwCategory);

    void SetTitle(const char* sTitle);
    const char* GetTitle() const { return m_title.GetCString(); }
    void SetInformation(const char* sInformation);
    const char* GetInformation() const { return m_information.GetCString(); }
    void SetInputLayout(const char* sInputLayout);
    const char* GetInputLayout() const { return m_inputLayout.GetCString(); }
    QmUShort GetInputLayoutNumber() const { return m_inputLayoutNumber; }
    QmUShort GetPrimaryKeyFieldCount() const { return m_primaryKeyFields; }
    void SetPrimaryKeyFieldCount(QmUShort uwCount) { m_primaryKeyFields = uwCount; }
    // sOld must equal the current password exactly, else "Invalid password modification
    // attempted.".
    void SetPassword(const char* sOld, const char* sNew);
    QmUserFlagList& GetUserFlags() { return m_userFlags; }

    // ---- Records ----

    QmSet& GetFirstRecordSet() { return m_firstSet; }
    QmSet& GetSecondRecordSet() { return m_secondSet; }
    QmFileRecord* GetCurrentRecord() const { return m_currentRecord.get(); }
    QmFileRecord* GetSecondRecord() const { return m_secondRecord.get(); }
    // The first record selected in the first record set, made current; 0 when none.
    QmLong GotoFirstRecord(QmFileRecord* pRecord = nullptr);
    // The record whose primary-key fields (the first GetPrimaryKeyFieldCount fields) equal
    // those of the given record, 0 when none; a file without primary key raises.
    virtual QmLong GetRecordNumberByKey(const QmFileRecord& record);
    // GetRecordNumberByKey, and GotoRecord to it into pTarget when found.
    virtual QmLong GotoRecordByPrimaryKeys(const QmFileRecord& record,
                                           QmFileRecord* pTarget = nullptr);

    // ---- Data operations: the stored data only, no index, record-set or listener work ----
    // The kinds implement the pure ones; record actions call them, then the upkeep below.

    // Appends the record; the number of the new last record.
    virtual QmLong DataAppend(const QmFileRecord& record) = 0;
    // Reads record n into pRecord when one is given, then deletes it; later records move down.
    virtual void DataDelete(QmLong lRecord, QmFileRecord* pRecord = nullptr) = 0;
    // Inserts the record at a position; where it now stands. The base appends.
    virtual QmLong DataInsert(QmLong lPosition, const QmFileRecord& record);
    // Overwrites record n, its old values into pOld when given; where the record now stands (a
    // kind that keeps its records in key order may move it).
    virtual QmLong DataModify(QmLong lRecord, const QmFileRecord& record,
                              QmFileRecord* pOld = nullptr) = 0;
    // Removes the record with oldRecord's keys (its values into pScratch) and appends newRecord,
    // whose keys must not be in the file but for the removed record's. When the append fails the
    // removed record is inserted at its old number again before the exception passes; without a
    // scratch record of the caller's the removed values are kept in one of its own for that. When
    // that fails too, the indexes are dropped with their files and QmRollbackFailure is raised.
    virtual void DataReplace(const QmFileRecord& oldRecord, const QmFileRecord& newRecord,
                             QmFileRecord* pScratch, QmLong& lRemoved, QmLong& lAdded);
    // Appends a record whose primary keys are not in the file yet.
    virtual QmLong DataAdd(const QmFileRecord& record);
    // Deletes the record with the keys of the given one ("Keys not found in file" when none);
    // its values into pRemoved when given. Returns its number.
    virtual QmLong DataRemove(const QmFileRecord& keys, QmFileRecord* pRemoved = nullptr);
    // Overwrites the record with the keys of the given one; the old values into pOld.
    virtual QmLong DataUpdate(const QmFileRecord& record, QmFileRecord* pOld = nullptr);

    // ---- Upkeep after a data operation: indexes, record sets, listeners ----

    virtual void FileMaintenanceAdd(QmLong lRecord, QmFileRecord& record);
    // pRemoved: the removed record's values for the listeners (the second record when null).
    virtual void FileMaintenanceDelete(QmLong lRecord, QmFileRecord* pRemoved = nullptr);
    virtual void FileMaintenanceModify(QmLong lRecord, QmFileRecord& oldRecord,
                                       QmFileRecord& newRecord);
    virtual void FileMaintenanceReplace(QmLong lRemoved, QmLong lAdded, QmFileRecord& removed,
                                        QmFileRecord& added);
    // Runs before every data operation of a record action. Loads every index whose file exists,
    // so that the upkeep after it keeps them current, and deletes the file of each loaded index
    // that still equals it: until the index is written back, only the one in memory holds the
    // change. With indexing off no index takes the change in: the loaded ones are dropped, and
    // at the first such change the index files are deleted. Either way an index without file
    // is built from the data when next needed, also by a process that opens the file after this
    // one died.
    void PrepareUpkeep();

    // ---- Handing changes to a transaction ----

    // An append (or a modify of record n) action of the record, given to the transaction.
    void AppendRecord(QmTransaction& transaction, const QmFileRecord& record);
    void SaveRecord(QmTransaction& transaction, QmLong lRecord, const QmFileRecord& record);

    // ---- Indexes ----

    // Builds the index of a field (empty with bEmpty) and keeps it, modified, in the field's
    // entry; it reaches its file when the indexes are next cleared. The short form builds it.
    virtual void AddIndex(QmUShort uwField, bool bEmpty, QmShort wVersion,
                          QmProgressInterface& progress);
    virtual void AddIndex(QmUShort uwField, QmShort wVersion, QmProgressInterface& progress);
    // An empty index file for every indexed, unmapped field of the list (or of the file), under
    // the name (or the file's). A kind's Create passes the fields it creates the file with.
    virtual void BuildEmptyIndexes(QmFileName* pName = nullptr, QmFieldList* pFields = nullptr);
    // Writes modified indexes back (unless bDeleteFiles; the data is flushed first) and drops
    // every index object; with bDeleteFiles the index files are deleted afterwards. A failed
    // flush of the data is raised once every index is dropped.
    void ClearIndexes(bool bDeleteFiles);
    // Drops every index object and deletes the index files of the fields.
    void DeleteIndexes();
    // Deletes the index files 000 to count - 1 of the data file of that name.
    static void DeleteIndexesFor(const char* sDataFileName, QmLong lCount);
    // VerifyIndexExists, then every index loaded.
    void LoadIndexes();
    // Builds the index files that are missing (all with bRebuild) and deletes those of fields
    // without index; errors are collected per field and raised together.
    void VerifyIndexExists(bool bRebuild, QmProgressInterface& progress, QmShort wVersion);
    // The field's index (a mapped field: its target's), loaded or built; owned by the file.
    virtual QmIndex* GetIndex(QmUShort uwField, bool bLenient);
    virtual bool IndexFileExists(QmUShort uwField);
    // A new empty index of a field type, owned by the caller.
    QmIndex* GetNewIndex(char cType, QmUShort uwKeyLength, QmLong lRecords);
    // Deletes the field's index file and drops its loaded index.
    virtual void RemoveIndex(QmUShort uwField);
    virtual void RemoveIndex(const char* sFieldName);
    // Switching indexing off writes the modified indexes back and drops them first.
    void SetIndexingState(bool bIndexing);
    bool GetIndexingState() const { return m_indexing; }
    // Adds to result the records whose field value is pLow (or lies in pLow..pHigh); values in
    // the field's value form.
    void Search(QmUShort uwField, const void* pLow, const void* pHigh, QmSet& result,
                bool bAlternateOrder);
    // Reorders the records by the fields with the external sort (8 temporary files in the
    // directory, the system's when null or empty); with bRebuildIndexes the index files, deleted
    // for the sort, are built again and written before it returns, behind the sorted data.
    // Indexing, the listeners and the transaction are restored on every way out; once records
    // are being written back nothing cancels, and a failure there names the file that holds
    // every record in order.
    void Sort(const QmVector<QmUShort>& fields, QmProgressInterface& progress,
              const char* sTemporaryDirectory, QmULong ulNodes, QmULong ulCacheBytes,
              bool bRebuildIndexes);
    // The base does nothing; a kind that leaves unused space in its data file reclaims it.
    virtual void PackData();

    // ---- Listeners and checkpoints ----

    void AddActionListener(QmFileListener* pListener);
    void RemoveActionListener(QmFileListener* pListener);
    void ActivateListeners(bool bNotify);
    void DeactivateListeners(bool bNotify);
    QmMultiFileListener& GetListeners() { return m_listeners; }
    // A new live checkpoint of the first record set, owned by the caller.
    virtual QmFileCheckPoint* GetFileCheckPoint();
    virtual void RestoreCheckPoint(QmFileCheckPoint* pCheckPoint);

    // The lock counts (for the kinds' own consistency checks).
    QmShort GetExclusiveLockCount() const { return m_exclusiveLocks; }
    QmShort GetSharedLockCount() const { return m_sharedLocks; }

protected:
    // The common frame of every kind's Open, before and after the kind opens its data.
    void OpenSetup(const char* sName, int iOpenFlags, const char* sAlternateStructure,
                   QmIniFile* pIniFile);
    void OpenFinish();
    // Sets the password without the check of SetPassword: a kind's Open installs the password
    // it was given before OpenSetup.
    void InstallPassword(const char* sPassword);
    const char* GetPassword() const { return m_password.GetCString(); }
    // FLDestroy to the listeners, then Close, swallowing failures; runs once. Every kind's
    // destructor calls it first, while the object is still whole.
    void EndLife() noexcept;

    // Writes the structure file of the data file sDataFileName whole: fill puts the sections
    // into a fresh INI object without a file, which is written beside the old structure file
    // and then replaces it in one step (a missing file is simply written). The kinds' own
    // WriteStructure and Create go through here, calling QmFile::WriteStructure with the object
    // inside fill, instead of deleting the old structure file and writing a new one.
    void ReplaceStructureFile(const char* sDataFileName,
                              const std::function<void(QmIniFile&)>& fill);

private:
    void SetFileName(const char* sName);
    // The value form of a field for the indexes: the whole field, at least 32 bytes.
    static std::vector<char> FieldValueForm(const QmFileRecord& record, QmUShort uwField);
    // The index entry of a field (a mapped field: its target's).
    QmUShort IndexEntryOf(QmUShort uwField);
    // Writes an index to its file with the version; on failure the file is deleted instead.
    // True when the file was written.
    bool WriteIndexFile(QmUShort uwEntry, QmIndex& index, QmShort wVersion);
    // Writes every loaded, modified index (only those of BLOB fields with bBlobOnly) to its
    // file, which then equals it; the data is flushed first, so that no index file describes
    // records that the data file does not hold yet. When the flush fails those indexes are
    // dropped with their files, and the flush's failure is raised.
    void WriteBackIndexes(bool bBlobOnly);
    void DropIndex(QmUShort uwEntry);
    // Writes back (when modified) and drops every loaded BLOB index: they read the BLOB file.
    void DropBlobIndexes();
    // Deletes every loaded index without writing it; for the destructor.
    void FreeIndexes() noexcept;
    // The distinct index entries of the indexed fields, in field order.
    std::vector<QmUShort> IndexedEntries();
    // True when no field asks for an index and none is loaded.
    bool NoFieldIndexed() const;
    // The loaded index of an entry for the upkeep; null (its stale file deleted) when none. A
    // loaded index that still equals its file loses the file and counts as modified.
    QmIndex* IndexForUpkeep(QmUShort uwEntry);
    // After a failed upkeep: every loaded index of an indexed field dropped with its file, so
    // that it is built from the data when next needed.
    void InvalidateIndexes() noexcept;
    // The index steps of the upkeep.
    void IndexUpkeepAdd(QmLong lRecord, const QmFileRecord& record);
    void IndexUpkeepDelete(QmLong lRecord);
    void IndexUpkeepModify(QmLong lRecord, const QmFileRecord& record);
    void ReadStructureFrom(QmIniFile& iniFile);
    void WriteStructureInto(QmIniFile& iniFile, QmFieldList* pFields);
    void CheckPassword(QmIniSection& section);
    void WritePassword(QmIniSection& section) const;
    void DetachTransaction();

    QmShort m_exclusiveLocks = 0;
    QmShort m_sharedLocks = 0;
    QmUShort m_inputLayoutNumber = 0;
    QmUShort m_primaryKeyFields = 0;
    bool m_indexing = true;
    // With indexing off: the index files have been deleted and the loaded indexes dropped for a
    // change, and since then no index was written or loaded, so later changes have nothing to do.
    bool m_indexesDropped = false;
    bool m_recordSetUpkeep = true;
    bool m_newRecordSelection = true;
    bool m_transactionExclusive = false;
    QmFileName m_fileName;
    // m_fileName's full path, kept so that the text stays valid between calls.
    QmString m_fullPath;
    QmSet m_firstSet;
    QmSet m_secondSet;
    QmString m_inputLayout;
    QmString m_title;
    QmString m_information;
    QmString m_password;
    QmUserFlagList m_userFlags;
    QmVector<QmString> m_categories;
    QmFieldList m_fields;
    // One entry per field, null while its index is not loaded; an entry owns its index.
    QmVector<QmIndex*> m_indexes;
    QmMultiFileListener m_listeners;
    // Made by a writing open, deleted by Close.
    QmFileTransactionLog* m_transactionLog = nullptr;
    std::unique_ptr<QmFileRecord> m_currentRecord;
    std::unique_ptr<QmFileRecord> m_secondRecord;
    QmTransaction* m_transaction = nullptr;
    // The attached transaction was made by BeginTransaction (owned) rather than registered.
    bool m_transactionOwned = false;
    std::unique_ptr<QmBlobFile> m_blobFile;
    bool m_lifeEnded = false;
};
