/*
 * Checks QmField by reading it from INI sections, looking at its getters, and writing it to
 * another section whose lines or values are compared. Section() builds the input and Lines()
 * flattens the output, so comparisons made through Lines() cover the order of the keys as well as
 * their values. Other cases fill fields through setters and look at copies, ignored arguments and
 * how long a format stays usable. The fixture holds a LibraryScope around its test bodies, while
 * the last case runs without it because it expects the format library and the flag type registry
 * to be absent.
 */
#include "records/QmField.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/QmIniLine.h"
#include "foundation/QmIniSection.h"
#include "records/MemoryRecord.h"
#include "records/QmFlagType.h"
#include "records/QmFormat.h"
#include "records/QmFormatLib.h"
#include "records/QmNumberFilter.h"
#include "records/QmTimestampFilter.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

// The name is "Field1" whatever field number the caller uses. Read() takes the number from its
// argument, not from this name: the first test reads number 4 from such a section and gets 4 back.
QmIniSection Section(const std::vector<std::string>& lines)
{
    QmIniSection section("Field1");
    for (const std::string& line : lines)
        section.AddLine(line.c_str());
    return section;
}

// The section's lines as "key=value" texts, in order.
std::vector<std::string> Lines(QmIniSection& section)
{
    std::vector<std::string> lines;
    for (QmLong i = 0; i < section.GetNumLines(); ++i) {
        QmIniLine* line = section.GetLine(i);
        // The key is wrapped in a std::string first because adding "=" to a plain character
        // pointer would not concatenate.
        lines.push_back(std::string(line->GetKey()) + "=" + line->GetValue());
    }
    return lines;
}

class FieldTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so this member is constructed before
    // the test body starts and destroyed after it ends.
    LibraryScope library;
};

TEST_F(FieldTest, ReadsAndWritesItsSection)
{
    // The input mixes spellings on purpose: "Alpha" is read as type 'A' and "yes" as true. The
    // written section further down has the short forms "Type=A" and "ReadOnly=true".
    QmIniSection section =
        Section({"FieldName=Sex", "Type=Alpha", "Length=1", "Hidden=true", "ReadOnly=yes",
                 "Flags=64", "ByteOffset=12", "Description=Sex code", "Category=2", "Index=3",
                 "UserDefined=u", "Precision=1"});
    QmField field;
    field.Read(4, section, nullptr);
    EXPECT_EQ(4, field.GetFieldNumber());
    EXPECT_STREQ("Sex", field.GetName());
    EXPECT_EQ('A', field.GetType());
    EXPECT_EQ(1, field.GetLength());
    // Three keys end up in one flag word: Hidden gives 0x01, ReadOnly 0x08 and Flags=64 gives
    // 0x40, together 0x49.
    EXPECT_EQ(0x49u, field.GetFlags(false));
    EXPECT_EQ(12, field.GetByteOffset());
    EXPECT_STREQ("Sex code", field.GetDescription());
    EXPECT_EQ(2, field.GetCategory());
    EXPECT_EQ(3, field.GetIndexCount());
    EXPECT_EQ(1, field.GetPrecision());
    EXPECT_EQ(0, field.GetFormatOption());

    QmIniSection written("Field5");
    field.Write(written, nullptr);
    // The order is the writer's own, not that of the input: UserDefined moves up to second place.
    // Flags holds only the bits that have no key of their own, so 0x49 less Hidden and ReadOnly
    // leaves 64.
    EXPECT_EQ((std::vector<std::string>{"FieldName=Sex", "UserDefined=u", "Type=A", "Length=1",
                                        "ByteOffset=12", "Description=Sex code", "Precision=1",
                                        "Category=2", "Index=3", "Hidden=true", "ReadOnly=true",
                                        "Flags=64"}),
              Lines(written));
    // Reading the written section again must rebuild the same flag word, which shows that
    // splitting it over three keys loses no bit.
    QmField again;
    again.Read(4, written, nullptr);
    EXPECT_EQ(0x49u, again.GetFlags(false));
}

TEST_F(FieldTest, RefusesBadIndexCountsAndMixedDisplays)
{
    // The two values lie on either side of the accepted range, one too large and one negative.
    // Each gets a new field, so neither refusal can affect the other.
    for (const char* index : {"Index=33", "Index=-1"}) {
        QmIniSection section = Section({"FieldName=a", "Type=I", index});
        QmField field;
        EXPECT_EQ("Invalid parameter for index count.",
                  MessageOf([&] { field.Read(0, section, nullptr); }));
    }
    // FilterType selects a filter and Format a named format. A field can have one or the other, so
    // Read() throws, and the message carries the number passed to it.
    QmIniSection both = Section({"FieldName=a", "Type=I", "FilterType=3", "Format=Sex"});
    QmField field;
    EXPECT_EQ("Field 7 can not be both filtered and formatted.",
              MessageOf([&] { field.Read(7, both, nullptr); }));
    // The field that has just refused a section is used again. With no Type key the type becomes
    // 0, so neither an error nor the 'I' of the previous section lingers.
    QmIniSection missing = Section({"FieldName=a"});
    field.Read(0, missing, nullptr);
    EXPECT_EQ(0, field.GetType());
}

TEST_F(FieldTest, ReadsItsFilterOrFormat)
{
    QmIniSection filtered = Section({"FieldName=a", "Type=N", "FilterType=3"});
    QmField field;
    field.Read(0, filtered, nullptr);
    ASSERT_NE(nullptr, dynamic_cast<QmNumberFilter*>(field.GetFilter()));
    // The format option tells how a field is displayed: 0 for neither, as in the first test, 1 for
    // a named format and 2 for a filter.
    EXPECT_EQ(2, field.GetFormatOption());
    QmIniSection written("Field1");
    field.Write(written, nullptr);
    EXPECT_EQ("3", std::string(written.GetString("FilterType", "")));
    // The filter writes its class name beside its type number into the same section as the field.
    EXPECT_EQ("QmNumberFilter", std::string(written.GetString("QmFilter.RegistryIndex", "")));

    QmIniSection formatted = Section({"FieldName=b", "Type=I", "Format=Sex"});
    // Reading over a field that has a filter must drop that filter, or the field would break the
    // rule that it is never both filtered and formatted. Only the format's name is checked here,
    // not its lines.
    field.Read(1, formatted, nullptr);
    EXPECT_EQ(nullptr, field.GetFilter());
    EXPECT_EQ(1, field.GetFormatOption());
    EXPECT_STREQ("Sex", field.GetFormatName());
}

TEST_F(FieldTest, MappedFieldsKeepTheTargetsDefinition)
{
    QmIniSection target = Section({"FieldName=Sex", "Type=I", "Length=4", "Category=3"});
    QmIniSection own =
        Section({"FieldName=Gender", "MappedTo=Sex", "Hidden=true", "FilterType=3", "Length=99"});
    QmField field;
    // The order matters: the field first takes the target's whole definition, then
    // ReadMappedField() lays the mapped field's own section over it.
    field.Read(0, target, nullptr);
    field.ReadMappedField(5, own);
    EXPECT_TRUE(field.IsMapped());
    EXPECT_STREQ("Gender", field.GetName());
    EXPECT_STREQ("Sex", field.GetMappedFieldName());
    EXPECT_EQ(5, field.GetFieldNumber());
    // Length stays at the target's 4 although the own section says 99. The name, the number, the
    // hidden flag and the filter do come from the own section.
    EXPECT_EQ(4, field.GetLength());
    EXPECT_EQ(3, field.GetCategory());
    EXPECT_EQ(1u, field.GetFlags(false));
    EXPECT_EQ(2, field.GetFormatOption());
    QmIniSection written("Field6");
    field.Write(written, nullptr);
    // Just the name and the mapping are written, so neither the target's definition nor the hidden
    // flag and filter taken from the own section appear here.
    EXPECT_EQ((std::vector<std::string>{"FieldName=Gender", "MappedTo=Sex"}), Lines(written));
}

TEST_F(FieldTest, FlagValuesAreCutToTheirFlags)
{
    QmUserFlagList flags;
    // The mask gives both the width and the position of a flag: 0x30 is a two-bit value starting
    // at bit 4, and 0x40 is a single bit.
    flags.push_back(new QmFlagType("Level", "two bits", 0x30, false));
    flags.push_back(new QmFlagType("Marked", "one bit", 0x40, false));
    QmIniSection section = Section({"FieldName=a", "Level=7", "Marked=yes", "UserFlags=5"});
    QmField field;
    field.Read(0, section, &flags);
    // Level fills its two bits, 0x30, and Marked adds 0x40, which makes 0x70. Written back, Level
    // is shifted down again and reads 3 rather than 7, the largest value two bits can hold.
    EXPECT_EQ(0x70u, field.GetFileFlags());
    // UserFlags live in a word of their own, reached with true, and do not mix with the file
    // flags.
    EXPECT_EQ(5u, field.GetFlags(true));
    QmIniSection written("Field1");
    field.Write(written, &flags);
    EXPECT_EQ("3", std::string(written.GetString("Level", "")));
    EXPECT_EQ("true", std::string(written.GetString("Marked", "")));
    EXPECT_EQ("5", std::string(written.GetString("UserFlags", "")));
}

TEST_F(FieldTest, SettersKeepWhatTheyIgnore)
{
    QmField field;
    field.SetAttributes(2, 'A', 10, 3, 1);
    // A length of 0, and a length or precision of -1, leave the stored value alone, so 10 and 3
    // survive both calls.
    field.SetLength(0);
    field.SetAttributes(2, 'A', -1, -1, 1);
    EXPECT_EQ(10, field.GetLength());
    EXPECT_EQ(3, field.GetPrecision());
    // A category of -1 likewise keeps the old one, whereas a null description reads back as an
    // empty string, not as a null pointer.
    field.SetName("n", nullptr, nullptr, -1);
    EXPECT_EQ(1, field.GetCategory());
    EXPECT_STREQ("", field.GetDescription());
    field.SetHidden(true);
    EXPECT_EQ(1u, field.GetFlags(false));
    field.SetHidden(false);
    EXPECT_EQ(0u, field.GetFlags(false));
}

TEST_F(FieldTest, CopiesAreIndependent)
{
    QmField field;
    field.SetAttributes(3, 'D', 8, 0, 4);
    field.SetName("When", "desc", nullptr, 4);
    field.SetFormat(2, "", new QmDateFilter("%d/%m/%y"));
    field.SetFlags(0x49, false);
    field.SetIndexCount(2);
    // Clone() hands over a new object that the caller must delete, hence the unique_ptr.
    std::unique_ptr<QmField> copy(field.Clone());
    EXPECT_STREQ("When", copy->GetName());
    EXPECT_EQ('D', copy->GetType());
    EXPECT_EQ(2, copy->GetFormatOption());
    EXPECT_EQ(0x49u, copy->GetFlags(false));
    EXPECT_EQ(2, copy->GetIndexCount());
    ASSERT_NE(nullptr, copy->GetFilter());
    // The pointers must differ: the copy has its own filter with the same format text, not a share
    // in the original's.
    EXPECT_NE(field.GetFilter(), copy->GetFilter());
    EXPECT_STREQ("%d/%m/%y", dynamic_cast<QmTimestampFilter*>(copy->GetFilter())->GetFormat());
}

TEST_F(FieldTest, LibraryFormatsStayValidWhileTheFieldHoldsThem)
{
    TestDir dir;
    const std::string dictionary = dir.Write(
        "formats.ini", "[Format=Sex]\r\n1=Male\r\n2=Female\r\n\r\n[FormatDataType]\r\nSex=I\r\n");
    ASSERT_TRUE(DefaultFormatLibrary()->AddDictionary(dictionary.c_str()));
    QmField field;
    field.SetAttributes(0, 'I', 4, 0, -1);
    field.SetFormat(1, "Sex", nullptr);
    QmFormat* format = field.GetFormat();
    ASSERT_NE(nullptr, format);
    EXPECT_EQ(2, format->GetLineCount());
    // Removing the dictionary must not invalidate a format that a field still holds. The pointer
    // obtained before stays the same and its lines can still be read.
    DefaultFormatLibrary()->RemoveDictionary(static_cast<QmLong>(0));
    EXPECT_EQ(format, field.GetFormat());
    EXPECT_STREQ("Male", format->GetLine(0).GetLabel());

    QmFormat own;
    own.AddLine("1", "One");
    field.SetFormat(own);
    EXPECT_TRUE(field.GetOwnsFormat());
    // The field stores a copy of the format passed in and owns it, so the local object and the
    // field's format have separate lifetimes.
    EXPECT_NE(&own, field.GetFormat());
    EXPECT_EQ(1, field.GetFormat()->GetLineCount());
    field.ClearFormat(true);
    // Clearing drops the owned format but leaves the display option at 1.
    EXPECT_EQ(1, field.GetFormatOption());
    EXPECT_FALSE(field.GetOwnsFormat());
}

// Plain TEST is used, so no LibraryScope exists here. Default construction works without the
// registries, while copying, setting a format, and reading or writing flags each throw, even with
// a null user flag list.
TEST(FieldBeforeStartUp, NeedsTheRegistriesItReads)
{
    QmField field;
    EXPECT_EQ("No format library set", MessageOf([&] { QmField copy(field); }));
    EXPECT_EQ("No format library set", MessageOf([&] { field.SetFormat(1, "", nullptr); }));
    QmIniSection section = Section({"FieldName=a", "Hidden=true"});
    EXPECT_EQ("No flag type registry set",
              MessageOf([&] { field.ReadFlagsFromIni(section, nullptr); }));
    EXPECT_EQ("No flag type registry set",
              MessageOf([&] { field.WriteFlagsToIni(section, nullptr); }));
}

}  // namespace
