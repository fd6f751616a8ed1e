// The CBF file kind: fixed-length binary records with bit-packed numbers (kinds/cbf/CBFRec.h),
// in a data file "name.cbf" beside its structure file "name.qms". Record n (1-based) is the
// RecordLength bytes at data start + (n - 1) x RecordLength; no header, trailer or separator
// (data start is 0 for every file made through the descriptor). Bytes of a partial record at the
// end are not counted.
//
// Packing gives the record its layout: every 32-bit word field (N, and I, W, $ that already have
// bits) first at offsets 0, 4, 8, ...; then the Short and Unsigned Short fields, widest first,
// first-fit into 16-bit words; then Alpha and Binary fields, longest first. Ties keep field
// order. The layout is stored in the structure file, so a file keeps the layout it was made with.
//
// Structure-file keys of FileInfo beside the common ones: NumberOfFields, RecordLength (1 to
// 32767), FileTitle (read only: becomes the title when not empty) and NumberOfUserBitFields
// (written only when there are any); sections "UserBitField0".. with StartingBit (1-based over
// the record) and NumberOfBits. Every field's bytes and bits, and every user bit field, must lie
// inside the record; a structure that breaks this is refused when it is read.
//
// The object owns its open data file (a QmIO with a buffer of 64000 bytes) and its user bit
// fields; everything else is QmFile's. The whole-file lock of Lock/TryLock/Unlock is the data
// file's byte-range lock over offset 0, length 0 (to the end), counted in QmFile's lock counts;
// the buffer is written out before the lock goes, and the first lock taken reads the file afresh.
// The records are not scrambled; a password given to Open only serves to open a structure file
// that holds one (and is then kept, so that writing the structure keeps it). Failures raise
// QmException, class "CBFFile".
#pragma once

#include <memory>

#include "datafile/QmFile.h"
#include "foundation/QmTypes.h"
#include "foundation/QmVector.h"
#include "foundation/io/QmIO.h"
#include "kinds/cbf/CBFBits.h"

class CBFField;
class CBFRec;

// The data file's extension.
constexpr const char* CBF_FILE_EXTENSION = ".cbf";
// The largest RecordLength a structure file may give.
constexpr QmLong CBF_MAX_RECORD_LENGTH = 32767;
// The buffer of the data file.
constexpr QmLong CBF_DATA_BUFFER_SIZE = 64000;

class CBFFile : public QmFile {
public:
    // A name opens the file at once (the password as for Open).
    explicit CBFFile(const char* sName = nullptr, int iOpenFlags = QM_IO_READ,
                     const char* sPassword = nullptr, const char* sAlternateStructure = nullptr,
                     QmLong lDataStart = 0);
    ~CBFFile() override;

    // ---- Data operations ----
    QmLong DataAppend(const QmFileRecord& record) override;
    // The records after n move one record back and the file is one record shorter.
    void DataDelete(QmLong lRecord, QmFileRecord* pRecord = nullptr) override;
    // Records n to the last move one record on; n may be one past the last record. Record n is
    // read back into the current record object and made current.
    QmLong DataInsert(QmLong lPosition, const QmFileRecord& record) override;
    // The current record number does not change.
    QmLong DataModify(QmLong lRecord, const QmFileRecord& record,
                      QmFileRecord* pOld = nullptr) override;

    // ---- Life of the file ----
    void Open(const char* sName, int iOpenFlags, const char* sPassword = nullptr,
              const char* sAlternateStructure = nullptr, QmIniFile* pIniFile = nullptr) override;
    void Close() override;
    // The structure file (refused when it exists) and an empty data file (refused when it exists,
    // after the structure file has been written) for packed fields. Names are given with any
    // extension. The file is not opened.
    void Create(const char* sName, QmFieldList* pFields, QmUShort uwPrimaryKeyFields,
                bool bBuildEmptyIndexes) override;
    // Needs a file opened for writing. Cuts the data file to nothing; the index files go with the
    // records (they are built again from the data when next needed) and the record sets are
    // emptied.
    void Empty() override;
    // Without a field list, the new fields are made from the source's as QmFile makes them; a
    // Number field of a CBF source keeps its Divisor, so scaled values are copied as they are,
    // and Long, Unsigned Long and Currency fields stay words of their own type (32 bits), so
    // that the source's records load into them.
    void CreateAndOpenFrom(const char* sName, QmFile& source, QmFieldList* pFields) override;
    void Lock(int iLockFlags) override;
    bool TryLock(int iLockFlags) override;
    // "QmIO and QmFile lock counts do not match" when the data file's lock and the count disagree
    // about whether the last lock went.
    bool Unlock(int iLockFlags) override;

    // ---- Structure file ----
    // A new default CBFField, so that every field section is read into one.
    QmField* GetNewField() override;
    void ReadStructure(QmIniFile* pIniFile = nullptr) override;
    void WriteStructure(QmIniFile* pIniFile = nullptr, QmFieldList* pFields = nullptr) override;

    // ---- Storage ----
    // Refused: "CBFFile is not streamable" (QmNotImplementedError).
    void Read(QmInputStreamInterface& stream) override;
    void Write(QmOutputStreamInterface& stream) const override;
    void Flush() override;
    QmLong GetCurrentRecordNumber() const override { return m_currentRecord; }
    // A CBFRec of the file's record length, owned by the caller.
    QmFileRecord* GetNewRecord() override;
    QmLong GetNumRecords() override { return m_recordCount; }
    // Reads record n (1 or more; past the end the data file's required read fails). A record
    // read right after the one before it is read on from where the data file stands.
    void GotoRecord(QmLong lRecord, QmFileRecord* pRecord = nullptr) override;
    // Packs without user bit fields.
    void PackFields(QmFieldList& fields) override;
    const QmFileType& GetFileKind() const override;

    // ---- The kind's own ----
    // A CBFField copied whole from a CBFField, else made from the field's QmField attributes.
    virtual CBFField* GetNewField(const QmField& field);
    virtual QmShort GetRecordLength() const { return m_recordLength; }
    // Replaces the contents of the vector with a copy of the file's user bit fields.
    virtual void GetUserBitFields(QmVector<CBFBits>& userBitFields) const;
    virtual QmShort GetKindNumber() const { return 40; }
    // NumberOfFields as read.
    virtual QmShort GetNumberOfFields() const { return m_numberOfFields; }

    // The packing: byte offsets for every field and StartingBits for the short fields, and the
    // positions of the user bit fields (none when null) in the words beside them. Refuses an
    // empty list ("Files must have at least one field"), an entry that is not a CBFField ("Field
    // %ld is not a CBFField."), a type the kind cannot store ("Field type '%c' is not supported
    // by CBFFiles"), a bit string wider than a word and a record longer than 32767 bytes; the
    // fields keep what was set before the refusal. The list keeps its order. Returns the bytes
    // of the 16-bit words used.
    static QmLong Pack(QmFieldList& fields, QmVector<CBFBits>* pUserBitFields);

protected:
    // Moves the data file to a byte offset; every positioning of a record goes through here.
    virtual void PositionDataFile(QmLong lOffset);

private:
    // Refuses a layout in which a field's bytes or bits, or a user bit field, do not lie inside
    // a record of lRecordLength bytes (1 to 32767); sName names the file in the message.
    static void CheckLayout(const QmFieldList& fields, const QmVector<CBFBits>& userBitFields,
                            QmLong lRecordLength, const char* sName);
    // The open data file; refused while the file is closed.
    QmIO& Data();
    [[noreturn]] static void RefuseClosed();
    // The record as a CBFRec, null when it is of another kind.
    static const CBFRec* OwnRecord(const QmFileRecord& record);
    static CBFRec* OwnRecord(QmFileRecord& record);
    // The record is over this file's fields and of its length, so its bytes are this file's.
    bool IsOfThisFile(const CBFRec* pRecord);
    // The byte offset of record n; refused when it lies outside the 32-bit file.
    QmLong RecordOffset(QmLong lRecord) const;
    // The whole records in a data file of lSize bytes.
    QmLong RecordsIn(QmLong lSize) const;
    // Run under a newly taken lock: what the buffer holds of the data file is dropped, and the
    // records are counted again (the record sets follow a changed count, as in a Refresh).
    void TakeInOthersChanges();
    void CheckRecordNumber(QmLong lRecord, QmLong lLast) const;
    // The record as one of this file: itself when it is one, else converted into holder.
    const CBFRec& AsOwnRecord(const QmFileRecord& record, std::unique_ptr<CBFRec>& holder);
    // Reads record n into the record (any kind) without making it current.
    void ReadAt(QmLong lRecord, QmFileRecord& record);
    // Writes the record as record n, wherever that lies.
    void WriteAt(QmLong lRecord, const QmFileRecord& record);
    void ReadUserBitFields(QmIniFile& iniFile);
    // The kind's keys after QmFile's.
    void WriteOwnKeys(QmIniFile& iniFile);

    std::unique_ptr<QmIO> m_data;
    QmShort m_numberOfFields = 0;
    QmShort m_recordLength = 0;
    QmLong m_currentRecord = 0;
    QmLong m_recordCount = 0;
    QmLong m_dataStart = 0;
    QmVector<CBFBits> m_userBitFields;
    // The record whose first byte the data file stands at; 0 when that is not known.
    QmLong m_recordAhead = 0;
};
