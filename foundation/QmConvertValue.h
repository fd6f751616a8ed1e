// Conversion of texts to numbers and truth values, always in the "C" conventions whatever the
// user's locale. Integer texts are an optional sign and decimal digits only; decimal texts are
// what a plain decimal reader takes (no "inf", "nan" or hexadecimal forms). A conversion stores
// its value only on success and otherwise raises QmMalformedDataException with the letter of the
// type it wanted (N double, W unsigned long, I long, U unsigned short, S short, L bool) and the text.
#pragma once

#include "foundation/QmTypes.h"

// An empty text gives 0. Refused: trailing characters (blanks included), and with
// leadingBlanksAllowed clear a first space or tab; other leading white space is skipped.
void QmConvertValue(double& value, const char* text, bool leadingBlanksAllowed);
// Integer texts: with leadingBlanksAllowed, leading spaces, tabs, CRs and LFs are skipped; then
// an optional sign ('+' only for the unsigned types) and digits. An empty rest gives 0.
void QmConvertValue(QmULong& value, const char* text, bool leadingBlanksAllowed);
void QmConvertValue(QmLong& value, const char* text, bool leadingBlanksAllowed);
// The same reading as QmConvertValue of a QmLong, without raising: false, and value unchanged,
// where that would raise. For callers on a data path, where texts that are no number are common.
bool QmTryConvertValue(QmLong& value, const char* text, bool leadingBlanksAllowed);
void QmConvertValue(QmUShort& value, const char* text, bool leadingBlanksAllowed);
void QmConvertValue(QmShort& value, const char* text, bool leadingBlanksAllowed);
// True for "1", "Y", "YES", "T" or "TRUE" in any case after leading spaces, tabs, CRs and LFs;
// anything else is false. Raises only for a first space or tab when leadingBlanksAllowed is clear.
void QmConvertValue(bool& value, const char* text, bool leadingBlanksAllowed);

bool IsSignedIntegerText(const char* text, bool leadingBlanksAllowed);
bool IsUnsignedIntegerText(const char* text, bool leadingBlanksAllowed);
// True for '0' to '9' and also for NUL, so a scan may run onto the terminator.
bool IsDigitChar(char c);

// Raises QmMalformedDataException at alarm level 0: the message formatted from format and the
// arguments after className, the source class className, the type letter and a copy of text.
[[noreturn]] void GenerateMalformedDataException(const char* format, char typeLetter,
                                                 const char* text, const char* className, ...)
    __attribute__((format(printf, 1, 5)));
