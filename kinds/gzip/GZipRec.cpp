/*
 * Moves one fixed-length line between a record's own buffer and a gzip stream. Reading fills the
 * buffer in place and counts a short read as a failure, blanking the record before the exception
 * leaves; writing goes through one static routine that the member function shares with callers
 * holding another kind of line record.
 */
#include "kinds/gzip/GZipRec.h"

#include <zlib.h>

#include <algorithm>

#include "foundation/QmException.h"

namespace {

const char* const kClass = "GZipRec";

// zlib's text for the stream's last error.
const char* StreamError(gzFile pStream)
{
    int iCode = Z_OK;
    const char* sText = gzerror(pStream, &iCode);
    return sText && *sText ? sText : "unknown error";
}

}  // namespace

GZipRec::GZipRec(QmFieldList* pFields, QmLong lLineLength, QmShort wEOLType)
    : TXDRec(pFields, nullptr, lLineLength, wEOLType)
{}

GZipRec::~GZipRec() = default;

void GZipRec::ReadZipRecord(gzFile_s* pStream)
{
    QM_TRY
    {
        if (!pStream)
            GenerateException("Invalid (null) parameter", kClass);
        const QmLong lLength = GetLineLength();
        char* pLine = GetLineData();
        const int iRead = gzread(pStream, pLine, static_cast<unsigned>(lLength));
        if (iRead == lLength)
            return;
        // What came of a short line is no record.
        int iCode = Z_OK;
        gzerror(pStream, &iCode);
        char* pEnd = pLine + lLength;
        if (GetEOLType() == TXD_EOL_CRLF) {
            // A short read may leave part of a line behind, so the end-of-line bytes are set again
            // and Clear() follows before either exception is raised. Compressed data cut off in
            // the middle leaves a code other than Z_OK, which tells it from a stream that ended
            // properly.
            pEnd[-2] = '\r';
            pEnd[-1] = '\n';
        } else {
            pEnd[-1] = GetEOLType() == TXD_EOL_CR ? '\r' : '\n';
        }
        Clear();
        if (iRead >= 0 && iCode == Z_OK)
            GenerateException("GZIPEOF: End of file encountered", kClass);
        GenerateException("Error reading gZip stream: %s", kClass, StreamError(pStream));
    }
    QM_CATCH("ReadZipRecord()", kClass)
}

void GZipRec::WriteZipRecord(gzFile_s* pStream) const
{
    QM_TRY
    {
        WriteZipLine(pStream, *this);
    }
    QM_CATCH("WriteZipRecord()", kClass)
}

void GZipRec::WriteZipLine(gzFile_s* pStream, const TXDRec& line)
{
    QM_TRY
    {
        if (!pStream)
            GenerateException("Invalid (null) parameter", kClass);
        const QmShort wEOL = line.GetEOLType();
        const QmLong lLength = line.GetLineLength();
        const QmLong lRecord = line.GetRecordBytes();
        const char* pLine = line.GetLine();
        const char* pEOL = wEOL == TXD_EOL_CRLF ? "\r\n" : wEOL == TXD_EOL_CR ? "\r" : "\n";
        const QmLong lEOL = lLength - lRecord;
        // A line read with damaged end-of-line bytes goes out with proper ones.
        if (std::equal(pEOL, pEOL + lEOL, pLine + lRecord)) {
            // An 80-byte CRLF line has 78 record bytes; when bytes 78 and 79 are right, the 80
            // bytes go out in one call. Otherwise 78 bytes and then 2 from pEOL are written, and
            // the record's buffer stays as it was.
            if (gzwrite(pStream, pLine, static_cast<unsigned>(lLength)) != lLength)
                GenerateException("Error writing gZip stream: %s", kClass, StreamError(pStream));
            return;
        }
        if ((lRecord > 0 && gzwrite(pStream, pLine, static_cast<unsigned>(lRecord)) != lRecord) ||
            gzwrite(pStream, pEOL, static_cast<unsigned>(lEOL)) != lEOL)
            GenerateException("Error writing gZip stream: %s", kClass, StreamError(pStream));
    }
    QM_CATCH("WriteZipLine()", kClass)
}
