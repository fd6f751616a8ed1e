// Text of doubles in the "C" conventions, whatever locale the process runs under: the decimal
// point is always '.', there are no digit groups, and rounding is that of printf's "%.*f" (the
// exact binary value rounded to the nearest, ties to even). The user's locale (which a GUI run
// time sets for the whole process) never changes a stored or displayed number.
//
// Infinities and NaNs give "inf", "-inf" and "nan" as printf gives them.
#pragma once

#include "foundation/QmTypes.h"

class QmString;

// The most decimals and the widest width the routines take; negative or larger values raise
// QmException "Decimals (value=%d) or width (value=%d) out of range".
constexpr int QM_NUMBER_TEXT_MAX_DECIMALS = 100;
constexpr int QM_NUMBER_TEXT_MAX_WIDTH = 1024;

// Writes value in fixed notation with the given decimals (0 gives no point), right-aligned in at
// least width characters padded with blanks, as "%*.*f" would in the "C" locale. The text and
// its NUL must fit size bytes; otherwise nothing is written and QmException "Number text needs
// %d bytes; the buffer holds %d" is raised. Returns the text's length.
QmULong QmFormatFixed(char* buffer, QmULong size, double value, int decimals, int width = 0);

// Appends the same text to out and returns out.
QmString& QmAppendFixed(QmString& out, double value, int decimals, int width = 0);
