// Progress reporting in one include: the interface, the shared do-nothing object
// theNullProgress(), the scoped sub-progress and the abstract base of progress displays.
#pragma once

#include "foundation/QmNullProgress.h"
#include "foundation/QmProgressInterface.h"
#include "foundation/QmProgressTracker.h"
#include "foundation/QmSubProgress.h"
