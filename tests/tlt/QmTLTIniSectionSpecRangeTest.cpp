/*
 * Exercises ranges of two lookup keys and series of such ranges: reading, printing, checked
 * setters, equality, cloning and insertion. Most tests build ranges with IntRange or AlphaRange,
 * act on them, then compare the printed form from Text with an expected string. Where a call must
 * be refused, Caught hands back the exception, and printing again shows that the object kept its
 * old content. Later expectations in a test build on earlier statements, so their order matters.
 */
#include "tlt/QmTLTIniSectionSpecRange.h"
#include "tlt/QmTLTIniSectionSpecRangeSeries.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/QmException.h"
#include "support/QmCaught.h"
#include "support/QmWrittenText.h"

namespace {

QmTLTIniSectionSpecRange IntRange(QmLong lower, QmLong upper)
{
    return QmTLTIniSectionSpecRange(QmTLTIntegerLookupKey(lower), QmTLTIntegerLookupKey(upper));
}

QmTLTIniSectionSpecRange AlphaRange(const char* lower, const char* upper)
{
    return QmTLTIniSectionSpecRange(QmTLTAlphaLookupKey(lower), QmTLTAlphaLookupKey(upper));
}

// Adds no data and differs from its base in run-time type alone. Clone is overridden so that
// copying through a base reference keeps the derived type.
class DerivedRange : public QmTLTIniSectionSpecRange {
public:
    using QmTLTIniSectionSpecRange::QmTLTIniSectionSpecRange;
    DerivedRange* Clone() const override { return new DerivedRange(*this); }
};

TEST(QmTLTIniSectionSpecRange, ReadsOneOrTwoBounds)
{
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {
        {"7", "7-7"}, {"3-9", "3-9"}, {"-5", "0-5"}, {"5-5", "5-5"}, {" 4- 6", "4-6"},
    };
    // A default range reads integers. One bound fills both ends, so "7" becomes 7-7, while "-5"
    // has nothing before the separator and that empty lower bound reads as 0.
    for (const Case& c : cases) {
        QmTLTIniSectionSpecRange range;
        range.ReadFromString(c.text);
        EXPECT_EQ(Text(range), c.written) << c.text;
    }
    // Split at the first separator only.
    QmTLTIniSectionSpecRange alpha = AlphaRange("", "");
    alpha.ReadFromString("A-B-C");
    EXPECT_EQ(Text(alpha), "A-B-C");
    // Printing gives A-B-C wherever the split falls, so the upper bound is inspected directly. The
    // cast relies on both bounds having been built as alpha keys.
    EXPECT_STREQ(static_cast<const QmTLTAlphaLookupKey&>(alpha.GetUpperBound()).GetValue(), "B-C");
    // Another separator character splits there instead.
    alpha.SetBoundsSeparatorChar(':');
    alpha.ReadFromString("C00:C80");
    EXPECT_EQ(Text(alpha), "C00:C80");
}

TEST(QmTLTIniSectionSpecRange, RefusedTextLeavesRangeUnchanged)
{
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"9-3", "invalid bounds: [9, 3]"},
        {"5-", "invalid bounds: [5, 0]"},
        {"3-5-7", "\"5-7\" is not a valid long\n\"5-7\" is not a valid integer lookup key."},
        {nullptr, "null pointer: sString"},
    };
    // "5-" fails because its empty upper bound reads as 0. "3-5-7" has a valid lower bound 3, so
    // the unchanged 1-2 shows that neither bound is stored until both are accepted.
    for (const Case& c : cases) {
        QmTLTIniSectionSpecRange range = IntRange(1, 2);
        QmException e = Caught([&] { range.ReadFromString(c.text); });
        EXPECT_STREQ(e.GetErrorMessage(), c.message);
        EXPECT_EQ(Text(range), "1-2");
    }
    // A negative lower bound is written but does not read back.
    QmTLTIniSectionSpecRange negative = IntRange(-3, 4);
    EXPECT_EQ(Text(negative), "-3-4");
    // The first '-' ends an empty lower bound and leaves "3-4" as the upper one, which is no
    // integer.
    Caught([&] { negative.ReadFromString("-3-4"); });
}

TEST(QmTLTIniSectionSpecRange, CheckedSettersKeepTheInvariant)
{
    QmTLTIniSectionSpecRange range = IntRange(1, 5);
    QmException above = Caught([&] { range.SetLowerBound(QmTLTIntegerLookupKey(6)); });
    EXPECT_STREQ(above.GetErrorMessage(), "invalid bounds: [6, 5]");
    Caught([&] { range.SetUpperBound(QmTLTIntegerLookupKey(0)); });
    EXPECT_EQ(Text(range), "1-5");

    QmException kinds = Caught([&] { range.SetLowerBound(QmTLTAlphaLookupKey("%d")); });
    EXPECT_STREQ(kinds.GetErrorMessage(), "keys are not of same run-time type: \n"
                                          "\ttype of first: QmTLTAlphaLookupKey\n"
                                          "\ttype of second: QmTLTIntegerLookupKey\n");
    Caught([&] { QmTLTIniSectionSpecRange(QmTLTIntegerLookupKey(1), QmTLTCharLookupKey('1')); });
    Caught([&] { QmTLTIniSectionSpecRange(QmTLTAlphaLookupKey("%s"), QmTLTAlphaLookupKey("%n")); });

    // Equal bounds are allowed, so the lower bound may rise to 5 before the upper one moves to 9.
    range.SetLowerBound(QmTLTIntegerLookupKey(5));
    range.SetUpperBound(QmTLTIntegerLookupKey(9));
    EXPECT_EQ(Text(range), "5-9");
    // Replacing both bounds at once can change their kind; the single setters cannot, as the new
    // key must match the bound that stays.
    range.SetBounds(QmTLTAlphaLookupKey("C00"), QmTLTAlphaLookupKey("c09"));
    EXPECT_STREQ(range.GetLowerBound().GetTypeName(), "QmTLTAlphaLookupKey");
    EXPECT_EQ(Text(range), "C00-c09");
}

TEST(QmTLTIniSectionSpecRange, EqualityIgnoresSeparatorButNotClass)
{
    QmTLTIniSectionSpecRange a = AlphaRange("c00", "C09");
    QmTLTIniSectionSpecRange b = AlphaRange("C00", "c09");
    b.SetBoundsSeparatorChar(':');
    EXPECT_TRUE(a.IsEqualTo(b));
    EXPECT_FALSE(a.IsEqualTo(AlphaRange("C00", "C10")));
    DerivedRange derived(QmTLTAlphaLookupKey("C00"), QmTLTAlphaLookupKey("C09"));
    // Bounds match here apart from letter case, so the class alone decides, and it must do so from
    // either side.
    EXPECT_FALSE(a.IsEqualTo(derived));
    EXPECT_FALSE(derived.IsEqualTo(a));

    std::unique_ptr<QmTLTIniSectionSpecRange> clone(b.Clone());
    EXPECT_EQ(clone->GetBoundsSeparatorChar(), ':');
    EXPECT_TRUE(clone->IsEqualTo(b));
    a = *clone;
    EXPECT_EQ(Text(a), "C00:c09");
}

TEST(QmTLTIniSectionSpecRangeSeries, InsertsClonesAtPositions)
{
    QmTLTIniSectionSpecRangeSeries series;
    EXPECT_EQ(series.AppendRange(IntRange(1, 1)), 0);
    EXPECT_EQ(series.AppendRange(IntRange(3, 3)), 1);
    // A negative position counts back from the end: with two ranges present, -1 resolves to 2 - 1
    // = 1, between 1-1 and 3-3.
    EXPECT_EQ(series.InsertRange(-1, IntRange(2, 2)), 1);
    EXPECT_EQ(series.InsertRange(3, IntRange(4, 4)), 3);
    DerivedRange derived(QmTLTIntegerLookupKey(0), QmTLTIntegerLookupKey(0));
    EXPECT_EQ(series.InsertRange(-4, derived), 0);
    EXPECT_EQ(Text(series), "0-0~1-1~2-2~3-3~4-4");

    // With five ranges, 5 still appends and -5 inserts at the front; lookup is stricter and takes
    // 0 to 4.
    QmException beyond = Caught([&] { series.InsertRange(6, IntRange(9, 9)); });
    EXPECT_STREQ(beyond.GetErrorMessage(), "index (value: 6) is out of range [-5, 5]");
    Caught([&] { series.InsertRange(-6, IntRange(9, 9)); });
    QmException at = Caught([&] { series.GetRangeAt(5); });
    EXPECT_STREQ(at.GetErrorMessage(), "index (value: 5) is out of range [0, 4]");
    Caught([&] { series.GetRangeAt(-1); });

    QmTLTIniSectionSpecRangeSeries copy(series);
    series.ClearRanges();
    EXPECT_EQ(series.GetRangeCount(), 0);
    EXPECT_EQ(Text(series), "");
    EXPECT_EQ(Text(copy), "0-0~1-1~2-2~3-3~4-4");
}

TEST(QmTLTIniSectionSpecRangeSeries, ReadsOnePiecePerRange)
{
    QmTLTIniSectionSpecRangeSeries series;
    // Ranges appended beforehand fix the count and key kinds that reading will use; their values
    // are overwritten.
    series.AppendRange(IntRange(0, 0));
    series.AppendRange(AlphaRange("", ""));
    series.ReadFromString("1-5~A");
    EXPECT_EQ(Text(series), "1-5~A-A");

    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"1-5", "string (\"1-5\") cannot be parsed into 2 ranges"},
        {"1-5~A~B", "string (\"1-5~A~B\") cannot be parsed into 2 ranges"},
        {"x~A", "\"x\" is not a valid long\n\"x\" is not a valid integer lookup key."},
        {"2~B-A", "invalid bounds: [B, A]"},
    };
    // "2~B-A" has a good first piece; the first range staying 1-5 shows that the pieces are
    // applied together or not at all.
    for (const Case& c : cases) {
        QmException e = Caught([&] { series.ReadFromString(c.text); });
        EXPECT_STREQ(e.GetErrorMessage(), c.message);
        EXPECT_EQ(Text(series), "1-5~A-A");
    }

    QmTLTIniSectionSpecRangeSeries one;
    one.AppendRange(IntRange(0, 0));
    QmException single = Caught([&] { one.ReadFromString("1~2"); });
    EXPECT_STREQ(single.GetErrorMessage(), "string (\"1~2\") cannot be parsed into 1 range");

    QmTLTIniSectionSpecRangeSeries empty;
    for (const char* text : {"", "1"}) {
        QmException e = Caught([&] { empty.ReadFromString(text); });
        EXPECT_EQ(std::string(e.GetErrorMessage()),
                  "string (\"" + std::string(text) + "\") cannot be parsed into 0 ranges");
    }
}

}  // namespace
