/*
 * Checks the key kinds on their own: their comparable bytes, order, text and value forms, and how
 * they are taken from records and stored. The central rule is that comparing the comparable bytes
 * with memcmp gives the same order as IsLess and IsEqual; small helpers turn a key into bytes, hex
 * or dump text for that. Later tests use a fixture with one record of several field types to check
 * single, consolidated and multi keys. A key made from a record must equal the one made from its
 * value form.
 */
#include "index/QmRecordKey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/QmBlob.h"
#include "foundation/QmString.h"
#include "index/QmMultiRecordKey.h"
#include "index/QmRecordKeyAlpha.h"
#include "index/QmRecordKeyBinary.h"
#include "index/QmRecordKeyDate.h"
#include "index/QmRecordKeyNumeric.h"
#include "records/MemoryRecord.h"
#include "support/QmCaught.h"

namespace {

std::string Hex(const QmRecordKey& key)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(key.GetComparableKeyLength()));
    key.GetComparableKey(bytes.data());
    std::string text;
    // Holds a space, two hex digits and the closing NUL.
    char buf[4];
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, "%s%02X", text.empty() ? "" : " ", b);
        text += buf;
    }
    return text;
}

// The key itself tells how many bytes GetComparableKey writes, so the buffer is sized by it first.
std::vector<unsigned char> Comparable(const QmRecordKey& key)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(key.GetComparableKeyLength()));
    key.GetComparableKey(bytes.data());
    return bytes;
}

std::string DumpOf(const QmRecordKey& key)
{
    QmString text;
    key.Dump(text);
    return text.GetCString();
}

// Takes eight digits, year first, and gives the day number: "00010101" is day 1 and "20030401" is
// day 731306.
QmULong DayOf(const char* digits)
{
    QmRecordKeyDate key;
    key.SetValue(digits);
    return key.GetDay();
}

TEST(RecordKey, ComparableKeysHaveTheDocumentedBytes)
{
    struct Case {
        std::unique_ptr<QmRecordKey> key;
        const char* bytes;
    };
    std::vector<Case> cases;
    // Signed integers are stored high byte first with the sign bit flipped: -1 is FF FF and
    // becomes 7F FF, 0 becomes 80 00. Negative values thus sort below positive ones as plain
    // bytes. Unsigned values need only the byte order.
    cases.push_back({std::make_unique<QmRecordKeyNumeric<QmShort>>(-1), "7F FF"});
    cases.push_back({std::make_unique<QmRecordKeyNumeric<QmShort>>(0), "80 00"});
    cases.push_back({std::make_unique<QmRecordKeyNumeric<QmShort>>(1), "80 01"});
    cases.push_back({std::make_unique<QmRecordKeyNumeric<QmUShort>>(0x1234), "12 34"});
    cases.push_back({std::make_unique<QmRecordKeyNumeric<QmLong>>(-2), "7F FF FF FE"});
    cases.push_back({std::make_unique<QmRecordKeyNumeric<QmULong>>(0x01020304u), "01 02 03 04"});
    // For a negative double every bit is inverted, so that a larger magnitude sorts lower: -1.0 is
    // BF F0 00... and becomes 40 0F FF.... From zero upward only the sign bit flips, which turns
    // 3F F0 for 1.0 into BF F0.
    cases.push_back(
        {std::make_unique<QmRecordKeyNumeric<double>>(-1.0), "40 0F FF FF FF FF FF FF"});
    cases.push_back({std::make_unique<QmRecordKeyNumeric<double>>(0.0), "80 00 00 00 00 00 00 00"});
    cases.push_back({std::make_unique<QmRecordKeyNumeric<double>>(1.0), "BF F0 00 00 00 00 00 00"});
    cases.push_back({std::make_unique<QmRecordKeyNumeric<double>>(2.5), "C0 04 00 00 00 00 00 00"});
    cases.push_back({std::make_unique<QmRecordKeyNumeric<bool>>(true), "01"});
    // Dates compare by day number: 731306 is 0x0B28AA.
    cases.push_back({std::make_unique<QmRecordKeyDate>(DayOf("20030401")), "00 0B 28 AA"});
    cases.push_back({std::make_unique<QmRecordKeyDate>(DayOf("00010101")), "00 00 00 01"});
    // Text is padded with NULs or cut to the key length, so all keys of one field have equally
    // many bytes.
    cases.push_back({std::make_unique<QmRecordKeyAlpha>(5, "ab"), "61 62 00 00 00"});
    cases.push_back({std::make_unique<QmRecordKeyAlpha>(5, "abcdefg"), "61 62 63 64 65"});
    // A binary value may contain a zero byte; the given length decides its end, not a NUL.
    cases.push_back({std::make_unique<QmRecordKeyBinary>(3, "\x01\x00\xFF"), "01 00 FF"});
    for (const Case& c : cases) {
        SCOPED_TRACE(DumpOf(*c.key));
        EXPECT_EQ(Hex(*c.key), c.bytes);
        // Setting the comparable key gives the value back.
        std::unique_ptr<QmRecordKey> copy(c.key->Clone());
        std::vector<unsigned char> bytes = Comparable(*c.key);
        copy->SetComparableKey(bytes.data());
        EXPECT_TRUE(copy->IsEqual(*c.key));
        EXPECT_EQ(Comparable(*copy), bytes);
    }
}

TEST(RecordKey, DumpsAndValueForms)
{
    EXPECT_EQ(DumpOf(QmRecordKeyDate(1)), "D:00010101");
    EXPECT_EQ(DumpOf(QmRecordKeyAlpha(3, "ab")), "A:ab");
    EXPECT_EQ(DumpOf(QmRecordKeyBinary(2, "\x0A\xF0")), "B:0x0AF0");
    EXPECT_EQ(DumpOf(QmRecordKeyNumeric<QmLong>(-5)), "N:-5");
    EXPECT_EQ(DumpOf(QmRecordKeyNumeric<bool>(true)), "N:true");

    QmRecordKeyDate date;
    date.SetValue("20030401");
    // The buffer is zeroed, so the eight digits form a C string whether or not GetValue writes a
    // NUL.
    char digits[9] = {};
    date.GetValue(digits);
    EXPECT_STREQ(digits, "20030401");
    EXPECT_EQ(date.GetLength(), 8);
    // The value form of a text includes the closing NUL: 5 characters take 6 bytes. The comparable
    // form leaves it out.
    EXPECT_EQ(QmRecordKeyAlpha(5, "").GetLength(), 6);
}

// For every kind the memcmp order of comparable keys is the IsLess/IsEqual order.
template <class MakeKey>
void ExpectByteOrderIsKeyOrder(MakeKey make, int rounds = 400)
{
    // The fixed seed gives the same pairs on every run.
    std::mt19937 rng(7);
    for (int i = 0; i < rounds; ++i) {
        std::unique_ptr<QmRecordKey> a = make(rng);
        std::unique_ptr<QmRecordKey> b = make(rng);
        std::vector<unsigned char> ca = Comparable(*a);
        std::vector<unsigned char> cb = Comparable(*b);
        // The length of the first key is used for both, so make must return keys of equal
        // comparable length.
        const int c = std::memcmp(ca.data(), cb.data(), ca.size());
        SCOPED_TRACE(DumpOf(*a) + " vs " + DumpOf(*b));
        // Less, equal and greater are each compared with the sign of memcmp, so an order that
        // contradicts itself is caught too.
        ASSERT_EQ(c < 0, a->IsLess(*b));
        ASSERT_EQ(c == 0, a->IsEqual(*b));
        ASSERT_EQ(c > 0, b->IsLess(*a));
    }
}

TEST(RecordKey, ByteOrderIsKeyOrder)
{
    ExpectByteOrderIsKeyOrder([](std::mt19937& rng) {
        return std::make_unique<QmRecordKeyNumeric<QmShort>>(static_cast<QmShort>(rng()));
    });
    ExpectByteOrderIsKeyOrder([](std::mt19937& rng) {
        // The remainder lies between -4 and 4, which makes equal pairs and changes of sign
        // frequent.
        return std::make_unique<QmRecordKeyNumeric<QmLong>>(static_cast<QmLong>(rng()) % 5);
    });
    ExpectByteOrderIsKeyOrder([](std::mt19937& rng) {
        return std::make_unique<QmRecordKeyNumeric<QmULong>>(static_cast<QmULong>(rng()));
    });
    ExpectByteOrderIsKeyOrder([](std::mt19937& rng) {
        return std::make_unique<QmRecordKeyDate>(static_cast<QmULong>(rng() % 4));
    });
    ExpectByteOrderIsKeyOrder([](std::mt19937& rng) {
        // Covers the empty text, texts that begin with another one, both cases and bytes above
        // 0x7F, which must compare as unsigned. "ab c" fills all four places.
        static const char* texts[] = {"", "a", "ab", "abc", "b", "\xE9t\xE9", "B", "ab c"};
        return std::make_unique<QmRecordKeyAlpha>(4, texts[rng() % 8]);
    });
    ExpectByteOrderIsKeyOrder([](std::mt19937& rng) {
        // Each byte is 0, 127 or 254: zero bytes must not end the comparison, and 254 must not
        // count as negative.
        unsigned char bytes[2] = {static_cast<unsigned char>(rng() % 3 * 127),
                                  static_cast<unsigned char>(rng() % 3 * 127)};
        return std::make_unique<QmRecordKeyBinary>(2, bytes);
    });
    // Doubles, NaN and infinities included; -0.0 is left out (it equals +0.0 but sorts first).
    ExpectByteOrderIsKeyOrder([](std::mt19937& rng) {
        // Besides infinities and NaNs of both signs, 1e-310 is in the list, a value too small for
        // the normal form of a double.
        static const double values[] = {-1e300,
                                        -2.5,
                                        -1.0,
                                        0.0,
                                        1e-310,
                                        1.0,
                                        2.5,
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::quiet_NaN(),
                                        -std::numeric_limits<double>::quiet_NaN()};
        return std::make_unique<QmRecordKeyNumeric<double>>(values[rng() % 11]);
    });
}

TEST(RecordKey, MinusZeroEqualsZeroButSortsFirstByBytes)
{
    QmRecordKeyNumeric<double> minus(-0.0), plus(0.0);
    EXPECT_TRUE(minus.IsEqual(plus));
    EXPECT_FALSE(minus.IsLess(plus));
    // Inverting all bits of -0.0 gives 7F FF..., just below the 80 00... of 0.0. For this value
    // alone a sort by bytes tells apart what IsEqual does not.
    EXPECT_LT(Comparable(minus), Comparable(plus));
}

TEST(RecordKey, NaNHasOnePlaceInTheOrder)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QmRecordKeyNumeric<double> a(nan), b(nan), big(1e308);
    // In plain C++ a NaN is neither equal to nor less than anything, which would leave a sorted
    // list of keys without a definite order. The key therefore treats NaN as equal to itself and
    // above the largest numbers.
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_FALSE(a.IsLess(b));
    EXPECT_TRUE(big.IsLess(a));
    EXPECT_FALSE(a.IsLess(big));
}

TEST(RecordKey, AlphaCutsAndComparesByText)
{
    QmRecordKeyAlpha key(5, "abcdefg");
    EXPECT_STREQ(key.GetText(), "abcde");
    key.SetValue("ab");
    // The c, d and e of the earlier value are gone; left in place, they would make equal texts
    // differ in their bytes.
    EXPECT_EQ(Hex(key), "61 62 00 00 00");
    // Five characters and the closing NUL.
    char value[6];
    key.GetValue(value);
    EXPECT_STREQ(value, "ab");

    // By bytes 'A' (0x41) comes before 'a' (0x61). With case ignored the two are equal, so neither
    // is less.
    EXPECT_TRUE(QmRecordKeyAlpha(3, "ABC").IsLess(QmRecordKeyAlpha(3, "abc")));
    EXPECT_TRUE(QmRecordKeyAlpha(3, "ABC").IsEqualIgnoreCase(QmRecordKeyAlpha(3, "abc")));
    EXPECT_FALSE(QmRecordKeyAlpha(3, "ABC").IsLessIgnoreCase(QmRecordKeyAlpha(3, "abc")));
    // Unsigned bytes: a high character sorts after 'z'.
    EXPECT_TRUE(QmRecordKeyAlpha(3, "z").IsLess(QmRecordKeyAlpha(3, "\xE9")));
}

TEST(RecordKey, KeysOfDifferentLengthsCompareWithinTheShorter)
{
    // Each key only in a buffer of its own length: ASan catches a read past either.
    QmRecordKeyAlpha shortText(1, "a"), longText(9, "a");
    // Texts end at their NUL or at the key length, so "a" in one byte equals "a" in nine.
    EXPECT_TRUE(shortText.IsEqual(longText));
    longText.SetValue("ab");
    EXPECT_TRUE(shortText.IsLess(longText));
    EXPECT_FALSE(longText.IsLess(shortText));

    QmRecordKeyBinary two(2, "\x01\x02"), three(3, "\x01\x02\x00");
    // For binary keys the length counts: when the shared bytes agree, the shorter key is less,
    // even if the extra byte is zero.
    EXPECT_TRUE(two.IsLess(three));
    EXPECT_FALSE(three.IsLess(two));
    EXPECT_FALSE(two.IsEqual(three));
}

TEST(RecordKey, LengthsAKeyCannotHoldAreRefused)
{
    EXPECT_NE(MessageOf([] { QmRecordKeyAlpha(-1, "x"); }), "(no exception)");
    // With its closing NUL this text would need 32768 bytes, one more than a Short can express.
    EXPECT_NE(MessageOf([] { QmRecordKeyAlpha(32767, "x"); }), "(no exception)");
    EXPECT_NE(MessageOf([] { QmRecordKeyBinary(-3, nullptr); }), "(no exception)");
    // The delete only matters if no exception comes; the key is then freed and the check still
    // fails.
    EXPECT_NE(MessageOf([] { delete QmRecordKey::Instantiate('A', -2); }), "(no exception)");

    // Consolidated fields whose lengths add up beyond a Short.
    std::unique_ptr<QmFieldList> fields = MakeFields({{'A', 20000}, {'A', 20000}});
    MemoryRecord record(fields.get());
    EXPECT_NE(MessageOf([&] {
                  delete QmRecordKey::GetConsolidatedKey(record, {0, 1});
              }),
              "(no exception)");
}

TEST(RecordKey, ComparingKindsThatDifferIsABadCast)
{
    QmRecordKeyAlpha alpha(3, "x");
    QmRecordKeyNumeric<QmLong> number(5);
    EXPECT_THROW(alpha.IsLess(number), std::bad_cast);
    EXPECT_THROW(number.IsEqual(alpha), std::bad_cast);
    // Short and unsigned Short keys are separate types, so even they cannot be compared with each
    // other.
    EXPECT_THROW(QmRecordKeyNumeric<QmShort>(1).IsLess(QmRecordKeyNumeric<QmUShort>(1)),
                 std::bad_cast);
}

class RecordKeyFields : public ::testing::Test {
protected:
    // The declaration order matters: record is initialised with fields.get(), so fields must come
    // first, and it is then also destroyed last. Tests address the fields by position, from 0 for
    // the three-character text to 8 for the type 'T', which keys do not know.
    std::unique_ptr<QmFieldList> fields = MakeFields(
        {{'A', 3}, {'A', 2}, {'Y', 2}, {'I', 4}, {'S', 2}, {'D', 8}, {'N', 8}, {'L', 1}, {'T', 9}});
    MemoryRecord record{fields.get()};
};

TEST_F(RecordKeyFields, ExtractGivesTheKindOfTheFieldType)
{
    record.PutShort(4, -1);
    std::unique_ptr<QmRecordKey> s(QmRecordKey::Extract(record, 4));
    // Extract makes an unsigned key for an 'S' field, so -1 reads as 65535, whereas Instantiate
    // makes a signed one for the same letter. Keys from the two cannot be compared with each
    // other.
    ASSERT_EQ(typeid(*s), typeid(QmRecordKeyNumeric<QmUShort>));
    EXPECT_EQ(static_cast<QmRecordKeyNumeric<QmUShort>&>(*s).GetNumericValue(), 65535);
    EXPECT_EQ(Hex(*s), "FF FF");

    std::unique_ptr<QmRecordKey> instantiated(QmRecordKey::Instantiate('S', 0));
    EXPECT_EQ(typeid(*instantiated), typeid(QmRecordKeyNumeric<QmShort>));

    EXPECT_EQ(MessageOf([&] { delete QmRecordKey::Extract(record, 8); }),
              "Field type of field 8 is 'T', an unknown type.");
    EXPECT_EQ(MessageOf([] { delete QmRecordKey::Instantiate('@', 0); }),
              "Field type is '@', an unknown type.");
}

TEST_F(RecordKeyFields, ExtractOverFieldLists)
{
    std::unique_ptr<QmRecordKey> alpha(QmRecordKey::Extract(record, QmFieldNumberList{0, 1}));
    // When every field in the list is an 'A' field, the key is one text of 3 + 2 characters. A
    // field of another type, such as 'Y', leads to a multi key with one component per field.
    ASSERT_EQ(typeid(*alpha), typeid(QmRecordKeyAlpha));
    EXPECT_EQ(alpha->GetComparableKeyLength(), 5);

    std::unique_ptr<QmRecordKey> multi(QmRecordKey::Extract(record, QmFieldNumberList{0, 2}));
    ASSERT_EQ(typeid(*multi), typeid(QmMultiRecordKey));
    EXPECT_EQ(static_cast<QmMultiRecordKey&>(*multi).GetComponents().size(), 2u);

    EXPECT_EQ(MessageOf([&] { delete QmRecordKey::Extract(record, QmFieldNumberList{}); }),
              "A key needs at least one field");
}

TEST_F(RecordKeyFields, ConsolidatedAlphaKeyFollowsEveryFieldAndKeepsNoStaleBytes)
{
    std::unique_ptr<QmRecordKey> key(QmRecordKey::Extract(record, QmFieldNumberList{0, 1}));
    record.PutAlpha(0, "abc");
    record.PutAlpha(1, "xy");
    key->SetValue(record, QmFieldNumberList{0, 1});
    // Each part has a fixed place as wide as its field: bytes 0 to 2 for the first, 3 and 4 for
    // the second.
    EXPECT_EQ(Hex(*key), "61 62 63 78 79");

    // A shorter text in the first field: no byte of the earlier value survives.
    record.PutAlpha(0, "a");
    key->SetValue(record, QmFieldNumberList{0, 1});
    // The short first part is filled up with NULs, so the second part still starts at byte 3.
    EXPECT_EQ(Hex(*key), "61 00 00 78 79");
    std::unique_ptr<QmRecordKey> again(key->Clone());
    MemoryRecord other(fields.get());
    other.PutAlpha(0, "a");
    other.PutAlpha(1, "xy");
    again->SetValue(other, QmFieldNumberList{0, 1});
    EXPECT_TRUE(again->IsEqual(*key));

    // The second field counts in the order even though the first holds a NUL.
    other.PutAlpha(1, "xz");
    again->SetValue(other, QmFieldNumberList{0, 1});
    // The keys differ only in the last byte, behind the NULs of the first part. A comparison that
    // stopped at the first NUL would call them equal.
    EXPECT_TRUE(key->IsLess(*again));

    // Values go back into the fields.
    MemoryRecord target(fields.get());
    again->GetValue(target, QmFieldNumberList{0, 1});
    char text[4];
    target.GetAlpha(0, text, sizeof text, true);
    EXPECT_STREQ(text, "a");
    target.GetAlpha(1, text, sizeof text, true);
    EXPECT_STREQ(text, "xz");
}

TEST_F(RecordKeyFields, ConsolidatedAlphaPartsLoseTheirBlanksAtBothEnds)
{
    std::unique_ptr<QmRecordKey> key(QmRecordKey::Extract(record, QmFieldNumberList{0, 1}));
    record.PutAlpha(0, " a ");
    record.PutAlpha(1, "\tx");
    key->SetValue(record, QmFieldNumberList{0, 1});
    // A tab is trimmed like a space. Each part is trimmed before it is put in its place, so "x"
    // starts at byte 3.
    EXPECT_EQ(Hex(*key), "61 00 00 78 00");
    // So a value equals itself whatever blanks surround it.
    std::unique_ptr<QmRecordKey> plain(key->Clone());
    MemoryRecord other(fields.get());
    other.PutAlpha(0, "a");
    other.PutAlpha(1, "x");
    plain->SetValue(other, QmFieldNumberList{0, 1});
    EXPECT_TRUE(plain->IsEqual(*key));
}

TEST_F(RecordKeyFields, KeysFromRecordsEqualKeysFromValueForms)
{
    // What a straight build sees (the record's value form) and what the chunked build and the
    // sort see (the key taken from the record) must be one key, blank fields included.
    record.PutAlpha(0, "ab ");
    for (QmUShort field : {0, 3, 4, 5, 6, 7}) {
        for (bool blank : {true, false}) {
            SCOPED_TRACE(std::to_string(field) + (blank ? " blank" : ""));
            if (blank)
                record.PutBlank(field);
            else if (field == 3)
                record.PutLong(3, 12);
            else if (field == 4)
                record.PutShort(4, -7);
            else if (field == 5) {
                QmDate date;
                date.GetTimestamp().SetDateDigits("20030401");
                record.PutDate(5, date);
            } else if (field == 6)
                record.PutNumber(6, 2.5);
            else if (field == 7)
                record.PutBoolean(7, true);
            // The key is made from the field's type and length and then filled from the record,
            // without Extract.
            std::unique_ptr<QmRecordKey> fromRecord(
                QmRecordKey::Instantiate(record.GetFieldType(field), record.GetFieldLength(field)));
            fromRecord->SetValue(record, field);
            std::unique_ptr<QmRecordKey> fromValue(fromRecord->Clone());
            char buffer[32] = {};
            // The buffer starts out zeroed and is larger than the value form of the fields used
            // here.
            record.GetField(field, buffer, sizeof buffer);
            fromValue->SetValue(buffer);
            EXPECT_TRUE(fromRecord->IsEqual(*fromValue))
                << DumpOf(*fromRecord) << " vs " << DumpOf(*fromValue);
        }
    }
    // A blank date is its own key, apart from 1 January of year 1, and blanks the field again.
    record.PutBlank(5);
    QmRecordKeyDate blank;
    blank.SetValue(record, 5);
    EXPECT_FALSE(blank.IsEqual(QmRecordKeyDate(1)));
    record.PutAlpha(0, "x");
    MemoryRecord target(fields.get());
    // The field first gets a real date, so that the blanking that follows is a visible change.
    QmRecordKeyDate(731306).GetValue(target, 5);
    EXPECT_FALSE(target.GetIsBlank(5));
    blank.GetValue(target, 5);
    EXPECT_TRUE(target.GetIsBlank(5));
}

TEST_F(RecordKeyFields, MultiKeyComparesComponentByComponent)
{
    record.PutAlpha(0, "x");
    record.PutLong(3, 5);
    QmMultiRecordKey key(record, QmFieldNumberList{0, 3});
    EXPECT_EQ(DumpOf(key), "( A:x, N:5 )");
    // The comparable form takes 3 bytes for the text, while the value form takes 4 because of its
    // NUL. The Long adds 4 to both.
    EXPECT_EQ(key.GetComparableKeyLength(), 3 + 4);
    EXPECT_EQ(key.GetLength(), 4 + 4);

    record.PutLong(3, 6);
    QmMultiRecordKey bigger(record, QmFieldNumberList{0, 3});
    // Positions count from 0: the texts agree, and the Long at position 1 decides the order.
    EXPECT_EQ(key.FindFirstNotEqual(bigger), 1u);
    EXPECT_TRUE(key.IsLess(bigger));
    EXPECT_FALSE(bigger.IsLess(key));
    EXPECT_TRUE(key.IsEqual(key));

    QmMultiRecordKey three(record, QmFieldNumberList{0, 3, 6});
    // Keys with different numbers of components are refused, not ordered by their common part.
    EXPECT_EQ(MessageOf([&] { key.IsEqual(three); }),
              "This QmMultiRecordKey has 2 components, but the other one has 3");

    // The count is the same here, but the second component is a double and not a Long. The first
    // components are equal, so the comparison does reach the second, and the message shows its
    // value.
    QmMultiRecordKey mixed(record, QmFieldNumberList{0, 6});
    const std::string message = MessageOf([&] { key.IsEqual(mixed); });
    EXPECT_EQ(message.rfind("Component ", 0), 0u) << message;
    EXPECT_NE(message.find("N:5"), std::string::npos);

    // Comparable keys and value forms go through the components in order.
    std::vector<unsigned char> bytes = Comparable(bigger);
    // The copy starts with the values of key and takes those of bigger from the bytes alone.
    QmMultiRecordKey copy(key);
    copy.SetComparableKey(bytes.data());
    EXPECT_TRUE(copy.IsEqual(bigger));
    MemoryRecord target(fields.get());
    copy.GetValue(target, QmFieldNumberList{0, 3});
    EXPECT_EQ(target.GetLong(3), 6);
    // The field list must match the components in number. The overload for a single field does not
    // pick the first component either.
    EXPECT_EQ(MessageOf([&] { copy.GetValue(target, QmFieldNumberList{0}); }),
              "2 components in key, but passed in vector has 1 components");
    EXPECT_EQ(MessageOf([&] { copy.GetValue(target, 0); }),
              "Tried to retrieve a single field, but there are 2 components");
}

TEST(RecordKey, StreamFormsRoundTrip)
{
    std::vector<std::unique_ptr<QmRecordKey>> keys;
    keys.push_back(std::make_unique<QmRecordKeyAlpha>(4, "ab"));
    keys.push_back(std::make_unique<QmRecordKeyBinary>(2, "\x01\x02"));
    keys.push_back(std::make_unique<QmRecordKeyDate>(731306));
    keys.push_back(std::make_unique<QmRecordKeyNumeric<QmShort>>(-3));
    // This value is beyond the signed range, so it would come back changed if it were read as a
    // signed Long.
    keys.push_back(std::make_unique<QmRecordKeyNumeric<QmULong>>(4000000000u));
    keys.push_back(std::make_unique<QmRecordKeyNumeric<double>>(-2.25));
    keys.push_back(std::make_unique<QmRecordKeyNumeric<bool>>(true));
    // The stream holds just the value, with no type or length before it. Text is stored in its
    // full key length without a closing NUL, hence 4 bytes for "ab".
    const std::size_t widths[] = {4, 2, 4, 2, 4, 8, 1};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(DumpOf(*keys[i]));
        QmBlob blob(nullptr, 0);
        keys[i]->Write(blob);
        EXPECT_EQ(blob.GetSize(), widths[i]);
        // A clone supplies the type and length that the stream does not carry.
        std::unique_ptr<QmRecordKey> back(keys[i]->Clone());
        // Overwrites the cloned value with zeros, so equality afterwards can only come from Read.
        // Eight bytes are enough for the widest key here, the double.
        back->SetComparableKey(std::vector<unsigned char>(8, 0).data());
        // Writing has moved the position to the end, so it must go back to the start before the
        // read.
        blob.Seek(0, 0);
        back->Read(blob);
        EXPECT_TRUE(back->IsEqual(*keys[i]));
    }
}

}  // namespace
