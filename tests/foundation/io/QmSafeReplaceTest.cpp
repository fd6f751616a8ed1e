/*
 * Checks that replacing one file by another is done by renaming: the new file takes over the name
 * and the old permissions, and the old contents are not touched. The tests create both files, call
 * QmSafeReplace with the new name first and the target second, then compare names, bits and
 * contents. Failures must leave the target as it was.
 */
#include "foundation/io/QmSafeReplace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/PlatformFile.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

// If the bits cannot be read, the test is marked as failed and 0 is returned, which matches no
// value expected below.
unsigned int PermissionsOf(const std::string& name)
{
    unsigned int bits = 0;
    EXPECT_TRUE(PlatformGetPermissions(name.c_str(), bits)) << name;
    return bits;
}

}  // namespace

TEST(QmSafeReplace, RenamesTheNewFileOverTheOldWithTheOldPermissions)
{
    TestDir dir;
    std::string target = dir.Write("data.qms", "old contents");
    std::string fresh = dir.Write("data.qms.new", "new contents");
    // The two files get different bits, so the 0640 found afterwards can only come from the old
    // file.
    ASSERT_TRUE(PlatformSetPermissions(target.c_str(), 0640));
    ASSERT_TRUE(PlatformSetPermissions(fresh.c_str(), 0600));
    // Second names of both files show what happened to each.
    std::filesystem::create_hard_link(target, dir.File("old.link"));
    std::filesystem::create_hard_link(fresh, dir.File("new.link"));

    QmSafeReplace(fresh.c_str(), target.c_str());

    EXPECT_EQ(TestDir::Read(target), "new contents");
    EXPECT_EQ(PermissionsOf(target), 0640u);
    EXPECT_FALSE(std::filesystem::exists(fresh));
    // The new file itself took the name: nothing was copied ...
    EXPECT_TRUE(PlatformSameFile(target.c_str(), dir.File("new.link").c_str()));
    // ... and the old file was neither rewritten nor emptied.
    EXPECT_EQ(TestDir::Read(dir.File("old.link")), "old contents");
}

TEST(QmSafeReplace, AMissingTargetGetsTheNewFileAsItIs)
{
    TestDir dir;
    std::string fresh = dir.Write("new", "contents");
    ASSERT_TRUE(PlatformSetPermissions(fresh.c_str(), 0604));
    std::string target = dir.File("target");
    QmSafeReplace(fresh.c_str(), target.c_str());
    EXPECT_EQ(TestDir::Read(target), "contents");
    EXPECT_EQ(PermissionsOf(target), 0604u);
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST(QmSafeReplace, AFailureLeavesTheOldFileAndRemovesTheNewOne)
{
    TestDir dir;
    // A missing new file.
    std::string target = dir.Write("target", "old");
    // The permissions are carried over before the rename, so a missing new file is already noticed
    // at that step and the target keeps its contents.
    QmException e = Caught([&] { QmSafeReplace(dir.File("none").c_str(), target.c_str()); });
    EXPECT_EQ(std::string(e.GetMessageText()), "Could not give \"" + dir.File("none") +
                                                   "\" the permissions of \"" + target +
                                                   "\" -- No such file or directory");
    EXPECT_EQ(std::string(e.GetSourceClass()), "QmSafeReplace");
    EXPECT_EQ(TestDir::Read(target), "old");

    // A rename the system refuses (over a directory that is not empty): no copy instead.
    std::filesystem::create_directory(dir.File("folder"));
    dir.Write("folder/inside", "kept");
    std::string fresh = dir.Write("new", "new");
    // A plain file cannot be renamed over a directory. The new file is removed after this failure,
    // while the directory and its contents stay.
    std::string message =
        MessageOf([&] { QmSafeReplace(fresh.c_str(), dir.File("folder").c_str()); });
    EXPECT_EQ(message.rfind(
                  "Could not rename \"" + fresh + "\" to \"" + dir.File("folder") + "\" -- ", 0),
              0u)
        << message;
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder")));
    EXPECT_EQ(TestDir::Read(dir.File("folder/inside")), "kept");
    EXPECT_FALSE(std::filesystem::exists(fresh));

    // Two names of one file: refused without deleting either.
    std::filesystem::create_hard_link(target, dir.File("same"));
    // POSIX rename does nothing and reports success when both names belong to one file, so this
    // case needs a check of its own. Removing the new name, as after other failures, must not
    // happen here.
    EXPECT_EQ(MessageOf([&] { QmSafeReplace(dir.File("same").c_str(), target.c_str()); }),
              "Cannot replace \"" + target + "\" by itself");
    EXPECT_EQ(TestDir::Read(target), "old");
    EXPECT_EQ(TestDir::Read(dir.File("same")), "old");

    EXPECT_EQ(MessageOf([&] { QmSafeReplace(nullptr, target.c_str()); }),
              "Null pointer to filename");
}
