/*
 * Pins the constants that describe field types: the table of twelve types, the mapping from type
 * letters to constant names, and the values that stand for blank. The table is compared row by row
 * with a local copy, so a change in its order fails as surely as a change in its content.
 */
#include "records/QmFieldType.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "records/QmTimestamp.h"
#include "support/QmCaught.h"

namespace {

TEST(QmFieldType, TheTableHoldsTheTwelveTypesInItsOrder)
{
    struct Row {
        char letter;
        const char* name;
        bool numeric;
        double minimum;
        double maximum;
        bool secondFlag;
        const char* constant;
    };
    // For 'D', 'T' and '@' the equal limits match the digit counts of the stored text: 8 for the
    // date plus 9 for the time make 17. The minimum of 'N' is the smallest positive normal double,
    // not the most negative number.
    const Row rows[QM_FIELD_TYPE_COUNT] = {
        {'A', "Alpha", false, 0, 255, true, "QM_ALPHA_FLD"},
        {'Y', "Binary", false, 0, 255, true, "QM_BINARY_FLD"},
        {'I', "Long", true, -2147483648.0, 2147483647.0, true, "QM_LONG_FLD"},
        {'S', "Short", true, -32768, 32767, true, "QM_SHORT_FLD"},
        {'U', "Unsigned Short", true, 0, 65535, true, "QM_USHORT_FLD"},
        {'W', "Unsigned Long", true, 0, 4294967295.0, true, "QM_ULONG_FLD"},
        {'N', "Number", true, 2.2250738585072014e-308, 1.7976931348623157e+308, true,
         "QM_NUMBER_FLD"},
        {'D', "Date", false, 8, 8, true, "QM_DATE_FLD"},
        {'T', "Time", false, 9, 9, true, "QM_TIME_FLD"},
        {'@', "Timestamp", false, 17, 17, true, "QM_STAMP_FLD"},
        {'L', "Boolean", true, 0, 1, false, "QM_BOOLEAN_FLD"},
        {'B', "Blob", false, 0, 4294967295.0, true, "QM_BLOB_FLD"},
    };
    const QmFieldType* table = theFieldTypeTable();
    // Repeated calls must return the same table, so pointers into it can be compared.
    ASSERT_EQ(table, theFieldTypeTable());
    for (int i = 0; i < QM_FIELD_TYPE_COUNT; ++i) {
        const QmFieldType& type = table[i];
        EXPECT_EQ(type.GetType(), rows[i].letter) << i;
        EXPECT_STREQ(type.GetName().GetCString(), rows[i].name);
        EXPECT_EQ(type.GetIsNumeric(), rows[i].numeric) << rows[i].name;
        EXPECT_EQ(type.GetMinimum(), rows[i].minimum) << rows[i].name;
        EXPECT_EQ(type.GetMaximum(), rows[i].maximum) << rows[i].name;
        EXPECT_EQ(type.GetSecondFlag(), rows[i].secondFlag) << rows[i].name;
        EXPECT_STREQ(QmFieldType::GetTypeCString(rows[i].letter), rows[i].constant);
    }
}

TEST(QmFieldType, TypeNamesOfLetters)
{
    // '$' has a constant name although the table has no row for it.
    EXPECT_STREQ(QmFieldType::GetTypeCString('$'), "QM_CURRENCY_FLD");
    EXPECT_STREQ(QmFieldType::GetTypeCString('@'), "QM_STAMP_FLD");
    // Lower-case letters are refused, so the lookup is case-sensitive, and '%' is the character
    // directly after the valid '$'.
    for (char c : {'a', '\x7f', '%', 'n'}) {
        const QmException e = Caught([&] { QmFieldType::GetTypeCString(c); });
        EXPECT_EQ(std::string(e.GetMessageText()),
                  std::string("The character, '") + c + "', is not a valid field type.");
        EXPECT_STREQ(e.GetSourceClass(), "QmField");
        EXPECT_STREQ(e.GetCallpath(), "GetTypeCString() of QmField");
    }
}

TEST(QmFieldType, BlankValues)
{
    std::uint64_t bits;
    // Copying the bytes compares the exact bit pattern, which a comparison of doubles would not
    // show directly.
    std::memcpy(&bits, &QM_BLANK_NUMBER, sizeof bits);
    EXPECT_EQ(bits, 0xC6293E5939A08CEAull);
    // The blank long and short equal the lowest values of their types, and the unsigned blanks are
    // 0, so all of these lie inside the ranges in the table above.
    EXPECT_EQ(static_cast<QmULong>(QM_BLANK_LONG), 0x80000000u);
    EXPECT_EQ(QM_BLANK_SHORT, -32768);
    EXPECT_EQ(QM_BLANK_USHORT, 0);
    EXPECT_EQ(QM_BLANK_ULONG, 0u);
    EXPECT_FALSE(QM_BLANK_BOOLEAN);
    // A time is kept in a full timestamp, so the date digits are skipped to reach its nine time
    // digits.
    EXPECT_STREQ(QmTime().GetTimestamp().GetDigits() + QM_DATE_DIGITS, "000000000");
    EXPECT_STREQ(QmTimestamp().GetDigits(), "00010101000000000");
}

}  // namespace
