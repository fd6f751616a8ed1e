/*
 * Keeps records as fixed-length text lines in a data file, so that record n starts at byte (n - 1)
 * * m_lineLength and is read, written, moved or scrambled by position. Open takes the record
 * length and end-of-line type from the structure, settles the line length, checks the first lines
 * and counts the rest; the record methods rely on that line length and count. Records of another
 * class or layout are turned into a TXDRec on the way in and out. m_blobMap holds the BLOB ids of
 * the current record, and the methods that change data keep the BLOB file's reference counts in
 * step with the lines. Scrambling or unscrambling rewrites the whole data file, then its
 * structure, and opens it again.
 */
#include "kinds/txd/TXDFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/QmException.h"
#include "foundation/QmFileName.h"
#include "foundation/QmIniFile.h"
#include "foundation/QmIniSection.h"
#include "foundation/QmNullProgress.h"
#include "foundation/io/QmIOInterface.h"
#include "foundation/io/QmSafeReplace.h"
#include "kinds/QmWholeFileLock.h"
#include "kinds/txd/TXDFileType.h"
#include "kinds/txd/TXDRec.h"
#include "kinds/txd/TXDStructure.h"
#include "records/QmBlobFile.h"
#include "records/QmFieldType.h"

namespace {

const char* const kClass = "TXDFile";
const char* const kFileInfo = "FileInfo";
// The structure file is opened for reading with others still allowed to read and write it.
constexpr int kStructureFlags = QM_IO_READ | QM_IO_SHARE_READ | QM_IO_SHARE_WRITE;
constexpr QmLong kDataBufferSize = 131072;
constexpr QmShort kIndexVersion = 510;
// The largest signed 32-bit value. LineOffset compares against it in 64 bits, before the offset is
// narrowed to QmLong.
constexpr QmInt64 kLargestOffset = 2147483647;

// Both ends of the range are allowed. ReadStructure calls this before it stores the length, and
// Create before it writes anything, so a refused length leaves no trace.
void CheckRecordLength(QmLong lLength)
{
    if (lLength < 1 || lLength > TXD_MAX_RECORD_LENGTH)
        GenerateException("Record length (value=%d) is out of range [1..%d]", kClass,
                          static_cast<int>(lLength), static_cast<int>(TXD_MAX_RECORD_LENGTH));
}

// Every id of the map set to 0: no record in hand.
void ForgetIds(QmBlobFieldMap& map)
{
    // The ids are overwritten in place, so the map stays bound to its fields and can take the ids
    // of the next record without another RebindMap.
    for (QmLong& lId : map.GetIDs())
        lId = 0;
}

}  // namespace

// A null name gives an object with no file open, ready for a later Open or Create. Virtual calls
// made while the constructor runs reach the versions of this class, not those of a class derived
// from it.
TXDFile::TXDFile(const char* sName, int iOpenFlags, const char* sPassword,
                 const char* sAlternateStructure)
{
    QM_TRY
    {
        SetPassword("", sPassword ? sPassword : "");
        if (sName)
            Open(sName, iOpenFlags, sPassword, sAlternateStructure, nullptr);
    }
    QM_CATCH("Constructor", kClass)
}

TXDFile::~TXDFile()
{
    EndLife();
}

const QmFileType& TXDFile::GetFileKind() const
{
    return theTXDFileType();
}

// ---- Opening and closing ----

void TXDFile::Open(const char* sName, int iOpenFlags, const char* sPassword,
                   const char* sAlternateStructure, QmIniFile* pIniFile)
{
    // The steps depend on each other: the structure gives the record length and end-of-line type,
    // these and the data give the line length, and the line length gives the record count.
    // QM_IO_TEXT is taken out of the flags because a text mode may translate line ends, and the
    // offsets here count the bytes as they lie in the file. The field check comes before the data
    // file is opened, so a structure whose fields overrun the record is refused early.
    QM_TRY
    {
        InstallPassword(sPassword);
        const int iFlags = iOpenFlags & ~QM_IO_TEXT;
        OpenSetup(sName, iFlags, sAlternateStructure, pIniFile);
        const bool bBlobs = TXDHasBlobField(GetFields());
        if (bBlobs)
            OpenBlobFile(GetFileName(), iFlags);
        const QmLong lFieldsEnd = TXDFieldsEnd(GetFields());
        if (m_recordLength < lFieldsEnd)
            GenerateFileException("TXD record length is %d, but last field ends on %d", kClass,
                                  GetFileName(), static_cast<int>(m_recordLength),
                                  static_cast<int>(lFieldsEnd));
        m_data.Close();
        m_data.SetBufferSize(kDataBufferSize);
        m_data.Open(GetFileName(), iFlags);
        const bool bScrambled = *GetPassword() != '\0';
        // Scrambled lines hide their end-of-line bytes; the structure tells their length.
        if (bScrambled)
            LineLengthFromStructure();
        else
            CalculateEOLAndLineLengthFromData();
        m_recordCount = 0;
        m_currentRecord = 0;
        QmIO probe(GetFileName(), QM_IO_READ);
        const QmLong lSize = probe.GetFileSize();
        if (lSize > 0) {
            // At most three lines are looked at. The product is taken in 64 bits so that a long
            // line cannot overflow it.
            QmLong lProbe = std::min<QmInt64>(QmInt64(3) * m_lineLength, lSize);
            // Unscrambling works on whole lines, so a partial one at the end is left out: with
            // lines of 12 bytes and a file of 30, min(3, 2) * 12 = 24 bytes are read.
            if (bScrambled)
                lProbe = std::min<QmLong>(3, lSize / m_lineLength) * m_lineLength;
            // The extra byte keeps the buffer from being empty when a scrambled file is shorter
            // than one line and lProbe is 0.
            std::vector<char> bytes(static_cast<std::size_t>(lProbe) + 1, '\0');
            if (lProbe > 0)
                probe.Read(bytes.data(), lProbe, true);
            if (bScrambled) {
                // Each line is unscrambled by itself, from its own start, in the same way as
                // RewriteLines does it.
                for (QmLong lAt = 0; lAt < lProbe; lAt += m_lineLength)
                    TXDRec::UnscrambleLine(bytes.data() + lAt, m_lineLength, GetPassword());
            }
            // The check runs on plain bytes and before the count, because CountLines trusts the
            // line length and looks at the file size alone.
            CheckLeadingLines(bytes.data(), lProbe);
            m_recordCount = CountLines(lSize);
        }
        probe.Close();
        // The map is bound before the first record is read, so that it holds that record's ids.
        m_blobMap = QmBlobFieldMap();
        if (bBlobs)
            m_blobMap.RebindMap(GetFields());
        OpenFinish();
    }
    QM_CATCH("Open()", kClass)
}

// The line length follows the data and not the structure: it reaches to the first line end found
// within the record length plus two bytes. With a record length of 10, the first 12 bytes are
// searched; a CR at offset 10 followed by an LF at 11 gives CR LF and 10 + 2 = 12, a lone LF at 10
// gives LF and 11. A line end that comes earlier gives a shorter line than the structure tells,
// which QmEncrypt later refuses.
void TXDFile::CalculateEOLAndLineLengthFromData()
{
    QM_TRY
    {
        QmIO probe(GetFileName(), QM_IO_READ);
        const QmLong lSize = probe.GetFileSize();
        if (lSize == 0) {
            // With no line to look at, CR LF is assumed whatever type the structure named, so the
            // first record appended sets the file's form.
            m_eolType = TXD_EOL_CRLF;
            m_lineLength = m_recordLength + 2;
            return;
        }
        const QmLong lCount = std::min<QmLong>(m_recordLength + 2, lSize);
        const auto count = static_cast<std::size_t>(lCount);
        std::vector<char> bytes(count);
        probe.Read(bytes.data(), lCount, true);
        // A NUL inside the first record is data: the line ends at its first CR or LF.
        const char* pCR = static_cast<const char*>(std::memchr(bytes.data(), '\r', count));
        const char* pLF = static_cast<const char*>(std::memchr(bytes.data(), '\n', count));
        if (pCR) {
            // The offset of the CR is also the number of data bytes before it.
            const QmLong c = static_cast<QmLong>(pCR - bytes.data());
            // Just an LF directly behind the CR makes a pair; an LF further on leaves the type at
            // CR.
            if (pLF && pLF == pCR + 1) {
                m_eolType = TXD_EOL_CRLF;
                m_lineLength = c + 2;
            } else {
                m_eolType = TXD_EOL_CR;
                m_lineLength = c + 1;
            }
        } else if (pLF) {
            m_eolType = TXD_EOL_LF;
            m_lineLength = static_cast<QmLong>(pLF - bytes.data()) + 1;
        } else {
            GenerateLRECLException("EOL indicator (CR or LF) not found at end of first record.",
                                   kClass, GetFileName(), m_recordLength);
        }
    }
    QM_CATCH("CalculateEOLAndLineLengthFromData()", kClass)
}

// Needs m_recordLength and m_eolType as ReadStructure left them. A record length of 10 with CR LF
// gives lines of 12 bytes. The type is checked first, since a wrong line length would shift every
// record after the first.
void TXDFile::LineLengthFromStructure()
{
    QM_TRY
    {
        if (m_eolType != TXD_EOL_CR && m_eolType != TXD_EOL_LF && m_eolType != TXD_EOL_CRLF)
            GenerateFileException("Unknown EOL type", kClass, GetFileName());
        m_lineLength = m_recordLength + TXDRec::EOLBytes(m_eolType);
    }
    QM_CATCH("LineLengthFromStructure()", kClass)
}

// Tests the line length against the first two lines and refuses a first record with a line end
// inside it. With CR LF lines of 12 bytes, the first CR is at 10 and the first LF at 11, which
// leaves 12 - 10 = 2 and 12 - 11 = 1, both accepted; a CR at 5 leaves 7 and is refused. For a
// scrambled file the caller must pass the bytes already unscrambled.
void TXDFile::CheckLeadingLines(const char* pProbe, QmLong lProbe) const
{
    QM_TRY
    {
        // The bytes are judged at their places: a NUL inside a record is data like any other.
        const QmLong lLine = m_lineLength;
        // Whether a line ends with its end-of-line bytes just before lEnd.
        auto endsAt = [&](QmLong lEnd) {
            // A line that runs past the probe counts as not ended. So with lines of 12 bytes a
            // plain file of 20 is refused at its second record, as 24 lies beyond the 20 bytes
            // read.
            if (lEnd > lProbe)
                return false;
            switch (m_eolType) {
            case TXD_EOL_CR:
                return pProbe[lEnd - 1] == '\r';
            case TXD_EOL_LF:
                return pProbe[lEnd - 1] == '\n';
            case TXD_EOL_CRLF:
                // lEnd is one or two whole lines, and a CR LF line has at least two bytes, so lEnd
                // - 2 does not fall before the buffer.
                return pProbe[lEnd - 2] == '\r' && pProbe[lEnd - 1] == '\n';
            default:
                GenerateFileException("Unknown EOL type", kClass, GetFileName());
            }
        };
        if (lProbe >= lLine && !endsAt(lLine))
            GenerateLRECLException("EOL indicator (CR or LF) not found at end of first record.",
                                   kClass, GetFileName(), m_recordLength);
        if (lProbe > lLine && !endsAt(2 * lLine))
            GenerateFileException("Line termination character not found in second record of %s "
                                  "with line length %d.",
                                  kClass, GetFileName(), GetFileName(), static_cast<int>(lLine));
        const char* pCR = static_cast<const char*>(std::memchr(pProbe, '\r', lProbe));
        const char* pLF = static_cast<const char*>(std::memchr(pProbe, '\n', lProbe));
        const QmLong h = pCR ? static_cast<QmLong>(pCR - pProbe) : -1;
        const QmLong l = pLF ? static_cast<QmLong>(pLF - pProbe) : -1;
        if ((h > 0 && lLine - h > 2) || (l > 0 && lLine - l > 2))
            GenerateLRECLException("CR or LF found embedded in record.", kClass, GetFileName(),
                                   lLine);
    }
    QM_CATCH("CheckLeadingLines()", kClass)
}

// Adding 2 before the division makes a last line that lacks one or two bytes count as a whole one,
// which the size test then catches. With lines of 12 bytes, 36 gives 38 / 12 = 3 and passes; 35
// gives 37 / 12 = 3, but 3 * 12 = 36 is more than 35, so it is refused; 30 gives 2, and the 6
// bytes left over are not counted. Lines shorter than 5 bytes use plain division, as there the 2
// would be a large part of a line.
QmLong TXDFile::CountLines(QmLong lSize) const
{
    QM_TRY
    {
        if (m_lineLength <= 0 || lSize <= 0)
            return 0;
        // A last line that lacks one or two end-of-line bytes still counts, and is refused:
        // counted, it would be written on after a gap of zeros.
        const QmInt64 lCount =
            m_lineLength >= 5 ? (QmInt64(lSize) + 2) / m_lineLength : QmInt64(lSize) / m_lineLength;
        if (lSize < lCount * m_lineLength)
            GenerateException("The end-of-line indicator is missing from the last record.", kClass);
        return static_cast<QmLong>(lCount);
    }
    QM_CATCH("CountLines()", kClass)
}

void TXDFile::Close()
{
    QM_TRY
    {
        auto closeOwn = [this] {
            // Resets what this class adds to the base class: the data stream, the ids and both
            // record numbers. It runs on both ways out of QmFile::Close.
            m_data.Close();
            m_blobMap = QmBlobFieldMap();
            m_currentRecord = 0;
            m_recordCount = 0;
        };
        try {
            QmFile::Close();
        } catch (...) {
            // The data file is closed even when the base class fails, and the first exception is
            // then passed on.
            closeOwn();
            throw;
        }
        closeOwn();
    }
    QM_CATCH("Close()", kClass)
}

// Does nothing when the data file is not open, so callers need not test for that.
void TXDFile::Flush()
{
    QM_TRY
    {
        if (m_data.GetIsOpen())
            m_data.Flush();
    }
    QM_CATCH("Flush()", kClass)
}

// The flush comes first so that lines still in the buffer are part of the size the count is taken
// from. The count can change here, while the line length stays as Open settled it.
void TXDFile::Refresh()
{
    QM_TRY
    {
        Flush();
        m_recordCount = CountLines(m_data.GetFileSize());
        QmFile::Refresh();
    }
    QM_CATCH("Refresh()", kClass)
}

// ---- Records ----

QmFileRecord* TXDFile::GetNewRecord()
{
    // The caller owns the record. It has the file's present line length and end-of-line type, so
    // OwnLine accepts it as long as neither changes.
    QM_TRY
    {
        auto* pRecord = new TXDRec(&GetFields(), GetBlobFile(), m_lineLength, m_eolType);
        // A new record of a text file is a blank line, never one of zero bytes.
        pRecord->Clear();
        return pRecord;
    }
    QM_CATCH("GetNewRecord()", kClass)
}

// Record numbers start at 1: with lines of 12 bytes, record 3 starts at 2 * 12 = 24. The upper end
// is not tested against m_recordCount, because DataAppend and DataInsert ask for the line just
// past the last one; DataDelete and DataModify test their number themselves. The end of the line
// must fit the size limit too, not just its start.
QmLong TXDFile::LineOffset(QmLong lRecord) const
{
    QM_TRY
    {
        if (lRecord < 1)
            GenerateException("Record number %ld is out of range [1, %ld]", kClass,
                              static_cast<long>(lRecord), static_cast<long>(m_recordCount));
        const QmInt64 lOffset = QmInt64(lRecord - 1) * m_lineLength;
        if (lOffset + m_lineLength > kLargestOffset)
            GenerateException("Record %ld lies beyond the 2147483647 bytes a TXD file can hold",
                              kClass, static_cast<long>(lRecord));
        return static_cast<QmLong>(lOffset);
    }
    QM_CATCH("LineOffset()", kClass)
}

// Tells whether a record's bytes can go to or from the file unchanged. The field list must be the
// same object, not an equal one, and the line length and end-of-line type must match. Null sends
// the caller to a field by field conversion.
const TXDRec* TXDFile::OwnLine(const QmFileRecord& record)
{
    const auto* pLine = dynamic_cast<const TXDRec*>(&record);
    if (pLine && pLine->GetFields() == &GetFields() && pLine->GetLineLength() == m_lineLength &&
        pLine->GetEOLType() == m_eolType)
        return pLine;
    return nullptr;
}

// The result refers either to the record itself or to the converted line in holder, so both must
// live as long as the reference is used. The writing methods call this before they touch the data
// file, so a value that cannot be converted leaves the file as it was.
const TXDRec& TXDFile::AsLine(const QmFileRecord& record, std::unique_ptr<TXDRec>& holder)
{
    QM_TRY
    {
        if (const TXDRec* pLine = OwnLine(record))
            return *pLine;
        holder.reset(static_cast<TXDRec*>(GetNewRecord()));
        holder->LoadFieldsFrom(record);
        return *holder;
    }
    QM_CATCH("AsLine()", kClass)
}

// A matching record is filled straight from the file. Any other is filled through a temporary
// line, so it is not touched until the line has been read. The const_cast gives back the access
// OwnLine's const result hides; the record came in as non-const.
void TXDFile::ReadLine(QmLong lRecord, QmFileRecord& record)
{
    QM_TRY
    {
        const QmLong lOffset = LineOffset(lRecord);
        if (auto* pLine = const_cast<TXDRec*>(OwnLine(record))) {
            m_data.Seek(lOffset, 0);
            pLine->ReadRecord(m_data, GetPassword());
            return;
        }
        TXDRec line(&GetFields(), GetBlobFile(), m_lineLength, m_eolType);
        m_data.Seek(lOffset, 0);
        line.ReadRecord(m_data, GetPassword());
        record.LoadFieldsFrom(line);
    }
    QM_CATCH("ReadLine()", kClass)
}

// Takes a byte offset, not a record number, and leaves the record count and the current record to
// the caller.
void TXDFile::WriteLine(QmLong lOffset, const TXDRec& line)
{
    QM_TRY
    {
        m_data.Seek(lOffset, 0);
        line.WriteRecord(m_data, GetPassword());
    }
    QM_CATCH("WriteLine()", kClass)
}

// Without a record of its own the caller gets the line in the file's current record. The ids and
// the current number are set after the read, so a failed read leaves both as they were. DataModify
// depends on this: with a BLOB file it accepts just the record whose ids are in the map.
void TXDFile::GotoRecord(QmLong lRecord, QmFileRecord* pRecord)
{
    QM_TRY
    {
        QmFileRecord* pTarget = pRecord ? pRecord : GetCurrentRecord();
        if (!pTarget)
            GenerateFileException("TXD file \"%s\" is not open", kClass, GetFileName(),
                                  GetFileName());
        ReadLine(lRecord, *pTarget);
        if (GetBlobFile())
            m_blobMap.SetBlobIDs(*pTarget);
        m_currentRecord = lRecord;
    }
    QM_CATCH("GotoRecord()", kClass)
}

// The new line goes directly behind the last counted one: with 3 records of 12 bytes, at offset
// 36. The count is raised after the write, so a failed write leaves it unchanged. The appended
// record becomes the current one.
QmLong TXDFile::DataAppend(const QmFileRecord& record)
{
    QM_TRY
    {
        const QmLong lOffset = LineOffset(m_recordCount + 1);
        std::unique_ptr<TXDRec> holder;
        const TXDRec& line = AsLine(record, holder);
        WriteLine(lOffset, line);
        m_data.Seek(lOffset, 0);
        ++m_recordCount;
        m_currentRecord = m_recordCount;
        if (GetBlobFile()) {
            // The file's own map is used here, unlike in DataInsert, because the appended record
            // is now the current one and a later DataModify must find its ids.
            m_blobMap.SetBlobIDs(line);
            GetBlobFile()->IncrementReferenceCounts(m_blobMap);
        }
        return m_recordCount;
    }
    QM_CATCH("DataAppend()", kClass)
}

// The position may be one past the last record, which adds at the end. The first LineOffset call
// is made for its check alone: the file grows by a line, so the new last line must fit the size
// limit before anything moves. With 3 records of 12 bytes, an insert at 2 copies bytes 12 to 35 to
// offset 24 and writes the new line at 12.
QmLong TXDFile::DataInsert(QmLong lPosition, const QmFileRecord& record)
{
    QM_TRY
    {
        if (lPosition < 1 || lPosition > m_recordCount + 1)
            GenerateException("Record number %ld is out of range [1, %ld]", kClass,
                              static_cast<long>(lPosition), static_cast<long>(m_recordCount + 1));
        LineOffset(m_recordCount + 1);
        const QmLong lOffset = LineOffset(lPosition);
        std::unique_ptr<TXDRec> holder;
        const TXDRec& line = AsLine(record, holder);
        // Everything from line n on, bytes after the last line included, moves one line on.
        m_data.Flush();
        const QmLong lSize = m_data.GetFileSize();
        if (lSize > lOffset)
            QmIOInterface::CopyBlock(m_data, static_cast<QmULong>(lOffset + m_lineLength),
                                     static_cast<QmULong>(lOffset),
                                     static_cast<QmULong>(lSize - lOffset));
        WriteLine(lOffset, line);
        ++m_recordCount;
        // The record in hand keeps its number pointing at its line.
        if (m_currentRecord >= lPosition)
            ++m_currentRecord;
        if (GetBlobFile()) {
            // A separate map counts the new line's references, since m_blobMap must go on holding
            // the ids of the current record, which is another one.
            QmBlobFieldMap added;
            added.RebindMap(GetFields());
            added.SetBlobIDs(line);
            GetBlobFile()->IncrementReferenceCounts(added);
        }
        return lPosition;
    }
    QM_CATCH("DataInsert()", kClass)
}

// The line is read into removed before it is overwritten, because both the caller's copy and the
// BLOB ids to release are taken from it afterwards. With 3 records of 12 bytes, deleting record 2
// copies bytes 24 to 35 to offset 12.
void TXDFile::DataDelete(QmLong lRecord, QmFileRecord* pRecord)
{
    QM_TRY
    {
        if (lRecord < 1 || lRecord > m_recordCount)
            GenerateException("Record number %ld is out of range [1, %ld]", kClass,
                              static_cast<long>(lRecord), static_cast<long>(m_recordCount));
        const QmLong lOffset = LineOffset(lRecord);
        TXDRec removed(&GetFields(), GetBlobFile(), m_lineLength, m_eolType);
        ReadLine(lRecord, removed);
        if (pRecord) {
            // A record of the same layout takes the whole line as it is; any other is loaded field
            // by field.
            if (auto* pLine = const_cast<TXDRec*>(OwnLine(*pRecord)))
                *pLine = removed;
            else
                pRecord->LoadFieldsFrom(removed);
        }
        // Everything after the line, bytes after the last line included, moves one line back.
        m_data.Flush();
        const QmLong lSize = m_data.GetFileSize();
        const QmLong lAfter = lOffset + m_lineLength;
        if (lSize > lAfter)
            QmIOInterface::CopyBlock(m_data, static_cast<QmULong>(lOffset),
                                     static_cast<QmULong>(lAfter),
                                     static_cast<QmULong>(lSize - lAfter));
        m_data.Truncate(m_lineLength);
        --m_recordCount;
        if (m_currentRecord > lRecord)
            --m_currentRecord;
        else if (m_currentRecord == lRecord)
            ForgetIds(m_blobMap);
        if (GetBlobFile()) {
            // The ids come from the deleted line and not from m_blobMap, as the deleted record
            // need not be the current one and the map may just have been zeroed.
            QmBlobFieldMap gone;
            gone.RebindMap(GetFields());
            gone.SetBlobIDs(removed);
            GetBlobFile()->DecrementReferenceCounts(gone);
        }
    }
    QM_CATCH("DataDelete()", kClass)
}

// The old line is read into pOld before the new one overwrites it. pOld must not be the same
// object as record, since a record of the file's own layout is written directly and would by then
// hold the old values. With a BLOB file the record must first be made current, so that the ids to
// release are known.
QmLong TXDFile::DataModify(QmLong lRecord, const QmFileRecord& record, QmFileRecord* pOld)
{
    QM_TRY
    {
        if (lRecord < 1 || lRecord > m_recordCount)
            GenerateException("Record number %ld is out of range [1, %ld]", kClass,
                              static_cast<long>(lRecord), static_cast<long>(m_recordCount));
        // The map knows the BLOB ids of the current record only.
        if (GetBlobFile() && lRecord != m_currentRecord)
            GenerateException("TXD file can not handle out-of-place modifies when BLOBs are used",
                              kClass);
        const QmLong lOffset = LineOffset(lRecord);
        std::unique_ptr<TXDRec> holder;
        const TXDRec& line = AsLine(record, holder);
        if (pOld)
            ReadLine(lRecord, *pOld);
        WriteLine(lOffset, line);
        if (GetBlobFile()) {
            // The new references first, so that a BLOB the record keeps is never freed between.
            QmBlobFieldMap next;
            next.RebindMap(GetFields());
            next.SetBlobIDs(line);
            GetBlobFile()->IncrementReferenceCounts(next);
            GetBlobFile()->DecrementReferenceCounts(m_blobMap);
            // The map now holds the ids just written, so another modify of the same record
            // releases these and not the former ones a second time.
            m_blobMap = next;
        }
        return lRecord;
    }
    QM_CATCH("DataModify()", kClass)
}

// Everything that refers to a line by number or to a BLOB by id is reset along with the data:
// indexes, both record sets, the current record, the counters and the map. The index check comes
// last, when the file already counts zero records.
void TXDFile::Empty()
{
    QM_TRY
    {
        if (GetBlobFile())
            GetBlobFile()->Empty();
        m_data.Truncate(0);
        ClearIndexes(true);
        GetFirstRecordSet().Reset(0, true);
        GetSecondRecordSet().Reset(0, true);
        if (GetCurrentRecord())
            GetCurrentRecord()->Clear();
        m_currentRecord = 0;
        m_recordCount = 0;
        ForgetIds(m_blobMap);
        VerifyIndexExists(false, theNullProgress(), kIndexVersion);
    }
    QM_CATCH("Empty()", kClass)
}

// Lays the fields end to end in list order: lengths 10, 5 and 3 get offsets 0, 10 and 15.
void TXDFile::PackFields(QmFieldList& fields)
{
    QM_TRY
    {
        QmULong ulOffset = 0;
        for (QmField* pField : fields) {
            // A null entry takes no room, so the next field follows directly on the one before it.
            if (!pField)
                continue;
            // Byte offsets are stored in 16 bits. The test comes before the cast, which would
            // otherwise wrap a larger offset to a small one. It covers where a field starts, not
            // where it ends.
            if (ulOffset > 0xFFFF)
                GenerateException("Fields of %lu bytes do not fit a TXD record", kClass,
                                  static_cast<unsigned long>(ulOffset));
            pField->SetByteOffset(static_cast<QmUShort>(ulOffset));
            ulOffset += pField->GetLength();
        }
    }
    QM_CATCH("PackFields()", kClass)
}

// ---- Locks ----

void TXDFile::Lock(int iLockFlags)
{
    // The callback lets the helper bring the record count up to date through TakeInOthersChanges.
    // TryLock makes the same call with false in place of true and hands the helper's result back.
    QM_TRY
    {
        QmTakeWholeFileLock(*this, m_data, iLockFlags, iLockFlags, true,
                            [this] { TakeInOthersChanges(); });
    }
    QM_CATCH("Lock()", kClass)
}

bool TXDFile::TryLock(int iLockFlags)
{
    QM_TRY
    {
        return QmTakeWholeFileLock(*this, m_data, iLockFlags, iLockFlags, false,
                                   [this] { TakeInOthersChanges(); });
    }
    QM_CATCH("TryLock()", kClass)
}

bool TXDFile::Unlock(int iLockFlags)
{
    QM_TRY
    {
        return QmReleaseWholeFileLock(*this, m_data, iLockFlags, iLockFlags, kClass);
    }
    QM_CATCH("Unlock()", kClass)
}

// The count is taken from the size of the reloaded data file, while the line length is kept as it
// is. CountLines may refuse the new size, and the exception then leaves through the lock call.
void TXDFile::TakeInOthersChanges()
{
    QM_TRY
    {
        // Lines another process appended or deleted change the numbering: counted again.
        QmTakeInRecordCount(*this, m_recordCount, CountLines(QmReloadDataFile(m_data)));
    }
    QM_CATCH("TakeInOthersChanges()", kClass)
}

// ---- Streams ----

void TXDFile::Read(QmInputStreamInterface&)
{
    QM_TRY
    {
        GenerateNotImplementedError("TXDFile is not streamable", kClass);
    }
    QM_CATCH("Read()", kClass)
}

void TXDFile::Write(QmOutputStreamInterface&) const
{
    QM_TRY
    {
        GenerateNotImplementedError("TXDFile is not streamable", kClass);
    }
    QM_CATCH("Write()", kClass)
}

// ---- Structure file ----

void TXDFile::ReadStructure(QmIniFile* pIniFile)
{
    QM_TRY
    {
        if (!pIniFile) {
            // Without an ini file the structure file belonging to the data is loaded, and the
            // method calls itself once with it. The base class part runs in that second call, so
            // nothing is read twice.
            std::unique_ptr<QmIniFile> pOwn = GetIniFile(GetFileName());
            ReadStructure(pOwn.get());
            return;
        }
        QmFile::ReadStructure(pIniFile);
        QmIniSection& section = *pIniFile->GetSection(kFileInfo);
        // The lines of a file without a stored password are plain: with a password they would
        // be read garbled and written scrambled among the plain ones.
        if (*GetPassword() != '\0' && section.GetString("Password", "")[0] == '\0')
            GenerateFileException("Invalid password", kClass, GetFileName());
        m_numberOfFields = static_cast<QmShort>(section.GetInt("NumberOfFields", 0));
        const QmInt iRecordLength = section.GetInt("RecordLength", 0);
        CheckRecordLength(iRecordLength);
        m_recordLength = iRecordLength;
        TXDApplyStartingCol(GetFields(), section.GetInt("StartingCol", 0), kClass, GetFileName());
        m_eolType = TXDReadEOLType(section);
    }
    QM_CATCH("ReadStructure()", kClass)
}

// An existing record length is kept, since a line may be longer than its fields need: fields that
// end at 18 in a record of 20 must still give 20. The end of the fields is used when no length is
// known yet.
void TXDFile::WriteOwnKeys(QmIniFile& iniFile, QmFieldList* pFields)
{
    QM_TRY
    {
        QmFieldList& fields = pFields ? *pFields : GetFields();
        QmIniSection& section = *iniFile.GetSection(kFileInfo);
        section.SetInt("NumberOfFields", static_cast<QmInt>(fields.size()));
        section.SetInt("RecordLength", m_recordLength >= 1 ? m_recordLength : TXDFieldsEnd(fields));
        section.SetInt("StartingCol", 0);
        TXDWriteEOLKeys(section, m_eolType);
    }
    QM_CATCH("WriteOwnKeys()", kClass)
}

// On both roads the base class writes first and the keys of this kind follow. Without an ini file
// the structure on disk is replaced; an ini file passed in is filled, and written out as well if
// it has a file name.
void TXDFile::WriteStructure(QmIniFile* pIniFile, QmFieldList* pFields)
{
    QM_TRY
    {
        if (!pIniFile) {
            ReplaceStructureFile(GetFileName(), [&](QmIniFile& iniFile) {
                QmFile::WriteStructure(&iniFile, pFields);
                WriteOwnKeys(iniFile, pFields);
            });
            return;
        }
        QmFile::WriteStructure(pIniFile, pFields);
        WriteOwnKeys(*pIniFile, pFields);
        if (pIniFile->GetFileName())
            pIniFile->Write(true, kStructureFlags);
    }
    QM_CATCH("WriteStructure()", kClass)
}

// ---- Making, renaming, scrambling ----

void TXDFile::Create(const char* sName, QmFieldList* pFields, QmUShort uwPrimaryKeyFields,
                     bool bBuildEmptyIndexes)
{
    // Works from its arguments and not from a file this object may have open. The name must not be
    // empty, and its extension is replaced for both the data and the structure file.
    QM_TRY
    {
        if (!sName || !*sName || !pFields)
            GenerateException("Invalid (null) parameter", kClass);
        QmFileName dataName(sName);
        dataName.SetExtension(GetTypeExtension());
        const QmString sData(dataName.GetFullPath());
        const QmString sStructure = TXDWithExtension(sName, QM_STRUCTURE_FILE_EXTENSION);
        if (QmIOInterface::Exists(sStructure))
            GenerateFileException("Header file \"%s\" already exists", kClass, sStructure,
                                  sStructure.GetCString());
        // A structure whose record length no open accepts is refused before anything is written.
        const QmLong lRecordLength = TXDFieldsEnd(*pFields);
        CheckRecordLength(lRecordLength);
        const QmUShort uwKept = GetPrimaryKeyFieldCount();
        const QmShort wKeptEOL = m_eolType;
        try {
            // The key field count and end-of-line type of this object are borrowed while the new
            // structure is written, as WriteOwnKeys reads m_eolType from the object. Both are put
            // back afterwards, on success and on failure, so an open file keeps its own values.
            SetPrimaryKeyFieldCount(uwPrimaryKeyFields);
            // An empty data file starts with CR LF lines.
            m_eolType = TXD_EOL_CRLF;
            if (bBuildEmptyIndexes)
                BuildEmptyIndexes(&dataName, pFields);
            ReplaceStructureFile(sData, [&](QmIniFile& iniFile) {
                QmFile::WriteStructure(&iniFile, pFields);
                WriteOwnKeys(iniFile, pFields);
                QmIniSection& section = *iniFile.GetSection(kFileInfo);
                section.SetString("FileName", dataName.GetCompleteFileName());
                // Overwrites what WriteOwnKeys just stored: when this object has a file open, that
                // was the open file's record length and not the new one's.
                section.SetInt("RecordLength", lRecordLength);
            });
        } catch (...) {
            SetPrimaryKeyFieldCount(uwKept);
            m_eolType = wKeptEOL;
            throw;
        }
        SetPrimaryKeyFieldCount(uwKept);
        m_eolType = wKeptEOL;
        if (QmIOInterface::Exists(sData))
            GenerateFileException("Data file \"%s\" already exists", kClass, sData,
                                  sData.GetCString());
        QmIO created(sData, QM_IO_WRITE | QM_IO_CREATE);
        created.Close();
    }
    QM_CATCH("Create()", kClass)
}

// The base class moves the files first; the structure is then opened under its new name, because
// its FileName key has to name the new data file.
void TXDFile::Rename(const char* sDestination, const char* sSource, const char*)
{
    QM_TRY
    {
        // The BLOB and index files go with the data; the password is no hindrance here.
        QmFile::Rename(sDestination, sSource, nullptr);
        QmFileName dataName(sDestination);
        dataName.SetExtension(GetTypeExtension());
        QmIniFile iniFile(TXDWithExtension(sDestination, QM_STRUCTURE_FILE_EXTENSION), true, true,
                          kStructureFlags);
        iniFile.GetSection(kFileInfo)->SetString("FileName", dataName.GetCompleteFileName());
        iniFile.Write(true, kStructureFlags);
    }
    QM_CATCH("RenameFile()", kClass)
}

// A file that is already scrambled goes from the old password to the new one in a single pass. The
// length test matters because LineLengthFromStructure is used at the next open: if the data has
// lines of 11 bytes where the structure gives 10 + 2 = 12, every record after the first would be
// unscrambled from the wrong place.
void TXDFile::QmEncrypt(const char* sNewPassword)
{
    QM_TRY
    {
        if (!sNewPassword || !*sNewPassword)
            GenerateException("A file cannot be scrambled with an empty password", kClass);
        // A scrambled file is read back with the line length its structure gives.
        if (m_lineLength != m_recordLength + TXDRec::EOLBytes(m_eolType))
            GenerateFileException("The lines of %s are %ld bytes long, but its structure gives "
                                  "%ld",
                                  kClass, GetFileName(), GetFileName(),
                                  static_cast<long>(m_lineLength),
                                  static_cast<long>(m_recordLength + TXDRec::EOLBytes(m_eolType)));
        RewriteLines(GetPassword(), sNewPassword);
    }
    QM_CATCH("QmEncrypt()", kClass)
}

// A null password counts as an empty one. A file that is not scrambled is left alone when the
// passwords match, without being rewritten.
void TXDFile::QmDecrypt(const char* sPassword)
{
    QM_TRY
    {
        // Checked before anything is written.
        if (std::strcmp(sPassword ? sPassword : "", GetPassword()) != 0)
            GenerateException("Invalid password modification attempted.", kClass);
        if (*GetPassword() == '\0')
            return;
        RewriteLines(GetPassword(), nullptr);
    }
    QM_CATCH("QmDecrypt()", kClass)
}

// Both passwords and the file name are copied at the start, since callers pass the object's own
// password as sOld and the object is changed and opened again further down. The reopen flags leave
// out creating and truncating, which would empty the data just written.
void TXDFile::RewriteLines(const char* sOld, const char* sNew)
{
    QM_TRY
    {
        if (!m_data.GetIsOpen())
            GenerateException("TXD file is not open", kClass);
        const QmString sOldKey(sOld ? sOld : "");
        const QmString sNewKey(sNew ? sNew : "");
        const QmString sData(GetFileName());
        const int iReopenFlags = (m_data.GetOpenFlags() | QM_IO_READ) &
                                 ~(QM_IO_CREATE | QM_IO_TRUNCATE | QM_IO_APPEND | QM_IO_TEXT);
        Flush();
        // The new lines go to a file beside the data, so that it can replace the data in one
        // step; until then the data is untouched, and a failure deletes the new file.
        QmFileName location(sData);
        QmString sTemp;
        QmIOInterface::GetTempFileName(sTemp, location.GetLocation(), "txd");
        try {
            // Create and truncate act on the temporary file; the data file stays open in m_data
            // and is read line by line.
            QmIO out(sTemp, QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE | QM_IO_TRUNCATE);
            std::vector<char> line(static_cast<std::size_t>(std::max<QmLong>(m_lineLength, 1)));
            for (QmLong i = 1; i <= m_recordCount; ++i) {
                m_data.Seek(LineOffset(i), 0);
                m_data.Read(line.data(), m_lineLength, true);
                // An empty key means plain lines, so its step is skipped: scrambling a plain file
                // runs just the second step, unscrambling just the first, and a change of password
                // both. The old key must come off before the new one goes on.
                if (!sOldKey.IsEmpty())
                    TXDRec::UnscrambleLine(line.data(), m_lineLength, sOldKey);
                if (!sNewKey.IsEmpty())
                    TXDRec::ScrambleLine(line.data(), m_lineLength, sNewKey);
                out.Write(line.data(), m_lineLength);
            }
            std::fill(line.begin(), line.end(), '\0');
            out.Flush();
            out.Close();
        } catch (...) {
            try {
                // A failure to delete the temporary file is swallowed, so that the caller gets the
                // error that stopped the rewrite.
                QmIOInterface::Delete(sTemp);
            } catch (...) {
            }
            throw;
        }
        // On failure this deletes the new file and leaves the data as it was.
        QmSafeReplace(sTemp, sData);
        try {
            // The structure must be written with the new password before the file is opened again:
            // ReadStructure refuses a password when the Password key is empty.
            SetPassword(sOldKey, sNewKey);
            WriteStructure(nullptr, nullptr);
            Open(sData, iReopenFlags, sNewKey, nullptr, nullptr);
        } catch (...) {
            // The object still holds the replaced data; it must not be used any further.
            try {
                // An error from Close is dropped in favour of the one already under way.
                Close();
            } catch (...) {
            }
            throw;
        }
    }
    QM_CATCH("RewriteLines()", kClass)
}
