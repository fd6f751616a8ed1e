/*
 * Replaces the program's array new and delete with malloc-backed versions that can be told to
 * fail, then drives the allocator, the string copy, the vector and the resizable chunk through
 * success and exhaustion. Two globals join the tests to these operators: a countdown picks the
 * allocation that fails, and the last requested size shows what was asked for most recently. The
 * memory reserve is process-wide too, so a test that depends on it first brings it to a known
 * state. The last test works in a forked child, because its address-space limit would otherwise
 * stay with the test process.
 */
#include "foundation/QmMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/QmException.h"
#include "foundation/QmResizableChunk.h"
#include "foundation/QmVector.h"
#include "support/QmCaught.h"

// Array allocations of this program can be made to fail: gArrayNewsToPass is the number of array
// allocations still to succeed before the next one fails (-1: none fails).
namespace {
int gArrayNewsToPass = -1;
// Recorded even when the request is then made to fail, so it tells what was asked for and not what
// was obtained.
std::size_t gLastArraySize = 0;

// Reports failure as null so that both forms of new[] can share it; the throwing form turns the
// null into bad_alloc. With the count at 1, the first call succeeds and lowers it to 0, and the
// second call fails.
void* ArrayNew(std::size_t size) noexcept
{
    gLastArraySize = size;
    if (gArrayNewsToPass == 0) {
        // Going back to -1 makes one setting good for exactly one failure, so code that cleans up
        // or reports afterwards can allocate again.
        gArrayNewsToPass = -1;
        return nullptr;
    }
    if (gArrayNewsToPass > 0)
        --gArrayNewsToPass;
    // malloc(0) may return null, which the callers would take for exhaustion, so a size of zero
    // asks for one byte.
    return std::malloc(size ? size : 1);
}
}  // namespace

void* operator new[](std::size_t size)
{
    void* p = ArrayNew(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return ArrayNew(size);
}
// The blocks come from malloc, so each form of delete[] has to end in free. free accepts null, as
// delete[] must.
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace {

// Gives the text of the memory exception raised for this size, or an empty text when the
// allocation succeeds. An exception of another type is not caught here and fails the calling test.
std::string MessageOf(QmLong size)
{
    try {
        FreeMemory(AllocateMemory(size));
    } catch (QmMemoryException& e) {
        return e.GetErrorMessage();
    }
    return "";
}

}  // namespace

TEST(AllocateMemory, BlocksReadAsEmptyTextAndTakeTheReserve)
{
    // Starts without a reserve, so the next allocation has to take one and the reserve becomes the
    // last array allocation seen.
    ReleaseMemoryReserve();
    char* one = AllocateMemory(1);
    EXPECT_EQ(one[0], '\0');
    EXPECT_TRUE(IsMemoryReserveHeld());
    EXPECT_EQ(gLastArraySize, 32000u);  // the reserve is taken after the block
    // A size of zero still yields a block of its own that has to be freed, and freeing null is
    // accepted.
    char* none = AllocateMemory(0);
    EXPECT_NE(none, nullptr);
    FreeMemory(one);
    FreeMemory(none);
    FreeMemory(nullptr);
}

TEST(AllocateMemory, NegativeSizeRaisesAndGivesUpTheReserve)
{
    // The reserve has to be held beforehand; otherwise the last check would pass even if the
    // failure left the reserve alone.
    FreeMemory(AllocateMemory(4));
    ASSERT_TRUE(IsMemoryReserveHeld());
    EXPECT_EQ(MessageOf(-1), "Bad memory allocation request - tried to allocate -1 bytes.");
    EXPECT_FALSE(IsMemoryReserveHeld());
}

TEST(AllocateMemory, ExhaustionGivesUpTheReserveWhichTheNextCallTakesAgain)
{
    // With the reserve already held, the next array allocation is the block itself, and that is
    // the one the count of 0 fails.
    FreeMemory(AllocateMemory(4));
    gArrayNewsToPass = 0;
    EXPECT_EQ(MessageOf(100), "Out of memory - tried to allocate 100 bytes.");
    EXPECT_FALSE(IsMemoryReserveHeld());

    // Without a reserve, failing to take it again counts as out of memory as well.
    gArrayNewsToPass = 1;
    // The 200-byte block passes and lowers the count to 0, so the attempt to take the reserve is
    // what fails. The message still names the 200 bytes the caller asked for.
    EXPECT_EQ(MessageOf(200), "Out of memory - tried to allocate 200 bytes.");
    EXPECT_FALSE(IsMemoryReserveHeld());

    // The delivered failure set the count back to -1, so this call gets both its block and the
    // reserve.
    FreeMemory(AllocateMemory(8));
    EXPECT_TRUE(IsMemoryReserveHeld());
}

TEST(AllocateMemory, ContainersSurfaceExhaustionAsMemoryException)
{
    QmVector<QmLong> v;
    gArrayNewsToPass = 0;
    // Caught as std::bad_alloc, so code that knows only the standard type can handle it too; the
    // dynamic_cast then reaches the QmException side of the same object.
    try {
        v.push_back(1);
        FAIL();
    } catch (std::bad_alloc& e) {
        const auto* qe = dynamic_cast<const QmException*>(&e);
        ASSERT_NE(qe, nullptr);
        EXPECT_STREQ(qe->GetErrorMessage(), "Out of memory - tried to allocate 4 bytes.");
    }
    gArrayNewsToPass = -1;
}

TEST(QmCopyString, CopiesWithExtraRoomAndFreesTheOldText)
{
    char* dest = nullptr;
    // EXPECT_EQ takes dest by reference and compares after the call, so the result is checked
    // against the updated pointer and not against the initial null.
    EXPECT_EQ(QmAlloc::QmCopyString(&dest, "abc", 5), dest);
    EXPECT_STREQ(dest, "abc");
    char* same = dest;
    // Copying a text onto itself has to keep the pointer; freeing the old text first would leave
    // nothing to copy from.
    QmAlloc::QmCopyString(&dest, dest, 0);
    EXPECT_EQ(dest, same);
    // A null source counts as an empty text. Four extra characters and the terminator need 5
    // bytes, which the strcpy below fills.
    QmAlloc::QmCopyString(&dest, nullptr, 4);
    EXPECT_STREQ(dest, "");
    std::strcpy(dest, "wxyz");  // room for extra characters
    FreeMemory(dest);

    try {
        QmAlloc::QmCopyString(nullptr, "x", 0);
        FAIL();
    } catch (QmException& e) {
        EXPECT_STREQ(e.GetErrorMessage(), "null pointer: pDest");
        EXPECT_STREQ(e.GetSourceClass(), "QmCopyString");
        EXPECT_STREQ(e.GetCallpath(), "QmCopyString of QmAlloc");
    }
}

namespace {

// An empty chunk has null data, so an empty literal stands in to give std::string a usable pointer
// for its zero length.
std::string Bytes(const QmResizableChunk& c)
{
    return std::string(c.GetData() ? c.GetData() : "", c.GetSize());
}

QmResizableChunk ChunkOf(const std::string& bytes)
{
    QmResizableChunk c(static_cast<QmULong>(bytes.size()));
    // memcpy must not be given a null pointer, even for zero bytes.
    if (!bytes.empty())
        std::memcpy(c.GetData(), bytes.data(), bytes.size());
    return c;
}

}  // namespace

TEST(QmResizableChunk, ConstructionAndResizeChunk)
{
    QmResizableChunk empty;
    EXPECT_EQ(empty.GetSize(), 0u);
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_EQ(Bytes(QmResizableChunk(3)), std::string(3, '\0'));
    EXPECT_EQ(Bytes(QmResizableChunk(3, 'x')), "xxx");

    QmResizableChunk c = ChunkOf("abcd");
    // With false the old bytes stay and only added ones take the fill character: 4 kept and 6
    // stars. With true the whole new size is filled, as the later resize from 2 to 3 shows.
    c.ResizeChunk(10, false, '*');
    EXPECT_EQ(Bytes(c), "abcd******");
    c = ChunkOf("abcd");
    c.ResizeChunk(2, false, '*');
    EXPECT_EQ(Bytes(c), "ab");
    c.ResizeChunk(3, true, '-');
    EXPECT_EQ(Bytes(c), "---");
    c.ResizeChunk(0, true, '-');
    EXPECT_EQ(c.GetSize(), 0u);
    EXPECT_EQ(c.GetData(), nullptr);
    c.Resize(0);  // the current size, on a chunk without bytes
    EXPECT_EQ(c.GetData(), nullptr);
}

TEST(QmResizableChunk, CopiesAreIndependent)
{
    QmResizableChunk a = ChunkOf("hello");
    QmResizableChunk b(a);
    // If the two chunks shared one buffer, the source would change to "jello" as well.
    b.GetData()[0] = 'j';
    EXPECT_EQ(Bytes(a), "hello");
    QmResizableChunk* clone = a.Clone();
    EXPECT_EQ(Bytes(*clone), "hello");
    EXPECT_NE(clone->GetData(), a.GetData());
    delete clone;
    // Self-assignment must not release the bytes before they are copied.
    a = a;
    EXPECT_EQ(Bytes(a), "hello");
    b = QmResizableChunk();
    EXPECT_EQ(b.GetSize(), 0u);
}

TEST(QmResizableChunk, CopyFromChunk)
{
    QmResizableChunk target = ChunkOf("XYZ");
    // The count of 100 is cut to the 6 bytes the source has from offset 4 on. Written at offset 2,
    // they make the target grow from 3 to 8 bytes.
    target.CopyFromChunk(ChunkOf("0123456789"), 100, 4, 2);
    EXPECT_EQ(Bytes(target), "XY456789");

    QmResizableChunk same = ChunkOf("abcdef");
    // A plain forward byte loop would read bytes it had already overwritten and give "ababab".
    same.CopyFromChunk(same, 4, 0, 2);  // overlapping ranges within one chunk
    EXPECT_EQ(Bytes(same), "ababcd");
    // Bytes 3 to 5, "bcd", go to offset 5, so the chunk grows from 6 to 8 bytes. A source pointer
    // taken before the growth could refer to released memory.
    same.CopyFromChunk(same, 3, 3, 5);  // grows while copying from itself
    EXPECT_EQ(Bytes(same), "ababcbcd");

    QmResizableChunk untouched = ChunkOf("ab");
    // The first source has no offset 5, and in the second call the offset 0 is fine but the target
    // start 9 lies beyond its 2 bytes; neither call copies or grows anything.
    untouched.CopyFromChunk(ChunkOf("xyz"), 3, 5, 0);
    untouched.CopyFromChunk(ChunkOf("xyz"), 3, 0, 9);
    EXPECT_EQ(Bytes(untouched), "ab");
}

TEST(QmResizableChunk, OffsetAccessIsRangeChecked)
{
    QmResizableChunk c = ChunkOf("abc");
    EXPECT_EQ(*c.AsPtrAtOffset<char>(2), 'c');
    EXPECT_EQ(*c.AsPtrAtOffset<unsigned char>(0), 'a');
    EXPECT_EQ(c.AsPtrAtOffset<void>(1), c.GetData() + 1);
    EXPECT_EQ(*c.AsConstPtrAtOffset(1), 'b');

    struct Case {
        void (*access)();
        const char* message;
        const char* callpath;
    };
    const Case cases[] = {
        {[] { QmResizableChunk(3).AsPtrAtOffset<char>(3); },
         "index (value=3) is out of range [0, 3]", "AsPtrAtOffset<char>() of QmResizableChunk"},
        {[] { QmResizableChunk().AsPtrAtOffset<unsigned char>(0); },
         "index (value=0) is out of range [0, 0]",
         "AsPtrAtOffset<unsigned char>() of QmResizableChunk"},
        {[] { QmResizableChunk(3).AsPtrAtOffset<void>(0xFFFFFFFFu); },
         "index (value=-1) is out of range [0, 3]", "AsPtrAtOffset<void>() of QmResizableChunk"},
        {[] { QmResizableChunk(1).Resize(-2); }, "lNewSize, value -2, must be non-negative.",
         "Resize() of QmResizableChunk"},
        {[] { QmResizableChunk(1).CheckEmpty(true); }, "chunk must be empty", ""},
        {[] { QmResizableChunk().CheckEmpty(false); }, "chunk must not be empty", ""},
    };
    for (const Case& c2 : cases) {
        QmException e = Caught(c2.access);
        EXPECT_STREQ(e.GetErrorMessage(), c2.message);
        EXPECT_STREQ(e.GetSourceClass(), "QmResizableChunk");
        EXPECT_STREQ(e.GetCallpath(), c2.callpath);
    }
    QmResizableChunk().CheckEmpty(true);
    QmResizableChunk(1).CheckEmpty(false);
}

#if !defined(__SANITIZE_ADDRESS__)
// The address-space limit makes the reallocation fail for real; a sanitizer's allocator would
// abort instead of failing, so this runs only in plain builds.
TEST(QmResizableChunk, FailedGrowthKeepsTheBytesAndGivesUpTheReserve)
{
    // An ordinary process cannot raise its hard limit again once it is lowered, so a child takes
    // the limit and the parent keeps its address space.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        QmResizableChunk c = ChunkOf("keep");
        // Takes the reserve while memory can still be had, so that its loss after the failed
        // growth can be seen.
        FreeMemory(AllocateMemory(1));
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 512UL << 20;
        setrlimit(RLIMIT_AS, &limit);
        // The exit code tells the outcomes apart: 1 means that no exception came, 2 that the
        // message, callpath, bytes or reserve were wrong, 0 that all of them held.
        int code = 1;
        try {
            c.Resize(0x7FFFFFF0);
        } catch (QmMemoryException& e) {
            const bool ok =
                std::string(e.GetErrorMessage()) ==
                    "Could not reallocate chunk - tried to allocate 2147483632 bytes." &&
                std::string(e.GetCallpath()) == "Resize() of QmResizableChunk" &&
                Bytes(c) == "keep" && !IsMemoryReserveHeld();
            code = ok ? 0 : 2;
        }
        // _exit skips the exit handlers, static destructors and output buffers copied from the
        // parent, which would otherwise run or be written twice.
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif
