// The library's start-up and shut-down. Each start-up runs in a child process: the record-action
// readers of a start-up stay registered until the process ends.
#include "kinds/QmLibrary.h"

#include "ChildProcess.h"
#include "datafile/MemoryFile.h"
#include "datafile/QmFileType.h"
#include "datafile/QmFileTypeRegistry.h"
#include "datafile/QmRecordAction.h"
#include "datafile/QmRecordActions.h"
#include "foundation/QmBlob.h"
#include "foundation/QmException.h"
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

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The hooks are plain functions that capture nothing, so they leave their findings in these
// globals. Tests zero the counter just before the call they measure.
int g_hookCalls = 0;
// Starts at -1, which differs from the expected 7, so a hook that never ran cannot pass the check.
int g_capabilityInHook = -1;
// Starts true, so only a reading taken inside the shut-down hook can turn it false.
bool g_reserveInHook = true;

void RecordStartUp()
{
    ++g_hookCalls;
    g_capabilityInHook = QmIOSystem::GetOSCapabilities();
}
void RecordShutDown()
{
    ++g_hookCalls;
    g_reserveInHook = IsMemoryReserveHeld();
}
void FailingStartUp()
{
    GenerateException("start-up hook failed", "Test");
}

// The hooks are global and would otherwise carry over into the next test. A destructor puts both
// back even when an ASSERT returns early or an exception leaves the scope.
struct HookReset {
    ~HookReset() { LibraryStartUpHook = LibraryShutDownHook = NullLibraryHook; }
};

TEST(QmLibrary, StartUpSetsTheCapabilityWordThenCallsItsHook)
{
    RunInChild([] {
        HookReset reset;
        EXPECT_EQ(LibraryStartUpHook, &NullLibraryHook);
        EXPECT_EQ(LibraryShutDownHook, &NullLibraryHook);
        // Cleared first, so that the 7 read later must come from the start-up. Reading it inside
        // the hook as well proves the order: the word is set before the hook runs.
        QmIOSystem::SetOSCapabilityWord(0);
        g_hookCalls = 0;
        LibraryStartUpHook = RecordStartUp;
        InitializeLibrary();
        EXPECT_EQ(g_hookCalls, 1);
        EXPECT_EQ(g_capabilityInHook, 7);
        EXPECT_EQ(QmIOSystem::GetOSCapabilities(), 7);
    });
}

// Needs no child process, because it only shuts down and so registers no record-action readers.
TEST(QmLibrary, ShutDownFreesTheReserveBeforeItsHookAndAllowsANewOne)
{
    HookReset reset;
    // An allocation, even one freed at once, leaves the memory reserve held. That gives the
    // shut-down something to free; without it the later checks would pass with nothing done.
    FreeMemory(AllocateMemory(16));
    ASSERT_TRUE(IsMemoryReserveHeld());
    g_hookCalls = 0;
    LibraryShutDownHook = RecordShutDown;
    FinalizeLibrary();
    EXPECT_EQ(g_hookCalls, 1);
    EXPECT_FALSE(g_reserveInHook);
    EXPECT_FALSE(IsMemoryReserveHeld());
    // Again without a reserve, and without a start-up in between: nothing to free, hook still runs.
    FinalizeLibrary();
    EXPECT_EQ(g_hookCalls, 2);
    // Shut-down is not final for the memory functions: the next allocation takes a new reserve.
    FreeMemory(AllocateMemory(16));
    EXPECT_TRUE(IsMemoryReserveHeld());
}

TEST(QmLibrary, AFailingStepReachesTheCallerUnchanged)
{
    RunInChild([] {
        HookReset reset;
        LibraryStartUpHook = FailingStartUp;
        try {
            InitializeLibrary();
            ADD_FAILURE() << "no exception";
        } catch (QmException& e) {
            EXPECT_STREQ(e.GetErrorMessage(), "start-up hook failed");
            // The empty call path shows that the start-up lets the exception through without
            // adding a step of its own to it.
            EXPECT_STREQ(e.GetCallpath(), "");
        }
    });
}

// Gives the names in registry order, or an empty list when there is no registry, so it can be
// called at any stage, including from inside a hook.
std::vector<std::string> FlagTypeNames()
{
    std::vector<std::string> names;
    if (QmFlagTypeRegistry* registry = QmFlagType::GetRegistry()) {
        for (const QmFlagType* type : *registry)
            names.push_back(type->GetName().GetCString());
    }
    return names;
}

TEST(QmLibrary, StartUpBuildsTheFlagTypeAndFilterRegistriesAndShutDownEmptiesThem)
{
    RunInChild([] {
        // The registry keeps its types ordered by name, so "Hidden" stands at index 0.
        const std::vector<std::string> sorted = {"Hidden", "NonNativeDataSource", "ReadOnly",
                                                 "Required", "System"};
        InitializeLibrary();
        ASSERT_NE(QmFlagType::GetRegistry(), nullptr);
        EXPECT_EQ(QmFlagType::GetRegistry()->GetBaseIndex(), 0);
        EXPECT_EQ(FlagTypeNames(), sorted);
        // Compares addresses, not names: the registry points at the built-in types themselves and
        // holds no copies.
        EXPECT_EQ((*QmFlagType::GetRegistry())[0], &theBuiltInFlagType(QM_HIDDEN_FLAG));
        for (const char* index : {"QmTimestampFilter", "QmDateFilter", "QmTimeFilter"})
            EXPECT_STREQ(QmFilter::GetFilterFromRegistry(index)->GetRegistryIndex(), index);

        FinalizeLibrary();
        EXPECT_EQ(QmFlagType::GetRegistry(), nullptr);
        EXPECT_EQ(QmFilter::GetRegistryCount(), 0u);
        // The built-in types themselves outlive the registry.
        EXPECT_STREQ(theBuiltInFlagType(QM_SYSTEM_FLAG).GetName().GetCString(), "System");
        // A second shut-down finds the registry already gone and has to leave it null without
        // failing.
        FinalizeLibrary();
        EXPECT_EQ(QmFlagType::GetRegistry(), nullptr);
    });
}

TEST(QmLibrary, StartUpRegistersTheNineRecordActionReaders)
{
    RunInChild([] {
        InitializeLibrary();
        // A delete action needs no open file to be read; the readers that make records are
        // tried with an open file in the datafile tests.
        QmBlob stream;
        QmRecordAction::Write(QmDeleteAction(12), stream);
        // Reading starts at the current position, so the stream goes back to where the action was
        // written.
        stream.Seek(0, 0);
        memkind::MemoryFile file;
        // The caller owns the action that Read makes, hence the smart pointer.
        std::unique_ptr<QmRecordAction> pRead(QmRecordAction::Read(file, stream));
        ASSERT_NE(dynamic_cast<QmDeleteAction*>(pRead.get()), nullptr);
        EXPECT_EQ(static_cast<QmDeleteAction*>(pRead.get())->GetRecordNumber(), 12u);
        // Every code is taken now.
        for (const char cCode : {'\0', 'A', 'P', 'D', 'I', 'M', 'R', 'U', 'C'}) {
            // The refusal depends on the code alone. The same reader is offered for all nine, and
            // each is turned down, whichever reader holds the code.
            EXPECT_THROW(QmRecordAction::RegisterAction(cCode, QmNullAction::ReadData),
                         QmRecordActionAgain)
                << int(cCode);
        }
        FinalizeLibrary();
    });
}

TEST(QmLibrary, ASecondStartUpReplacesTheFirstRegistriesThenStopsAtTheRecordActions)
{
    RunInChild([] {
        HookReset reset;
        InitializeLibrary();
        // Emptied by hand so that the count of 0 at the end shows the second start-up never came
        // to the filters. Left filled, the count could not tell the two cases apart.
        QmFilter::FinalizeRegistry();
        // Also reset between the start-ups: a 7 afterwards proves that this step was repeated.
        QmIOSystem::SetOSCapabilityWord(0);
        g_hookCalls = 0;
        // Set only after the first start-up, so a call counted here could come only from the
        // second.
        LibraryStartUpHook = RecordStartUp;
        try {
            InitializeLibrary();
            ADD_FAILURE() << "no exception";
        } catch (QmRecordActionAgain& e) {
            // The clash comes at code 0, which the message shows as '?' with its number in
            // brackets.
            EXPECT_STREQ(e.GetMessageText(), "File action for type '?' (0) already exists");
            EXPECT_STREQ(e.GetSourceClass(), "QmRecordAction");
        }
        // Steps 1 to 4 ran again, the filters and the hook did not.
        EXPECT_NE(DefaultFormatLibrary(), nullptr);
        EXPECT_EQ(FlagTypeNames().size(), 5u);
        EXPECT_EQ(QmIOSystem::GetOSCapabilities(), 7);
        EXPECT_EQ(QmFilter::GetRegistryCount(), 0u);
        EXPECT_EQ(g_hookCalls, 0);
        // Shut-down must also cope with a start-up that stopped halfway.
        FinalizeLibrary();
    });
}

TEST(QmLibrary, TheRegistriesAreFilledBeforeTheStartUpHookRuns)
{
    HookReset reset;
    // Static, because a lambda that captures nothing can still reach them. They are zeroed on each
    // run, since statics keep their values when a test is repeated in one process.
    static std::size_t flagTypesInHook;
    static QmULong filtersInHook;
    flagTypesInHook = 0;
    filtersInHook = 0;
    // Set before the child starts, so it has to carry over into the child. The counts are checked
    // there too, as what the child writes is not seen by its parent.
    LibraryStartUpHook = [] {
        flagTypesInHook = FlagTypeNames().size();
        filtersInHook = QmFilter::GetRegistryCount();
    };
    RunInChild([] {
        InitializeLibrary();
        EXPECT_EQ(flagTypesInHook, 5u);
        EXPECT_GT(filtersInHook, 0u);
        FinalizeLibrary();
    });
}

TEST(QmLibrary, StartUpFillsTheFileKindRegistryInItsOrderAndShutDownEmptiesIt)
{
    RunInChild([] {
        // The expected order, compared by address below. Code that picks a kind by index relies on
        // it, so a new kind changes this table.
        const QmFileType* const kinds[] = {&theTXDFileType(), &theTXVFileType(), &theCBFFileType(),
                                           &theGZipFileType(), &thePADFileClusteredType()};
        // Nothing enters the registry before start-up, not even through static initialisation.
        EXPECT_TRUE(FileTypeRegistry().empty());
        InitializeLibrary();
        ASSERT_EQ(FileTypeRegistry().size(), 5u);
        EXPECT_EQ(FileTypeRegistry().GetBaseIndex(), 0);
        for (QmLong i = 0; i < 5; ++i)
            EXPECT_EQ(FileTypeRegistry()[i], kinds[i]) << i;
        EXPECT_STREQ(FileTypeRegistry()[4]->GetDescription(), "PAD File - Clustered");
        EXPECT_STREQ(FileTypeRegistry()[0]->GetExtension(), ".txd");

        FinalizeLibrary();
        EXPECT_TRUE(FileTypeRegistry().empty());
        EXPECT_EQ(DefaultFormatLibrary(), nullptr);
        // The descriptors outlive the registry, and the readers stay registered.
        EXPECT_STREQ(thePADFileClusteredType().GetExtension(), ".qmf");
        EXPECT_THROW(QmRecordAction::RegisterAction('P', QmNullAction::ReadData),
                     QmRecordActionAgain);

        // A second start-up fills the registry anew before it stops at the readers.
        EXPECT_THROW(InitializeLibrary(), QmRecordActionAgain);
        // Five again, not ten: the earlier shut-down emptied the registry, and the same
        // descriptors return to the same places.
        ASSERT_EQ(FileTypeRegistry().size(), 5u);
        EXPECT_EQ(FileTypeRegistry()[2], kinds[2]);
        FinalizeLibrary();
    });
}

}  // namespace
