/*
 * Clones through the base type, sharing the two section pointers.
 */
#include "tlt/QmTLTIniSectionSpecSourceIndicator.h"

QmTLTIniSectionSpecSourceIndicator* QmTLTIniSectionSpecSourceIndicator::Clone() const
{
    return new QmTLTIniSectionSpecSourceIndicator(*this);
}
