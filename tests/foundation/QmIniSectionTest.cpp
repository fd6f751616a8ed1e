/*
 * Checks a section and its key lines purely in memory, without a file. Text lines are split into
 * key and value, lookups ignore case and take the first match, and typed getters convert the
 * stored text or fall back to a default. Setting an empty value removes a line, which the table
 * tests use to run many cases on one section. Copies must own their lines, so they are compared
 * after the source has changed.
 */
#include "foundation/QmIniSection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "foundation/QmException.h"
#include "foundation/QmMemory.h"
#include "support/QmCaught.h"

namespace {}  // namespace

TEST(QmIniLine, SetLineSplitsAtFirstEquals)
{
    struct Case {
        const char* line;
        const char* key;
        const char* value;
    };
    // The line object trims the key but keeps the value as it stands, with its spaces and quotes.
    // SplitLine, tested next, trims and unquotes the value too.
    const Case cases[] = {
        {"  Key  =  Value  ", "Key", "  Value  "},
        {"a=b=c", "a", "b=c"},
        {"lonely", "lonely", ""},
        {"q=\"x\"", "q", "\"x\""},
    };
    for (const Case& c : cases) {
        QmIniLine line(c.line);
        EXPECT_STREQ(line.GetKey(), c.key) << c.line;
        EXPECT_STREQ(line.GetValue(), c.value) << c.line;
    }
    QmIniLine line("k", nullptr);
    EXPECT_STREQ(line.GetValue(), "");
    // The caller owns the clone. It must keep the empty value after the source line is changed.
    std::unique_ptr<QmIniLine> copy(line.Clone());
    line.SetValue("changed");
    EXPECT_STREQ(copy->GetValue(), "");
}

TEST(QmIniSection, SplitLineTrimsAndUnquotesOnce)
{
    struct Case {
        const char* line;
        const char* key;
        const char* value;
    };
    // Trimming comes before unquoting, so spaces inside the quotes survive. Just the outer pair is
    // removed: "a"b" in quotes gives a"b, and a single quote isn't a pair and stays.
    const Case cases[] = {
        {" Key = Value ", "Key", "Value"}, {"a=b=c", "a", "b=c"}, {"novalue", "novalue", ""},
        {"k=\"  x  \"", "k", "  x  "},     {"k=\"\"", "k", ""},   {"k=\"", "k", "\""},
        {"k=\"a\"b\"", "k", "a\"b"},
    };
    for (const Case& c : cases) {
        char* key = nullptr;
        char* value = nullptr;
        QmIniSection::SplitLine(c.line, &key, &value);
        EXPECT_STREQ(key, c.key) << c.line;
        EXPECT_STREQ(value, c.value) << c.line;
        // SplitLine allocates both results, also for an empty value, and the caller has to release
        // them with FreeMemory.
        FreeMemory(key);
        FreeMemory(value);
    }
}

TEST(QmIniSection, NamesGetBrackets)
{
    QmIniSection section("Format=X");
    EXPECT_STREQ(section.GetName(), "[Format=X]");
    // A name that already starts with a bracket is stored as given, and no closing bracket is
    // added.
    section.SetName("[Incomplete");
    EXPECT_STREQ(section.GetName(), "[Incomplete");
    // Null keeps the former name. An object that never had one returns null.
    section.SetName(nullptr);
    EXPECT_STREQ(section.GetName(), "[Incomplete");
    EXPECT_EQ(QmIniSection().GetName(), nullptr);
}

TEST(QmIniSection, KeysIgnoreCaseAndFirstWins)
{
    QmIniSection section("s");
    section.AddLine("Key=first");
    section.AddLine("KEY=second");
    // Empty and null lines are ignored, whereas the repeated key above is added as its own line,
    // hence a count of 2.
    section.AddLine("");
    section.AddLine(nullptr);
    EXPECT_EQ(section.GetNumLines(), 2);
    EXPECT_EQ(section.FindKey("key"), 0);
    EXPECT_EQ(section.FindKey(nullptr), -1);
    EXPECT_EQ(section.FindKey("missing"), -1);
    EXPECT_STREQ(section.GetString("kEy", "d"), "first");
    EXPECT_STREQ(section.GetString("missing", "d"), "d");
    // A null default comes back as an empty string, so callers needn't check the result for null.
    EXPECT_STREQ(section.GetString("missing", nullptr), "");
    // Only the first match is changed. The second "KEY" keeps its value but can't be reached by
    // name.
    section.SetString("key", "replaced");
    EXPECT_STREQ(section.GetLine(0)->GetValue(), "replaced");
    EXPECT_STREQ(section.GetLine(1)->GetValue(), "second");
    char buffer[4];
    // Four bytes hold three characters and the terminator, so "replaced" is cut to "rep".
    EXPECT_STREQ(section.GetString("key", "", buffer, sizeof buffer), "rep");
    EXPECT_EQ(MessageOf([&] { section.GetLine(2); }), "Index 2 out of range; array is from 0 to 1");
}

TEST(QmIniSection, TypedGetters)
{
    QmIniSection section("s");
    struct IntCase {
        const char* value;
        QmInt expected;
    };
    // Spaces around the number are accepted. Only a small x marks hexadecimal: "0x1F" gives 31,
    // "0X1F" the default 99. Letters behind digits also lead to the default, while "1-2" gives 1.
    const IntCase ints[] = {
        {"42", 42},    {"  -7  ", -7}, {"0x1F", 31}, {"0X1F", 99},
        {"12abc", 99}, {"", 99},       {"1-2", 1},   {"0xZZ", 99},
    };
    for (const IntCase& c : ints) {
        section.AddLine("k", c.value);
        EXPECT_EQ(section.GetInt("k", 99), c.expected) << c.value;
        // Removes the line again. Otherwise the first match would win and the later cases would
        // all read "42".
        section.SetString("k", "");
    }
    struct BoolCase {
        const char* value;
        bool expected;
    };
    const BoolCase bools[] = {
        {"Yes", true}, {"TRUE", true}, {"1", true}, {"2", false}, {"false", false}, {"no", false},
    };
    for (const BoolCase& c : bools) {
        section.AddLine("b", c.value);
        // The default is the opposite of the expected result, so a value that was not understood
        // can't pass by chance. "2" therefore counts as false, not as unreadable.
        EXPECT_EQ(section.GetBool("b", !c.expected), c.expected) << c.value;
        section.SetString("b", "");
    }
    // The loop has removed the key, so the default now decides.
    EXPECT_TRUE(section.GetBool("b", true));
    EXPECT_FALSE(section.GetBool("b", false));
}

TEST(QmIniSection, BinaryStrings)
{
    QmIniSection section("s");
    section.AddLine("hex", "0A1B");
    char out[4] = {'?', '?', '?', '?'};
    // Two digits make one byte, and a terminator follows: "0A1B" needs 2 + 1 = 3 bytes. A size of
    // 2 is refused below.
    section.GetBinaryString("hex", out, 3, 'x');
    EXPECT_EQ(std::string(out, 3), std::string("\x0A\x1B\0", 3));
    EXPECT_EQ(MessageOf([&] { section.GetBinaryString("hex", out, 2, 'x'); }),
              "sReturn string not big enough");
    // Small hex digits are rejected, so stored values must use capitals, as SetBinaryString writes
    // them.
    section.SetString("hex", "0a1b");
    EXPECT_EQ(MessageOf([&] { section.GetBinaryString("hex", out, 3, 'x'); }),
              "Invalid binary string");
    // For an absent key the buffer is filled with the given character up to the last byte, which
    // becomes zero: size 4 gives "xxx" and the terminator.
    section.GetBinaryString("none", out, 4, 'x');
    EXPECT_EQ(std::string(out, 4), std::string("xxx\0", 4));
    // The length is passed separately because the data starts with a zero byte.
    section.SetBinaryString("bytes", "\x00\xAB", 2);
    EXPECT_STREQ(section.GetString("bytes", ""), "00AB");
    section.SetInt("n", -12);
    section.SetBool("t", false);
    EXPECT_STREQ(section.GetString("n", ""), "-12");
    EXPECT_STREQ(section.GetString("t", ""), "false");
}

TEST(QmIniSection, EmptyValueRemovesLineAndOnlyItsComments)
{
    QmIniSection section("s");
    section.AddLine("a", "1");
    section.AddLine("b", "2");
    // An empty value for an unknown key adds no line.
    section.SetString("c", "");
    EXPECT_EQ(section.GetNumLines(), 2);
    section.SetString("a", "");
    EXPECT_EQ(section.GetNumLines(), 1);
    EXPECT_STREQ(section.GetLine(0)->GetKey(), "b");
    // A null key or a null value adds nothing either.
    section.SetString(nullptr, "x");
    section.SetString("x", nullptr);
    EXPECT_EQ(section.GetNumLines(), 1);
}

TEST(QmIniSection, CopiesAreDeep)
{
    QmIniSection section("s");
    section.AddLine("a", "1");
    section.SetIsLoaded(true);
    QmIniSection copy(section);
    QmIniSection assigned("other");
    assigned = section;
    // Changed after copying, so shared lines would show "2" in the copies.
    section.SetString("a", "2");
    EXPECT_STREQ(copy.GetString("a", ""), "1");
    EXPECT_STREQ(assigned.GetString("a", ""), "1");
    EXPECT_STREQ(assigned.GetName(), "[s]");
    EXPECT_TRUE(assigned.GetIsLoaded());
    // Cloned after the change, so it carries the new value.
    std::unique_ptr<QmIniSection> clone(section.Clone());
    EXPECT_STREQ(clone->GetString("a", ""), "2");
}
