/*
 * Checks and stores the position of a bit string, which must stay inside one 16-bit word of the
 * record.
 */
#include "kinds/cbf/CBFBits.h"

#include "foundation/QmException.h"

namespace {

const char* const kClass = "CBFBits";
const QmULong kWordBits = 16;

}  // namespace

// The end is computed in 64 bits and cannot wrap. Four bits at 12 end at bit 15 and pass; five
// reach bit 16 and are refused, leaving the old position.
void CBFBits::SetPosition(QmULong ulNumberOfBits, QmULong ulStartingBit)
{
    QM_TRY
    {
        const QmUInt64 first = ulStartingBit;
        const QmUInt64 last = first + ulNumberOfBits;
        if (ulNumberOfBits == 0 || first / kWordBits != (last - 1) / kWordBits)
            GenerateException("Bit string of length %u at offset %u would cross a %u-bit boundary",
                              kClass, static_cast<unsigned>(ulNumberOfBits),
                              static_cast<unsigned>(ulStartingBit),
                              static_cast<unsigned>(kWordBits));
        m_numberOfBits = ulNumberOfBits;
        m_startingBit = ulStartingBit;
    }
    QM_CATCH("SetPosition()", kClass)
}
