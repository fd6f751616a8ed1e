/*
 * Checks the byte form in which a record is written to and read from a stream, and the in-place
 * scrambling of record bytes with a key. The form is a blank vector with one bit per field,
 * followed by the values of the fields that are not blank. Some tests compare with fixed bytes;
 * others fill records at random, write them, read them back and write them again. A second writer
 * in this file builds the same form value by value and serves as the yardstick for RawSerialWrite.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/QmBlob.h"
#include "foundation/io/QmIO.h"
#include "records/MemoryRecord.h"
#include "records/QmFileRecord.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

// Takes the whole content, wherever the stream position stands. An empty BLOB may give a null
// pointer, which the empty literal replaces.
std::string Bytes(const QmBlob& blob)
{
    return std::string(blob.GetData() ? blob.GetData() : "", blob.GetSize());
}

// Records are compared through this form, so two records count as equal when they write the same
// bytes. Exceptions from the writer pass through to the caller.
std::string Serial(const QmFileRecord& record)
{
    QmBlob out;
    record.RawSerialWrite(out);
    return Bytes(out);
}

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    // The unsigned type matters: for a byte such as 0xAA, a signed char would shift to a negative
    // index into the digits.
    for (unsigned char c : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

TEST(RecordSerialForm, WritesTheDocumentedBytes)
{
    auto fields = MakeFields({{'I', 4}, {'A', 5}, {'D', 8}, {'S', 2}});
    // The record gets a plain pointer while the unique_ptr keeps ownership. Declared first, the
    // field list is destroyed after the record.
    MemoryRecord record(fields.get());
    record.PutLong(0, 5);
    record.PutAlpha(1, "abc");
    QmDate date;
    date.GetTimestamp().SetDigits("20030401000000000");
    record.PutDate(2, date);
    // 08 is bit 3, for the field S that was never set. Then come 5 as four bytes with the lowest
    // first, "abc" with its zero, and the day number 0x0B28AA = 731306. A blank field adds no
    // bytes after the vector.
    EXPECT_EQ("08 05 00 00 00 61 62 63 00 AA 28 0B 00", Hex(Serial(record)));
}

TEST(RecordSerialForm, BlankVectorCoversEveryField)
{
    auto fields = MakeFields(
        {{'L', 1}, {'L', 1}, {'L', 1}, {'L', 1}, {'L', 1}, {'L', 1}, {'L', 1}, {'L', 1}, {'L', 1}});
    MemoryRecord record(fields.get());
    for (QmUShort i = 1; i < 8; ++i)
        record.PutBoolean(i, i % 2 == 0);
    // Fields 0 and 8 blank; the seven others one byte each.
    EXPECT_EQ("01 01 00 01 00 01 00 01 00", Hex(Serial(record)));
    MemoryRecord blank(fields.get());
    // With all nine blank, the first byte is full and the second has only bit 0 set; the bits
    // beyond the last field stay zero.
    EXPECT_EQ("FF 01", Hex(Serial(blank)));
}

TEST(RecordSerialForm, AlphaTextsEndWithAZeroOnlyWhenShort)
{
    auto fields = MakeFields({{'A', 5}});
    for (const char* text : {"abc", "abcde", ""}) {
        MemoryRecord record(fields.get());
        record.PutAlpha(0, text);
        const std::string serial = Serial(record);
        // The explicit length 1 is needed for a string that holds a zero byte. For "abc" this
        // gives 1 + 3 + 1 bytes and for "abcde" 1 + 5, as a full text needs no end mark. The empty
        // text gives two zeros: the field is not blank, and its text ends at once.
        const std::string expected =
            std::string("\0", 1) + text + (std::strlen(text) < 5 ? std::string("\0", 1) : "");
        EXPECT_EQ(expected, serial) << text;
        QmBlob in(serial.data(), static_cast<QmULong>(serial.size()));
        MemoryRecord back(fields.get());
        back.RawSerialRead(in);
        char value[8];
        back.GetAlpha(0, value, sizeof value, false);
        EXPECT_STREQ(text, value);
        // The reader must stop right after its own record, neither short of the closing zero nor
        // past it.
        EXPECT_EQ(in.GetFileSize(), in.Tell());
    }
}

TEST(RecordSerialForm, EmptyBlobWritesItsZeroLength)
{
    auto fields = MakeFields({{'B', 4}});
    MemoryRecord record(fields.get());
    QmBlob empty;
    record.PutBLOB(0, &empty);
    // The first byte is the blank vector and the other four are the length. Storing an empty BLOB
    // is not the same as leaving the field blank, which would set bit 0 and write no length.
    EXPECT_EQ("00 00 00 00 00", Hex(Serial(record)));
}

TEST(RecordSerialForm, ABlobLongerThanTheStreamIsRefused)
{
    auto fields = MakeFields({{'B', 4}});
    // The literal is split because a, b and c are hex digits and would otherwise be read as part
    // of the \x7F escape. The length word is 2147483647, but only three bytes follow.
    const std::string serial("\x00\xFF\xFF\xFF\x7F"
                             "abc",
                             8);
    QmBlob in(serial.data(), static_cast<QmULong>(serial.size()));
    MemoryRecord record(fields.get());
    EXPECT_NE("(no exception)", MessageOf([&] { record.RawSerialRead(in); }));
    // A length word of 4294967295 must be refused for its size alone, with its own message.
    const std::string huge("\x00\xFF\xFF\xFF\xFF", 5);
    QmBlob in2(huge.data(), static_cast<QmULong>(huge.size()));
    EXPECT_EQ("A BLOB of 4294967295 bytes is too large to read",
              MessageOf([&] { record.RawSerialRead(in2); }));
}

TEST(RecordSerialForm, UnknownTypesStopTheForm)
{
    auto fields = MakeFields({{'I', 4}, {'?', 1}});
    MemoryRecord record(fields.get());
    record.PutLong(0, 1);
    // The value has to be set: blank fields are skipped, so the writer would never come to the
    // unknown type.
    record.PutLong(1, 2);
    EXPECT_EQ("Unknown field type", MessageOf([&] { Serial(record); }));
}

// Every field type, a long text and a one-letter one.
std::unique_ptr<QmFieldList> EveryTypeFields()
{
    // The order matters to RandomRecordsRoundTrip, which sets field 2 as a long. Fifteen fields
    // make the blank vector two bytes with one spare bit.
    return MakeFields({{'N', 8},
                       {'$', 8},
                       {'I', 4},
                       {'S', 2},
                       {'U', 2},
                       {'W', 4},
                       {'L', 1},
                       {'A', 12},
                       {'Y', 600},
                       {'D', 8},
                       {'T', 9},
                       {'@', 17},
                       {'B', 4},
                       {'A', 1},
                       {'A', 300}});
}

// Random values in about three of four fields; the others stay blank.
void FillRandomly(MemoryRecord& record, std::mt19937& random)
{
    for (QmUShort i = 0; i < record.GetNumberOfFields(); ++i) {
        if (random() % 4 == 0)
            continue;
        switch (record.GetFieldType(i)) {
        case 'N':
        case '$':
            // Dividing by 7 gives fractions, and the subtraction makes some values negative.
            record.PutNumber(i, static_cast<double>(random()) / 7.0 - 1e6);
            break;
        case 'I':
            record.PutLong(i, static_cast<QmLong>(random()));
            break;
        case 'S':
            record.PutShort(i, static_cast<QmShort>(random()));
            break;
        case 'U':
            record.PutUnsignedShort(i, static_cast<QmUShort>(random()));
            break;
        case 'W':
            record.PutUnsignedLong(i, static_cast<QmULong>(random()));
            break;
        case 'L':
            record.PutBoolean(i, random() % 2 == 0);
            break;
        case 'A': {
            // The + 1 lets the length reach the full field length, so empty texts and texts
            // without a closing zero both occur.
            std::string text(random() % (record.GetFieldLength(i) + 1), 'a');
            for (char& c : text)
                c = static_cast<char>('a' + random() % 26);
            record.PutAlpha(i, text.c_str());
            break;
        }
        case 'Y': {
            std::string bytes(static_cast<std::size_t>(record.GetFieldLength(i)), '\0');
            // Zero bytes may occur too, since a binary field always has its full length and no end
            // mark.
            for (char& c : bytes)
                c = static_cast<char>(random());
            record.PutBinary(i, bytes.data());
            break;
        }
        case 'D':
        case 'T':
        case '@': {
            // One random moment serves the three types: a date field is written as its day, a time
            // field as its milliseconds, and a timestamp as both.
            QmTimestamp stamp;
            stamp.SetJulianDayFromCalendarStart(1 + random() % 3652059);
            stamp.SetTimeInMilliseconds(random() % 86400000);
            QmDate date;
            date.GetTimestamp() = stamp;
            QmTime time;
            time.GetTimestamp() = stamp;
            if (record.GetFieldType(i) == 'D')
                record.PutDate(i, date);
            else if (record.GetFieldType(i) == 'T')
                record.PutTime(i, time);
            else
                record.PutTimestamp(i, stamp);
            break;
        }
        case 'B': {
            // Lengths run from 0 to 39, so empty BLOBs that are not blank are included.
            std::string bytes(random() % 40, 'z');
            QmBlob blob(bytes.data(), static_cast<QmULong>(bytes.size()));
            record.PutBLOB(i, &blob);
            break;
        }
        }
    }
}

// Every type through the serial form and back, over random values and blanks.
TEST(RecordSerialForm, RandomRecordsRoundTrip)
{
    auto fields = EveryTypeFields();
    std::mt19937 random(99);
    for (int round = 0; round < 200; ++round) {
        MemoryRecord record(fields.get());
        FillRandomly(record, random);
        const std::string serial = Serial(record);
        QmBlob in(serial.data(), static_cast<QmULong>(serial.size()));
        MemoryRecord back(fields.get());
        // When field 2 is blank in the source, the read has to clear this 77; otherwise the two
        // serial forms would differ.
        back.PutLong(2, 77);  // overwritten: every field is set
        back.RawSerialRead(in);
        ASSERT_EQ(in.GetFileSize(), in.Tell());
        ASSERT_EQ(serial, Serial(back)) << round;
        for (QmUShort i = 0; i < record.GetNumberOfFields(); ++i)
            ASSERT_EQ(record.GetIsBlank(i), back.GetIsBlank(i));
    }
}

// The serial form written value by value through the typed writes, as the form is documented.
std::string FieldByFieldSerial(const QmFileRecord& record)
{
    QmBlob out;
    const QmUShort count = record.GetNumberOfFields();
    // Rounds up to whole bytes: 15 fields take 2 and 530 take 67. Field i sets bit i % 8 of byte i
    // / 8, so a blank field 10 sets the value 4 in byte 1.
    std::string blanks((count + 7) / 8, '\0');
    for (QmUShort i = 0; i < count; ++i)
        if (record.GetIsBlank(i))
            blanks[i / 8] = static_cast<char>(blanks[i / 8] | (1 << (i % 8)));
    out.Write(blanks.data(), static_cast<QmLong>(blanks.size()));
    for (QmUShort i = 0; i < count; ++i) {
        if (record.GetIsBlank(i))
            continue;
        const QmUShort length = static_cast<QmUShort>(record.GetFieldLength(i));
        QmTimestamp stamp;
        switch (record.GetFieldType(i)) {
        case 'N':
        case '$':
            out.WriteDouble(record.GetNumber(i));
            break;
        case 'I':
            out.WriteLong(record.GetLong(i));
            break;
        case 'S':
            out.WriteShort(record.GetShort(i));
            break;
        case 'U':
            out.WriteUnsignedShort(record.GetUnsignedShort(i));
            break;
        case 'W':
            out.WriteUnsignedLong(record.GetUnsignedLong(i));
            break;
        case 'L':
            out.WriteBool(record.GetBoolean(i));
            break;
        case 'A': {
            // One byte more than the field, so that a full text still has a zero for strlen to
            // stop at.
            std::string text(length + 1u, '\0');
            record.GetAlpha(i, text.data(), length + 1u, true);
            const std::size_t n = std::strlen(text.c_str());
            out.Write(text.data(), static_cast<QmLong>(n));
            // The empty literal consists of its closing zero alone, so this writes that single
            // byte. A text that fills the field gets none.
            if (n < length)
                out.Write("", 1);
            break;
        }
        case 'Y': {
            std::string bytes(length, '\0');
            record.GetBinary(i, bytes.data());
            out.Write(bytes.data(), length);
            break;
        }
        case 'D': {
            QmDate date;
            record.GetDate(i, date);
            // Only the day number is written, four bytes, although the field is declared with
            // length 8.
            out.WriteUnsignedLong(date.GetTimestamp().GetJulianDayFromCalendarStart());
            break;
        }
        case 'T': {
            QmTime time;
            record.GetTime(i, time);
            out.WriteUnsignedLong(time.GetTimestamp().GetTimeInMilliseconds());
            break;
        }
        case '@':
            record.GetTimestamp(i, stamp);
            // The day goes first and the milliseconds second; the reader depends on this order.
            out.WriteUnsignedLong(stamp.GetJulianDayFromCalendarStart());
            out.WriteUnsignedLong(stamp.GetTimeInMilliseconds());
            break;
        case 'B': {
            QmBlob blob;
            record.GetBLOB(i, blob);
            // The length comes before the bytes because a BLOB, unlike the other types, has no
            // size given by its field and no end mark.
            out.WriteUnsignedLong(blob.GetSize());
            blob.Write(out);
            break;
        }
        }
    }
    return Bytes(out);
}

// A stream that offers the bytes at hand in small pieces, none at times.
class PiecewiseStream : public QmBlob {
public:
    PiecewiseStream(const std::string& bytes, unsigned seed)
        : QmBlob(bytes.data(), static_cast<QmULong>(bytes.size())), random(seed)
    {}
    // Returning 0 while bytes are left does not mean the end of the stream: the caller has to fall
    // back on ordinary reads. In that case pBytes is not set and must not be used. Otherwise 1 to
    // 9 bytes are offered, capped by what is left, and the position stays put until SkipReadyBytes
    // moves it.
    QmLong GetReadyBytes(const char*& pBytes) override
    {
        const QmLong left = GetFileSize() - Tell();
        if (left <= 0 || random() % 3 == 0)
            return 0;
        pBytes = GetData() + Tell();
        return std::min<QmLong>(left, static_cast<QmLong>(1 + random() % 9));
    }
    void SkipReadyBytes(QmLong count) override { Seek(count, 1); }
    std::mt19937 random;
};

// Whole records, and records of every layout with many fields, come out of the serial form
// byte for byte as written value by value, and read back the same from a plain stream, from one
// that offers its bytes at hand in pieces and from a buffered file; a stream cut short fails as
// the plain stream does.
TEST(RecordSerialForm, MatchesTheValueByValueForm)
{
    // The rounds alternate between two layouts: one with every type, and one of 530 short fields
    // whose blank vector alone is 67 bytes, longer than any piece the stream offers.
    std::vector<std::unique_ptr<QmFieldList>> layouts;
    layouts.push_back(EveryTypeFields());
    std::vector<std::pair<char, QmShort>> many;
    for (int i = 0; i < 530; ++i)
        many.push_back(i % 3 == 0 ? std::make_pair('A', QmShort(3))
                                  : std::make_pair('L', QmShort(1)));
    layouts.push_back(MakeFields(many));
    TestDir dir;
    std::mt19937 random(7);
    for (int round = 0; round < 120; ++round) {
        QmFieldList* fields = layouts[round % layouts.size()].get();
        MemoryRecord record(fields);
        FillRandomly(record, random);
        const std::string serial = FieldByFieldSerial(record);
        ASSERT_EQ(serial, Serial(record)) << round;

        const std::string path = dir.Write("serial" + std::to_string(round), serial);
        QmIO file(path.c_str(), QM_IO_READ);
        QmBlob plain(serial.data(), static_cast<QmULong>(serial.size()));
        PiecewiseStream pieces(serial, static_cast<unsigned>(round));
        // The casts give the three streams one common pointer type, without which the braced list
        // could not be looped over.
        for (QmInputStreamInterface* in : {static_cast<QmInputStreamInterface*>(&plain),
                                           static_cast<QmInputStreamInterface*>(&pieces),
                                           static_cast<QmInputStreamInterface*>(&file)}) {
            MemoryRecord back(fields);
            back.RawSerialRead(*in);
            ASSERT_EQ(serial, Serial(back)) << round;
        }
        // The file may have read ahead into its buffer, yet its position must be the end of the
        // bytes the record has used.
        EXPECT_EQ(static_cast<QmLong>(serial.size()), file.Tell());
        EXPECT_EQ(static_cast<QmLong>(serial.size()), pieces.Tell());

        // The cut can fall anywhere from no bytes to the full record. In the full case both reads
        // succeed and both messages are "(no exception)".
        const std::string cut = serial.substr(0, random() % (serial.size() + 1));
        QmBlob cutPlain(cut.data(), static_cast<QmULong>(cut.size()));
        PiecewiseStream cutPieces(cut, static_cast<unsigned>(round));
        MemoryRecord fromPlain(fields), fromPieces(fields);
        const std::string plainMessage = MessageOf([&] { fromPlain.RawSerialRead(cutPlain); });
        EXPECT_EQ(plainMessage, MessageOf([&] { fromPieces.RawSerialRead(cutPieces); })) << round;
        // After a failed read, the fields set so far and the stream position must also agree, not
        // just the message, so the quick path may not take more or fewer bytes than the plain one.
        EXPECT_EQ(Serial(fromPlain), Serial(fromPieces)) << round;
        EXPECT_EQ(cutPlain.Tell(), cutPieces.Tell()) << round;
    }
}

// ---- Scrambling ----

std::string Scrambled(const std::string& clear, const char* key)
{
    std::string bytes = clear;
    // Works in place and keeps the length. The length is a QmShort, so longer texts would not
    // survive the cast.
    QmFileRecord::Encrypt(bytes.data(), static_cast<QmShort>(bytes.size()), key);
    return bytes;
}

TEST(RecordScrambling, ScramblesWithTheKey)
{
    // Fixed results pin the stored form. A change made to both directions at once would still pass
    // the round trip below, but would no longer read records scrambled earlier.
    EXPECT_EQ("FC F8 F5 F4 F1", Hex(Scrambled("hello", "ab")));
    EXPECT_EQ("F4 F8 FC F6 F2", Hex(Scrambled("hello", "abc")));
}

TEST(RecordScrambling, DecryptRestoresEveryLength)
{
    std::mt19937 random(7);
    // Lengths up to 70 run past the end of even the 33-letter key more than twice, and the short
    // keys repeat many times. The last key has a byte above 127, which is negative where char is
    // signed. Length 0 must be accepted.
    for (const char* key : {"k", "ab", "abc", "a much longer key than most lines", "\xFF\x01"}) {
        for (int length = 0; length <= 70; ++length) {
            std::string clear(static_cast<std::size_t>(length), '\0');
            for (char& c : clear)
                c = static_cast<char>(random());
            std::string bytes = Scrambled(clear, key);
            QmFileRecord::Decrypt(bytes.data(), static_cast<QmShort>(bytes.size()), key);
            ASSERT_EQ(clear, bytes) << key << " " << length;
        }
    }
}

TEST(RecordScrambling, RefusesMissingKeysAndNegativeLengths)
{
    char buffer[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ("Invalid (null) parameter",
              MessageOf([&] { QmFileRecord::Encrypt(nullptr, 4, "k"); }));
    EXPECT_EQ("Invalid (null) parameter",
              MessageOf([&] { QmFileRecord::Decrypt(buffer, 4, nullptr); }));
    EXPECT_EQ("Invalid (empty) key", MessageOf([&] { QmFileRecord::Encrypt(buffer, 4, ""); }));
    EXPECT_EQ("Invalid length (value=-1)",
              MessageOf([&] { QmFileRecord::Decrypt(buffer, -1, "k"); }));
    // Refused calls must leave the buffer as it was, so the checks have to come before the first
    // byte is changed. The buffer has no closing zero, hence the explicit length.
    EXPECT_EQ(std::string("abcd"), std::string(buffer, 4));
}

}  // namespace
