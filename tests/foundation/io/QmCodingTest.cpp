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
    // Each coding through one signature: it writes the low bytes of a value, then reads them.
    struct Coding {
        const char* name;
        int width;
        bool bigEndian;
        void (*encode)(unsigned char*, QmUInt64);
        QmUInt64 (*decode)(const unsigned char*);
    };
    const Coding codings[] = {
        {"16", 2, false, [](unsigned char* d, QmUInt64 v) { EncodeFixed16(d, QmUShort(v)); },
         [](const unsigned char* s) { return QmUInt64(DecodeFixed16(s)); }},
        {"32", 4, false, [](unsigned char* d, QmUInt64 v) { EncodeFixed32(d, QmUInt(v)); },
         [](const unsigned char* s) { return QmUInt64(DecodeFixed32(s)); }},
        {"64", 8, false, [](unsigned char* d, QmUInt64 v) { EncodeFixed64(d, v); },
         [](const unsigned char* s) { return DecodeFixed64(s); }},
        {"16BE", 2, true, [](unsigned char* d, QmUInt64 v) { EncodeFixed16BE(d, QmUShort(v)); },
         [](const unsigned char* s) { return QmUInt64(DecodeFixed16BE(s)); }},
        {"32BE", 4, true, [](unsigned char* d, QmUInt64 v) { EncodeFixed32BE(d, QmUInt(v)); },
         [](const unsigned char* s) { return QmUInt64(DecodeFixed32BE(s)); }},
        {"64BE", 8, true, [](unsigned char* d, QmUInt64 v) { EncodeFixed64BE(d, v); },
         [](const unsigned char* s) { return DecodeFixed64BE(s); }},
    };
    std::mt19937_64 rng(20270104);
    unsigned char buffer[24];
    for (int round = 0; round < 2000; ++round) {
        const QmUInt64 value = rng();
        const int at = static_cast<int>(rng() % 16);  // unaligned places too
        for (unsigned char& b : buffer)
            b = static_cast<unsigned char>(rng());
        const unsigned char after = buffer[at + 8];
        for (const Coding& c : codings) {
            SCOPED_TRACE(c.name);
            const QmUInt64 low = c.width == 8 ? value : value & ((QmUInt64(1) << 8 * c.width) - 1);
            c.encode(buffer + at, value);
            EXPECT_EQ(ByteByByte(buffer + at, c.width, c.bigEndian), low);
            EXPECT_EQ(c.decode(buffer + at), low);
        }
        // Nothing past the eight bytes is written.
        EXPECT_EQ(buffer[at + 8], after);
    }
}
