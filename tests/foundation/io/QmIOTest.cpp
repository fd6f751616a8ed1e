#include "foundation/io/QmIO.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <random>
#include <string>

#include "foundation/QmException.h"
#include "foundation/io/QmIOSystem.h"
#include "support/QmCaught.h"
#include "support/RandomPick.h"
#include "support/TestDir.h"

namespace {

const int kRW = QM_IO_READ | QM_IO_WRITE;
const int kRWC = QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE;

std::string Letters(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>('a' + i % 26);
    return s;
}

std::string ReadAt(QmIO& io, QmUInt64 offset, QmLong count)
{
    std::string s(static_cast<std::size_t>(count), '\0');
    s.resize(static_cast<std::size_t>(io.ReadFrom(offset, s.data(), count, false)));
    return s;
}

// Equal bytes, or where the two first differ (binary strings make unreadable failure messages).
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want)
{
    if (got == want)
        return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                         << ", first difference at " << at;
}

}  // namespace

TEST(QmIO, OpenFailureIsBuiltAsText)
{
    TestDir dir;
    std::string name = dir.File("no%s%d.dat");
    QmIO io;
    try {
        io.Open(name.c_str(), QM_IO_READ);
        FAIL();
    } catch (QmFileOpenFailedException& e) {
        EXPECT_EQ(std::string(e.GetMessageText()),
                  "Error in opening file '" + name + "'.  No such file or directory.");
        EXPECT_STREQ(e.GetSourceClass(), "QmIO");
        EXPECT_STREQ(e.GetCallpath(), "Open of QmIO");
    }
    EXPECT_FALSE(io.GetIsOpen());
    EXPECT_STREQ(io.GetFileName(), "");
    try {
        QmIO opened(name.c_str(), QM_IO_READ);
        FAIL();
    } catch (QmFileOpenFailedException& e) {
        EXPECT_STREQ(e.GetCallpath(), "Open of QmIO\r\nConstructor(char * sFile...) of QmIO");
    }
    // Opened but unreadable: the object does not stay open.
    std::string sub = dir.Path().string();
    EXPECT_EQ(MessageOf([&] { io.Open(sub.c_str(), QM_IO_READ); }),
              "Unable to read 8000 bytes at offset 0 of file \"" + sub + "\"");
    EXPECT_FALSE(io.GetIsOpen());
}

TEST(QmIO, RefusedOpenLeavesTheOpenFileOpen)
{
    TestDir dir;
    std::string path = dir.Write("a", "abc");
    QmIO io(path.c_str(), QM_IO_READ);
    EXPECT_EQ(MessageOf([&] { io.Open(path.c_str(), QM_IO_SHARE_READ | QM_IO_SHARE_WRITE); }),
              "Invalid file flags");
    EXPECT_EQ(MessageOf([&] { io.Open(nullptr, QM_IO_READ); }), "Null pointer to filename");
    EXPECT_TRUE(io.GetIsOpen());
    EXPECT_EQ(io.GetOpenFlags(), QM_IO_READ);
    // Reopening on its own name works although Open first closes the file.
    io.Open(io.GetFileName(), QM_IO_READ);
    EXPECT_STREQ(io.GetFileName(), path.c_str());
}

TEST(QmIO, AccessFollowsTheFlagsNotTheSystem)
{
    TestDir dir;
    std::string path = dir.Write("a", "abc");
    char c;
    QmIO writeOnly(path.c_str(), QM_IO_WRITE);
    EXPECT_EQ(writeOnly.Read(&c, 0, true), 0);
    EXPECT_EQ(MessageOf([&] { writeOnly.Read(&c, 1, false); }),
              "Attempt to read from a write-only file");
    QmIO readOnly(path.c_str(), QM_IO_READ);
    EXPECT_EQ(MessageOf([&] { readOnly.Write("x", 1); }), "Attempt to write to a read-only file");
    EXPECT_EQ(MessageOf([&] { readOnly.Truncate(1); }),
              "Attempt to truncate file \"" + path + "\" without write permission.");
    writeOnly.Close();
    EXPECT_EQ(MessageOf([&] { writeOnly.Write("x", 1); }), "Cannot write to an unopened file.");
}

TEST(QmIO, RequiredReadAtTheEnd)
{
    TestDir dir;
    std::string path = dir.Write("a", "abc");
    QmIO io(path.c_str(), QM_IO_READ);
    char buf[8];
    EXPECT_EQ(io.Read(buf, 8, false), 3);
    io.Seek(1, 0);
    EXPECT_EQ(MessageOf([&] { io.Read(buf, 8, true); }),
              "Unable to perform a required read at offset 3 of \"" + path + "\"");
    EXPECT_EQ(std::string(buf, 2), "bc");  // what was read stays
}

TEST(QmIO, BufferSizeIsClamped)
{
    TestDir dir;
    QmIO io;
    EXPECT_EQ(io.GetBufferSize(), 8000);
    const std::pair<QmLong, QmLong> cases[] = {
        {100, 8000}, {50000, 50000}, {2000000, 1024000}, {8000, 8000}};
    for (auto [asked, got] : cases) {
        io.SetBufferSize(asked);
        EXPECT_EQ(io.GetBufferSize(), got) << asked;
    }
}

TEST(QmIO, ChangingTheBufferSizeWhileOpenKeepsPositionAndData)
{
    TestDir dir;
    std::string path = dir.Write("a", Letters(30000));
    QmIO io(path.c_str(), kRW);
    io.Seek(5000, 0);
    io.Write("XY", 2);
    io.SetBufferSize(20000);
    EXPECT_EQ(io.Tell(), 5002);
    io.Seek(12000, 0);
    io.Write("Z", 1);
    io.SetBufferSize(8000);
    EXPECT_EQ(io.Tell(), 12001);
    char c;
    io.Read(&c, 1, true);
    EXPECT_EQ(c, Letters(12002)[12001]);
    io.Close();
    std::string expect = Letters(30000);
    expect[5000] = 'X';
    expect[5001] = 'Y';
    expect[12000] = 'Z';
    EXPECT_EQ(TestDir::Read(path), expect);
}

TEST(QmIO, WriteThatFillsTheBufferGoesOutAtOnce)
{
    TestDir dir;
    std::string path = dir.File("a");
    QmIO io(path.c_str(), kRWC);
    std::string block = Letters(8000);
    io.Write(block.data(), 7999);
    EXPECT_EQ(io.GetFileSize(), 0);
    io.Write("!", 1);
    EXPECT_EQ(io.GetFileSize(), 8000);
    EXPECT_EQ(io.Tell(), 8000);
    // Bytes still buffered are not counted: the position is at the end on disk.
    io.Write("more", 4);
    EXPECT_TRUE(io.GetIsEOF());
    EXPECT_EQ(io.GetFileSize(), 8000);
    io.Flush();
    EXPECT_EQ(io.GetFileSize(), 8004);
    EXPECT_EQ(io.Tell(), 8004);
}

TEST(QmIO, SeeksInsideTheBufferDoNoIo)
{
    TestDir dir;
    std::string path = dir.Write("a", "0123456789");
    QmIO io(path.c_str(), kRW);
    dir.Write("a", "abcdefghij");  // changed behind the buffer's back
    EXPECT_EQ(io.Seek(4, 0), 4);
    EXPECT_EQ(io.Seek(2, 1), 6);
    char c;
    io.Read(&c, 1, true);
    EXPECT_EQ(c, '6');
    // From the end the buffer is always reloaded.
    EXPECT_EQ(io.Seek(-3, 2), 7);
    io.Read(&c, 1, true);
    EXPECT_EQ(c, 'h');
}

TEST(QmIO, SeekFromTheEndWritesPendingBytes)
{
    TestDir dir;
    std::string path = dir.File("a");
    QmIO io(path.c_str(), kRWC);
    io.Write("abc", 3);
    EXPECT_EQ(io.Seek(0, 2), 3);
    EXPECT_EQ(TestDir::Read(path), "abc");
}

TEST(QmIO, SeekErrors)
{
    TestDir dir;
    std::string path = dir.Write("a", "abc");
    QmIO io(path.c_str(), QM_IO_READ);
    EXPECT_EQ(MessageOf([&] { io.Seek(0, 3); }), "Invalid seek operation");
    EXPECT_EQ(MessageOf([&] { io.Seek(-5, 0); }),
              "Error: Invalid argument, in repositioning file \"" + path + "\" to byte -5 ");
}

TEST(QmIO, WritesBehindTheBufferedBytesFillTheGapFromTheFile)
{
    TestDir dir;
    std::string path = dir.Write("a", "0123456789");
    QmIO io(path.c_str(), kRW);
    io.Seek(0, 2);
    io.Write("ab", 2);              // buffer at 10, not clean
    EXPECT_EQ(io.Seek(15, 0), 15);  // inside the unwritten buffer, behind its bytes
    io.Write("Z", 1);
    io.Close();
    EXPECT_EQ(TestDir::Read(path), std::string("0123456789ab") + std::string(3, '\0') + "Z");

    QmIO reader(path.c_str(), kRW);
    reader.Seek(0, 2);
    reader.Write("c", 1);
    reader.Seek(20, 0);  // behind the buffered byte: a read there finds the file's end
    char buf[4];
    EXPECT_EQ(reader.Read(buf, 4, false), 0);
    reader.Seek(14, 0);
    EXPECT_EQ(reader.Read(buf, 3, false), 3);
    EXPECT_EQ(std::string(buf, 3), std::string(1, '\0') + "Zc");
}

TEST(QmIO, Truncate)
{
    TestDir dir;
    std::string path = dir.Write("a", "0123456789");
    QmIO io(path.c_str(), kRW);
    io.Seek(8, 0);
    io.Truncate(3);
    EXPECT_EQ(TestDir::Read(path), "0123456");
    EXPECT_EQ(io.Tell(), 0);
    char buf[10];
    EXPECT_EQ(io.Read(buf, 10, false), 7);  // nothing beyond the new end is left in the buffer
    EXPECT_EQ(MessageOf([&] { io.Truncate(8); }),
              "Attempt to truncate 8 bytes from a file which is 7 bytes long");
    EXPECT_EQ(MessageOf([&] { io.Truncate(-1); }),
              "Attempt to truncate -1 bytes from a file which is 7 bytes long");
    io.Seek(0, 2);
    io.Write("xyz", 3);  // pending bytes are written before the cut
    io.Truncate(1);
    EXPECT_EQ(TestDir::Read(path), "0123456xy");
    io.Truncate(0);
    EXPECT_EQ(TestDir::Read(path), "");
    EXPECT_EQ(io.Tell(), 0);
}

TEST(QmIO, PositionedIoAroundTheBuffer)
{
    TestDir dir;
    std::string content = Letters(30000);
    std::string path = dir.Write("a", content);
    QmIO io(path.c_str(), kRW);
    io.Seek(10000, 0);  // buffer covers 10000..17999
    io.Write("#", 1);   // only in the buffer
    EXPECT_EQ(io.Tell(), 10001);
    // In front of, straddling the start, inside, straddling the end, behind, all across.
    const std::pair<QmUInt64, QmLong> reads[] = {{100, 50},   {9990, 20},  {12000, 30},
                                                 {17990, 20}, {20000, 10}, {9000, 12000}};
    std::string expect = content;
    expect[10000] = '#';
    for (auto [offset, count] : reads)
        EXPECT_EQ(ReadAt(io, offset, count), expect.substr(offset, count)) << offset;
    EXPECT_EQ(io.Tell(), 10001);

    std::string patch(20, '*');
    io.WriteTo(9995, patch.data(), 20);   // straddles the buffer's start
    io.WriteTo(17995, patch.data(), 10);  // straddles its end
    EXPECT_EQ(io.Tell(), 10001);
    expect.replace(9995, 20, patch);
    expect.replace(17995, 10, patch.substr(0, 10));
    char buf[5];
    io.Read(buf, 5, true);  // the current position sees what WriteTo put there
    EXPECT_EQ(std::string(buf, 5), expect.substr(10001, 5));
    io.Close();
    EXPECT_EQ(TestDir::Read(path), expect);
}

TEST(QmIO, PositionedIoErrors)
{
    TestDir dir;
    std::string path = dir.Write("a", "abc");
    QmIO io(path.c_str(), kRW);
    char buf[8];
    EXPECT_EQ(MessageOf([&] { io.ReadFrom(4294967296ull, buf, 1, false); }),
              "QmIO only supports 32-bit offsets");
    EXPECT_EQ(MessageOf([&] { io.WriteTo(4294967296ull, buf, 1); }),
              "QmIO only supports 32-bit offsets");
    EXPECT_EQ(MessageOf([&] { io.ReadFrom(1, buf, 5, true); }),
              "Unable to read 5 bytes from position 1 of file \"" + path + "\"; file length is 3");
}

TEST(QmIO, SixtyFourBitDefaults)
{
    TestDir dir;
    std::string path = dir.Write("a", "0123456789");
    QmIO io(path.c_str(), kRW);
    EXPECT_EQ(io.Seek64FromEnd(0), 10);
    EXPECT_EQ(io.Seek64FromCurrent(-4), 6);
    io.Seek64Absolute(2);
    EXPECT_EQ(io.Tell64(), 2);
    try {
        io.Seek64Absolute(4294967296ull);
        FAIL();
    } catch (QmNotImplementedError& e) {
        EXPECT_STREQ(e.GetMessageText(), "This IO object does not support 64-bit files");
        EXPECT_EQ(e.GetAlarmLevel(), 3);
    }
    EXPECT_THROW(io.Seek64FromCurrent(4294967296LL), QmNotImplementedError);
    try {
        io.Truncate64(2147483648ull);
        FAIL();
    } catch (QmException& e) {
        EXPECT_EQ(e.GetAlarmLevel(), 0);
        EXPECT_STREQ(e.GetCallpath(), "Truncate64() of QmIO");
    }
    io.Truncate64(0ull);
    EXPECT_EQ(io.GetFileSize64(), 10u);
    io.Truncate64(4ull);
    EXPECT_EQ(io.GetFileSize64(), 6u);
    io.Truncate64();
    EXPECT_EQ(io.GetFileSize64(), 0u);
}

TEST(QmIO, EndOfFile)
{
    TestDir dir;
    std::string path = dir.Write("a", "ab");
    QmIO io;
    EXPECT_EQ(MessageOf([&] { io.GetIsEOF(); }), "Cannot check for EOF on unopened file.");
    io.Open(path.c_str(), QM_IO_READ);
    EXPECT_FALSE(io.GetIsEOF());
    io.Seek(2, 0);
    EXPECT_TRUE(io.GetIsEOF());
}

TEST(QmIO, AppendWritesLandAtTheEnd)
{
    TestDir dir;
    std::string path = dir.Write("a", "abc");
    QmIO io(path.c_str(), kRW | QM_IO_APPEND);
    EXPECT_EQ(io.Tell(), 3);
    io.Write("d", 1);
    io.Flush();
    dir.Write("a", "abcdXY");  // grown by someone else
    io.Seek(0, 0);
    io.Write("e", 1);
    io.Close();
    EXPECT_EQ(TestDir::Read(path), "abcdXYe");
}

// The system appends whatever the buffer writes out, so positioned writes must neither move the
// end behind the buffer's back nor leave bytes in the buffer that would be appended again.
TEST(QmIO, AppendModeAndPositionedWrites)
{
    TestDir dir;
    std::string path = dir.Write("a", "abc");
    QmIO io(path.c_str(), kRW | QM_IO_APPEND);
    io.WriteTo(5, "XY", 2);  // past the end: the end moves to 7
    io.Write("d", 1);
    EXPECT_EQ(io.Tell(), 8);
    io.Write("ef", 2);      // waiting in the buffer
    io.WriteTo(9, "Z", 1);  // over a byte that waits
    EXPECT_EQ(io.Tell(), 10);
    io.Seek(0, 0);
    char buf[16];
    EXPECT_EQ(io.Read(buf, 2, true), 2);
    io.WriteTo(1, "B", 1);  // inside a buffer that holds old bytes
    EXPECT_EQ(io.Read(buf, 16, false), 8);
    EXPECT_EQ(std::string(buf, 8), std::string("c\0\0XYdeZ", 8));
    io.Flush();
    {
        QmIO other(path.c_str(), kRW | QM_IO_APPEND);
        other.Write("++", 2);
    }
    io.Write("g", 1);  // lands behind the other writer's bytes
    EXPECT_EQ(io.Tell(), 13);
    io.Close();
    EXPECT_EQ(TestDir::Read(path), std::string("aBc\0\0XYdeZ++g", 13));
}

TEST(QmIO, CopyReopensAtTheSamePositionWithoutEmptyingTheFile)
{
    TestDir dir;
    std::string path = dir.File("a");
    QmIO io(path.c_str(), kRWC | QM_IO_TRUNCATE);
    io.Write("hello", 5);
    io.Flush();
    io.Seek(2, 0);
    io.Lock(QM_WRITE_LOCK, 0, 4);
    QmIO copy(io);
    EXPECT_EQ(copy.Tell(), 2);
    EXPECT_EQ(copy.GetOpenFlags(), io.GetOpenFlags());
    EXPECT_EQ(copy.GetNumHeldLocks(), 0);
    char buf[3];
    copy.Read(buf, 3, true);
    EXPECT_EQ(std::string(buf, 3), "llo");
    // The copy is a second open file: it meets the original's lock.
    EXPECT_FALSE(copy.TryLock(QM_WRITE_LOCK, 0, 4));
    std::unique_ptr<QmIOInterface> clone(io.Clone());
    EXPECT_EQ(clone->Tell(), 2);
    EXPECT_EQ(TestDir::Read(path), "hello");
}

// A process that is granted a lock right after Close must find the bytes written under it.
TEST(QmIO, CloseWritesTheBufferBeforeReleasingLocks)
{
    QmIOSystem::SetOSCapabilities();
    TestDir dir;
    std::string path = dir.File("a");
    QmIO io(path.c_str(), kRWC);
    io.Lock(QM_WRITE_LOCK, 0, 0);
    io.Write("data", 4);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int code = 1;
        try {
            QmIO other(path.c_str(), QM_IO_READ);
            char c = 'x';
            if (write(ready[1], &c, 1) == 1) {
                other.Lock(QM_READ_LOCK, 0, 0);  // waits for the parent's Close
                char buf[4] = {};
                code =
                    other.ReadFrom(0, buf, 4, false) == 4 && std::string(buf, 4) == "data" ? 0 : 2;
            }
        } catch (...) {
            code = 3;
        }
        _exit(code);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    usleep(100000);  // let the child start waiting
    io.Close();
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(ready[0]);
    close(ready[1]);
}

// A truncate leaves the descriptor at the new end; reads that follow must still go on in order.
TEST(QmIO, ReadsAfterTruncateGoOnInOrder)
{
    TestDir dir;
    std::string content = Letters(20000);
    std::string path = dir.Write("a", content);
    QmIO io(path.c_str(), kRW);
    io.Truncate(1000);
    std::string piece(3000, '\0');
    for (QmLong at = 0; at < 19000; at += 3000) {
        QmLong want = std::min<QmLong>(3000, 19000 - at);
        ASSERT_EQ(io.Read(piece.data(), 3000, false), want) << at;
        EXPECT_EQ(piece.substr(0, static_cast<std::size_t>(want)),
                  content.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(want)))
            << at;
        EXPECT_EQ(io.Tell(), at + want);
    }
    EXPECT_EQ(io.Read(piece.data(), 1, false), 0);
    EXPECT_TRUE(io.GetIsEOF());

    // The smallest form: the cut leaves bytes that were written around the buffer.
    std::string small = dir.Write("b", "x");
    QmIO other(small.c_str(), kRW);
    std::string tail = Letters(48);
    other.WriteTo(1, tail.data(), 48);
    other.Truncate(40);
    EXPECT_EQ(other.ReadLong(), static_cast<QmLong>(0x63626178));  // "xabc"
}

// A refused cut changes nothing: reading goes on where it was, past the buffer too.
TEST(QmIO, ARefusedTruncateLeavesReadingWhereItWas)
{
    TestDir dir;
    std::string content = Letters(20000);
    std::string path = dir.Write("a", content);
    QmIO io(path.c_str(), kRW);
    char two[2];
    ASSERT_EQ(io.Read(two, 2, true), 2);
    EXPECT_EQ(MessageOf([&] { io.Truncate(30000); }),
              "Attempt to truncate 30000 bytes from a file which is 20000 bytes long");
    std::string piece(12000, '\0');
    ASSERT_EQ(io.Read(piece.data(), 12000, false), 12000);
    EXPECT_EQ(piece, content.substr(2, 12000));
    EXPECT_EQ(TestDir::Read(path), content);
}

TEST(QmIO, BytesAppendedAfterTheEndWasMetAreRead)
{
    TestDir dir;
    std::string path = dir.Write("a", "abc");
    QmIO a(path.c_str(), QM_IO_READ);
    char buf[8];
    EXPECT_EQ(a.Read(buf, 3, false), 3);
    EXPECT_EQ(a.Read(buf, 3, false), 0);
    {
        QmIO b(path.c_str(), kRW | QM_IO_APPEND);
        b.Write("def", 3);
    }
    EXPECT_EQ(a.Read(buf, 8, false), 3);
    EXPECT_EQ(std::string(buf, 3), "def");
    EXPECT_EQ(a.Tell(), 6);

    // The object's own positioned write at the end, not flushed.
    QmIO own(path.c_str(), kRW);
    own.Seek(0, 2);
    EXPECT_EQ(own.Read(buf, 1, false), 0);
    own.WriteTo(6, "gh", 2);
    EXPECT_EQ(own.Read(buf, 8, false), 2);
    EXPECT_EQ(std::string(buf, 2), "gh");
}

// Records appended one by one, each flushed before the next, as a commit does: after each flush
// the file holds every record, the buffer still reads them, and a record changed on disk by
// another writer after a flush is read anew once this object seeks from the end.
TEST(QmIO, FlushedRecordsReachTheFileAndStayReadable)
{
    TestDir dir;
    std::string path = dir.Write("f", "head");
    QmIO io(path.c_str(), kRW);
    std::string model = "head";
    for (int i = 0; i < 300; ++i) {
        std::string record = std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x');
        const QmLong at = static_cast<QmLong>(model.size());
        ASSERT_EQ(io.Seek(at, 0), at);
        io.Write(record.data(), static_cast<QmLong>(record.size()));
        ASSERT_EQ(io.Seek(at, 0), at);
        io.Flush();
        model += record;
        ASSERT_EQ(io.Tell(), at);
        ASSERT_TRUE(SameBytes(TestDir::Read(path), model));
        std::string back(record.size(), '\0');
        ASSERT_EQ(io.Read(back.data(), static_cast<QmLong>(back.size()), true),
                  static_cast<QmLong>(back.size()));
        ASSERT_EQ(back, record);
        ASSERT_EQ(io.Tell(), static_cast<QmLong>(model.size()));
    }
    {
        QmIO other(path.c_str(), kRW);
        other.WriteTo(0, "HEAD", 4);
    }
    char buf[4];
    ASSERT_EQ(io.Seek(-static_cast<QmLong>(model.size()), 2), 0);
    ASSERT_EQ(io.Read(buf, 4, true), 4);
    EXPECT_EQ(std::string(buf, 4), "HEAD");
    io.Close();
    model.replace(0, 4, "HEAD");
    EXPECT_TRUE(SameBytes(TestDir::Read(path), model));
}

// A flush whose write the system cuts short reports it to the caller, with no call-path entry of
// its own; the bytes kept after it are written where they belong once the file may grow again.
TEST(QmIO, AFlushCutShortReachesTheCaller)
{
    TestDir dir;
    const std::string path = dir.Write("a", "0123456789");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 0;
        try {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {20, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &limit);
            QmIO io(path.c_str(), kRW);
            io.Seek(0, 2);
            io.Write("abcdefghijklmnopqrst", 20);
            try {
                io.Flush();
                code = 1;
            } catch (QmException& e) {
                if (std::string(e.GetMessageText()).rfind("Only able to write 10 bytes of 20", 0) !=
                    0)
                    code = 2;
                else if (std::string(e.GetCallpath()) != "")
                    code = 3;
            }
            limit.rlim_cur = RLIM_INFINITY;
            setrlimit(RLIMIT_FSIZE, &limit);
            io.Seek(30, 0);
            io.Write("XY", 2);
            io.Close();
            if (code == 0 &&
                TestDir::Read(path) != "0123456789abcdefghij" + std::string(10, '\0') + "XY")
                code = 4;
        } catch (...) {
            code = 5;
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// QmIO against a plain model of the file: its bytes and the current position. Steps mix sizes
// small and large and land often right around the buffer's edges, the position and the end; a
// second writer appends now and then, or changes bytes anywhere, after the object under test has
// written out what it holds (and, for a change, before it leaves its buffer by a seek from the
// end). In append mode every sequential write lands at the end.
namespace {

void RunAgainstAModel(unsigned seed, bool bAppend)
{
    RandomPick pick(seed);
    auto bytes = [&](QmLong n) { return pick.Bytes(n); };
    // A count: often tiny, often around a buffer's size, sometimes large.
    auto amount = [&](QmLong lo) {
        switch (pick(0, 3)) {
        case 0:
            return pick(lo, 20);
        case 1:
            return std::max<QmLong>(lo, 8000 + pick(-20, 20));
        default:
            return pick(lo, 12000);
        }
    };
    TestDir dir;
    std::string model = bytes(pick(0, 30000));
    std::string path = dir.Write("f", model);
    QmIO io(path.c_str(), kRW | (bAppend ? QM_IO_APPEND : 0));
    auto size = [&] { return static_cast<QmLong>(model.size()); };
    QmLong pos = bAppend ? size() : 0;
    // An offset: anywhere, or right around the position, the end or a multiple of 8000.
    auto place = [&] {
        QmLong near = 0;
        switch (pick(0, 3)) {
        case 0:
            return pick(0, size() + 100);
        case 1:
            near = pos;
            break;
        case 2:
            near = size();
            break;
        default:
            near = 8000 * pick(0, 4);
            break;
        }
        return std::max<QmLong>(0, near + pick(-10, 10));
    };
    auto put = [&](QmLong at, const std::string& data) {
        if (at + static_cast<QmLong>(data.size()) > size())
            model.resize(static_cast<std::size_t>(at) + data.size(), '\0');
        model.replace(static_cast<std::size_t>(at), data.size(), data);
    };
    auto expected = [&](QmLong at, QmLong n) {
        if (at >= size())
            return std::string();
        return model.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(n));
    };
    for (int step = 0; step < 1500; ++step) {
        int op = static_cast<int>(pick(0, 13));
        SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
        switch (op) {
        case 0:
        case 1: {
            QmLong n = amount(0);
            std::string got(static_cast<std::size_t>(n), '\0');
            bool bRequired = pos + n <= size();
            got.resize(static_cast<std::size_t>(io.Read(got.data(), n, bRequired)));
            ASSERT_TRUE(SameBytes(got, expected(pos, n)));
            pos += static_cast<QmLong>(got.size());
            break;
        }
        case 2:
        case 3: {
            std::string data = bytes(amount(1));
            io.Write(data.data(), static_cast<QmLong>(data.size()));
            if (bAppend)
                pos = size();
            put(pos, data);
            pos += static_cast<QmLong>(data.size());
            break;
        }
        case 4: {
            int origin = static_cast<int>(pick(0, 2));
            QmLong target = place();
            QmLong offset = origin == 0 ? target : origin == 1 ? target - pos : target - size();
            ASSERT_EQ(io.Seek(offset, origin), target);
            pos = target;
            break;
        }
        case 5: {
            QmLong n = pick(0, 3) == 0 ? 0 : pick(0, 1) ? pick(0, size()) : pick(0, 20);
            n = std::min(n, size());
            io.Truncate(n);
            model.resize(n > 0 ? static_cast<std::size_t>(size() - n) : 0);
            pos = 0;
            break;
        }
        case 6:
            // Everything written is in the file after a flush, whatever the buffer keeps.
            io.Flush();
            ASSERT_EQ(io.GetFileSize(), size());
            ASSERT_EQ(io.GetIsEOF(), pos >= size());
            ASSERT_TRUE(SameBytes(TestDir::Read(path), model));
            break;
        case 7: {
            QmLong at = place();
            QmLong n = amount(0);
            std::string got(static_cast<std::size_t>(n), '\0');
            got.resize(static_cast<std::size_t>(io.ReadFrom(at, got.data(), n, false)));
            ASSERT_TRUE(SameBytes(got, expected(at, n)));
            break;
        }
        case 8: {
            QmLong at = place();
            std::string data = bytes(amount(1));
            io.WriteTo(at, data.data(), static_cast<QmLong>(data.size()));
            put(at, data);
            break;
        }
        case 9: {
            io.Flush();
            std::string data = bytes(pick(1, 5000));
            QmIO other(path.c_str(), kRW | QM_IO_APPEND);
            other.Write(data.data(), static_cast<QmLong>(data.size()));
            other.Close();
            model += data;
            break;
        }
        case 10:
            io.SetBufferSize(pick(0, 2) == 0 ? 8000 : pick(8000, 20000));
            break;
        case 11: {
            io.Flush();
            QmLong at = place();
            std::string data = bytes(amount(1));
            QmIO other(path.c_str(), kRW);
            other.WriteTo(at, data.data(), static_cast<QmLong>(data.size()));
            other.Close();
            put(at, data);
            // The buffer may hold the old bytes: leave it.
            QmLong back = pick(0, std::min<QmLong>(20, size()));
            ASSERT_EQ(io.Seek(-back, 2), size() - back);
            pos = size() - back;
            break;
        }
        case 12: {
            // A copy opens the file again at the same place and reads what is on disk.
            io.Flush();
            QmIO copy(io);
            ASSERT_EQ(copy.Tell(), pos);
            QmLong n = amount(0);
            std::string got(static_cast<std::size_t>(n), '\0');
            got.resize(static_cast<std::size_t>(copy.Read(got.data(), n, false)));
            ASSERT_TRUE(SameBytes(got, expected(pos, n)));
            break;
        }
        case 13: {
            // The line readers' shortcut into the buffer.
            const char* ahead = nullptr;
            QmLong n = io.GetBytesAhead(ahead);
            std::string got = n > 0 ? std::string(ahead, static_cast<std::size_t>(n)) : "";
            ASSERT_TRUE(SameBytes(got, expected(pos, n)));
            QmLong skip = pick(0, n);
            io.SkipBytesAhead(skip);
            pos += skip;
            break;
        }
        }
        ASSERT_EQ(io.Tell(), pos);
    }
    io.Close();
    EXPECT_TRUE(SameBytes(TestDir::Read(path), model));
}

}  // namespace

TEST(QmIO, BehavesLikeAPlainFile)
{
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        try {
            RunAgainstAModel(seed, false);
        } catch (QmException& e) {
            FAIL() << e.GetMessageText() << "\n" << e.GetCallpath();
        }
    }
}

TEST(QmIO, InAppendModeBehavesLikeAPlainFile)
{
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        try {
            RunAgainstAModel(seed, true);
        } catch (QmException& e) {
            FAIL() << e.GetMessageText() << "\n" << e.GetCallpath();
        }
    }
}
