// The stream forms of QmString and QmVector<QmLong>, written and read through the typed stream
// routines (little-endian).
//
// QmString: a counted text, an Int n = length + 1, then the text and its NUL.
// QmVector<QmLong> (WriteAsArray writes version 400): header tag 0, version 400 (Int, Short), the
// element width 4 (Short), 128 (Long), the byte count = count x 4 (Long), the count (Long), the
// base index (Long), then the elements (Long each). Read also takes version 530: header, count,
// base index, elements. A version-400 reader skips what the byte count holds beyond the elements.
#pragma once

#include "foundation/QmString.h"
#include "foundation/QmVector.h"

template <>
void QmVector<QmLong>::WriteAsArray(QmIO& out) const;
template <>
void QmVector<QmLong>::WriteAsArray(QmOutputStreamInterface& out) const;
template <>
void QmVector<QmLong>::Read(QmInputStreamInterface& in);
