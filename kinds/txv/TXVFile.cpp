#include "kinds/txv/TXVFile.h"

#include <algorithm>
#include <cstring>

#include "foundation/QmString.h"
#include "foundation/io/QmIO.h"
#include "kinds/QmWholeFileLock.h"
#include "kinds/txd/TXDRec.h"
#include "kinds/txv/TXVFileType.h"
#include "records/QmBlobFile.h"
#include "records/QmFieldType.h"

namespace {

const char* const kClass = "TXVFile";
constexpr QmLong kDataBufferSize = 131072;
// Every this many lines the offset of a line is kept.
constexpr QmLong kLineStride = 256;
// The pieces in which lines are counted and skipped.
constexpr QmULong kSkipPiece = 8192;
// Whatever ReadLine leaves in the last byte of its buffer tells whether it consumed a line end;
// a NUL there means it filled the buffer without one.
constexpr char kSentinel = '\x01';

bool HasBlobField(const QmFieldList& fields)
{
    return std::any_of(fields.begin(), fields.end(), [](const QmField* pField) {
        return pField && pField->GetType() == QM_BLOB_FLD;
    });
}

}  // namespace

// ---- The exception ----

TXVFile::InitialNondataLineCountInvalidForData_Exception::
    InitialNondataLineCountInvalidForData_Exception(QmLong lLinesToSkip, QmLong lLinesFound)
    : QmException("%d lines should be skipped, but data file contains only %d lines", "CSVFile", 0,
                  static_cast<int>(lLinesToSkip), static_cast<int>(lLinesFound)),
      m_linesToSkip(lLinesToSkip), m_linesFound(lLinesFound)
{}

TXVFile::InitialNondataLineCountInvalidForData_Exception::
    ~InitialNondataLineCountInvalidForData_Exception() = default;

// ---- Construction ----

TXVFile::TXVFile(const char* sName, int iOpenFlags, const char* sPassword,
                 const char* sAlternateStructure)
    : TXDFile(nullptr, iOpenFlags, sPassword, sAlternateStructure)
{
    // The base constructor is given no name: a virtual Open called while it runs would not reach
    // this class's version, so a given name is opened here.
    QM_TRY
    {
        m_currentRecord = 0;
        if (sName)
            Open(sName, iOpenFlags, sPassword, sAlternateStructure, nullptr);
    }
    QM_CATCH("Constructor", kClass)
}

TXVFile::~TXVFile()
{
    EndLife();
}

const QmFileType& TXVFile::GetFileKind() const
{
    return theTXVFileType();
}

// ---- Refusals ----

QmLong TXVFile::DataAppend(const QmFileRecord&)
{
    QM_TRY
    {
        GenerateNotImplementedError("cannot append data in TXVFile", kClass);
    }
    QM_CATCH("DataAppend()", kClass)
}

void TXVFile::DataDelete(QmLong, QmFileRecord*)
{
    QM_TRY
    {
        GenerateNotImplementedError("cannot delete data in TXVFile", kClass);
    }
    QM_CATCH("DataDelete()", kClass)
}

QmLong TXVFile::DataInsert(QmLong, const QmFileRecord&)
{
    QM_TRY
    {
        GenerateNotImplementedError("cannot insert data in TXVFile", kClass);
    }
    QM_CATCH("DataInsert()", kClass)
}

QmLong TXVFile::DataModify(QmLong, const QmFileRecord&, QmFileRecord*)
{
    QM_TRY
    {
        GenerateNotImplementedError("cannot modify data in TXVFile", kClass);
    }
    QM_CATCH("DataModify()", kClass)
}

void TXVFile::Empty()
{
    QM_TRY
    {
        GenerateNotImplementedError("cannot empty data in TXVFile", kClass);
    }
    QM_CATCH("Empty()", kClass)
}

void TXVFile::QmDecrypt(const char*)
{
    QM_TRY
    {
        GenerateNotImplementedError("TXVFile::Decrypt is not implemented", kClass);
    }
    QM_CATCH("Decrypt()", kClass)
}

void TXVFile::QmEncrypt(const char*)
{
    QM_TRY
    {
        GenerateNotImplementedError("TXVFile::Encrypt is not implemented", kClass);
    }
    QM_CATCH("Encrypt()", kClass)
}

void TXVFile::Read(QmInputStreamInterface&)
{
    QM_TRY
    {
        GenerateNotImplementedError("TXVFile is not streamable", kClass);
    }
    QM_CATCH("Read()", kClass)
}

// ---- Opening and closing ----

void TXVFile::Open(const char* sName, int iOpenFlags, const char* sPassword,
                   const char* sAlternateStructure, QmIniFile* pIniFile)
{
    // The order matters: OpenSetup comes before the uses of the file name and fields, the data
    // start must be known before m_currentByteOffset takes it, and line offsets of an earlier file
    // must be gone before OpenFinish. A throw on the way skips setting m_open.
    QM_TRY
    {
        InstallPassword(sPassword);
        // The kind never empties its data (Empty is refused too): truncation asked for at the
        // open would only destroy records that nothing can write again.
        const int iFlags = iOpenFlags & ~(QM_IO_TEXT | QM_IO_TRUNCATE);
        OpenSetup(sName, iFlags, sAlternateStructure, pIniFile);
        const bool bBlobs = HasBlobField(GetFields());
        if (bBlobs)
            OpenBlobFile(GetFileName(), iFlags);
        m_data.Close();
        m_data.SetBufferSize(kDataBufferSize);
        m_data.Open(GetFileName(), iFlags);
        m_initialDataByteOffset = CalculateInitialDataByteOffset(GetFileName());
        CalculateEOLAndLineLengthFromData();
        ForgetLines();
        m_recordCount = 0;
        m_currentRecord = 0;
        m_currentByteOffset = m_initialDataByteOffset;
        // The map is bound before the first record is read, so that it holds that record's ids.
        m_blobMap = QmBlobFieldMap();
        if (bBlobs)
            m_blobMap.RebindMap(GetFields());
        OpenFinish();
        m_open = true;
    }
    QM_CATCH("Open()", kClass)
}

// The start offset goes back to -1, so that GetInitialDataByteOffset works it out again; the kept
// line offsets go too, as they describe the file being closed.
void TXVFile::Close()
{
    QM_TRY
    {
        m_open = false;
        ForgetLines();
        m_initialDataByteOffset = -1;
        m_currentByteOffset = 0;
        TXDFile::Close();
    }
    QM_CATCH("Close()", kClass)
}

void TXVFile::Refresh()
{
    QM_TRY
    {
        Flush();
        QmFile::Refresh();
    }
    QM_CATCH("Refresh()", kClass)
}

void TXVFile::TakeInOthersChanges()
{
    QM_TRY
    {
        QmReloadDataFile(m_data);
    }
    QM_CATCH("TakeInOthersChanges()", kClass)
}

// Makes the next GetNumRecords count again. The current record is not touched here; callers that
// renumber the lines reset it themselves.
void TXVFile::ForgetLines()
{
    m_recordsCounted = false;
    m_lineStarts.clear();
    m_nextByteOffset = -1;
}

// Compares the bytes consumed, a, with the text length, b, of the first line: "abc" with CR LF
// gives 5 and 3. A difference of 1 may be LF or CR, so the byte at a - 1 is read again to tell. A
// first line without an end, as in an empty file, counts as CR LF.
void TXVFile::CalculateEOLAndLineLengthFromData()
{
    QM_TRY
    {
        QmIO probe(GetFileName(), QM_IO_READ);
        QmString sLine;
        const QmLong a = probe.ReadLine(sLine);
        const QmLong b = static_cast<QmLong>(sLine.GetLength());
        if (a == b || a == b + 2) {
            m_eolType = TXD_EOL_CRLF;
        } else if (a == b + 1) {
            probe.Seek(a - 1, 0);
            char c = '\0';
            probe.Read(&c, 1, true);
            m_eolType = c == '\n' ? TXD_EOL_LF : TXD_EOL_CR;
        } else {
            GenerateException("unknown EOL marker encountered", kClass);
        }
        m_lineLength = m_recordLength + TXDRec::EOLBytes(m_eolType);
    }
    QM_CATCH("CalculateEOLAndLineLengthFromData()", kClass)
}

// Works on its own QmIO, so m_data's position is not disturbed. With n of 1 or less nothing is
// read, and both the count and lOffset are 0.
QmLong TXVFile::ByteOffsetOfNthLineOrLastLine(const char* sName, QmLong n, QmLong& lOffset)
{
    QM_TRY
    {
        QmIO file(sName, QM_IO_READ);
        file.SetBufferSize(kDataBufferSize);
        QmLong lLines = 0;
        lOffset = 0;
        QmString sLine;
        while (lLines < n - 1) {
            const QmLong lTaken = file.ReadLine(sLine);
            // Only a line whose end was read counts.
            if (lTaken <= static_cast<QmLong>(sLine.GetLength()))
                break;
            // Count and offset advance together and only past finished lines, so after the break
            // lOffset is the start of an unfinished last line, or the file's end.
            ++lLines;
            lOffset = file.Tell();
        }
        return lLines;
    }
    QM_CATCH("ByteOffsetOfNthLineOrLastLine()", kClass)
}

// With k = 2, "a\nb\nc" gives 2 ended lines and offset 4, where the data starts. "a\nb" gives 1
// ended line and offset 2 of 3 bytes; the open line "b" is the second, so the data starts at 3 and
// there are no records. With k = 3 that file throws, reporting 2 lines found.
QmLong TXVFile::CalculateInitialDataByteOffset(const char* sName)
{
    QM_TRY
    {
        const QmLong k = m_initialNondataLines;
        if (k == 0)
            return 0;
        QmLong lOffset = 0;
        const QmLong lLines = ByteOffsetOfNthLineOrLastLine(sName, k + 1, lOffset);
        if (lLines == k)
            return lOffset;
        const QmLong lSize = QmIOInterface::GetFileSize(sName);
        // The file ends in a line without its end, which is the last non-data line.
        const bool bOpenLastLine = lOffset < lSize;
        if (k == lLines + 1 && bOpenLastLine)
            return lSize;
        throw InitialNondataLineCountInvalidForData_Exception(k, lLines + (bOpenLastLine ? 1 : 0));
    }
    QM_CATCH("CalculateInitialDataByteOffset()", kClass)
}

QmLong TXVFile::GetInitialDataByteOffset()
{
    QM_TRY
    {
        if (m_initialDataByteOffset < 0)
            m_initialDataByteOffset = CalculateInitialDataByteOffset(GetFileName());
        return m_initialDataByteOffset;
    }
    QM_CATCH("GetInitialDataByteOffset()", kClass)
}

void TXVFile::SetInitialDataByteOffset(QmLong lOffset)
{
    QM_TRY
    {
        m_initialDataByteOffset = lOffset;
        // The kept line offsets and the current line belong to the old numbering.
        ForgetLines();
        m_currentRecord = 0;
        m_currentByteOffset = lOffset;
    }
    QM_CATCH("SetInitialDataByteOffset()", kClass)
}

// m_currentRecord keeps its number, so a later forward seek takes lOffset as the start of that
// line. The old next-line offset no longer follows from it and is dropped.
void TXVFile::SetCurrentByteOffset(QmLong lOffset)
{
    QM_TRY
    {
        m_currentByteOffset = lOffset;
        m_nextByteOffset = -1;
    }
    QM_CATCH("SetCurrentByteOffset()", kClass)
}

void TXVFile::SetInitialNondataLineCount(QmLong lCount)
{
    QM_TRY
    {
        if (lCount < 0)
            GenerateException("'count' (value = %d) must be non-negative.", kClass,
                              static_cast<int>(lCount));
        if (m_open)
            GenerateException("Cannot modify non-data line count of an open file", kClass);
        m_initialNondataLines = lCount;
    }
    QM_CATCH("SetInitialNondataLineCount()", kClass)
}

// ---- Lines ----

QmLong TXVFile::ReadPiece(char* pBuffer, QmULong ulSize, bool& bLineEnd)
{
    // With ulSize 8, seven characters without an end put the NUL in byte 7: no line end. Six
    // characters and LF also take 7 bytes, but the NUL lands in byte 6 and the sentinel survives:
    // line end. At the end of the file the result is 0 and bLineEnd is false, so loops must test
    // for 0 as well.
    QM_TRY
    {
        // ReadLine writes its closing NUL into the last byte only when it filled the buffer
        // without meeting a line end; a shorter piece ended at a line end or at the file's end.
        pBuffer[ulSize - 1] = kSentinel;
        const QmLong lTaken = m_data.ReadLine(pBuffer, static_cast<unsigned>(ulSize));
        bLineEnd = lTaken > 0 &&
                   (lTaken != static_cast<QmLong>(ulSize) - 1 || pBuffer[ulSize - 1] != '\0');
        return lTaken;
    }
    QM_CATCH("ReadPiece()", kClass)
}

// A last line without an end stops the loop through the 0 result. If the data file stands at a
// line start, that whole line is skipped, which SeekToLineStart relies on.
void TXVFile::SkipRestOfLine()
{
    QM_TRY
    {
        m_skip.resize(kSkipPiece);
        bool bLineEnd = false;
        while (!bLineEnd) {
            if (ReadPiece(m_skip.data(), kSkipPiece, bLineEnd) == 0)
                break;
        }
    }
    QM_CATCH("SkipRestOfLine()", kClass)
}

// The data file's position is put back afterwards, so counting does not move the reader. A line of
// 20000 characters comes in three pieces of at most 8191 and is counted once, because only the
// first piece and those behind a line end begin a line.
void TXVFile::CountDataLines()
{
    QM_TRY
    {
        const QmLong lKept = m_data.Tell();
        m_lineStarts.clear();
        m_skip.resize(kSkipPiece);
        m_data.Seek(GetInitialDataByteOffset(), 0);
        QmLong lLines = 0;
        bool bAtStart = true;
        for (;;) {
            const QmLong lStart = m_data.Tell();
            bool bLineEnd = false;
            if (ReadPiece(m_skip.data(), kSkipPiece, bLineEnd) == 0)
                break;
            if (bAtStart) {
                if (lLines % kLineStride == 0)
                    m_lineStarts.push_back(lStart);
                if (lLines == 0x7FFFFFFF)
                    GenerateFileException("TXV file \"%s\" holds more lines than can be numbered",
                                          kClass, GetFileName(), GetFileName());
                ++lLines;
            }
            bAtStart = bLineEnd;
        }
        m_recordCount = lLines;
        m_recordsCounted = true;
        m_data.Seek(lKept, 0);
    }
    QM_CATCH("CountDataLines()", kClass)
}

QmLong TXVFile::GetNumRecords()
{
    QM_TRY
    {
        if (!m_recordsCounted && m_data.GetIsOpen())
            CountDataLines();
        return m_recordCount;
    }
    QM_CATCH("GetNumRecords()", kClass)
}

QmLong TXVFile::SeekToLineStart(QmLong lRecord, bool bFromCurrent)
{
    QM_TRY
    {
        const auto lKept = static_cast<std::size_t>((lRecord - 1) / kLineStride);
        QmLong lLine = static_cast<QmLong>(lKept) * kLineStride + 1;
        QmLong lOffset = m_lineStarts[lKept];
        if (bFromCurrent && m_currentRecord > 0) {
            if (m_currentRecord <= lRecord && m_currentRecord >= lLine) {
                lLine = m_currentRecord;
                lOffset = m_currentByteOffset;
            }
            if (m_nextByteOffset >= 0 && m_currentRecord < lRecord &&
                m_currentRecord + 1 >= lLine) {
                lLine = m_currentRecord + 1;
                lOffset = m_nextByteOffset;
            }
        }
        m_data.Seek(lOffset, 0);
        for (; lLine < lRecord; ++lLine)
            SkipRestOfLine();
        return m_data.Tell();
    }
    QM_CATCH("SeekToLineStart()", kClass)
}

// The buffer holds one line length plus a closing NUL. The three current-line fields are set only
// after the reading is done, so a throw in between leaves the earlier line as the current one.
void TXVFile::ReadLineAt(QmLong lRecord, bool bFromCurrent, QmResizableChunk& buffer)
{
    QM_TRY
    {
        const QmULong ulSize = static_cast<QmULong>(m_lineLength) + 1;
        if (buffer.GetSize() != ulSize)
            buffer.Resize(static_cast<QmLong>(ulSize));
        const QmLong lStart = SeekToLineStart(lRecord, bFromCurrent);
        bool bLineEnd = false;
        const QmLong lTaken = ReadPiece(buffer.GetData(), ulSize, bLineEnd);
        // A line longer than the record is cut; the next one starts behind its end.
        if (lTaken > 0 && !bLineEnd)
            SkipRestOfLine();
        m_currentRecord = lRecord;
        m_currentByteOffset = lStart;
        m_nextByteOffset = m_data.Tell();
    }
    QM_CATCH("ReadLineAt()", kClass)
}

// GetNumRecords does more than supply the upper bound: with the data file open it fills
// m_lineStarts, which SeekToLineStart needs, so this check goes before ReadLineAt. A file without
// data lines refuses every number.
void TXVFile::CheckRange(QmLong lRecord, QmLong lLow, bool bRecNum)
{
    QM_TRY
    {
        const QmLong lCount = GetNumRecords();
        if (lRecord >= std::max<QmLong>(lLow, 1) && lRecord <= lCount)
            return;
        if (bRecNum)
            GenerateException("lRecNum (value: %d) is out of range, [%d, %d]", kClass,
                              static_cast<int>(lRecord), static_cast<int>(lLow),
                              static_cast<int>(lCount));
        GenerateException("ulNewIndex (value: %d) is out of range, [%d, %d]", kClass,
                          static_cast<int>(lRecord), static_cast<int>(lLow),
                          static_cast<int>(lCount));
    }
    QM_CATCH("CheckRange()", kClass)
}

void TXVFile::SeekToRecord_FromBeginning(QmLong lRecord, QmResizableChunk& buffer)
{
    QM_TRY
    {
        CheckRange(lRecord, 1, false);
        ReadLineAt(lRecord, false, buffer);
    }
    QM_CATCH("SeekToRecord_FromBeginning", kClass)
}

// The lower bound is the current record, so only the same or a later one is accepted; while no
// record is current it is 1.
QmLong TXVFile::SeekToRecord_FromCurrent(QmLong lRecord, QmResizableChunk& buffer)
{
    QM_TRY
    {
        CheckRange(lRecord, std::max<QmLong>(m_currentRecord, 1), false);
        ReadLineAt(lRecord, true, buffer);
        return m_currentRecord;
    }
    QM_CATCH("SeekToRecord_FromCurrent", kClass)
}

// A backward move goes through the kept offsets, any other may start from the current line. "abc"
// with a line length of 12 gets blanks in bytes 3 to 11, over the NUL behind the text; a NUL
// inside the text ends it there, and the rest becomes blank.
void TXVFile::GotoRecord(QmLong lRecord, QmFileRecord* pRecord)
{
    QM_TRY
    {
        QmFileRecord* pTarget = pRecord ? pRecord : GetCurrentRecord();
        if (!pTarget || !m_data.GetIsOpen())
            GenerateFileException("TXV file \"%s\" is not open", kClass, GetFileName(),
                                  GetFileName());
        CheckRange(lRecord, 1, true);
        if (lRecord < m_currentRecord)
            SeekToRecord_FromBeginning(lRecord, m_piece);
        else
            SeekToRecord_FromCurrent(lRecord, m_piece);
        // The text padded with blanks to the line; the record takes its first record-length
        // characters.
        char* pText = m_piece.GetData();
        const auto lLine = static_cast<std::size_t>(m_lineLength);
        const std::size_t lText = strnlen(pText, lLine);
        std::memset(pText + lText, ' ', lLine - lText);
        auto* pLine = dynamic_cast<TXDRec*>(pTarget);
        if (pLine && pLine->GetFields() == &GetFields() && pLine->GetLineLength() == m_lineLength &&
            pLine->GetEOLType() == m_eolType) {
            // Only a record built on this very field list, with the same line length and
            // end-of-line type, takes the raw text directly.
            pLine->SetRawRecord(pText);
        } else {
            // Any other record is filled from a temporary line that has this file's layout.
            TXDRec line(&GetFields(), GetBlobFile(), m_lineLength, m_eolType);
            line.SetRawRecord(pText);
            pTarget->LoadFieldsFrom(line);
        }
        if (GetBlobFile())
            m_blobMap.SetBlobIDs(*pTarget);
    }
    QM_CATCH("GotoRecord()", kClass)
}
