/*
 * Runs an unbuffered file object against real files in a test directory and compares bytes,
 * positions and exact error messages. Results are checked by reading the file by name while the
 * object is still open, so a byte held back in memory would show. The fixture prepares the system
 * layer and supplies files with known contents. Single rules come first, such as access flags, the
 * forms of truncation, copies and creation bits; a randomised run at the end mixes the same calls
 * and compares them with a string and a position kept in memory.
 */
#include "foundation/io/QmIOUnbuffered.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/QmException.h"
#include "foundation/io/QmIOSystem.h"
#include "support/QmCaught.h"
#include "support/RandomPick.h"
#include "support/TestDir.h"

namespace {

// Holds no create, truncate or append bit: opened with this alone, a file keeps its contents and
// the position starts at 0. Tests that need more add the bits themselves.
constexpr int RW = QM_IO_READ | QM_IO_WRITE;

class QmIOUnbufferedTest : public testing::Test {
protected:
    // Runs before the body of each test, and so before the first QmIOUnbuffered is built there.
    void SetUp() override { QmIOSystem::SetOSCapabilities(); }
    // The name is the same on each call, so a second call in one test replaces the contents of the
    // first file. The loops below depend on this to start every round from known bytes.
    std::string File(const std::string& bytes) { return dir.Write("file.bin", bytes); }
    TestDir dir;
};

}  // namespace

TEST_F(QmIOUnbufferedTest, ReadsAndWritesGoStraightToTheFile)
{
    std::string path = File("");
    QmIOUnbuffered io(path.c_str(), RW);
    io.Write("hello", 5);
    EXPECT_EQ(TestDir::Read(path), "hello");  // nothing is held back
    EXPECT_EQ(io.Tell(), 5);
    // EOF compares the position with the length: being at 5 of 5 bytes is enough, no read has to
    // come up short first.
    EXPECT_TRUE(io.GetIsEOF());
    io.Seek(1, 0);
    char buffer[8] = {};
    // Without the required flag a read is cut at the end of the file. From position 1 only four of
    // the eight bytes exist, so 4 is returned, and the next read gives 0. With the flag set, the
    // same shortage is an exception.
    EXPECT_EQ(io.Read(buffer, 8, false), 4);
    EXPECT_EQ(std::string(buffer, 4), "ello");
    EXPECT_EQ(io.Read(buffer, 8, false), 0);
    EXPECT_EQ(MessageOf([&] { io.Read(buffer, 4, true); }),
              "Unable to read 4 bytes from \"" + path + "\"");
}

TEST_F(QmIOUnbufferedTest, AccessIsCheckedByFlagsAndByTheSystem)
{
    std::string path = File("abc");
    // Opening with one right succeeds; the missing one shows at the first call that needs it.
    // Write, truncate and read have messages of their own, so callers can tell them apart.
    QmIOUnbuffered readOnly(path.c_str(), QM_IO_READ);
    EXPECT_EQ(MessageOf([&] { readOnly.Write("x", 1); }),
              "Could not write 1 bytes to \"" + path + "\"");
    EXPECT_EQ(MessageOf([&] { readOnly.Truncate(0); }),
              "Attempt to truncate file \"" + path + "\" without write permission.");

    QmIOUnbuffered writeOnly(path.c_str(), QM_IO_WRITE);
    char c;
    EXPECT_EQ(MessageOf([&] { writeOnly.Read(&c, 1, false); }),
              "Attempt to read from a write-only file");

    // A null name is refused with the object still closed, and the same object can then try
    // another Open.
    QmIOUnbuffered closed;
    EXPECT_EQ(MessageOf([&] { closed.Open(nullptr, RW); }), "Null pointer to filename");
    EXPECT_EQ(MessageOf([&] { closed.GetIsEOF(); }), "Cannot check for EOF on unopened file.");
    EXPECT_FALSE(closed.GetIsOpen());
    // Only a fragment is searched for, which leaves the rest of the message open.
    EXPECT_NE(MessageOf([&] {
                  closed.Open(dir.File("missing").c_str(), QM_IO_READ);
              }).find("Error in opening file"),
              std::string::npos);
}

// The number says how many bytes to cut from the end, not the new length: Truncate(3) on ten bytes
// leaves seven. Zero depends on the form: Truncate(0) empties the file, while Truncate64(0) cuts
// nothing. Truncate64() without a number empties it too.
TEST_F(QmIOUnbufferedTest, TruncationsCutEmptyOrKeepTheFile)
{
    struct Case {
        const char* name;
        void (*truncate)(QmIOUnbuffered&);
        const char* left;
        // Where the file pointer ends up. Truncate and the form without a number leave it at 0;
        // Truncate64 with a number leaves it at the new end, 10 - 4 = 6 in the last case.
        QmInt64 position;
    } cases[] = {
        {"Truncate(3)", [](QmIOUnbuffered& io) { io.Truncate(3); }, "abcdefg", 0},
        {"Truncate(0)", [](QmIOUnbuffered& io) { io.Truncate(0); }, "", 0},
        {"Truncate64()", [](QmIOUnbuffered& io) { io.Truncate64(); }, "", 0},
        {"Truncate64(0)", [](QmIOUnbuffered& io) { io.Truncate64(0); }, "abcdefghij", 10},
        {"Truncate64(4)", [](QmIOUnbuffered& io) { io.Truncate64(4); }, "abcdef", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = File("abcdefghij");
        QmIOUnbuffered io(path.c_str(), RW);
        // 5 is none of the expected end positions, so a cut that left the pointer where it was
        // would fail in all five cases.
        io.Seek(5, 0);
        c.truncate(io);
        EXPECT_EQ(TestDir::Read(path), c.left);
        EXPECT_EQ(io.Tell64(), c.position);
    }
    std::string path = File("abc");
    QmIOUnbuffered io(path.c_str(), RW);
    // The count is checked against the length before anything is cut: 4 is one more than the file
    // has and -1 is no count at all. The file must still read "abc" after both refusals.
    EXPECT_EQ(MessageOf([&] { io.Truncate(4); }),
              "Attempt to truncate 4 bytes from a file which is 3 bytes long");
    EXPECT_EQ(MessageOf([&] { io.Truncate(-1); }),
              "Attempt to truncate -1 bytes from a file which is 3 bytes long");
    EXPECT_EQ(TestDir::Read(path), "abc");
    EXPECT_EQ(MessageOf([&] { io.Truncate64(4); }),
              "Attempt to truncate 4 bytes from a file which is 3 bytes long");
}

// A device can be positioned but not given an end: the failure names the class of each form.
TEST_F(QmIOUnbufferedTest, FailedEndOfFileNamesItsClass)
{
    struct Case {
        const char* name;
        void (*truncate)(QmIOUnbuffered&);
        const char* sourceClass;
    } cases[] = {
        {"Truncate(0)", [](QmIOUnbuffered& io) { io.Truncate(0); }, "QmIOUnbuffered"},
        {"Truncate64()", [](QmIOUnbuffered& io) { io.Truncate64(); }, "QmIO"},
        {"Truncate64(0)", [](QmIOUnbuffered& io) { io.Truncate64(0); }, "QmIO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The null device opens for reading and writing, but the system refuses to set a length on
        // it. That makes the last step of a truncation fail. Only forms that cut no given number
        // of bytes are used here.
        QmIOUnbuffered io("/dev/null", RW);
        try {
            c.truncate(io);
            ADD_FAILURE() << "no exception";
        } catch (QmException& e) {
            // With a start of 0, rfind can match only at the very beginning, so this is a test for
            // the prefix alone; the system's own text behind it may vary.
            EXPECT_EQ(std::string(e.GetMessageText()).rfind("Win32 Error : ", 0), 0u)
                << e.GetMessageText();
            EXPECT_STREQ(e.GetSourceClass(), c.sourceClass);
        }
    }
}

TEST_F(QmIOUnbufferedTest, SeeksAre64BitWhilePositionedAccessIs32Bit)
{
    std::string path = File("0123456789");
    QmIOUnbuffered io(path.c_str(), RW);
    // The relative seeks return the new absolute position: the end is 10, and four back from there
    // is 6.
    EXPECT_EQ(io.Seek64FromEnd(0), 10);
    EXPECT_EQ(io.Seek64FromCurrent(-4), 6);
    // 4294967296 is 2^32, the first position that does not fit in 32 bits. It also lies far behind
    // the ten bytes of the file, which a seek is allowed to do.
    io.Seek64Absolute(4294967296ull);
    EXPECT_EQ(io.Tell64(), 4294967296ll);
    EXPECT_EQ(io.Seek64FromCurrent(1), 4294967297ll);

    char buffer[4];
    // Cut to 32 bits, this offset would become 0, and the write would land on the first byte of
    // the file. Both calls must refuse it instead.
    EXPECT_EQ(MessageOf([&] { io.ReadFrom(4294967296ull, buffer, 1, false); }),
              "QmIOUnbuffered only supports 32-bit offsets");
    EXPECT_EQ(MessageOf([&] { io.WriteTo(4294967296ull, buffer, 1); }),
              "QmIOUnbuffered only supports 32-bit offsets");
    // From 4294967297 this step would lead to -705032703, before the start of the file, so the
    // seek has to fail.
    EXPECT_EQ(MessageOf([&] {
                  io.Seek64FromCurrent(-5000000000ll);
              }).find("Unable to position file pointer of \"" + path + "\" to byte "),
              0u);
    // Moving the pointer behind the end did not lengthen the file; only a write there would.
    EXPECT_EQ(io.GetFileSize64(), 10u);
}

TEST_F(QmIOUnbufferedTest, PositionedAccessLeavesThePosition)
{
    std::string path = File("0123456789");
    QmIOUnbuffered io(path.c_str(), RW);
    // Position 3 is the witness: neither the read at 7 nor the write at 12 may move it, which the
    // Tell below confirms.
    io.Seek(3, 0);
    char buffer[8] = {};
    EXPECT_EQ(io.ReadFrom(7, buffer, 8, false), 3);
    EXPECT_EQ(std::string(buffer, 3), "789");
    // The file ends at 10, so bytes 10 and 11 become a gap that reads back as NULs. The expected
    // string needs its explicit length of 14, since a plain literal would end at the first NUL.
    io.WriteTo(12, "AB", 2);
    EXPECT_EQ(io.Tell(), 3);
    EXPECT_EQ(TestDir::Read(path), std::string("0123456789\0\0AB", 14));
    EXPECT_EQ(MessageOf([&] { io.ReadFrom(10, buffer, 8, true); }),
              "Unable to read 8 bytes from position 10 of file \"" + path +
                  "\"; file length is 14");

    // Positioned access first asks for the current pointer, to be able to return to it. On a
    // closed file it therefore fails at that step, with the same message for reading and writing.
    io.Close();
    const std::string noPointer = "Unable to get current file pointer for \"" + path + "\"";
    EXPECT_EQ(MessageOf([&] { io.ReadFrom(0, buffer, 1, false); }), noPointer);
    EXPECT_EQ(MessageOf([&] { io.WriteTo(0, "x", 1); }), noPointer);
}

TEST_F(QmIOUnbufferedTest, CopyOpensTheFileAgainAtTheSamePosition)
{
    std::string path = File("0123456789");
    QmIOUnbuffered io(path.c_str(), RW);
    io.Seek(6, 0);
    io.Lock(QM_WRITE_LOCK, 0, 4);
    // Clone hands ownership to the caller, so the result goes into a unique_ptr at once.
    std::unique_ptr<QmIOInterface> copy(io.Clone());
    EXPECT_EQ(copy->Tell(), 6);
    EXPECT_EQ(copy->GetOpenFlags(), RW);
    // The copy holds no locks of its own and meets the original's lock as another open file.
    EXPECT_FALSE(copy->TryLock(QM_WRITE_LOCK, 0, 4));
    io.UnLock(QM_WRITE_LOCK, 0, 4);
    EXPECT_TRUE(copy->TryLock(QM_WRITE_LOCK, 0, 4));
    // Each object has its own file pointer: moving the copy to 0 leaves the original at 6.
    copy->Seek(0, 0);
    EXPECT_EQ(io.Tell(), 6);

    io.Close();
    EXPECT_FALSE(io.GetIsOpen());
    // Closing keeps the file name, so it can still be asked for afterwards.
    EXPECT_STREQ(io.GetFileName(), path.c_str());

    // A copy of a file opened to be emptied does not empty it again.
    constexpr int fresh = RW | QM_IO_CREATE | QM_IO_TRUNCATE;
    QmIOUnbuffered created(dir.File("created.bin").c_str(), fresh);
    created.Write("kept", 4);
    QmIOUnbuffered second(created);
    EXPECT_EQ(TestDir::Read(dir.File("created.bin")), "kept");
    // The truncate bit is still reported, although the copy did not act on it when it opened the
    // file. The position, 4 after the write, is carried over as well.
    EXPECT_EQ(second.GetOpenFlags(), fresh);
    EXPECT_EQ(second.Tell(), 4);
}

TEST_F(QmIOUnbufferedTest, AppendModeStartsAtTheEnd)
{
    std::string path = File("abc");
    QmIOUnbuffered io(path.c_str(), QM_IO_WRITE | QM_IO_APPEND);
    // The pointer stands at the end right after opening, before any write.
    EXPECT_EQ(io.Tell(), 3);
    io.Write("de", 2);
    EXPECT_EQ(TestDir::Read(path), "abcde");
}

// A file made with given bits has them from the start (the umask only ever narrows them); an
// existing file keeps its own.
TEST_F(QmIOUnbufferedTest, AFileCreatedWithBitsHasThemFromTheStart)
{
    // The umask belongs to the whole process, so the old value is kept and put back at the end.
    // 022 removes write access for group and others; 0640 grants neither, so it comes through
    // unchanged.
    const mode_t old = ::umask(022);
    const std::string made = dir.File("made.qlg");
    {
        QmIOUnbuffered io;
        io.Open(made.c_str(), RW | QM_IO_CREATE, 0640);
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        // Asked while the file is still open, so bits set only on closing would not pass. The mask
        // drops the file type, which st_mode carries too.
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
    const std::string kept = File("abc");
    // 0604 differs from the 0600 passed to Open below, so the result shows which of the two
    // counted. The read then proves that the create flag did not empty the existing file.
    ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
    {
        QmIOUnbuffered io;
        io.Open(kept.c_str(), RW | QM_IO_CREATE, 0600);
        struct stat st {};
        ASSERT_EQ(::stat(kept.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0604u);
        char bytes[3] = {};
        EXPECT_EQ(io.ReadFrom(0, bytes, 3, true), 3);
    }
    ::umask(old);
}

// A write the system completes only in part is a failure, never a success.
TEST_F(QmIOUnbufferedTest, ShortWriteIsReported)
{
    std::string path = File("");
    // A file size limit holds for the whole process, and a lowered hard limit cannot normally be
    // raised again. The child takes it on, and the test process stays unlimited.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends a process that writes beyond the limit. Ignored, it lets the
        // write return: 10 of the 20 bytes fit.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {10, 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        QmIOUnbuffered io(path.c_str(), RW);
        std::string message = MessageOf([&] { io.Write("0123456789abcdefghij", 20); });
        // The child reports through its exit code, because a failed expectation there would not
        // reach the parent. _exit leaves without running the exit handlers inherited from the test
        // program.
        _exit(message == "Only wrote 10 bytes out of 20 to file \"" + path + "\"" ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit code, so this has to be settled before the code is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Nothing stands between the object and the file: reads after a cut and after another writer
// appended see the file as it is.
TEST_F(QmIOUnbufferedTest, ReadsFollowTheFileAfterCutsAndAppends)
{
    std::string path = File("abcdefghij");
    QmIOUnbuffered io(path.c_str(), RW);
    io.Seek(8, 0);
    // Ten bytes less four leaves "abcdef", and the pointer goes from 8 to 0. The two reads then
    // take four bytes and the remaining two.
    io.Truncate(4);
    char buf[8];
    EXPECT_EQ(io.Read(buf, 4, true), 4);
    EXPECT_EQ(io.Read(buf + 4, 4, false), 2);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    EXPECT_EQ(io.Read(buf, 1, false), 0);
    {
        QmIOUnbuffered other(path.c_str(), RW | QM_IO_APPEND);
        other.Write("xyz", 3);
    }
    // The reader stood at the old end, 6, and had already got 0 there. The appended bytes must
    // still reach it from that same position.
    EXPECT_EQ(io.Read(buf, 8, false), 3);
    EXPECT_EQ(std::string(buf, 3), "xyz");
    // Adds one byte at the end without moving the pointer, which is 9 by now, so the next read
    // returns just that byte.
    io.WriteTo(9, "!", 1);
    EXPECT_EQ(io.Read(buf, 8, false), 1);
    EXPECT_EQ(buf[0], '!');
}

// Against a plain model of the file: its bytes and the position, in both modes, with the three
// cuts, positioned access and a second writer that appends or changes bytes anywhere.
TEST_F(QmIOUnbufferedTest, BehavesLikeAPlainFile)
{
    for (unsigned seed = 1; seed <= 8; ++seed) {
        // Even seeds run in append mode, odd ones in plain mode. The traces name seed and step,
        // which is enough to find a failing case again.
        bool bAppend = seed % 2 == 0;
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomPick pick(seed);
        auto bytes = [&](QmLong n) { return pick.Bytes(n); };
        std::string model = bytes(pick(0, 3000));
        std::string path = File(model);
        QmIOUnbuffered io(path.c_str(), RW | (bAppend ? QM_IO_APPEND : 0));
        auto size = [&] { return static_cast<QmLong>(model.size()); };
        QmLong pos = bAppend ? size() : 0;
        // Growing comes first, because replace throws if its start lies behind the end. It also
        // fills a gap with NULs as the file does: ten bytes and two more put at 12 make fourteen,
        // with NULs at 10 and 11.
        auto put = [&](QmLong at, const std::string& data) {
            if (at + static_cast<QmLong>(data.size()) > size())
                model.resize(static_cast<std::size_t>(at) + data.size(), '\0');
            model.replace(static_cast<std::size_t>(at), data.size(), data);
        };
        // substr cuts at the end by itself but throws for a start behind it, so that case is
        // answered with an empty string.
        auto expected = [&](QmLong at, QmLong n) {
            return at >= size()
                       ? std::string()
                       : model.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(n));
        };
        for (int step = 0; step < 600; ++step) {
            int op = static_cast<int>(pick(0, 7));
            SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
            switch (op) {
            case 0: {
                QmLong n = pick(0, 500);
                std::string got(static_cast<std::size_t>(n), '\0');
                got.resize(static_cast<std::size_t>(io.Read(got.data(), n, false)));
                ASSERT_TRUE(got == expected(pos, n));
                pos += static_cast<QmLong>(got.size());
                break;
            }
            case 1: {
                std::string data = bytes(pick(1, 500));
                io.Write(data.data(), static_cast<QmLong>(data.size()));
                // An appending object writes at the current end, whatever a seek or the second
                // writer did before, and its pointer ends behind the new data.
                if (bAppend)
                    pos = size();
                put(pos, data);
                pos += static_cast<QmLong>(data.size());
                break;
            }
            case 2: {
                int origin = static_cast<int>(pick(0, 2));
                QmLong target = pick(0, size() + 50);
                // The target is chosen first and the offset worked back from it, so all three
                // origins must lead to the same place. With size 100, position 30 and target 120
                // the offsets are 120, 90 and 20.
                QmLong offset = origin == 0 ? target : origin == 1 ? target - pos : target - size();
                ASSERT_EQ(io.Seek(offset, origin), target);
                pos = target;
                break;
            }
            case 3: {
                // A count above the length would throw, so it stays within the file.
                QmLong n = pick(0, std::min<QmLong>(size(), 400));
                int how = static_cast<int>(pick(0, 2));
                if (how == 0) {
                    io.Truncate(n);
                    model.resize(n > 0 ? static_cast<std::size_t>(size() - n) : 0);
                    pos = 0;
                } else if (how == 1) {
                    io.Truncate64(static_cast<QmUInt64>(n));
                    model.resize(static_cast<std::size_t>(size() - n));
                    pos = size();  // the position is at the new end, also for 0
                } else {
                    io.Truncate64();
                    model.clear();
                    pos = 0;
                }
                break;
            }
            case 4: {
                QmLong at = pick(0, size() + 50);
                QmLong n = pick(0, 500);
                std::string got(static_cast<std::size_t>(n), '\0');
                got.resize(static_cast<std::size_t>(io.ReadFrom(at, got.data(), n, false)));
                ASSERT_TRUE(got == expected(at, n));
                break;
            }
            case 5: {
                QmLong at = pick(0, size() + 50);
                std::string data = bytes(pick(1, 500));
                // In append mode too, the bytes go to the given offset and not to the end; pos
                // stays as it was.
                io.WriteTo(at, data.data(), static_cast<QmLong>(data.size()));
                put(at, data);
                break;
            }
            case 6:
            case 7: {
                QmIOUnbuffered other(path.c_str(), RW | (op == 6 ? QM_IO_APPEND : 0));
                std::string data = bytes(pick(1, 300));
                // The second writer may lengthen the file but must not move the first object's
                // pointer, so pos is left alone. A position that was at the end can stop being EOF
                // this way.
                QmLong at = op == 6 ? size() : pick(0, size());
                other.Seek(at, 0);
                other.Write(data.data(), static_cast<QmLong>(data.size()));
                put(at, data);
                break;
            }
            }
            ASSERT_EQ(io.Tell(), pos);
            // A seek may leave the position up to 50 bytes behind the end, hence the comparison
            // with >= and not ==.
            ASSERT_EQ(io.GetIsEOF(), pos >= size());
        }
        io.Close();
        EXPECT_TRUE(TestDir::Read(path) == model);
    }
}
