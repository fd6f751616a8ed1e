#include "kinds/QmLibrary.h"

#include "foundation/QmException.h"
#include "foundation/QmMemory.h"
#include "foundation/io/QmIOSystem.h"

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

}  // namespace
