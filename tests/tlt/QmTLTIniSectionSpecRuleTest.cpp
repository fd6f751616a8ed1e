/*
 * Exercises the result of a rule (a row of lookup keys) and the rule itself (a range series plus a
 * result, with an optional source indicator). AlphaResult and IntAlphaRule supply objects whose
 * key count and kinds are already set, because reading text fills existing keys and does not
 * create them. The tests then read, print, copy or compare, and after a refused read they print
 * again to confirm that the old content survived.
 */
#include "tlt/QmTLTIniSectionSpecRule.h"
#include "tlt/QmTLTIniSectionSpecResult.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/QmException.h"
#include "support/QmCaught.h"
#include "support/QmWrittenText.h"

namespace {

QmTLTIniSectionSpecResult AlphaResult(std::initializer_list<const char*> values)
{
    QmTLTIniSectionSpecResult result;
    for (const char* v : values)
        result.AppendKey(QmTLTAlphaLookupKey(v));
    return result;
}

// A rule over an integer and an alpha dimension with two alpha result keys.
QmTLTIniSectionSpecRule IntAlphaRule()
{
    // The zero and empty bounds are placeholders: a rule takes its number of dimensions and their
    // key kinds from the series and result given to Setup, and needs them before it can read text.
    QmTLTIniSectionSpecRangeSeries series;
    series.AppendRange(
        QmTLTIniSectionSpecRange(QmTLTIntegerLookupKey(0), QmTLTIntegerLookupKey(0)));
    series.AppendRange(QmTLTIniSectionSpecRange(QmTLTAlphaLookupKey(""), QmTLTAlphaLookupKey("")));
    QmTLTIniSectionSpecRule rule;
    rule.Setup(series, AlphaResult({"", ""}));
    return rule;
}

TEST(QmTLTIniSectionSpecResult, ReadsOnePiecePerKeyAllOrNothing)
{
    QmTLTIniSectionSpecResult result = AlphaResult({"a", "b"});
    result.ReadFromString("010~020");
    EXPECT_EQ(Text(result), "010~020");

    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"010", "string (\"010\") cannot be parsed into 2 keys"},
        {"010~020~030", "value string (\"010~020~030\") cannot be parsed into 2 result keys"},
        {nullptr, "null pointer: sString"},
    };
    // Too few and too many pieces are reported in different words, so both messages are pinned.
    // Starting from 010~020, a partly applied read would show in the printed text.
    for (const Case& c : cases) {
        QmException e = Caught([&] { result.ReadFromString(c.text); });
        EXPECT_STREQ(e.GetErrorMessage(), c.message);
        EXPECT_EQ(Text(result), "010~020");
    }

    QmTLTIniSectionSpecResult one = AlphaResult({"x"});
    QmException e = Caught([&] { one.ReadFromString("a~b"); });
    EXPECT_STREQ(e.GetErrorMessage(), "value string (\"a~b\") cannot be parsed into 1 result key");

    // A second key that refuses its piece leaves the first key unchanged too.
    QmTLTIniSectionSpecResult mixed;
    mixed.AppendKey(QmTLTAlphaLookupKey("k"));
    mixed.AppendKey(QmTLTIntegerLookupKey(7));
    mixed.SetDelimiterChar('|');
    // The alpha key would accept "z", but "y" is no integer, so neither piece may be stored.
    Caught([&] { mixed.ReadFromString("z|y"); });
    EXPECT_EQ(Text(mixed), "k|7");
    mixed.ReadFromString("z|8");
    EXPECT_EQ(Text(mixed), "z|8");

    QmTLTIniSectionSpecResult empty;
    QmException none = Caught([&] { empty.ReadFromString(""); });
    EXPECT_STREQ(none.GetErrorMessage(), "string (\"\") cannot be parsed into 0 keys");
    EXPECT_EQ(Text(empty), "");
}

TEST(QmTLTIniSectionSpecResult, InsertsClonesAtPositions)
{
    QmTLTIniSectionSpecResult result = AlphaResult({"a", "c"});
    QmTLTAlphaLookupKey b("b");
    EXPECT_EQ(result.InsertKey(-1, b), 1);
    // Changing b after insertion leaves the stored key at "b", which shows that the result holds
    // its own clone.
    b.ReadFromString("changed");
    EXPECT_EQ(result.InsertKey(3, QmTLTIntegerLookupKey(4)), 3);
    EXPECT_EQ(Text(result), "a~b~c~4");
    // Insertion with four keys runs from -4 to 4, where 4 appends; lookup stops at 3.
    QmException e = Caught([&] { result.InsertKey(5, b); });
    EXPECT_STREQ(e.GetErrorMessage(), "index (value: 5) is out of range [-4, 4]");
    QmException at = Caught([&] { result.GetKeyAt(4); });
    EXPECT_STREQ(at.GetErrorMessage(), "index (value: 4) is out of range [0, 3]");
}

TEST(QmTLTIniSectionSpecResult, Equality)
{
    QmTLTIniSectionSpecResult a = AlphaResult({"Lung", "x"});
    QmTLTIniSectionSpecResult b = AlphaResult({"LUNG", "X"});
    b.SetDelimiterChar('|');
    EXPECT_TRUE(a.IsEqualTo(b));
    EXPECT_FALSE(a.IsEqualTo(AlphaResult({"Lung"})));
    EXPECT_FALSE(a.IsEqualTo(AlphaResult({"Lung", "y"})));

    // Unlike ranges, results compare equal across classes when count and keys match; this local
    // class gives an object of another run-time type.
    class OtherResult : public QmTLTIniSectionSpecResult {
    public:
        OtherResult* Clone() const override { return new OtherResult(*this); }
    } derived;
    derived.AppendKey(QmTLTAlphaLookupKey("lung"));
    derived.AppendKey(QmTLTAlphaLookupKey("x"));
    EXPECT_TRUE(a.IsEqualTo(derived));

    QmTLTIniSectionSpecResult integer;
    integer.AppendKey(QmTLTIntegerLookupKey(1));
    integer.AppendKey(QmTLTIntegerLookupKey(2));
    // Equal counts but different key kinds raise an exception instead of returning false.
    Caught([&] { a.IsEqualTo(integer); });
}

TEST(QmTLTIniSectionSpecRule, TextFormRoundTrip)
{
    QmTLTIniSectionSpecRule rule = IntAlphaRule();
    rule.ReadFromString("1-5~A=010~020");
    EXPECT_EQ(Text(rule.GetRangeSeries().GetRangeAt(0)), "1-5");
    EXPECT_EQ(Text(rule.GetRangeSeries().GetRangeAt(1)), "A-A");
    EXPECT_EQ(Text(rule.GetResult()), "010~020");
    EXPECT_EQ(Text(rule), "1-5~A-A=010~020");

    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"1-5~A", "string (\"1-5~A\") does not contain the expected separator character ('=')"},
        {"1-5~A=010", "string (\"010\") cannot be parsed into 2 keys"},
        {"9-1~A=a~b", "invalid bounds: [9, 1]"},
    };
    // The cases fail at different stages: no '=' to split at, one result piece for two keys, and a
    // first range whose lower bound exceeds the upper.
    for (const Case& c : cases) {
        QmException e = Caught([&] { rule.ReadFromString(c.text); });
        EXPECT_STREQ(e.GetErrorMessage(), c.message);
        EXPECT_EQ(Text(rule), "1-5~A-A=010~020");
    }
    QmTLTIniSectionSpecRule empty;
    // Without Setup a rule has no ranges or keys to read into, so text is refused and printing
    // yields just the '='.
    Caught([&] { empty.ReadFromString("1=a"); });
    EXPECT_EQ(Text(empty), "=");
}

TEST(QmTLTIniSectionSpecRule, SourceIndicatorTravelsWithCopies)
{
    QmTLTIniSectionSpecRule rule = IntAlphaRule();
    EXPECT_FALSE(rule.HasSourceIndicator());
    // HasSourceIndicator must be asked first, since reading an absent indicator throws.
    QmException none = Caught([&] { rule.GetSourceIndicator(); });
    EXPECT_STREQ(none.GetErrorMessage(), "cannot get the source indicator");
    std::unique_ptr<QmTLTIniSectionSpecRule> bare(rule.Clone());
    EXPECT_FALSE(bare->HasSourceIndicator());

    rule.SetSourceIndicator(QmTLTIniSectionSpecSourceIndicator(7, nullptr, nullptr));
    std::unique_ptr<QmTLTIniSectionSpecRule> clone(rule.Clone());
    QmTLTIniSectionSpecRule copy(rule);
    rule.ClearSourceIndicator();
    ASSERT_TRUE(clone->HasSourceIndicator());
    EXPECT_EQ(clone->GetSourceIndicator().GetFormatLineIndex(), 7);
    EXPECT_EQ(copy.GetSourceIndicator().GetFormatLineIndex(), 7);
    EXPECT_FALSE(rule.HasSourceIndicator());
    // Reading text leaves the indicator alone.
    copy.ReadFromString("2~B=c~d");
    EXPECT_EQ(copy.GetSourceIndicator().GetFormatLineIndex(), 7);
}

TEST(QmTLTIniSectionSpecRule, SettersAcceptOnlyIniSectionClasses)
{
    // Bare implementation of the series interface, present to have the wrong run-time type. It
    // holds no range to return a reference to, hence the throw in GetRangeAt.
    struct ForeignSeries : QmTLTSpecRangeSeries {
        ForeignSeries* Clone() const override { return new ForeignSeries(*this); }
        void ClearRanges() override {}
        const QmTLTSpecRange& GetRangeAt(QmLong) const override { throw 0; }
        QmLong GetRangeCount() const override { return 0; }
        QmLong InsertRange(QmLong, const QmTLTSpecRange&) override { return 0; }
        QmLong AppendRange(const QmTLTSpecRange&) override { return 0; }
        char GetDelimiterChar() const override { return 0; }
        void SetDelimiterChar(char) override {}
        void ReadFromString(const char*) override {}
        void WriteToString(QmString&) const override {}
    };
    struct ForeignIndicator : QmTLTSpecSourceIndicator {
        ForeignIndicator* Clone() const override { return new ForeignIndicator(*this); }
    };
    QmTLTIniSectionSpecRule rule = IntAlphaRule();
    // The setter's parameter admits another series class at compile time, so the class is checked
    // at run time.
    QmException series = Caught([&] { rule.SetRangeSeries(ForeignSeries()); });
    EXPECT_STREQ(series.GetErrorMessage(),
                 "theNewRangeSeries is not of type QmTLTIniSectionSpecRangeSeries");
    QmException indicator = Caught([&] { rule.SetSourceIndicator(ForeignIndicator()); });
    EXPECT_STREQ(indicator.GetErrorMessage(),
                 "theNewSourceIndicator is not of type QmTLTIniSectionSpecSourceIndicator");
    // Refusal leaves the two dimensions in place and no indicator attached.
    EXPECT_EQ(rule.GetRangeSeries().GetRangeCount(), 2);
    EXPECT_FALSE(rule.HasSourceIndicator());
}

}  // namespace
