/*
 * Checks the search for rules that contradict each other: two rules conflict when their ranges
 * overlap in each dimension and their results differ. Small text tables become specifications, and
 * the pairs from CheckAmbiguity are compared as text. Random tables are held against a plain
 * comparison of rules, and the four ways of searching against one another, down to the calls made
 * on the progress object. The way of searching and its memory limit are settings shared by all
 * specifications, so RoadTaken resets them when its scope ends. Further tests cover the pair
 * limit, refusal, progress and cancelling.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "TltTableFixtures.h"
#include "foundation/QmException.h"
#include "tlt/QmTLTISSCheckAmbiguityProgressTracker.h"
#include "tlt/QmTLTIniSectionSpecRule.h"

namespace {

// For a table of two dimensions the text looks like 1-5~A-A=x: a range for each dimension, joined
// by ~, then the result. A single value is written as a range from itself to itself.
std::string RuleText(const QmPolymorph<QmTLTSpecRule>& rule)
{
    QmString s;
    rule.Get()->WriteToString(s);
    return s.GetCString();
}

// Each pair as "earlier | later".
std::vector<std::string> PairTexts(const QmTLTSpecRulePairVector& pairs)
{
    std::vector<std::string> texts;
    for (const auto& pair : pairs)
        texts.push_back(RuleText(pair.first) + " | " + RuleText(pair.second));
    return texts;
}

// Fills the list before a check, so a test can tell whether the check empties it or, when it
// refuses its arguments, leaves it alone.
QmTLTSpecRulePairVector OnePair()
{
    QmTLTSpecRulePairVector pairs;
    QmTLTIniSectionSpecRule rule;
    pairs.emplace_back(QmPolymorph<QmTLTSpecRule>(rule), QmPolymorph<QmTLTSpecRule>(rule));
    return pairs;
}

using Road = QmTLTIniSectionSpec::AmbiguityCheckRoad;

// One way to find the conflicting rules, until the scope ends: cells, cells refused for want of
// memory, runs of classes, range sets.
struct RoadTaken {
    // The initializer list reads the old limit before the body replaces it; read later, the test's
    // own limit would be kept.
    RoadTaken(Road road, QmUInt64 cellLimit)
        : limit(QmTLTIniSectionSpec::GetAmbiguityCellMemoryLimit())
    {
        QmTLTIniSectionSpec::SetAmbiguityCheckRoad(road);
        QmTLTIniSectionSpec::SetAmbiguityCellMemoryLimit(cellLimit);
    }
    // Runs also when an ASSERT leaves the test early. The limit returns to what it was, while the
    // road is set to CELLS whatever it was before, so nested use would not bring back an outer
    // road.
    ~RoadTaken()
    {
        QmTLTIniSectionSpec::SetAmbiguityCheckRoad(Road::CELLS);
        QmTLTIniSectionSpec::SetAmbiguityCellMemoryLimit(limit);
    }
    QmUInt64 limit;
};
struct RoadCase {
    const char* name;
    Road road;
    QmUInt64 cellLimit;
};
// A limit of 0 makes the check do without cells; the other entries allow 64 * 1048576 = 67108864.
// One test picks the entries by index, so their order matters.
const RoadCase kRoads[] = {
    {"cells", Road::CELLS, QmUInt64(64) << 20},
    {"cells without memory", Road::CELLS, 0},
    {"spans", Road::SPANS, QmUInt64(64) << 20},
    {"range sets", Road::RANGE_SETS, QmUInt64(64) << 20},
};

// Everything a check tells its progress object, in order.
class TracingProgress : public RecordingProgress {
public:
    using RecordingProgress::RecordingProgress;
    // The question is noted before the base class answers it, so the trace also holds the one that
    // was answered with a cancel.
    bool GetCancelRequested() override
    {
        trace.push_back("cancel?");
        return RecordingProgress::GetCancelRequested();
    }
    void OperationCanceled() override
    {
        trace.push_back("canceled");
        RecordingProgress::OperationCanceled();
    }
    void SetText(const char* text) override { trace.push_back(std::string("text ") + text); }
    void SetSubText(const char* text) override { trace.push_back(std::string("sub ") + text); }
    void SetMaximum(QmLong l) override
    {
        trace.push_back("max " + std::to_string(l));
        RecordingProgress::SetMaximum(l);
    }
    void SetPosition(QmLong l) override
    {
        trace.push_back("pos " + std::to_string(l));
        RecordingProgress::SetPosition(l);
    }
    std::vector<std::string> trace;
};

TEST(QmTLTIniSectionSpecCheckAmbiguity, FindsRulesThatOverlapInEveryDimensionWithDifferentResults)
{
    struct Case {
        const char* name;
        TltLines format;
        std::vector<std::string> pairs;
    };
    // Bounds belong to their range, so 1-5 and 5-9 meet at 5. Results are compared without regard
    // to case, and so are alpha bounds: a-c and C-E meet at C. In the last table the first line
    // makes four rules, 0 to 3, of which only (2, B) overlaps 2~B-C in both dimensions.
    const Case cases[] = {
        {"bounds touch", {{"1-5~A", "x"}, {"5-9~A", "y"}}, {"1-5~A-A=x | 5-9~A-A=y"}},
        {"disjoint in one dimension", {{"1-4~A", "x"}, {"5-9~A", "y"}}, {}},
        {"disjoint in the other dimension", {{"1-9~A-C", "x"}, {"1-9~D-F", "y"}}, {}},
        {"same result", {{"1-5~A", "x"}, {"1-9~A", "x"}}, {}},
        {"results differing only in case", {{"1-5~A", "same"}, {"1-9~a", "SAME"}}, {}},
        {"alpha ranges ignore case", {{"1~a-c", "x"}, {"1~C-E", "y"}}, {"1-1~a-c=x | 1-1~C-E=y"}},
        // Rule numbers follow the odometer: rule 3 is (2, B), rule 4 the second line.
        {"numbered across a multi-range line",
         {{"1,2~A,B", "x"}, {"2~B-C", "y"}},
         {"2-2~B-B=x | 2-2~B-C=y"}},
    };
    for (const Case& c : cases) {
        auto spec = MakeSpec(IntegerAlphaToAlpha(), c.format);
        QmTLTSpecRulePairVector pairs = OnePair();
        spec->CheckAmbiguity(pairs, 10, theNullProgress());
        EXPECT_EQ(PairTexts(pairs), c.pairs) << c.name;
        // The table is marked as checked only when no pair was found; a table with conflicts gets
        // neither flag.
        EXPECT_TRUE(spec->IsAmbiguityChecked() == c.pairs.empty()) << c.name;
        EXPECT_EQ(spec->IsAmbiguityFree(), spec->IsAmbiguityChecked()) << c.name;
    }
}

// Random specifications checked against comparing every rule with every earlier one; a limit
// keeps the first pairs in the order found (by the later rule, then by the earlier one).
TEST(QmTLTIniSectionSpecCheckAmbiguity, AgreesWithComparingEveryPairOfRules)
{
    std::mt19937 random(5);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int t = 0; t < 40; ++t) {
        TltLines format;
        for (int line = 0, lines = 1 + pick(8); line < lines; ++line) {
            std::string key;
            for (int r = 0, n = 1 + pick(3); r < n; ++r) {
                const int lo = pick(20);
                key += (r ? "," : "") + std::to_string(lo) + "-" + std::to_string(lo + pick(6));
            }
            key += "~";
            for (int r = 0, n = 1 + pick(2); r < n; ++r) {
                // Whatever its case, the lower letter is at most E and the upper one at least E,
                // so the range is never reversed.
                const char lo = static_cast<char>((pick(2) ? 'A' : 'a') + pick(5));
                key += (r ? "," : "") + std::string(1, lo) + "-" +
                       std::string(1, static_cast<char>('E' + pick(3)));
            }
            // x and X count as one result and do not conflict; y with the line number differs from
            // line to line.
            format.emplace_back(key, pick(2) ? "x" : (pick(2) ? "X" : "y" + std::to_string(line)));
        }
        auto spec = MakeSpec(IntegerAlphaToAlpha(), format);
        // A line gives one rule for each combination of its ranges, at most 3 * 2 = 6, so eight
        // lines reach 48 rules.
        const QmLong lRules = spec->GetRuleCount();
        std::vector<QmTLTIniSectionSpecRule> rules(static_cast<size_t>(lRules));
        std::vector<std::string> texts(rules.size());
        for (QmLong n = 0; n < lRules; ++n) {
            spec->RetrieveNthRule(n, rules[static_cast<size_t>(n)]);
            texts[static_cast<size_t>(n)] =
                RuleText(QmPolymorph<QmTLTSpecRule>(rules[static_cast<size_t>(n)]));
        }
        std::vector<std::string> expected;
        // With the later rule in the outer loop, cutting this list at the limit leaves just the
        // pairs that a limited check should return.
        for (size_t later = 0; later < rules.size(); ++later) {
            for (size_t earlier = 0; earlier < later; ++earlier) {
                bool bConflict = !rules[earlier].GetResult().IsEqualTo(rules[later].GetResult());
                for (QmLong d = 0; d < 2 && bConflict; ++d) {
                    const QmTLTSpecRange& a = rules[earlier].GetRangeSeries().GetRangeAt(d);
                    const QmTLTSpecRange& b = rules[later].GetRangeSeries().GetRangeAt(d);
                    // Closed ranges overlap unless one ends before the other begins: for 1-5 and
                    // 5-9 neither 5 < 5 nor 9 < 1 holds.
                    bConflict = !a.GetUpperBound().LessThan(b.GetLowerBound()) &&
                                !b.GetUpperBound().LessThan(a.GetLowerBound());
                }
                if (bConflict)
                    expected.push_back(texts[earlier] + " | " + texts[later]);
            }
        }
        // About one table in three gets a limit from 0 to one more than the number of pairs, so
        // limits below, at and above the true count can occur.
        const QmLong lLimit = pick(3) ? 1000 : pick(static_cast<int>(expected.size()) + 2);
        if (static_cast<size_t>(lLimit) < expected.size())
            expected.resize(static_cast<size_t>(lLimit));
        for (const RoadCase& road : kRoads) {
            RoadTaken taken(road.road, road.cellLimit);
            QmTLTSpecRulePairVector pairs;
            // The same specification is checked once for each road, so no check may depend on
            // flags left by the one before.
            spec->CheckAmbiguity(pairs, lLimit, theNullProgress());
            ASSERT_EQ(PairTexts(pairs), expected)
                << road.name << ", table " << t << ", limit " << lLimit;
            // Tested against the shortened list: limit 0 empties it, and the table then counts as
            // free even if rules conflict.
            EXPECT_EQ(spec->IsAmbiguityFree(), expected.empty()) << "table " << t;
        }
    }
}

// Random specifications of three dimensions, with their own range-set delimiter, checked on
// every road with a pair limit and a cancel at random: the same pairs in the same order, the
// same flags, the same progress told in the same order, the rule iterator left in the same
// place.
TEST(QmTLTIniSectionSpecCheckAmbiguity, EveryRoadGivesTheSameCheck)
{
    std::mt19937 random(8);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // The range sets of a key are parted by | here, while ~ parts the two results, as in p~3.
    const TltLines description = {{"RangeType1", "Char"},
                                  {"RangeType2", "Integer"},
                                  {"RangeType3", "Alpha"},
                                  {"Result1", "a"},
                                  {"Result2", "b"},
                                  {"ResultType2", "Integer"},
                                  {"RangeSetDelimiterChar", "|"}};
    for (int t = 0; t < 40; ++t) {
        TltLines format;
        for (int line = 0, lines = 1 + pick(40); line < lines; ++line) {
            std::string key;
            for (int r = 0, n = 1 + pick(2); r < n; ++r) {
                const char lo = static_cast<char>('a' + pick(6));
                key += (r ? "," : "") + std::string(1, lo) + "-" +
                       std::string(1, static_cast<char>(lo + pick(3)));
            }
            key += "|";
            for (int r = 0, n = 1 + pick(3); r < n; ++r) {
                const int lo = pick(30);
                key += (r ? "," : "") + std::to_string(lo) + "-" + std::to_string(lo + pick(9));
            }
            key += "|";
            // Lower bounds end in 0 to 4 and upper ones in 5 to 9, so with case ignored any two
            // ranges overlap here. Conflicts in this test are decided by the first two dimensions
            // and the results.
            for (int r = 0, n = 1 + pick(2); r < n; ++r)
                key += (r ? "," : "") + std::string(pick(2) ? "C0" : "c0") +
                       std::to_string(pick(5)) + "-C0" + std::to_string(5 + pick(5));
            format.emplace_back(key,
                                std::string(pick(2) ? "p" : "P") + "~" + std::to_string(pick(4)));
        }
        // About one table in four stops after 0 to 29 pairs, and one in three gets a cancel point
        // from 0 to 59, so the roads must agree on partial work too, not only on a finished list.
        const QmLong lLimit = pick(4) ? 1000000 : pick(30);
        const int cancelAfter = pick(3) ? -1 : pick(60);
        std::vector<std::string> first;
        for (const RoadCase& road : kRoads) {
            RoadTaken taken(road.road, road.cellLimit);
            // Built anew for each road, since a check leaves flags and the position of the rule
            // iterator behind in the specification.
            auto spec = MakeSpec(description, format);
            TracingProgress progress(cancelAfter);
            QmTLTSpecRulePairVector pairs = OnePair();
            spec->CheckAmbiguity(pairs, lLimit, progress);
            std::vector<std::string> seen = PairTexts(pairs);
            seen.push_back(spec->IsAmbiguityChecked() ? "checked" : "not checked");
            seen.push_back(spec->IsAmbiguityFree() ? "free" : "not free");
            seen.insert(seen.end(), progress.trace.begin(), progress.trace.end());
            seen.push_back(spec->RuleSetExhausted() ? "exhausted" : "not exhausted");
            seen.push_back(RuleText(QmPolymorph<QmTLTSpecRule>(*spec->GetCurrentRule())));
            // The flags are added in each pass, so seen is not empty; first is therefore empty
            // only for the first road, which becomes the model for the rest.
            if (first.empty())
                first = seen;
            else
                ASSERT_EQ(seen, first) << road.name << ", table " << t;
        }
    }
}

// Keys at their awkward values (extreme integers, characters above 127, the empty text, letters
// of both cases, the underscore, texts longer than eight characters, bytes above 127), on every
// road: the same pairs, flags and progress as the range sets give.
TEST(QmTLTIniSectionSpecCheckAmbiguity, EveryRoadAgreesAtTheKeysAwkwardValues)
{
    const std::vector<std::string> integers = {"-2147483648", "-5", "-1",  "0",
                                               "1",           "2",  "100", "2147483647"};
    // The underscore lies between Z and a in ASCII, so its place among the letters depends on
    // whether case is folded up or down. Bytes from 0x80 on are negative where char is signed, and
    // a plain comparison would then put them before the others.
    const std::string chars = "!0AZ_az\x7f\x80\xc8\xff";
    // ABCDEFGH, abcdefgh! and ABCDEFGHI agree in their first eight letters once case is ignored,
    // so a comparison that stops after eight would take them for equal.
    const std::vector<std::string> texts = {"",    "A", "a",        "AB",        "ab",
                                            "_",   "B", "\xc8",     "Z9",        "z",
                                            "Ab_", "b", "ABCDEFGH", "abcdefgh!", "ABCDEFGHI"};
    // With a colon between the bounds, a minus sign can belong only to a number, so -5:-1 is one
    // clear range.
    const TltLines description = {{"RangeType1", "Integer"},
                                  {"RangeType2", "Char"},
                                  {"RangeType3", "Alpha"},
                                  {"Result1", "r"},
                                  {"RangeBoundsSeparatorChar", ":"}};
    std::mt19937 random(13);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    // Two bounds of one kind in order: the lower one first.
    auto ordered = [&](const QmTLTLookupKey& a, const QmTLTLookupKey& b, const std::string& ta,
                       const std::string& tb) {
        // The key's own LessThan decides, not the text: 2 and -5 become -5:2. Bounds that compare
        // equal keep their order.
        return b.LessThan(a) ? tb + ":" + ta : ta + ":" + tb;
    };
    for (int t = 0; t < 30; ++t) {
        TltLines format;
        for (int line = 0, lines = 1 + static_cast<int>(pick(25)); line < lines; ++line) {
            std::string key;
            for (int d = 0; d < 3; ++d) {
                key += d ? "~" : "";
                for (size_t r = 0, n = 1 + pick(2); r < n; ++r) {
                    key += r ? "," : "";
                    if (d == 0) {
                        const std::string a = integers[pick(integers.size())],
                                          b = integers[pick(integers.size())];
                        key += ordered(QmTLTIntegerLookupKey(std::stoi(a)),
                                       QmTLTIntegerLookupKey(std::stoi(b)), a, b);
                    } else if (d == 1) {
                        const char a = chars[pick(chars.size())], b = chars[pick(chars.size())];
                        key += ordered(QmTLTCharLookupKey(a), QmTLTCharLookupKey(b),
                                       std::string(1, a), std::string(1, b));
                    } else {
                        // The empty text only as a lower bound: "x:" would read as [x, ""].
                        const std::string a = texts[pick(texts.size())],
                                          b = texts[1 + pick(texts.size() - 1)];
                        const QmTLTAlphaLookupKey ka(a.c_str()), kb(b.c_str());
                        key += a.empty() || !kb.LessThan(ka) ? a + ":" + b : b + ":" + a;
                    }
                }
            }
            format.emplace_back(key, "v" + std::to_string(pick(4)));
        }
        const QmLong lLimit = pick(4) ? 1000000 : static_cast<QmLong>(pick(20));
        std::vector<std::string> first;
        // The range sets go first, so their outcome becomes the one that the other roads are held
        // to.
        for (const RoadCase& road : {kRoads[3], kRoads[0], kRoads[1], kRoads[2]}) {
            RoadTaken taken(road.road, road.cellLimit);
            auto spec = MakeSpec(description, format);
            TracingProgress progress;
            QmTLTSpecRulePairVector pairs;
            spec->CheckAmbiguity(pairs, lLimit, progress);
            std::vector<std::string> seen = PairTexts(pairs);
            seen.push_back(spec->IsAmbiguityFree() ? "free" : "not free");
            seen.insert(seen.end(), progress.trace.begin(), progress.trace.end());
            if (first.empty())
                first = seen;
            else
                ASSERT_EQ(seen, first) << road.name << ", table " << t;
        }
    }
}

TEST(QmTLTIniSectionSpecCheckAmbiguity, ReportsPairsInOrderUpToTheLimit)
{
    // The ranges lie inside one another and all results differ, so each of the three possible
    // pairs is a conflict.
    auto spec = MakeSpec(IntegerToAlpha(), {{"1-10", "a"}, {"2-9", "b"}, {"3-8", "c"}});
    QmTLTSpecRulePairVector pairs;
    spec->CheckAmbiguity(pairs, 10, theNullProgress());
    EXPECT_EQ(PairTexts(pairs),
              (std::vector<std::string>{"1-10=a | 2-9=b", "1-10=a | 3-8=c", "2-9=b | 3-8=c"}));

    // The list still holds three pairs; the check replaces them and stops at two, leaving out the
    // one between the second and third rule.
    spec->CheckAmbiguity(pairs, 2, theNullProgress());
    EXPECT_EQ(PairTexts(pairs), (std::vector<std::string>{"1-10=a | 2-9=b", "1-10=a | 3-8=c"}));
    EXPECT_FALSE(spec->IsAmbiguityFree());
    EXPECT_FALSE(spec->IsAmbiguityChecked());

    // Limit 0: nothing is examined and the table counts as free of ambiguity.
    RecordingProgress progress;
    spec->CheckAmbiguity(pairs, 0, progress);
    EXPECT_TRUE(pairs.empty());
    EXPECT_TRUE(spec->IsAmbiguityFree());
    EXPECT_TRUE(spec->IsAmbiguityChecked());
    // The first texts are sent before any rule is looked at, so they appear even though none is.
    EXPECT_EQ(progress.texts, (std::vector<std::string>{"Rules Checked: 0 of 3"}));
    EXPECT_EQ(progress.subTexts, (std::vector<std::string>{"Ambiguities Found: 0"}));
}

TEST(QmTLTIniSectionSpecCheckAmbiguity, RefusesNegativeLimitAndChangesNothing)
{
    auto spec = MakeSpec(IntegerToAlpha(), {{"1-10", "a"}, {"2-9", "b"}});
    QmTLTSpecRulePairVector pairs = OnePair();
    try {
        spec->CheckAmbiguity(pairs, -1, theNullProgress());
        FAIL() << "a negative pair limit was accepted";
    } catch (QmException& e) {
        EXPECT_STREQ(e.GetErrorMessage(), "lMaxPairs (value=-1) must be non-negative");
        EXPECT_STREQ(e.GetSourceClass(), "QmTLTIniSectionSpec");
        EXPECT_STREQ(e.GetCallpath(),
                     "CheckAmbiguity_SpecializedProgressTracking() of QmTLTIniSectionSpec\r\n"
                     "CheckAmbiguity() of QmTLTIniSectionSpec");
    }
    // The pair put in beforehand is still there: the limit is tested before the list is emptied.
    EXPECT_EQ(pairs.size(), 1u);
    EXPECT_FALSE(spec->IsAmbiguityChecked());
    EXPECT_FALSE(spec->IsAmbiguityFree());
}

TEST(QmTLTIniSectionSpecCheckAmbiguity, ShowsRulesCheckedEveryTenRules)
{
    TltLines format;
    // Single, different keys with one result cannot conflict, so the count of ambiguities stays at
    // 0.
    for (int k = 0; k < 25; ++k)
        format.emplace_back(std::to_string(k), "x");
    auto spec = MakeSpec(IntegerToAlpha(), format);
    RecordingProgress progress;
    QmTLTSpecRulePairVector pairs;
    spec->CheckAmbiguity(pairs, 5, progress);
    ASSERT_FALSE(progress.texts.empty());
    EXPECT_EQ(progress.texts.front(), "Rules Checked: 0 of 25");
    std::set<std::string> distinct(progress.texts.begin(), progress.texts.end());
    // Texts appear at 0, 10 and 20 only, so the last one shown can fall short of the total of 25.
    // A set is used because a text may be sent more than once.
    EXPECT_EQ(distinct, (std::set<std::string>{"Rules Checked: 0 of 25", "Rules Checked: 10 of 25",
                                               "Rules Checked: 20 of 25"}));
    EXPECT_EQ(progress.subTexts.front(), "Ambiguities Found: 0");
    EXPECT_TRUE(spec->IsAmbiguityFree());
    EXPECT_EQ(progress.canceledCalls, 0);
}

TEST(QmTLTIniSectionSpecCheckAmbiguity, StopsQuietlyWhenCanceled)
{
    TltLines format;
    for (int k = 0; k < 10; ++k)
        format.emplace_back("1-100", std::to_string(k));  // every pair conflicts
    auto spec = MakeSpec(IntegerToAlpha(), format);
    RecordingProgress progress(3);  // three rules are examined, then the user cancels
    QmTLTSpecRulePairVector pairs;
    EXPECT_NO_THROW(spec->CheckAmbiguity(pairs, 100, progress));
    // Three rules make 3 * 2 / 2 = 3 pairs, and those found before the cancel are kept.
    EXPECT_EQ(PairTexts(pairs), (std::vector<std::string>{"1-100=0 | 1-100=1", "1-100=0 | 1-100=2",
                                                          "1-100=1 | 1-100=2"}));
    EXPECT_EQ(progress.canceledCalls, 1);
    EXPECT_FALSE(spec->IsAmbiguityChecked());
    EXPECT_FALSE(spec->IsAmbiguityFree());

    // Canceled before any rule: no pair, and still not counted as checked.
    RecordingProgress early(0);
    // The same list is passed with three pairs in it, and the canceled check must still empty it.
    spec->CheckAmbiguity(pairs, 100, early);
    EXPECT_TRUE(pairs.empty());
    EXPECT_FALSE(spec->IsAmbiguityFree());
    EXPECT_EQ(early.canceledCalls, 1);
}

// A tracker that keeps the four numbers the check hands it.
class CountingTracker : public QmTLTISSCheckAmbiguityProgressTracker {
public:
    QmLong GetRulesChecked() const override { return rulesChecked; }
    void SetRulesChecked(QmLong l) override
    {
        rulesChecked = l;
        ++rulesCheckedCalls;
    }
    QmLong GetTotalRuleCount() const override { return totalRules; }
    void SetTotalRuleCount(QmLong l) override { totalRules = l; }
    QmLong GetAmbiguitiesFound() const override { return found; }
    void SetAmbiguitiesFound(QmLong l) override { found = l; }
    QmLong GetMaxPairs() const override { return maxPairs; }
    void SetMaxPairs(QmLong l) override { maxPairs = l; }

    void OperationCanceled() override {}
    QmLong GetMaximum() override { return maximum; }
    QmLong GetMinimum() override { return minimum; }
    QmLong GetPosition() override { return position; }
    QmLong GetStep() override { return 1; }
    QmLong GetSubrangeMaximum() override { return 0; }
    QmLong GetSubrangeMinimum() override { return 0; }
    // Both text setters share one counter, which must stay at 0 when the check feeds numbers.
    void SetText(const char*) override { ++textCalls; }
    void SetMaximum(QmLong l) override { maximum = l; }
    void SetMinimum(QmLong l) override { minimum = l; }
    void SetSubText(const char*) override { ++textCalls; }
    void SetPosition(QmLong l) override { position = l; }
    void SetStep(QmLong) override {}
    void SetSubrangeActive(bool) override {}
    void SetSubrangeMaximum(QmLong) override {}
    void SetSubrangeMinimum(QmLong) override {}
    void DisposeOfOldSubProgressInterface(QmProgressInterface*) override {}
    // There is no sub-progress object to give, and IsSubProgressIgnored answers true to match.
    QmProgressInterface* GenerateNewSubProgressInterface() override { return nullptr; }
    bool IsSubProgressIgnored() override { return true; }

    // A count cannot be -1, so a number that the check never set stands out from one set to 0.
    QmLong rulesChecked = -1, totalRules = -1, found = -1, maxPairs = -1;
    QmLong maximum = 0, minimum = 0, position = 0;
    int rulesCheckedCalls = 0, textCalls = 0;
};

TEST(QmTLTIniSectionSpecCheckAmbiguity, FeedsTrackerNumbersInsteadOfTexts)
{
    auto spec = MakeSpec(IntegerToAlpha(), {{"1-10", "a"}, {"2-9", "b"}, {"20", "c"}});
    CountingTracker tracker;
    QmTLTSpecRulePairVector pairs;
    spec->CheckAmbiguity(pairs, 7, tracker);
    EXPECT_EQ(tracker.totalRules, 3);
    EXPECT_EQ(tracker.maxPairs, 7);
    EXPECT_EQ(tracker.rulesChecked, 2);  // the 0-based number of the last rule examined
    EXPECT_EQ(tracker.found, 1);
    // Seven calls: two for each of the three rules and one more. A change in how often the check
    // reports breaks this line even when its results stay right.
    EXPECT_EQ(tracker.rulesCheckedCalls, 1 + 2 * 3);
    EXPECT_EQ(tracker.textCalls, 0);
    EXPECT_GE(tracker.maximum, tracker.position);
}

}  // namespace
