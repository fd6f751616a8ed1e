/*
 * Exercises syncing and permission bits through the platform layer, on real files in a temporary
 * directory. The first test goes from an open object to names and directories, the second sets
 * bits and reads them back. Where an error code is checked, the check comes right after the
 * failing call, because a later failure may store another code.
 */
#include "platform/PlatformFile.h"
#include "platform/PlatformSystem.h"

#include <gtest/gtest.h>

#include "support/TestDir.h"

TEST(PlatformFileSync, SyncsOpenFilesFilesByNameAndDirectories)
{
    TestDir dir;
    std::string name = dir.Write("a", "data");
    PlatformFile f;
    // f has not been opened yet, so there is no descriptor to sync and the call must fail.
    EXPECT_FALSE(f.Sync());
    EXPECT_TRUE(PlatformErrorIs(PlatformLastError(), PLATFORM_ERR_BAD_DESCRIPTOR));
    ASSERT_TRUE(f.Open(name.c_str(), PlatformFile::MODE_WRITE, 0));
    EXPECT_EQ(f.Write("more", 4), 4);
    EXPECT_TRUE(f.Sync());
    EXPECT_TRUE(f.Close());

    EXPECT_TRUE(PlatformSyncFile(name.c_str()));
    EXPECT_TRUE(PlatformSyncDirectory(dir.Path().c_str()));
    EXPECT_TRUE(PlatformSyncDirectory((dir.Path().string() + "/").c_str()));

    EXPECT_FALSE(PlatformSyncFile(dir.File("none").c_str()));
    EXPECT_TRUE(PlatformErrorIs(PlatformLastError(), PLATFORM_ERR_NOT_FOUND));
    EXPECT_FALSE(PlatformSyncDirectory(dir.File("none").c_str()));
    EXPECT_TRUE(PlatformErrorIs(PlatformLastError(), PLATFORM_ERR_NOT_FOUND));
    // A file is not a directory.
    EXPECT_FALSE(PlatformSyncDirectory(name.c_str()));
    EXPECT_NE(PlatformLastError(), 0);
    EXPECT_FALSE(PlatformSyncFile(nullptr));
}

TEST(PlatformFileSync, PermissionBitsRoundTrip)
{
    TestDir dir;
    std::string name = dir.Write("a", "data");
    for (unsigned int bits : {0640u, 0600u, 0755u, 0444u}) {
        ASSERT_TRUE(PlatformSetPermissions(name.c_str(), bits));
        unsigned int got = 0;
        ASSERT_TRUE(PlatformGetPermissions(name.c_str(), got));
        // The comparison is exact, so the file type bits that stat keeps beside the permissions
        // must not appear in got.
        EXPECT_EQ(got, bits);
    }
    unsigned int got = 0;
    EXPECT_FALSE(PlatformGetPermissions(dir.File("none").c_str(), got));
    EXPECT_TRUE(PlatformErrorIs(PlatformLastError(), PLATFORM_ERR_NOT_FOUND));
    EXPECT_FALSE(PlatformSetPermissions(dir.File("none").c_str(), 0600));
    EXPECT_TRUE(PlatformErrorIs(PlatformLastError(), PLATFORM_ERR_NOT_FOUND));
}
