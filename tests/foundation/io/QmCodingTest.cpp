#include "foundation/io/QmCoding.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The value of n bytes taken in the given order, worked out one byte at a time.
QmUInt64 ByteByByte(const unsigned char* bytes, int n, bool bigEndian)
{
    QmUInt64 value = 0;
    for (int i = 0; i < n; ++i)
        value = (value << 8) | bytes[bigEndian ? i : n - 1 - i];
    return value;
}

}  // namespace

TEST(QmCoding, FixedWidthsLieInTheirOrder)
{
    const unsigned char bytes[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(DecodeFixed16(bytes), 0x2301u);
    EXPECT_EQ(DecodeFixed32(bytes), 0x67452301u);
    EXPECT_EQ(DecodeFixed64(bytes), 0xEFCDAB8967452301ull);
    EXPECT_EQ(DecodeFixed16BE(bytes), 0x0123u);
    EXPECT_EQ(DecodeFixed32BE(bytes), 0x01234567u);
    EXPECT_EQ(DecodeFixed64BE(bytes), 0x0123456789ABCDEFull);
}

TEST(QmCoding, EveryWidthAndOrderRoundTripsAtAnyPlace)
{
    std::mt19937_64 rng(20270104);
    unsigned char buffer[24];
    for (int round = 0; round < 2000; ++round) {
        const QmUInt64 value = rng();
        const int at = static_cast<int>(rng() % 16);  // unaligned places too
        for (unsigned char& b : buffer)
            b = static_cast<unsigned char>(rng());
        const unsigned char before = buffer[at + 8 < 24 ? at + 8 : 23];

        EncodeFixed16(buffer + at, static_cast<QmUShort>(value));
        EXPECT_EQ(ByteByByte(buffer + at, 2, false), value & 0xFFFF);
        EXPECT_EQ(DecodeFixed16(buffer + at), value & 0xFFFF);
        EncodeFixed32(buffer + at, static_cast<QmUInt>(value));
        EXPECT_EQ(ByteByByte(buffer + at, 4, false), value & 0xFFFFFFFF);
        EXPECT_EQ(DecodeFixed32(buffer + at), value & 0xFFFFFFFF);
        EncodeFixed64(buffer + at, value);
        EXPECT_EQ(ByteByByte(buffer + at, 8, false), value);
        EXPECT_EQ(DecodeFixed64(buffer + at), value);

        EncodeFixed16BE(buffer + at, static_cast<QmUShort>(value));
        EXPECT_EQ(ByteByByte(buffer + at, 2, true), value & 0xFFFF);
        EXPECT_EQ(DecodeFixed16BE(buffer + at), value & 0xFFFF);
        EncodeFixed32BE(buffer + at, static_cast<QmUInt>(value));
        EXPECT_EQ(ByteByByte(buffer + at, 4, true), value & 0xFFFFFFFF);
        EXPECT_EQ(DecodeFixed32BE(buffer + at), value & 0xFFFFFFFF);
        EncodeFixed64BE(buffer + at, value);
        EXPECT_EQ(ByteByByte(buffer + at, 8, true), value);
        EXPECT_EQ(DecodeFixed64BE(buffer + at), value);

        // Nothing past the eight bytes is written.
        if (at + 8 < 24) {
            EXPECT_EQ(buffer[at + 8], before);
        }
    }
}
