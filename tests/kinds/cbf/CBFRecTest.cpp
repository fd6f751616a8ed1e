// CBF records: bit strings inside shared 16-bit words, scaled big-endian numbers, text and raw
// bytes, the refused types, and fields that do not fit the record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CBFTestSupport.h"
#include "foundation/QmBlob.h"
#include "kinds/cbf/CBFBits.h"
#include "kinds/cbf/CBFRec.h"
#include "records/QmTimestamp.h"
#include "support/QmCaught.h"

namespace {

using cbftest::FieldOf;
using cbftest::Hex;
using cbftest::MakeFields;

// The constant has internal linkage, so each test source can register its own start-up under this
// name. If several are linked together, gtest sets them all up in order of registration and tears
// them down in reverse.
const auto* const kStartUp = ::testing::AddGlobalTestEnvironment(new cbftest::LibraryStartUp);

std::string Bytes(const CBFRec& record)
{
    return Hex(record.GetBytes(), record.GetRecordLength());
}

// The size check keeps SetRawRecord from reading past the vector. An ASSERT in a helper leaves
// only the helper, so the calling test goes on with the record unchanged.
void SetBytes(CBFRec& record, const std::vector<unsigned char>& bytes)
{
    ASSERT_EQ(bytes.size(), record.GetRecordLength());
    record.SetRawRecord(bytes.data());
}

TEST(CBFBits, AStringMustStayInsideOneWord)
{
    // Starts count from 0. A string is accepted if it has 1 to 16 bits and start % 16 + bits is at
    // most 16: 2 bits at 14 end exactly at the boundary, 4 bits at 14 would need 18, and 16 bits
    // at 16 fill the second word.
    struct Case {
        QmULong bits, start;
        bool accepted;
    } cases[] = {{4, 14, false}, {2, 14, true},  {16, 0, true},  {16, 16, true},
                 {1, 15, true},  {2, 15, false}, {17, 0, false}, {0, 0, false}};
    for (const Case& c : cases) {
        CBFBits bits;
        if (c.accepted) {
            bits.SetPosition(c.bits, c.start);
            EXPECT_EQ(bits.GetStartingBit(), c.start);
            EXPECT_EQ(bits.GetNumberOfBits(), c.bits);
        } else {
            const QmException e = Caught([&] { bits.SetPosition(c.bits, c.start); });
            EXPECT_EQ(e.GetMessageText(), "Bit string of length " + std::to_string(c.bits) +
                                              " at offset " + std::to_string(c.start) +
                                              " would cross a 16-bit boundary");
            EXPECT_STREQ(e.GetSourceClass(), "CBFBits");
            // A refused call leaves the object as it was constructed, at bit 0 with a width of 1.
            EXPECT_EQ(bits.GetStartingBit(), 0u);
            EXPECT_EQ(bits.GetNumberOfBits(), 1u);
        }
    }
}

// One word at offset 0 shared by three bit strings: S4 at bit 5, U16 at bit 1 and U3 at bit 14.
class CBFRecBits : public ::testing::Test {
protected:
    // The list must be declared before the record, which is given a pointer to it. Members are
    // destroyed in reverse order, so the record also goes first.
    std::unique_ptr<QmFieldList> fields = MakeFields(
        {{"Nibble", 'S', 2, 0, 5, 4}, {"Whole", 'U', 2, 0, 1, 16}, {"Low", 'U', 2, 0, 14, 3}});
    CBFRec record{fields.get(), 2, nullptr};
};

TEST_F(CBFRecBits, AFieldReadsItsBitsAlone)
{
    // 0x1234 is 0001 0010 0011 0100. Bit 1 is the highest, so Nibble reads bits 5 to 8 as 0010 = 2
    // and Low reads bits 14 to 16 as 100 = 4.
    SetBytes(record, {0x12, 0x34});
    EXPECT_EQ(record.GetShort(0), 2);
    EXPECT_EQ(record.GetUnsignedShort(0), 2);
    EXPECT_EQ(record.GetUnsignedShort(2), 4);
    SetBytes(record, {0xFF, 0xFF});
    EXPECT_EQ(record.GetUnsignedShort(1), 65535);
    // Only a field of the full 16 bits has a sign, and the getter decides it: GetShort gives -1
    // where GetUnsignedShort gives 65535.
    EXPECT_EQ(record.GetShort(1), -1);
    EXPECT_EQ(record.GetShort(0), 15);  // narrower fields are never negative
}

TEST_F(CBFRecBits, APutChangesOnlyItsBits)
{
    SetBytes(record, {0x12, 0x34});
    // Sets bits 5 to 8, the second hex digit, from 2 to F. The next put clears the lowest 3 bits,
    // so the final 4 becomes 0. Both must merge with the word already stored.
    record.PutShort(0, 15);
    EXPECT_EQ(Bytes(record), "1F 34");
    record.PutUnsignedShort(2, 0);
    EXPECT_EQ(Bytes(record), "1F 30");
    record.PutUnsignedShort(1, 0xBEEF);
    EXPECT_EQ(Bytes(record), "BE EF");
}

TEST_F(CBFRecBits, AValueOutsideTheBitsIsRefusedAndChangesNothing)
{
    SetBytes(record, {0x12, 0x34});
    // Nibble holds 0 to 15. Negative values are refused even though the type is 'S', because a
    // narrow field could not give them back.
    for (QmShort value : {QmShort(16), QmShort(-1), QmShort(-32768)}) {
        const QmException e = Caught([&] { record.PutShort(0, value); });
        EXPECT_STREQ(e.GetMessageText(), "Number out of range");
        EXPECT_STREQ(e.GetSourceClass(), "CBFRec");
    }
    EXPECT_EQ(MessageOf([&] { record.PutUnsignedShort(2, 8); }), "Number out of range");
    EXPECT_EQ(Bytes(record), "12 34");
}

TEST_F(CBFRecBits, BitsThatLeaveTheWordAreRefused)
{
    SetBytes(record, {0x12, 0x34});
    struct Case {
        // Bits are valid if start is at least 1, the width is 1 to 16 and start + width - 1 is at
        // most 16. Here 14 with 4 ends at 17, and the others break a limit by themselves.
        QmShort start, bits;
    } cases[] = {{0, 4}, {14, 4}, {1, 0}, {1, 17}, {-3, 4}};
    for (const Case& c : cases) {
        // The record looks at the list it was given on each access, so a change to the field takes
        // effect without a new record.
        FieldOf(*fields, 0).SetStartingBit(c.start);
        FieldOf(*fields, 0).SetNumberOfBits(c.bits);
        EXPECT_NE(MessageOf([&] { record.GetShort(0); }).find("do not lie inside one 16-bit word"),
                  std::string::npos);
        // "(no exception)" is the text MessageOf gives when nothing was thrown, so the put must be
        // refused as well, with whatever message.
        EXPECT_NE(MessageOf([&] { record.PutShort(0, 0); }), "(no exception)");
    }
    EXPECT_EQ(Bytes(record), "12 34");
}

// Random puts into bit strings that share words, against a model of the words.
TEST(CBFRecBitModel, PutsIntoSharedWordsKeepEveryOtherBit)
{
    std::mt19937 random(20240611);
    for (int round = 0; round < 50; ++round) {
        // Two words, each cut into strings of random widths.
        std::vector<cbftest::FieldSpec> specs;
        std::vector<std::string> names;
        for (QmUShort word = 0; word < 2; ++word) {
            int start = 1;
            while (start <= 16) {
                // The width is drawn from what is left of the word: at start 14 that is 1 to 3
                // bits. The strings of a word therefore follow each other without gaps and end
                // exactly at bit 16.
                const int bits = std::uniform_int_distribution<int>(1, 17 - start)(random);
                names.push_back("F" + std::to_string(names.size()));
                // The name stays null for now. The names vector is still growing and may move its
                // strings, so the pointers are filled in by the loop below.
                specs.push_back({nullptr, random() % 2 ? 'S' : 'U', 2, QmUShort(2 * word),
                                 QmShort(start), QmShort(bits)});
                start += bits;
            }
        }
        for (size_t i = 0; i < specs.size(); ++i)
            specs[i].name = names[i].c_str();
        auto fields = MakeFields(specs);
        CBFRec record(fields.get(), 4, nullptr);
        record.Clear();
        std::vector<unsigned> model(specs.size(), 0);
        for (int step = 0; step < 40; ++step) {
            const size_t f = random() % specs.size();
            const unsigned limit = (1u << specs[f].numberOfBits) - 1;
            // For a string of 3 bits the limit is 7 and the draw gives 0 to 8, where 8 has to be
            // refused and the model stays as it is.
            const unsigned value = random() % (limit + 2);  // sometimes one too many
            if (value > limit) {
                EXPECT_EQ(MessageOf([&] { record.PutUnsignedShort(QmUShort(f), QmUShort(value)); }),
                          "Number out of range");
            } else {
                record.PutUnsignedShort(QmUShort(f), QmUShort(value));
                model[f] = value;
            }
            unsigned words[2] = {0, 0};
            for (size_t i = 0; i < specs.size(); ++i) {
                // All strings are read after each step, not just the one written, so damage to a
                // neighbour shows at once.
                EXPECT_EQ(record.GetUnsignedShort(QmUShort(i)), model[i]);
                // The distance of the string from the low end of its word. Start 5 with 4 bits
                // gives 17 - 5 - 4 = 8, and a string that ends at bit 16 gives 0.
                const int right = 17 - specs[i].startingBit - specs[i].numberOfBits;
                words[specs[i].offset / 2] |= model[i] << right;
            }
            const unsigned char* p = record.GetBytes();
            // The strings cover both words completely, so the words built from the model must
            // equal the stored bytes in every bit.
            EXPECT_EQ(unsigned(p[0] << 8 | p[1]), words[0]);
            EXPECT_EQ(unsigned(p[2] << 8 | p[3]), words[1]);
        }
    }
}

// Number fields with divisors 100, 0 and 1, and a Long word.
class CBFRecNumbers : public ::testing::Test {
protected:
    std::unique_ptr<QmFieldList> fields = MakeFields({{"Scaled", 'N', 4, 0, 0, 32, 100},
                                                      {"Plain", 'N', 4, 4, 0, 32, 0},
                                                      {"One", 'N', 4, 8, 0, 32, 1},
                                                      {"Word", 'I', 4, 12, 0, 32}});
    CBFRec record{fields.get(), 16, nullptr};
    void SetUp() override { record.Clear(); }
    std::string Word(QmUShort f) const
    {
        // Takes the four bytes at the field's own offset, so a test can compare what is stored
        // without the scaling that GetNumber applies.
        return Hex(record.GetBytes() + fields->at(f)->GetByteOffset(), 4);
    }
};

TEST_F(CBFRecNumbers, ScaledValuesAreStoredTruncatedAndBigEndian)
{
    // PutNumber multiplies by the divisor and cuts towards zero: 12.345 becomes 1234.5, then 1234
    // = 0x4D2, and reads back as 12.34. A divisor of 0 scales no more than 1 does, so -1.5 is
    // stored as -1. -21474836.48 times 100 is the lowest value a word can hold.
    struct Case {
        QmUShort field;
        double value;
        const char* word;
        double readBack;
    } cases[] = {
        {0, 12.345, "00 00 04 D2", 12.34},
        {1, -1.5, "FF FF FF FF", -1.0},
        {0, -1.5, "FF FF FF 6A", -1.5},
        {0, -21474836.48, "80 00 00 00", -21474836.48},
        {1, 2147483647.0, "7F FF FF FF", 2147483647.0},
        {2, -7.9, "FF FF FF F9", -7.0},
        {1, 0.0, "00 00 00 00", 0.0},
    };
    for (const Case& c : cases) {
        record.PutNumber(c.field, c.value);
        EXPECT_EQ(Word(c.field), c.word) << c.value;
        EXPECT_DOUBLE_EQ(record.GetNumber(c.field), c.readBack) << c.value;
    }
}

TEST_F(CBFRecNumbers, AValueOutsideTheWordIsRefusedAndChangesNothing)
{
    record.PutNumber(2, 5.0);
    // The first two lie beyond the ends of a signed 32-bit word, the second by just 1. NaN
    // compares false with everything, so a range test must be written to refuse it too.
    for (double value :
         {3000000000.0, -2147483649.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        const QmException e = Caught([&] { record.PutNumber(2, value); });
        EXPECT_STREQ(e.GetMessageText(), "Number out of range");
        EXPECT_STREQ(e.GetSourceClass(), "CBFRec");
    }
    // The divisor scales before the range test.
    EXPECT_EQ(MessageOf([&] { record.PutNumber(0, 30000000.0); }), "Number out of range");
    EXPECT_EQ(Word(2), "00 00 00 05");
}

TEST_F(CBFRecNumbers, LongWordsAreSignedOrUnsigned)
{
    // Both kinds of access share the same four bytes; only the getter decides whether FF FF FF FE
    // is -2 or 4294967294.
    record.PutLong(3, -2);
    EXPECT_EQ(Word(3), "FF FF FF FE");
    EXPECT_EQ(record.GetLong(3), -2);
    EXPECT_EQ(record.GetUnsignedLong(3), 0xFFFFFFFEu);
    record.PutUnsignedLong(3, 0x01020304u);
    EXPECT_EQ(Word(3), "01 02 03 04");
    EXPECT_EQ(record.GetLong(3), 0x01020304);
}

TEST_F(CBFRecNumbers, BlankPutsZeroAndNothingIsEverBlank)
{
    for (QmUShort f : {QmUShort(0), QmUShort(1), QmUShort(3)}) {
        // Puts a value other than zero first, so that the zero bytes below can only come from
        // PutBlank. A stored zero is an ordinary number, which is why GetIsBlank stays false.
        record.PutLong(f, -1);
        record.PutBlank(f);
        EXPECT_EQ(Word(f), "00 00 00 00") << f;
        EXPECT_FALSE(record.GetIsBlank(f));
    }
}

TEST_F(CBFRecNumbers, WordPutsIntoShortOrTextFieldsAreRefused)
{
    // A short field at 12 and a text field at 14: four bytes written into either would reach
    // into the bytes beside it.
    fields->push_back(new CBFField());
    fields->at(4)->SetAttributes(4, 'U', 2, 0, -1);
    fields->at(4)->SetByteOffset(12);
    fields->push_back(new CBFField());
    fields->at(5)->SetAttributes(5, 'A', 2, 0, -1);
    fields->at(5)->SetByteOffset(14);
    // This word fills bytes 12 to 15, exactly the bytes under the two added fields. A refused put
    // that wrote anything there would change it.
    record.PutLong(3, 0x01020304);
    for (QmUShort f : {QmUShort(4), QmUShort(5)}) {
        EXPECT_EQ(MessageOf([&] { record.PutNumber(f, 1.0); }), "Invalid field type");
        EXPECT_EQ(MessageOf([&] { record.PutLong(f, 1); }), "Invalid field type");
        EXPECT_EQ(MessageOf([&] { record.PutUnsignedLong(f, 1); }), "Invalid field type");
    }
    EXPECT_EQ(Word(3), "01 02 03 04");
}

// Alpha of length 4 at 0 and Binary of length 3 at 4.
class CBFRecText : public ::testing::Test {
protected:
    // The fields lie side by side, so a put into Text that ran over its 4 bytes would show up in
    // Raw.
    std::unique_ptr<QmFieldList> fields = MakeFields({{"Text", 'A', 4, 0}, {"Raw", 'Y', 3, 4}});
    CBFRec record{fields.get(), 7, nullptr};
    void SetUp() override { record.Clear(); }
};

TEST_F(CBFRecText, ALongTextIsCutAndAShortOnePaddedWithNuls)
{
    record.PutAlpha(0, "ABCDEF");
    EXPECT_EQ(Bytes(record), "41 42 43 44 00 00 00");
    // The '#' stands behind the 4 bytes that GetAlpha is told about and must survive the call.
    char exact[5] = {'x', 'x', 'x', 'x', '#'};
    record.GetAlpha(0, exact, 4, false);
    EXPECT_EQ(std::string(exact, 5), "ABCD#");  // no terminator in a buffer of the length
    char wide[10];
    record.GetAlpha(0, wide, sizeof wide, false);
    EXPECT_STREQ(wide, "ABCD");
    // The padding has to overwrite the whole rest of the field, or "BCD" from the longer text
    // would remain.
    record.PutAlpha(0, "Z");
    EXPECT_EQ(Bytes(record), "5A 00 00 00 00 00 00");
}

TEST_F(CBFRecText, TrimmingRemovesBlanksAtBothEndsWithinTheBuffer)
{
    record.PutAlpha(0, " ab ");
    char wide[10];
    record.GetAlpha(0, wide, sizeof wide, true);
    EXPECT_STREQ(wide, "ab");
    // A buffer of exactly the field's length: trimming reads nothing past it (checked under
    // the sanitizer) and ends the shorter text.
    auto exact = std::make_unique<char[]>(4);
    record.GetAlpha(0, exact.get(), 4, true);
    EXPECT_STREQ(exact.get(), "ab");
    record.PutAlpha(0, "WXYZ");
    record.GetAlpha(0, exact.get(), 4, true);
    // The text fills the buffer and leaves no room for a terminator, so it is compared by length
    // and not as a C string.
    EXPECT_EQ(std::string(exact.get(), 4), "WXYZ");
}

TEST_F(CBFRecText, NullAndSmallBuffersAreRefused)
{
    char small[3];
    // The buffer must hold at least the field's length, here 4, whatever the length of the text
    // stored.
    EXPECT_EQ(MessageOf([&] { record.GetAlpha(0, small, 3, false); }), "Buffer too small");
    // The size of 8 is large enough, so it can only be the null pointer that is refused.
    EXPECT_EQ(MessageOf([&] { record.GetAlpha(0, nullptr, 8, false); }),
              "Invalid (null) parameter");
    EXPECT_EQ(MessageOf([&] { record.PutAlpha(0, nullptr); }), "Invalid (null) parameter");
    EXPECT_EQ(MessageOf([&] { record.GetBinary(1, nullptr); }), "Invalid (null) parameter");
    EXPECT_EQ(MessageOf([&] { record.PutBinary(1, nullptr); }), "Invalid (null) parameter");
}

TEST_F(CBFRecText, BinaryBytesCopyTheFieldsLength)
{
    // Begins with a zero byte, where a copy made as text would stop. The fourth byte of out below
    // shows that no more than the field's 3 bytes are copied back.
    const unsigned char in[3] = {0x00, 0xFF, 0x7F};
    record.PutBinary(1, in);
    EXPECT_EQ(Bytes(record), "00 00 00 00 00 FF 7F");
    unsigned char out[4] = {1, 1, 1, 1};
    record.GetBinary(1, out);
    EXPECT_EQ(Hex(out, 4), "00 FF 7F 01");
}

TEST_F(CBFRecText, BlankTextIsEmptyAndOtherTypesHaveNoBlank)
{
    record.PutAlpha(0, "ABCD");
    const unsigned char in[3] = {1, 2, 3};
    record.PutBinary(1, in);
    // Blanking sets all bytes of one field to zero and must leave the field beside it alone.
    record.PutBlank(0);
    EXPECT_EQ(Bytes(record), "00 00 00 00 01 02 03");
    record.PutBlank(1);
    EXPECT_EQ(Bytes(record), "00 00 00 00 00 00 00");
    // An empty text put as text blanks the field.
    record.PutAlpha(0, "ABCD");
    record.PutField(0, "", QM_PUT_PLAIN);
    char text[5];
    record.GetAlpha(0, text, sizeof text, true);
    EXPECT_STREQ(text, "");

    // The record consults the type in the list, so changing it here is enough to reach the refusal
    // in PutBlank.
    fields->at(1)->SetType('L');
    EXPECT_EQ(MessageOf([&] { record.PutBlank(1); }), "Invalid field type");
}

TEST_F(CBFRecText, TypesARecordCannotHoldAreRefused)
{
    QmDate date;
    QmTime time;
    QmTimestamp stamp;
    QmBlob blob;
    // The field numbers are valid, so each refusal comes from the kind of access and not from the
    // index. The lambdas refer to the variables above, which must outlive the list.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { record.GetBoolean(0); }, "CBFFiles do not support BOOLEAN fields"},
        {[&] { record.PutBoolean(0, true); }, "CBFFiles do not support BOOLEAN fields"},
        {[&] { record.GetDate(0, date); }, "CBFFiles do not support DATE fields"},
        {[&] { record.PutDate(0, date); }, "CBFFiles do not support DATE fields"},
        {[&] { record.GetTime(0, time); }, "CBFFiles do not support TIME fields"},
        {[&] { record.PutTime(0, time); }, "CBFFiles do not support TIME fields"},
        {[&] { record.GetTimestamp(0, stamp); }, "CBFFiles do not support TIMESTAMP fields"},
        {[&] { record.PutTimestamp(0, stamp); }, "CBFFiles do not support TIMESTAMP fields"},
        {[&] { record.GetBLOB(0, blob); }, "CBFFiles do not support BLOB fields"},
        {[&] { record.PutBLOB(0, &blob); }, "CBFFiles do not support BLOB fields"},
        {[&] { record.GetBLOBIndex(0); }, "CBFFiles do not support BLOB fields"},
    };
    for (const auto& [call, message] : cases)
        EXPECT_EQ(MessageOf(call), message);
}

TEST_F(CBFRecText, AFieldNumberOutsideTheListIsRefused)
{
    // The list has fields 0 and 1. The refusal comes from the list's own index check, as its
    // source class shows. GetIsBlank makes that check too, though it needs nothing from the field
    // for its answer.
    const QmException e = Caught([&] { record.PutAlpha(2, "x"); });
    EXPECT_STREQ(e.GetMessageText(), "Index 2 out of range; array is from 0 to 1");
    EXPECT_STREQ(e.GetSourceClass(), "QmVector");
    EXPECT_EQ(MessageOf([&] { record.GetIsBlank(7); }),
              "Index 7 out of range; array is from 0 to 1");
}

TEST_F(CBFRecText, AFieldPastTheRecordIsRefusedNotRead)
{
    fields->at(1)->SetByteOffset(5);  // bytes 5 to 7 of a 7-byte record
    unsigned char out[3];
    EXPECT_NE(MessageOf([&] { record.GetBinary(1, out); }).find("does not lie inside the record"),
              std::string::npos);
    EXPECT_NE(MessageOf([&] { record.PutBinary(1, out); }), "(no exception)");
    fields->at(0)->SetType('N');
    // The field keeps its length of 4 and would end at byte 8 of a record of 7. Offset and length
    // are checked on access, since the layout can change after the record was made.
    fields->at(0)->SetByteOffset(4);  // a word at 4 to 7
    EXPECT_NE(MessageOf([&] { record.GetNumber(0); }).find("does not lie inside the record"),
              std::string::npos);
    EXPECT_EQ(Bytes(record), "00 00 00 00 00 00 00");
}

TEST(CBFRec, CopiesAndStreamsCarryTheBytes)
{
    auto fields = MakeFields({{"N", 'N', 4, 0, 0, 32, 0}});
    QmVector<CBFBits> userBits(1);
    // The record gets the address of the user bits and the clone gets the same address, so the
    // vector must outlive both.
    CBFRec record(fields.get(), 4, &userBits);
    record.PutLong(0, 0x0A0B0C0D);
    std::unique_ptr<CBFRec> copy(record.Clone());
    EXPECT_EQ(Bytes(*copy), "0A 0B 0C 0D");
    EXPECT_EQ(copy->GetUserBitFields(), &userBits);
    // Clearing the original shows that the clone has bytes of its own, although it shares the
    // field list and user bits.
    record.Clear();
    EXPECT_EQ(Bytes(*copy), "0A 0B 0C 0D");

    QmBlob stream(nullptr, 0);
    copy->WriteRecord(stream, nullptr);
    copy->WriteRecord(stream, nullptr);
    // Two records of 4 bytes give 8, so the stream holds the plain record bytes with no header or
    // length in between.
    EXPECT_EQ(stream.GetSize(), 8u);
    // Reading starts at the current position, which is at the end after the writes.
    stream.Seek(0, 0);
    record.ReadRecord(stream, nullptr);
    EXPECT_EQ(record.GetLong(0), 0x0A0B0C0D);
    record.ReadRecord(stream, nullptr);
    // Both records have been read, so nothing is left in the stream and the third read must throw
    // rather than return a partial record.
    EXPECT_NE(MessageOf([&] { record.ReadRecord(stream, nullptr); }), "(no exception)");
}

}  // namespace
