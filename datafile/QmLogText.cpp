/*
 * Writes and reads NUL-ended texts under one shared limit, so a text the writer accepts is never
 * too long for the reader.
 */
#include "datafile/QmLogText.h"

#include <cstring>
#include <string>

#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "foundation/io/QmStreamInterface.h"

// A null text is stored like an empty one, as a single NUL. The length is checked before the
// write, so a refused text puts nothing into the stream.
void WriteLogText(QmOutputStreamInterface& out, const char* sText, const char* className)
{
    QM_TRY
    {
        const char* sWritten = sText ? sText : "";
        const std::size_t length = std::strlen(sWritten);
        if (length > QM_LOG_TEXT_LIMIT)
            GenerateException("The text of a log record is %lu bytes long; at most %lu are stored",
                              className, static_cast<unsigned long>(length),
                              static_cast<unsigned long>(QM_LOG_TEXT_LIMIT));
        out.Write(sWritten, static_cast<QmLong>(length + 1));
    }
    QM_CATCH("WriteLogText()", className)
}

// The bytes gather in a local string and reach text only after the NUL is found, so a failed read
// leaves text as it was.
void ReadLogText(QmInputStreamInterface& in, QmString& text, const char* className)
{
    QM_TRY
    {
        std::string bytes;
        for (;;) {
            char c = 0;
            in.Read(&c, 1, true);
            if (c == '\0')
                break;
            // Tested after the NUL, so exactly 65535 bytes followed by their NUL still pass.
            if (bytes.size() >= QM_LOG_TEXT_LIMIT)
                GenerateException("A text of the log is longer than %lu bytes; the record is "
                                  "damaged",
                                  className, static_cast<unsigned long>(QM_LOG_TEXT_LIMIT));
            bytes.push_back(c);
        }
        text.Copy(bytes.c_str());
    }
    QM_CATCH("ReadLogText()", className)
}
