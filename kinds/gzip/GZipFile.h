// The GZip file kind: TXD lines of one length (kinds/txd/TXDRec.h) kept gzip-compressed,
// "name.gz", beside the structure file "name.qms". The uncompressed stream is the lines one after
// the other, record n at (n - 1) x line length; the gzip trailer's last four bytes (unsigned
// 32-bit little-endian) give its length, from which the record count follows.
//
// The stream allows only sequential work: a file opened for reading reads records 1, 2, 3 ... in
// order (record 1 starts over); a file opened for writing starts empty and takes appended
// records only. Opening a file that holds records for writing is refused unless truncation is
// asked for, since writing empties it. Deleting and modifying records are refused, and no
// password is applied to the lines.
//
// Structure-file keys of FileInfo beside the common ones: NumberOfFields, RecordLength (1 to
// 32767), NumberOfRecords, StartingCol (subtracted from every field's ByteOffset when read;
// written as 0), "Use CR" and "Use LF" ("Y" or "N").
//
// The object owns its open gzip stream (zlib's, closed by Close, whose failure on a written file
// is raised) and its counts; everything else is QmFile's. Failures raise QmException, class
// "GZipFile" (Create and PackFields "TXDFile").
#pragma once

#include "datafile/QmFile.h"
#include "foundation/QmString.h"
#include "foundation/QmTypes.h"
#include "foundation/io/QmIOInterface.h"

struct gzFile_s;

// The data file's extension.
constexpr const char* GZIP_FILE_EXTENSION = ".gz";

class GZipFile : public QmFile {
public:
    // A name opens the file at once; the password is checked against the structure file only.
    explicit GZipFile(const char* sName = nullptr, int iOpenFlags = QM_IO_READ,
                      const char* sPassword = nullptr, const char* sAlternateStructure = nullptr);
    ~GZipFile() override;

    // ---- Data operations ----
    // Needs a file open for writing.
    QmLong DataAppend(const QmFileRecord& record) override;
    // Refused: "GZipFiles do not support record deletion" / "... record modification".
    void DataDelete(QmLong lRecord, QmFileRecord* pRecord = nullptr) override;
    QmLong DataModify(QmLong lRecord, const QmFileRecord& record,
                      QmFileRecord* pOld = nullptr) override;

    // ---- Life of the file ----
    // With QM_IO_WRITE the data file is emptied and written; a file that holds records needs
    // QM_IO_TRUNCATE as well. Otherwise it is read, its end of line and line length from its
    // first line.
    void Open(const char* sName, int iOpenFlags, const char* sPassword = nullptr,
              const char* sAlternateStructure = nullptr, QmIniFile* pIniFile = nullptr) override;
    // Closes the stream and the QmFile part; a failed close of a written stream is raised after
    // both.
    void Close() override;
    // The structure file (refused when it exists) and an empty gzip file (refused when it
    // exists, after the structure file has been written).
    void Create(const char* sName, QmFieldList* pFields, QmUShort uwPrimaryKeyFields,
                bool bBuildEmptyIndexes) override;
    void Rename(const char* sDestination, const char* sSource, const char* sPassword) override;
    // Counts the lock; no lock of the system is taken.
    bool TryLock(int iLockFlags) override;

    // ---- Structure file ----
    void ReadStructure(QmIniFile* pIniFile = nullptr) override;
    void WriteStructure(QmIniFile* pIniFile = nullptr, QmFieldList* pFields = nullptr) override;

    // ---- Storage ----
    // Refused: "GZipFile is not streamable" (QmNotImplementedError).
    void Read(QmInputStreamInterface& stream) override;
    void Write(QmOutputStreamInterface& stream) const override;
    // The stream is flushed when it is closed.
    void Flush() override {}
    QmLong GetCurrentRecordNumber() const override { return m_currentRecord; }
    // A GZipRec of the file's line length and end of line, owned by the caller.
    QmFileRecord* GetNewRecord() override;
    QmLong GetNumRecords() override { return m_recordCount; }
    // n must be 1 or one past the record last read ("Non-sequential access attempted in gZip
    // file"), the record a GZipRec of the file's lines; refused while writing.
    void GotoRecord(QmLong lRecord, QmFileRecord* pRecord = nullptr) override;
    // Consecutive byte offsets from 0 in list order.
    void PackFields(QmFieldList& fields) override;
    const QmFileType& GetFileKind() const override;

    virtual QmShort GetNumberOfFields() const { return m_numberOfFields; }
    virtual QmShort GetKindNumber() const { return 666; }

    QmShort GetEOLType() const { return m_eolType; }
    QmLong GetRecordLength() const { return m_recordLength; }
    QmLong GetLineLength() const { return m_lineLength; }
    // "rb" or "wb".
    const char* GetMode() const { return m_mode.GetCString(); }

    // The uncompressed length from the gzip trailer; a file that does not begin with the gzip
    // ID bytes raises "Expected ID characters 0x1F and 0x8B at start of file, but found 0x%02X
    // and 0x%02X".
    static QmULong ReadUncompressedSize(const char* sName);

protected:
    // The end of line and line length from the first line of the data.
    void CalculateEOLAndLineLengthFromData();
    // The record count an uncompressed length gives.
    QmLong ReadNumberOfRecords(QmULong ulSize) const;

private:
    void OpenForWriting(int iFlags);
    void OpenForReading();
    // Checks the first two lines of the data.
    void CheckLeadingLines();
    // Closes the stream; zlib's result.
    int CloseStream() noexcept;
    void WriteOwnKeys(QmIniFile& iniFile, QmFieldList* pFields);

    gzFile_s* m_stream = nullptr;
    QmShort m_eolType = 0;
    QmLong m_currentRecord = 0;
    QmLong m_recordCount = 0;
    QmShort m_numberOfFields = 0;
    QmLong m_recordLength = 0;
    QmLong m_lineLength = 0;
    // -1 after a read that stopped inside a line: only record 1 may follow.
    QmLong m_lastRecordRead = 0;
    QmString m_mode;
};
