#include "kinds/QmLibrary.h"

#include "foundation/QmMemory.h"
#include "foundation/io/QmIOSystem.h"

void NullLibraryHook() {}

QmLibraryHook LibraryStartUpHook = NullLibraryHook;
QmLibraryHook LibraryShutDownHook = NullLibraryHook;

// The registries of file kinds, flag types, record actions, display filters and the default
// format library join these routines, in their places of the order, with their subsystems.

void InitializeLibrary()
{
    QmIOSystem::SetOSCapabilities();
    LibraryStartUpHook();
}

void FinalizeLibrary()
{
    ReleaseMemoryReserve();
    LibraryShutDownHook();
}
