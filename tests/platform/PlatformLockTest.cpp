#include "platform/PlatformLock.h"
#include "platform/PlatformFile.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/TestDir.h"

namespace {

const int kMode = PlatformFile::MODE_WRITE | PlatformFile::MODE_CREATE;
const int kPermit = PlatformFile::PERMIT_READ | PlatformFile::PERMIT_WRITE;

// Result of a non-waiting lock tried in a separate process with its own open of path.
PlatformLockResult TryInChild(const std::string& path, bool exclusive, std::uint64_t offset,
                              std::uint64_t length)
{
    pid_t pid = fork();
    if (pid == 0) {
        PlatformFile f;
        if (!f.Open(path.c_str(), kMode, kPermit))
            _exit(9);
        _exit(PlatformLockRange(f.Descriptor(), exclusive, offset, length, false));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return static_cast<PlatformLockResult>(WIFEXITED(status) ? WEXITSTATUS(status) : 9);
}

class PlatformLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.File("f.dat");
        ASSERT_TRUE(a.Open(path.c_str(), kMode, kPermit));
        ASSERT_TRUE(b.Open(path.c_str(), kMode, kPermit));
    }
    TestDir dir;
    std::string path;
    PlatformFile a, b;
};

}  // namespace

TEST_F(PlatformLockTest, LocksBelongToOneOpenFile)
{
    ASSERT_EQ(PlatformLockRange(a.Descriptor(), true, 24, 8, false), PLATFORM_LOCK_GRANTED);
    EXPECT_EQ(PlatformLockRange(b.Descriptor(), false, 28, 1, false), PLATFORM_LOCK_BUSY);
    EXPECT_EQ(PlatformLockRange(b.Descriptor(), true, 32, 8, false), PLATFORM_LOCK_GRANTED);
    EXPECT_EQ(TryInChild(path, false, 24, 1), PLATFORM_LOCK_BUSY);
    EXPECT_EQ(TryInChild(path, false, 40, 1), PLATFORM_LOCK_GRANTED);
    // Closing the other open file releases only its own range.
    b.Close();
    EXPECT_EQ(TryInChild(path, true, 32, 8), PLATFORM_LOCK_GRANTED);
    EXPECT_EQ(TryInChild(path, true, 24, 8), PLATFORM_LOCK_BUSY);
}

TEST_F(PlatformLockTest, SharedLocksShareAndLengthZeroReachesPastTheEnd)
{
    ASSERT_EQ(PlatformLockRange(a.Descriptor(), false, 0, 0, false), PLATFORM_LOCK_GRANTED);
    EXPECT_EQ(PlatformLockRange(b.Descriptor(), false, 5, 10, false), PLATFORM_LOCK_GRANTED);
    EXPECT_EQ(TryInChild(path, true, 1u << 30, 1), PLATFORM_LOCK_BUSY);
    EXPECT_TRUE(PlatformUnlockRange(a.Descriptor(), 0, 0));
    EXPECT_EQ(TryInChild(path, true, 1u << 30, 1), PLATFORM_LOCK_GRANTED);
    EXPECT_EQ(TryInChild(path, true, 5, 1), PLATFORM_LOCK_BUSY);
}

TEST_F(PlatformLockTest, ReleasingOneRangeLeavesOverlappingRangesHeld)
{
    int fd = a.Descriptor();
    ASSERT_EQ(PlatformLockRange(fd, true, 0, 100, false), PLATFORM_LOCK_GRANTED);
    ASSERT_EQ(PlatformLockRange(fd, false, 50, 100, false), PLATFORM_LOCK_GRANTED);
    // The shared range did not weaken the exclusive one beneath it.
    EXPECT_EQ(TryInChild(path, false, 60, 1), PLATFORM_LOCK_BUSY);
    EXPECT_TRUE(PlatformUnlockRange(fd, 0, 100));
    EXPECT_EQ(TryInChild(path, false, 60, 1), PLATFORM_LOCK_GRANTED);
    EXPECT_EQ(TryInChild(path, true, 120, 1), PLATFORM_LOCK_BUSY);
    EXPECT_EQ(TryInChild(path, true, 10, 1), PLATFORM_LOCK_GRANTED);
    EXPECT_TRUE(PlatformUnlockRange(fd, 50, 100));
    EXPECT_EQ(TryInChild(path, true, 0, 0), PLATFORM_LOCK_GRANTED);
    EXPECT_FALSE(PlatformUnlockRange(fd, 50, 100));
}

TEST_F(PlatformLockTest, FailedLockHoldsNothing)
{
    ASSERT_EQ(PlatformLockRange(b.Descriptor(), true, 10, 1, false), PLATFORM_LOCK_GRANTED);
    // Spans a free piece and a busy one: the free piece must not stay locked.
    EXPECT_EQ(PlatformLockRange(a.Descriptor(), true, 0, 20, false), PLATFORM_LOCK_BUSY);
    EXPECT_EQ(TryInChild(path, true, 0, 5), PLATFORM_LOCK_GRANTED);
    EXPECT_FALSE(PlatformUnlockRange(a.Descriptor(), 0, 20));
}

TEST_F(PlatformLockTest, WaitingLockWaitsForTheOtherProcess)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        PlatformFile f;
        f.Open(path.c_str(), kMode, kPermit);
        PlatformLockRange(f.Descriptor(), true, 0, 8, false);
        char c = 'x';
        if (write(ready[1], &c, 1) != 1)
            _exit(1);
        usleep(200000);
        f.Write("child", 5);
        _exit(0);  // exiting closes the file and releases the lock
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(PlatformLockRange(a.Descriptor(), true, 0, 8, true), PLATFORM_LOCK_GRANTED);
    EXPECT_EQ(TestDir::Read(path), "child");
    int status = 0;
    waitpid(pid, &status, 0);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(PlatformLockTest, ExclusiveOnAReadOnlyFileStillKeepsWritersOut)
{
    PlatformFile reader;
    ASSERT_TRUE(reader.Open(path.c_str(), PlatformFile::MODE_READ, 0));
    ASSERT_EQ(PlatformLockRange(reader.Descriptor(), true, 0, 10, false), PLATFORM_LOCK_GRANTED);
    EXPECT_EQ(PlatformLockRange(a.Descriptor(), true, 5, 1, false), PLATFORM_LOCK_BUSY);
    EXPECT_TRUE(PlatformUnlockRange(reader.Descriptor(), 0, 10));
    EXPECT_EQ(PlatformLockRange(a.Descriptor(), true, 5, 1, false), PLATFORM_LOCK_GRANTED);
}

// The access mode is kept only while a descriptor holds ranges: a number closed and handed out
// again to a file open for reading only must not be locked as the writable file it was.
TEST_F(PlatformLockTest, AReusedDescriptorIsNotTakenForTheFileItWasBefore)
{
    PlatformFile writer;
    ASSERT_TRUE(writer.Open(path.c_str(), kMode, kPermit));
    const int fd = writer.Descriptor();
    ASSERT_EQ(PlatformLockRange(fd, true, 0, 0, false), PLATFORM_LOCK_GRANTED);
    ASSERT_EQ(PlatformLockRange(fd, true, 4, 8, false), PLATFORM_LOCK_GRANTED);
    ASSERT_TRUE(writer.Close());
    PlatformFile reader;
    ASSERT_TRUE(reader.Open(path.c_str(), PlatformFile::MODE_READ, 0));
    ASSERT_EQ(reader.Descriptor(), fd);
    EXPECT_EQ(PlatformLockRange(fd, true, 0, 10, false), PLATFORM_LOCK_GRANTED);
    // Taken as shared: another reader's shared lock goes through, a writer's does not.
    EXPECT_EQ(TryInChild(path, false, 5, 1), PLATFORM_LOCK_GRANTED);
    EXPECT_EQ(TryInChild(path, true, 5, 1), PLATFORM_LOCK_BUSY);
    EXPECT_TRUE(PlatformUnlockRange(fd, 0, 10));
}

// A caller that knows the access mode spares the question; inner ranges of a held one ask
// nothing and keep the mode that the first range learned.
TEST_F(PlatformLockTest, AKnownAccessModeIsUsedAsGiven)
{
    struct Case {
        bool readOnly;
        PlatformLockAccess access;
    } cases[] = {{false, PLATFORM_ACCESS_READ_WRITE},
                 {true, PLATFORM_ACCESS_READ_ONLY},
                 {false, PLATFORM_ACCESS_UNKNOWN},
                 {true, PLATFORM_ACCESS_UNKNOWN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readOnly ? "read only" : "read and write");
        PlatformFile f;
        ASSERT_TRUE(f.Open(path.c_str(), c.readOnly ? PlatformFile::MODE_READ : kMode, kPermit));
        const int fd = f.Descriptor();
        ASSERT_EQ(PlatformLockRange(fd, true, 0, 0, false, c.access), PLATFORM_LOCK_GRANTED);
        ASSERT_EQ(PlatformLockRange(fd, true, 16, 8, false), PLATFORM_LOCK_GRANTED);
        EXPECT_EQ(TryInChild(path, false, 20, 1),
                  c.readOnly ? PLATFORM_LOCK_GRANTED : PLATFORM_LOCK_BUSY);
        // Releasing the outer range leaves the inner one held at its strength.
        EXPECT_TRUE(PlatformUnlockRange(fd, 0, 0));
        EXPECT_EQ(TryInChild(path, true, 30, 1), PLATFORM_LOCK_GRANTED);
        EXPECT_EQ(TryInChild(path, true, 20, 1), PLATFORM_LOCK_BUSY);
        EXPECT_TRUE(PlatformUnlockRange(fd, 16, 8));
        EXPECT_EQ(TryInChild(path, true, 20, 1), PLATFORM_LOCK_GRANTED);
    }
}
