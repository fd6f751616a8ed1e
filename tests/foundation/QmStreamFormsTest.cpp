/*
 * Pins the byte layouts that QmVector<QmLong> and QmString use in streams. Expected bytes are
 * built by hand with Le32 and Header, then compared with what the write calls produce or fed
 * through a QmBlob into Read. Vectors are written through a real file, strings straight into a
 * blob. Refused input is checked for its error and, in several cases, for leaving the old contents
 * in place.
 */
#include "foundation/QmStreamForms.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/QmBlob.h"
#include "foundation/QmException.h"
#include "foundation/io/QmIO.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

// Emits the low byte first. The cast to unsigned keeps the shift independent of the sign: Le32(-3)
// gives FD FF FF FF.
std::string Le32(QmLong v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((static_cast<QmULong>(v) >> (8 * i)) & 0xFF);
    return s;
}

// A zero long, then the version with its low byte first: 400 is 0x190, so Header(400) ends in 90
// 01.
std::string Header(QmShort version)
{
    return Le32(0) + static_cast<char>(version & 0xFF) + static_cast<char>((version >> 8) & 0xFF);
}

// The bytes WriteAsArray puts in a file.
std::string WrittenBytes(const QmVector<QmLong>& v)
{
    TestDir dir;
    std::string path = dir.File("vector.bin");
    {
        // The inner scope destroys io before the path is read back.
        QmIO io(path.c_str(), QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE | QM_IO_TRUNCATE);
        v.WriteAsArray(io);
    }
    return TestDir::Read(path);
}

// Also checks that Read stopped exactly at the end of the input, so bytes left unread fail the
// calling test.
QmVector<QmLong> ReadVector(const std::string& bytes)
{
    QmBlob blob(bytes.data(), static_cast<QmULong>(bytes.size()));
    QmVector<QmLong> v;
    v.Read(blob);
    EXPECT_EQ(blob.Tell(), static_cast<QmLong>(bytes.size()));
    return v;
}

}  // namespace

TEST(QmStreamForms, EmptyVectorIsTheVersion400Header)
{
    // The 04 00 pair needs an explicit length of 2, since its zero byte would otherwise end the
    // string. The last three longs are byte count, element count and base index.
    EXPECT_EQ(WrittenBytes(QmVector<QmLong>()),
              Header(400) + std::string("\x04\x00", 2) + Le32(128) + Le32(0) + Le32(0) + Le32(0));
}

TEST(QmStreamForms, VectorRoundTripsWithItsBaseIndex)
{
    QmVector<QmLong> v{7, -1, 0x12345678};
    v.SetBaseIndex(1);
    std::string bytes = WrittenBytes(v);
    // Three elements of four bytes give the byte count 12, followed by count 3 and base index 1.
    EXPECT_EQ(bytes, Header(400) + std::string("\x04\x00", 2) + Le32(128) + Le32(12) + Le32(3) +
                         Le32(1) + Le32(7) + Le32(-1) + Le32(0x12345678));
    QmVector<QmLong> back = ReadVector(bytes);
    EXPECT_EQ(back, v);
    EXPECT_EQ(back.GetBaseIndex(), 1);
}

TEST(QmStreamForms, VectorReaderTakesExtraBytesAndTheCompactVersion)
{
    // Version 400 whose byte count claims three bytes more than the two elements.
    std::string padded = Header(400) + std::string("\x04\x00", 2) + Le32(128) + Le32(11) + Le32(2) +
                         Le32(0) + Le32(5) + Le32(6) + "xyz";
    // The byte count is 2 * 4 + 3 = 11; the position check in ReadVector proves that "xyz" was
    // skipped.
    EXPECT_EQ(ReadVector(padded), (QmVector<QmLong>{5, 6}));

    // Version 530 has no 04 00 pair, no 128 and no byte count: element count 2 and base index -3
    // come straight after the header.
    std::string compact = Header(530) + Le32(2) + Le32(-3) + Le32(9) + Le32(8);
    QmVector<QmLong> v = ReadVector(compact);
    EXPECT_EQ(v, (QmVector<QmLong>{9, 8}));
    EXPECT_EQ(v.GetBaseIndex(), -3);
}

TEST(QmStreamForms, VectorReaderRefusesOtherVersionsAndKeepsItsContents)
{
    QmVector<QmLong> v{1, 2};
    std::string wrongVersion = Header(401) + Le32(0);
    QmBlob blob(wrongVersion.data(), static_cast<QmULong>(wrongVersion.size()));
    try {
        v.Read(blob);
        FAIL() << "version 401 was read";
    } catch (QmException& e) {
        EXPECT_STREQ(e.GetMessageText(), "Unknown vector type \"401\"");
        EXPECT_STREQ(e.GetSourceClass(), "QmVector");
        EXPECT_STREQ(e.GetCallpath(), "Read() of QmVector");
    }

    // The count promises three elements but one follows. The failure comes partway through, yet v
    // must still hold {1, 2}.
    std::string truncated = Header(530) + Le32(3) + Le32(0) + Le32(1);
    QmBlob shortBlob(truncated.data(), static_cast<QmULong>(truncated.size()));
    EXPECT_NE(MessageOf([&] { v.Read(shortBlob); }), "(no exception)");
    EXPECT_EQ(v, (QmVector<QmLong>{1, 2}));

    // The bytes 90 01 are the accepted version 400, so the refusal comes from the leading long
    // being 3 instead of 0.
    std::string wrongTag = Le32(3) + std::string("\x90\x01", 2);
    QmBlob tagBlob(wrongTag.data(), static_cast<QmULong>(wrongTag.size()));
    EXPECT_EQ(MessageOf([&] { v.Read(tagBlob); }), "Invalid header found");
}

TEST(QmStreamForms, StringIsACountedText)
{
    // The count includes the terminator, so "abc" is stored with 4. Its literal is split because
    // a, b and c would otherwise be read as more digits of the hex escape.
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"", std::string("\x01\x00\x00\x00\x00", 5)},
        {"abc", std::string("\x04\x00\x00\x00"
                            "abc\x00",
                            8)},
    };
    for (const Case& c : cases) {
        QmBlob blob(nullptr, 0);
        QmString(c.text).Write(blob);
        EXPECT_EQ(std::string(blob.GetData(), blob.GetSize()), c.bytes);
        // Writing left the position at the end, so rewind before reading.
        blob.Seek(0, 0);
        QmString back("old");
        back.Read(blob);
        EXPECT_STREQ(back.GetCString(), c.text);
    }
}

TEST(QmStreamForms, FailedStringReadKeepsTheOldText)
{
    // Claims nine bytes and supplies two.
    std::string bytes("\x09\x00\x00\x00"
                      "ab",
                      6);
    QmBlob blob(bytes.data(), static_cast<QmULong>(bytes.size()));
    QmString s("kept");
    try {
        s.Read(blob);
        FAIL() << "a short text was read";
    } catch (QmException& e) {
        // Searched for instead of compared whole, so entries added by deeper calls do not matter.
        EXPECT_NE(std::string(e.GetCallpath()).find("Read() of QmString"), std::string::npos);
    }
    EXPECT_STREQ(s.GetCString(), "kept");
}
