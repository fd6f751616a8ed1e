/*
 * Runs PlatformFile and the by-name file functions on real files, each test in a TestDir of its
 * own. File contents are mostly checked by name through TestDir::Read, so a check does not depend
 * on the position or text mode of the PlatformFile under test. Where a call is meant to fail,
 * PlatformLastError is read before any other file call.
 */
#include "platform/PlatformFile.h"
#include "platform/PlatformSystem.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TestDir.h"

namespace {

// Gathers text from the current position until Read gives zero or less, so a failed read ends it
// just as the end of the file does.
std::string ReadAll(PlatformFile& f)
{
    std::string out;
    char buf[7];  // small, so that reads end inside line ends
    for (;;) {
        std::int64_t n = f.Read(buf, sizeof buf);
        if (n <= 0)
            return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace

TEST(PlatformFile, OpenMissingFileReportsNotFound)
{
    TestDir dir;
    PlatformFile f;
    EXPECT_FALSE(f.Open(dir.File("none").c_str(), PlatformFile::MODE_READ, 0));
    EXPECT_TRUE(PlatformErrorIs(PlatformLastError(), PLATFORM_ERR_NOT_FOUND));
    EXPECT_EQ(PlatformErrorText(PlatformLastError()), "No such file or directory");
    EXPECT_FALSE(f.IsOpen());
}

TEST(PlatformFile, PositionedIoLeavesThePositionAlone)
{
    TestDir dir;
    PlatformFile f;
    ASSERT_TRUE(f.Open(dir.File("a").c_str(), PlatformFile::MODE_WRITE | PlatformFile::MODE_CREATE,
                       PlatformFile::PERMIT_READ | PlatformFile::PERMIT_WRITE));
    EXPECT_EQ(f.Write("0123456789", 10), 10);
    EXPECT_EQ(f.Seek(3, 0), 3);
    // Covers bytes 8 to 10, so the ten-byte file grows by one to 11.
    EXPECT_EQ(f.WriteAt(8, "XYZ", 3), 3);
    char buf[4] = {};
    EXPECT_EQ(f.ReadAt(0, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "012");
    EXPECT_EQ(f.Tell(), 3);
    std::uint64_t size = 0;
    EXPECT_TRUE(f.Size(size));
    EXPECT_EQ(size, 11u);
    // Starting past the end counts as end of file, giving 0 and not an error.
    EXPECT_EQ(f.ReadAt(20, buf, 3), 0);
    EXPECT_TRUE(f.SetLength(4));
    EXPECT_EQ(TestDir::Read(dir.File("a")), "0123");
    EXPECT_EQ(f.Seek(-1, 0), -1);
    EXPECT_TRUE(PlatformErrorIs(PlatformLastError(), PLATFORM_ERR_INVALID));
}

TEST(PlatformFile, AppendModeWritesAtTheEndButPositionedWritesKeepTheirOffset)
{
    TestDir dir;
    std::string path = dir.Write("a", "abc");
    PlatformFile f;
    ASSERT_TRUE(f.Open(path.c_str(), PlatformFile::MODE_WRITE | PlatformFile::MODE_APPEND, 0));
    // Without append mode the next write would land here and turn "abc" into "dec".
    f.Seek(0, 0);
    EXPECT_EQ(f.Write("de", 2), 2);
    // On Linux, pwrite on a descriptor opened with O_APPEND appends whatever the offset, so
    // passing both straight through would fail here. The contents go "abcde", "Abcde", then
    // "Abcdef".
    EXPECT_EQ(f.WriteAt(0, "A", 1), 1);
    f.Seek(1, 0);
    EXPECT_EQ(f.Write("f", 1), 1);
    EXPECT_EQ(TestDir::Read(path), "Abcdef");
}

TEST(PlatformFile, TextModeTranslatesLineEndsAndStopsAtByte26)
{
    TestDir dir;
    std::string path = dir.File("t");
    PlatformFile f;
    ASSERT_TRUE(
        f.Open(path.c_str(),
               PlatformFile::MODE_WRITE | PlatformFile::MODE_CREATE | PlatformFile::MODE_TEXT,
               PlatformFile::PERMIT_READ | PlatformFile::PERMIT_WRITE));
    // The result counts the caller's 6 bytes, although 8 reach the file.
    EXPECT_EQ(f.Write("ab\ncd\n", 6), 6);
    f.Close();
    EXPECT_EQ(TestDir::Read(path), "ab\r\ncd\r\n");

    // A lone "\r" stays; "\r\n" across a read boundary still becomes "\n".
    dir.Write("t", "abcdef\r\nx\ry\r\n\x1Atail");
    // The first seven bytes of the file are "abcdef\r", which parts the "\r" from its "\n" when
    // the file is read in sevens.
    ASSERT_TRUE(f.Open(path.c_str(), PlatformFile::MODE_READ | PlatformFile::MODE_TEXT, 0));
    EXPECT_EQ(ReadAll(f), "abcdef\nx\ry\n");
    // The end at byte 26 lasts: reading again must not bring up "tail".
    EXPECT_EQ(ReadAll(f), "");
}

TEST(PlatformFile, FilesByName)
{
    TestDir dir;
    std::string a = dir.Write("a", "12345");
    std::string b = dir.File("b");
    std::uint64_t size = 0;
    EXPECT_TRUE(PlatformFileExists(a.c_str()));
    EXPECT_TRUE(PlatformFileSize(a.c_str(), size));
    EXPECT_EQ(size, 5u);
    EXPECT_TRUE(PlatformRenameFile(a.c_str(), b.c_str()));
    EXPECT_FALSE(PlatformFileExists(a.c_str()));
    // The two paths differ as text, since joining with "." does not normalize, so comparing
    // strings would not be enough.
    EXPECT_TRUE(PlatformSameFile(b.c_str(), (dir.Path() / "." / "b").string().c_str()));
    EXPECT_TRUE(PlatformDeleteFile(b.c_str()));
    EXPECT_FALSE(PlatformDeleteFile(b.c_str()));
    EXPECT_TRUE(PlatformErrorIs(PlatformLastError(), PLATFORM_ERR_NOT_FOUND));
}

// Where stamps are said to show every change, a write that leaves the size alone, made by
// another open right after the stamp was taken, must still give a new stamp, however quickly
// the two follow each other: many rounds fall within one tick of a coarse clock.
TEST(PlatformFile, WhereStampsShowEveryChangeAWriteOfTheSameSizeGivesANewStamp)
{
    TestDir dir;
    const int bits = PlatformFile::PERMIT_READ | PlatformFile::PERMIT_WRITE;
    PlatformFile reader;
    ASSERT_TRUE(reader.Open(
        dir.File("a").c_str(),
        PlatformFile::MODE_READ | PlatformFile::MODE_WRITE | PlatformFile::MODE_CREATE, bits));
    ASSERT_EQ(reader.WriteAt(0, "0123456789", 10), 10);
    if (!reader.StampsShowEveryChange())
        GTEST_SKIP() << "the system here does not show every change in a file's stamp";
    PlatformFile writer;
    // A second open, so the reader's stamp has to reflect writes that did not pass through the
    // reader.
    ASSERT_TRUE(writer.Open(dir.File("a").c_str(), PlatformFile::MODE_WRITE, bits));
    for (int round = 0; round < 2000; ++round) {
        PlatformFile::Stamp before;
        ASSERT_TRUE(reader.GetStamp(before));
        // The offset stays within 0 to 9, so the size remains 10. From round 10 on, "x" replaces
        // "x", so even a write that changes no byte must give a new stamp.
        ASSERT_EQ(writer.WriteAt(static_cast<std::uint64_t>(round % 10), "x", 1), 1);
        PlatformFile::Stamp after;
        ASSERT_TRUE(reader.GetStamp(after));
        ASSERT_EQ(after.size, 10u);
        ASSERT_FALSE(after == before) << "round " << round;
    }
}
