// The record of the GZip file kind: a TXD line (kinds/txd/TXDRec.h) without a BLOB file, which
// travels through a gzip stream instead of a byte stream. Reading takes exactly one line's bytes
// from the stream; writing gives the line with its proper end-of-line bytes. The stream is the
// file's (kinds/gzip/GZipFile.h); the record never owns it. Failures raise QmException, class
// "GZipRec".
#pragma once

#include "foundation/QmTypes.h"
#include "kinds/txd/TXDRec.h"

// zlib's stream; only kinds/gzip/ sees zlib itself.
struct gzFile_s;

class GZipRec : public TXDRec {
public:
    GZipRec(QmFieldList* pFields, QmLong lLineLength, QmShort wEOLType);
    GZipRec(const GZipRec& other) = default;
    GZipRec& operator=(const GZipRec& other) = default;
    ~GZipRec() override;

    // The next line-length bytes of the stream into the line. The end of the stream raises
    // "GZIPEOF: End of file encountered", a damaged stream "Error reading gZip stream: %s"; after
    // either the record is blank.
    void ReadZipRecord(gzFile_s* pStream);
    // The line to the stream; a failed write raises "Error writing gZip stream: %s".
    void WriteZipRecord(gzFile_s* pStream) const;
    // Any TXD line to the stream, with the end-of-line bytes of its type.
    static void WriteZipLine(gzFile_s* pStream, const TXDRec& line);
};
