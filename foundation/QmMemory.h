// The library's one allocation routine and its reserve block, and QmAlloc::QmCopyString.
//
// AllocateMemory keeps a reserve block of 32000 bytes. It takes the reserve at its first successful
// call (and whenever none is held), and gives it back to the system just before it reports that
// memory ran out, so that the handlers that then run still find memory. Blocks are owned by the
// caller and freed with FreeMemory. The reserve is not guarded by a lock (one thread).
#pragma once

#include "foundation/QmResizableChunk.h"
#include "foundation/QmTypes.h"

// A new block of size bytes whose first byte is NUL (a 0-byte block is returned untouched).
// A negative size raises QmMemoryException "Bad memory allocation request - tried to allocate %d
// bytes."; exhaustion raises QmMemoryException "Out of memory - tried to allocate %d bytes.".
char* AllocateMemory(QmLong size);
// Frees a block of AllocateMemory; null is allowed.
void FreeMemory(char* block);

// Gives the reserve block back and clears its pointer (the library shut-down; the next successful
// allocation takes a new one).
void ReleaseMemoryReserve() noexcept;
// Whether the reserve block is held now.
bool IsMemoryReserveHeld() noexcept;

namespace QmAlloc {
// Frees *pDest (a block of AllocateMemory, or null) unless it is source, and makes it a new block
// of strlen(source) + extra + 1 bytes holding a copy of source (the empty text for a null source).
// Returns the new *pDest. A null pDest raises "null pointer: pDest".
char* QmCopyString(char** pDest, const char* source, QmUShort extra);
}  // namespace QmAlloc
