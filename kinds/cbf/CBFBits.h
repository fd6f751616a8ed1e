// The position of a bit string inside a CBF record: its first bit, counted over the whole record
// from 0 for the most significant bit of the record's first byte (so bit b lies in byte b / 8),
// and its width. A string never crosses a 16-bit word. A CBF file keeps its user bit fields (bit
// strings that belong to no field) as a vector of these; the library stores their positions in
// the structure file but never reads or writes their values. A plain value.
#pragma once

#include "foundation/QmTypes.h"

class CBFBits {
public:
    CBFBits() = default;
    ~CBFBits() = default;

    QmULong GetStartingBit() const { return m_startingBit; }
    QmULong GetNumberOfBits() const { return m_numberOfBits; }
    // Refuses a string whose first and last bit lie in different 16-bit words ("Bit string of
    // length %u at offset %u would cross a %u-bit boundary", class "CBFBits"); a width of 0 has
    // no last bit and is refused the same way.
    void SetPosition(QmULong ulNumberOfBits, QmULong ulStartingBit);

private:
    QmULong m_startingBit = 0;
    QmULong m_numberOfBits = 1;
};
