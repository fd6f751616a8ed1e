/*
 * Checks an in-memory byte blob that behaves like a file with a current position. The tests
 * compare its bytes, its size and its position after each step, so they pin down which calls move
 * the position, which rewind it and which leave it alone. Most start from the same seven bytes,
 * which makes the expected offsets easy to work out by hand. Refused calls are checked for their
 * message or call path, and in several cases for leaving the old bytes or position in place.
 */
#include "foundation/QmBlob.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/QmException.h"
#include "foundation/QmMemory.h"
#include "foundation/io/QmIOSystem.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

// Copies by size and not up to a zero byte, so embedded zeros take part in the comparisons. A null
// data pointer is swapped for an empty literal because std::string must not be built from null.
std::string Bytes(const QmBlob& blob)
{
    return std::string(blob.GetData() ? blob.GetData() : "", blob.GetSize());
}

QmBlob SevenBytes()
{
    return QmBlob("abcdefg", 7);
}

}  // namespace

TEST(QmBlob, MadeFromNoBytesHoldsZerosAndIsNamedBlob)
{
    QmBlob blob(nullptr, 5);
    EXPECT_EQ(Bytes(blob), std::string(5, '\0'));
    EXPECT_EQ(blob.Tell(), 0);
    EXPECT_STREQ(blob.GetFileName(), "BLOB()");
    EXPECT_TRUE(blob.GetIsOpen());
    EXPECT_EQ(blob.GetOpenFlags(), 3);

    QmException refused;
    try {
        // 0x80000000 is 2147483648, one above the largest signed 32-bit value. The exception is
        // copied out of the handler so that its call path can be checked after the try block.
        QmBlob tooLarge(nullptr, 0x80000000u);
    } catch (QmException& e) {
        refused = e;
    }
    EXPECT_NE(std::string(refused.GetCallpath()).find("Constructor() of QmBlob"), std::string::npos)
        << refused.GetCallpath();
}

TEST(QmBlob, WritePastTheEndGrowsAndFillsTheGapWithZeros)
{
    QmBlob blob("abcde", 5);
    // Writing three bytes at 4 replaces the "e" and adds two more, so both the size and the
    // position end at 4 + 3 = 7.
    blob.Seek(4, 0);
    blob.Write("XYZ", 3);
    EXPECT_EQ(Bytes(blob), std::string("abcdXYZ"));
    EXPECT_EQ(blob.Tell(), 7);
    EXPECT_TRUE(blob.GetIsEOF());

    QmBlob gap = SevenBytes();
    // Seeking past the end is allowed and does not grow the blob by itself. The read at 10
    // therefore finds 0 bytes, and only the later write fills offsets 7 to 9 with zeros, giving 10
    // + 2 = 12 bytes.
    EXPECT_EQ(gap.Seek(10, 0), 10);
    EXPECT_EQ(MessageOf([&] {
                  char c;
                  gap.Read(&c, 1, true);
              }),
              "Could not read 1 bytes at position 10; only 0 bytes in the buffer at that point");
    gap.Write("PQ", 2);
    // The length 12 is spelled out because a string made from the literal alone would stop at its
    // first zero.
    EXPECT_EQ(Bytes(gap), std::string("abcdefg\0\0\0PQ", 12));
}

TEST(QmBlob, SeeksFollowTheirRulesAndFailuresLeaveThePosition)
{
    // Origin 0 counts from the start, 1 from the current position and 2 from the end. With seven
    // bytes, -2 from the end gives 5, while -8 would land at -1 and is refused.
    struct Case {
        QmLong start;
        QmLong offset;
        int origin;
        QmLong expected;  // -1: fails with message
        const char* message;
    } cases[] = {
        {3, -2, 2, 5, nullptr},
        {3, 0, 2, 7, nullptr},
        {3, 10, 0, 10, nullptr},
        {3, 2, 1, 5, nullptr},
        {3, -3, 1, 0, nullptr},
        {3, -8, 2, -1, "Cannot seek to -8 from end of the chunk, only 7 bytes available"},
        {3, -1, 0, -1, "Cannot seek to -1 from the beginning of the chunk"},
        {3, -4, 1, -1, "Cannot seek to -4 from offset 3, before beginning of the chunk"},
        {3, 0, 3, -1, "Unknown offset type : 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        // A fresh blob for each case keeps a moved position from reaching the next one.
        QmBlob blob = SevenBytes();
        blob.Seek(c.start, 0);
        if (c.expected >= 0) {
            EXPECT_EQ(blob.Seek(c.offset, c.origin), c.expected);
            EXPECT_EQ(blob.Tell(), c.expected);
        } else {
            EXPECT_EQ(MessageOf([&] { blob.Seek(c.offset, c.origin); }), c.message);
            EXPECT_EQ(blob.Tell(), c.start);
        }
    }
}

TEST(QmBlob, ReadsStopAtTheEndUnlessRequired)
{
    QmBlob blob = SevenBytes();
    char buffer[16] = {};
    blob.Seek(5, 0);
    // The third argument makes the full count mandatory: a short read then fails and consumes
    // nothing. Without it the two remaining bytes are returned, and a further read at the end
    // gives 0.
    EXPECT_EQ(MessageOf([&] { blob.Read(buffer, 10, true); }),
              "Could not read 10 bytes at position 5; only 2 bytes in the buffer at that point");
    EXPECT_EQ(blob.Tell(), 5);
    EXPECT_EQ(blob.Read(buffer, 10, false), 2);
    EXPECT_EQ(std::string(buffer, 2), "fg");
    EXPECT_EQ(blob.Tell(), 7);
    EXPECT_EQ(blob.Read(buffer, 10, false), 0);
}

TEST(QmBlob, PositionedReadsAndWritesLeaveThePosition)
{
    QmBlob blob = SevenBytes();
    char buffer[8] = {};
    // An offset beyond the size fails even when a short read is acceptable, but an offset equal to
    // the size is valid and reads 0 bytes.
    EXPECT_EQ(MessageOf([&] { blob.ReadFrom(8, buffer, 1, false); }),
              "Offset is past the end of allocated memory");
    EXPECT_EQ(blob.ReadFrom(7, buffer, 1, false), 0);
    blob.Seek(6, 0);
    // From offset 2 there are 7 - 2 = 5 bytes left, so five of the eight requested arrive.
    EXPECT_EQ(blob.ReadFrom(2, buffer, 8, false), 5);
    EXPECT_EQ(std::string(buffer, 5), "cdefg");
    EXPECT_EQ(MessageOf([&] { blob.ReadFrom(2, buffer, 8, true); }),
              "Could not read 8 bytes at position 2; only 5 bytes in the buffer at that point");
    EXPECT_EQ(blob.Tell(), 6);

    blob.WriteTo(10, "PQ", 2);
    EXPECT_EQ(Bytes(blob), std::string("abcdefg\0\0\0PQ", 12));
    EXPECT_EQ(blob.Tell(), 6);
    // 0x100000000 is the first offset that needs more than 32 bits.
    EXPECT_EQ(MessageOf([&] { blob.WriteTo(0x100000000ull, "x", 1); }),
              "QmResizableChunk only supports 32-bit offsets");
}

TEST(QmBlob, TruncateCutsTheTailAndRewinds)
{
    QmBlob blob = SevenBytes();
    blob.Seek(5, 0);
    // The argument acts as the index of the last byte kept, so 3 leaves four bytes. Zero is
    // different: it empties the blob.
    blob.Truncate(3);
    EXPECT_EQ(Bytes(blob), "abcd");
    EXPECT_EQ(blob.Tell(), 0);
    blob.Truncate(0);
    EXPECT_EQ(blob.GetSize(), 0u);
    blob.Truncate64();
    EXPECT_EQ(blob.GetFileSize64(), 0u);
}

TEST(QmBlob, TypedValuesRoundTripAndStreamIntoOtherStreams)
{
    QmBlob out(nullptr, 0);
    out.WriteLong(-2);
    out.WriteCString("abc");
    out.WriteUnsignedNative(0x0102030405060708ull);
    EXPECT_EQ(out.GetSize(), 4u + 8u + 8u);

    QmBlob copy(nullptr, 0);
    // The stream passed in is the destination here: the whole blob goes into it, whatever the
    // blob's own position, which stays at 20.
    out.Write(copy);
    EXPECT_EQ(Bytes(copy), Bytes(out));
    EXPECT_EQ(out.Tell(), 20);

    QmBlob in(nullptr, 0);
    // The write left this stream at its end, so it must be rewound before it can serve as a
    // source.
    copy.Seek(0, 0);
    // Reading from a stream replaces the blob's contents and leaves its position at 0, ready for
    // the typed reads, which must follow the order of the writes.
    in.Read(copy, 20);
    EXPECT_EQ(in.Tell(), 0);
    EXPECT_EQ(in.ReadLong(), -2);
    char* text = nullptr;
    in.ReadCString(text);
    EXPECT_STREQ(text, "abc");
    // The string read allocates its result, and the caller has to release it.
    FreeMemory(text);
    EXPECT_EQ(in.ReadUnsignedNative(), 0x0102030405060708ull);
    EXPECT_EQ(MessageOf([&] { in.ReadLong(); }),
              "Could not read 4 bytes at position 20; only 0 bytes in the buffer at that point");

    QmBlob tooShort(nullptr, 0);
    // The source was used up by the earlier 20-byte read, hence position 20 in the message.
    EXPECT_EQ(MessageOf([&] { tooShort.Read(copy, 30); }),
              "Could not read 30 bytes at position 20; only 0 bytes in the buffer at that point");
    EXPECT_NE(MessageOf([&] { in.Read(copy, -1); }), "(no exception)");
    EXPECT_EQ(in.GetSize(), 20u);  // a refused length keeps the bytes
}

TEST(QmBlob, ReadingADamagedLengthKeepsTheBytes)
{
    // A length far beyond what the stream holds fails with the stream's short read and leaves the
    // blob as it was; a long length that the stream does hold arrives whole.
    QmBlob source("0123456789", 10);
    QmBlob blob("kept", 4);
    EXPECT_NE(MessageOf([&] { blob.Read(source, 0x7FFFFFF0); }).find("Could not read"),
              std::string::npos);
    EXPECT_EQ(Bytes(blob), "kept");

    std::string big(3 * 1024 * 1024 + 5, '\0');
    // Multiplying by 7 runs through all 256 byte values before repeating, so a block that is lost
    // or shifted by less than that would show.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    QmBlob bigSource(big.data(), static_cast<QmULong>(big.size()));
    // Moves off 0 first, so that the position check below proves the rewind.
    blob.Seek(2, 0);
    blob.Read(bigSource, static_cast<QmLong>(big.size()));
    EXPECT_EQ(Bytes(blob), big);
    EXPECT_EQ(blob.Tell(), 0);
    bigSource.Seek(0, 0);
    EXPECT_NE(MessageOf([&] { blob.Read(bigSource, static_cast<QmLong>(big.size()) + 1); }),
              "(no exception)");
    EXPECT_EQ(blob.GetSize(), big.size());
}

TEST(QmBlob, SetBlobAndCloneGiveIndependentBytes)
{
    QmBlob blob = SevenBytes();
    blob.Seek(3, 0);
    // The clone carries its own bytes and the position 3. Replacing the original's contents
    // rewinds only the original.
    std::unique_ptr<QmIOInterface> clone(blob.Clone());
    blob.SetBlob(nullptr, 3);
    EXPECT_EQ(Bytes(blob), std::string(3, '\0'));
    EXPECT_EQ(blob.Tell(), 0);
    EXPECT_EQ(clone->Tell(), 3);
    EXPECT_EQ(clone->GetFileSize(), 7);
    blob.SetBlob("xyz", 3);
    EXPECT_EQ(Bytes(blob), "xyz");

    std::unique_ptr<QmIOInterface> fresh(blob.CreateOpened("ignored", 1));
    EXPECT_EQ(fresh->GetFileSize(), 0);
    EXPECT_STREQ(fresh->GetFileName(), "BLOB()");
}

TEST(QmBlob, OpenLoadsAWholeFileAndKeepsThePosition)
{
    QmIOSystem::SetOSCapabilities();  // shared locks, as after the library start-up
    TestDir dir;
    std::string content;
    // The values 0 to 99 include zero, line feed and carriage return, so a load that stopped at a
    // zero or translated line ends would fail.
    for (int i = 0; i < 100; ++i)
        content += static_cast<char>(i);
    std::string path = dir.Write("data.bin", content);

    QmBlob blob(nullptr, 0);
    // Set while the blob is still empty: loading the file keeps this position, unlike reading from
    // a stream.
    blob.Seek(4, 0);
    blob.Open(path.c_str(), 0);
    EXPECT_EQ(Bytes(blob), content);
    EXPECT_EQ(blob.GetFileName(), "BLOB(" + path + ")");
    EXPECT_EQ(blob.Tell(), 4);

    QmException caught;
    try {
        blob.Open(dir.File("missing").c_str(), 0);
    } catch (QmException& e) {
        caught = e;
    }
    EXPECT_NE(std::string(caught.GetCallpath()).find("Open() of QmBlob"), std::string::npos);
    EXPECT_EQ(Bytes(blob), content);
}
