/*
 * Checks how QmStringTokenizer cuts a string into tokens, what it drops or keeps on the way, and
 * which errors it raises. A tokenizer takes its rules (delimiter, group marks, space skipping) in
 * the constructor, and its string either there or through SetString. The splitting is done at that
 * point, so a bad string fails before a token is asked for. GetNextToken then walks the stored
 * tokens while GetRemainingTokenCount counts down, and the tests compare the drained list with the
 * expected one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/QmException.h"
#include "foundation/QmStringTokenizer.h"
#include "support/QmCaught.h"

namespace {

// Drains the tokenizer from its current position, so a second call on the same string gives an
// empty list. Each token is copied into a std::string before the next is fetched.
std::vector<std::string> AllTokens(QmStringTokenizer& t)
{
    std::vector<std::string> out;
    while (t.GetRemainingTokenCount() > 0)
        out.push_back(t.GetNextToken().GetCString());
    return out;
}

}  // namespace

TEST(QmStringTokenizer, SplitsAtTheDelimiterOutsideGroups)
{
    struct Case {
        const char* text;
        const char* delimiter;
        const char* groupBegin;
        bool keepGroupDelimiters;
        const char* groupEnd;
        bool noSpaceSkipping;
        std::vector<std::string> tokens;
    };
    // With a null groupEnd the begin mark also closes the group, so "x;y";z gives x;y and z. Empty
    // text still yields one empty token, and a trailing delimiter adds one, so a; gives two.
    const Case cases[] = {
        {"", ";", "\"", false, nullptr, false, {""}},
        {"a;b;c", ";", "\"", false, nullptr, false, {"a", "b", "c"}},
        {"a;;b", ";", "\"", false, nullptr, false, {"a", "", "b"}},
        {"a;", ";", "\"", false, nullptr, false, {"a", ""}},
        {"  a ; b", ";", "\"", false, nullptr, false, {"a ", "b"}},  // only leading spaces go
        {"\"x;y\";z", ";", "\"", false, nullptr, false, {"x;y", "z"}},
        {"\"x;y\";z", ";", "\"", true, nullptr, false, {"\"x;y\"", "z"}},
        {"\"x\"junk;z",
         ";",
         "\"",
         false,
         nullptr,
         false,
         {"x", "z"}},  // text after a group is dropped
        {"\"x\"", ";", "\"", false, nullptr, false, {"x"}},
        {"\ta;\tb", ";", "\"", false, nullptr, false, {"\ta", "\tb"}},  // tabs are not skipped
        {" a; b", ";", "\"", false, nullptr, true, {" a", " b"}},
        {"a<>b<>c<", "<>", nullptr, false, nullptr, false, {"a", "b", "c<"}},
        {"(a;b);c", ";", "(", false, ")", false, {"a;b", "c"}},
        {"(a;b);c", ";", "(", true, ")", false, {"(a;b)", "c"}},
        {"\"a;b\"",
         ";",
         "",
         false,
         nullptr,
         false,
         {"\"a", "b\""}},                                      // no group delimiter, no groups
        {"a;b", "", nullptr, false, nullptr, false, {"a;b"}},  // an empty delimiter does not split
    };
    for (const Case& c : cases) {
        QmStringTokenizer t(c.text, c.delimiter, c.groupBegin, c.keepGroupDelimiters, c.groupEnd,
                            c.noSpaceSkipping);
        EXPECT_EQ(c.tokens, AllTokens(t)) << "text [" << c.text << "]";
    }
}

TEST(QmStringTokenizer, SetStringSplitsEachEntryAfresh)
{
    // How structure files read their user-flag entries.
    QmStringTokenizer t("", ";", "\"", false, nullptr, false);
    // The semicolon inside the quotes does not split, which leaves four tokens: A, then Flag; one,
    // then 1 and 2.
    t.SetString("A;\"Flag; one\";1;2");
    ASSERT_EQ(4, t.GetRemainingTokenCount());
    EXPECT_STREQ("A", t.GetNextToken().GetCString());
    EXPECT_EQ(3, t.GetRemainingTokenCount());
    // Three tokens are still unread here. The new string replaces them, and reading starts again
    // at its first token.
    t.SetString("B;x");
    EXPECT_EQ((std::vector<std::string>{"B", "x"}), AllTokens(t));
}

TEST(QmStringTokenizer, ErrorsKeepTheirMessages)
{
    QmException e = Caught([] { QmStringTokenizer t("a", ";", nullptr, false, "\"", false); });
    EXPECT_STREQ("Group end delimeter specified without a group begin delimeter.",
                 e.GetMessageText());
    EXPECT_STREQ("Constructor of QmStringTokenizer", e.GetCallpath());

    QmStringTokenizer t("a;b", ";", "\"", false, nullptr, false);
    e = Caught([&] { t.SetString(nullptr); });
    EXPECT_STREQ("Cannot tokenize null string.", e.GetMessageText());
    EXPECT_STREQ("SetString() of QmStringTokenizer", e.GetCallpath());

    // An unclosed group; the tokens found before it stay.
    try {
        // Catching the derived type here also checks which class is raised, while Caught hands
        // back a plain QmException.
        t.SetString("a;\"x;y");
        FAIL() << "nothing was raised";
    } catch (QmStringTokenizerException& caught) {
        EXPECT_STREQ("A group token has no end delimeter.\nCannot retrieve token as "
                     "specified.\nPlease correct.\n\n",
                     caught.GetMessageText());
        EXPECT_STREQ("QmStringTokenizer", caught.GetSourceClass());
        EXPECT_EQ(0, caught.GetAlarmLevel());
        // The path lists the innermost method first, with CR LF between the entries.
        EXPECT_STREQ(
            "ParseStringIntoTokens of QmStringTokenizer\r\nSetString() of QmStringTokenizer",
            caught.GetCallpath());
    }
    EXPECT_EQ((std::vector<std::string>{"a"}), AllTokens(t));
}

TEST(QmStringTokenizer, WalkingPastTheLastTokenIsARangeError)
{
    QmStringTokenizer t("a;b;c", ";", "\"", false, nullptr, false);
    // After draining, the next index is 3 while the vector holds 0 to 2. The error comes from the
    // vector underneath, so the tokenizer's own method is looked for in the call path.
    AllTokens(t);
    QmException e = Caught([&] { t.GetNextToken(); });
    EXPECT_STREQ("Index 3 out of range; array is from 0 to 2", e.GetMessageText());
    EXPECT_STREQ("QmVector", e.GetSourceClass());
    EXPECT_NE(nullptr, std::strstr(e.GetCallpath(), "GetNextToken() of QmStringTokenizer"));
}
