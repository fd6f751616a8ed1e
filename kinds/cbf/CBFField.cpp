/*
 * Moves a field's bit position, width and divisor between memory and its structure-file section,
 * after the base class has handled the common keys. Mapped fields stop after the base part, so
 * their three CBF members are neither read nor written.
 */
#include "kinds/cbf/CBFField.h"

#include <limits>

#include "foundation/QmException.h"
#include "foundation/QmIniSection.h"
#include "records/QmFieldType.h"

namespace {

const char* const kClass = "CBFField";

// A 16-bit key; the text is the key's name for the message.
QmShort ReadShortKey(QmIniSection& section, const char* sKey, QmShort wFieldNumber)
{
    // Checked as a full integer before narrowing, since 65537 would otherwise pass as 1. A missing
    // key gives 0.
    const QmInt value = section.GetInt(sKey, 0);
    if (value < std::numeric_limits<QmShort>::min() || value > std::numeric_limits<QmShort>::max())
        GenerateException("Field %d has %s %ld, which is out of range", kClass,
                          static_cast<int>(wFieldNumber), sKey, static_cast<long>(value));
    return static_cast<QmShort>(value);
}

}  // namespace

// A CBFField passed as a plain QmField reference loses its bit position, width and divisor here;
// CBFFile::GetNewField casts first to keep them.
CBFField::CBFField(const QmField& other) : QmField(other) {}

CBFField::~CBFField() = default;

void CBFField::Read(QmShort wFieldNumber, QmIniSection& section, const QmUserFlagList* pUserFlags)
{
    QM_TRY
    {
        QmField::Read(wFieldNumber, section, pUserFlags);
        if (IsMapped())
            return;
        switch (section.GetString("Type", "")[0]) {
        // Both digits give the same type, so a field read with "1" is written back with "0".
        case '0':
        case '1':
            SetType(QM_SHORT_FLD);
            break;
        case '2':
            SetType(QM_USHORT_FLD);
            break;
        case '3':
            SetType(QM_NUMBER_FLD);
            break;
        default:
            // The type stays as the base class read it.
            break;
        }
        m_startingBit = ReadShortKey(section, "StartingBit", wFieldNumber);
        m_numberOfBits = ReadShortKey(section, "NumberOfBits", wFieldNumber);
        m_divisor = section.GetInt("Divisor", 0);
    }
    QM_CATCH("Read()", kClass)
}

void CBFField::Write(QmIniSection& section, const QmUserFlagList* pUserFlags) const
{
    // The base part runs first, so the digit set below is the final value of "Type" for these
    // three types.
    QM_TRY
    {
        QmField::Write(section, pUserFlags);
        if (IsMapped())
            return;
        section.SetInt("StartingBit", static_cast<QmUShort>(m_startingBit));
        section.SetInt("NumberOfBits", static_cast<QmUShort>(m_numberOfBits));
        section.SetInt("Divisor", m_divisor);
        switch (GetType()) {
        case QM_NUMBER_FLD:
            section.SetString("Type", "3");
            break;
        case QM_USHORT_FLD:
            section.SetString("Type", "2");
            break;
        case QM_SHORT_FLD:
            section.SetString("Type", "0");
            break;
        default:
            break;
        }
    }
    QM_CATCH("Write()", kClass)
}

CBFField* CBFField::Clone() const
{
    QM_TRY
    {
        return new CBFField(*this);
    }
    QM_CATCH("Clone()", kClass)
}
