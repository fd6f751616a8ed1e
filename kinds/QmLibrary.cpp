#include "kinds/QmLibrary.h"

#include <memory>

#include "foundation/QmMemory.h"
#include "foundation/io/QmIOSystem.h"
#include "records/QmFilter.h"
#include "records/QmFlagType.h"
#include "records/QmFormatLib.h"

void NullLibraryHook() {}

QmLibraryHook LibraryStartUpHook = NullLibraryHook;
QmLibraryHook LibraryShutDownHook = NullLibraryHook;

// The file-kind registry and the record actions join these routines, in their places of the
// order, with their subsystems.

void InitializeLibrary()
{
    // 1. The default format library: forward-searching, without dictionaries.
    DefaultFormatLibrary() = nullptr;
    DefaultFormatLibraryOwner().reset();
    DefaultFormatLibraryOwner() = std::make_unique<QmFormatLib>(nullptr, true);
    DefaultFormatLibrary() = DefaultFormatLibraryOwner().get();

    // 2. The file-kind registry.

    // 3. The flag-type registry, replaced, then filled in ascending order of name: each type goes
    // in front of the first entry whose name is not less than its own.
    FlagTypeRegistry().reset();
    FlagTypeRegistry() = std::make_unique<QmFlagTypeRegistry>();
    for (int i = 0; i < QM_BUILT_IN_FLAG_COUNT; ++i)
        FlagTypeRegistry()->InsertElement(&theBuiltInFlagType(static_cast<QmBuiltInFlag>(i)));

    // 4. The operating system's locking capability.
    QmIOSystem::SetOSCapabilities();

    // 5. The record actions.

    // 6. The display-filter prototypes.
    QmFilter::InitializeRegistry();

    LibraryStartUpHook();
}

void FinalizeLibrary()
{
    // 1. The display-filter prototypes.
    QmFilter::FinalizeRegistry();

    // 2. The default format library.
    DefaultFormatLibrary() = nullptr;
    DefaultFormatLibraryOwner().reset();

    // 3. The file-kind registry.

    // 4. The flag-type registry (the built-in types themselves stay).
    FlagTypeRegistry().reset();

    // 5. The allocation routine's reserve block.
    ReleaseMemoryReserve();

    LibraryShutDownHook();
}
