/*
 * Tests text streams that turn "\r\n" into "\n" on reading and "\n" into "\r\n" on writing, with
 * byte 26 as the end of the input. Fixed cases pin down single rules; then random data goes
 * through the reader and through TextModel, a plain version of the same rules, and the two must
 * agree at each step. The writer is compared with a string expanded character by character. A line
 * that is too long puts the reader in a failed state in which GetLine gives only empty lines.
 */
#include "platform/PlatformTextStream.h"
#include "support/TestDir.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Reads every line with a buffer of `size` the way the recode run does, until a line is empty.
std::vector<std::string> ReadLines(const std::string& path, std::size_t size)
{
    PlatformTextReader reader;
    reader.Open(path.c_str());
    std::vector<std::string> lines;
    std::vector<char> buffer(size);
    for (;;) {
        // GetLine leaves an empty string both for an empty line and at the end of the input, and
        // the loop cannot tell them apart.
        reader.GetLine(buffer.data(), size);
        std::string line(buffer.data());
        if (line.empty())
            break;
        lines.push_back(line);
    }
    return lines;
}

TEST(PlatformTextReader, TextModeTranslation)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // Only the "\r" directly before "\n" is dropped, so "b\r\r\n" keeps its first one. In the last
    // "\r" case byte 26 stands between "\r" and "\n", so the "\r" stays.
    const std::vector<Case> cases = {
        {"lf", "ab\ncd\n", {"ab", "cd"}},
        {"crlf", "ab\r\ncd\r\n", {"ab", "cd"}},
        {"lone cr kept", "a\rb\r\r\ncd", {"a\rb\r", "cd"}},
        {"no final line end", "ab\ncd", {"ab", "cd"}},
        {"byte 26 ends the input",
         std::string("ab\ncd\x1a"
                     "ef\ngh\n"),
         {"ab", "cd"}},
        {"byte 26 after cr", std::string("ab\r\x1a\ncd\n"), {"ab\r"}},
        {"empty line stops", "ab\n\ncd\n", {"ab"}},
    };
    TestDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadLines(dir.Write("in.txt", c.bytes), 1947), c.lines);
    }
}

TEST(PlatformTextReader, BoundedLines)
{
    TestDir dir;
    // A buffer of 1947 holds 1946 characters and the terminating zero: exact just fits and longer
    // has one character too many.
    const std::string exact(1946, 'x'), longer(1947, 'y'), huge(2000, 'z');
    // A line of exactly the limit is read whole and its line feed consumed.
    EXPECT_EQ(ReadLines(dir.Write("a", exact + "\r\n" + exact + "\n"), 1947),
              (std::vector<std::string>{exact, exact}));
    // A longer line gives its first characters and the reader fails: nothing after it is read.
    for (const std::string& line : {longer, huge}) {
        PlatformTextReader reader;
        ASSERT_TRUE(reader.Open(dir.Write("b", line + "\nnext\n").c_str()));
        std::vector<char> buffer(1947);
        EXPECT_EQ(reader.GetLine(buffer.data(), buffer.size()), 1946u);
        EXPECT_EQ(std::string(buffer.data()), line.substr(0, 1946));
        EXPECT_TRUE(reader.Failed());
        EXPECT_EQ(reader.GetLine(buffer.data(), buffer.size()), 0u);
        // Even a failed reader has to write the terminating zero, or the buffer would still show
        // the previous line.
        EXPECT_STREQ(buffer.data(), "");
    }
}

TEST(PlatformTextReader, CrLfAcrossTheBufferBoundary)
{
    // Lines whose "\r\n" falls on every position of the streams' 256 KiB buffer boundary.
    std::string bytes, line(99, 'q');
    int count = 0;
    while (bytes.size() < 3 * 262144) {
        bytes += line + "\r\n";
        ++count;
        // Each line is one character longer than the last, which shifts the "\r\n" against the
        // buffer boundary. Starting again at 99 after 1000 keeps the lines well below the limit of
        // 1946.
        line += 'q';
        if (line.size() > 1000)
            line.assign(99, 'q');
    }
    TestDir dir;
    auto lines = ReadLines(dir.Write("in", bytes), 1947);
    ASSERT_EQ(static_cast<int>(lines.size()), count);
    for (const std::string& l : lines)
        EXPECT_EQ(l.find('\r'), std::string::npos);
}

TEST(PlatformTextReader, GetCountsAndMissingFileReadsEmpty)
{
    TestDir dir;
    PlatformTextReader reader;
    ASSERT_TRUE(reader.Open(dir.Write("in", "ab\r\nc").c_str()));
    std::string seen;
    // c must be an int: stored in a char, the end mark -1 could not be told from byte 255.
    for (int c; (c = reader.Get()) >= 0;)
        seen += static_cast<char>(c);
    EXPECT_EQ(seen, "ab\nc");

    PlatformTextReader missing;
    EXPECT_FALSE(missing.Open(dir.File("nope").c_str()));
    EXPECT_NE(missing.Error(), 0);
    EXPECT_FALSE(missing.ErrorText().empty());
    // A reader whose Open failed behaves like one at the end of its input.
    EXPECT_EQ(missing.Get(), -1);
    char buffer[8] = "x";
    EXPECT_EQ(missing.GetLine(buffer, sizeof buffer), 0u);
}

// The text mode spelled out character by character: the bytes before the first byte 26, with
// the "\r" of every "\r\n" left out, read by a bounded getline.
struct TextModel {
    // The input after translation, so Get and GetLine need no rules of their own for "\r\n" or
    // byte 26.
    std::string text;
    std::size_t pos = 0;
    bool failed = false;

    explicit TextModel(const std::string& bytes)
    {
        // Without a byte 26, find gives npos and substr takes everything. The cut comes before the
        // "\r\n" search, so a "\r" just before byte 26 is the last character and is kept.
        const std::string data = bytes.substr(0, bytes.find('\x1a'));
        for (std::size_t i = 0; i < data.size(); ++i)
            if (!(data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n'))
                text += data[i];
    }
    // Does not look at failed: after a line that was too long, Get still gives the next character
    // while GetLine gives nothing. The cast keeps bytes above 127 from turning negative like the
    // end mark.
    int Get() { return pos < text.size() ? static_cast<unsigned char>(text[pos++]) : -1; }
    std::string GetLine(std::size_t size)
    {
        std::string line;
        if (failed)
            return line;
        for (;;) {
            // Running out of text is a failure only when no character was taken, so a last line
            // without a line feed still counts as read.
            if (pos == text.size()) {
                failed = failed || line.empty();
                break;
            }
            if (text[pos] == '\n') {
                ++pos;
                break;
            }
            // Tested after the line feed, so a line that just fits is no failure. With size 3,
            // "ab\n" is read whole, while "abc" gives "ab", fails and leaves "c" at pos.
            if (line.size() == size - 1) {
                failed = true;
                break;
            }
            line += text[pos++];
        }
        return line;
    }
};

// Random bytes rich in line ends, lone "\r", byte 26 and lines near the limit, several buffers
// long, read by the reader and by the model with a random mix of GetLine and Get.
TEST(PlatformTextReader, AgreesWithCharacterByCharacterModel)
{
    std::mt19937 random(11);
    auto pick = [&](unsigned n) { return static_cast<std::size_t>(random() % n); };
    TestDir dir;
    for (int round = 0; round < 40; ++round) {
        std::string bytes;
        // The first ten rounds aim for 0 to 39 bytes, empty input included; the later ones aim for
        // 200000 to 599999, which can reach into a third buffer of 262144 bytes.
        const std::size_t target = round < 10 ? pick(40) : 200000 + pick(400000);
        const std::size_t sizes[] = {1, 2, 3, 8, 1947, 5000};
        const std::size_t size = sizes[pick(6)];
        while (bytes.size() < target) {
            switch (pick(10)) {
            case 0:
                bytes += "\r\n";
                break;
            case 1:
                bytes += '\r';
                break;
            case 2:
                bytes += '\n';
                break;
            case 3:
                // Kept to about one pick in 200, because nothing after the first byte 26 is read
                // and more of them would cut the inputs short.
                if (pick(20) == 0)
                    bytes += '\x1a';
                break;
            case 4:
                // Runs of size - 2 to size + 1 characters lie around the limit of size - 1: for
                // size 8 that is 6 to 9 against a limit of 7.
                bytes += std::string(size > 3 ? size - 2 + pick(4) : 1, 'L');
                break;
            default:
                bytes += std::string(1 + pick(300), static_cast<char>('a' + pick(26)));
            }
        }
        PlatformTextReader reader;
        ASSERT_TRUE(reader.Open(dir.Write("in", bytes).c_str()));
        TextModel model(bytes);
        std::vector<char> buffer(size);
        // Once a line was too long, only the occasional Get moves on, so the step limit can end a
        // round before the text is used up.
        for (int step = 0; step < 100000; ++step) {
            SCOPED_TRACE("round " + std::to_string(round) + ", step " + std::to_string(step));
            if (pick(8) == 0) {
                const int expected = model.Get();
                ASSERT_EQ(reader.Get(), expected);
                if (expected < 0)
                    break;
                continue;
            }
            const std::string expected = model.GetLine(size);
            ASSERT_EQ(reader.GetLine(buffer.data(), size), expected.size());
            ASSERT_EQ(std::string(buffer.data()), expected);
            ASSERT_EQ(reader.Failed(), model.failed);
            // failed alone does not end the round: after a line that was too long there is text
            // left, on which Get must still agree.
            if (model.failed && model.pos == model.text.size())
                break;
        }
    }
}

// Writes of random sizes, line feeds anywhere, several buffers long: the file holds the text
// with every "\n" as "\r\n" and nothing else changed.
TEST(PlatformTextWriter, AgreesWithLineFeedsWrittenAsCrLf)
{
    std::mt19937 random(12);
    TestDir dir;
    for (int round = 0; round < 6; ++round) {
        PlatformTextWriter writer;
        // Each round opens the same name, so Open has to discard the earlier contents; a shorter
        // round would otherwise keep the old tail.
        ASSERT_TRUE(writer.Open(dir.File("out").c_str()));
        std::string expected;
        while (expected.size() < 700000) {
            // The length may be 0, so empty writes can occur among the others.
            std::string piece(random() % 3000, 'w');
            for (char& c : piece)
                c = random() % 40 == 0 ? '\n' : static_cast<char>('a' + random() % 26);
            ASSERT_TRUE(writer.Write(piece));
            for (char c : piece)
                expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        ASSERT_TRUE(writer.Close());
        ASSERT_EQ(TestDir::Read(dir.File("out")), expected) << "round " << round;
    }
}

TEST(PlatformTextWriter, WritesCrLfAndReportsFailures)
{
    TestDir dir;
    const std::string path = dir.Write("out", "old contents that must go");
    PlatformTextWriter writer;
    ASSERT_TRUE(writer.Open(path.c_str()));
    std::string big(100000, 'r');
    EXPECT_TRUE(writer.Write("a\nb"));
    EXPECT_TRUE(writer.Write(big + "\n"));
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(TestDir::Read(path), "a\r\nb" + big + "\r\n");

    PlatformTextWriter noDir;
    EXPECT_FALSE(noDir.Open(dir.File("missing/dir/out").c_str()));
    EXPECT_FALSE(noDir.Write("x"));
    EXPECT_FALSE(noDir.ErrorText().empty());

    PlatformTextWriter full;
    if (full.Open("/dev/full")) {
        // On Linux /dev/full opens normally and fails writes for lack of space. The result of
        // Write is not checked, since text may still wait in the buffer; Close must report the
        // failure at the latest.
        full.Write(big);
        EXPECT_FALSE(full.Close());
        EXPECT_NE(full.Error(), 0);
    }
}

}  // namespace

namespace {
TEST(PlatformIsSameFile, NamesOfOneFile)
{
    TestDir dir;
    // Both files hold the same text, so equal contents must not pass for the same file.
    const std::string a = dir.Write("a", "x"), b = dir.Write("b", "x");
    EXPECT_TRUE(PlatformIsSameFile(a.c_str(), (dir.Path() / "." / "a").string().c_str()));
    EXPECT_FALSE(PlatformIsSameFile(a.c_str(), b.c_str()));
    EXPECT_FALSE(PlatformIsSameFile(a.c_str(), dir.File("missing").c_str()));
}
}  // namespace
