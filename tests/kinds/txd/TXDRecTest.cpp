// The TXD record: the text form of each field type in the line, blanks, BLOB fields, the
// scrambling of whole lines and the guard that keeps every access inside the line.
#include "kinds/txd/TXDRec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TXDTestSupport.h"
#include "foundation/QmBlob.h"
#include "records/QmBlobFile.h"
#include "records/QmFieldType.h"
#include "records/QmTimestamp.h"
#include "support/QmCaught.h"
#include "support/RandomPick.h"

namespace {

using txdtest::FieldSpec;
using txdtest::MakeFields;

// Builds records over small field lists, stores values through the typed setters and compares the
// bytes of the line with literals before reading the values back. MakeFields() gives the layout,
// TXDRec takes a plain pointer to it plus the full line length with the end-of-line bytes, and
// LineOf() and AlphaOf() show the result as a whole line or as one field. The list stays in a
// unique_ptr of the test, declared ahead of the record so that it outlives it. The environment
// registered here starts the library before the first test and shuts it down after the last.
const auto* const kStartUp = ::testing::AddGlobalTestEnvironment(new txdtest::LibraryStartUp);

// Copies by length, not up to a terminator: a new record is full of zero bytes, and these have to
// show in the comparison.
std::string LineOf(const TXDRec& record)
{
    return std::string(record.GetLine(), static_cast<size_t>(record.GetLineLength()));
}

// The buffer is one byte longer than the field, the least that GetAlpha() accepts. With trim the
// trailing blanks are dropped, without it the text keeps the full field width.
std::string AlphaOf(const TXDRec& record, QmUShort field, bool trim = true)
{
    std::vector<char> buffer(record.GetFieldLength(field) + 1u);
    record.GetAlpha(field, buffer.data(), static_cast<QmULong>(buffer.size()), trim);
    return buffer.data();
}

// A5@0, I10@5, N8.2@15, L1@23, D8@24.
class TXDRecMixed : public ::testing::Test {
protected:
    // The fields lie end to end: 5 + 10 + 8 + 1 + 8 = 32 record bytes. Must stay declared before
    // the record, whose initializer takes the pointer.
    std::unique_ptr<QmFieldList> fields = MakeFields({{"Name", 'A', 5, 0},
                                                      {"Count", 'I', 10, 5},
                                                      {"Amount", 'N', 8, 15, 2},
                                                      {"Flag", 'L', 1, 23},
                                                      {"Day", 'D', 8, 24}});
    // 34 is the 32 record bytes plus two for CR LF. No BLOB file is needed, as the list has no 'B'
    // field.
    TXDRec record{fields.get(), nullptr, 34, TXD_EOL_CRLF};
};

// Values stand left-justified and padded with blanks to their width, so the numbers "42" and
// "3.14" are followed by eight and four blanks. The Amount field has precision 2, which is why
// 3.14159 comes back as 3.14.
TEST_F(TXDRecMixed, EachTypeStandsInTheLineAsText)
{
    record.Clear();
    record.PutAlpha(0, "abc");
    record.PutLong(1, 42);
    record.PutNumber(2, 3.14159);
    record.PutBoolean(3, true);
    QmDate date;
    // Seventeen digits: year, month, day, then hour, minute, second and milliseconds. The D8 field
    // keeps the first eight, so a time of zero is needed for the value to survive the round trip.
    date.GetTimestamp().SetDigits("20240229000000000");
    record.PutDate(4, date);
    EXPECT_EQ(LineOf(record), "abc  42        3.14    120240229\r\n");

    EXPECT_EQ(record.GetLong(1), 42);
    EXPECT_DOUBLE_EQ(record.GetNumber(2), 3.14);
    EXPECT_TRUE(record.GetBoolean(3));
    QmDate back;
    record.GetDate(4, back);
    EXPECT_STREQ(back.GetTimestamp().GetDigits(), "20240229000000000");
    // The record length counts the end-of-line bytes too: 32 + 2.
    EXPECT_EQ(record.GetRecordLength(), 34u);
}

TEST_F(TXDRecMixed, ANewRecordHoldsZeroBytesUntilCleared)
{
    EXPECT_EQ(LineOf(record), std::string(32, '\0') + "\r\n");
    // Blank means filled with spaces. Zero bytes do not count, so a record has to be cleared
    // before its untouched fields read as blank.
    for (QmUShort f = 0; f < 5; ++f)
        EXPECT_FALSE(record.GetIsBlank(f)) << f;
    record.Clear();
    EXPECT_EQ(LineOf(record), std::string(32, ' ') + "\r\n");
    EXPECT_TRUE(record.GetAllFieldsBlank());
}

TEST_F(TXDRecMixed, BlankFieldsReadAsTheBlankValues)
{
    record.Clear();
    EXPECT_EQ(record.GetLong(1), QM_BLANK_LONG);
    EXPECT_EQ(record.GetNumber(2), -1e30);
    // A logical field has no blank value of its own; blank and false cannot be told apart through
    // GetBoolean().
    EXPECT_FALSE(record.GetBoolean(3));
    QmDate date;
    // Starts from a real date, so that the blank digits below can come only from GetDate()
    // overwriting it.
    date.GetTimestamp().SetDigits("20200101000000000");
    record.GetDate(4, date);
    EXPECT_STREQ(date.GetTimestamp().GetDigits(), QM_BLANK_TIMESTAMP_DIGITS);
}

TEST_F(TXDRecMixed, TooLongATextLeavesTheFieldBlankAndALineBreakLeavesItAsItWas)
{
    record.Clear();
    record.PutAlpha(0, "abc");
    // The field is blanked before the length is refused: the old "abc" is gone afterwards, and the
    // caller cannot count on the former value after this exception.
    EXPECT_EQ(MessageOf([&] { record.PutAlpha(0, "abcdef"); }),
              "String \"abcdef\" of length 6 too large in PutAlpha() of TXDRec; max length 5");
    EXPECT_TRUE(record.GetIsBlank(0));
    record.PutAlpha(0, "abc");
    // The check for line breaks comes before the field is touched, so here "abc" survives the
    // refusal. A break inside a field would split the line in two for a reader that goes by line
    // ends.
    for (const char* text : {"a\rb", "a\nb"})
        EXPECT_EQ(MessageOf([&] { record.PutAlpha(0, text); }),
                  "TXD files do not support embedded returns in ALPHA fields");
    EXPECT_EQ(AlphaOf(record, 0), "abc");
}

TEST_F(TXDRecMixed, GetAlphaNeedsRoomForTheWholeField)
{
    record.Clear();
    char buffer[5];
    // A buffer of 5 is refused for a 5-byte field because the terminator needs a sixth byte. The
    // rule goes by the field's width: it holds although the field is blank and trimming would
    // leave nothing to copy.
    EXPECT_EQ(MessageOf([&] { record.GetAlpha(0, buffer, sizeof buffer, true); }),
              "Buffer 5 too small in GetAlpha() of TXDRec; need buffer length of 6");
    record.PutAlpha(0, "ab");
    EXPECT_EQ(AlphaOf(record, 0, false), "ab   ");
    EXPECT_EQ(AlphaOf(record, 0, true), "ab");
}

TEST_F(TXDRecMixed, FieldNumbersAreCheckedAgainstTheFieldList)
{
    // Five fields are numbered 0 to 4, so 5 is the first number outside. The exception comes from
    // the list's vector, not from the record class.
    QmException e = Caught([&] { record.PutLong(5, 1); });
    EXPECT_STREQ(e.GetMessageText(), "Index 5 out of range; array is from 0 to 4");
    EXPECT_STREQ(e.GetSourceClass(), "QmVector");
}

TEST_F(TXDRecMixed, WholeRecordTextsFollowTheRangeRule)
{
    record.Clear();
    const char* in[] = {"ab", "7", "1.50", "0", "20000101"};
    // Two zeros stand for the whole record: the last text, in[4], is read back from field 4 below.
    record.PutAllFields(in, 0, 0);
    // Sixteen bytes hold the widest field, 10, and its terminator. The vectors are not resized
    // after their addresses go into out, so the pointers stay valid.
    std::vector<std::vector<char>> storage(5, std::vector<char>(16));
    char* out[5];
    for (int i = 0; i < 5; ++i)
        out[i] = storage[i].data();
    // Texts land in out at the index of their field. The range 2 and 3 adds up to 5, just the
    // number of fields, and is accepted; 3 and 3 adds up to 6 and is refused.
    record.GetAllFields(out, 2, 3, 16);
    EXPECT_STREQ(out[3], "0");
    EXPECT_STREQ(out[4], "20000101");
    QmException e = Caught([&] { record.GetAllFields(out, 3, 3, 16); });
    EXPECT_STREQ(e.GetMessageText(), "Attempt to GetFields past end of record");
    EXPECT_STREQ(e.GetSourceClass(), "QmFileRecord");
    EXPECT_EQ(MessageOf([&] { record.PutAllFields(in, 6, 0); }),
              "Attempt to PutFields past end of record");
}

TEST(TXDRec, TheEndOfLineBytesFollowTheType)
{
    auto fields = MakeFields({{"A", 'A', 2, 0}});
    // The length is given explicitly because the literal starts with zero bytes and would
    // otherwise make an empty string. The line length passed in grows with the type: 2 + 1 for a
    // single byte, 2 + 2 for CR LF.
    EXPECT_EQ(LineOf(TXDRec(fields.get(), nullptr, 3, TXD_EOL_CR)), std::string("\0\0\r", 3));
    EXPECT_EQ(LineOf(TXDRec(fields.get(), nullptr, 3, TXD_EOL_LF)), std::string("\0\0\n", 3));
    EXPECT_EQ(LineOf(TXDRec(fields.get(), nullptr, 4, TXD_EOL_CRLF)), std::string("\0\0\r\n", 4));
    // A type that is none of the three is refused by the constructor, so no record with an
    // undefined line end comes into being.
    for (QmShort type : {0, 4, -1})
        EXPECT_EQ(MessageOf([&] { TXDRec(fields.get(), nullptr, 4, type); }), "Invalid EOL flag");
}

TEST(TXDRec, LongDigitRunsSaturateAsTheCLibraryReadsThem)
{
    // Both fields cover the same 31 bytes, so a single PutAlpha() feeds the unsigned and the
    // signed reading.
    auto fields = MakeFields({{"W", 'W', 31, 0}, {"I", 'I', 31, 0}});
    TXDRec record(fields.get(), nullptr, 33, TXD_EOL_CRLF);
    RandomPick pick(64);
    for (int i = 0; i < 2000; ++i) {
        // Up to two blanks, one sign character and up to 25 digits: more than a 64-bit value can
        // hold, yet at most 28 characters, which fits the field.
        std::string text = std::string(static_cast<std::size_t>(pick(0, 2)), ' ') +
                           "+- "[pick(0, 2)] + pick.Bytes(pick(0, 25), '0', '9');
        // The first four rounds use the limits of a signed 64-bit number and the values one beyond
        // them, which random digits would hardly ever hit.
        if (i < 4)
            text = std::vector<std::string>{"9223372036854775807", "9223372036854775808",
                                            "-9223372036854775808", "-9223372036854775809"}[i];
        text.resize(std::min<std::size_t>(text.size(), 31));
        record.PutAlpha(0, text.c_str());
        // strtoll() is the reference: it stops at the 64-bit limits, so "9223372036854775808"
        // gives 9223372036854775807. The unsigned getter then keeps the low bits of that value,
        // while the signed one clamps it to its own range.
        const long long value = std::strtoll(text.c_str(), nullptr, 10);
        EXPECT_EQ(record.GetUnsignedLong(0), static_cast<QmULong>(value)) << text;
        // Blanks alone read as the blank value in GetLong(), where strtoll() would say 0. A lone
        // "+" is not blank and reads as 0. The lower clamp equals the blank value, so a number far
        // below the range reads like a blank field.
        const bool bBlank = text.find_first_not_of(' ') == std::string::npos;
        EXPECT_EQ(record.GetLong(1),
                  bBlank ? QM_BLANK_LONG : std::clamp<long long>(value, QM_BLANK_LONG, 2147483647))
            << text;
    }
}

TEST(TXDRec, BooleansAreFalseOnlyForZeroOrBlank)
{
    auto fields = MakeFields({{"B", 'L', 1, 0}});
    TXDRec record(fields.get(), nullptr, 3, TXD_EOL_CRLF);
    const struct {
        const char* text;
        // Any of the tested characters but "0" counts as true, even "x". The empty text leaves the
        // field blank, which reads as false.
        bool value;
    } cases[] = {{"1", true}, {"Y", true}, {"x", true}, {"0", false}, {"", false}};
    for (const auto& c : cases) {
        record.PutAlpha(0, c.text);
        EXPECT_EQ(record.GetBoolean(0), c.value) << c.text;
    }
}

TEST(TXDRec, IntegersReadAsTheCLibraryReadsThem)
{
    auto fields =
        MakeFields({{"I", 'I', 12, 0}, {"S", 'S', 6, 12}, {"U", 'U', 6, 18}, {"W", 'W', 11, 24}});
    TXDRec record(fields.get(), nullptr, 37, TXD_EOL_CRLF);
    record.Clear();
    // The signed short has a blank value, its lowest number. The unsigned types have none and give
    // 0, the same as a stored zero.
    EXPECT_EQ(record.GetShort(1), -32768);
    EXPECT_EQ(record.GetUnsignedShort(2), 0);
    EXPECT_EQ(record.GetUnsignedLong(3), 0u);
    const struct {
        const char* text;
        // Leading blanks and a plus sign are skipped, reading stops at the first character that is
        // no digit ("+12abc" gives 12), and no digits at all give 0. Values outside the range stop
        // at its limits.
        QmLong value;
    } cases[] = {{"42", 42},
                 {"  -7", -7},
                 {"+12abc", 12},
                 {"abc", 0},
                 {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1}};
    for (const auto& c : cases) {
        record.PutAlpha(0, c.text);
        EXPECT_EQ(record.GetLong(0), c.value) << c.text;
    }
    record.PutShort(1, -123);
    record.PutUnsignedShort(2, 65535);
    // 4000000000 - 4294967296 = -294967296, the signed number with the same 32 bits. Its ten
    // characters fit the 11-byte field.
    record.PutUnsignedLong(3, 4000000000u);
    EXPECT_EQ(record.GetShort(1), -123);
    EXPECT_EQ(record.GetUnsignedShort(2), 65535);
    // Stored as its signed reading, as files of this kind hold it; both forms read back.
    EXPECT_EQ(AlphaOf(record, 3), "-294967296");
    EXPECT_EQ(record.GetUnsignedLong(3), 4000000000u);
    // The unsigned spelling is accepted as well: reading goes through a wider type and keeps the
    // low 32 bits, so both texts give one value.
    record.PutAlpha(3, "4000000000");
    EXPECT_EQ(record.GetUnsignedLong(3), 4000000000u);
}

// Integers are stored as the C library's "%d" and "%ld" write them: random values and the
// limits of each width, the too-wide ones refused with the same text.
TEST(TXDRec, IntegersAreWrittenAsTheCLibraryWritesThem)
{
    // Each width just holds the longest text of its type: "-2147483648" has 11 characters,
    // "-32768" has 6 and "65535" has 5. Narrower fields would refuse the limits tested below.
    auto fields =
        MakeFields({{"I", 'I', 11, 0}, {"S", 'S', 6, 11}, {"U", 'U', 5, 17}, {"W", 'W', 11, 22}});
    TXDRec record(fields.get(), nullptr, 35, TXD_EOL_CRLF);
    auto printed = [](const char* format, long value) {
        char text[32];
        std::snprintf(text, sizeof text, format, value);
        return std::string(text);
    };
    RandomPick pick(5);
    std::vector<QmLong> values = {
        0, 1, -1, 9, 10, -10, 32767, -32768, 65535, 2147483647, -2147483647 - 1};
    // The random shift spreads the values over all magnitudes. Unshifted, nearly all picks would
    // have nine or ten digits and short texts would go untested.
    for (int i = 0; i < 200; ++i)
        values.push_back(pick(-2147483647 - 1, 2147483647) >> pick(0, 31));
    for (QmLong v : values) {
        record.PutLong(0, v);
        EXPECT_EQ(AlphaOf(record, 0), printed("%ld", v)) << v;
        // The casts wrap the value to 16 bits: 65535 is stored as "-1" in the signed field and as
        // "65535" in the unsigned one.
        record.PutShort(1, static_cast<QmShort>(v));
        EXPECT_EQ(AlphaOf(record, 1), printed("%ld", static_cast<QmShort>(v))) << v;
        record.PutUnsignedShort(2, static_cast<QmUShort>(v));
        EXPECT_EQ(AlphaOf(record, 2), printed("%ld", static_cast<QmUShort>(v))) << v;
        // The expected text is that of the signed v, since an unsigned long is stored by its
        // signed reading: for -1 the value put is 4294967295 and the field holds "-1".
        record.PutUnsignedLong(3, static_cast<QmULong>(v));
        EXPECT_EQ(AlphaOf(record, 3), printed("%ld", v)) << v;
    }
    // The message names PutAlpha() although PutLong() was called, and counts the sign: ten digits
    // and a minus make 11.
    auto narrow = MakeFields({{"I", 'I', 3, 0}});
    TXDRec small(narrow.get(), nullptr, 5, TXD_EOL_CRLF);
    EXPECT_EQ(
        MessageOf([&] { small.PutLong(0, -2147483647 - 1); }),
        "String \"-2147483648\" of length 11 too large in PutAlpha() of TXDRec; max length 3");
}

TEST(TXDRec, NumbersUseThePointWhateverTheLocale)
{
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    // Copied into a string because a later setlocale() call may overwrite the text its result
    // points to.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    bool bComma = false;
    for (const char* name : locales) {
        // setlocale() returns null for a locale that is not installed and then changes nothing.
        // One that is installed but has no decimal comma would prove nothing, so the search goes
        // on.
        if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',') {
            bComma = true;
            break;
        }
    }
    auto fields = MakeFields({{"N", 'N', 10, 0, 3}});
    TXDRec record(fields.get(), nullptr, 12, TXD_EOL_CRLF);
    record.PutNumber(0, -2.5);
    const std::string text = AlphaOf(record, 0);
    record.PutAlpha(0, "1234.125");
    const double value = record.GetNumber(0);
    // The locale belongs to the whole process. It is put back before the checks, which therefore
    // work on values taken while the comma was in force.
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(text, "-2.500");
    EXPECT_DOUBLE_EQ(value, 1234.125);
    // The checks above have already run, so a wrong result still fails the test; the skip just
    // tells that no comma was involved.
    if (!bComma)
        GTEST_SKIP() << "no locale with a decimal comma installed; checked in the C locale only";
}

TEST(TXDRec, NumbersTooWideForTheFieldAreRefused)
{
    auto fields = MakeFields({{"N", 'N', 6, 0, 2}});
    TXDRec record(fields.get(), nullptr, 8, TXD_EOL_CRLF);
    // Rounded to two decimals this is "999.99", which fills the six bytes exactly. 1000.5 needs
    // the seven characters of "1000.50" and is refused rather than cut.
    record.PutNumber(0, 999.994);
    EXPECT_EQ(AlphaOf(record, 0), "999.99");
    EXPECT_EQ(MessageOf([&] { record.PutNumber(0, 1000.5); }),
              "String \"1000.50\" of length 7 too large in PutAlpha() of TXDRec; max length 6");
}

TEST(TXDRec, TimesAndTimestampsAreCutToTheirField)
{
    // T6 holds HHMMSS, @8 the date only; what is cut reads back as zeros.
    auto fields = MakeFields({{"T", 'T', 6, 0},
                              {"S", '@', 8, 6},
                              {"T9", 'T', 9, 14},
                              {"S17", '@', 17, 23},
                              {"Next", 'A', 2, 40}});
    TXDRec record(fields.get(), nullptr, 44, TXD_EOL_CRLF);
    record.Clear();
    // A marker right behind the 17-byte timestamp: a put that wrote one byte too many would spoil
    // it.
    record.PutAlpha(4, "zz");
    QmTime time;
    time.GetTimestamp().SetDigits("00010101134512789");
    QmTimestamp stamp;
    stamp.SetDigits("20240229134512789");
    // T6 takes 134512 of 134512789. Dates and times are shortened without an exception, unlike
    // texts and numbers.
    record.PutTime(0, time);
    record.PutTimestamp(1, stamp);
    record.PutTime(2, time);
    record.PutTimestamp(3, stamp);
    EXPECT_EQ(LineOf(record), "13451220240229134512789"
                              "20240229134512789zz\r\n");

    QmTime back;
    record.GetTime(0, back);
    // The milliseconds were never stored and come back as 000; the date part is 00010101, as in
    // the value that was put.
    EXPECT_STREQ(back.GetTimestamp().GetDigits(), "00010101134512000");
    record.GetTime(2, back);
    EXPECT_STREQ(back.GetTimestamp().GetDigits(), "00010101134512789");
    QmTimestamp backStamp;
    record.GetTimestamp(1, backStamp);
    EXPECT_STREQ(backStamp.GetDigits(), "20240229000000000");
    record.GetTimestamp(3, backStamp);
    EXPECT_STREQ(backStamp.GetDigits(), "20240229134512789");
    record.PutBlank(2);
    // back still holds the time read before, so the blank digits show that a blank field
    // overwrites the target.
    record.GetTime(2, back);
    EXPECT_STREQ(back.GetTimestamp().GetDigits(), QM_BLANK_TIMESTAMP_DIGITS);
}

TEST(TXDRec, AFieldPastTheEndOfALineIsCutAtItsRecordBytes)
{
    // The structure's fields reach byte 12, but the line holds 6 record bytes.
    auto fields =
        MakeFields({{"A", 'A', 4, 0}, {"B", 'A', 4, 4}, {"C", 'I', 4, 8}, {"T", 'T', 9, 3}});
    // 8 less the two bytes of CR LF leaves bytes 0 to 5. B keeps two of its four bytes, C none,
    // and T the three from byte 3 on.
    TXDRec record(fields.get(), nullptr, 8, TXD_EOL_CRLF);
    record.Clear();
    record.PutAlpha(1, "xy");
    // Bytes of the field beyond the line read as blanks. Without the cut the CR and LF would turn
    // up in the value.
    EXPECT_EQ(AlphaOf(record, 1, false), "xy  ");
    EXPECT_EQ(MessageOf([&] { record.PutAlpha(1, "xyz"); }),
              "String \"xyz\" of length 3 too large in PutAlpha() of TXDRec; max length 2");
    EXPECT_TRUE(record.GetIsBlank(2));
    EXPECT_EQ(record.GetLong(2), QM_BLANK_LONG);
    // No room is left for C, so even one digit is refused, with 0 as the length allowed.
    EXPECT_EQ(MessageOf([&] { record.PutLong(2, 5); }),
              "String \"5\" of length 1 too large in PutAlpha() of TXDRec; max length 0");
    QmTime time;
    time.GetTimestamp().SetDigits("00010101134512789");
    record.PutTime(3, time);
    // T starts at byte 3 and overlaps B: its first three digits, 134, fill bytes 3 to 5 and the
    // rest is dropped before the line end.
    EXPECT_EQ(LineOf(record), "   134\r\n");
    // C lies wholly behind the record bytes, where the line end stands. Blanking it has to leave
    // CR and LF untouched.
    record.PutBlank(2);
    EXPECT_EQ(LineOf(record).substr(6), "\r\n");
}

TEST(TXDRec, BinaryValuesAreRefused)
{
    // A list with a 'Y' field can be built and used for a record; the refusal comes when the field
    // is read or written.
    auto fields = MakeFields({{"Y", 'Y', 4, 0}});
    TXDRec record(fields.get(), nullptr, 6, TXD_EOL_CRLF);
    char bytes[4] = {};
    EXPECT_EQ(MessageOf([&] { record.PutBinary(0, bytes); }),
              "TXDFiles do not support BINARY fields");
    EXPECT_EQ(MessageOf([&] { record.GetBinary(0, bytes); }),
              "TXDFiles do not support BINARY fields");
}

TEST(TXDRec, RawRecordsLeaveTheEndOfLineBytesAlone)
{
    auto fields = MakeFields({{"A", 'A', 4, 0}});
    TXDRec record(fields.get(), nullptr, 5, TXD_EOL_LF);
    // The raw image ends in CR while the record was made for LF. The four record bytes are taken
    // over, the record's own line end stays.
    record.SetRawRecord("wxyz\r");
    EXPECT_EQ(LineOf(record), "wxyz\n");
    char image[5] = {};
    record.GetRawRecord(image);
    EXPECT_EQ(std::string(image, 4), "wxyz");
    // Clone() returns a plain pointer that the caller has to delete.
    TXDRec* copy = record.Clone();
    EXPECT_EQ(LineOf(*copy), "wxyz\n");
    delete copy;
}

TEST(TXDRec, APasswordScramblesTheWholeLineOnItsWay)
{
    auto fields = MakeFields({{"A", 'A', 10, 0}});
    TXDRec record(fields.get(), nullptr, 12, TXD_EOL_CRLF);
    record.Clear();
    record.PutAlpha(0, "secret");
    QmBlob stream;
    record.WriteRecord(stream, "pw");
    // Writing leaves the record itself readable: the scrambled bytes go to the stream alone.
    EXPECT_EQ(LineOf(record), "secret    \r\n");
    const std::string written(stream.GetData(), stream.GetSize());
    ASSERT_EQ(written.size(), 12u);
    EXPECT_EQ(written.find("secret"), std::string::npos);
    // The line end is scrambled along with the fields, so such a line cannot be found by looking
    // for CR LF; its length alone marks where it stops.
    EXPECT_NE(written.substr(10), "\r\n");

    TXDRec back(fields.get(), nullptr, 12, TXD_EOL_CRLF);
    stream.Seek(0, 0);
    back.ReadRecord(stream, "pw");
    EXPECT_EQ(LineOf(back), "secret    \r\n");
    stream.Seek(0, 0);
    // Without a password the bytes are taken as they stand, line end included, and nothing reports
    // that they are scrambled.
    back.ReadRecord(stream, nullptr);
    EXPECT_EQ(LineOf(back), written);
}

TEST(TXDRec, LinesLongerThanOneScramblePieceRoundTrip)
{
    // One byte more than 32768, so a last stretch of a single byte has to come back right too.
    const QmLong length = 32769;
    std::vector<char> line(length);
    for (QmLong i = 0; i < length; ++i)
        line[i] = static_cast<char>('a' + i % 26);
    std::vector<char> scrambled = line;
    TXDRec::ScrambleLine(scrambled.data(), length, "key");
    EXPECT_NE(scrambled, line);
    // Both functions work in place and need the same length and key; the untouched copy in line is
    // what the result is measured against.
    TXDRec::UnscrambleLine(scrambled.data(), length, "key");
    EXPECT_EQ(scrambled, line);
    EXPECT_EQ(MessageOf([&] { TXDRec::ScrambleLine(scrambled.data(), length, ""); }),
              "Invalid (empty) key");
}

// A40 BLOB field over a BLOB file in a temporary directory.
class TXDRecBlob : public ::testing::Test {
protected:
    // Declared first and so destroyed last, after the BLOB file in it has been closed.
    TestDir dir;
    std::unique_ptr<QmFieldList> fields = MakeFields({{"Note", 'B', 40, 0}, {"Tail", 'A', 2, 40}});
    QmBlobFile blobs{dir.File("data.txd").c_str(), QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE};
    TXDRec record{fields.get(), &blobs, 44, TXD_EOL_CRLF};

    // A new record holds zero bytes, which do not count as blank.
    void SetUp() override { record.Clear(); }
    std::string BlobOf(QmUShort field)
    {
        QmBlob blob;
        record.GetBLOB(field, blob);
        return std::string(blob.GetData(), blob.GetSize());
    }
};

TEST_F(TXDRecBlob, AShortPrintableTextStaysInTheLine)
{
    QmBlob blob("hello", 5);
    record.PutBLOB(0, &blob);
    // A BLOB field starts with an eight-character number, left-justified, followed by 32
    // characters of text. Number 0 means that the value stands in the line itself.
    EXPECT_EQ(LineOf(record).substr(0, 13), "0       hello");
    EXPECT_EQ(record.GetBLOBIndex(0), 0);
    // Five bytes went in and six come back: a value kept in the line is returned with a zero byte
    // at its end.
    EXPECT_EQ(BlobOf(0), std::string("hello\0", 6));
}

TEST_F(TXDRecBlob, LongOrUnprintableValuesGoToTheBlobFile)
{
    // 32 characters would just fill the text part of the field, yet already go to the BLOB file.
    const std::string longText(32, 'x');
    const std::string withNul("ab\0cd", 5);
    for (const std::string& value : {longText, withNul}) {
        QmBlob blob(value.data(), static_cast<QmULong>(value.size()));
        record.PutBLOB(0, &blob);
        const QmLong id = record.GetBLOBIndex(0);
        EXPECT_GT(id, 0);
        // The line shows the start of the value up to its first zero byte, at most 32 characters:
        // all of longText, but just "ab" of the second value.
        const std::string shown = value.substr(0, std::min<size_t>(value.find('\0'), 32));
        char idText[16];
        std::snprintf(idText, sizeof idText, "%-8ld", static_cast<long>(id));
        EXPECT_EQ(AlphaOf(record, 0), std::string(idText) + shown);
        // A value from the BLOB file comes back byte for byte, without an added zero.
        EXPECT_EQ(BlobOf(0), value);
    }
}

TEST_F(TXDRecBlob, CopyingAShortValueKeepsIt)
{
    QmBlob blob("note", 4);
    record.PutBLOB(0, &blob);
    TXDRec copy(fields.get(), &blobs, 44, TXD_EOL_CRLF);
    copy.Clear();
    copy.LoadFieldsFrom(record);
    QmBlob first;
    QmBlob second;
    record.GetBLOB(0, first);
    copy.GetBLOB(0, second);
    // Compared with what the source record returns, not with "note", because reading a value from
    // the line adds a zero byte.
    EXPECT_EQ(std::string(second.GetData(), second.GetSize()),
              std::string(first.GetData(), first.GetSize()));
}

TEST_F(TXDRecBlob, AnEmptyValueBlanksTheFieldAndNoBlobFileIsRefused)
{
    QmBlob blob("x", 1);
    record.PutBLOB(0, &blob);
    QmBlob empty;
    // The field holds "x" before this, so the blank found next is the work of the empty value.
    record.PutBLOB(0, &empty);
    EXPECT_TRUE(record.GetIsBlank(0));
    EXPECT_EQ(BlobOf(0), "");
    TXDRec bare(fields.get(), nullptr, 44, TXD_EOL_CRLF);
    // Refused even though "x" would fit in the line: a record needs its BLOB file for any access
    // to such a field, reading included.
    EXPECT_EQ(MessageOf([&] { bare.PutBLOB(0, &blob); }), "No BLOB file pointer available.");
    EXPECT_EQ(MessageOf([&] {
                  QmBlob out;
                  bare.GetBLOB(0, out);
              }),
              "No BLOB file pointer available.");
}

}  // namespace
