/*
 * Drives a table spec built from two ini sections: a Description that sets key kinds, counts and
 * delimiter characters, and a Format whose lines pair range sets with results. Construction reads
 * the description, then the keys of the format lines, and stops at the first rule; stepping moves
 * through the combinations of ranges on a line, then to the next rule line. Spec builds a working
 * object, RaisedBySpec returns the exception of a refused one, and Walk collects the rules in
 * iterator order. The iterator is state inside the spec, so a walk leaves it exhausted until it is
 * reset.
 */
#include "tlt/QmTLTIniSectionSpec.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/QmException.h"
#include "support/QmCaught.h"
#include "support/QmWrittenText.h"

namespace {

using Lines = std::initializer_list<std::pair<const char*, const char*>>;

QmIniSection Section(const char* name, Lines lines)
{
    QmIniSection section(name);
    for (const auto& line : lines)
        section.AddLine(line.first, line.second);
    section.SetIsLoaded(true);
    return section;
}

// An integer dimension, then an alpha dimension; one alpha result component.
QmIniSection IntAlphaDescription()
{
    return Section("Description=T",
                   {{"RangeType1", "Integer"}, {"RangeType2", "Alpha"}, {"Result1", "r"}});
}

std::unique_ptr<QmTLTIniSectionSpec> Spec(const QmIniSection& description,
                                          const QmIniSection& format)
{
    return std::make_unique<QmTLTIniSectionSpec>(description, format);
}

// Both sections are read in the constructor, so a bad description or a bad key surfaces here; a
// bad value on a later line does not.
QmException RaisedBySpec(const QmIniSection& description, const QmIniSection& format)
{
    return Caught([&] { QmTLTIniSectionSpec spec(description, format); });
}

// Walks the iterator from the start: each rule's text and Format line index.
std::vector<std::pair<std::string, QmLong>> Walk(QmTLTIniSectionSpec& spec)
{
    std::vector<std::pair<std::string, QmLong>> rules;
    spec.ResetRuleIterator();
    while (!spec.RuleSetExhausted()) {
        // The exhausted flag has to end the loop: after the last step the last rule stays current,
        // so the pointer gives no sign of the end. The text is taken before stepping, so nothing
        // kept depends on the rule pointer.
        const QmTLTIniSectionSpecRule* rule = spec.GetCurrentRule();
        rules.emplace_back(Text(*rule), rule->GetSourceIndicator().GetFormatLineIndex());
        spec.IncrementRuleIterator();
    }
    return rules;
}

// ---- Description section ----

TEST(QmTLTIniSectionSpecDescription, KindsCountsAndDefaultCharacters)
{
    auto spec = Spec(Section("D", {{"RangeType1", "Alpha"},
                                   {"RangeType2", "Integer"},
                                   {"RangeType3", "Char"},
                                   {"Result1", "x"},
                                   {"Result2", "y"},
                                   {"ResultType3", "Integer"},
                                   {"Result3", ""}}),
                     Section("F", {{"A~1~c", "a~b~3"}}));
    ASSERT_EQ(spec->GetDimensionCount(), 3);
    const char* kinds[] = {"QmTLTAlphaLookupKey", "QmTLTIntegerLookupKey", "QmTLTCharLookupKey"};
    for (QmLong d = 0; d < 3; ++d)
        EXPECT_STREQ(spec->GetRangeKeyPrototypes()[d].Get()->GetTypeName(), kinds[d]);
    // ResultType3 and Result3 describe one component, so seven lines make three dimensions and
    // three results. A plain Result line gives an alpha key unless a ResultType line has set the
    // kind.
    EXPECT_EQ(spec->GetResultKeyCount(), 3);
    EXPECT_EQ(spec->GetRangeSetDelimiterChar(), '~');
    EXPECT_EQ(spec->GetRangeDelimiterChar(), ',');
    EXPECT_EQ(spec->GetResultDelimiterChar(), '~');
    EXPECT_EQ(spec->GetRangeBoundsSeparatorChar(), '-');
    EXPECT_TRUE(spec->IsDescriptionRead());
    EXPECT_FALSE(spec->HasDefaultResult());
    EXPECT_FALSE(spec->IsAmbiguityChecked());
    const QmTLTSpecResult& result = spec->GetCurrentRule()->GetResult();
    EXPECT_STREQ(result.GetKeyAt(0).GetTypeName(), "QmTLTAlphaLookupKey");
    EXPECT_STREQ(result.GetKeyAt(2).GetTypeName(), "QmTLTIntegerLookupKey");
    QmException none = Caught([&] { spec->RetrieveDefaultResult(); });
    EXPECT_STREQ(none.GetErrorMessage(), "No default result is defined.");
}

TEST(QmTLTIniSectionSpecDescription, NumberedKeys)
{
    // Blanks and "+" before the number count; a later line for the same number wins; "Result"
    // leaves an earlier "ResultType" alone; key names count case.
    auto spec = Spec(Section("D", {{"RangeType 1", "Alpha"},
                                   {"RangeType+2", "Char"},
                                   {"RangeType2", "Integer"},
                                   {"rangetype3", "Integer"},
                                   {"RangeTypeA", "Integer"},
                                   {"RangeType", "Integer"},
                                   {"ResultType1", "Integer"},
                                   {"Result1", "x"},
                                   {"Result2", ""},
                                   {"RESULT3", "x"},
                                   {"ResultTypeX", "Integer"}}),
                     Section("F", {{"A~5", "1~b"}}));
    // "RangeType 1" gives dimension 1. "RangeType+2" makes dimension 2 a Char, then "RangeType2"
    // turns it into an Integer. The lower-case key and those without a number are passed over,
    // which leaves two.
    ASSERT_EQ(spec->GetDimensionCount(), 2);
    EXPECT_STREQ(spec->GetRangeKeyPrototypes()[0].Get()->GetTypeName(), "QmTLTAlphaLookupKey");
    EXPECT_STREQ(spec->GetRangeKeyPrototypes()[1].Get()->GetTypeName(), "QmTLTIntegerLookupKey");
    ASSERT_EQ(spec->GetResultKeyCount(), 2);
    const QmTLTSpecResult& result = spec->GetCurrentRule()->GetResult();
    // "Result1" comes after "ResultType1" and would make the component alpha if it overwrote the
    // kind.
    EXPECT_STREQ(result.GetKeyAt(0).GetTypeName(), "QmTLTIntegerLookupKey");
    EXPECT_STREQ(result.GetKeyAt(1).GetTypeName(), "QmTLTAlphaLookupKey");
}

TEST(QmTLTIniSectionSpecDescription, RefusedDescriptions)
{
    struct Case {
        Lines lines;
        const char* message;
    } cases[] = {
        {{{"RangeType2", "Integer"}, {"Result1", ""}}, "RangeTypes [1] of 2 not described"},
        {{{"RangeType1", "Integer"},
          {"RangeType2", "Integer"},
          {"RangeType5", "Integer"},
          {"Result1", ""}},
         "RangeTypes [3, 4] of 5 not described"},
        {{{"rangetype1", "Integer"},
          {"RangeTypeA", "Integer"},
          {"RangeType", "Integer"},
          {"Result1", ""}},
         "no RangeTypes described in DescriptionSection"},
        {{{"RangeType1", "integer"}, {"Result1", ""}},
         "The string, \"integer\" is not understood.\nPossible values "
         "are:\n1:\tInteger\n2:\tChar\n3:\tAlpha"},
        {{{"RangeType1", "Integer"}}, "no Results described in DescriptionSection"},
        {{{"RangeType1", "Integer"}, {"Result1", ""}, {"ResultType3", "Char"}},
         "Results [2] of 3 not described"},
        {{{"RangeType1", "Integer"}, {"ResultType1", "%s"}},
         "The string, \"%s\" is not understood.\nPossible values "
         "are:\n1:\tInteger\n2:\tChar\n3:\tAlpha"},
        {{{"RangeType1", "Integer"}, {"Result1", ""}, {"RangeSetDelimiterChar", "ab"}},
         "Invalid value, \"RangeSetDelimiterChar=ab\": a RangeSetDelimiterChar must be a single "
         "character"},
        {{{"RangeType1", "Integer"}, {"Result1", ""}, {"RangeBoundsSeparatorChar", ""}},
         "Invalid value, \"RangeBoundsSeparatorChar=\": a RangeBoundsSeparatorChar must be a "
         "single character"},
        {{{"RangeType1", "Integer"},
          {"Result1", ""},
          {"RangeDelimiterChar", "~"},
          {"RangeSetDelimiterChar", "~"}},
         "cannot set RangeSetDelimiterChar identical to RangeDelimiterChar (value='~')"},
        {{{"RangeType1", "Integer"},
          {"Result1", ""},
          {"RangeBoundsSeparatorChar", ":"},
          {"RangeDelimiterChar", ":"}},
         "cannot set RangeDelimiterChar identical to RangeBoundsSeparatorChar (value=':')"},
        {{{"RangeType1", "Integer"},
          {"Result1", ""},
          {"RangeSetDelimiterChar", "|"},
          {"RangeBoundsSeparatorChar", "|"}},
         "cannot set RangeBoundsSeparatorChar identical to RangeSetDelimiterChar (value='|')"},
        {{{"RangeType1", "Integer"},
          {"Result1", ""},
          {"Result2", ""},
          {"DefaultResultValue", "999"}},
         "string (\"999\") cannot be parsed into 2 keys"},
        // Numbers a table cannot hold.
        {{{"RangeType0", "Integer"}, {"Result1", ""}},
         "the number of \"RangeType0\" (value=0) is out of range [1, 32767]"},
        {{{"RangeType1", "Integer"}, {"Result32768", ""}},
         "the number of \"Result32768\" (value=32768) is out of range [1, 32767]"},
        {{{"RangeType4294967295", "Integer"}, {"Result1", ""}},
         "the number of \"RangeType4294967295\" (value=4294967295) is out of range [1, 32767]"},
    };
    const QmIniSection format = Section("F", {{"1", "x"}});
    for (const Case& c : cases) {
        // Numbers must form an unbroken run from 1: with 1, 2 and 5 described, the highest sets
        // the count at 5, and 3 and 4 are listed as missing. For clashing characters, the message
        // first names the setting on the later of the two lines. The number 4294967295 is reported
        // in full rather than as the -1 it would become in a signed 32-bit integer.
        QmException e = RaisedBySpec(Section("D", c.lines), format);
        EXPECT_STREQ(e.GetErrorMessage(), c.message);
    }
    // This description has ranges but no results, so it fails in the result step. The call path
    // lists the innermost reader first and is joined by CR LF.
    QmException e = RaisedBySpec(Section("D", {{"RangeType1", "Integer"}}), format);
    EXPECT_STREQ(e.GetCallpath(), "ReadResultTypesFromDescription() of QmTLTIniSectionSpec\r\n"
                                  "ReadDescription of QmTLTIniSectionSpec\r\n"
                                  "Setup() of QmTLTIniSectionSpec\r\n"
                                  "constructor of QmTLTIniSectionSpec");
}

TEST(QmTLTIniSectionSpecDescription, DelimiterCharacters)
{
    // Only RangeDelimiterChar set to "~": the default "~" between range sets is not compared
    // with it, so every range set holds one range.
    auto tilde = Spec(Section("D", {{"RangeType1", "Integer"},
                                    {"RangeType2", "Integer"},
                                    {"Result1", ""},
                                    {"RangeDelimiterChar", "~"}}),
                      Section("F", {{"1~2", "x"}}));
    EXPECT_EQ(tilde->GetRangeSetDelimiterChar(), '~');
    EXPECT_EQ(tilde->GetRangeDelimiterChar(), '~');
    // With '~' in both roles, "1~2" is cut into two range sets first; each is then a single range,
    // so the count is 1 x 1.
    EXPECT_EQ(tilde->GetRuleCount(), 1);

    // A blank character (as the loader leaves it from a quoted value), and "," for results.
    auto custom = Spec(Section("D", {{"RangeType1", "Alpha"},
                                     {"RangeType2", "Integer"},
                                     {"Result1", ""},
                                     {"Result2", ""},
                                     {"RangeSetDelimiterChar", " "},
                                     {"RangeDelimiterChar", ";"},
                                     {"RangeBoundsSeparatorChar", ":"},
                                     {"ResultDelimiterChar", ","}}),
                       Section("F", {{"A:B;D 1:5", "x,y"}}));
    EXPECT_EQ(custom->GetRangeSetDelimiterChar(), ' ');
    // The blank cuts the key into "A:B;D" and "1:5". The first set has two ranges and the second
    // has one, hence 2 x 1 rules.
    EXPECT_EQ(custom->GetRuleCount(), 2);
    EXPECT_EQ(Text(*custom->GetCurrentRule()), "A:B 1:5=x,y");
}

TEST(QmTLTIniSectionSpecDescription, DefaultResultIsAlwaysSplitAtTilde)
{
    auto spec = Spec(Section("D", {{"RangeType1", "Integer"},
                                   {"Result1", ""},
                                   {"ResultType2", "Integer"},
                                   {"ResultDelimiterChar", "|"},
                                   {"DefaultResultValue", "999~998"},
                                   {"DefaultResultValue", "1~2"},
                                   {"defaultresultvalue", "3~4"}}),
                     Section("F", {{"1", "011|001"}}));
    ASSERT_TRUE(spec->HasDefaultResult());
    const QmTLTSpecResult& def = spec->RetrieveDefaultResult();
    // Of the three lines the first one supplies the default, unlike numbered keys, where a later
    // line replaces an earlier one. It splits at '~' although '|' separates results on format
    // lines.
    EXPECT_EQ(Text(def), "999~998");
    EXPECT_STREQ(def.GetKeyAt(1).GetTypeName(), "QmTLTIntegerLookupKey");
    // The alpha key keeps the leading zero of "011"; the integer key reads "001" as 1.
    EXPECT_EQ(Text(spec->GetCurrentRule()->GetResult()), "011|1");
}

TEST(QmTLTIniSectionSpecDescription, ReadsItsOwnCopiesOfTheSections)
{
    QmIniSection description = IntAlphaDescription();
    QmIniSection format = Section("F", {{"1~A", "x"}});
    auto spec = Spec(description, format);
    // The caller's sections are altered after construction: a kind, a value and an extra line.
    // None of it may reach the spec, neither through the iterator nor through rules fetched by
    // number.
    description.SetString("RangeType1", "Char");
    format.GetLine(0)->SetValue("changed");
    format.AddLine("2~B", "y");
    EXPECT_EQ(spec->GetRuleCount(), 1);
    EXPECT_EQ(Walk(*spec).at(0).first, "1-1~A-A=x");
    QmTLTIniSectionSpecRule rule;
    spec->GetNthRule(0, rule);
    EXPECT_EQ(Text(rule.GetResult()), "x");
    // The indicator refers to the spec's copy, which still has one line; the caller's section now
    // has two.
    EXPECT_EQ(rule.GetSourceIndicator().GetFormatSection()->GetNumLines(), 1);
}

// ---- Format section ----

TEST(QmTLTIniSectionSpecFormat, RefusedKeysCarryEveryReadersTail)
{
    struct Case {
        const char* key;
        const char* message;
    } cases[] = {
        {"1", "cannot read 2 range sets from string: \"1\"\n\"1\" is not a valid RangeSetSeries."},
        {"1~A~B", "cannot read 2 range sets from string: \"1~A~B\"\n\"1~A~B\" is not a valid "
                  "RangeSetSeries."},
        {"3-5-7~A", "\"5-7\" is not a valid long\n\"5-7\" is not a valid integer lookup key.\n"
                    "\"3-5-7\" is not a valid Range.\n\"3-5-7\" is not a valid RangeSet.\n"
                    "\"3-5-7~A\" is not a valid RangeSetSeries."},
        {"1,5-~A",
         "invalid bounds: [5, 0]\n\"5-\" is not a valid Range.\n\"1,5-\" is not a valid RangeSet.\n"
         "\"1,5-~A\" is not a valid RangeSetSeries."},
        {"%s%n~A", "\"%s%n\" is not a valid long\n\"%s%n\" is not a valid integer lookup key.\n"
                   "\"%s%n\" is not a valid Range.\n\"%s%n\" is not a valid RangeSet.\n"
                   "\"%s%n~A\" is not a valid RangeSetSeries."},
    };
    // The bad key stands on the second line, behind a good one, so construction has to read keys
    // beyond the first rule. Messages grow outwards as each reader adds its own tail: "1,5-~A"
    // splits into "1,5-" and "A", then "5-" gets an upper bound of 0 and fails, after which the
    // range, the range set and the series are named in turn. Percent sequences in a key must come
    // through those tails unaltered.
    for (const Case& c : cases) {
        QmException e =
            RaisedBySpec(IntAlphaDescription(), Section("F", {{"1~A", "x"}, {c.key, "x"}}));
        EXPECT_STREQ(e.GetErrorMessage(), c.message);
    }
    QmException e = RaisedBySpec(IntAlphaDescription(), Section("F", {{"3-5-7~A", "x"}}));
    EXPECT_STREQ(e.GetCallpath(), "ReadFromString of QmTLTIntegerLookupKey\r\n"
                                  "ReadFromString() of QmTLTIniSectionSpecRange\r\n"
                                  "ReadRangeFromString of QmTLTIniSectionSpec\r\n"
                                  "ReadRangeSetFromString of QmTLTIniSectionSpec\r\n"
                                  "ReadRangeSetSeriesFromQmIniLineKey of QmTLTIniSectionSpec\r\n"
                                  "ReadFormat() of QmTLTIniSectionSpec\r\n"
                                  "Setup() of QmTLTIniSectionSpec\r\n"
                                  "constructor of QmTLTIniSectionSpec");

    QmException one = RaisedBySpec(Section("D", {{"RangeType1", "Char"}, {"Result1", ""}}),
                                   Section("F", {{"A~B", "x"}}));
    EXPECT_STREQ(one.GetErrorMessage(), "cannot read 1 range set from string: \"A~B\"\n"
                                        "\"A~B\" is not a valid RangeSetSeries.");
    QmException chars = RaisedBySpec(Section("D", {{"RangeType1", "Char"}, {"Result1", ""}}),
                                     Section("F", {{"AB", "x"}}));
    EXPECT_STREQ(
        chars.GetErrorMessage(),
        "the string, \"AB\", cannot be reliably [represented by/translated to] a single character\n"
        "\"AB\" is not a valid character lookup key.\n\"AB\" is not a valid Range.\n"
        "\"AB\" is not a valid RangeSet.\n\"AB\" is not a valid RangeSetSeries.");
}

TEST(QmTLTIniSectionSpecFormat, RangesOfEachKind)
{
    auto spec = Spec(Section("D", {{"RangeType1", "Integer"},
                                   {"RangeType2", "Alpha"},
                                   {"RangeType3", "Char"},
                                   {"Result1", ""}}),
                     Section("F", {{"-5,,5-5~C00-C09~A-Z", "x"}}));
    const std::vector<std::pair<std::string, QmLong>> expected = {
        {"0-5~C00-C09~A-Z=x", 0}, {"0-0~C00-C09~A-Z=x", 0}, {"5-5~C00-C09~A-Z=x", 0}};
    EXPECT_EQ(Walk(*spec), expected);
}

TEST(QmTLTIniSectionSpecFormat, RuleCountsPerLine)
{
    auto spec = Spec(Section("D", {{"RangeType1", "Integer"},
                                   {"RangeType2", "Integer"},
                                   {"RangeType3", "Integer"},
                                   {"Result1", ""}}),
                     Section("F", {{"1,2~3,4,5~6", "x"}, {"7~8~9", "y"}, {"1,2~1,2~1,2", "z"}}));
    // A line contributes the product of its range-set sizes: 2 x 3 x 1, then 1 x 1 x 1, then 2 x 2
    // x 2.
    EXPECT_EQ(spec->GetRuleCount(), 6 + 1 + 8);
    EXPECT_EQ(Walk(*spec).size(), 15u);
}

TEST(QmTLTIniSectionSpecFormat, ValuesAreReadWhenTheirLineIsReached)
{
    const QmIniSection description =
        Section("D", {{"RangeType1", "Integer"}, {"Result1", ""}, {"Result2", ""}});
    // Construction places the iterator on the first rule and so reads that line's value.
    QmException first = RaisedBySpec(description, Section("F", {{"1", "011"}}));
    EXPECT_STREQ(first.GetErrorMessage(), "string (\"011\") cannot be parsed into 2 keys");

    // The second line's value has one piece for two keys, yet construction succeeds; the error
    // waits for the step that reaches that line. A caller must therefore expect stepping to throw.
    auto spec = Spec(description, Section("F", {{"1", "011~001"}, {"2", "011"}}));
    EXPECT_EQ(Text(spec->GetCurrentRule()->GetResult()), "011~001");
    QmException later = Caught([&] { spec->IncrementRuleIterator(); });
    EXPECT_STREQ(later.GetErrorMessage(), "string (\"011\") cannot be parsed into 2 keys");
}

TEST(QmTLTIniSectionSpecFormat, SectionsWithoutRuleLinesAreRefused)
{
    QmException empty = RaisedBySpec(IntAlphaDescription(), Section("F", {}));
    EXPECT_STREQ(empty.GetErrorMessage(), "lIndex (value=0) not in range [0, -1]");
    // Lines whose key starts with ';' are skipped, so the search runs past indices 0 and 1 and
    // fails at 2.
    QmException comments =
        RaisedBySpec(IntAlphaDescription(), Section("F", {{";a", "x"}, {";b", "y"}}));
    EXPECT_STREQ(comments.GetErrorMessage(), "lIndex (value=2) not in range [0, 1]");
}

TEST(QmTLTIniSectionSpecFormat, TablesBeyondTheCountsAreRefused)
{
    const QmIniSection description = Section("D", {{"RangeType1", "Integer"},
                                                   {"RangeType2", "Integer"},
                                                   {"RangeType3", "Integer"},
                                                   {"Result1", ""}});
    // 2000 ranges in each of three dimensions: 8e9 rules.
    std::string set = "0";
    for (int i = 1; i < 2000; ++i)
        set += ",0";
    const std::string key = set + "~" + set + "~" + set;
    // The product is past the signed 32-bit limit of 2147483647 and would not fit if multiplied in
    // that width. rfind with position 0 tests for a prefix, leaving the rest of the message open.
    QmException many = RaisedBySpec(description, Section("F", {{key.c_str(), "x"}}));
    EXPECT_EQ(std::string(many.GetErrorMessage())
                  .rfind("too many elementary rules: more than 2147483647", 0),
              0u)
        << many.GetErrorMessage();

    // The sum over lines overflows too.
    const std::string half = set + "~" + set + "~" + set.substr(0, 2 * 300 - 1);
    // The shortened third set has 599 characters, 300 zeros and 299 commas, so a line has 2000 x
    // 2000 x 300 = 1,200,000,000 rules. One line fits in the limit; two reach 2,400,000,000 and do
    // not.
    QmException sum =
        RaisedBySpec(description, Section("F", {{half.c_str(), "x"}, {half.c_str(), "y"}}));
    EXPECT_EQ(std::string(sum.GetErrorMessage()).rfind("too many elementary rules", 0), 0u)
        << sum.GetErrorMessage();

    // The iterator's positions are signed 16-bit: a range set of 32768 ranges is refused.
    std::string wide = "0";
    for (int i = 1; i < 32768; ++i)
        wide += ",0";
    // One dimension keeps the rule count at 32768, far below the table limit, so it is the
    // range-set limit of 32767 that refuses this key.
    QmException ranges = RaisedBySpec(Section("D", {{"RangeType1", "Integer"}, {"Result1", ""}}),
                                      Section("F", {{wide.c_str(), "x"}}));
    EXPECT_EQ(std::string(ranges.GetErrorMessage())
                  .rfind("a range set may hold at most 32767 ranges\n", 0),
              0u);
}

// ---- rule enumeration ----

TEST(QmTLTIniSectionSpecRules, OdometerOrderWithFirstDimensionFastest)
{
    auto spec = Spec(
        IntAlphaDescription(),
        Section("F",
                {{";lead", "c"}, {"1,2~A,B,C", "x"}, {";mid", "c"}, {"3~D", "y"}, {";tail", "c"}}));
    // Comment lines produce no rules but keep their place in the numbering, so the rule lines are
    // 1 and 3. On the first, the integers 1 and 2 both pass for A before B begins, giving 2 x 3
    // rules, and the other line adds one.
    const std::vector<std::pair<std::string, QmLong>> expected = {
        {"1-1~A-A=x", 1}, {"2-2~A-A=x", 1}, {"1-1~B-B=x", 1}, {"2-2~B-B=x", 1},
        {"1-1~C-C=x", 1}, {"2-2~C-C=x", 1}, {"3-3~D-D=y", 3}};
    EXPECT_EQ(spec->GetRuleCount(), 7);
    EXPECT_EQ(Walk(*spec), expected);

    // Exhausted: the last rule stays current, a further step is refused, a reset starts over.
    EXPECT_TRUE(spec->RuleSetExhausted());
    EXPECT_EQ(Text(*spec->GetCurrentRule()), "3-3~D-D=y");
    QmException e = Caught([&] { spec->IncrementRuleIterator(); });
    EXPECT_STREQ(e.GetErrorMessage(), "rule-set exhausted");
    EXPECT_STREQ(e.GetSourceClass(), "IncrementRuleIterator");
    // The step inside one line has its own guard: "3~D" has a single combination, so its indices
    // cannot move on.
    QmException odometer = Caught([&] { spec->IncrementCurrentRuleSubsetIndices(); });
    EXPECT_STREQ(odometer.GetErrorMessage(), "subset indices exhausted");
    EXPECT_STREQ(odometer.GetCallpath(),
                 "IncrementCurrentRuleSubsetIndices() of QmTLTIniSectionSpec");
    spec->ResetRuleIterator();
    EXPECT_FALSE(spec->RuleSetExhausted());
    EXPECT_EQ(Text(*spec->GetCurrentRule()), "1-1~A-A=x");
    const QmTLTIniSectionSpecSourceIndicator& indicator =
        spec->GetCurrentRule()->GetSourceIndicator();
    EXPECT_STREQ(indicator.GetFormatSection()->GetName(), "[F]");
    EXPECT_STREQ(indicator.GetDescriptionSection()->GetName(), "[Description=T]");
}

TEST(QmTLTIniSectionSpecRules, RuleNByNumberMatchesTheIterator)
{
    const char* descriptionLines[][2] = {{"RangeType1", "Integer"},
                                         {"RangeType2", "Alpha"},
                                         {"RangeType3", "Integer"},
                                         {"Result1", ""}};
    QmIniSection description("D");
    for (auto& line : descriptionLines)
        description.AddLine(line[0], line[1]);
    // A separator other than '~' makes visible that rules fetched by number print differently from
    // those of the iterator.
    description.AddLine("RangeSetDelimiterChar", "|");
    auto spec = Spec(
        description,
        Section("F", {{"1,2,3|A,B|7", "x"}, {";c", ""}, {"4|C|8,9", "y"}, {"5,6|D,E|1,2", "z"}}));
    // The three rule lines give 3 x 2 x 1, 1 x 1 x 2 and 2 x 2 x 2, together 16 rules. This walk
    // is the reference for the numbered fetch.
    const std::vector<std::pair<std::string, QmLong>> walked = Walk(*spec);
    ASSERT_EQ(static_cast<QmLong>(walked.size()), spec->GetRuleCount());
    // Step part-way, so that fetching by number is seen to leave the iterator alone.
    spec->ResetRuleIterator();
    spec->IncrementRuleIterator();
    for (QmLong n = 0; n < spec->GetRuleCount(); ++n) {
        QmTLTIniSectionSpecRule rule;
        EXPECT_EQ(&spec->GetNthRule(n, rule), &rule);
        // The fetched series keeps the default delimiter "~".
        std::string expected = walked[n].first;
        for (char& c : expected)
            if (c == '|')
                c = '~';
        EXPECT_EQ(Text(rule), expected) << n;
        EXPECT_EQ(rule.GetSourceIndicator().GetFormatLineIndex(), walked[n].second) << n;
    }
    // The iterator stood on rule 1 before the fetches and must still be there, and its next step
    // must lead to rule 2.
    EXPECT_EQ(Text(*spec->GetCurrentRule()), walked[1].first);
    spec->IncrementRuleIterator();
    EXPECT_EQ(Text(*spec->GetCurrentRule()), walked[2].first);

    QmTLTIniSectionSpecRule rule;
    // Numbers start at 0, so the count itself, 16, is already one too far; QmLong(-1) gives the
    // list a single element type.
    for (QmLong n : {spec->GetRuleCount(), QmLong(-1)}) {
        QmException e = Caught([&] { spec->RetrieveNthRule(n, rule); });
        EXPECT_EQ(std::string(e.GetErrorMessage()),
                  "index (value=" + std::to_string(n) + ") is out of range [0, " +
                      std::to_string(spec->GetRuleCount() - 1) + "]");
    }
}

}  // namespace
