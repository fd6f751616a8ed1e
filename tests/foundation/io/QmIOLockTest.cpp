#include "foundation/io/QmIOLock.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "foundation/QmException.h"
#include "foundation/io/QmIO.h"
#include "foundation/io/QmIOSystem.h"
#include "platform/PlatformFile.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

const int kRWC = QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE;

// Runs f in a separate process, which opens the file on its own; returns its exit code.
int InChild(const std::function<int()>& f)
{
    pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = f();
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

class QmIOLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QmIOSystem::SetOSCapabilities();
        path = dir.File("f.dat");
        a.Open(path.c_str(), kRWC);
        b.Open(path.c_str(), kRWC);
    }
    // Whether a fresh open file of another process gets the lock at once.
    bool OtherProcessGets(int kind, QmUInt64 offset, QmUInt64 length)
    {
        return InChild([&] {
                   QmIO other(path.c_str(), kRWC);
                   return other.TryLock(kind, offset, length) ? 1 : 0;
               }) == 1;
    }
    TestDir dir;
    std::string path;
    QmIO a, b;
};

}  // namespace

TEST_F(QmIOLockTest, LocksCountRecursion)
{
    a.Lock(QM_WRITE_LOCK, 24, 8);
    a.Lock(QM_WRITE_LOCK, 24, 8);
    // TryLock adds to the count as well, so three unlocks are needed. They all concern one entry,
    // and only the last returns true and lets b in.
    EXPECT_TRUE(a.TryLock(QM_WRITE_LOCK, 24, 8));
    EXPECT_EQ(a.GetNumHeldLocks(), 1);
    EXPECT_FALSE(a.UnLock(QM_WRITE_LOCK, 24, 8));
    EXPECT_FALSE(a.UnLock(QM_WRITE_LOCK, 24, 8));
    EXPECT_FALSE(b.TryLock(QM_READ_LOCK, 24, 8));
    EXPECT_TRUE(a.UnLock(QM_WRITE_LOCK, 24, 8));
    EXPECT_EQ(a.GetNumHeldLocks(), 0);
    EXPECT_TRUE(b.TryLock(QM_READ_LOCK, 24, 8));
}

TEST_F(QmIOLockTest, OtherKindOnTheSameRangeIsRefusedWithTheFileName)
{
    std::filesystem::path old = std::filesystem::current_path();
    // Changing the directory lets the file be opened by its bare name, so the expected message
    // does not depend on the temporary path.
    std::filesystem::current_path(dir.Path());
    QmIO io("f.dat", kRWC);
    io.Lock(QM_READ_LOCK, 24, 8);
    try {
        io.Lock(QM_WRITE_LOCK, 24, 8);
        FAIL();
    } catch (QmException& e) {
        EXPECT_STREQ(e.GetMessageText(), "Could not establish a WRITE lock of length 8 at offset "
                                         "24; READ lock already held! (f.dat)");
        EXPECT_STREQ(e.GetCallpath(), "Lock() of QmIOInterfaceWithLocking");
    }
    // TryLock throws here too: returning false is kept for a lock held elsewhere, not for a
    // conflict with this object's own entry.
    EXPECT_EQ(MessageOf([&] { io.TryLock(QM_WRITE_LOCK, 24, 8); }),
              "Could not establish a WRITE lock of length 8 at offset 24; READ lock already held! "
              "(f.dat)");
    std::filesystem::current_path(old);
    EXPECT_EQ(io.GetNumHeldLocks(), 1);
}

TEST_F(QmIOLockTest, SecondFileObjectAndOtherProcessesSeeTheLocks)
{
    a.Lock(QM_READ_LOCK, 0, 0);
    EXPECT_TRUE(b.TryLock(QM_READ_LOCK, 100, 10));       // shared with shared
    EXPECT_FALSE(b.TryLock(QM_WRITE_LOCK, 1000000, 1));  // length 0 reaches past the end
    EXPECT_FALSE(OtherProcessGets(QM_WRITE_LOCK, 5, 1));
    // Two shared locks go together, so a reader in another process gets in where the writer before
    // it did not.
    EXPECT_TRUE(OtherProcessGets(QM_READ_LOCK, 5, 1));
    EXPECT_TRUE(a.UnLock(QM_READ_LOCK, 0, 0));
    EXPECT_TRUE(OtherProcessGets(QM_WRITE_LOCK, 5, 1));
    EXPECT_FALSE(OtherProcessGets(QM_WRITE_LOCK, 105, 1));  // b still holds its own range
    // Closing b releases only b's ranges.
    a.Lock(QM_WRITE_LOCK, 50, 10);
    b.Close();
    EXPECT_TRUE(OtherProcessGets(QM_WRITE_LOCK, 105, 1));
    EXPECT_FALSE(OtherProcessGets(QM_READ_LOCK, 55, 1));
}

TEST_F(QmIOLockTest, WaitingLockIsGrantedWhenTheOtherProcessLetsGo)
{
    // The byte sent through the pipe tells the parent that the child holds the lock; without it
    // the parent might lock first and read an empty file.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        QmIO other(path.c_str(), kRWC);
        other.Lock(QM_WRITE_LOCK, 0, 8);
        char c = 'x';
        if (write(ready[1], &c, 1) != 1)
            _exit(1);
        usleep(100000);
        other.WriteTo(0, "child", 5);
        other.UnLock(QM_WRITE_LOCK, 0, 8);
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    // Waits while the child sleeps and writes. Reading the child's text proves that the lock was
    // granted only after the release.
    a.Lock(QM_READ_LOCK, 0, 8);
    char buf[5] = {};
    a.ReadFrom(0, buf, 5, true);
    EXPECT_EQ(std::string(buf, 5), "child");
    waitpid(pid, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
}

// A lock that could not be taken leaves no entry that would refuse the other kind later.
TEST_F(QmIOLockTest, FailedLockLeavesNoEntry)
{
    b.Lock(QM_WRITE_LOCK, 24, 8);
    EXPECT_FALSE(a.TryLock(QM_READ_LOCK, 24, 8));
    EXPECT_EQ(a.GetNumHeldLocks(), 0);
    b.UnLock(QM_WRITE_LOCK, 24, 8);
    // A READ entry left over from the failed attempt would make this throw, since the other kind
    // on the same range is refused.
    EXPECT_NO_THROW(a.Lock(QM_WRITE_LOCK, 24, 8));
    EXPECT_TRUE(a.UnLock(QM_WRITE_LOCK, 24, 8));

    // A waiting lock that the system refuses (an offset it cannot reach) leaves none either.
    const QmUInt64 unreachable = 1ull << 63;
    const std::string refused = "Could not lock file -- Invalid argument (" + path + ")";
    EXPECT_EQ(MessageOf([&] { a.Lock(QM_WRITE_LOCK, unreachable, 1); }), refused);
    EXPECT_EQ(a.GetNumHeldLocks(), 0);
    EXPECT_EQ(MessageOf([&] { a.Lock(QM_READ_LOCK, unreachable, 1); }), refused);
}

TEST_F(QmIOLockTest, UnLockMatchesTheRangeOnly)
{
    EXPECT_TRUE(a.UnLock(QM_READ_LOCK, 7, 7));  // never locked
    a.Lock(QM_WRITE_LOCK, 10, 5);
    // Entries are told apart by offset and length, so the range 10 to 15 is not the same as 10 to
    // 14, and the different kind raises no objection.
    a.Lock(QM_READ_LOCK, 10, 6);  // overlapping, not identical: its own entry
    EXPECT_EQ(a.GetNumHeldLocks(), 2);
    EXPECT_TRUE(a.UnLock(QM_READ_LOCK, 10, 5));  // releases the WRITE range
    EXPECT_TRUE(b.TryLock(QM_READ_LOCK, 12, 1));
    // Byte 15 belongs to the second range alone, so releasing the first must leave it locked.
    EXPECT_FALSE(b.TryLock(QM_WRITE_LOCK, 15, 1));  // the READ range still holds
}

TEST_F(QmIOLockTest, ClosingReleasesEverything)
{
    a.Lock(QM_WRITE_LOCK, 0, 10);
    a.Lock(QM_WRITE_LOCK, 0, 10);
    a.Lock(QM_READ_LOCK, 20, 10);
    // Closing releases a range however often it was locked, here twice for the first one.
    a.Close();
    EXPECT_TRUE(b.TryLock(QM_WRITE_LOCK, 0, 0));
    EXPECT_EQ(MessageOf([&] { a.Lock(QM_READ_LOCK, 0, 1); }), "Base lock not setup ()");
}

// Ranges taken and released over and over, of either kind, hold exactly while taken; after the
// object is opened again on another file (its old descriptor number in use by a third file), a
// range is taken on the new file, not on the old one.
TEST_F(QmIOLockTest, RangesTakenAgainAndAgainHoldOnTheFileNowOpen)
{
    for (int i = 0; i < 3; ++i) {
        const int kind = i % 2 ? QM_READ_LOCK : QM_WRITE_LOCK;
        a.Lock(kind, 0, 0);
        EXPECT_EQ(b.TryLock(QM_READ_LOCK, 7, 1), kind == QM_READ_LOCK) << i;
        b.UnLock(QM_READ_LOCK, 7, 1);
        EXPECT_FALSE(b.TryLock(QM_WRITE_LOCK, 7, 1)) << i;
        EXPECT_TRUE(a.UnLock(kind, 0, 0));
        EXPECT_TRUE(b.TryLock(QM_WRITE_LOCK, 7, 1)) << i;
        EXPECT_TRUE(b.UnLock(QM_WRITE_LOCK, 7, 1));
    }
    const std::string second = dir.File("g.dat");
    a.Close();
    QmIO third(dir.File("h.dat").c_str(), kRWC);
    a.Open(second.c_str(), kRWC);
    a.Lock(QM_WRITE_LOCK, 0, 0);
    QmIO other(second.c_str(), kRWC);
    EXPECT_FALSE(other.TryLock(QM_READ_LOCK, 3, 1));
    EXPECT_TRUE(b.TryLock(QM_WRITE_LOCK, 3, 1));
    EXPECT_TRUE(third.TryLock(QM_WRITE_LOCK, 3, 1));
}

TEST_F(QmIOLockTest, WithoutTheCapabilityBitLocksAreExclusive)
{
    // With the word at zero even a READ lock is taken as exclusive, so a second reader is refused.
    QmIOSystem::SetOSCapabilityWord(0);
    a.Lock(QM_READ_LOCK, 0, 10);
    EXPECT_FALSE(b.TryLock(QM_READ_LOCK, 5, 1));
    // Only the low 32 bits of the offset reach the system.
    EXPECT_FALSE(b.TryLock(QM_WRITE_LOCK, 0x100000002ull, 1));
    QmIOSystem::SetOSCapabilityWord(7);
    // Released as it was taken, although the word changed in between.
    EXPECT_TRUE(a.UnLock(QM_READ_LOCK, 0, 10));
    EXPECT_TRUE(b.TryLock(QM_WRITE_LOCK, 0, 10));
}

TEST(QmOSLock, DestructorSwallowsAFailedRelease)
{
    QmIOSystem::SetOSCapabilities();
    TestDir dir;
    PlatformFile file;
    ASSERT_TRUE(file.Open(dir.File("x").c_str(),
                          PlatformFile::MODE_WRITE | PlatformFile::MODE_CREATE,
                          PlatformFile::PERMIT_READ | PlatformFile::PERMIT_WRITE));
    // Allocated by hand so that the moment of destruction can be chosen and wrapped in the check
    // below.
    QmOSLock* lock = new QmOSLock(file.Descriptor(), QM_WRITE_LOCK, 0, 4);
    lock->Lock();
    EXPECT_EQ(lock->GetCount(), 1);
    file.Close();  // the release in the destructor now fails
    EXPECT_NO_THROW(delete lock);
}

TEST(QmIOLock, ResetReleasesAndTakesTheNewRange)
{
    QmIOSystem::SetOSCapabilities();
    TestDir dir;
    PlatformFile file, other;
    const int mode = PlatformFile::MODE_WRITE | PlatformFile::MODE_CREATE;
    const int permit = PlatformFile::PERMIT_READ | PlatformFile::PERMIT_WRITE;
    ASSERT_TRUE(file.Open(dir.File("x").c_str(), mode, permit));
    ASSERT_TRUE(other.Open(dir.File("x").c_str(), mode, permit));
    QmOSLock lock(file.Descriptor(), QM_WRITE_LOCK, 0, 4);
    lock.Lock();
    // Reset gives up the held range and only notes the new one: the count is 0 until Lock is
    // called again.
    lock.Reset(QM_READ_LOCK, 8, 2);
    EXPECT_EQ(lock.GetCount(), 0);
    EXPECT_EQ(lock.GetKind(), QM_READ_LOCK);
    // Uses the second open file, because a lock taken through the first would not conflict with
    // its own.
    QmOSLock probe(other.Descriptor(), QM_WRITE_LOCK, 0, 4);
    EXPECT_TRUE(probe.TryLock());
    // The copy takes over the range but not the hold: its count is 0 although the probe is locked.
    std::unique_ptr<QmIOLock> clone(probe.Clone());
    EXPECT_EQ(clone->GetCount(), 0);
    EXPECT_EQ(clone->GetOffset(), 0u);
    EXPECT_EQ(clone->GetLength(), 4u);
    EXPECT_STREQ(QmIOLock::KindName(QM_WRITE_LOCK), "WRITE");
    EXPECT_STREQ(QmIOLock::KindName(1), "READ");
}
