#include "kinds/QmLibrary.h"

#include <memory>

#include "datafile/QmFileTypeRegistry.h"
#include "datafile/QmRecordActions.h"
#include "foundation/QmMemory.h"
#include "foundation/io/QmIOSystem.h"
#include "kinds/cbf/CBFFileType.h"
#include "kinds/gzip/GZipFileType.h"
#include "kinds/pad/PADFileClusteredType.h"
#include "kinds/txd/TXDFileType.h"
#include "kinds/txv/TXVFileType.h"
#include "records/QmFilter.h"
#include "records/QmFlagType.h"
#include "records/QmFormatLib.h"

void NullLibraryHook() {}

QmLibraryHook LibraryStartUpHook = NullLibraryHook;
QmLibraryHook LibraryShutDownHook = NullLibraryHook;

void InitializeLibrary()
{
    // 1. The default format library: forward-searching, without dictionaries.
    DefaultFormatLibrary() = nullptr;
    DefaultFormatLibraryOwner().reset();
    DefaultFormatLibraryOwner() = std::make_unique<QmFormatLib>(nullptr, true);
    DefaultFormatLibrary() = DefaultFormatLibraryOwner().get();

    // 2. The file-kind registry: the kinds' static descriptors, which it does not own.
    FileTypeRegistry().clear();
    FileTypeRegistry().assign(5, nullptr);
    FileTypeRegistry().SetBaseIndex(0);
    const QmFileType* const kinds[] = {&theTXDFileType(), &theTXVFileType(), &theCBFFileType(),
                                       &theGZipFileType(), &thePADFileClusteredType()};
    for (QmLong i = 0; i < 5; ++i)
        FileTypeRegistry()[i] = const_cast<QmFileType*>(kinds[i]);

    // 3. The flag-type registry, replaced, then filled in ascending order of name: each type goes
    // in front of the first entry whose name is not less than its own.
    FlagTypeRegistry().reset();
    FlagTypeRegistry() = std::make_unique<QmFlagTypeRegistry>();
    for (int i = 0; i < QM_BUILT_IN_FLAG_COUNT; ++i)
        FlagTypeRegistry()->InsertElement(&theBuiltInFlagType(static_cast<QmBuiltInFlag>(i)));

    // 4. The operating system's locking capability.
    QmIOSystem::SetOSCapabilities();

    // 5. The record-action readers, by code. They stay registered until the program ends, so
    // a second start-up in one process stops here with QmRecordActionAgain for code 0.
    QmRecordAction::RegisterAction(0, QmNullAction::ReadData);
    QmRecordAction::RegisterAction('A', QmAddAction::ReadData);
    QmRecordAction::RegisterAction('P', QmAppendAction::ReadData);
    QmRecordAction::RegisterAction('D', QmDeleteAction::ReadData);
    QmRecordAction::RegisterAction('I', QmInsertAction::ReadData);
    QmRecordAction::RegisterAction('M', QmModifyAction::ReadData);
    QmRecordAction::RegisterAction('R', QmRemoveAction::ReadData);
    QmRecordAction::RegisterAction('U', QmUpdateAction::ReadData);
    QmRecordAction::RegisterAction('C', QmReplaceAction::ReadData);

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

    // 3. The file-kind registry (the descriptors themselves stay).
    FileTypeRegistry().clear();

    // 4. The flag-type registry (the built-in types themselves stay).
    FlagTypeRegistry().reset();

    // 5. The allocation routine's reserve block.
    ReleaseMemoryReserve();

    LibraryShutDownHook();
}
