// A field of a CBF file: a QmField that also knows where its bits lie. Short ('S') and Unsigned
// Short ('U') fields are bit strings inside a 16-bit word at their byte offset: StartingBit is
// the first bit (1 = most significant) and NumberOfBits the width, both 0 until the file's
// packing fills them in. Number ('N') fields are 32-bit words holding the value times Divisor
// (0 = no scaling).
//
// Structure-file keys beside QmField's, for a field that is not mapped: "Type" (read: a first
// character "0" or "1" gives 'S', "2" 'U', "3" 'N'; written as "3", "2", "0" for N, U, S, any
// other type keeps its letter), "StartingBit", "NumberOfBits" (written unsigned) and "Divisor".
// Failures raise QmException, class "CBFField".
#pragma once

#include "foundation/QmTypes.h"
#include "records/QmField.h"

class CBFField : public QmField {
public:
    CBFField() = default;
    CBFField(const CBFField& other) = default;
    // A plain field's attributes; the three CBF members 0.
    explicit CBFField(const QmField& other);
    CBFField& operator=(const CBFField& other) = default;
    ~CBFField() override;

    // A StartingBit or NumberOfBits outside the 16-bit range is refused.
    void Read(QmShort wFieldNumber, QmIniSection& section,
              const QmUserFlagList* pUserFlags) override;
    void Write(QmIniSection& section, const QmUserFlagList* pUserFlags) const override;
    CBFField* Clone() const override;

    QmShort GetStartingBit() const { return m_startingBit; }
    QmShort GetNumberOfBits() const { return m_numberOfBits; }
    QmLong GetDivisor() const { return m_divisor; }
    void SetStartingBit(QmShort wStartingBit) { m_startingBit = wStartingBit; }
    void SetNumberOfBits(QmShort wNumberOfBits) { m_numberOfBits = wNumberOfBits; }
    void SetDivisor(QmLong lDivisor) { m_divisor = lDivisor; }

private:
    QmShort m_startingBit = 0;
    QmShort m_numberOfBits = 0;
    QmLong m_divisor = 0;
};
