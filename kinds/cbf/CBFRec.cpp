/*
 * Holds one record as a byte image and reads or writes single fields in it. The layout is not kept
 * here: every access asks the field for its offset, and for its bits or divisor where needed, so
 * the field list must be packed the way the image was written. The typed functions go through
 * Locate or a function built on it, which checks the field's bytes against the image before any
 * are touched. Words are big-endian, short fields are bit ranges inside big-endian 16-bit words,
 * and text and binary fields are plain bytes. Values are checked before they are stored, so a
 * refused Put leaves the image as it was.
 */
#include "kinds/cbf/CBFRec.h"

#include <cmath>
#include <cstring>

#include "foundation/QmException.h"
#include "foundation/io/QmCoding.h"
#include "foundation/io/QmStreamInterface.h"
#include "kinds/cbf/CBFField.h"
#include "records/QmField.h"
#include "records/QmFieldType.h"

namespace {

const char* const kClass = "CBFRec";
const int kWordBits = 16;

// The cast matters where char is signed: a byte such as 0xE9 would otherwise be negative, count as
// blank and be trimmed from the text.
bool IsBlankByte(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

// The types stored as one 32-bit word.
bool IsWordType(char cType)
{
    return cType == QM_NUMBER_FLD || cType == QM_CURRENCY_FLD || cType == QM_LONG_FLD ||
           cType == QM_ULONG_FLD;
}

}  // namespace

// The sign is tested before the length is cast, because -1 would become a huge unsigned size. A
// length of 0 is accepted, which is why the whole-record functions test the size before they copy
// or clear.
CBFRec::CBFRec(QmFieldList* pFields, QmShort wRecordLength, const QmVector<CBFBits>* pUserBitFields)
    : QmFileRecord(pFields, nullptr), m_userBitFields(pUserBitFields)
{
    QM_TRY
    {
        if (wRecordLength < 0)
            GenerateException("Invalid record length %d", kClass, static_cast<int>(wRecordLength));
        m_bytes.ResizeChunk(static_cast<QmULong>(wRecordLength), true, 0);
    }
    QM_CATCH("Constructor", kClass)
}

CBFRec::~CBFRec() = default;

// The caller owns the copy and must delete it.
CBFRec* CBFRec::Clone() const
{
    QM_TRY
    {
        return new CBFRec(*this);
    }
    QM_CATCH("Clone()", kClass)
}

// Zeroes the whole image, including bits that belong to no field, and keeps its length. Afterwards
// numbers read as 0 and text as empty.
void CBFRec::Clear()
{
    QM_TRY
    {
        if (m_bytes.GetSize() > 0)
            std::memset(m_bytes.GetData(), 0, m_bytes.GetSize());
    }
    QM_CATCH("Clear()", kClass)
}

// ---- Where a field lies ----

CBFRec::Place CBFRec::Locate(QmUShort uwFieldIndex, QmULong ulWidth) const
{
    QM_TRY
    {
        const QmField& field = FieldAt(uwFieldIndex);
        const QmULong ulOffset = field.GetByteOffset();
        if (ulOffset + ulWidth > m_bytes.GetSize())
            GenerateException("Field %u (%lu bytes at offset %lu) does not lie inside the record "
                              "of %lu bytes",
                              kClass, static_cast<unsigned>(uwFieldIndex),
                              static_cast<unsigned long>(ulWidth),
                              static_cast<unsigned long>(ulOffset),
                              static_cast<unsigned long>(m_bytes.GetSize()));
        return Place{&field, dynamic_cast<const CBFField*>(&field), ulOffset};
    }
    QM_CATCH("Locate()", kClass)
}

// Text and binary fields take their width from the field's own length, so these bytes are checked
// in full before a copy.
CBFRec::Place CBFRec::LocateText(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        return Locate(uwFieldIndex, FieldAt(uwFieldIndex).GetLength());
    }
    QM_CATCH("LocateText()", kClass)
}

// StartingBit counts from 1 at the word's highest bit. Start 14 with 3 bits ends at bit 16 and
// passes; start 15 with 3 bits would end at 17 and is refused. A field that is not a CBFField
// gives 0 for both and is refused as well. The shifts in ReadBits and WriteBits rely on these
// limits.
CBFRec::BitPlace CBFRec::LocateBits(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        const Place place = Locate(uwFieldIndex, 2);
        const int iStart = place.pCBF ? place.pCBF->GetStartingBit() : 0;
        const int iBits = place.pCBF ? place.pCBF->GetNumberOfBits() : 0;
        if (iStart < 1 || iBits < 1 || iStart + iBits - 1 > kWordBits)
            GenerateException("Field %u has StartingBit %d and NumberOfBits %d, which do not lie "
                              "inside one 16-bit word",
                              kClass, static_cast<unsigned>(uwFieldIndex), iStart, iBits);
        return BitPlace{place.ulOffset, iStart, iBits};
    }
    QM_CATCH("LocateBits()", kClass)
}

// Shifts the bits left of the field out at the top, then moves the field down to the bottom. With
// word 0x1234, start 5 and 4 bits: the shift by 4 and the mask give 0x2340, and the shift right by
// 12 gives 2. The mask is needed because unsigned is wider than 16 bits and would keep the
// neighbour's bits.
QmUShort CBFRec::ReadBits(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        const BitPlace bits = LocateBits(uwFieldIndex);
        const unsigned word = DecodeFixed16BE(GetBytes() + bits.ulOffset);
        const unsigned shifted = (word << (bits.iStartingBit - 1)) & 0xFFFFu;
        return static_cast<QmUShort>(shifted >> (kWordBits - bits.iNumberOfBits));
    }
    QM_CATCH("ReadBits()", kClass)
}

// Replaces only the field's own bits, because other short fields may share the word. For start 5
// and 4 bits the mask is 15 and iRight is 8, so putting 7 into 0x1234 clears 0x0F00 and gives
// 0x1734. A value above the mask, here 16 or more, is refused and not cut, since its extra bits
// would spill into the field to the left. The sign comes as a separate flag because the value is
// unsigned.
void CBFRec::WriteBits(QmUShort uwFieldIndex, QmULong ulValue, bool bNegative)
{
    QM_TRY
    {
        const BitPlace bits = LocateBits(uwFieldIndex);
        const unsigned mask = (1u << bits.iNumberOfBits) - 1u;
        if (bNegative || ulValue > mask)
            GenerateException("Number out of range", kClass);
        // The bits to the right of the field in its word.
        const int iRight = kWordBits + 1 - bits.iStartingBit - bits.iNumberOfBits;
        unsigned char* pWord = Data() + bits.ulOffset;
        const unsigned word = DecodeFixed16BE(pWord);
        const unsigned updated =
            (word & ~(mask << iRight)) | (static_cast<unsigned>(ulValue) << iRight);
        EncodeFixed16BE(pWord, static_cast<QmUShort>(updated));
    }
    QM_CATCH("WriteBits()", kClass)
}

// Checks the place but not the type; the type test belongs to LocateWordForPut, on the writing
// side.
QmUInt CBFRec::ReadWord(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        return DecodeFixed32BE(GetBytes() + Locate(uwFieldIndex, 4).ulOffset);
    }
    QM_CATCH("ReadWord()", kClass)
}

CBFRec::Place CBFRec::LocateWordForPut(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        // A short or text field has fewer than four bytes of its own (a short shares its word):
        // four bytes written there would overwrite its neighbours.
        if (!IsWordType(FieldAt(uwFieldIndex).GetType()))
            GenerateException("Invalid field type", kClass);
        return Locate(uwFieldIndex, 4);
    }
    QM_CATCH("LocateWordForPut()", kClass)
}

// Stores the bits as given, with no divisor applied; scaling is done only in PutNumber.
void CBFRec::WriteWord(QmUShort uwFieldIndex, QmUInt uiValue)
{
    QM_TRY
    {
        EncodeFixed32BE(Data() + LocateWordForPut(uwFieldIndex).ulOffset, uiValue);
    }
    QM_CATCH("WriteWord()", kClass)
}

// ---- Text and bytes ----

void CBFRec::GetAlpha(QmUShort uwFieldIndex, char* buffer, QmULong ulSize, bool bTrim) const
{
    // The buffer must hold at least the field's length. A terminator is added only where there is
    // room, so a buffer of exactly that length may come back without one. Untrimmed, all the
    // field's bytes are handed over, even those after a NUL. Trimming cuts blanks at both ends:
    // the 8 bytes " AB ", NUL, "XYZ" give end 4, then 3, and start 1, so "AB" is moved to the
    // front and ended at index 2. The move uses memmove because source and target can overlap.
    QM_TRY
    {
        const Place place = LocateText(uwFieldIndex);
        if (!buffer)
            GenerateException("Invalid (null) parameter", kClass);
        const QmULong ulLength = place.pField->GetLength();
        if (ulSize < ulLength)
            GenerateException("Buffer too small", kClass);
        std::memcpy(buffer, GetBytes() + place.ulOffset, ulLength);
        if (ulLength < ulSize)
            buffer[ulLength] = '\0';
        if (!bTrim)
            return;
        // The text is what stands before the first NUL within the field's bytes; a full buffer
        // has no terminator, so nothing past it is read.
        const void* pNul = std::memchr(buffer, 0, ulLength);
        std::size_t end =
            pNul ? static_cast<std::size_t>(static_cast<const char*>(pNul) - buffer) : ulLength;
        while (end > 0 && IsBlankByte(buffer[end - 1]))
            --end;
        std::size_t start = 0;
        while (start < end && IsBlankByte(buffer[start]))
            ++start;
        if (start > 0)
            std::memmove(buffer, buffer + start, end - start);
        end -= start;
        if (end < ulSize)
            buffer[end] = '\0';
    }
    QM_CATCH("GetAlpha()", kClass)
}

// Text longer than the field is cut without an error: "ABCDE" in a field of 3 stores "ABC" with no
// terminator. Shorter text is padded with zeros, and the field is cleared first so that no bytes
// of a longer earlier text remain behind it.
void CBFRec::PutAlpha(QmUShort uwFieldIndex, const char* sText)
{
    QM_TRY
    {
        const Place place = LocateText(uwFieldIndex);
        if (!sText)
            GenerateException("Invalid (null) parameter", kClass);
        const std::size_t length = place.pField->GetLength();
        // Never reads past the text's terminator nor past the field's length.
        std::size_t text = 0;
        while (text < length && sText[text] != '\0')
            ++text;
        unsigned char* pField = Data() + place.ulOffset;
        if (text < length)
            std::memset(pField, 0, length);
        std::memcpy(pField, sText, text);
    }
    QM_CATCH("PutAlpha()", kClass)
}

// No buffer size is passed, so the caller must provide at least the field's length in bytes.
void CBFRec::GetBinary(QmUShort uwFieldIndex, void* buffer) const
{
    QM_TRY
    {
        const Place place = LocateText(uwFieldIndex);
        if (!buffer)
            GenerateException("Invalid (null) parameter", kClass);
        std::memcpy(buffer, GetBytes() + place.ulOffset, place.pField->GetLength());
    }
    QM_CATCH("GetBinary()", kClass)
}

// Always copies the field's full length, NUL bytes included; the source must be at least that
// long.
void CBFRec::PutBinary(QmUShort uwFieldIndex, const void* pBytes)
{
    QM_TRY
    {
        const Place place = LocateText(uwFieldIndex);
        if (!pBytes)
            GenerateException("Invalid (null) parameter", kClass);
        std::memcpy(Data() + place.ulOffset, pBytes, place.pField->GetLength());
    }
    QM_CATCH("PutBinary()", kClass)
}

// ---- Numbers ----

QmLong CBFRec::GetLong(QmUShort uwFieldIndex) const
{
    // The word is taken as signed, so 0xFFFFFFFF reads as -1. A divisor is not applied: a Number
    // field with divisor 100 and stored word 1234 gives 1234 here and 12.34 from GetNumber.
    QM_TRY
    {
        return static_cast<QmLong>(ReadWord(uwFieldIndex));
    }
    QM_CATCH("GetLong()", kClass)
}

QmULong CBFRec::GetUnsignedLong(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        return ReadWord(uwFieldIndex);
    }
    QM_CATCH("GetUnsignedLong()", kClass)
}

void CBFRec::PutLong(QmUShort uwFieldIndex, QmLong lValue)
{
    QM_TRY
    {
        WriteWord(uwFieldIndex, static_cast<QmUInt>(lValue));
    }
    QM_CATCH("PutLong()", kClass)
}

void CBFRec::PutUnsignedLong(QmUShort uwFieldIndex, QmULong ulValue)
{
    QM_TRY
    {
        WriteWord(uwFieldIndex, ulValue);
    }
    QM_CATCH("PutUnsignedLong()", kClass)
}

// Negative values are two's complement words, read back as written.
double CBFRec::GetNumber(QmUShort uwFieldIndex) const
{
    // A divisor of 0 means the number is not scaled, which also keeps the division below from
    // dividing by zero.
    QM_TRY
    {
        const Place place = Locate(uwFieldIndex, 4);
        const QmLong lValue = static_cast<QmLong>(DecodeFixed32BE(GetBytes() + place.ulOffset));
        const QmLong lDivisor = place.pCBF ? place.pCBF->GetDivisor() : 0;
        if (lDivisor == 0)
            return static_cast<double>(lValue);
        return static_cast<double>(lValue) / static_cast<double>(lDivisor);
    }
    QM_CATCH("GetNumber()", kClass)
}

// Scales by the divisor and drops the remaining fraction toward zero: with divisor 100, 2.567 is
// stored as 256 and -2.567 as -256. The range test must come before the cast, because converting a
// double that does not fit an integer is undefined.
void CBFRec::PutNumber(QmUShort uwFieldIndex, double dValue)
{
    QM_TRY
    {
        const Place place = LocateWordForPut(uwFieldIndex);
        const QmLong lDivisor = place.pCBF ? place.pCBF->GetDivisor() : 0;
        const double dScaled = lDivisor != 0 ? dValue * static_cast<double>(lDivisor) : dValue;
        // Written so that NaN is refused too.
        if (!(dScaled >= -2147483648.0 && dScaled <= 2147483647.0))
            GenerateException("Number out of range", kClass);
        const QmLong lStored = static_cast<QmLong>(std::trunc(dScaled));
        EncodeFixed32BE(Data() + place.ulOffset, static_cast<QmUInt>(lStored));
    }
    QM_CATCH("PutNumber()", kClass)
}

// No sign is extended, so fields of up to 15 bits read as 0 or more. In a 16-bit field the top bit
// becomes the sign: 40000 stored by PutUnsignedShort reads here as -25536.
QmShort CBFRec::GetShort(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        return static_cast<QmShort>(ReadBits(uwFieldIndex));
    }
    QM_CATCH("GetShort()", kClass)
}

QmUShort CBFRec::GetUnsignedShort(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        return ReadBits(uwFieldIndex);
    }
    QM_CATCH("GetUnsignedShort()", kClass)
}

// Negative values are refused through the flag, whatever the field's width.
void CBFRec::PutShort(QmUShort uwFieldIndex, QmShort wValue)
{
    QM_TRY
    {
        WriteBits(uwFieldIndex, wValue < 0 ? 0 : static_cast<QmULong>(wValue), wValue < 0);
    }
    QM_CATCH("PutShort()", kClass)
}

void CBFRec::PutUnsignedShort(QmUShort uwFieldIndex, QmUShort uwValue)
{
    QM_TRY
    {
        WriteBits(uwFieldIndex, uwValue, false);
    }
    QM_CATCH("PutUnsignedShort()", kClass)
}

// Each number case uses the typed Put, so a blank passes the same place and type checks as any
// other value.
void CBFRec::PutBlank(QmUShort uwFieldIndex)
{
    QM_TRY
    {
        const QmField& field = FieldAt(uwFieldIndex);
        switch (field.GetType()) {
        case QM_NUMBER_FLD:
        case QM_CURRENCY_FLD:
            PutNumber(uwFieldIndex, 0.0);
            break;
        // Clears only this field's bits; the rest of the shared word stays.
        case QM_SHORT_FLD:
            PutShort(uwFieldIndex, 0);
            break;
        case QM_USHORT_FLD:
            PutUnsignedShort(uwFieldIndex, 0);
            break;
        // Zero is the same word for both types, so one unsigned Put serves them.
        case QM_LONG_FLD:
        case QM_ULONG_FLD:
            PutUnsignedLong(uwFieldIndex, 0);
            break;
        // Blank text is empty text and blank bytes are zeros, so that records with empty text
        // (from another kind, or an empty text put through PutField) can be stored.
        case QM_ALPHA_FLD:
        case QM_BINARY_FLD: {
            const Place place = LocateText(uwFieldIndex);
            if (field.GetLength() > 0)
                std::memset(Data() + place.ulOffset, 0, field.GetLength());
            break;
        }
        default:
            GenerateException("Invalid field type", kClass);
        }
    }
    QM_CATCH("PutBlank()", kClass)
}

// No blank mark is stored: PutBlank writes zeros, which cannot be told from a real 0 or an empty
// text. The answer is therefore false even right after PutBlank. The field is still looked up, as
// in the other functions.
bool CBFRec::GetIsBlank(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        FieldAt(uwFieldIndex);
        return false;
    }
    QM_CATCH("GetIsBlank()", kClass)
}

// ---- Types a CBF record cannot hold ----

bool CBFRec::GetBoolean(QmUShort uwFieldIndex) const
{
    // From here to GetBLOBIndex the functions look the field up and then refuse, whatever its
    // type. The record is not changed.
    QM_TRY
    {
        FieldAt(uwFieldIndex);
        GenerateException("CBFFiles do not support BOOLEAN fields", kClass);
    }
    QM_CATCH("GetBoolean()", kClass)
}

void CBFRec::PutBoolean(QmUShort uwFieldIndex, bool)
{
    QM_TRY
    {
        FieldAt(uwFieldIndex);
        GenerateException("CBFFiles do not support BOOLEAN fields", kClass);
    }
    QM_CATCH("PutBoolean()", kClass)
}

// The output parameter is left untouched, as in the other refusing getters.
void CBFRec::GetDate(QmUShort uwFieldIndex, QmDate&) const
{
    QM_TRY
    {
        FieldAt(uwFieldIndex);
        GenerateException("CBFFiles do not support DATE fields", kClass);
    }
    QM_CATCH("GetDate()", kClass)
}

void CBFRec::PutDate(QmUShort uwFieldIndex, const QmDate&)
{
    QM_TRY
    {
        FieldAt(uwFieldIndex);
        GenerateException("CBFFiles do not support DATE fields", kClass);
    }
    QM_CATCH("PutDate()", kClass)
}

void CBFRec::GetTime(QmUShort uwFieldIndex, QmTime&) const
{
    QM_TRY
    {
        FieldAt(uwFieldIndex);
        GenerateException("CBFFiles do not support TIME fields", kClass);
    }
    QM_CATCH("GetTime()", kClass)
}

void CBFRec::PutTime(QmUShort uwFieldIndex, const QmTime&)
{
    QM_TRY
    {
        FieldAt(uwFieldIndex);
        GenerateException("CBFFiles do not support TIME fields", kClass);
    }
    QM_CATCH("PutTime()", kClass)
}

void CBFRec::GetTimestamp(QmUShort uwFieldIndex, QmTimestamp&) const
{
    QM_TRY
    {
        FieldAt(uwFieldIndex);
        GenerateException("CBFFiles do not support TIMESTAMP fields", kClass);
    }
    QM_CATCH("GetTimestamp()", kClass)
}

void CBFRec::PutTimestamp(QmUShort uwFieldIndex, const QmTimestamp&)
{
    QM_TRY
    {
        FieldAt(uwFieldIndex);
        GenerateException("CBFFiles do not support TIMESTAMP fields", kClass);
    }
    QM_CATCH("PutTimestamp()", kClass)
}

void CBFRec::GetBLOB(QmUShort uwFieldIndex, QmBlob&) const
{
    QM_TRY
    {
        FieldAt(uwFieldIndex);
        GenerateException("CBFFiles do not support BLOB fields", kClass);
    }
    QM_CATCH("GetBLOB()", kClass)
}

// The pointer is not looked at, so null gets the same refusal.
void CBFRec::PutBLOB(QmUShort uwFieldIndex, const QmBlob*)
{
    QM_TRY
    {
        FieldAt(uwFieldIndex);
        GenerateException("CBFFiles do not support BLOB fields", kClass);
    }
    QM_CATCH("PutBLOB()", kClass)
}

QmLong CBFRec::GetBLOBIndex(QmUShort uwFieldIndex) const
{
    QM_TRY
    {
        FieldAt(uwFieldIndex);
        GenerateException("CBFFiles do not support BLOB fields", kClass);
    }
    QM_CATCH("GetBLOBIndex()", kClass)
}

// ---- The whole record ----

void CBFRec::SetRawRecord(const void* pImage)
{
    // Copies the full record length from the caller's memory, which must hold that many bytes laid
    // out for this field list; the contents are not checked here. Null is refused even for a
    // record of length 0.
    QM_TRY
    {
        if (!pImage)
            GenerateException("Invalid (null) parameter", kClass);
        if (m_bytes.GetSize() > 0)
            std::memcpy(m_bytes.GetData(), pImage, m_bytes.GetSize());
    }
    QM_CATCH("SetRawRecord()", kClass)
}

// The target must have room for the full record length, since no size is passed.
void CBFRec::GetRawRecord(void* pImage) const
{
    QM_TRY
    {
        if (!pImage)
            GenerateException("Invalid (null) parameter", kClass);
        if (m_bytes.GetSize() > 0)
            std::memcpy(pImage, m_bytes.GetData(), m_bytes.GetSize());
    }
    QM_CATCH("GetRawRecord()", kClass)
}

// Takes exactly the image's length from the stream, with no length prefix, so the stream must
// already stand at the record's first byte. The text argument is not used.
void CBFRec::ReadRecord(QmInputStreamInterface& in, const char*)
{
    QM_TRY
    {
        in.Read(m_bytes.GetData(), static_cast<QmLong>(m_bytes.GetSize()), true);
    }
    QM_CATCH("ReadRecord()", kClass)
}

// Writes the bare image, with no length or field information, so it can be read back only into a
// record of the same length and layout.
void CBFRec::WriteRecord(QmOutputStreamInterface& out, const char*) const
{
    QM_TRY
    {
        out.Write(m_bytes.GetData(), static_cast<QmLong>(m_bytes.GetSize()));
    }
    QM_CATCH("WriteRecord()", kClass)
}
