#include "kinds/QmLibrary.h"

#include "foundation/QmException.h"
#include "foundation/QmMemory.h"
#include "foundation/io/QmIOSystem.h"
#include "records/QmFilter.h"
#include "records/QmFlagType.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

int g_hookCalls = 0;
int g_capabilityInHook = -1;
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

struct HookReset {
    ~HookReset() { LibraryStartUpHook = LibraryShutDownHook = NullLibraryHook; }
};

TEST(QmLibrary, StartUpSetsTheCapabilityWordThenCallsItsHook)
{
    HookReset reset;
    EXPECT_EQ(LibraryStartUpHook, &NullLibraryHook);
    EXPECT_EQ(LibraryShutDownHook, &NullLibraryHook);
    QmIOSystem::SetOSCapabilityWord(0);
    g_hookCalls = 0;
    LibraryStartUpHook = RecordStartUp;
    InitializeLibrary();
    EXPECT_EQ(g_hookCalls, 1);
    EXPECT_EQ(g_capabilityInHook, 7);
    EXPECT_EQ(QmIOSystem::GetOSCapabilities(), 7);
}

TEST(QmLibrary, ShutDownFreesTheReserveBeforeItsHookAndAllowsANewOne)
{
    HookReset reset;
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
    FreeMemory(AllocateMemory(16));
    EXPECT_TRUE(IsMemoryReserveHeld());
}

TEST(QmLibrary, AFailingStepReachesTheCallerUnchanged)
{
    HookReset reset;
    LibraryStartUpHook = FailingStartUp;
    try {
        InitializeLibrary();
        FAIL() << "no exception";
    } catch (QmException& e) {
        EXPECT_STREQ(e.GetErrorMessage(), "start-up hook failed");
        EXPECT_STREQ(e.GetCallpath(), "");
    }
}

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
    const std::vector<std::string> sorted = {"Hidden", "NonNativeDataSource", "ReadOnly",
                                             "Required", "System"};
    InitializeLibrary();
    ASSERT_NE(QmFlagType::GetRegistry(), nullptr);
    EXPECT_EQ(QmFlagType::GetRegistry()->GetBaseIndex(), 0);
    EXPECT_EQ(FlagTypeNames(), sorted);
    EXPECT_EQ((*QmFlagType::GetRegistry())[0], &theBuiltInFlagType(QM_HIDDEN_FLAG));
    for (const char* index : {"QmTimestampFilter", "QmDateFilter", "QmTimeFilter"})
        EXPECT_STREQ(QmFilter::GetFilterFromRegistry(index)->GetRegistryIndex(), index);

    // A second start-up replaces the registries instead of adding to them.
    QmFilter::FinalizeRegistry();
    InitializeLibrary();
    EXPECT_EQ(FlagTypeNames(), sorted);
    EXPECT_GT(QmFilter::GetRegistryCount(), 0u);

    FinalizeLibrary();
    EXPECT_EQ(QmFlagType::GetRegistry(), nullptr);
    EXPECT_EQ(QmFilter::GetRegistryCount(), 0u);
    // The built-in types themselves outlive the registry.
    EXPECT_STREQ(theBuiltInFlagType(QM_SYSTEM_FLAG).GetName().GetCString(), "System");
    FinalizeLibrary();
    EXPECT_EQ(QmFlagType::GetRegistry(), nullptr);
}

TEST(QmLibrary, TheRegistriesAreFilledBeforeTheStartUpHookRuns)
{
    HookReset reset;
    static std::size_t flagTypesInHook;
    static QmULong filtersInHook;
    flagTypesInHook = 0;
    filtersInHook = 0;
    LibraryStartUpHook = [] {
        flagTypesInHook = FlagTypeNames().size();
        filtersInHook = QmFilter::GetRegistryCount();
    };
    FinalizeLibrary();
    InitializeLibrary();
    EXPECT_EQ(flagTypesInHook, 5u);
    EXPECT_GT(filtersInHook, 0u);
    FinalizeLibrary();
}

}  // namespace
