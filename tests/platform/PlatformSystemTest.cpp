/*
 * Covers the stored error code and its text, temporary files, the choice of temporary directory
 * and the system version. The stored code is separate from errno: a capture copies errno, and the
 * copy stays until it is replaced. The directory test changes TMPDIR for the whole process and
 * puts it back at the end.
 */
#include "platform/PlatformSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestDir.h"

TEST(PlatformSystem, ErrorTextAndLastError)
{
    EXPECT_EQ(PlatformErrorText(ENOENT), "No such file or directory");
    EXPECT_FALSE(PlatformErrorText(99999).empty());
    errno = EACCES;
    EXPECT_EQ(PlatformCaptureErrno(), EACCES);
    errno = 0;  // later changes of errno do not reach the stored code
    EXPECT_EQ(PlatformLastError(), EACCES);
    PlatformSetLastError(0);
    EXPECT_EQ(PlatformLastError(), 0);
}

TEST(PlatformSystem, TempFilesAreUniqueEmptyAndCarryThePrefix)
{
    TestDir dir;
    std::string first, second;
    ASSERT_TRUE(PlatformCreateTempFile(dir.Path().string(), "Vxsrt", first));
    ASSERT_TRUE(PlatformCreateTempFile(dir.Path().string() + "/", "Vxsrt", second));
    EXPECT_NE(first, second);
    for (const std::string& name : {first, second}) {
        std::filesystem::path p(name);
        EXPECT_EQ(p.parent_path(), dir.Path());
        // rfind with position 0 can match only at the start of the name, so this is a prefix test.
        EXPECT_EQ(p.filename().string().rfind("Vxsrt", 0), 0u);
        EXPECT_EQ(std::filesystem::file_size(p), 0u);
    }
    std::string none;
    EXPECT_FALSE(PlatformCreateTempFile(dir.File("missing"), "x", none));
}

TEST(PlatformSystem, TempDirectoryFollowsTmpdir)
{
    TestDir dir;
    const char* old = std::getenv("TMPDIR");
    // Copied before the first setenv, which may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    std::string out;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    ASSERT_TRUE(PlatformTempDirectory(out));
    EXPECT_EQ(out, dir.Path().string() + "/");
    // An empty value falls back to /tmp/, while a named directory that does not exist is a failure
    // without fallback.
    setenv("TMPDIR", "", 1);
    ASSERT_TRUE(PlatformTempDirectory(out));
    EXPECT_EQ(out, "/tmp/");
    setenv("TMPDIR", dir.File("missing").c_str(), 1);
    EXPECT_FALSE(PlatformTempDirectory(out));
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST(PlatformSystem, OSVersion)
{
    std::string version;
    ASSERT_TRUE(PlatformOSVersion(version));
    EXPECT_FALSE(version.empty());
}
