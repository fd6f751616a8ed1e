// The NUL-ended texts of the transaction log's records (a transaction's user text, a logged
// action's failure text): the text's bytes, then a NUL. A text is read byte by byte up to its
// NUL and never beyond QM_LOG_TEXT_LIMIT bytes, so a damaged record cannot make a reader take
// the rest of the file for one text.
#pragma once

#include "foundation/QmTypes.h"

class QmInputStreamInterface;
class QmOutputStreamInterface;
class QmString;

// The longest text a log record holds, NUL not counted.
constexpr QmULong QM_LOG_TEXT_LIMIT = 65535;

// Refuses a longer text with "The text of a log record is %lu bytes long; at most %lu are
// stored"; className names the record's class.
void WriteLogText(QmOutputStreamInterface& out, const char* sText, const char* className);
// A missing NUL within the limit raises "A text of the log is longer than %lu bytes; the record
// is damaged".
void ReadLogText(QmInputStreamInterface& in, QmString& text, const char* className);
