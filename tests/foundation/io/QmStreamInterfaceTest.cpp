/*
 * Checks the typed readers and writers of QmStreamInterface on streams whose bytes the test
 * controls. MemoryStream supplies Read, Write and GetFileName, so typed calls end in its string,
 * where tests compare bytes, results, failure messages and the read position. Two later tests take
 * byte-by-byte reading as the reference: one wraps a QmIO so that its buffer is out of reach, the
 * other offers random pieces through GetReadyBytes and SkipReadyBytes. In both, the two streams
 * must get the same sequence of calls, since a read starts where the previous one stopped.
 */
#include "foundation/io/QmStreamInterface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/QmException.h"
#include "foundation/QmMemory.h"
#include "foundation/QmString.h"
#include "foundation/io/QmCoding.h"
#include "foundation/io/QmIO.h"
#include "support/QmCaught.h"
#include "support/RandomPick.h"
#include "support/TestDir.h"
#include "support/TextReads.h"

namespace {

// A byte stream in memory: reads from the front, writes append.
class MemoryStream : public QmStreamInterface {
public:
    explicit MemoryStream(std::string bytes = "") : data(std::move(bytes)) {}
    QmString& GetFileName(QmString& out) const override
    {
        out = "mem";
        return out;
    }
    // Takes at most what is left behind pos, copies it and moves pos before it looks at bRequired.
    // A required read that comes up short has therefore consumed the rest of the data when the
    // exception is raised; an optional one returns the smaller count, 0 at the end.
    QmLong Read(void* buffer, QmLong count, bool bRequired) override
    {
        QmLong n = std::min<QmLong>(count, static_cast<QmLong>(data.size() - pos));
        data.copy(static_cast<char*>(buffer), static_cast<std::size_t>(n), pos);
        pos += static_cast<std::size_t>(n);
        if (bRequired && n < count)
            GenerateException("short read", "MemoryStream");
        return n;
    }
    // Appends wherever pos stands, so a test can write values first and then read them from the
    // front of the same object.
    void Write(const void* buffer, QmLong count) override
    {
        data.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
    }
    std::string data;
    // Index of the next byte to read. It must not pass data.size(), or the unsigned subtraction in
    // Read would wrap to a huge count. Tests read it to see how far a reader went.
    std::size_t pos = 0;
};

// Builds the string value by value, so zeros are kept as data; a string literal converted to
// std::string would end at its first NUL.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

}  // namespace

TEST(QmCoding, FixedWidthsInBothOrders)
{
    unsigned char b[8];
    EncodeFixed32(b, 0x01020304u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), Bytes({4, 3, 2, 1}));
    EXPECT_EQ(DecodeFixed32(b), 0x01020304u);
    EncodeFixed32BE(b, 0x01020304u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), Bytes({1, 2, 3, 4}));
    EXPECT_EQ(DecodeFixed32BE(b), 0x01020304u);
    EncodeFixed64(b, 0x8877665544332211ull);
    EXPECT_EQ(DecodeFixed64(b), 0x8877665544332211ull);
    // A round trip alone would also pass if encoder and decoder shared the wrong byte order. The
    // first stored byte pins it: 0x11, the lowest byte, for the plain form and 0x88, the highest,
    // for the BE form.
    EXPECT_EQ(b[0], 0x11);
    EncodeFixed64BE(b, 0x8877665544332211ull);
    EXPECT_EQ(DecodeFixed64BE(b), 0x8877665544332211ull);
    EXPECT_EQ(b[0], 0x88);
    EncodeFixed16(b, 0xFFFE);
    EXPECT_EQ(DecodeFixed16(b), 0xFFFE);
    EncodeFixed16BE(b, 0xFFFE);
    EXPECT_EQ(DecodeFixed16BE(b), 0xFFFE);
}

TEST(QmStreamInterface, TypedWritesGiveExactBytes)
{
    struct Case {
        const char* what;
        std::function<void(QmOutputStreamInterface&)> write;
        std::string bytes;
    };
    // The length before a C string counts its NUL: "abc" gives 4, a null text gives 0 and nothing
    // more. A header is a four-byte tag and a two-byte version, 400 = 0x0190 stored as 90 01. The
    // form with a width cuts at 4 letters without a terminator, while a shorter text gets one
    // terminator and no padding.
    const Case cases[] = {
        {"CString abc", [](auto& o) { o.WriteCString("abc"); },
         Bytes({4, 0, 0, 0, 'a', 'b', 'c', 0})},
        {"CString null", [](auto& o) { o.WriteCString(nullptr); }, Bytes({0, 0, 0, 0})},
        {"header 11/400", [](auto& o) { o.WriteQmHeader(11, 400); },
         Bytes({0x0B, 0, 0, 0, 0x90, 0x01})},
        {"line", [](auto& o) { o.WriteLine("ab"); }, "ab\r\n"},
        {"bool",
         [](auto& o) {
             o.WriteBool(true);
             o.WriteBool(false);
         },
         Bytes({1, 0})},
        {"short -2", [](auto& o) { o.WriteShort(-2); }, Bytes({0xFE, 0xFF})},
        {"long -2", [](auto& o) { o.WriteLong(-2); }, Bytes({0xFE, 0xFF, 0xFF, 0xFF})},
        {"int", [](auto& o) { o.WriteInt(0x01020304); }, Bytes({4, 3, 2, 1})},
        {"unsigned long", [](auto& o) { o.WriteUnsignedLong(0xFFFFFFFEu); },
         Bytes({0xFE, 0xFF, 0xFF, 0xFF})},
        {"native", [](auto& o) { o.WriteUnsignedNative(0x0102030405060708ull); },
         Bytes({8, 7, 6, 5, 4, 3, 2, 1})},
        {"double 1.0", [](auto& o) { o.WriteDouble(1.0); }, Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
        {"string with NUL", [](auto& o) { o.WriteString("ab", true); }, Bytes({'a', 'b', 0})},
        {"string without NUL", [](auto& o) { o.WriteString("ab", false); }, "ab"},
        {"width cuts", [](auto& o) { o.WriteString("abcdef", 4, ','); }, "abcd"},
        {"short text ends with terminator", [](auto& o) { o.WriteString("ab", 4, ','); }, "ab,"},
        {"null text, width", [](auto& o) { o.WriteString(nullptr, 4, ','); }, ","},
    };
    for (const Case& c : cases) {
        // A new stream for each case, so data holds the output of that one call and a stray extra
        // byte fails the comparison too.
        MemoryStream s;
        c.write(s);
        EXPECT_EQ(s.data, c.bytes) << c.what;
    }
}

TEST(QmStreamInterface, TypedReadsRoundTrip)
{
    // Reads must follow the order of the writes, as nothing in the stream tells one type from
    // another. The values lie where a wrong sign or width shows: 65000 is above the signed 16-bit
    // range and 4000000000 above the signed 32-bit one.
    MemoryStream s;
    s.WriteBool(true);
    s.WriteShort(-300);
    s.WriteUnsignedShort(65000);
    s.WriteLong(-123456);
    s.WriteUnsignedLong(4000000000u);
    s.WriteUnsignedNative(0xFFFFFFFFFFFFFFF0ull);
    s.WriteDouble(-2.5);
    s.data += Bytes({7});  // any non-zero byte reads as true
    EXPECT_TRUE(s.ReadBool());
    EXPECT_EQ(s.ReadShort(), -300);
    EXPECT_EQ(s.ReadUnsignedShort(), 65000);
    EXPECT_EQ(s.ReadInt(), -123456);
    EXPECT_EQ(s.ReadUnsignedLong(), 4000000000u);
    EXPECT_EQ(s.ReadUnsignedNative(), 0xFFFFFFFFFFFFFFF0ull);
    EXPECT_EQ(s.ReadDouble(), -2.5);
    EXPECT_TRUE(s.ReadBool());
}

// A routine that reads through another leaves both entries; the others leave only their own.
TEST(QmStreamInterface, ShortReadsLeaveTheirCallPathEntries)
{
    struct Case {
        std::string bytes;
        std::function<void(QmInputStreamInterface&)> read;
        const char* callpath;
    };
    // Entries run from the innermost routine outwards, parted by CR LF. The third case holds the
    // whole four-byte tag but one byte of the version, so it is ReadShort that fails inside
    // ReadQmHeader.
    const Case cases[] = {
        {Bytes({1, 2}), [](auto& i) { i.ReadInt(); },
         "ReadLong() of QmInputStreamInterface\r\nReadInt() of QmInputStreamInterface"},
        {Bytes({1}), [](auto& i) { i.ReadShort(); }, "ReadShort() of QmInputStreamInterface"},
        {Bytes({0x0B, 0, 0, 0, 0x90}), [](auto& i) { i.ReadQmHeader(11); },
         "ReadShort() of QmInputStreamInterface\r\nReadQmHeader() of QmInputStreamInterface"},
    };
    for (const Case& c : cases) {
        MemoryStream s(c.bytes);
        try {
            c.read(s);
            // Reached when the read did not throw. ADD_FAILURE records that and lets the remaining
            // cases run, where FAIL would leave the test.
            ADD_FAILURE() << c.callpath;
        } catch (QmException& e) {
            EXPECT_STREQ(e.GetMessageText(), "short read");
            EXPECT_STREQ(e.GetCallpath(), c.callpath);
        }
    }
}

TEST(QmStreamInterface, ReadCString)
{
    MemoryStream s(Bytes({4, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0, 0}));
    // Three bytes cannot hold "abc" and its NUL, so ReadCString has to give the caller a larger
    // block through the pointer it takes by reference. The caller owns the result and frees it.
    char* text = AllocateMemory(3);
    s.ReadCString(text);
    EXPECT_STREQ(text, "abc");
    s.ReadCString(text);  // a stored null text comes back empty
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    FreeMemory(text);

    // A text stored without its NUL still comes back terminated.
    MemoryStream unterminated(Bytes({2, 0, 0, 0, 'x', 'y'}));
    // The old block has just been freed, so the pointer must be reset before it is passed again;
    // null is a valid start.
    text = nullptr;
    unterminated.ReadCString(text);
    EXPECT_STREQ(text, "xy");
    FreeMemory(text);

    // A negative length is refused; the caller's block is left alone.
    MemoryStream negative(Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    text = nullptr;
    EXPECT_EQ(MessageOf([&] { negative.ReadCString(text); }),
              "Invalid text length -1 in stream \"mem\"");
    EXPECT_EQ(text, nullptr);

    // An implausible length ends in a short read, not in an allocation of its size.
    MemoryStream huge(Bytes({0, 0, 0, 0x70, 'a'}));
    // The length bytes 00 00 00 70 mean 0x70000000, about 1.9 billion, with a single byte behind
    // them.
    EXPECT_EQ(MessageOf([&] { huge.ReadCString(text); }), "short read");
    FreeMemory(text);
}

TEST(QmStreamInterface, ReadLineCases)
{
    struct Case {
        std::string bytes;
        unsigned size;
        std::vector<std::pair<QmLong, std::string>> lines;
    };
    // The count includes the line end, the text does not: "ab" with CR LF counts 4. A size of 5
    // leaves room for 4 letters and the NUL, so "abcdefg" comes in two reads, and the second
    // counts its LF. Count 0 with an empty text means the end of the stream, while an empty line
    // still counts 1 or 2.
    const Case cases[] = {
        {"ab\r\ncd\n", 100, {{4, "ab"}, {3, "cd"}, {0, ""}}},
        {"\n\r\n", 100, {{1, ""}, {2, ""}, {0, ""}}},
        {"abcdefg\n", 5, {{4, "abcd"}, {4, "efg"}}},
        {"xyz", 100, {{3, "xyz"}, {0, ""}}},
    };
    for (const Case& c : cases) {
        MemoryStream s(c.bytes);
        for (const auto& [count, text] : c.lines) {
            char buffer[100];
            // Refilled before each read, so that the text can end properly just by a NUL the
            // reader wrote itself.
            memset(buffer, 'Z', sizeof buffer);
            EXPECT_EQ(s.ReadLine(buffer, c.size), count) << c.bytes;
            EXPECT_EQ(std::string(buffer), text) << c.bytes;
        }
    }
    char buffer[4] = {'q', 0, 0, 0};
    MemoryStream any("ab");
    // With size 0 there is no room even for a NUL, so the buffer must stay untouched although the
    // stream has data.
    EXPECT_EQ(any.ReadLine(buffer, 0), 0);
    EXPECT_EQ(buffer[0], 'q');

    MemoryStream bad("ab\rx");
    char line[10];
    EXPECT_EQ(MessageOf([&] { bad.ReadLine(line, sizeof line); }),
              "Return character not followed by newline; unknown end of line type");
}

TEST(QmStreamInterface, ReadLineIntoStringReadsLongLinesWhole)
{
    std::string longLine(5000, 'x');
    std::string exact(1022, 'y');  // its LF is the 1023rd character
    MemoryStream s(longLine + "\r\n" + exact + "\nnext\n");
    // One string serves the three reads, so each must replace the longer text left by the one
    // before.
    QmString line;
    EXPECT_EQ(s.ReadLine(line), 5002);
    EXPECT_EQ(std::string(line.GetCString()), longLine);
    EXPECT_EQ(s.ReadLine(line), 1023);
    EXPECT_EQ(std::string(line.GetCString()), exact);
    EXPECT_EQ(s.ReadLine(line), 5);
    EXPECT_STREQ(line.GetCString(), "next");
}

TEST(QmStreamInterface, ReadStringForms)
{
    MemoryStream s("abcdef");
    char buffer[8] = "ZZZZZZZ";
    s.ReadString(buffer, 4, ',');
    EXPECT_EQ(std::string(buffer, 5), "abcdZ");  // no NUL after four letters
    MemoryStream t("ab,cd");
    char out[8];
    t.ReadString(out, 8, ',');
    EXPECT_STREQ(out, "ab");
    // The comma was consumed by the first read but not stored, so this one starts at "cd".
    t.ReadString(out, 8, ',');
    EXPECT_STREQ(out, "cd");  // the end of the stream ends it

    MemoryStream z(Bytes({'h', 'i', 0, 'x'}));
    QmString text("old");
    z.ReadString(text, '\0');
    EXPECT_STREQ(text.GetCString(), "hi");
    // Here the rest is "x" without a terminator. Unlike the buffer form above, the QmString form
    // treats the end of the stream as a failure.
    EXPECT_EQ(MessageOf([&] { z.ReadString(text, '\0'); }), "short read");

    MemoryStream w;
    // The form with a width writes a null text as an empty one; this form refuses it.
    EXPECT_EQ(MessageOf([&] { w.WriteString(nullptr, true); }),
              "Null pointer passed to WriteString");
}

TEST(QmStreamInterface, ReadQmHeader)
{
    MemoryStream s(Bytes({0x0B, 0, 0, 0, 0x90, 0x01, 0x0B, 0, 0, 0, 0x90, 0x01}));
    EXPECT_EQ(s.ReadQmHeader(11), 400);
    try {
        s.ReadQmHeader(3);
        FAIL();
    } catch (QmIOStreamingException& e) {
        EXPECT_STREQ(e.GetMessageText(), "Invalid header found");
        EXPECT_EQ(e.GetAlarmLevel(), 3);
    }
    // The first header took 6 bytes and the tag of the second 4.
    EXPECT_EQ(s.pos, 10u);  // behind the tag, before the version
    // Only the low byte of the tag counts.
    MemoryStream high(Bytes({0x0B, 0x77, 0, 0, 1, 0}));
    EXPECT_EQ(high.ReadQmHeader(11), 1);
}

namespace {

// Not a QmIO itself, so the line readers go through its Read one byte at a time.
class ForwardingStream : public QmStreamInterface {
public:
    explicit ForwardingStream(QmIO& target) : io(target) {}
    QmString& GetFileName(QmString& out) const override { return io.GetFileName(out); }
    QmLong Read(void* buffer, QmLong count, bool bRequired) override
    {
        return io.Read(buffer, count, bRequired);
    }
    void Write(const void* buffer, QmLong count) override { io.Write(buffer, count); }
    // Not owned; the QmIO must outlive this wrapper.
    QmIO& io;
};

// Every result of repeated reads with one reader, each with the position behind it, up to the
// first failure or the first read that takes nothing.
std::vector<std::string> ReadsOf(QmInputStreamInterface& in, QmIO& io, int reader)
{
    std::vector<std::string> out;
    // The bound ends the loop should a reader keep moving without end. The longest case stays
    // below it: 20000 letters at 4 per read take about 5000 reads.
    for (int i = 0; i < 10000; ++i) {
        QmLong before = io.Tell();
        std::string got;
        try {
            QmString text;
            // Zeroed each time, because ReadString with a count may leave no NUL and reader 3
            // compares the full 6 bytes. For the other readers either text or buffer stays empty,
            // so joining them gives the one that was filled.
            char buffer[1024] = {};
            QmLong n = 0;
            switch (reader) {
            case 0:
                n = in.ReadLine(text);
                break;
            case 1:
                n = in.ReadLine(buffer, 5);
                break;
            case 2:
                n = in.ReadLine(buffer, 1024);
                break;
            case 3:
                in.ReadString(buffer, 6, ',');
                break;
            default:
                in.ReadString(text, ',');
                break;
            }
            got = std::to_string(n) + ":" +
                  (reader == 3 ? std::string(buffer, 6) : std::string(text.GetCString()) + buffer);
        } catch (QmException& e) {
            out.push_back(std::string("! ") + e.GetMessageText() + " @ " + e.GetCallpath());
            return out;
        }
        out.push_back(got + " @ " + std::to_string(io.Tell()));
        // No progress means the end of the data; the result of that last read is already recorded
        // and compared as well.
        if (io.Tell() == before)
            return out;
    }
    return out;
}

}  // namespace

// The line readers take bytes straight from a buffered file's buffer; what they return, where
// they leave the file and how they fail must not differ from reading byte by byte.
TEST(QmStreamInterface, BufferedFileReadsMatchByteByByteReads)
{
    struct Case {
        const char* what;
        std::string bytes;
        int flags;
        std::string pending;  // written at the start and not yet flushed, then read back
    };
    // 7999 letters put the CR at byte 8000 and its LF at byte 8001; 7998 letters keep the pair
    // within the first 8000. The last case writes 6 bytes over "0123456789", so the readers should
    // see "x,y", CR LF, "z6789" and LF.
    const Case cases[] = {
        {"CR ends the buffer", std::string(7999, 'a') + "\r\nb\nc", QM_IO_READ, ""},
        {"CR LF ends the buffer", std::string(7998, 'a') + "\r\ntail", QM_IO_READ, ""},
        {"lone CR at the buffer's end", std::string(7999, 'a') + "\rX\n", QM_IO_READ, ""},
        {"long line and empty lines", std::string(20000, 'q') + "\n\n\r\nend", QM_IO_READ, ""},
        {"terminators across the buffer", "a,b,,c" + std::string(8000, 'x') + ",z", QM_IO_READ, ""},
        {"write-only file", "ab\ncd\n", QM_IO_WRITE, ""},
        {"unwritten buffer", "0123456789\n", QM_IO_READ | QM_IO_WRITE, "x,y\r\nz"},
    };
    for (const Case& c : cases) {
        for (int reader = 0; reader < 5; ++reader) {
            TestDir dir;
            std::string path = dir.Write("f", c.bytes);
            QmIO fast(path.c_str(), c.flags), plain(path.c_str(), c.flags);
            // Both objects get the same pending write and return to the start, so a difference can
            // come from the way of reading alone.
            for (QmIO* io : {&fast, &plain}) {
                if (!c.pending.empty()) {
                    io->Write(c.pending.data(), static_cast<QmLong>(c.pending.size()));
                    io->Seek(0, 0);
                }
            }
            ForwardingStream slow(plain);
            std::vector<std::string> expect = ReadsOf(slow, plain, reader);
            EXPECT_EQ(ReadsOf(fast, fast, reader), expect) << c.what << ", reader " << reader;
        }
    }
}

namespace {

// A memory stream that offers its next bytes at hand in pieces of random size, none at times,
// so that the readers meet every boundary between what is at hand and what Read must bring.
class PiecewiseStream : public MemoryStream {
public:
    PiecewiseStream(std::string bytes, unsigned seed) : MemoryStream(std::move(bytes)), pick(seed)
    {}
    // Offers 0 to 9 of the next bytes without moving pos; the reader has to report what it took
    // through SkipReadyBytes. An offer of 0 does not mean the end, so a reader must then turn to
    // Read.
    QmLong GetReadyBytes(const char*& pBytes) override
    {
        const QmLong left = static_cast<QmLong>(data.size() - pos);
        const QmLong n = std::min<QmLong>(left, pick(0, 3) == 0 ? 0 : pick(1, 9));
        pBytes = data.data() + pos;
        offered = n;
        return n;
    }
    void SkipReadyBytes(QmLong count) override
    {
        // A reader may skip no more than the last offer held. Clearing offered afterwards makes it
        // ask again before it skips further.
        ASSERT_LE(count, offered);
        pos += static_cast<std::size_t>(count);
        offered = 0;
    }
    RandomPick pick;
    QmLong offered = 0;
};

}  // namespace

// Texts and lines read through the bytes a stream has at hand come out as read byte by byte,
// with the stream left at the same place, whatever the pieces it offers.
TEST(QmStreamInterface, ReadyBytesInAnyPiecesMatchByteByByteReads)
{
    // The fixed seed and the round number as seed of the pieces make a reported round and step
    // repeatable.
    RandomPick pick(29);
    for (int round = 0; round < 300; ++round) {
        const std::string bytes = TextReadBytes(pick, pick(0, 60));
        const char terminator = pick(0, 1) ? ',' : '\0';
        MemoryStream slow(bytes);
        PiecewiseStream fast(bytes, static_cast<unsigned>(round));
        // Twelve reads run on the same two streams, so one that leaves them at different places
        // also disturbs those after it.
        for (int step = 0; step < 12; ++step) {
            const int reader = static_cast<int>(pick(0, 3));
            const unsigned count = static_cast<unsigned>(pick(0, 12));
            auto read = [&](QmInputStreamInterface& in, std::size_t& pos) {
                return ReadOnce(in, reader, count, terminator, true) + " @ " + std::to_string(pos);
            };
            const std::string expected = read(slow, slow.pos);
            ASSERT_EQ(read(fast, fast.pos), expected)
                << "round " << round << ", step " << step << ", reader " << reader;
        }
    }
}
