// The PAD record image: the layout of each type, the blank bits, inline and stored BLOBs, and the
// range checks that keep every access inside the image.
#include "kinds/pad/PADRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PADTestSupport.h"
#include "foundation/QmBlob.h"
#include "foundation/io/QmCoding.h"
#include "records/QmBlobFile.h"
#include "records/QmTimestamp.h"
#include "support/QmCaught.h"
#include "support/RandomPick.h"
#include "support/TestDir.h"

namespace {

using padtest::AlphaOf;
using padtest::MakeFields;

// The count is explicit because images hold NUL bytes. Nothing here checks the range, so the
// caller must stay within the image.
std::string Bytes(const PADRecord& record, QmULong from, QmULong count)
{
    return std::string(reinterpret_cast<const char*>(record.GetImage()) + from, count);
}

// A10, N, B3, D, T: offsets 0, 10, 18, 23, 27; record length 36 and one blank byte.
class PADRecordMixed : public ::testing::Test {
protected:
    std::unique_ptr<QmFieldList> fields = MakeFields(
        {{"Name", 'A', 10}, {"Amount", 'N'}, {"Notes", 'B', 3}, {"Day", 'D'}, {"At", 'T'}});
    // The initializer reads the field list, so fields must be declared before record. The null
    // pointer means that no BLOB file is attached at the start.
    PADRecord record{fields.get(), nullptr, PADRecord::CalculateBufferLength(*fields)};
};

TEST_F(PADRecordMixed, FieldsLieAtTheirOffsetsAndTheBlankBitsFollow)
{
    const QmUShort offsets[] = {0, 10, 18, 23, 27};
    for (QmUShort i = 0; i < 5; ++i)
        EXPECT_EQ((*fields)[i]->GetByteOffset(), offsets[i]) << i;
    // The Blob is declared with 3 but takes 5 bytes: one for the count and four that hold either
    // inline data or the id of a stored BLOB.
    EXPECT_EQ((*fields)[2]->GetLength(), 5);
    EXPECT_EQ(PADRecord::CalculateBufferLength(*fields), 37u);
    // The record length includes the blank bits: 36 field bytes plus one byte for five fields.
    EXPECT_EQ(record.GetRecordLength(), 37u);
    EXPECT_EQ(record.GetBlankOffset(), 36u);
    // A new record starts with its fields blank, before anything is put.
    for (QmUShort i = 0; i < 5; ++i)
        EXPECT_TRUE(record.GetIsBlank(i)) << i;
}

TEST_F(PADRecordMixed, EachTypeIsStoredInItsNativeForm)
{
    record.PutAlpha(0, "abc");
    record.PutNumber(1, 2.5);
    QmDate date;
    date.GetTimestamp().SetDigits("20030401000000000");
    record.PutDate(3, date);
    QmTime time;
    time.GetTimestamp().SetTimeDigits("130509250");
    record.PutTime(4, time);

    // The length has to be given, because a string made from the bare literal would end at its
    // first NUL. Short texts are filled up with NULs.
    EXPECT_EQ(Bytes(record, 0, 10), std::string("abc\0\0\0\0\0\0\0", 10));
    // 2.5 as a little-endian IEEE double.
    EXPECT_EQ(Bytes(record, 10, 8), std::string("\0\0\0\0\0\0\x04\x40", 8));
    // Day 731306, little-endian.
    EXPECT_EQ(Bytes(record, 23, 4), std::string("\xAA\x28\x0B\x00", 4));
    // Only the nine digits of the time are stored, as text.
    EXPECT_EQ(Bytes(record, 27, 9), "130509250");
    // Bits 0x80, 0x40, 0x10, 0x08: every field but the Blob.
    EXPECT_EQ(record.GetImage()[36], 0xD8);

    EXPECT_EQ(AlphaOf(record, 0), "abc");
    EXPECT_DOUBLE_EQ(record.GetNumber(1), 2.5);
    QmDate day;
    record.GetDate(3, day);
    EXPECT_STREQ(day.GetTimestamp().GetDigits(), "20030401000000000");
    QmTime at;
    record.GetTime(4, at);
    // The field holds no date, so reading it back supplies 00010101 in front of the stored digits.
    EXPECT_STREQ(at.GetTimestamp().GetDigits(), "00010101130509250");
}

TEST_F(PADRecordMixed, BlankBitsFollowPutsPutBlankAndClear)
{
    record.PutAlpha(0, "x");
    // Field i has the bit 0x80 >> i in its blank byte, and a set bit means that the field holds a
    // value.
    EXPECT_EQ(record.GetImage()[36], 0x80);
    EXPECT_FALSE(record.GetIsBlank(0));
    // Putting a default-constructed time still counts as putting a value: bit 0x08 joins 0x80 and
    // gives 0x88.
    record.PutTime(4, QmTime());
    EXPECT_EQ(record.GetImage()[36], 0x88);
    record.PutBlank(0);
    EXPECT_TRUE(record.GetIsBlank(0));
    // Blanking a field clears its bytes as well as its bit, so the old text does not linger in the
    // image.
    EXPECT_EQ(Bytes(record, 0, 10), std::string(10, '\0'));
    EXPECT_EQ(record.GetImage()[36], 0x08);
    record.Clear();
    EXPECT_EQ(Bytes(record, 0, 37), std::string(37, '\0'));
    // Blank dates and times read as the blank values.
    QmTime time;
    record.GetTime(4, time);
    EXPECT_STREQ(time.GetTimestamp().GetDigits(), QM_BLANK_TIMESTAMP_DIGITS);
    QmDate date;
    record.GetDate(3, date);
    EXPECT_STREQ(date.GetTimestamp().GetDigits(), QM_BLANK_TIMESTAMP_DIGITS);
}

TEST_F(PADRecordMixed, AlphaTextsAreCutToTheFieldAndTheBuffer)
{
    // The ten characters kept fill the field and leave no NUL after them, so reading has to stop
    // at the field length.
    record.PutAlpha(0, "0123456789ABC");
    EXPECT_EQ(Bytes(record, 0, 10), "0123456789");
    EXPECT_EQ(AlphaOf(record, 0), "0123456789");
    // Four bytes of buffer leave room for three characters and the terminator.
    char small[4];
    record.GetAlpha(0, small, sizeof small, false);
    EXPECT_STREQ(small, "012");
    record.PutAlpha(0, "  pad  ");
    char trimmed[16];
    record.GetAlpha(0, trimmed, sizeof trimmed, true);
    EXPECT_STREQ(trimmed, "pad");
    // A buffer of size 0 cannot take even the terminator, so the call must throw.
    EXPECT_NE(MessageOf([&] { record.GetAlpha(0, trimmed, 0, false); }), "(no exception)");
}

TEST_F(PADRecordMixed, BlobsStayInlineWhenTheyFitAndGoToTheBlobFileOtherwise)
{
    TestDir dir;
    QmBlobFile blobs(dir.File("mixed.qmf").c_str(), QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE);
    record.SetBlobFile(&blobs);

    // Four bytes are the most that fit inline: the field is five bytes long and the first holds
    // the count. An index of 0 tells that nothing is in the BLOB file.
    QmBlob four("wxyz", 4);
    record.PutBLOB(2, &four);
    EXPECT_EQ(Bytes(record, 18, 5), "\x04wxyz");
    EXPECT_EQ(record.GetBLOBIndex(2), 0);
    EXPECT_FALSE(record.GetIsBlank(2));
    QmBlob back;
    record.GetBLOB(2, back);
    EXPECT_EQ(std::string(back.GetData(), back.GetSize()), "wxyz");

    QmBlob five("vwxyz", 5);
    record.PutBLOB(2, &five);
    // A count byte of 0 in a field that is not blank marks a stored BLOB, whose id takes the other
    // four bytes.
    EXPECT_EQ(record.GetImage()[18], 0);
    const QmLong lId = record.GetBLOBIndex(2);
    EXPECT_GT(lId, 0);
    // The expected bytes take only the low byte of the id, so this check holds only for ids below
    // 256.
    EXPECT_EQ(Bytes(record, 19, 4),
              std::string({static_cast<char>(lId), 0, 0, 0}));  // little-endian id
    record.GetBLOB(2, back);
    EXPECT_EQ(std::string(back.GetData(), back.GetSize()), "vwxyz");

    // An empty BLOB makes the field blank and clears the id of the stored one, so reading it back
    // gives size 0.
    QmBlob empty;
    record.PutBLOB(2, &empty);
    EXPECT_TRUE(record.GetIsBlank(2));
    EXPECT_EQ(Bytes(record, 18, 5), std::string(5, '\0'));
    record.GetBLOB(2, back);
    EXPECT_EQ(back.GetSize(), 0u);
}

TEST_F(PADRecordMixed, AStoredBlobNeedsABlobFile)
{
    QmBlob five("vwxyz", 5);
    // Five bytes do not fit inline, so this put needs the BLOB file. The failure must come before
    // the field is touched, which the next check confirms.
    EXPECT_EQ(MessageOf([&] { record.PutBLOB(2, &five); }), "No BLOB file pointer available.");
    // Nothing changed.
    EXPECT_TRUE(record.GetIsBlank(2));
}

// The final case builds a record of 30 bytes. One of them is for the blank bits, so 29 are left
// for fields, while the last field starts at byte 27 and needs 9, ending at 36.
TEST_F(PADRecordMixed, FieldNumbersAndImageBytesAreRangeChecked)
{
    // The exception itself is caught here, not just its text: the range check is raised by the
    // field vector, and the call path still has to name the record method.
    const QmException e = Caught([&] { record.PutAlpha(5, "x"); });
    EXPECT_STREQ(e.GetMessageText(), "Index 5 out of range; array is from 0 to 4");
    EXPECT_STREQ(e.GetSourceClass(), "QmVector");
    EXPECT_NE(std::string(e.GetCallpath()).find("PutAlpha() of PADRecord"), std::string::npos);
    EXPECT_EQ(MessageOf([&] { record.GetIsBlank(9); }),
              "Index 9 out of range; array is from 0 to 4");
    char text[8];
    unsigned char bytes[8];
    // The getters must throw before they write, so the small buffers are enough for a field that
    // does not exist.
    for (const auto& get : std::vector<std::function<void()>>{
             [&] { record.GetAlpha(5, text, sizeof text, false); },
             [&] { record.GetBinary(5, bytes); }, [&] { record.GetNumber(5); },
             [&] { record.GetLong(5); }, [&] { record.GetShort(5); }})
        EXPECT_EQ(MessageOf(get), "Index 5 out of range; array is from 0 to 4");
    // An image too short for its fields: the Time field would reach over the blank bits.
    EXPECT_EQ(MessageOf([&] { PADRecord(fields.get(), nullptr, 30); }),
              "Field 4 ends at byte 36, past the 29 record bytes");
}

TEST(PADRecord, GettersReadTheImageAsAPlainCopyWould)
{
    // Any bytes in the image, NULs anywhere or nowhere; texts into buffers of every size.
    auto fields = MakeFields({{"A", 'A', 20},
                              {"Y", 'Y', 8},
                              {"N", 'N'},
                              {"I", 'I'},
                              {"U", 'U'},
                              {"B", 'A', 63},
                              {"C", 'A', 100},
                              {"Y1", 'Y', 1},
                              {"Y5", 'Y', 5},
                              {"Y13", 'Y', 13},
                              {"Y24", 'Y', 24},
                              {"Y40", 'Y', 40},
                              {"Y90", 'Y', 90}});
    PADRecord record(fields.get(), nullptr, PADRecord::CalculateBufferLength(*fields));
    RandomPick pick(20270105u);
    for (int round = 0; round < 300; ++round) {
        std::string image = pick.Bytes(static_cast<QmLong>(record.GetRecordLength()), 0, 3);
        // A 3 becomes a random byte other than NUL, and three zeros in four become 'x'. About one
        // byte in 16 stays NUL, so short fields often have none and long ones usually have some.
        for (char& c : image)
            c = c == 3 ? static_cast<char>(pick(1, 255)) : c == 0 && pick(0, 3) ? 'x' : c;
        // The random bytes cover the blank bits too, yet the checks below ignore those bits: these
        // getters are expected to hand out the stored bytes even where a field is marked blank.
        record.SetRawRecord(image.data());
        for (const QmUShort field : {QmUShort(0), QmUShort(5), QmUShort(6)}) {
            const QmULong offset = (*fields)[field]->GetByteOffset();
            const QmULong length = static_cast<QmULong>((*fields)[field]->GetLength());
            // The sizes run from 1, which has room for the terminator only, to three more than a
            // full text could use.
            const QmULong size = static_cast<QmULong>(pick(1, static_cast<QmLong>(length) + 3));
            std::string expected;
            // The text ends at the field's end, at a NUL or when the buffer has one byte left,
            // whichever comes first. A 20-byte field without NULs read into 5 bytes gives 4
            // characters.
            for (QmULong i = 0; i < length && i + 1 < size && image[offset + i] != 0; ++i)
                expected += image[offset + i];
            std::vector<char> buffer(size, '#');
            record.GetAlpha(field, buffer.data(), size, false);
            ASSERT_EQ(std::string(buffer.data()), expected) << "round " << round;
            // Nothing past the terminator is written.
            for (QmULong i = static_cast<QmULong>(expected.size()) + 1; i < size; ++i)
                ASSERT_EQ(buffer[i], '#') << "round " << round << ", byte " << i;
        }
        const auto* at = reinterpret_cast<const unsigned char*>(image.data());
        auto offset = [&](QmUShort field) { return (*fields)[field]->GetByteOffset(); };
        unsigned char key[8];
        record.GetBinary(1, key);
        EXPECT_EQ(std::memcmp(key, at + offset(1), 8), 0);
        const double number = record.GetNumber(2);
        // The bytes are compared, not the numbers: random bits can form a NaN, which is not equal
        // even to itself.
        EXPECT_EQ(std::memcmp(&number, at + offset(2), 8), 0);
        EXPECT_EQ(record.GetLong(3), static_cast<QmLong>(DecodeFixed32(at + offset(3))));
        EXPECT_EQ(record.GetUnsignedShort(4), DecodeFixed16(at + offset(4)));
        // Binary fields of every copy width: their bytes and none beyond.
        for (QmUShort field = 7; field < 13; ++field) {
            const std::size_t length = static_cast<std::size_t>((*fields)[field]->GetLength());
            std::vector<unsigned char> bytes(length + 8, 0xA5);
            record.GetBinary(field, bytes.data());
            ASSERT_EQ(std::memcmp(bytes.data(), at + offset(field), length), 0)
                << "field " << field;
            for (std::size_t i = length; i < bytes.size(); ++i)
                ASSERT_EQ(bytes[i], 0xA5) << "field " << field << ", byte " << i;
        }
    }
}

TEST(PADRecord, IntegersBooleansAndBinaryRoundTrip)
{
    auto fields = MakeFields({{"I", 'I'},
                              {"W", 'W'},
                              {"S", 'S'},
                              {"U", 'U'},
                              {"L", 'L'},
                              {"Y", 'Y', 3},
                              {"C", '$'},
                              {"At", '@'},
                              {"Ninth", 'A', 2}});
    PADRecord record(fields.get(), nullptr, PADRecord::CalculateBufferLength(*fields));
    // 4 + 4 + 2 + 2 + 1 + 3 + 8 + 17 + 2 = 43 bytes, 9 fields give 2 blank bytes.
    EXPECT_EQ(record.GetRecordLength(), 45u);
    record.PutLong(0, -2);
    record.PutUnsignedLong(1, 0xFFFFFFF0u);
    record.PutShort(2, -300);
    record.PutUnsignedShort(3, 65000);
    record.PutBoolean(4, true);
    // The field length decides how many bytes are taken, so the NUL in the middle does not end the
    // value.
    record.PutBinary(5, "\x01\x00\x02");
    record.PutNumber(6, -1.25);
    QmTimestamp stamp;
    stamp.SetDigits("20240229235959999");
    record.PutTimestamp(7, stamp);
    record.PutAlpha(8, "zz");
    EXPECT_EQ(Bytes(record, 0, 4), "\xFE\xFF\xFF\xFF");
    // The unsigned short starts at 4 + 4 + 2 = 10, and 65000 is 0xFDE8, stored low byte first.
    EXPECT_EQ(Bytes(record, 10, 2), "\xE8\xFD");
    // The timestamp starts at 24, after 4 + 4 + 2 + 2 + 1 + 3 + 8 bytes, and is kept as its 17
    // digits.
    EXPECT_EQ(Bytes(record, 24, 17), "20240229235959999");
    // Field 8 is bit 0x80 of the second blank byte.
    EXPECT_EQ(record.GetImage()[43], 0xFF);
    EXPECT_EQ(record.GetImage()[44], 0x80);

    // The original is cleared before the copy is read, so the values below can only come from an
    // image of the copy's own.
    std::unique_ptr<PADRecord> copy(record.Clone());
    record.Clear();
    EXPECT_EQ(copy->GetLong(0), -2);
    EXPECT_EQ(copy->GetUnsignedLong(1), 0xFFFFFFF0u);
    EXPECT_EQ(copy->GetShort(2), -300);
    EXPECT_EQ(copy->GetUnsignedShort(3), 65000);
    EXPECT_TRUE(copy->GetBoolean(4));
    char bytes[3];
    copy->GetBinary(5, bytes);
    EXPECT_EQ(std::string(bytes, 3), std::string("\x01\x00\x02", 3));
    EXPECT_DOUBLE_EQ(copy->GetNumber(6), -1.25);
    QmTimestamp read;
    copy->GetTimestamp(7, read);
    EXPECT_STREQ(read.GetDigits(), "20240229235959999");

    // The raw image moves whole between records; useless bytes lengthen it at its end.
    PADRecord other(fields.get(), nullptr, 45);
    std::string image(45, '\0');
    copy->GetRawRecord(image.data());
    other.SetRawRecord(image.data());
    EXPECT_EQ(other.GetLong(0), -2);
    // The length grows from 45 to 48 but the blank bits stay at byte 43. Working their place out
    // from the new length would give 48 - 2 = 46 and look up field 8 in the wrong byte.
    other.AddUselessBytes(3);
    EXPECT_EQ(other.GetRecordLength(), 48u);
    EXPECT_EQ(other.GetBlankOffset(), 43u);
    EXPECT_FALSE(other.GetIsBlank(8));
}

}  // namespace
