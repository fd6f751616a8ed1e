#include "foundation/QmNullProgress.h"

QmNullProgress& theNullProgress()
{
    // Never destroyed, so static destructors elsewhere may still report to it.
    static QmNullProgress* const instance = new QmNullProgress;
    return *instance;
}
