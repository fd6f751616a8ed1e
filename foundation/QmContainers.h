// The library's container templates in one include: QmAllocator, QmVector, QmPointerVector,
// QmSortedVector with its predicates, and QmPolymorph.
#pragma once

#include "foundation/QmAllocator.h"
#include "foundation/QmPointerVector.h"
#include "foundation/QmPolymorph.h"
#include "foundation/QmPredicates.h"
#include "foundation/QmSortedVector.h"
#include "foundation/QmVector.h"
