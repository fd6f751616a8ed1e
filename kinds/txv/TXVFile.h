// The TXV file kind: a text file whose lines may have any length, "name.txv", beside its
// structure file "name.qms" (the TXD keys, kinds/txd/TXDFile.h). A given number of leading lines
// are no data (a heading, say); every later line is one record: its text, padded with blanks or
// cut to the record length, read as a TXD line (kinds/txd/TXDRec.h). Lines end in LF or CR LF;
// a last line may lack its end. The kind only reads: every change of the data is refused.
//
// Counting the records (at Open) reads the data lines once and keeps the byte offset of every
// 256th line, so that going to any record reads at most that many lines; reading on from the
// current record reads only the next line. The data lines are read with the QmIO's ReadLine.
// The object owns what TXDFile owns and its counts and offsets; nothing else.
#pragma once

#include <vector>

#include "foundation/QmException.h"
#include "foundation/QmResizableChunk.h"
#include "foundation/QmTypes.h"
#include "kinds/txd/TXDFile.h"

// The data file's extension.
constexpr const char* TXV_FILE_EXTENSION = ".txv";

class TXVFile : public TXDFile {
public:
    // More non-data lines asked for than the data file holds; class "CSVFile".
    class InitialNondataLineCountInvalidForData_Exception : public QmException {
    public:
        InitialNondataLineCountInvalidForData_Exception(QmLong lLinesToSkip, QmLong lLinesFound);
        InitialNondataLineCountInvalidForData_Exception(
            const InitialNondataLineCountInvalidForData_Exception& other) = default;
        ~InitialNondataLineCountInvalidForData_Exception() override;

        QmLong GetLinesToSkip() const { return m_linesToSkip; }
        QmLong GetLinesFound() const { return m_linesFound; }

    private:
        QmLong m_linesToSkip;
        QmLong m_linesFound;
    };

    // A name opens the file at once.
    explicit TXVFile(const char* sName = nullptr, int iOpenFlags = QM_IO_READ,
                     const char* sPassword = nullptr, const char* sAlternateStructure = nullptr);
    ~TXVFile() override;

    // ---- Refused, each a QmNotImplementedError (alarm level 3) ----
    QmLong DataAppend(const QmFileRecord& record) override;
    void DataDelete(QmLong lRecord, QmFileRecord* pRecord = nullptr) override;
    QmLong DataInsert(QmLong lPosition, const QmFileRecord& record) override;
    QmLong DataModify(QmLong lRecord, const QmFileRecord& record,
                      QmFileRecord* pOld = nullptr) override;
    void Empty() override;
    void QmDecrypt(const char* sPassword) override;
    void QmEncrypt(const char* sNewPassword) override;
    void Read(QmInputStreamInterface& stream) override;

    // ---- Life of the file ----
    // QM_IO_TRUNCATE is not applied: the data file, its BLOB and index files keep what they hold.
    void Open(const char* sName, int iOpenFlags, const char* sPassword = nullptr,
              const char* sAlternateStructure = nullptr, QmIniFile* pIniFile = nullptr) override;
    void Close() override;
    // QmFile's Refresh; the records are not counted again.
    void Refresh() override;

    // ---- Records ----
    // Counts the data lines on first use.
    QmLong GetNumRecords() override;
    // n must lie in 1 to the record count ("lRecNum (value: %d) is out of range, [%d, %d]").
    void GotoRecord(QmLong lRecord, QmFileRecord* pRecord = nullptr) override;
    const QmFileType& GetFileKind() const override;

    // The byte offset of the first data line, computed on first demand.
    virtual QmLong GetInitialDataByteOffset();
    // Numbers the lines again from the new start; no record is current afterwards.
    virtual void SetInitialDataByteOffset(QmLong lOffset);
    // The byte offset of the start of the current line.
    virtual QmLong GetCurrentByteOffset() const { return m_currentByteOffset; }
    virtual void SetCurrentByteOffset(QmLong lOffset);
    // Both make line n current and leave its first piece (at most line-length characters, NUL
    // ended) in the buffer, sized to line length + 1. FromBeginning starts from a kept line
    // offset, FromCurrent from the current line and only goes on ("ulNewIndex (value: %d) is
    // out of range, [%d, %d]" outside 1 to the count, or, for FromCurrent, before the current
    // record); FromCurrent returns the record reached.
    virtual void SeekToRecord_FromBeginning(QmLong lRecord, QmResizableChunk& buffer);
    virtual QmLong SeekToRecord_FromCurrent(QmLong lRecord, QmResizableChunk& buffer);
    virtual bool GetIsOpen() const { return m_open; }
    virtual QmLong GetInitialNondataLineCount() const { return m_initialNondataLines; }
    // Refused for a negative count and while the file is open.
    virtual void SetInitialNondataLineCount(QmLong lCount);

protected:
    // The end of line and line length from the first line of the file (a non-data line too).
    void CalculateEOLAndLineLengthFromData();
    // Reads lines from the start of the file while they end and fewer than n - 1 are counted;
    // the number counted, and in lOffset the byte offset just after the last of them.
    static QmLong ByteOffsetOfNthLineOrLastLine(const char* sName, QmLong n, QmLong& lOffset);
    QmLong CalculateInitialDataByteOffset(const char* sName);
    // What the buffer holds of the data file is dropped; the records are not counted again.
    void TakeInOthersChanges() override;

private:
    // One call of ReadLine on the data file; bLineEnd: the next piece begins a line (or the end
    // of the file came). Returns the bytes consumed.
    QmLong ReadPiece(char* pBuffer, QmULong ulSize, bool& bLineEnd);
    // Reads on to the end of the line the data file stands in.
    void SkipRestOfLine();
    // Counts the data lines and keeps every 256th line's offset.
    void CountDataLines();
    // Positions the data file at the start of line n, from the nearest known line before it
    // (the current line only with bFromCurrent); returns that offset.
    QmLong SeekToLineStart(QmLong lRecord, bool bFromCurrent);
    // Makes line n current, its first piece in the buffer.
    void ReadLineAt(QmLong lRecord, bool bFromCurrent, QmResizableChunk& buffer);
    // Refuses a number outside lLow (at least 1) to the count, with the message of GotoRecord
    // (bRecNum) or of the seeks.
    void CheckRange(QmLong lRecord, QmLong lLow, bool bRecNum);
    void ForgetLines();

    bool m_open = false;
    QmLong m_initialDataByteOffset = -1;
    QmLong m_initialNondataLines = 0;
    bool m_recordsCounted = false;
    QmLong m_currentByteOffset = 0;
    // The start of the line after the current one; -1 while unknown.
    QmLong m_nextByteOffset = -1;
    // The start of data lines 1, 257, 513, ...
    std::vector<QmLong> m_lineStarts;
    QmResizableChunk m_piece;
    std::vector<char> m_skip;
};
