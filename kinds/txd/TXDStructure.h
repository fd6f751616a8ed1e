// The structure-file keys and field-list sums shared by the line-based kinds (TXD and its
// compressed sibling GZip). Free functions over the caller's section and fields; they own
// nothing. Errors are raised under the caller's class name.
#pragma once

#include "foundation/QmString.h"
#include "foundation/QmTypes.h"
#include "records/QmField.h"

class QmIniSection;

// sName with its extension replaced by sExtension, as a full path.
QmString TXDWithExtension(const char* sName, const char* sExtension);
// The largest byte offset + length over the fields, in 32-bit arithmetic.
QmLong TXDFieldsEnd(const QmFieldList& fields);
bool TXDHasBlobField(const QmFieldList& fields);
// Moves every field's byte offset back by a non-zero "StartingCol"; an offset that would leave
// 0..65535 is refused, naming sFileName.
void TXDApplyStartingCol(QmFieldList& fields, QmInt iStartingCol, const char* sClass,
                         const char* sFileName);
// The end-of-line type kept as "Use CR" / "Use LF" (Y or N); an unknown type writes neither.
QmShort TXDReadEOLType(QmIniSection& section);
void TXDWriteEOLKeys(QmIniSection& section, QmShort wEOLType);
