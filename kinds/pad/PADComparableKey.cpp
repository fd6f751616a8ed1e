/*
 * Turns the key fields of a record image into bytes whose memcmp order is the key order, and
 * searches sorted runs of images by that key. The constructor reduces the layout to a list of
 * parts, and the methods then read just the image and that list. MakePart writes a part's bytes,
 * OrderedValue gives the same part as a number, and Compare reads text and Binary in place. The
 * three must agree bit for bit, because LowerBound picks the number road or the byte road by the
 * shape of the key. False from Make, Compare or LowerBound means a stored day number out of range.
 */
#include "kinds/pad/PADComparableKey.h"

#include <cstring>

#include "foundation/QmException.h"
#include "foundation/io/QmCoding.h"
#include "index/QmBTreeNode.h"
#include "kinds/pad/PADRecord.h"
#include "records/QmField.h"
#include "records/QmFieldType.h"
#include "records/QmTimestamp.h"

namespace {

const char* const kClass = "PADComparableKey";
constexpr QmUInt64 kSign = QmUInt64{1} << 63;

// The double's bits mapped so that unsigned order is the key order.
QmUInt64 OrderedBits(QmUInt64 bits)
{
    // Among negative doubles the bits grow as the value falls, so inverting them reverses that
    // order and clears the top bit; the others get the top bit set and land above. 1.0 is
    // 0x3FF0000000000000 and becomes 0xBFF0000000000000; -1.0 is 0xBFF0000000000000 and becomes
    // 0x400FFFFFFFFFFFFF. The two zeros stay different keys: -0.0 comes directly below +0.0.
    return (bits & kSign) ? ~bits : (bits | kSign);
}

QmUInt64 BitsOf(double value)
{
    QmUInt64 bits;
    // Copying the bytes is the defined way to see a double's bits; reading it through an integer
    // pointer would break the aliasing rules.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool IsKeyBlank(unsigned char c)
{
    // The parameter is unsigned so that bytes from 0x80 up count as text; as negative signed chars
    // they would be cut off.
    return c <= 0x20;
}

// The first and the end of the text in an Alpha field: up to its first NUL, blanks cut off.
void TrimmedText(const unsigned char* bytes, QmULong length, QmULong& first, QmULong& end)
{
    // Bytes after the first NUL stay out of the key, so leftovers there make no difference. A text
    // that fills the field has no NUL and ends at length.
    const void* nul = std::memchr(bytes, 0, length);
    end = nul ? static_cast<QmULong>(static_cast<const unsigned char*>(nul) - bytes) : length;
    // Cutting the end first makes an all-blank text stop at end 0, and the loop over first then
    // does not run. With 8 bytes holding a space, AB, a space, a NUL and xyz, end goes from 4 to 3
    // and first becomes 1, which leaves AB.
    while (end > 0 && IsKeyBlank(bytes[end - 1]))
        --end;
    first = 0;
    while (first < end && IsKeyBlank(bytes[first]))
        ++first;
}

// count bytes (at most 8) read as a big-endian number.
QmUInt64 BigEndianValue(const unsigned char* bytes, QmULong count)
{
    // The loop gives the same number for shorter parts: bytes 01 02 03 give 0x010203. More than 8
    // bytes would push the first ones out of the value.
    if (count == 8)
        return DecodeFixed64BE(bytes);
    QmUInt64 value = 0;
    for (QmULong i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// True for a count of 0, which Compare relies on when a text fills its whole field.
bool AllZero(const unsigned char* bytes, QmULong count)
{
    for (QmULong i = 0; i < count; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

}  // namespace

// Checks each key field against the layout once, so that the later reads at the stored offsets
// need no bounds test of their own.
PADComparableKey::PADComparableKey(const PADRecord& layout, const QmFieldNumberList& keyFields)
{
    QM_TRY
    {
        const QmFieldList* fields = layout.GetFields();
        if (!fields || keyFields.empty())
            GenerateException("A key needs at least one field", kClass);
        m_blankOffset = layout.GetBlankOffset();
        QmTimestamp last;
        last.SetDateDigits("99991231");
        m_lastDay = last.GetJulianDayFromCalendarStart();
        QmULong keyOffset = 0;
        for (QmUShort field : keyFields) {
            if (field >= fields->size() || !(*fields)[field])
                GenerateException("Key field %u is not a field of the record", kClass,
                                  static_cast<unsigned>(field));
            const QmField& f = *(*fields)[field];
            // Kind, length and blank are placeholders here that the switch replaces as the type
            // needs. Blank stays 0 for Alpha, Binary and Date, whose blank parts are all zeros.
            Part part{Kind::Binary, field, f.GetByteOffset(), 0, keyOffset, 0};
            switch (f.GetType()) {
            case QM_ALPHA_FLD:
                part.kind = Kind::Alpha;
                part.length = static_cast<QmULong>(f.GetLength());
                break;
            case QM_BINARY_FLD:
                part.kind = Kind::Binary;
                part.length = static_cast<QmULong>(f.GetLength());
                break;
            case QM_DATE_FLD:
                // Accepted stored days start at 1, so a blank date, keyed as 0, sorts before them.
                part.kind = Kind::Date;
                break;
            case QM_LONG_FLD:
                // The blank long, XOR the sign.
                part.kind = Kind::Long;
                // Flipping the top bit maps the signed range onto the unsigned one in order: -1
                // becomes 0x7FFFFFFF, 0 becomes 0x80000000 and 1 becomes 0x80000001.
                part.blank = static_cast<QmUInt>(QM_BLANK_LONG) ^ 0x80000000u;
                break;
            case QM_ULONG_FLD:
                part.kind = Kind::UnsignedLong;
                part.blank = QM_BLANK_ULONG;
                break;
            case QM_BOOLEAN_FLD:
                part.kind = Kind::Boolean;
                part.blank = QM_BLANK_BOOLEAN ? 1 : 0;
                break;
            case QM_NUMBER_FLD:
                part.kind = Kind::Number;
                // Stored already in key form, so the methods use it as it is and do not map it a
                // second time.
                part.blank = OrderedBits(BitsOf(QM_BLANK_NUMBER));
                break;
            // A Short field is keyed unsigned: its blank is the 16 bits of the Short blank.
            case QM_SHORT_FLD:
                part.kind = Kind::UnsignedShort;
                // The cast keeps the sign extension out of the 64-bit blank. OrderedValue hands
                // the blank out whole, and extended bits would put it above each 16-bit value.
                part.blank = static_cast<QmUShort>(QM_BLANK_SHORT);
                break;
            case QM_USHORT_FLD:
                part.kind = Kind::UnsignedShort;
                part.blank = QM_BLANK_USHORT;
                break;
            default:
                GenerateException("Field type of field %d is '%c', an unknown type.", kClass,
                                  static_cast<int>(field), f.GetType());
            }
            // The fixed-width kinds take their length from the kind and not from the field's
            // declared length, so the test below covers exactly the bytes that are decoded.
            if (part.kind != Kind::Alpha && part.kind != Kind::Binary)
                part.length = Width(part);
            const QmULong end = part.offset + part.length;
            // The fields end where the blank bits begin, and the blank bit must lie inside the
            // record too. Field 10 has its bit in the second blank byte, with mask 0x80 >> 2 =
            // 0x20.
            if (end > m_blankOffset || m_blankOffset + field / 8u >= layout.GetRecordLength())
                GenerateException("Key field %u does not lie inside the record", kClass,
                                  static_cast<unsigned>(field));
            // The parts lie in the key without gaps: a Long, an Alpha of 10 and a Date stand at 0,
            // 4 and 14 and make a key of 18 bytes.
            keyOffset += Width(part);
            m_hasDate = m_hasDate || part.kind == Kind::Date;
            m_parts.push_back(part);
        }
        m_length = static_cast<QmLong>(keyOffset);
    }
    QM_CATCH("PADComparableKey()", kClass)
}

// For Alpha and Binary the answer is the stored length, which must be set first; for the other
// kinds it depends on the kind alone, and the constructor takes their length from here.
QmULong PADComparableKey::Width(const Part& part)
{
    switch (part.kind) {
    case Kind::Alpha:
    case Kind::Binary:
        return part.length;
    case Kind::Long:
    case Kind::UnsignedLong:
    case Kind::Date:
        return 4;
    case Kind::UnsignedShort:
        return 2;
    case Kind::Boolean:
        return 1;
    case Kind::Number:
        return 8;
    }
    return 0;
}

// Writes Width(part) bytes at out. The blank test comes first in each case, because the bytes of a
// blank field do not count.
bool PADComparableKey::MakePart(const Part& part, const unsigned char* image,
                                unsigned char* out) const
{
    const unsigned char* bytes = image + part.offset;
    const bool blank = IsBlank(image, part.field);
    switch (part.kind) {
    case Kind::Alpha: {
        // Clearing the whole part gives the NULs after a shorter text and is already the full
        // answer for a blank field.
        std::memset(out, 0, part.length);
        if (!blank) {
            QmULong first = 0;
            QmULong end = 0;
            TrimmedText(bytes, part.length, first, end);
            std::memcpy(out, bytes + first, end - first);
        }
        return true;
    }
    case Kind::Binary:
        if (blank)
            std::memset(out, 0, part.length);
        else
            std::memcpy(out, bytes, part.length);
        return true;
    case Kind::Long:
        // Big-endian bytes put the most significant byte first, so that memcmp orders them as
        // numbers. The blank has its sign bit flipped already.
        EncodeFixed32BE(out, blank ? static_cast<QmUInt>(part.blank)
                                   : DecodeFixed32(bytes) ^ 0x80000000u);
        return true;
    case Kind::UnsignedLong:
        EncodeFixed32BE(out, blank ? static_cast<QmUInt>(part.blank) : DecodeFixed32(bytes));
        return true;
    case Kind::UnsignedShort:
        EncodeFixed16BE(out, blank ? static_cast<QmUShort>(part.blank) : DecodeFixed16(bytes));
        return true;
    case Kind::Boolean:
        // Each nonzero byte becomes 1, so images that store true as 1 and as 0xFF get equal keys.
        out[0] = blank ? static_cast<unsigned char>(part.blank) : (bytes[0] != 0 ? 1 : 0);
        return true;
    case Kind::Number:
        EncodeFixed64BE(out, blank ? part.blank : OrderedBits(DecodeFixed64(bytes)));
        return true;
    case Kind::Date: {
        // Decided before the range test, which refuses a 0 in a field that is not blank.
        if (blank) {
            EncodeFixed32BE(out, 0);
            return true;
        }
        const QmUInt day = DecodeFixed32(bytes);
        if (day == 0 || day > m_lastDay)
            return false;
        EncodeFixed32BE(out, day);
        return true;
    }
    }
    return false;
}

// Stops at the first refused part, with the parts before it already written to out.
bool PADComparableKey::Make(const unsigned char* image, unsigned char* out) const
{
    for (const Part& part : m_parts) {
        if (!MakePart(part, image, out + part.keyOffset))
            return false;
    }
    return true;
}

bool PADComparableKey::Compare(const unsigned char* image, const unsigned char* key,
                               int& result) const
{
    // A day number left to the record's road decides for the whole key, wherever it stands.
    if (m_hasDate) {
        // The bytes made here are dropped; the pass matters for its refusals. Without it a
        // difference in an earlier part would end the loop below first, and whether the image is
        // refused would depend on the search key.
        unsigned char bytes[4];
        for (const Part& part : m_parts)
            if (part.kind == Kind::Date && !MakePart(part, image, bytes))
                return false;
    }
    for (const Part& part : m_parts) {
        const unsigned char* want = key + part.keyOffset;
        int c = 0;
        // Compared where it lies, since a Binary part may be longer than the 8-byte buffer of the
        // last branch.
        if (part.kind == Kind::Binary && !IsBlank(image, part.field)) {
            c = QmBTreeCompareKeyBytes(image + part.offset, want, part.length);
        } else if (part.kind == Kind::Alpha && !IsBlank(image, part.field)) {
            // The text in place, then the NULs after it.
            QmULong first = 0;
            QmULong end = 0;
            TrimmedText(image + part.offset, part.length, first, end);
            const QmULong n = end - first;
            // With AB in a field of 4, a search part AB NUL NUL is equal, while ABC NUL matches in
            // the first 2 bytes and then has a nonzero byte against the image's NUL, so the image
            // is below.
            c = QmBTreeCompareKeyBytes(image + part.offset + first, want, n);
            if (c == 0 && !AllZero(want + n, part.length - n))
                c = -1;
        } else {
            // Wide enough for Number, the widest kind that gets here through MakePart.
            unsigned char bytes[8];
            if (part.kind == Kind::Alpha || part.kind == Kind::Binary) {
                // Blank: zeros.
                c = AllZero(want, part.length) ? 0 : -1;
            } else {
                if (!MakePart(part, image, bytes))
                    return false;
                c = QmBTreeCompareKeyBytes(bytes, want, Width(part));
            }
        }
        if (c != 0) {
            result = c < 0 ? -1 : 1;
            return true;
        }
    }
    result = 0;
    return true;
}

// Must give the number whose big-endian bytes MakePart would write, because LowerBound sets it
// against the search key read by BigEndianValue. A stored Long of 5 gives 0x80000005 on both
// roads.
bool PADComparableKey::OrderedValue(const Part& part, const unsigned char* image,
                                    QmUInt64& value) const
{
    const unsigned char* bytes = image + part.offset;
    const bool blank = IsBlank(image, part.field);
    switch (part.kind) {
    case Kind::Binary:
        value = blank ? 0 : BigEndianValue(bytes, part.length);
        return true;
    case Kind::Long:
        value = blank ? part.blank : (DecodeFixed32(bytes) ^ 0x80000000u);
        return true;
    case Kind::UnsignedLong:
        value = blank ? part.blank : DecodeFixed32(bytes);
        return true;
    case Kind::UnsignedShort:
        value = blank ? part.blank : DecodeFixed16(bytes);
        return true;
    case Kind::Boolean:
        value = blank ? part.blank : (bytes[0] != 0 ? 1 : 0);
        return true;
    case Kind::Number:
        value = blank ? part.blank : OrderedBits(DecodeFixed64(bytes));
        return true;
    case Kind::Date: {
        if (blank) {
            value = 0;
            return true;
        }
        const QmUInt day = DecodeFixed32(bytes);
        // The value is set even when the day is refused; the search then stops without looking at
        // it.
        value = day;
        return day != 0 && day <= m_lastDay;
    }
    case Kind::Alpha:
        break;
    }
    return false;
}

namespace {

// Asks for the bytes of the image at a place that the next halving step may read, at the key's
// offset and at the blank bits: in a leaf that is not in the caches each step would otherwise
// wait for memory in turn.
void FetchAheadAt(const unsigned char* first, QmLong place, QmLong end, std::size_t stride,
                  std::size_t keyOffset, std::size_t blankOffset)
{
#if defined(__GNUC__)
    // An empty half has place equal to end and is skipped. The fetch is a hint to the processor
    // and changes no result.
    if (place < end) {
        const unsigned char* image = first + static_cast<std::size_t>(place) * stride;
        __builtin_prefetch(image + keyOffset);
        __builtin_prefetch(image + blankOffset);
    }
#else
    (void)first, (void)place, (void)end, (void)stride, (void)keyOffset, (void)blankOffset;
#endif
}

// The places the step after the one at middle reads, whichever half it takes.
void FetchBothHalves(const unsigned char* first, QmLong low, QmLong middle, QmLong high,
                     std::size_t stride, std::size_t keyOffset, std::size_t blankOffset)
{
    // These repeat the midpoint formula of Halve and must change with it. For low 0, middle 5 and
    // high 10 they give 2 and 8, the middles of 0 to 5 and of 6 to 10.
    const QmLong left = low + (middle - low) / 2;
    const QmLong right = middle + 1 + (high - middle - 1) / 2;
    FetchAheadAt(first, left, middle, stride, keyOffset, blankOffset);
    FetchAheadAt(first, right, high, stride, keyOffset, blankOffset);
}

// The lower bound among count images by halving; below tells whether an image's key is below
// the search key, or answers false for an image left to the record's road.
template <class Below>
bool Halve(const unsigned char* first, QmLong count, std::size_t stride, std::size_t keyOffset,
           std::size_t blankOffset, Below&& below, QmLong& place)
{
    // Images before low are below the search key and those from high on are not, until the two
    // meet. A count of 0 gives place 0, and a key above all images gives count.
    QmLong low = 0;
    QmLong high = count;
    while (low < high) {
        const QmLong middle = low + (high - low) / 2;
        FetchBothHalves(first, low, middle, high, stride, keyOffset, blankOffset);
        bool less = false;
        if (!below(first + static_cast<std::size_t>(middle) * stride, less))
            return false;
        // An equal key moves high and not low, so the first of several equals is found. For 10,
        // 20, 20, 30 and a search for 20 the middles are 2, 1 and 0, and the place is 1.
        if (less)
            low = middle + 1;
        else
            high = middle;
    }
    place = low;
    return true;
}

// The same for keys read as numbers: value gives an image's number, want the search key's.
template <class Value>
bool HalveByValue(const unsigned char* first, QmLong count, std::size_t stride, QmUInt64 want,
                  std::size_t keyOffset, std::size_t blankOffset, Value&& value, QmLong& place)
{
    return Halve(
        first, count, stride, keyOffset, blankOffset,
        [&value, want](const unsigned char* image, bool& less) {
            QmUInt64 v = 0;
            if (!value(image, v))
                return false;
            less = v < want;
            return true;
        },
        place);
}

}  // namespace

void PADComparableKey::FetchAhead(const unsigned char* first, QmLong count,
                                  std::size_t stride) const
{
    if (m_parts.empty() || count <= 0)
        return;
    // The fetch looks at the first part and the first blank byte only; the other parts of a longer
    // key are left to the search itself.
    const std::size_t keyOffset = m_parts[0].offset;
    // The first step reads one place, the second one of two and the third one of four. For 15
    // images these are 7, then 3 or 11, then 1, 5, 9 or 13.
    const QmLong middle = count / 2;
    const QmLong left = middle / 2;
    const QmLong right = middle + 1 + (count - middle - 1) / 2;
    FetchAheadAt(first, middle, count, stride, keyOffset, m_blankOffset);
    FetchBothHalves(first, 0, middle, count, stride, keyOffset, m_blankOffset);
    FetchBothHalves(first, 0, left, middle, stride, keyOffset, m_blankOffset);
    FetchBothHalves(first, middle + 1, right, count, stride, keyOffset, m_blankOffset);
}

bool PADComparableKey::LowerBound(const unsigned char* first, QmLong count, std::size_t stride,
                                  const unsigned char* key, QmLong& place) const
{
    // Alpha is kept out because its text has to be trimmed first, and a longer part would not fit
    // the 64-bit number.
    if (m_parts.size() == 1 && m_parts[0].kind != Kind::Alpha && Width(m_parts[0]) <= 8) {
        // Equal-length byte strings order as their big-endian numbers do. The commonest parts
        // are read in line; the others through OrderedValue.
        const Part& part = m_parts[0];
        const QmUInt64 want = BigEndianValue(key, Width(part));
        const QmULong offset = part.offset;
        // The byte and mask are worked out once, outside the loop. They repeat the test of IsBlank
        // with the sense turned round: a set bit means that the field has a value.
        const QmULong blankByte = m_blankOffset + part.field / 8u;
        const unsigned mask = 0x80u >> (part.field % 8u);
        const QmUInt64 blank = part.blank;
        if (part.kind == Kind::Binary && part.length == 8)
            return HalveByValue(
                first, count, stride, want, offset, blankByte,
                [=](const unsigned char* image, QmUInt64& v) {
                    // This and the Long reader below bypass OrderedValue and must give the same
                    // numbers. Neither can refuse an image, as a Date can.
                    v = (image[blankByte] & mask) ? DecodeFixed64BE(image + offset) : 0;
                    return true;
                },
                place);
        if (part.kind == Kind::Long)
            return HalveByValue(
                first, count, stride, want, offset, blankByte,
                [=](const unsigned char* image, QmUInt64& v) {
                    v = (image[blankByte] & mask) ? (DecodeFixed32(image + offset) ^ 0x80000000u)
                                                  : blank;
                    return true;
                },
                place);
        return HalveByValue(
            first, count, stride, want, offset, blankByte,
            [this, &part](const unsigned char* image, QmUInt64& v) {
                return OrderedValue(part, image, v);
            },
            place);
    }
    // The offset serves the fetching only; Compare reads the parts at their own offsets. A key
    // without parts finds all images equal, so the place is 0.
    const std::size_t keyOffset = m_parts.empty() ? 0 : m_parts[0].offset;
    return Halve(
        first, count, stride, keyOffset, m_blankOffset,
        [this, key](const unsigned char* image, bool& less) {
            int c = 0;
            if (!Compare(image, key, c))
                return false;
            less = c < 0;
            return true;
        },
        place);
}
