// The file-kind registry: pointers to the static descriptor of each kind, in the order the
// library start-up appends them (TXD, TXV, CBF, GZip, PAD clustered). It owns none of them. The
// start-up fills it and the shut-down empties it; nothing in the library searches it; it is
// there for callers that list the kinds.
#pragma once

#include "foundation/QmVector.h"

class QmFileType;

using QmFileTypeRegistry = QmVector<QmFileType*>;

// The registry; lives from its first use to the end of the program.
QmFileTypeRegistry& FileTypeRegistry();
