#include "foundation/io/QmFileMapping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/QmException.h"
#include "foundation/io/QmIOInterface.h"
#include "foundation/io/QmIOUnbuffered.h"
#include "kinds/ChildProcess.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

constexpr int OPEN_RW = 0x303;
constexpr int CREATE_RW = 0x31B;
constexpr QmUInt G = 65536;

bool BeginsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

class QmFileMappingTest : public testing::Test {
protected:
    // Must be declared before path, whose initializer calls dir.File: members are initialized in
    // declaration order.
    TestDir dir;
    std::string path = dir.File("leaf.qmf");
};

}  // namespace

TEST_F(QmFileMappingTest, CreateReplacesTheFileWithZeros)
{
    dir.Write("leaf.qmf", "old contents");
    QmFileMapping mapping(path.c_str(), CREATE_RW, 4096);
    EXPECT_EQ(TestDir::Read(path), std::string(4096, '\0'));
    EXPECT_EQ(mapping.GetFileLength(), 4096u);
    EXPECT_FALSE(mapping.GetReadOnly());
    EXPECT_EQ(mapping.GetName(), "QMMAP(" + std::filesystem::absolute(path).string() + ")");
    EXPECT_EQ(QmFileMapping::GetAllocationGranularity(), G);

    QmFileView view(&mapping, 10, 5, false);
    std::memcpy(view.GetData(), "hello", 5);
    view.Flush();
    EXPECT_EQ(TestDir::Read(path).substr(10, 5), "hello");
}

TEST_F(QmFileMappingTest, RefusalsComeBeforeTheFileIsTouched)
{
    dir.Write("leaf.qmf", "old contents");
    EXPECT_EQ(MessageOf([&] { QmFileMapping(path.c_str(), QM_IO_READ | QM_IO_CREATE, 4096); }),
              "Constructor needs to be able to write the file for a create");
    EXPECT_EQ(TestDir::Read(path), "old contents");

    std::string missing = dir.File("missing.qmf");
    std::string message = MessageOf([&] { QmFileMapping(missing.c_str(), OPEN_RW, 0); });
    EXPECT_TRUE(BeginsWith(message, "Could not open file \"" + missing + "\" -- ")) << message;
    EXPECT_GT(message.size(),
              ("Could not open file \"" + missing + "\" -- ").size());  // the system's text
}

TEST_F(QmFileMappingTest, ViewsStartAtTheGranularityAndKeepTheirDelta)
{
    QmFileMapping mapping(path.c_str(), CREATE_RW, 2 * G);
    // Offset 70000 lies in the granule that starts at 65536, so the mapped address stands for
    // 65536 and the data begins 70000 - 65536 = 4464 bytes further on.
    QmFileView inside(&mapping, G + 4464, 100, false);
    EXPECT_EQ(inside.GetDelta(), 4464u);
    EXPECT_EQ(inside.GetData(), static_cast<char*>(inside.GetAddress()) + 4464);
    EXPECT_EQ(inside.GetDataLength(), 100u);
    QmFileView aligned(&mapping, G, 5000, true);
    EXPECT_EQ(aligned.GetDelta(), 0u);
    EXPECT_EQ(aligned.GetData(), aligned.GetAddress());

    std::memcpy(inside.GetData(), "abc", 3);
    EXPECT_EQ(std::string(static_cast<char*>(aligned.GetAddress()) + 4464, 3),
              "abc");  // the same pages
    inside.Flush();
    EXPECT_EQ(TestDir::Read(path).substr(G + 4464, 3), "abc");

    // Length 0 means up to the end of the file: 131072 - 65537 = 65535 bytes.
    QmFileView toEnd(&mapping, G + 1, 0, true);
    EXPECT_EQ(toEnd.GetDataLength(), G - 1);
    EXPECT_EQ(mapping.GetNumViews(), 3u);

    // The range would end 50 bytes past the file, so the constructor throws. The failed view must
    // not stay registered, which is why the count is still 3 afterwards.
    std::string message = MessageOf([&] { QmFileView(&mapping, 2 * G - 50, 100, false); });
    EXPECT_TRUE(BeginsWith(message, "Unable to map 100 bytes starting at " +
                                        std::to_string(2 * G - 50) + " -- "))
        << message;
    EXPECT_EQ(mapping.GetNumViews(), 3u);

    inside.Reset(100, 10);
    EXPECT_EQ(inside.GetDelta(), 100u);
    // The view was read-only until now. The false makes it writable, which the memcpy below needs,
    // since writing to a read-only mapping would fault.
    aligned.SetOffset(G + 4464, false);
    std::memcpy(aligned.GetData(), "xyz", 3);
    aligned.Flush();
    EXPECT_EQ(TestDir::Read(path).substr(G + 4464, 3), "xyz");
}

TEST_F(QmFileMappingTest, AdjustingTheLengthRemapsTheViews)
{
    QmFileMapping mapping(path.c_str(), CREATE_RW, 2 * G);
    auto kept = std::make_unique<QmFileView>(&mapping, 100, 10, false);
    auto cut = std::make_unique<QmFileView>(&mapping, 2 * G - 100, 10, false);
    std::memcpy(kept->GetData(), "keep", 4);

    mapping.AdjustFileLength(0);
    EXPECT_NE(cut->GetAddress(), nullptr);
    // The file shrinks from 131072 to 126976 bytes. The view cut starts at 130972, now past the
    // end, while kept covers 100 to 109 and still fits.
    mapping.AdjustFileLength(-4096);
    EXPECT_EQ(mapping.GetFileLength(), 2 * G - 4096);
    EXPECT_EQ(cut->GetAddress(), nullptr);  // left unmapped, no error
    ASSERT_NE(kept->GetAddress(), nullptr);
    EXPECT_EQ(std::string(kept->GetData(), 4), "keep");
    // Unmapping a view that is already unmapped is allowed, but flushing one without an address
    // raises an error.
    EXPECT_EQ(MessageOf([&] { cut->Unmap(); }), "(no exception)");
    EXPECT_TRUE(
        BeginsWith(MessageOf([&] { cut->Flush(); }), "Could not flush view at 0x00000000 -- "));

    // Growing back makes the range of cut valid again, and the mapping restores that view without
    // a call on the view itself.
    mapping.AdjustFileLength(4096);
    EXPECT_EQ(TestDir::Read(path).size(), 2 * G);
    EXPECT_NE(cut->GetAddress(), nullptr);
    EXPECT_EQ(std::string(cut->GetData(), 10), std::string(10, '\0'));

    cut.reset();
    EXPECT_EQ(mapping.GetNumViews(), 1u);
}

// A failed length change leaves the views unmapped and the mapping handle forgotten, so the
// mapping's destructor cannot close a descriptor the system has handed out again since.
TEST_F(QmFileMappingTest, FailedAdjustLeavesNoStaleHandle)
{
    std::string other = dir.Write("other.bin", "");
    // Declared outside the block so that it is still open after the mapping's destructor has run.
    // The write below would fail if that destructor had closed its descriptor.
    QmIOUnbuffered survivor;
    {
        QmFileMapping mapping(path.c_str(), CREATE_RW, 4096);
        QmFileView view(&mapping, 0, 16, false);
        // Taking 8192 bytes from a 4096-byte file would put the end before the start, so the call
        // fails and the file keeps its size.
        std::string message = MessageOf([&] { mapping.AdjustFileLength(-8192); });
        EXPECT_TRUE(
            BeginsWith(message, "Could not adjust file pointer to -8192 bytes past EOF -- "))
            << message;
        EXPECT_EQ(view.GetAddress(), nullptr);
        EXPECT_EQ(mapping.GetMappingHandle(), -1);
        EXPECT_EQ(TestDir::Read(path).size(), 4096u);
        survivor.Open(other.c_str(), QM_IO_READ | QM_IO_WRITE);  // likely takes the freed number
    }
    survivor.Write("still open", 10);
    EXPECT_EQ(TestDir::Read(other), "still open");
}

TEST_F(QmFileMappingTest, ReadOnlyMappingsRefuseWritableViews)
{
    dir.Write("leaf.qmf", std::string(100, 'r'));
    QmFileMapping mapping(path.c_str(), QM_IO_READ | QM_IO_SHARE_READ | QM_IO_SHARE_WRITE, 0);
    EXPECT_TRUE(mapping.GetReadOnly());
    QmFileView view(&mapping, 0, 100, true);
    EXPECT_EQ(std::string(view.GetData(), 100), std::string(100, 'r'));
    EXPECT_TRUE(BeginsWith(MessageOf([&] { QmFileView(&mapping, 0, 100, false); }),
                           "Unable to map 100 bytes starting at 0 -- "));
}

TEST_F(QmFileMappingTest, InvalidateSeesALengthChangedElsewhere)
{
    QmFileMapping first(path.c_str(), CREATE_RW, 4096);
    QmFileMapping second(path.c_str(), OPEN_RW, 0);
    EXPECT_STREQ(first.GetName(), second.GetName());
    QmFileView view(&first, 0, 16, false);
    // The file grows from 4096 to 69632 bytes through second, but first is not told. Its view is
    // therefore refused at offset 65536 until Invalidate makes first take up the new length.
    second.AdjustFileLength(G);
    EXPECT_NE(MessageOf([&] { view.Reset(G, 16); }), "(no exception)");
    EXPECT_EQ(view.GetAddress(), nullptr);  // the failed Reset left it unmapped
    first.Invalidate();
    ASSERT_NE(view.GetAddress(), nullptr);  // remapped at its new offset over the longer file
    std::memcpy(view.GetData(), "far", 3);
    view.Flush();
    EXPECT_EQ(TestDir::Read(path).substr(G, 3), "far");
}

TEST_F(QmFileMappingTest, TwoProcessesShareThePages)
{
    QmFileMapping mapping(path.c_str(), CREATE_RW, 2 * G);
    QmFileView view(&mapping, G + 7, 32, false);
    std::memcpy(view.GetData(), "parent", 6);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int ok = 0;
        try {
            QmFileMapping own(path.c_str(), OPEN_RW, 0);
            QmFileView mine(&own, G + 7, 32, false);
            ok = std::string(mine.GetData(), 6) == "parent";
            std::memcpy(mine.GetData() + 8, "child", 5);
            mine.Flush();
        } catch (...) {
            ok = 0;
        }
        // Ends the child without running the destructors of the fixture and the view copied by
        // fork, and without going on with the rest of the test run. The result travels in the exit
        // status, 0 for success.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    // Waiting puts the child's write before the parent's read. The parent then sees the bytes
    // through its old view, without mapping again.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(std::string(view.GetData() + 8, 5), "child");
}

// A view to the end with spare room: the file grows into the room under it, the view's length
// follows the file (never the room), and only growth past the room or a cut maps it anew.
TEST_F(QmFileMappingTest, ASpareRoomTakesGrowthWithoutANewMapping)
{
    QmFileMapping mapping(path.c_str(), CREATE_RW, 4096);
    QmFileView whole(&mapping, 0, 0, false);
    QmFileView fixed(&mapping, 100, 10, false);
    whole.SetSpareRoom(3 * 4096);
    // Maps the view again after the room is set. A length of 0 still follows the file, so the view
    // reports 4096 bytes and not the 16384 that file and room make together.
    whole.Reset(0, 0);
    EXPECT_EQ(whole.GetDataLength(), 4096u);
    const void* const base = whole.GetAddress();
    const void* const fixedBase = fixed.GetAddress();

    // Three steps of 4096 use up the 12288 spare bytes exactly, taking the file from 4096 to 16384
    // bytes while the address stays put.
    for (int step = 1; step <= 3; ++step) {
        mapping.AdjustFileLength(4096);
        ASSERT_EQ(whole.GetAddress(), base) << "step " << step;
        EXPECT_EQ(whole.GetDataLength(), 4096u * (step + 1));
        // The new bytes read as zeros and take writes through the old mapping.
        EXPECT_EQ(whole.GetData()[4096 * step + 7], '\0');
        std::memcpy(whole.GetData() + 4096 * step, "grown", 5);
    }
    EXPECT_EQ(fixed.GetAddress(), fixedBase);
    whole.Flush();
    const std::string bytes = TestDir::Read(path);
    ASSERT_EQ(bytes.size(), 4u * 4096);
    EXPECT_EQ(bytes.substr(3 * 4096, 5), "grown");

    // Past the room: mapped anew over the whole longer file, with a room as large as the file.
    mapping.AdjustFileLength(4096);
    ASSERT_NE(whole.GetAddress(), nullptr);
    EXPECT_EQ(whole.GetDataLength(), 5u * 4096);
    EXPECT_EQ(std::string(whole.GetData() + 3 * 4096, 5), "grown");
    const void* const second = whole.GetAddress();
    // The file is 5 blocks of 4096 long and so is the new room, so growth by 5 more blocks just
    // fits and the address holds.
    mapping.AdjustFileLength(5 * 4096);
    EXPECT_EQ(whole.GetAddress(), second);
    EXPECT_EQ(whole.GetDataLength(), 10u * 4096);

    // A cut maps it again to the shorter end.
    mapping.AdjustFileLength(-6 * 4096);
    ASSERT_NE(whole.GetAddress(), nullptr);
    EXPECT_EQ(whole.GetDataLength(), 4u * 4096);
    EXPECT_EQ(std::string(whole.GetData() + 3 * 4096, 5), "grown");
    EXPECT_EQ(TestDir::Read(path).size(), 4u * 4096);
    EXPECT_EQ(std::string(fixed.GetData(), 10), std::string(10, '\0'));
}

// Under a limit on address space too small for the room asked for, a smaller room is mapped, and
// the file still grows into it without a new mapping.
TEST_F(QmFileMappingTest, ASpareRoomShrinksToTheAddressSpaceLeft)
{
    QmFileMapping mapping(path.c_str(), CREATE_RW, 4096);
    RunInChild([&] {
        // The process's address space now, in pages, and 64 MiB more at most.
        std::ifstream statm("/proc/self/statm");
        unsigned long long pages = 0;
        statm >> pages;
        ASSERT_TRUE(statm);
        const rlim_t bytes = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + (64ull << 20));
        const rlimit limit{bytes, bytes};
        ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
        QmFileView whole(&mapping, 0, 0, false);
        whole.SetSpareRoom(std::size_t(1) << 30);
        whole.Reset(0, 0);
        const void* const base = whole.GetAddress();
        for (int step = 1; step <= 3; ++step) {
            mapping.AdjustFileLength(4096);
            ASSERT_EQ(whole.GetAddress(), base) << "step " << step;
            EXPECT_EQ(whole.GetDataLength(), 4096u * (step + 1));
        }
    });
}

// A view to the end that starts inside a granule: its length follows the file from its own
// offset through growth into the room, a cut below its offset unmaps it, and growth maps it again.
TEST_F(QmFileMappingTest, ASpareRoomViewInsideAGranuleFollowsTheFile)
{
    QmFileMapping mapping(path.c_str(), CREATE_RW, G + 8192);
    QmFileView tail(&mapping, G + 4464, 0, false);
    tail.SetSpareRoom(G);
    tail.Reset(G + 4464, 0);
    ASSERT_EQ(tail.GetDelta(), 4464u);
    // The file ends 8192 bytes into the granule and the view starts 4464 bytes into it, which
    // leaves 3728. The delta is not part of the length.
    EXPECT_EQ(tail.GetDataLength(), 8192u - 4464);
    const void* const base = tail.GetAddress();
    mapping.AdjustFileLength(4096);
    ASSERT_EQ(tail.GetAddress(), base);
    EXPECT_EQ(tail.GetDataLength(), 12288u - 4464);
    std::memcpy(tail.GetData() + tail.GetDataLength() - 4, "last", 4);
    tail.Flush();
    EXPECT_EQ(TestDir::Read(path).substr(G + 12288 - 4), "last");

    // The file reached 12288 bytes into the granule. Taking off 10240 leaves 2048, short of the
    // view's 4464.
    mapping.AdjustFileLength(-(8192 + 2048));  // ends before the view's offset
    EXPECT_EQ(tail.GetAddress(), nullptr);
    EXPECT_EQ(tail.GetDataLength(), 0u);
    // Adds 2426 bytes, so the file ends 4474 bytes into the granule and the view gets 10 bytes
    // back.
    mapping.AdjustFileLength(4464 - 2048 + 10);
    ASSERT_NE(tail.GetAddress(), nullptr);
    EXPECT_EQ(tail.GetDataLength(), 10u);
    EXPECT_EQ(std::string(tail.GetData(), 10), std::string(10, '\0'));
}

// Growing keeps the mapping, and makes one again that a failed cut lost; the views follow.
TEST_F(QmFileMappingTest, GrowingKeepsTheMappingOrMakesALostOneAgain)
{
    QmFileMapping mapping(path.c_str(), CREATE_RW, 4096);
    QmFileView view(&mapping, 0, 16, false);
    const int handle = mapping.GetMappingHandle();
    mapping.LengthenFrom(mapping.GetWholeFileLength(), 4096);
    EXPECT_EQ(mapping.GetMappingHandle(), handle);
    EXPECT_EQ(mapping.GetMappingSize(), 8192u);
    EXPECT_EQ(TestDir::Read(path).size(), 8192u);
    QmFileView tail(&mapping, 4096, 16, false);
    std::memcpy(tail.GetData(), "tail", 4);

    EXPECT_NE(MessageOf([&] { mapping.AdjustFileLength(-16384); }), "(no exception)");
    EXPECT_EQ(mapping.GetMappingHandle(), -1);
    EXPECT_EQ(view.GetAddress(), nullptr);
    mapping.LengthenFrom(mapping.GetWholeFileLength(), 4096);
    EXPECT_GE(mapping.GetMappingHandle(), 0);
    EXPECT_EQ(mapping.GetMappingSize(), 12288u);
    ASSERT_NE(tail.GetAddress(), nullptr);
    EXPECT_EQ(std::string(tail.GetData(), 4), "tail");
    mapping.LengthenFrom(mapping.GetWholeFileLength(), -4096);
    EXPECT_EQ(TestDir::Read(path).size(), 8192u);
}
