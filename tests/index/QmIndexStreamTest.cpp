/*
 * Pins the byte form of a written index and checks what reading it back accepts, repairs or
 * refuses. Le16, Le32, Array and Head assemble the expected bytes by hand, Written turns an index
 * into a byte string, and ReadInto puts a byte string, sound or altered, back through Read. Both
 * go through the same path in the fixture's directory, so each call replaces the previous file.
 * Error messages are expected to name that path.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/QmNullProgress.h"
#include "foundation/io/QmIO.h"
#include "index/IndexTestSupport.h"
#include "index/QmIndex.h"
#include "index/QmRecordKeyAlpha.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

using indextest::KeyRecords;

// Low byte first: 400 is 0x0190 and becomes 90 01.
std::string Le16(int v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string Le32(QmLong v)
{
    std::string s;
    // The value is shifted as unsigned, so -1, the table entry for "no key", becomes four FF
    // bytes.
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((static_cast<QmULong>(v) >> (8 * i)) & 0xFF);
    return s;
}

// The array form of a vector of Longs.
std::string Array(const std::vector<QmLong>& values)
{
    // The head takes 24 bytes and holds the data size in bytes before the element count.
    // Array({1}) is therefore 28 bytes long; the offsets used for altered streams below depend on
    // it.
    std::string s = Le32(0) + Le16(400) + Le16(4) + Le32(128) +
                    Le32(static_cast<QmLong>(values.size() * 4)) +
                    Le32(static_cast<QmLong>(values.size())) + Le32(0);
    for (QmLong v : values)
        s += Le32(v);
    return s;
}

// The stream head: header, type letter, value length, record count, key count.
std::string Head(int version, char type, int valueLength, QmLong records, QmLong keys)
{
    // These fields add up to 17 bytes: version at offset 4, type at 6, value length at 7, record
    // count at 9 and key count at 13.
    return Le32(3) + Le16(version) + std::string(1, type) + Le16(valueLength) + Le32(records) +
           Le32(keys);
}

class IndexStream : public ::testing::Test {
protected:
    std::string Written(QmIndex& index, QmShort version)
    {
        // The inner block ends the life of the output object before the file is read back.
        const std::string path = dir.File("data.000");
        {
            QmIO out(path.c_str(), QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE | QM_IO_TRUNCATE);
            index.Write(out, version);
        }
        return TestDir::Read(path);
    }
    void ReadInto(QmIndex& index, const std::string& bytes, bool bIgnoreRecordCount = false)
    {
        QmIO in(dir.Write("data.000", bytes).c_str(), QM_IO_READ);
        index.Read(in, bIgnoreRecordCount);
    }
    std::string Path() const { return dir.File("data.000"); }

    TestDir dir;
};

TEST_F(IndexStream, AlphaValuesTakeTheirDocumentedWidths)
{
    QmIndex shortIndex('A', 3, 1);
    shortIndex.SetRecord(1, "AB");
    // The value length in the head counts the closing NUL, so 3 characters give 4. The value
    // itself takes 8 bytes here, while the 11 of the longer key takes 12.
    const std::string key = std::string("AB") + std::string(6, '\0');
    EXPECT_EQ(Written(shortIndex, 400),
              Head(400, 'A', 4, 1, 1) + key + std::string(1, '\0') + Array({1}));

    QmIndex longIndex('A', 10, 1);
    longIndex.SetRecord(1, "AB");
    EXPECT_EQ(Written(longIndex, 400), Head(400, 'A', 11, 1, 1) + "AB" + std::string(8, '\0') +
                                           Le16(0) + std::string(1, '\0') + Array({1}));

    for (QmIndex* index : {&shortIndex, &longIndex}) {
        const std::string bytes = Written(*index, 510);
        QmIndex back(index->GetType(), index->GetKeyLength(), 1);
        ReadInto(back, bytes);
        ASSERT_EQ(back.GetKeyCount(), 1);
        EXPECT_STREQ(static_cast<const QmRecordKeyAlpha&>(back.GetKey(0).GetValue()).GetText(),
                     "AB");
        EXPECT_EQ(indextest::Found(back, "AB", nullptr, true), std::vector<QmLong>{1});
    }
}

TEST_F(IndexStream, TheInverseTableByVersion)
{
    // 64 records: a key holds up to 3 numbers in its vector.
    QmIndex index('I', 4, 64);
    const QmLong a = 7, b = 2;
    index.SetRecord(1, &a);
    index.SetRecord(2, &b);
    index.SetRecord(3, &a);
    const std::string keys = Le32(2) + std::string(1, '\0') + Array({2}) + Le32(7) +
                             std::string(1, '\0') + Array({1, 3});
    // Entry 0 belongs to no record, since records count from 1, which makes 65 entries for 64
    // records. Value 2 sorts first as key 0, so record 2 gets 0 and records 1 and 3, with value 7,
    // get 1. Records without a value keep -1.
    std::vector<QmLong> table(65, -1);
    table[1] = 1;
    table[2] = 0;
    table[3] = 1;
    std::string bare;
    for (QmLong entry : table)
        bare += Le32(entry);
    // Version 400 ends after the keys. From 420 on a byte of 1 announces the table, stored bare in
    // 420 and with an array head in 510.
    EXPECT_EQ(Written(index, 400), Head(400, 'I', 4, 64, 2) + keys);
    EXPECT_EQ(Written(index, 420), Head(420, 'I', 4, 64, 2) + keys + "\x01" + bare);
    EXPECT_EQ(Written(index, 510), Head(510, 'I', 4, 64, 2) + keys + "\x01" + Array(table));
    // Any other version is written as the current one.
    EXPECT_EQ(Written(index, 999), Written(index, 510));

    QmIndex fromOld('I', 4, 64);
    ReadInto(fromOld, Written(index, 400));
    EXPECT_EQ(fromOld.GetInverseIndex(), nullptr);
    EXPECT_EQ(KeyRecords(fromOld), KeyRecords(index));
    for (QmShort version : {420, 510}) {
        QmIndex back('I', 4, 64);
        ReadInto(back, Written(index, version));
        ASSERT_NE(back.GetInverseIndex(), nullptr);
        // SetRecord alone makes no table; the writes above have left one in the index to compare
        // with.
        EXPECT_EQ(back.GetInverseIndex()->GetTable(), index.GetInverseIndex()->GetTable());
    }
}

TEST_F(IndexStream, TheHeadIsCheckedInOrder)
{
    QmIndex hundred('I', 4, 100);
    const std::string bytes = Written(hundred, 510);

    QmIndex more('I', 4, 101);
    EXPECT_EQ(MessageOf([&] { ReadInto(more, bytes); }),
              "Index file \"" + Path() + "\" has 100 records, but file has 101 records");
    // With the count ignored, the index takes over the 100 records of the stream.
    ReadInto(more, bytes, true);
    EXPECT_EQ(more.GetRecordCount(), 100);

    // Count, length and type all differ here, and the message names the length, so the length is
    // checked before the other two.
    QmIndex shortField('S', 2, 99);
    EXPECT_EQ(MessageOf([&] { ReadInto(shortField, bytes); }),
              "Index file \"" + Path() + "\" has field length of 4, but field length is 2");
    QmIndex unsignedLong('W', 4, 100);
    EXPECT_EQ(MessageOf([&] { ReadInto(unsignedLong, bytes); }),
              "Index file \"" + Path() + "\" is for field of type 'I', but field  is of type 'W'");
}

TEST_F(IndexStream, UnsoundStreamsAreRefusedNamingTheFile)
{
    QmIndex index('A', 3, 2);
    index.SetRecord(1, "AB");
    index.SetRecord(2, "CD");
    const std::string good = Written(index, 510);
    const std::size_t firstKey = 17;
    // One key is its 8-byte value, one byte, and the array of its single record: 37 bytes. The
    // second key thus starts at 54.
    const std::size_t keyBytes = 8 + 1 + Array({1}).size();
    // The last three Longs are the table entries for record 0, 1 and 2, so table + 4 is the entry
    // of record 1.
    const std::size_t table = good.size() - 3 * 4;

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    std::string s = good;
    s.replace(4, 2, Le16(450));
    cases.push_back({"version", s});
    s = good;
    // Four characters do not fit a key of length 3.
    s.replace(firstKey, 4, "ABCD");
    cases.push_back({"Alpha value", s});
    s = good;
    s.replace(firstKey + keyBytes, 2, "AB");
    cases.push_back({"duplicate key", s});
    s = good;
    // The keys are numbered 0 and 1, so 2 points past the last one.
    s.replace(table + 4, 4, Le32(2));
    cases.push_back({"key number", s});
    s = good;
    // The last four bytes of the first key are its record number; 3 exceeds the two records of the
    // index.
    s.replace(firstKey + keyBytes - 4, 4, Le32(3));
    cases.push_back({"record number", s});
    s = good;
    s.replace(13, 4, Le32(-1));
    cases.push_back({"key count", s});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QmIndex back('A', 3, 2);
        const std::string message = MessageOf([&] { ReadInto(back, c.bytes); });
        EXPECT_NE(message.find("Index file \"" + Path() + "\""), std::string::npos) << message;
    }
}

TEST_F(IndexStream, KeysOutOfOrderAreSortedAndTheTableDropped)
{
    QmIndex index('I', 4, 2);
    const QmLong a = 1, b = 2;
    index.SetRecord(1, &b);
    index.SetRecord(2, &a);
    // Keys 2 then 1, with a table that fits that order.
    const std::string bytes = Head(510, 'I', 4, 2, 2) + Le32(2) + std::string(1, '\0') +
                              Array({1}) + Le32(1) + std::string(1, '\0') + Array({2}) + "\x01" +
                              Array({-1, 0, 1});
    QmIndex back('I', 4, 2);
    ReadInto(back, bytes);
    EXPECT_EQ(KeyRecords(back), KeyRecords(index));
    EXPECT_EQ(back.GetInverseIndex(), nullptr);
}

TEST_F(IndexStream, RandomIndexesRoundTrip)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 20; ++round) {
        // The count may be 0, so an empty index can take part as well.
        const QmLong records = static_cast<QmLong>(rng() % 300);
        QmIndex index('A', 2, records);
        for (QmLong r = 1; r <= records; ++r) {
            // One capital out of three, with or without a small letter, gives at most 81 values,
            // so keys share records often.
            const char text[3] = {static_cast<char>('A' + rng() % 3),
                                  static_cast<char>(rng() % 2 ? 'a' + rng() % 26 : 0), 0};
            index.SetRecord(r, text);
        }
        for (QmShort version : {400, 420, 510}) {
            QmIndex back('A', 2, records);
            ReadInto(back, Written(index, version));
            ASSERT_EQ(KeyRecords(back), KeyRecords(index)) << version;
            // Version 400 carries no table, and reading does not make one.
            ASSERT_EQ(back.GetInverseIndex() != nullptr, version != 400);
            ASSERT_EQ(back.GetAlternateOrder()->size(), index.GetAlternateOrder()->size());
            // The two indexes hold different key objects, so the alternate orders are compared by
            // value.
            for (std::size_t i = 0; i < index.GetAlternateOrder()->size(); ++i)
                ASSERT_TRUE((*back.GetAlternateOrder())[static_cast<QmLong>(i)]->GetValue().IsEqual(
                    (*index.GetAlternateOrder())[static_cast<QmLong>(i)]->GetValue()));
        }
    }
}

}  // namespace
