/*
 * Exercises a record whose fields are described by type letters and lengths, from single puts and
 * gets up to whole-record copies, streams and blob counts. Each test builds a field list, lays a
 * MemoryRecord over it and writes through typed puts, then reads back as values, holders, text or
 * raw bytes. The record is given a plain pointer to the list, so the list must outlive it. The
 * blob test also puts a QmBlobFile behind several records, which then share its reference counts.
 * Expected failures are caught as message text and compared.
 */
#include "records/QmFileRecord.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/QmBlob.h"
#include "foundation/QmString.h"
#include "foundation/io/QmIO.h"
#include "records/MemoryRecord.h"
#include "records/QmBlobFieldMap.h"
#include "records/QmBlobFile.h"
#include "records/QmFieldValue.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

TEST(FileRecord, FieldIndexesAreCheckedAgainstTheFieldCount)
{
    // Five fields give valid indexes 0 to 4, so 4 and 5 test both sides of the upper limit.
    auto fields = MakeFields({{'I', 4}, {'A', 3}, {'N', 8}, {'S', 2}, {'L', 1}});
    MemoryRecord record(fields.get());
    EXPECT_EQ(5, record.GetNumberOfFields());
    EXPECT_TRUE(record.IsValidFieldIndex(4));
    EXPECT_FALSE(record.IsValidFieldIndex(5));
    EXPECT_EQ("The field index (value=5) is not in range [0, 4].",
              MessageOf([&] { record.CheckFieldIndexRange(5); }));
    // GetFieldType fails with the wording of an array bounds check, not that of
    // CheckFieldIndexRange, so callers see two different messages for the same kind of mistake.
    EXPECT_EQ("Index 7 out of range; array is from 0 to 4",
              MessageOf([&] { record.GetFieldType(7); }));
    EXPECT_EQ('A', record.GetFieldType(1));
    EXPECT_EQ(3, record.GetFieldLength(1));
    // The list from MakeFields names a field by its position, hence F2 for index 2.
    EXPECT_STREQ("F2", record.GetFieldName(2));
    // Offsets 0, 4, 7, 15, 17: the record ends at 18; adjusted by 2 it is 16.
    EXPECT_EQ(16, QmFileRecord::CalculateRecordLength(*fields, 2));
}

TEST(FileRecord, ValueFormsStartFromTheBlankValue)
{
    auto fields = MakeFields({{'I', 4},
                              {'D', 8},
                              {'Y', 4},
                              {'N', 8},
                              {'U', 2},
                              {'T', 9},
                              {'@', 17},
                              {'A', 5},
                              {'L', 1}});
    MemoryRecord record(fields.get());
    char buffer[64];

    // The filler shows which bytes GetField writes: whatever still reads 'x' afterwards was left
    // alone. Nothing has been put into the record yet, so these reads see blank fields.
    std::memset(buffer, 'x', sizeof buffer);
    record.GetField(0, buffer, sizeof buffer);
    QmLong l;
    std::memcpy(&l, buffer, 4);
    // The lowest 32-bit value is written as a subtraction because 2147483648 is not an int literal
    // where int has 32 bits.
    EXPECT_EQ(-2147483647 - 1, l);
    record.GetField(1, buffer, sizeof buffer);
    EXPECT_STREQ("", buffer);
    // A blank Binary field writes nothing, so the filler is renewed first; the date read before
    // this put a NUL into the first byte.
    std::memset(buffer, 'x', sizeof buffer);
    record.GetField(2, buffer, sizeof buffer);
    EXPECT_EQ(std::string(8, 'x'), std::string(buffer, 8));  // left as it was
    record.GetField(3, buffer, sizeof buffer);
    double d;
    std::memcpy(&d, buffer, 8);
    EXPECT_EQ(-1e30, d);
    // The value form of a Time field is a full 17-digit timestamp: the date 00010101 followed by
    // nine time digits, all zero when the field is blank.
    record.GetField(5, buffer, sizeof buffer);
    EXPECT_STREQ("00010101000000000", buffer);

    QmDate date;
    date.GetTimestamp().SetDigits("20030401000000000");
    record.PutDate(1, date);
    record.GetField(1, buffer, sizeof buffer);
    EXPECT_STREQ("20030401", buffer);
    QmTime time;
    // The 1999 date is dropped on the way in: the field keeps 130509250, and reading puts 00010101
    // in front again.
    time.GetTimestamp().SetDigits("19991231130509250");
    record.PutTime(5, time);
    record.GetField(5, buffer, sizeof buffer);
    EXPECT_STREQ("00010101130509250", buffer);
    record.PutAlpha(7, "abcde");
    // Alpha text is cut to fit, unlike numbers: four bytes take "abc" and the NUL.
    char small[4];
    record.GetField(7, small, sizeof small);
    EXPECT_STREQ("abc", small);
    record.PutBinary(2, "\x01\x02\x03\x04");
    record.GetField(2, buffer, sizeof buffer);
    EXPECT_EQ(0, std::memcmp(buffer, "\x01\x02\x03\x04", 4));

    // Buffers too small for the type's form are refused.
    EXPECT_NE(std::string::npos,
              MessageOf([&] { record.GetField(3, buffer, 4); }).find("cannot hold"));
    // The timestamp form is 17 digits plus a NUL, so 17 bytes are one too few.
    EXPECT_NE(std::string::npos,
              MessageOf([&] { record.GetField(6, buffer, 17); }).find("cannot hold"));
}

TEST(FileRecord, ABlobValueFormEndsInsideTheBuffer)
{
    auto fields = MakeFields({{'B', 4}});
    MemoryRecord record(fields.get());
    QmBlob blob("0123456789", 10);
    record.PutBLOB(0, &blob);
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // The limit passed is 6, not the real size 8: five characters and a NUL fill bytes 0 to 5, and
    // byte 6 must keep its filler.
    record.GetField(0, buffer, 6);
    EXPECT_STREQ("01234", buffer);
    EXPECT_EQ('x', buffer[6]);
    char wide[16];
    std::memset(wide, 'x', sizeof wide);
    // The blob holds ten bytes without a terminator, so the NUL that ends this text is added by
    // GetField.
    record.GetField(0, wide, sizeof wide);
    EXPECT_STREQ("0123456789", wide);
}

TEST(FileRecord, FieldValuesMoveBetweenRecordAndHolder)
{
    auto fields = MakeFields({{'A', 4}, {'I', 4}, {'Y', 3}, {'B', 4}, {'D', 8}, {'S', 2}});
    MemoryRecord record(fields.get());
    QmFieldValue alpha('A');
    // Trailing blanks do not survive the trip through an Alpha field: "ab  " goes in and "ab"
    // comes out.
    alpha.GetAlpha() = "ab  ";
    record.PutFieldValue(0, alpha);
    QmFieldValue back('A');
    record.RetrieveFieldValue(0, back);
    EXPECT_STREQ("ab", back.GetAlpha().GetCString());

    QmFieldValue binary('Y');
    // Two bytes of 7 go into a three-byte field. The record keeps no shorter length, so the holder
    // gets three bytes back, the last one zero.
    binary.GetBinary().ResizeChunk(2, true, 7);  // shorter than the field: padded
    record.PutFieldValue(2, binary);
    QmFieldValue bytes('Y');
    record.RetrieveFieldValue(2, bytes);
    ASSERT_EQ(3u, bytes.GetBinary().GetSize());
    EXPECT_EQ(0, std::memcmp("\x07\x07\x00", bytes.GetBinary().GetData(), 3));

    QmFieldValue blob('B');
    blob.GetBlob().SetBlob("xyz", 3);
    record.PutFieldValue(3, blob);
    QmFieldValue blobBack('B');
    record.RetrieveFieldValue(3, blobBack);
    EXPECT_EQ(3u, blobBack.GetBlob().GetSize());

    QmFieldValue number('I');
    number.SetLong(42);
    record.PutFieldValue(1, number);
    QmFieldValue numberBack('I');
    record.RetrieveFieldValue(1, numberBack);
    EXPECT_EQ(42, numberBack.GetLong());

    // Holder and field must have the same type letter; a Number is not converted to a Long in
    // either direction.
    QmFieldValue wrong('N');
    EXPECT_EQ("Cannot put a field value of type QM_NUMBER_FLD into a field of type QM_LONG_FLD.",
              MessageOf([&] { record.PutFieldValue(1, wrong); }));
    EXPECT_EQ("Cannot retrieve a field value of type QM_NUMBER_FLD from a field of type "
              "QM_LONG_FLD.",
              MessageOf([&] { record.RetrieveFieldValue(1, wrong); }));
    // Types match here, so the refusal comes from field 5 never having been put. A caller must
    // test for blank before retrieving.
    QmFieldValue shortValue('S');
    EXPECT_EQ("Cannot retrieve a field value from a blank field (uwFieldIndex=5).",
              MessageOf([&] { record.RetrieveFieldValue(5, shortValue); }));
    QmFieldValue currency('$');
    // The holder is built inside the lambda, so an exception from its constructor would be caught
    // as well as one from the put.
    EXPECT_EQ("The character, '?', is not a valid field type.",
              MessageOf([&] { record.PutFieldValue(1, QmFieldValue('?')); }));
    // The index has to be checked before the types are compared, since field 9 has no type to
    // compare with.
    EXPECT_EQ("The field index (value=9) is not in range [0, 5].",
              MessageOf([&] { record.PutFieldValue(9, currency); }));
}

TEST(FileRecord, LoadFieldsFromCopiesEveryTypeByTheFieldsLength)
{
    // Alpha and Binary fields wider than the old fixed buffers.
    auto fields = MakeFields({{'N', 8},
                              {'A', 300},
                              {'Y', 700},
                              {'D', 8},
                              {'@', 17},
                              {'B', 4},
                              {'L', 1},
                              {'W', 4},
                              {'T', 9},
                              {'S', 2}});
    MemoryRecord from(fields.get());
    from.PutNumber(0, 2.5);
    from.PutAlpha(1, std::string(300, 'q').c_str());
    // The pattern contains zero bytes, the first at index 0, so a copy that stopped at a NUL would
    // lose the data.
    std::string bytes(700, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    from.PutBinary(2, bytes.data());
    QmDate date;
    date.GetTimestamp().SetDigits("20040229000000000");
    from.PutDate(3, date);
    QmTimestamp stamp;
    stamp.SetDigits("20030401130509250");
    from.PutTimestamp(4, stamp);
    QmBlob blob("blob", 4);
    from.PutBLOB(5, &blob);
    from.PutBoolean(6, true);
    // This value is above 2147483647, so a trip through a signed 32-bit value would show.
    from.PutUnsignedLong(7, 4000000000u);
    // field 8 stays blank
    from.PutShort(9, -7);

    MemoryRecord to(fields.get());
    // Field 8 starts with a value in the target and is blank in the source; the copy has to blank
    // it, not skip it.
    to.PutTimestamp(8, stamp);
    to.LoadFieldsFrom(from);
    EXPECT_EQ(2.5, to.GetNumber(0));
    char text[400];
    to.GetAlpha(1, text, sizeof text, true);
    EXPECT_EQ(std::string(300, 'q'), text);
    std::string copied(700, '\0');
    // GetBinary takes no size, so the caller must supply room for the whole field, 700 bytes here.
    to.GetBinary(2, copied.data());
    EXPECT_EQ(bytes, copied);
    QmDate dateBack;
    to.GetDate(3, dateBack);
    EXPECT_STREQ("20040229000000000", dateBack.GetTimestamp().GetDigits());
    QmTimestamp stampBack;
    to.GetTimestamp(4, stampBack);
    EXPECT_EQ(stamp, stampBack);
    QmBlob blobBack;
    to.GetBLOB(5, blobBack);
    EXPECT_EQ(4u, blobBack.GetSize());
    EXPECT_TRUE(to.GetBoolean(6));
    EXPECT_EQ(4000000000u, to.GetUnsignedLong(7));
    EXPECT_TRUE(to.GetIsBlank(8));
    EXPECT_EQ(-7, to.GetShort(9));
    EXPECT_FALSE(to.GetAllFieldsBlank());
    to.Clear();
    EXPECT_TRUE(to.GetAllFieldsBlank());
}

TEST(FileRecord, LoadFieldsFromRefusesAnotherLayout)
{
    // The layouts agree up to field 2 and differ at field 3, so the copy gets under way before it
    // fails.
    auto mine = MakeFields({{'I', 4}, {'I', 4}, {'A', 3}, {'N', 8}});
    auto theirs = MakeFields({{'I', 4}, {'I', 4}, {'A', 3}, {'I', 4}});
    MemoryRecord local(mine.get());
    MemoryRecord other(theirs.get());
    other.PutLong(0, 9);
    EXPECT_EQ("Field 3 has type 'N' locally, but passed in record has type 'I' for this field",
              MessageOf([&] { local.LoadFieldsFrom(other); }));
    // The fields before the failing one stay copied.
    EXPECT_EQ(9, local.GetLong(0));

    // The source has one field and the local record four, so the copy passes field 0 and fails
    // when it asks the source for field 1.
    auto fewer = MakeFields({{'I', 4}});
    MemoryRecord shortRecord(fewer.get());
    EXPECT_EQ("Index 1 out of range; array is from 0 to 0",
              MessageOf([&] { local.LoadFieldsFrom(shortRecord); }));
}

TEST(FileRecord, RecordTextDescribesEveryField)
{
    auto empty = std::make_unique<QmFieldList>();
    MemoryRecord none(empty.get());
    QmString text;
    text << none;
    EXPECT_STREQ("( )", text.GetCString());

    auto fields = MakeFields({{'I', 4}, {'A', 5}});
    MemoryRecord record(fields.get());
    record.PutLong(0, 5);
    record.PutAlpha(1, "ab");
    // The operator appends: the "x," already in the string stays in front of the record's text.
    QmString line("x,");
    line << record;
    EXPECT_STREQ("x,( 5, \"ab\" )", line.GetCString());

    auto more = MakeFields(
        {{'N', 8}, {'L', 1}, {'D', 8}, {'T', 9}, {'@', 17}, {'B', 4}, {'Y', 2}, {'U', 2}});
    // Fields 5 and 6 are left unset; Blob and Binary fields appear as fixed words in place of
    // their contents.
    MemoryRecord all(more.get());
    all.PutNumber(0, -2.5);
    all.PutBoolean(1, false);
    QmDate date;
    date.GetTimestamp().SetDigits("20030401000000000");
    all.PutDate(2, date);
    QmTime time;
    time.GetTimestamp().SetDigits("00010101130509000");
    all.PutTime(3, time);
    QmTimestamp stamp;
    // Midnight is used because the twelve-hour text must read 12:00:00 am and not 0:00:00.
    stamp.SetDigits("20030401000000000");
    all.PutTimestamp(4, stamp);
    all.PutUnsignedShort(7, 65535);
    QmString described;
    described << all;
    EXPECT_STREQ("( -2.500000, false, Apr 1, 2003, 1:05:09 pm, Apr 1, 2003 12:00:00 am, {BLOB}, "
                 "{BINARY}, 65535 )",
                 described.GetCString());
}

TEST(FileRecord, RawImagesPassThroughStreams)
{
    TestDir dir;
    auto fields = MakeFields({{'A', 6}, {'I', 4}});
    MemoryRecord record(fields.get());
    // The image is filled directly, without any put: 6 + 4 = 10 bytes, so WriteRecord must pass
    // them on uninterpreted.
    std::memcpy(record.Image().data(), "abcdefWXYZ", 10);
    {
        // The inner scope closes the output before the file is read back.
        QmIO out(dir.File("r.bin").c_str(), QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE);
        record.WriteRecord(out, "unused");
    }
    EXPECT_EQ("abcdefWXYZ", TestDir::Read(dir.File("r.bin")));
    MemoryRecord back(fields.get());
    QmIO in(dir.File("r.bin").c_str(), QM_IO_READ);
    back.ReadRecord(in, nullptr);
    EXPECT_EQ(record.Image(), back.Image());
    // A short stream is a failed required read.
    MemoryRecord again(fields.get());
    // The first read took all ten bytes, so the same stream now has none left for a second record.
    EXPECT_NE("(no exception)", MessageOf([&] { again.ReadRecord(in, nullptr); }));
}

TEST(FileRecord, BlobReferencesFollowTheRecords)
{
    TestDir dir;
    QmBlobFile store(dir.File("d.txd").c_str(), QM_IO_READ | QM_IO_WRITE);
    // AddBlob returns the id that a Blob field stores. The test does not delete the blobs it hands
    // over.
    const QmLong a = store.AddBlob(new QmBlob("a", 1));
    const QmLong b = store.AddBlob(new QmBlob("b", 1));
    auto fields = MakeFields({{'B', 4}, {'I', 4}, {'B', 4}});
    MemoryRecord record(fields.get(), &store);
    record.PutBlobId(0, a);
    record.PutBlobId(2, b);
    // Adding a blob and storing its id do not count as references; this call takes each count from
    // 0 to 1.
    record.IncrementBlobReferences();
    EXPECT_EQ(1, store.GetDescriptor(a).GetReferenceCount());
    EXPECT_EQ(1, store.GetDescriptor(b).GetReferenceCount());

    QmBlobFieldMap map;
    // The map collects the positions of the Blob fields, 0 and 2 here, and SetBlobIDs then reads
    // the ids in that same order.
    map.RebindMap(*fields);
    EXPECT_EQ((QmVector<QmUShort>{0, 2}), map.GetFieldNumbers());
    map.SetBlobIDs(record);
    EXPECT_EQ((QmVector<QmLong>{a, b}), map.GetIDs());

    // The replacement keeps a, drops b (blank) and so frees it.
    MemoryRecord replacement(fields.get(), &store);
    replacement.PutBlobId(0, a);
    // The call is made on the old record with the new one as argument. Counts move from the old
    // ids to the new ones, so a goes back to 1 and b falls to 0.
    record.UpdateBlobReferences(replacement);
    EXPECT_EQ(1, store.GetDescriptor(a).GetReferenceCount());
    EXPECT_EQ(1, store.GetNumberOfDescriptors());  // b freed, its id trimmed

    const QmLong c = store.AddBlob(new QmBlob("c", 1));
    MemoryRecord third(fields.get(), &store);
    third.PutBlobId(0, c);
    third.PutBlobId(2, a);
    // a moves from field 0 to field 2 while c takes field 0: a must survive the move.
    replacement.UpdateBlobReferences(third);
    // Releasing the old ids first would take a from 1 to 0 and free it before field 2 could count
    // it.
    EXPECT_EQ(1, store.GetDescriptor(a).GetReferenceCount());
    EXPECT_EQ(1, store.GetDescriptor(c).GetReferenceCount());
    QmBlob kept;
    store.GetBlob(a, kept);
    EXPECT_EQ(1u, kept.GetSize());
    // Both ids drop from 1 to 0, which empties the store.
    third.DecrementBlobReferences();
    EXPECT_EQ(0, store.GetNumberOfDescriptors());
}

}  // namespace
