/*
 * Tests the file operations of QmIOInterface (copying blocks and whole files, creating, deleting,
 * renaming and naming temporary files) and the flag checks of QmIOSystem. The tests put known
 * bytes in a temporary directory, run an operation and read the result back from disk. Block
 * copies work on open QmIO objects, whose writes are buffered, so the tests that expect copied
 * data close the file first. Failures are mostly checked by their message text, and copies that
 * report progress take an object that can also stop them.
 */
#include "foundation/io/QmIOInterface.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "foundation/QmException.h"
#include "foundation/QmNullProgress.h"
#include "foundation/QmString.h"
#include "foundation/io/QmIO.h"
#include "foundation/io/QmIOSystem.h"
#include "support/TestDir.h"

namespace {

const int kRW = QM_IO_READ | QM_IO_WRITE;

// Returns the message of a QmException, or an empty string if nothing is raised, so a caller can
// test for success with empty(). Exceptions of unrelated types pass through.
std::string MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (QmException& e) {
        return e.GetMessageText();
    }
    return "";
}

// The values repeat every 251 bytes. The piecewise copy moves 8192 bytes at a time, which is no
// multiple of 251, so a piece that lands one block off differs from what is expected.
std::string Pattern(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>(i * 7 % 251);
    return s;
}

// Records what a copy reports and answers GetContinue from a script.
class RecordingProgress : public QmNullProgress {
public:
    void SetText(const char* text) override { texts.push_back(text ? text : ""); }
    void SetSubText(const char* text) override { subTexts.push_back(text ? text : ""); }
    void SetMaximum(QmLong m) override { maximum = m; }
    void SetPosition(QmLong p) override { positions.push_back(p); }
    // Counts the question before comparing, so a stopAt of 1 refuses the first one. With the
    // default of -1 no count matches and the copy runs through.
    bool GetContinue() override { return ++asked != stopAt; }
    std::vector<std::string> texts, subTexts;
    std::vector<QmLong> positions;
    QmLong maximum = -1;
    int asked = 0;
    int stopAt = -1;
};

}  // namespace

TEST(QmIOSystem, CapabilitiesAndOpenFlags)
{
    QmIOSystem::SetOSCapabilities();
    EXPECT_EQ(QmIOSystem::GetOSCapabilities(), 7);
    for (int flags : {0, QM_IO_SHARE_READ | QM_IO_SHARE_WRITE, QM_IO_CREATE | QM_IO_TRUNCATE,
                      0x100 | QM_IO_WRITE << 8})
        EXPECT_EQ(MessageOf([&] { QmIOSystem::MapOpenFlags(flags); }), "Invalid file flags")
            << flags;
    EXPECT_EQ(QmIOSystem::MapOpenPermission(QM_IO_SHARE_READ), 0);
    EXPECT_NE(QmIOSystem::MapOpenPermission(QM_IO_WRITE),
              QmIOSystem::MapOpenPermission(QM_IO_READ));

    // Write alone still gives a readable file.
    TestDir dir;
    std::string path = dir.Write("a", "abc");
    QmIO io(path.c_str(), QM_IO_WRITE);
    char buf[3];
    EXPECT_EQ(io.ReadFrom(0, buf, 3, true), 3);
}

TEST(QmIOInterface, CopyBlockHandlesOverlapBothWays)
{
    TestDir dir;
    std::string content = Pattern(20000);
    struct Case {
        QmULong destination, source, length;
    };
    // The first two ranges are shifted by one byte, once each way; copying in the wrong direction
    // would overwrite source bytes before they are read. The third ends at 5000 + 16384 = 21384
    // and so lengthens the 20000-byte file.
    const Case cases[] = {
        {1, 0, 10000}, {0, 1, 10000}, {5000, 100, 16384}, {100, 5000, 8192}, {19990, 0, 5}};
    for (const Case& c : cases) {
        std::string path = dir.Write("a", content);
        {
            QmIO io(path.c_str(), kRW);
            QmIOInterface::CopyBlock(io, c.destination, c.source, c.length);
        }
        std::string expect = content;
        std::string moved = content.substr(c.source, c.length);
        if (expect.size() < c.destination + moved.size())
            expect.resize(c.destination + moved.size());
        expect.replace(c.destination, moved.size(), moved);
        EXPECT_EQ(TestDir::Read(path), expect) << c.destination << " " << c.source;
    }
}

TEST(QmIOInterface, CopyBlockOfNothingDoesNoIo)
{
    TestDir dir;
    std::string path = dir.File("a");
    QmIO io(path.c_str(), kRW | QM_IO_CREATE);
    io.Write("pending", 7);
    // The first call has the same source and destination, the second a length of 0. Neither may
    // touch the file, so the 7 written bytes still sit in the buffer and the file on disk is
    // empty.
    QmIOInterface::CopyBlock(io, 3, 3, 10);
    QmIOInterface::CopyBlock(io, 0, 3, 0);
    EXPECT_EQ(TestDir::Read(path), "");  // not even flushed
}

TEST(QmIOInterface, CopyBlockWritesOnlyWhatWasRead)
{
    TestDir dir;
    std::string path = dir.Write("a", "0123456789");
    {
        QmIO io(path.c_str(), kRW);
        // Bytes 5 to 9 land at offset 20, and the gap from 10 to 19 reads as zeros, giving 25
        // bytes.
        QmIOInterface::CopyBlock(io, 20, 5, 100);  // the source ends after 5 bytes
    }
    EXPECT_EQ(TestDir::Read(path), std::string("0123456789") + std::string(10, '\0') + "56789");
}

TEST(QmIOInterface, CopyBlockToFileReportsEveryPiece)
{
    TestDir dir;
    std::string content = Pattern(16384);
    std::string src = dir.Write("src", content);
    std::string dst = dir.Write("dst", "");
    QmIO in(src.c_str(), QM_IO_READ), out(dst.c_str(), kRW);
    RecordingProgress progress;
    QmIOInterface::CopyBlockToFile(in, out, 3, 0, 16384, progress);
    out.Close();
    EXPECT_EQ(TestDir::Read(dst), std::string(3, '\0') + content);
    EXPECT_EQ(progress.texts, std::vector<std::string>{"Copying files..."});
    EXPECT_EQ(progress.subTexts, std::vector<std::string>{"\"" + src + "\" --> \"" + dst + "\""});
    // A multiple of the block size ends with a piece of 0 bytes, which is asked about too.
    EXPECT_EQ(progress.maximum, 3);
    EXPECT_EQ(progress.positions, (std::vector<QmLong>{0, 1, 2, 3}));
    EXPECT_EQ(progress.asked, 3);
}

TEST(QmIOInterface, CopyBlockToFileWritesOnlyWhatWasRead)
{
    TestDir dir;
    std::string src = dir.Write("src", Pattern(100));
    std::string dst = dir.Write("dst", "");
    QmIO in(src.c_str(), QM_IO_READ), out(dst.c_str(), kRW);
    QmIOInterface::CopyBlockToFile(in, out, 0, 40, 200,
                                   theNullProgress());  // the source ends first
    out.Close();
    EXPECT_EQ(TestDir::Read(dst), Pattern(100).substr(40));
}

TEST(QmIOInterface, CopyBlockToFileCancels)
{
    TestDir dir;
    std::string src = dir.Write("src", Pattern(20000));
    std::string dst = dir.Write("dst", "");
    // The 20000 bytes go in pieces of 8192, 8192 and 3616. Stopping at the first question leaves
    // 20000 - 8192 = 11808; stopping at the third leaves 0, yet still counts as canceled.
    const std::pair<int, const char*> cases[] = {
        {1, "Block copy canceled; 11808 bytes remained to be copied"},
        {3, "Block copy canceled; 0 bytes remained to be copied"},  // after the last piece
    };
    for (auto [stopAt, message] : cases) {
        QmIO in(src.c_str(), QM_IO_READ), out(dst.c_str(), kRW);
        RecordingProgress progress;
        progress.stopAt = stopAt;
        try {
            QmIOInterface::CopyBlockToFile(in, out, 0, 0, 20000, progress);
            FAIL() << stopAt;
        } catch (QmIOCanceledException& e) {
            EXPECT_STREQ(e.GetMessageText(), message);
            EXPECT_EQ(e.GetAlarmLevel(), 3);
            EXPECT_STREQ(e.GetCallpath(), "CopyBlockToFile() of QmIOInterface");
        }
    }
}

TEST(QmIOInterface, CopyReplacesTheDestination)
{
    TestDir dir;
    std::string content = Pattern(30000);
    std::string src = dir.Write("src", content);
    // Longer than the source, so 20000 stale bytes would remain at the end if the destination were
    // overwritten without being cut.
    std::string dst = dir.Write("dst", Pattern(50000));
    QmIOInterface::Copy(dst.c_str(), src.c_str(), theNullProgress());
    EXPECT_EQ(TestDir::Read(dst), content);
    std::string fresh = dir.File("fresh");
    QmIOInterface::Copy(fresh.c_str(), src.c_str(), theNullProgress());
    EXPECT_EQ(TestDir::Read(fresh), content);
    EXPECT_EQ(TestDir::Read(src), content);
}

// A destination that cannot grow: the failure surfaces, never a silent partial copy.
TEST(QmIOInterface, CopyReportsAFailedWrite)
{
    TestDir dir;
    for (std::size_t size :
         {std::size_t(100), std::size_t(30000)}) {  // inside one buffer, and past it
        std::string src = dir.Write("src", Pattern(size));
        std::string dst = dir.File("dst" + std::to_string(size));
        // The size limit set below applies to a whole process, and an ordinary process cannot
        // raise its hard limit again, so a child takes it on and the test run stays unaffected.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // By default, exceeding the limit would kill the child with this signal. With the
            // signal ignored, the write fails with an error that the copy has to report.
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {50, 50};
            setrlimit(RLIMIT_FSIZE, &limit);
            // Exit status 1 means that no message came back, so the copy claimed success although
            // the 50-byte limit is below both sizes.
            _exit(MessageOf([&] {
                      QmIOInterface::Copy(dst.c_str(), src.c_str(), theNullProgress());
                  }).empty()
                      ? 1
                      : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << size;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a failed write reported as success: " << size;
    }
}

TEST(QmIOInterface, CopyOntoItselfIsRefused)
{
    TestDir dir;
    std::string src = dir.Write("src", "keep me");
    // Spelled differently from src but naming the same file, so comparing the two strings would
    // not be enough to catch it.
    std::string same = (dir.Path() / "." / "src").string();
    EXPECT_EQ(MessageOf([&] { QmIOInterface::Copy(same.c_str(), src.c_str(), theNullProgress()); }),
              "Cannot copy file \"" + src + "\" onto itself");
    EXPECT_EQ(TestDir::Read(src), "keep me");
    EXPECT_EQ(MessageOf([&] {
                  QmIOInterface::Copy(src.c_str(), dir.File("none").c_str(), theNullProgress());
              }),
              "Error in opening file '" + dir.File("none") + "'.  No such file or directory.");
}

TEST(QmIOInterface, FilesByName)
{
    TestDir dir;
    std::string a = dir.Write("a", "12345");
    EXPECT_TRUE(QmIOInterface::Exists(a.c_str()));
    EXPECT_EQ(QmIOInterface::GetFileSize(a.c_str()), 5);
    // A missing file also has size 0, so the size alone cannot tell it from an empty one; Exists
    // is needed for that.
    EXPECT_EQ(QmIOInterface::GetFileSize(dir.File("none").c_str()), 0);
    EXPECT_FALSE(QmIOInterface::Exists(dir.File("none").c_str()));

    QmIOInterface::Create(a.c_str());
    EXPECT_EQ(TestDir::Read(a), "");
    std::string b = dir.File("b");
    QmIOInterface::Create(b.c_str());
    EXPECT_TRUE(QmIOInterface::Exists(b.c_str()));

    QmIOInterface::Delete(b.c_str());
    EXPECT_FALSE(QmIOInterface::Exists(b.c_str()));
    EXPECT_NO_THROW(QmIOInterface::Delete(b.c_str()));  // missing is no error
    std::filesystem::create_directory(dir.File("sub"));
    try {
        QmIOInterface::Delete(dir.File("sub").c_str());
        FAIL();
    } catch (QmFileOpenFailedException& e) {
        // A search from position 0 backwards can match only at the start, so this checks the
        // prefix and leaves the system's reason after it open.
        EXPECT_EQ(std::string(e.GetMessageText())
                      .rfind("Error in deleting file '" + dir.File("sub") + "'.  ", 0),
                  0u);
        EXPECT_STREQ(e.GetCallpath(), "Delete() of QmIOInterface");
    }
}

TEST(QmIOInterface, RenameReplacesAnExistingDestination)
{
    TestDir dir;
    std::string src = dir.Write("src", "new");
    std::string dst = dir.Write("dst", "old contents");
    QmIOInterface::Rename(dst.c_str(), src.c_str());
    EXPECT_EQ(TestDir::Read(dst), "new");
    EXPECT_FALSE(QmIOInterface::Exists(src.c_str()));
    EXPECT_FALSE(MessageOf([&] { QmIOInterface::Rename(dst.c_str(), src.c_str()); }).empty());
}

TEST(QmIOInterface, TempFileNames)
{
    TestDir dir;
    QmString name;
    const char* text = QmIOInterface::GetTempFileName(name, dir.Path().c_str(), "BC_");
    // Compares pointers, not text: the result points into name, so it can be used only while name
    // is unchanged.
    EXPECT_EQ(text, name.GetCString());
    std::filesystem::path p(text);
    EXPECT_EQ(p.parent_path(), dir.Path());
    EXPECT_EQ(p.filename().string().rfind("BC_", 0), 0u);
    EXPECT_EQ(QmIOInterface::GetFileSize(text), 0);
    EXPECT_TRUE(QmIOInterface::Exists(text));

    const char* old = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    setenv("TMPDIR", dir.Path().c_str(), 1);
    QmString other;
    QmIOInterface::GetTempFileName(other, nullptr, nullptr);
    EXPECT_EQ(std::filesystem::path(other.GetCString()).parent_path(), dir.Path());
    EXPECT_NE(std::string(other.GetCString()), std::string(name.GetCString()));
    setenv("TMPDIR", dir.File("missing").c_str(), 1);
    // Two failures with different messages: here no directory is given and TMPDIR names a missing
    // one, while below the caller passes the missing directory itself.
    EXPECT_EQ(MessageOf([&] { QmIOInterface::GetTempFileName(other, nullptr, "x"); }),
              "Could not get temporary path name -- WIN32 : No such file or directory");
    EXPECT_EQ(
        MessageOf([&] { QmIOInterface::GetTempFileName(other, dir.File("missing").c_str(), "x"); }),
        "Could not get temporary file name -- WIN32 : No such file or directory");
    // A variable that was not set before is removed again rather than set to empty, so later tests
    // see the environment as it was.
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}
