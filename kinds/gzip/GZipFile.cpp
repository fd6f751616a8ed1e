/*
 * Handles a file of equal-length text lines held in a gzip stream through zlib, strictly in one
 * direction: an open file is either read from record 1 onward or written by appending. Opening
 * loads the structure settings first, then opens the stream and settles line length, end of line
 * and record count, which the record methods rely on. Reading measures these from the data itself,
 * while writing derives them from the structure. GotoRecord and DataAppend both test the stream
 * and the mode before they touch zlib. CloseStream is the one place where the main stream is
 * released, whether by Close, a failed Open or the destructor; short-lived probe streams look at
 * the data without moving it.
 */
#include "kinds/gzip/GZipFile.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/QmException.h"
#include "foundation/QmFileName.h"
#include "foundation/QmIniFile.h"
#include "foundation/QmIniSection.h"
#include "foundation/io/QmCoding.h"
#include "foundation/io/QmIO.h"
#include "foundation/io/QmIOInterface.h"
#include "kinds/gzip/GZipFileType.h"
#include "kinds/gzip/GZipRec.h"
#include "kinds/txd/TXDRec.h"
#include "kinds/txd/TXDStructure.h"
#include "records/QmFieldType.h"

namespace {

const char* const kClass = "GZipFile";
// The class name reported by Create, PackFields and the missing end-of-line error, so a caller
// that tests the class of an exception sees a different name there than from the other methods.
const char* const kTXDClass = "TXDFile";
const char* const kFileInfo = "FileInfo";
constexpr int kStructureFlags = QM_IO_READ | QM_IO_SHARE_READ | QM_IO_SHARE_WRITE;
constexpr QmLong kMaxRecordLength = 32767;
// zlib's buffer for the compressed side of the stream.
constexpr unsigned kStreamBuffer = 65536;
// The trailer holds the uncompressed length in 32 bits.
constexpr QmInt64 kLargestUncompressed = 0xFFFFFFFFLL;

// A gzip stream opened apart from the file's own, closed when it goes.
class ProbeStream {
public:
    // gzopen gives null when the file cannot be opened, and nothing is raised here, so each user
    // has to test Get() before reading.
    explicit ProbeStream(const char* sName) : m_stream(gzopen(sName, "rb")) {}
    ~ProbeStream()
    {
        if (m_stream)
            gzclose(m_stream);
    }
    // A copy would hold the same stream, and the second destructor would close it again.
    ProbeStream(const ProbeStream&) = delete;
    ProbeStream& operator=(const ProbeStream&) = delete;
    gzFile Get() const { return m_stream; }

private:
    gzFile m_stream;
};

// Whether the file holds any uncompressed byte. The stream itself is asked rather than the
// trailer, which holds the length modulo 2^32 and only that of the last gzip member; a file that
// cannot be read, or is no gzip file at all, counts as holding data.
bool HoldsData(const char* sName)
{
    // gzread gives 1 when a byte is there, 0 at the end of an empty stream and -1 on an error.
    // Comparing with 0 puts the error on the side of "holds data", so OpenForWriting refuses such
    // a file instead of emptying it. A missing file and one of zero bytes count as empty.
    QM_TRY
    {
        if (!QmIOInterface::Exists(sName) || QmIOInterface::GetFileSize(sName) == 0)
            return false;
        ProbeStream probe(sName);
        char c = '\0';
        return !probe.Get() || gzread(probe.Get(), &c, 1) != 0;
    }
    QM_CATCH("HoldsData()", kClass)
}

// Whether a line of the type ends at pEnd.
bool EndsWithEOL(const char* pEnd, QmShort wEOLType)
{
    // pEnd points one past the line's last byte, and up to two bytes before it are read, so the
    // caller must have a line at least as long as its end of line. An unknown type matches
    // nothing.
    switch (wEOLType) {
    case TXD_EOL_CR:
        return pEnd[-1] == '\r';
    case TXD_EOL_LF:
        return pEnd[-1] == '\n';
    case TXD_EOL_CRLF:
        return pEnd[-2] == '\r' && pEnd[-1] == '\n';
    default:
        return false;
    }
}

}  // namespace

// Setting the mode first lets GetMode answer "rb" on an object that has opened nothing. When Open
// raises here the destructor does not run, so the stream has to be released by the catch block
// inside Open.
GZipFile::GZipFile(const char* sName, int iOpenFlags, const char* sPassword,
                   const char* sAlternateStructure)
{
    QM_TRY
    {
        m_mode = "rb";
        if (sName)
            Open(sName, iOpenFlags, sPassword, sAlternateStructure, nullptr);
    }
    QM_CATCH("Constructor", kClass)
}

GZipFile::~GZipFile()
{
    EndLife();
    // Does nothing when the stream is already closed. The result is dropped here, whereas Close
    // raises a failed final write, so a writer who must know that the last lines arrived has to
    // call Close.
    CloseStream();
}

const QmFileType& GZipFile::GetFileKind() const
{
    return theGZipFileType();
}

// ---- The data file's size and first line ----

QmULong GZipFile::ReadUncompressedSize(const char* sName)
{
    // Works on the raw compressed file, not through zlib. The last four bytes are decoded as a
    // little-endian number: 78 00 00 00 in hexadecimal gives 120 uncompressed bytes. A file of
    // four bytes or fewer has no room for a trailer after its start and is refused.
    QM_TRY
    {
        QmIO file(sName, QM_IO_READ);
        unsigned char id[2] = {0, 0};
        file.Read(id, 2, false);
        if (id[0] != 0x1F || id[1] != 0x8B)
            GenerateException("Expected ID characters 0x1F and 0x8B at start of file, but found "
                              "0x%02X and 0x%02X",
                              kClass, id[0], id[1]);
        const QmLong lTrailer = file.GetFileSize() - 4;
        if (lTrailer < 1)
            GenerateException("Error finding end of gzip file", kClass);
        file.Seek(lTrailer, 0);
        unsigned char size[4] = {0, 0, 0, 0};
        if (file.Read(size, 4, false) != 4)
            GenerateException("Error reading size of gzip file", kClass);
        return DecodeFixed32(size);
    }
    QM_CATCH("ReadUncompressedSize()", kClass)
}

// Rounds up only when one or two bytes are lacking at the end. With lines of 12 bytes, 120 bytes
// give (120 + 2) / 12 = 10, and 118 bytes also give 10, which OpenForReading then refuses because
// 118 is less than 10 x 12. With lines of 2 bytes just 1 is added, so 4 bytes give 5 / 2 = 2 and
// not 3. The sum is made in 64 bits so that a length near 2^32 cannot wrap.
QmLong GZipFile::ReadNumberOfRecords(QmULong ulSize) const
{
    QM_TRY
    {
        if (m_lineLength <= 0)
            return 0;
        // A last line short of its end-of-line bytes is counted, so that Open refuses it; with
        // lines of two bytes only one can be missing, or every file would count one line too many.
        const QmInt64 lCount =
            (QmInt64(ulSize) + std::min<QmLong>(2, m_lineLength - 1)) / m_lineLength;
        if (lCount > 0x7FFFFFFF)
            GenerateFileException("gZip file \"%s\" holds more lines than can be numbered", kClass,
                                  GetFileName(), GetFileName());
        return static_cast<QmLong>(lCount);
    }
    QM_CATCH("ReadNumberOfRecords()", kClass)
}

void GZipFile::CalculateEOLAndLineLengthFromData()
{
    // Reads at most the record length plus two bytes, enough for a full record and a CR LF,
    // through a stream of its own so that m_stream stays at its start. The buffer has one extra
    // zero byte, which lets strlen stop inside it.
    QM_TRY
    {
        ProbeStream probe(GetFileName());
        if (!probe.Get())
            GenerateFileException("Unable to open \"%s\" for reading", kClass, GetFileName(),
                                  GetFileName());
        const QmULong ulSize = ReadUncompressedSize(GetFileName());
        if (ulSize == 0) {
            // With no data there is nothing to measure, so CR LF is assumed, as OpenForWriting
            // does for an unknown type. The line length must still be above 0 and match the
            // records GetNewRecord makes.
            m_eolType = TXD_EOL_CRLF;
            m_lineLength = m_recordLength + 2;
            return;
        }
        const QmLong lCount =
            static_cast<QmLong>(std::min<QmInt64>(QmInt64(m_recordLength) + 2, ulSize));
        std::vector<char> bytes(static_cast<std::size_t>(lCount) + 1, '\0');
        if (gzread(probe.Get(), bytes.data(), static_cast<unsigned>(lCount)) != lCount)
            GenerateFileException("GZIPEOF: Unexpected EOF in \"%s\"", kClass, GetFileName(),
                                  GetFileName());
        const std::size_t text = std::strlen(bytes.data());
        const char* pCR = static_cast<const char*>(std::memchr(bytes.data(), '\r', text));
        const char* pLF = static_cast<const char*>(std::memchr(bytes.data(), '\n', text));
        if (pCR) {
            // The position of the first CR is also the number of bytes before the end of line. For
            // ten characters followed by CR LF, c is 10 and the line is 12 bytes long; with a CR
            // alone it is 11.
            const QmLong c = static_cast<QmLong>(pCR - bytes.data());
            // Only an LF directly after the CR makes the pair; an LF further on belongs to later
            // data and the type stays CR.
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
            // Reached also when a NUL byte comes before the first CR or LF, since the search
            // covers only the text up to the first NUL.
            GenerateLRECLException("EOL indicator (CR or LF) not found at end of first record.",
                                   kTXDClass, GetFileName(), m_recordLength);
        }
    }
    QM_CATCH("CalculateEOLAndLineLengthFromData()", kClass)
}

// ---- Opening and closing ----

void GZipFile::Open(const char* sName, int iOpenFlags, const char* sPassword,
                    const char* sAlternateStructure, QmIniFile* pIniFile)
{
    // The order matters: OpenSetup has to supply the fields and record length before the BLOB test
    // and the range check, and both come before the stream is opened. The range check therefore
    // stops a bad structure before a file opened for writing is emptied.
    QM_TRY
    {
        InstallPassword(sPassword);
        OpenSetup(sName, iOpenFlags, sAlternateStructure, pIniFile);
        const int iFlags = iOpenFlags & ~QM_IO_TEXT;
        if (TXDHasBlobField(GetFields()))
            OpenBlobFile(GetFileName(), iFlags);
        // A line must hold its record bytes; zlib is never asked for a negative count.
        if (m_recordLength < 1 || m_recordLength > kMaxRecordLength)
            GenerateException("Record length (value=%d) is out of range [1..%d]", kClass,
                              static_cast<int>(m_recordLength), static_cast<int>(kMaxRecordLength));
        try {
            if (iFlags & QM_IO_WRITE)
                OpenForWriting(iFlags);
            else
                OpenForReading();
            if (!m_stream)
                GenerateFileException("Unknown failure in opening \"%s\"", kClass, GetFileName(),
                                      GetFileName());
            // Both positions start at 0, meaning no record yet, so GotoRecord accepts only record
            // 1 first and needs no rewind for it.
            m_lastRecordRead = 0;
            m_currentRecord = 0;
            OpenFinish();
        } catch (...) {
            // A failure after gzopen would otherwise leave an open stream and a count behind in an
            // object whose Open has failed. The exception then goes on to the caller.
            CloseStream();
            m_recordCount = 0;
            throw;
        }
    }
    QM_CATCH("Open()", kClass)
}

// HoldsData must run before gzopen, because mode "wb" empties the file as it opens it. gzbuffer
// has to come before the first write, as zlib accepts a buffer size only until then. The count
// restarts at 0 whatever the structure file said, and a record length of 10 with CR LF gives lines
// of 12 bytes.
void GZipFile::OpenForWriting(int iFlags)
{
    QM_TRY
    {
        const char* sName = GetFileName();
        // Writing empties the file; records in it go only when that was asked for.
        if (!(iFlags & QM_IO_TRUNCATE) && HoldsData(sName))
            GenerateFileException("gZip file \"%s\" holds records; opening it for writing would "
                                  "empty it unless truncation is asked for",
                                  kClass, sName, sName);
        m_stream = gzopen(sName, "wb");
        if (!m_stream)
            GenerateFileException("Unable to open \"%s\" for writing", kClass, sName, sName);
        gzbuffer(m_stream, kStreamBuffer);
        m_mode = "wb";
        m_recordCount = 0;
        if (m_eolType != TXD_EOL_CR && m_eolType != TXD_EOL_LF && m_eolType != TXD_EOL_CRLF)
            m_eolType = TXD_EOL_CRLF;
        m_lineLength = m_recordLength + TXDRec::EOLBytes(m_eolType);
    }
    QM_CATCH("OpenForWriting()", kClass)
}

// Each step feeds the next: the line length is needed to count the records, and the count tells
// CheckLeadingLines how many lines to read. That check moves m_stream, hence the rewind before the
// first GotoRecord. The count from the data replaces the one ReadStructure took from the structure
// file.
void GZipFile::OpenForReading()
{
    QM_TRY
    {
        const char* sName = GetFileName();
        m_stream = gzopen(sName, "rb");
        if (!m_stream)
            GenerateFileException("Unable to open \"%s\" for reading", kClass, sName, sName);
        gzbuffer(m_stream, kStreamBuffer);
        m_mode = "rb";
        CalculateEOLAndLineLengthFromData();
        const QmULong ulSize = ReadUncompressedSize(sName);
        m_recordCount = ReadNumberOfRecords(ulSize);
        CheckLeadingLines();
        // Reading starts over at record 1.
        if (gzrewind(m_stream) != 0)
            GenerateFileException("Unable to open \"%s\" for reading", kClass, sName, sName);
        if (QmInt64(ulSize) < QmInt64(m_recordCount) * m_lineLength)
            GenerateException("The end-of-line indicator is missing from the last record.", kClass);
    }
    QM_CATCH("OpenForReading()", kClass)
}

// Reads one or two whole lines from m_stream, which must stand at its start. The first line was
// already measured, so only the second is examined: with lines of 12 bytes its first 10 may hold
// no CR or LF, and its end must match the type found in the first. A wrong line length shows up
// here because the second line would then start at the wrong byte. With one record the read merely
// proves that the line can be unpacked.
void GZipFile::CheckLeadingLines()
{
    QM_TRY
    {
        const QmLong lLines = std::min<QmLong>(m_recordCount, 2);
        if (lLines < 1)
            return;
        const QmLong lLine = m_lineLength;
        std::vector<char> bytes(static_cast<std::size_t>(lLines * lLine));
        const int iWant = static_cast<int>(bytes.size());
        if (gzread(m_stream, bytes.data(), static_cast<unsigned>(iWant)) != iWant)
            GenerateFileException("GZIPEOF: Unexpected EOF in \"%s\"", kClass, GetFileName(),
                                  GetFileName());
        if (lLines < 2)
            return;
        const char* pSecond = bytes.data() + lLine;
        const QmLong lInside = std::max<QmLong>(lLine - 2, 0);
        if (std::memchr(pSecond, '\r', static_cast<std::size_t>(lInside)) ||
            std::memchr(pSecond, '\n', static_cast<std::size_t>(lInside))) {
            // The number in the message is the count of bytes searched, 10 for a line of 12.
            QmString sMessage("CR or LF found in first ");
            sMessage.Append(static_cast<long>(lInside));
            sMessage.Append(" characters of second record.");
            GenerateLRECLException(sMessage, kClass, GetFileName(), lLine);
        }
        if (!EndsWithEOL(pSecond + lLine, m_eolType))
            GenerateLRECLException("Invalid line length in second record.", kClass, GetFileName(),
                                   lLine);
    }
    QM_CATCH("CheckLeadingLines()", kClass)
}

int GZipFile::CloseStream() noexcept
{
    // The member is cleared before gzclose frees the stream, so a second call finds null and
    // returns Z_OK instead of closing it twice.
    gzFile pStream = m_stream;
    m_stream = nullptr;
    return pStream ? gzclose(pStream) : Z_OK;
}

// The name and the written state are noted first, because CloseStream clears m_stream and the
// message is built after QmFile::Close. The error waits until the counts are reset and the base
// part is closed, so the object ends up closed even when this raises.
void GZipFile::Close()
{
    QM_TRY
    {
        const QmString sName(GetFileName());
        const bool bWritten = m_stream && m_mode == "wb";
        const int iClosed = CloseStream();
        m_currentRecord = 0;
        m_recordCount = 0;
        m_lastRecordRead = 0;
        QmFile::Close();
        // A written stream's last bytes reach the file only now.
        if (bWritten && iClosed != Z_OK)
            GenerateFileException("Unable to close \"%s\"; its last records may be lost", kClass,
                                  sName, sName.GetCString());
    }
    QM_CATCH("Close()", kClass)
}

// ---- Records ----

QmFileRecord* GZipFile::GetNewRecord()
{
    // Line length and end of line are the ones set by the last opening. GotoRecord compares both,
    // so a record kept from an earlier file may be refused after another one is opened.
    QM_TRY
    {
        auto* pRecord = new GZipRec(&GetFields(), m_lineLength, m_eolType);
        pRecord->Clear();
        return pRecord;
    }
    QM_CATCH("GetNewRecord()", kClass)
}

// A null pRecord means the current record. The record must have the file's own line length and end
// of line, since its line is filled straight from the stream. After record 3 only 4 or 1 is
// accepted, 1 by rewinding. After a read that broke off inside a line m_lastRecordRead is -1;
// record 0 would then equal -1 + 1, but the test for numbers below 1 bars it, which leaves record
// 1 alone.
void GZipFile::GotoRecord(QmLong lRecord, QmFileRecord* pRecord)
{
    QM_TRY
    {
        QmFileRecord* pTarget = pRecord ? pRecord : GetCurrentRecord();
        auto* pLine = dynamic_cast<GZipRec*>(pTarget);
        if (!pLine)
            GenerateException("'pRecordBuffer' doesn't point to a record of type GZipRec.", kClass);
        if (!m_stream)
            GenerateFileException("gZip file \"%s\" is not open", kClass, GetFileName(),
                                  GetFileName());
        // Restarting a written stream would empty the file.
        if (m_mode == "wb")
            GenerateFileException("Records of gZip file \"%s\" cannot be read while it is open "
                                  "for writing",
                                  kClass, GetFileName(), GetFileName());
        if (pLine->GetLineLength() != m_lineLength || pLine->GetEOLType() != m_eolType)
            GenerateException("The record's line of %ld bytes does not fit the lines of %ld bytes "
                              "of the gZip file",
                              kClass, static_cast<long>(pLine->GetLineLength()),
                              static_cast<long>(m_lineLength));
        if (lRecord < 1 || (lRecord != 1 && lRecord != m_lastRecordRead + 1))
            GenerateException("Non-sequential access attempted in gZip file", kClass);
        if (lRecord == 1 && m_lastRecordRead != 0) {
            if (gzrewind(m_stream) != 0)
                GenerateFileException("Unable to open \"%s\" for reading", kClass, GetFileName(),
                                      GetFileName());
            // Set before the read, so that if it fails without taking any byte, record 1 is still
            // the next one allowed.
            m_lastRecordRead = 0;
        }
        const z_off_t lBefore = gztell(m_stream);
        try {
            // The positions change only after this returns. If it raises with the stream unmoved,
            // m_lastRecordRead is kept and the same record may be asked for again.
            pLine->ReadZipRecord(m_stream);
        } catch (...) {
            // A read that took part of a line leaves the stream between lines.
            if (gztell(m_stream) != lBefore)
                m_lastRecordRead = -1;
            throw;
        }
        m_lastRecordRead = lRecord;
        m_currentRecord = lRecord;
    }
    QM_CATCH("GotoRecord()", kClass)
}

// The size limit keeps the length within the trailer's 32 bits, from which the record count is
// worked out on the next opening. With lines of 12 bytes, record 357913941 ends at 4294967292 and
// is accepted; the one after it is refused. The counts grow only after the write returns, so an
// append that raises is not counted.
QmLong GZipFile::DataAppend(const QmFileRecord& record)
{
    QM_TRY
    {
        if (!m_stream || m_mode != "wb")
            GenerateFileException("gZip file \"%s\" is not open for writing", kClass, GetFileName(),
                                  GetFileName());
        if ((QmInt64(m_recordCount) + 1) * m_lineLength > kLargestUncompressed)
            GenerateFileException("gZip file \"%s\" cannot hold more than 4294967295 bytes of "
                                  "lines",
                                  kClass, GetFileName(), GetFileName());
        const auto* pLine = dynamic_cast<const TXDRec*>(&record);
        if (pLine && pLine->GetFields() == &GetFields() && pLine->GetLineLength() == m_lineLength &&
            pLine->GetEOLType() == m_eolType) {
            // The line is written as it stands, which is right only because the record shares this
            // very field list, line length and end of line; equal fields in another list do not
            // qualify.
            GZipRec::WriteZipLine(m_stream, *pLine);
        } else {
            // A record of another layout is carried over field by field into a temporary line of
            // this file, which the holder frees even when loading or writing raises.
            std::unique_ptr<GZipRec> holder(static_cast<GZipRec*>(GetNewRecord()));
            holder->LoadFieldsFrom(record);
            holder->WriteZipRecord(m_stream);
        }
        ++m_recordCount;
        m_currentRecord = m_recordCount;
        return m_recordCount;
    }
    QM_CATCH("DataAppend()", kClass)
}

void GZipFile::DataDelete(QmLong, QmFileRecord*)
{
    QM_TRY
    {
        GenerateException("GZipFiles do not support record deletion", kClass);
    }
    QM_CATCH("DataDelete()", kClass)
}

QmLong GZipFile::DataModify(QmLong, const QmFileRecord&, QmFileRecord*)
{
    QM_TRY
    {
        GenerateException("GZipFiles do not support record modification", kClass);
    }
    QM_CATCH("DataModify()", kClass)
}

// Lengths of 5, 3 and 4 give offsets 0, 5 and 8. The offset is tested before the cast to 16 bits,
// so a field may start at 65535, while one that would start at 65536 raises instead of wrapping to
// 0. Null entries take no room.
void GZipFile::PackFields(QmFieldList& fields)
{
    QM_TRY
    {
        QmULong ulOffset = 0;
        for (QmField* pField : fields) {
            if (!pField)
                continue;
            if (ulOffset > 0xFFFF)
                GenerateException("Fields of %lu bytes do not fit a TXD record", kTXDClass,
                                  static_cast<unsigned long>(ulOffset));
            pField->SetByteOffset(static_cast<QmUShort>(ulOffset));
            ulOffset += pField->GetLength();
        }
    }
    QM_CATCH("PackFields()", kTXDClass)
}

// The result is true or an exception, never false.
bool GZipFile::TryLock(int iLockFlags)
{
    QM_TRY
    {
        QmFile::Lock(iLockFlags);
        return true;
    }
    QM_CATCH("TryLock()", kClass)
}

// ---- Streams ----

void GZipFile::Read(QmInputStreamInterface&)
{
    QM_TRY
    {
        GenerateNotImplementedError("GZipFile is not streamable", kClass);
    }
    QM_CATCH("Read()", kClass)
}

void GZipFile::Write(QmOutputStreamInterface&) const
{
    QM_TRY
    {
        GenerateNotImplementedError("GZipFile is not streamable", kClass);
    }
    QM_CATCH("Write()", kClass)
}

// ---- Structure file ----

void GZipFile::ReadStructure(QmIniFile* pIniFile)
{
    // Without an ini file the method fetches the one belonging to the data file and calls itself
    // with it. The base part is read first because TXDApplyStartingCol changes the offsets of the
    // fields it loads. A RecordLength left at the default 0 is not refused here but by the range
    // check in Open.
    QM_TRY
    {
        if (!pIniFile) {
            std::unique_ptr<QmIniFile> pOwn = GetIniFile(GetFileName());
            ReadStructure(pOwn.get());
            return;
        }
        QmFile::ReadStructure(pIniFile);
        QmIniSection& section = *pIniFile->GetSection(kFileInfo);
        m_numberOfFields = static_cast<QmShort>(section.GetInt("NumberOfFields", 0));
        m_recordLength = section.GetInt("RecordLength", 0);
        m_recordCount = section.GetInt("NumberOfRecords", 0);
        TXDApplyStartingCol(GetFields(), section.GetInt("StartingCol", 0), kClass, GetFileName());
        m_eolType = TXDReadEOLType(section);
    }
    QM_CATCH("ReadStructure()", kClass)
}

// Null pFields means the file's own list. StartingCol is written as 0 because reading has already
// taken it off the offsets; writing the old value would shift the fields again at the next
// opening. The end of the last field stands in for the record length when none is set.
void GZipFile::WriteOwnKeys(QmIniFile& iniFile, QmFieldList* pFields)
{
    QM_TRY
    {
        QmFieldList& fields = pFields ? *pFields : GetFields();
        QmIniSection& section = *iniFile.GetSection(kFileInfo);
        section.SetInt("NumberOfFields", static_cast<QmInt>(fields.size()));
        section.SetInt("NumberOfRecords", m_recordCount);
        section.SetInt("StartingCol", 0);
        section.SetInt("RecordLength", m_recordLength >= 1 ? m_recordLength : TXDFieldsEnd(fields));
        TXDWriteEOLKeys(section, m_eolType);
    }
    QM_CATCH("WriteOwnKeys()", kClass)
}

// Given an ini file, the keys are put into it and it is written to disk only when it has a file
// name; otherwise the result stays in memory for the caller. In both branches the base part goes
// first and this kind's keys after it.
void GZipFile::WriteStructure(QmIniFile* pIniFile, QmFieldList* pFields)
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

// ---- Making and renaming ----

void GZipFile::Create(const char* sName, QmFieldList* pFields, QmUShort uwPrimaryKeyFields,
                      bool bBuildEmptyIndexes)
{
    QM_TRY
    {
        if (!sName || !*sName || !pFields)
            GenerateException("Invalid (null) parameter", kTXDClass);
        QmFileName dataName(sName);
        dataName.SetExtension(GZIP_FILE_EXTENSION);
        const QmString sData(dataName.GetFullPath());
        const QmString sStructure = TXDWithExtension(sName, QM_STRUCTURE_FILE_EXTENSION);
        if (QmIOInterface::Exists(sStructure))
            GenerateFileException("Header file \"%s\" already exists", kTXDClass, sStructure,
                                  sStructure.GetCString());
        const QmLong lRecordLength = TXDFieldsEnd(*pFields);
        const QmUShort uwKept = GetPrimaryKeyFieldCount();
        const QmShort wKeptEOL = m_eolType;
        const QmLong lKeptCount = m_recordCount;
        auto restore = [&] {
            // Run on success and on failure alike, so Create leaves these three members as they
            // were, even in an object that has another file open.
            SetPrimaryKeyFieldCount(uwKept);
            m_eolType = wKeptEOL;
            m_recordCount = lKeptCount;
        };
        try {
            // The new values go through the members because the methods that write the structure
            // read them from the object, not from parameters.
            SetPrimaryKeyFieldCount(uwPrimaryKeyFields);
            // A new file is written with CR LF lines.
            m_eolType = TXD_EOL_CRLF;
            m_recordCount = 0;
            if (bBuildEmptyIndexes)
                BuildEmptyIndexes(&dataName, pFields);
            ReplaceStructureFile(sData, [&](QmIniFile& iniFile) {
                QmFile::WriteStructure(&iniFile, pFields);
                WriteOwnKeys(iniFile, pFields);
                // WriteOwnKeys prefers the object's own m_recordLength. If that is 80 while the
                // new fields end at 30, it has just written 80, and these lines put 30 in its
                // place.
                QmIniSection& section = *iniFile.GetSection(kFileInfo);
                section.SetInt("NumberOfFields", static_cast<QmInt>(pFields->size()));
                section.SetInt("RecordLength", lRecordLength);
                section.SetInt("NumberOfRecords", 0);
            });
        } catch (...) {
            restore();
            throw;
        }
        restore();
        if (QmIOInterface::Exists(sData))
            GenerateFileException("Data file \"%s\" already exists", kTXDClass, sData,
                                  sData.GetCString());
        gzFile pCreated = gzopen(sData, "wb");
        if (!pCreated)
            GenerateFileException("Unable to create \"%s\"", kTXDClass, sData, sData.GetCString());
        if (gzclose(pCreated) != Z_OK)
            GenerateFileException("Unable to create \"%s\"", kTXDClass, sData, sData.GetCString());
    }
    QM_CATCH("Create()", kTXDClass)
}

void GZipFile::Rename(const char* sDestination, const char* sSource, const char*)
{
    QM_TRY
    {
        // The data (".gz"), structure, BLOB and index files; no password is applied here.
        QmFile::Rename(sDestination, sSource, nullptr);
    }
    QM_CATCH("RenameFile()", kClass)
}
