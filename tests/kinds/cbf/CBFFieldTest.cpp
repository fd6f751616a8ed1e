// CBF fields in their structure-file sections: the digit types, the bit and divisor keys, and
// what a mapped field leaves out.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CBFTestSupport.h"
#include "foundation/QmIniSection.h"
#include "kinds/cbf/CBFField.h"
#include "support/QmCaught.h"

namespace {

const auto* const kStartUp = ::testing::AddGlobalTestEnvironment(new cbftest::LibraryStartUp);

QmIniSection Section(std::initializer_list<const char*> lines)
{
    QmIniSection section("Field1");
    for (const char* line : lines)
        section.AddLine(line);
    return section;
}

// Tells a missing key from an empty one: a plain GetString would give "" for both.
std::string Value(QmIniSection& section, const char* key)
{
    return section.FindKey(key) < 0 ? "(none)" : section.GetString(key, "");
}

TEST(CBFField, TheTypeKeyMayHoldADigit)
{
    // Digits 0 and 1 both mean 'S', 2 means 'U' and 3 means 'N'. Other text gives its first
    // character, so "Alpha" becomes 'A' and 4, which has no meaning of its own, stays '4'.
    const std::pair<const char*, char> cases[] = {
        {"0", 'S'}, {"1", 'S'}, {"2", 'U'}, {"3", 'N'}, {"Alpha", 'A'}, {"W", 'W'}, {"4", '4'}};
    for (const auto& [text, type] : cases) {
        QmIniSection section = Section({"FieldName=F"});
        section.SetString("Type", text);
        CBFField field;
        field.Read(0, section, nullptr);
        EXPECT_EQ(field.GetType(), type) << text;
    }
}

TEST(CBFField, BitsAndDivisorAreReadAndWrittenBack)
{
    QmIniSection section = Section({"FieldName=Count", "Type=1", "Length=2", "ByteOffset=6",
                                    "StartingBit=13", "NumberOfBits=4", "Divisor=-100"});
    CBFField field;
    // The field number comes from the caller, not from the section's name, which is "Field1" here.
    field.Read(3, section, nullptr);
    EXPECT_EQ(field.GetStartingBit(), 13);
    EXPECT_EQ(field.GetNumberOfBits(), 4);
    EXPECT_EQ(field.GetDivisor(), -100);
    EXPECT_EQ(field.GetByteOffset(), 6);

    QmIniSection out("Field4");
    field.Write(out, nullptr);
    // Read as 1 but written as 0: both stand for 'S', and writing uses just one of them.
    EXPECT_EQ(Value(out, "Type"), "0");
    EXPECT_EQ(Value(out, "StartingBit"), "13");
    EXPECT_EQ(Value(out, "NumberOfBits"), "4");
    EXPECT_EQ(Value(out, "Divisor"), "-100");
    // A fresh field reads the written section, so nothing can be left over from the first one.
    CBFField again;
    again.Read(3, out, nullptr);
    EXPECT_EQ(again.GetType(), 'S');
    EXPECT_EQ(again.GetStartingBit(), 13);
    EXPECT_EQ(again.GetDivisor(), -100);
}

TEST(CBFField, TypesAreWrittenAsDigitsOrLetters)
{
    // The reverse of reading: 'S', 'U' and 'N' turn into digits, and the other letters here are
    // written as they are.
    const std::pair<char, const char*> cases[] = {{'A', "A"}, {'S', "0"}, {'U', "2"},
                                                  {'N', "3"}, {'Y', "Y"}, {'W', "W"}};
    for (const auto& [type, text] : cases) {
        CBFField field;
        field.SetName("F");
        field.SetType(type);
        QmIniSection out("Field1");
        field.Write(out, nullptr);
        EXPECT_EQ(Value(out, "Type"), text) << type;
    }
}

TEST(CBFField, BitsOutsideSixteenBitsAreRefused)
{
    // 65537 is 65536 + 1 and would turn into a plausible 1 if cut to 16 bits. It has to be refused
    // before it is narrowed.
    QmIniSection section = Section({"FieldName=F", "Type=2", "StartingBit=65537"});
    CBFField field;
    const QmException e = Caught([&] { field.Read(0, section, nullptr); });
    EXPECT_STREQ(e.GetMessageText(), "Field 0 has StartingBit 65537, which is out of range");
    EXPECT_STREQ(e.GetSourceClass(), "CBFField");
}

TEST(CBFField, AMappedFieldWritesNoKindKeys)
{
    CBFField field;
    field.SetName("Alias");
    field.SetType('U');
    // Set on purpose, so that its absence from the section shows it was left out and not merely
    // zero.
    field.SetStartingBit(3);
    field.SetMappedFieldName("Count");
    QmIniSection out("Field2");
    field.Write(out, nullptr);
    // Two lines in all, MappedTo among them, leave no room for the bit and divisor keys.
    EXPECT_EQ(out.GetNumLines(), 2);
    EXPECT_EQ(Value(out, "MappedTo"), "Count");
    EXPECT_EQ(Value(out, "StartingBit"), "(none)");
}

TEST(CBFField, CopiesKeepTheKindMembersAndAPlainFieldBringsNone)
{
    CBFField field;
    field.SetName("F");
    field.SetAttributes(2, 'U', 2, 0, -1);
    // Three different values, so a copy that mixed up two members would be noticed.
    field.SetStartingBit(5);
    field.SetNumberOfBits(7);
    field.SetDivisor(10);
    // Clone hands ownership to the caller.
    std::unique_ptr<CBFField> clone(field.Clone());
    EXPECT_EQ(clone->GetStartingBit(), 5);
    EXPECT_EQ(clone->GetNumberOfBits(), 7);
    EXPECT_EQ(clone->GetDivisor(), 10);
    EXPECT_STREQ(clone->GetName(), "F");

    QmField plain;
    plain.SetName("P");
    plain.SetAttributes(1, 'S', 2, 0, -1);
    // A plain field has no bits or divisor to pass on, so the conversion must set them to 0 while
    // name and type come across.
    CBFField made(plain);
    EXPECT_STREQ(made.GetName(), "P");
    EXPECT_EQ(made.GetType(), 'S');
    EXPECT_EQ(made.GetStartingBit(), 0);
    EXPECT_EQ(made.GetNumberOfBits(), 0);
    EXPECT_EQ(made.GetDivisor(), 0);
}

}  // namespace
