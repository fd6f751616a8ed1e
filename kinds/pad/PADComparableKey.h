// The comparable key of a PAD record image (PADComparableKey), worked out from the image's bytes
// where they lie, in a leaf or in a record: byte for byte what the record key that
// QmRecordKey::Extract makes over the key fields gives (SetValue of the fields, then
// GetComparableKey) once the image is in a record, without copying the image or going through the
// record's field accessors. The key is the parts of the key fields one after another (Alpha and
// Binary fields of one key run together as one consolidated part, as Extract does):
//   A the text up to its first NUL with the characters up to 0x20 cut off both ends, NUL-padded
//     to the field's length; Y the bytes; I the value XOR 0x80000000, W, U and S unsigned, D the
//     day number: big-endian; L 1 when not 0; N the double's bits, all inverted when its sign is
//     set, else with the sign set, big-endian. A blank field (its blank bit clear) gives the part
//     of its blank value: A and Y zeros, I, W, U, D, L 0, S 0x8000 (its 16 bits, keyed
//     unsigned), N that of -1e30.
// A stored day number that the date conversions do not carry back unchanged (0 in a field that is
// not blank, or past 9999-12-31) is left to the record's own road: Make and Compare answer false.
// The form is made for one layout (offsets, blank bits) and one key field list, and reads at
// those offsets only; the image must be of that layout.
#pragma once

#include <cstddef>
#include <vector>

#include "foundation/QmTypes.h"
#include "index/QmRecordKey.h"

class PADRecord;

class PADComparableKey {
public:
    // The key of the fields of the layout's record; a key field of a type that has no key kind
    // is refused as Extract refuses it.
    PADComparableKey(const PADRecord& layout, const QmFieldNumberList& keyFields);

    // K, the key's length in bytes.
    QmLong GetLength() const { return m_length; }
    // Writes the image's key (K bytes) into out; false, out undefined, when the image holds a
    // value left to the record's road.
    bool Make(const unsigned char* image, unsigned char* out) const;
    // The sign of memcmp (the image's key, key, K) into result; false as Make.
    bool Compare(const unsigned char* image, const unsigned char* key, int& result) const;
    // The first of count images, stride bytes apart from first and in key order, whose key is
    // not less than key: the place a binary search by Compare finds, into place. A key of one
    // field of at most 8 bytes that is not Alpha is taken as a number once, and each image's
    // part as a number in its order. false, place undefined, when an image met holds a value
    // left to the record's road.
    bool LowerBound(const unsigned char* first, QmLong count, std::size_t stride,
                    const unsigned char* key, QmLong& place) const;
    // Asks for the bytes that the first three steps of LowerBound over count images read, so
    // that a run not in the caches is fetched at once and not one step after another.
    void FetchAhead(const unsigned char* first, QmLong count, std::size_t stride) const;

private:
    enum class Kind : unsigned char {
        Alpha,
        Binary,
        Long,
        UnsignedLong,
        UnsignedShort,
        Boolean,
        Number,
        Date
    };
    struct Part {
        Kind kind;
        QmUShort field;
        // Where the field's bytes lie in the image, how many, and the part's place in the key.
        QmULong offset;
        QmULong length;
        QmULong keyOffset;
        // The big-endian bytes of a blank numeric field, as a number.
        QmUInt64 blank;
    };

    // The part's key bytes into out (the part's width); false as Make.
    bool MakePart(const Part& part, const unsigned char* image, unsigned char* out) const;
    bool IsBlank(const unsigned char* image, QmUShort field) const
    {
        return (image[m_blankOffset + field / 8u] & (0x80u >> (field % 8u))) == 0;
    }
    static QmULong Width(const Part& part);
    // The part's key bytes as a big-endian number (parts of at most 8 bytes); false as Make.
    bool OrderedValue(const Part& part, const unsigned char* image, QmUInt64& value) const;

    std::vector<Part> m_parts;
    QmULong m_blankOffset = 0;
    QmLong m_length = 0;
    bool m_hasDate = false;
    // The largest day number the date conversions carry back unchanged.
    QmULong m_lastDay = 0;
};
