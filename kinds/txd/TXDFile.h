// The TXD file kind: a data file of fixed-column text, "name.txd", beside its structure file
// "name.qms". Every line has the same length and is one record (kinds/txd/TXDRec.h): record n
// (1-based) is the line at byte (n - 1) x line length; no header, nothing between the lines but
// their end-of-line bytes (CR, LF or CR LF). With a password every line is scrambled whole.
//
// Structure-file keys of FileInfo beside the common ones: NumberOfFields, RecordLength (1 to
// 32767), StartingCol (subtracted from every field's ByteOffset when read; written as 0),
// "Use CR" and "Use LF" ("Y" or "N"; only a first upper-case Y means yes), and FileName, which
// Rename writes. A plain file takes its end of line and line length from its first line; a file
// with a password takes them from RecordLength and the two "Use" keys, since its lines are
// scrambled.
//
// The object owns its open data file and the map of the BLOB ids of the record in hand;
// everything else is QmFile's, the BLOB file (".qmb", opened when a field has type 'B') too. The
// whole-file lock of Lock/TryLock/Unlock is the data file's byte-range lock over offset 0, length
// 0 (to the end), counted in QmFile's lock counts; the buffer is written out before the lock
// goes, and the first lock taken reads the file afresh. Failures raise QmException, class
// "TXDFile".
#pragma once

#include <memory>

#include "datafile/QmFile.h"
#include "foundation/QmTypes.h"
#include "foundation/io/QmIO.h"
#include "records/QmBlobFieldMap.h"

class TXDRec;

// The data file's extension.
constexpr const char* TXD_FILE_EXTENSION = ".txd";
// The largest RecordLength a structure file may give.
constexpr QmLong TXD_MAX_RECORD_LENGTH = 32767;

class TXDFile : public QmFile {
public:
    // A name opens the file at once.
    explicit TXDFile(const char* sName = nullptr, int iOpenFlags = QM_IO_READ,
                     const char* sPassword = nullptr, const char* sAlternateStructure = nullptr);
    ~TXDFile() override;

    // ---- Data operations ----
    QmLong DataAppend(const QmFileRecord& record) override;
    // The removed record's values into pRecord (when given); the current record object is left
    // as it was.
    void DataDelete(QmLong lRecord, QmFileRecord* pRecord = nullptr) override;
    // Lines n to the last move one line on; n may be one past the last record.
    QmLong DataInsert(QmLong lPosition, const QmFileRecord& record) override;
    // With BLOB fields only the current record can be modified ("TXD file can not handle
    // out-of-place modifies when BLOBs are used"), refused before anything is written.
    QmLong DataModify(QmLong lRecord, const QmFileRecord& record,
                      QmFileRecord* pOld = nullptr) override;

    // ---- Life of the file ----
    // Name, flags, password (null or empty: none), alternate structure file, INI file.
    void Open(const char* sName, int iOpenFlags, const char* sPassword = nullptr,
              const char* sAlternateStructure = nullptr, QmIniFile* pIniFile = nullptr) override;
    void Close() override;
    // The structure file (refused when it exists) and an empty data file (refused when it exists,
    // after the structure file has been written). Names are given with any extension.
    void Create(const char* sName, QmFieldList* pFields, QmUShort uwPrimaryKeyFields,
                bool bBuildEmptyIndexes) override;
    // Empties the data file, the BLOB file and the indexes.
    void Empty() override;
    // Rewrites the data scrambled with a new password (not empty), or plain after the current
    // password has been checked; the new data replaces the old in one step, then the structure
    // file is written and the file is opened again.
    void QmEncrypt(const char* sNewPassword) override;
    void QmDecrypt(const char* sPassword) override;
    // Renames the data, structure, BLOB and index files and writes FileName; passwords are no
    // hindrance here.
    void Rename(const char* sDestination, const char* sSource, const char* sPassword) override;
    // Counts the lines again, then QmFile's Refresh.
    void Refresh() override;
    void Lock(int iLockFlags) override;
    bool TryLock(int iLockFlags) override;
    // "QmIO and QmFile lock counts do not match" when the data file's lock and the count disagree
    // about whether the last lock went.
    bool Unlock(int iLockFlags) override;

    // ---- Structure file ----
    void ReadStructure(QmIniFile* pIniFile = nullptr) override;
    void WriteStructure(QmIniFile* pIniFile = nullptr, QmFieldList* pFields = nullptr) override;

    // ---- Storage ----
    // Refused: "TXDFile is not streamable" (QmNotImplementedError).
    void Read(QmInputStreamInterface& stream) override;
    void Write(QmOutputStreamInterface& stream) const override;
    void Flush() override;
    QmLong GetCurrentRecordNumber() const override { return m_currentRecord; }
    // A TXDRec of the file's line length and end of line, owned by the caller.
    QmFileRecord* GetNewRecord() override;
    QmLong GetNumRecords() override { return m_recordCount; }
    void GotoRecord(QmLong lRecord, QmFileRecord* pRecord = nullptr) override;
    // Consecutive byte offsets from 0 in list order.
    void PackFields(QmFieldList& fields) override;
    const QmFileType& GetFileKind() const override;

    // NumberOfFields as read.
    virtual QmShort GetNumberOfFields() const { return m_numberOfFields; }
    virtual QmShort GetKindNumber() const { return 30; }

    QmShort GetEOLType() const { return m_eolType; }
    QmLong GetRecordLength() const { return m_recordLength; }
    QmLong GetLineLength() const { return m_lineLength; }

protected:
    // The end of line and line length from the first line of the data file.
    void CalculateEOLAndLineLengthFromData();
    // The record count the data file's size gives; a last line without its end is refused.
    QmLong CountLines(QmLong lSize) const;
    // The byte offset of record n; refused when it lies outside the 32-bit file.
    QmLong LineOffset(QmLong lRecord) const;
    // Run under a newly taken lock: what the buffer holds of the data file is dropped, and the
    // records are counted again (the record sets follow a changed count, as in a Refresh).
    virtual void TakeInOthersChanges();

    QmIO m_data;
    QmLong m_currentRecord = 0;
    QmLong m_recordCount = 0;
    QmShort m_eolType = 3;
    QmShort m_numberOfFields = 0;
    QmLong m_recordLength = 0;
    QmLong m_lineLength = 0;
    QmBlobFieldMap m_blobMap;

private:
    // Checks the first lines of a non-empty data file (probe: its first bytes, unscrambled).
    void CheckLeadingLines(const char* pProbe, QmLong lProbe) const;
    // The end of line and line length of a file with a password.
    void LineLengthFromStructure();
    // The record when it is a line of this file (its fields, line length and end of line), else
    // null; such a record moves to and from the file as raw bytes.
    const TXDRec* OwnLine(const QmFileRecord& record);
    // The record as a line of this file: itself when it is one, else converted into holder.
    const TXDRec& AsLine(const QmFileRecord& record, std::unique_ptr<TXDRec>& holder);
    // Reads line n into the record (any kind), without making it current.
    void ReadLine(QmLong lRecord, QmFileRecord& record);
    // Writes the line at the offset.
    void WriteLine(QmLong lOffset, const TXDRec& line);
    // The data file rewritten line by line into a new file beside it with the key (null: plain),
    // which then replaces it; the password changes from sOld to sNew and the file is reopened.
    void RewriteLines(const char* sOld, const char* sNew);
    // The FileInfo keys of the kind.
    void WriteOwnKeys(QmIniFile& iniFile, QmFieldList* pFields);
};
