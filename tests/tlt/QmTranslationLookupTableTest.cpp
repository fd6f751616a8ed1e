/*
 * Checks a table that answers a set of keys with the result of the lowest-numbered rule whose
 * ranges hold them all, else with a default result, else with an error. Small tests ask with texts
 * through Ask and compare texts; the larger ones build seeded random tables and compare each
 * answer with a plain search over the rules. Static memory limits decide at build time how a table
 * will look up its answers, so RoadTaken is set up before a table is built and puts the old limits
 * back afterwards. Wrappers around a specification feed the table shapes that INI sections cannot
 * give.
 */
#include "tlt/QmTranslationLookupTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "TltTableFixtures.h"
#include "foundation/QmException.h"
#include "support/QmWrittenText.h"
#include "tlt/QmTLTIniSectionSpecRangeSeries.h"
#include "tlt/QmTLTIniSectionSpecRule.h"

namespace {

// Asks the table with the given key texts (read into the table's own prototypes) and returns
// the answer's texts joined by "~", or the exception's message.
std::string Ask(const QmTranslationLookupTable& table, const std::vector<std::string>& keyTexts)
{
    // Starting from the prototypes gives each key the kind its dimension expects. There may be
    // fewer texts than dimensions, in which case the remaining keys keep the prototype's value,
    // but never more.
    QmTLTLookupKeyVector keys = table.GetKeyPrototypes();
    for (size_t i = 0; i < keyTexts.size(); ++i)
        keys[static_cast<QmLong>(i)].Get()->SetValue(keyTexts[i].c_str());
    QmVector<QmString> results;
    try {
        table.GetResult(keys, results);
    } catch (QmException& e) {
        // The prefix keeps a failure from being mistaken for a result that happens to have the
        // same text.
        return std::string("error: ") + e.GetErrorMessage();
    }
    std::string answer;
    for (size_t i = 0; i < results.size(); ++i)
        answer += (i ? "~" : "") + std::string(results[static_cast<QmLong>(i)].GetCString());
    return answer;
}

std::unique_ptr<QmTranslationLookupTable> Build(const TltLines& description, const TltLines& format)
{
    auto spec = MakeSpec(description, format);
    auto table = std::make_unique<QmTranslationLookupTable>(*spec);
    return table;  // the specification is gone: the table must not need it
}

// The roads a query can take, chosen by the memory limits of tables built from now on: the
// answer grid, the place sets, walking the range entries, and mixes where only some tables or
// dimensions fit their limit.
struct Road {
    const char* name;
    // Largest size allowed for each structure; a table that would need more takes another road.
    QmUInt64 gridLimit, placeSetLimit;
};
// With a limit of 0 a structure is out of reach, so two zeros leave only the walk. The limit of
// 300 lets small structures through and shuts out larger ones, which mixes the roads within one
// test.
const Road kRoads[] = {
    {"grid", QmUInt64(64) << 20, QmUInt64(64) << 20},
    {"small grids only", 300, 0},
    {"place sets", 0, QmUInt64(64) << 20},
    {"walk", 0, 0},
    {"place sets or walk", 0, 300},
};

// Sets a road's limits until the scope ends.
struct RoadTaken {
    // The initialisers read the current limits before the body replaces them, so the members hold
    // the values to go back to. An instance must exist before the table is built, since later
    // changes do not alter a finished table's road.
    explicit RoadTaken(const Road& road)
        : gridLimit(QmTranslationLookupTable::GetAnswerGridMemoryLimit()),
          placeSetLimit(QmTranslationLookupTable::GetPlaceSetMemoryLimit())
    {
        QmTranslationLookupTable::SetAnswerGridMemoryLimit(road.gridLimit);
        QmTranslationLookupTable::SetPlaceSetMemoryLimit(road.placeSetLimit);
    }
    // Runs as well when an ASSERT leaves the test early or an exception passes through, so a
    // failure cannot leak its limits into the next test.
    ~RoadTaken()
    {
        QmTranslationLookupTable::SetAnswerGridMemoryLimit(gridLimit);
        QmTranslationLookupTable::SetPlaceSetMemoryLimit(placeSetLimit);
    }
    QmUInt64 gridLimit, placeSetLimit;
};

TEST(QmTranslationLookupTable, AnswersLowestNumberedMatchingRuleElseDefault)
{
    struct Case {
        const char* key;
        const char* withDefault;
        const char* withoutDefault;
    };
    // The two ranges overlap from 5 to 10. Key 7 lies in both and gets "A", the lower number; 11
    // is past the first range and gets "B"; 25 and -3 lie in neither, so only the table with a
    // default has an answer.
    const Case cases[] = {
        {"7", "A", "A"},  // both rules hold 7: the first wins
        {"1", "A", "A"},  // bounds are inside
        {"10", "A", "A"},
        {"11", "B", "B"},
        {"20", "B", "B"},
        {"25", "D", "error: no result exists for this query"},
        {"-3", "D", "error: no result exists for this query"},
    };
    const TltLines format = {{"1-10", "A"}, {"5-20", "B"}};
    auto withDefault = Build(WithLine(IntegerToAlpha(), "DefaultResultValue", "D"), format);
    auto withoutDefault = Build(IntegerToAlpha(), format);
    EXPECT_TRUE(withDefault->HasDefaultResult());
    EXPECT_FALSE(withoutDefault->HasDefaultResult());
    for (const Case& c : cases) {
        EXPECT_EQ(Ask(*withDefault, {c.key}), c.withDefault) << c.key;
        EXPECT_EQ(Ask(*withoutDefault, {c.key}), c.withoutDefault) << c.key;
    }
}

TEST(QmTranslationLookupTable, FindsRulesBeyondTheFirstBlockOfSixtyFour)
{
    // Rules 0..149 each own one key; rule 150 covers them all and more.
    TltLines format;
    // Rule k holds just the key k, so the key asked for is also the number of the rule that must
    // be found.
    for (int k = 0; k < 150; ++k)
        format.emplace_back(std::to_string(k), "R" + std::to_string(k));
    format.emplace_back("0-1000", "ALL");
    auto table = Build(IntegerToAlpha(), format);
    // These keys sit on both sides of the block borders at 64 and 128. The last rule holds them
    // too, so a search that missed the right block would answer "ALL".
    for (int k : {0, 63, 64, 127, 128, 149})
        EXPECT_EQ(Ask(*table, {std::to_string(k)}), "R" + std::to_string(k));
    // Only rule 150 holds this key, so the two full blocks before it must come up empty without
    // ending the search.
    EXPECT_EQ(Ask(*table, {"150"}), "ALL");
    EXPECT_EQ(Ask(*table, {"1000"}), "ALL");
    EXPECT_EQ(Ask(*table, {"1001"}), "error: no result exists for this query");
}

TEST(QmTranslationLookupTable, IntersectsDimensions)
{
    // The ranges are picked so that a key can match in one dimension only. For "9" and "C81", 9
    // lies in rules 1 and 2 but C81 only in rule 2, which leaves "any".
    auto table = Build(WithLine(IntegerAlphaToAlpha(), "DefaultResultValue", "none"),
                       {{"1-5~C00-C49", "low"}, {"6-9~C50-C80", "high"}, {"1-9~C81", "any"}});
    EXPECT_EQ(Ask(*table, {"3", "C10"}), "low");
    EXPECT_EQ(Ask(*table, {"7", "c50"}), "high");  // alpha keys ignore letter case
    EXPECT_EQ(Ask(*table, {"3", "C60"}), "none");  // each key matches a rule, no rule both
    EXPECT_EQ(Ask(*table, {"9", "C81"}), "any");
    EXPECT_EQ(Ask(*table, {"10", "C81"}), "none");
}

// Random small tables answered by the table and by testing every rule in order, on every road.
TEST(QmTranslationLookupTable, AgreesWithRuleByRuleSearch)
{
    // The generator's sequence is fixed by the C++ standard and reduced with a plain remainder, so
    // the same tables come up on every platform.
    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (const Road& road : kRoads) {
        RoadTaken taken(road);
        const char* limit = road.name;
        for (int t = 0; t < 25; ++t) {
            TltLines format;
            const int lines = 1 + pick(12);
            // Each line stands for one rule per pairing of its ranges. Three integer ranges and
            // three letter ranges give 9 rules, so twelve lines can reach 108 and pass the block
            // of 64.
            for (int line = 0; line < lines; ++line) {
                std::string key;
                for (int r = 0, n = 1 + pick(3); r < n; ++r) {
                    const int lo = pick(30);
                    key += (r ? "," : "") + std::to_string(lo) + "-" + std::to_string(lo + pick(8));
                }
                key += "~";
                for (int r = 0, n = 1 + pick(3); r < n; ++r) {
                    const char lo = static_cast<char>('A' + pick(6));
                    const char hi = static_cast<char>(lo + pick(3));
                    // Half of the lower bounds are written in lower case while the upper bound
                    // stays in upper case. The range is still in order because alpha keys ignore
                    // case.
                    key +=
                        (r ? "," : "") + std::string(1, pick(2) ? lo : static_cast<char>(lo + 32));
                    // A single letter without a second bound is a range that holds just that
                    // letter.
                    if (hi != lo)
                        key += "-" + std::string(1, hi);
                }
                format.emplace_back(key, "v" + std::to_string(line));
            }
            auto spec =
                MakeSpec(WithLine(IntegerAlphaToAlpha(), "DefaultResultValue", "none"), format);
            QmTranslationLookupTable table(*spec);
            // The rules are kept in number order for the slow search, which stops at the first one
            // that holds the keys.
            std::vector<QmTLTIniSectionSpecRule> rules(static_cast<size_t>(spec->GetRuleCount()));
            for (size_t n = 0; n < rules.size(); ++n)
                spec->RetrieveNthRule(static_cast<QmLong>(n), rules[n]);

            // Lower bounds reach 29 and upper bounds 36, so the queries also cover keys below and
            // above all the ranges.
            for (int k = -1; k < 40; ++k) {
                // "@" comes just before "A", and "i" and "Z" lie past "H", the highest upper bound
                // that can be drawn. The mixed case checks again that letter case does not count.
                for (const char* letter : {"@", "A", "b", "C", "d", "E", "f", "G", "H", "i", "Z"}) {
                    QmTLTLookupKeyVector keys = table.GetKeyPrototypes();
                    keys[0].Get()->SetValue(std::to_string(k).c_str());
                    keys[1].Get()->SetValue(letter);
                    std::string expected = "none";
                    for (const QmTLTIniSectionSpecRule& rule : rules) {
                        bool bHolds = true;
                        for (QmLong d = 0; d < 2; ++d) {
                            const QmTLTSpecRange& range = rule.GetRangeSeries().GetRangeAt(d);
                            const QmTLTLookupKey& key = *keys[d].Get();
                            // Keys offer only LessThan, so being inside is put as not below the
                            // lower bound and the upper bound not below the key. Both bounds
                            // therefore belong to the range.
                            bHolds = bHolds && !key.LessThan(range.GetLowerBound()) &&
                                     !range.GetUpperBound().LessThan(key);
                        }
                        if (bHolds) {
                            expected = Text(rule.GetResult().GetKeyAt(0));
                            break;
                        }
                    }
                    QmVector<QmString> results;
                    table.GetResult(keys, results);
                    ASSERT_EQ(std::string(results[0].GetCString()), expected)
                        << "limit " << limit << ", table " << t << ", keys " << k << " " << letter;
                }
            }
        }
    }
}

// More distinct results than two bytes can number: the grid keeps its answers in four.
TEST(QmTranslationLookupTable, AnswersTablesOfVeryManyResults)
{
    TltLines format;
    // Each even number 2k gets its own result text k, which makes 65600 distinct results. Adding
    // "wide" gives 65601, more than the 65536 values that two bytes can tell apart.
    for (int k = 0; k < 65600; ++k)
        format.emplace_back(std::to_string(2 * k), std::to_string(k));
    // As the last rule it loses to the others on the even keys and answers the odd ones between
    // them.
    format.emplace_back("0-200000", "wide");
    auto table = Build(IntegerToAlpha(), format);
    ASSERT_EQ(table->GetResults().size(), 65601u);
    // Most of these stand around 65535 and 65536, where a number cut down to two bytes would wrap
    // round to an early result.
    for (int k : {0, 1, 65533, 65534, 65535, 65536, 65599})
        EXPECT_EQ(Ask(*table, {std::to_string(2 * k)}), std::to_string(k)) << k;
    // This key is odd and falls between 131070 and 131072, the keys of results 65535 and 65536, so
    // only the wide rule holds it.
    EXPECT_EQ(Ask(*table, {"131071"}), "wide");
    EXPECT_EQ(Ask(*table, {"200001"}), "error: no result exists for this query");
}

// Texts are placed among bounds of at most eight characters by their first eight: a longer text
// lies just above its first eight, never at them.
TEST(QmTranslationLookupTable, AlphaKeysLongerThanEightCharacters)
{
    struct Case {
        const char* key;
        const char* answer;
    };
    // "ABCDEFGHA" comes after the bound "ABCDEFGH" and before "ABCDEFGI", so it falls in the gap
    // between the ranges. "ABCDEFGH!" does too, although "!" sorts before the letters, because a
    // longer text follows its own beginning. "ABCDEFGGZZZZ" is already smaller at the eighth
    // character and stays in the first range.
    const Case cases[] = {
        {"ABCDEFGH", "x"}, {"abcdefgh", "x"},   {"ABCDEFGHA", "none"}, {"ABCDEFGH!", "none"},
        {"ABCDEFGI", "y"}, {"ABCDEFGIZZ", "y"}, {"ABCDEFG", "x"},      {"", "none"},
        {"ZZ", "none"},    {"Z", "y"},          {"ABCDEFGGZZZZ", "x"},
    };
    const TltLines description = {
        {"RangeType1", "Alpha"}, {"Result1", "r"}, {"DefaultResultValue", "none"}};
    // Without and with a bound of nine characters, which no case reaches.
    for (const TltLines& format :
         {TltLines{{"A-ABCDEFGH", "x"}, {"ABCDEFGI-Z", "y"}},
          TltLines{{"A-ABCDEFGH", "x"}, {"ABCDEFGI-Z", "y"}, {"QQQQQQQQQ", "q"}}}) {
        for (const Road& road : kRoads) {
            RoadTaken taken(road);
            auto table = Build(description, format);
            for (const Case& c : cases)
                EXPECT_EQ(Ask(*table, {c.key}), c.answer)
                    << road.name << ", " << format.size() << " lines, key " << c.key;
        }
    }
}

// Every key kind at its awkward values (extreme integers, characters above 127, empty and
// lower-case texts, long texts, bytes above 127), on every road: the answer must be the
// lowest-numbered rule holding the keys, else the default, else none.
TEST(QmTranslationLookupTable, AgreesWithRuleByRuleSearchForEveryKeyKind)
{
    // The extremes are included because arithmetic such as adding one to a bound would overflow
    // there.
    const std::vector<QmLong> integers = {
        std::numeric_limits<QmLong>::min(), -5, -1, 0, 1, 2, 5, 9, 100,
        std::numeric_limits<QmLong>::max()};
    // The underscore stands between the upper-case and the lower-case letters, and the bytes from
    // 0x80 up are negative where char is signed. Both show up a comparison that orders characters
    // in the wrong way.
    const std::string chars = "!0AZ_az\x7f\x80\xc8\xff";
    const std::vector<std::string> texts = {"",    "A",        "a",         "AB",       "ab",
                                            "_",   "B",        "\xc8",      "Z9",       "z",
                                            "Ab_", "ABCDEFGH", "abcdefgh!", "ABCDEFGHI"};
    std::mt19937 random(11);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    // Tells whether two drawn keys can serve as bounds; equal keys can. The table's own kind of
    // comparison decides, so the generator needs no ordering rules of its own.
    auto ordered = [](QmTLTLookupKey& lower, QmTLTLookupKey& upper) {
        return !upper.LessThan(lower);
    };
    // The bounds are split at a colon here, because integer bounds such as -5:-1 carry minus signs
    // of their own. None of the drawn characters is a colon, comma or tilde, so a key cannot break
    // up its line.
    const TltLines description = {{"RangeType1", "Integer"},
                                  {"RangeType2", "Char"},
                                  {"RangeType3", "Alpha"},
                                  {"Result1", "r"},
                                  {"RangeBoundsSeparatorChar", ":"}};
    for (const Road& road : kRoads) {
        RoadTaken taken(road);
        const char* limit = road.name;
        for (int t = 0; t < 20; ++t) {
            TltLines format;
            for (int line = 0, lines = 1 + static_cast<int>(pick(10)); line < lines; ++line) {
                std::string key;
                for (int d = 0; d < 3; ++d) {
                    key += d ? "~" : "";
                    for (size_t r = 0, n = 1 + pick(2); r < n; ++r) {
                        std::string lo, hi;
                        // Draws until the pair is in order, since the ranges of an INI section
                        // check their bounds. Equal keys pass, so the loop is bound to find a
                        // pair.
                        for (;;) {
                            if (d == 0) {
                                QmTLTIntegerLookupKey a(integers[pick(integers.size())]),
                                    b(integers[pick(integers.size())]);
                                lo = std::to_string(a.GetValue()),
                                hi = std::to_string(b.GetValue());
                                if (ordered(a, b))
                                    break;
                            } else if (d == 1) {
                                QmTLTCharLookupKey a(chars[pick(chars.size())]),
                                    b(chars[pick(chars.size())]);
                                lo = std::string(1, a.GetValue()),
                                hi = std::string(1, b.GetValue());
                                if (ordered(a, b))
                                    break;
                            } else {
                                // The upper bound is drawn from index 1 on, which leaves out the
                                // empty text at index 0. An empty text thus appears only as a
                                // lower bound.
                                QmTLTAlphaLookupKey a(texts[pick(texts.size())].c_str()),
                                    b(texts[1 + pick(texts.size() - 1)].c_str());
                                lo = a.GetText(), hi = b.GetText();
                                if (ordered(a, b))
                                    break;
                            }
                        }
                        key += (r ? "," : "") + lo + ":" + hi;
                    }
                }
                format.emplace_back(key, "v" + std::to_string(line));
            }
            // About half of the tables have a default, so that both endings of a failed search are
            // met.
            const bool bDefault = pick(2) == 0;
            auto spec = MakeSpec(bDefault ? WithLine(description, "DefaultResultValue", "none")
                                          : description,
                                 format);
            QmTranslationLookupTable table(*spec);
            std::vector<QmTLTIniSectionSpecRule> rules(static_cast<size_t>(spec->GetRuleCount()));
            for (size_t n = 0; n < rules.size(); ++n)
                spec->RetrieveNthRule(static_cast<QmLong>(n), rules[n]);

            for (int q = 0; q < 1800; ++q) {
                QmTLTLookupKeyVector keys = table.GetKeyPrototypes();
                const QmLong v = integers[pick(integers.size())];
                const QmLong step = static_cast<QmLong>(pick(3)) - 1;
                // Stepping past the smallest or largest integer would be signed overflow, which is
                // undefined. In those two cases the value is used without the step, so the largest
                // value with step 1 stays as it is.
                const bool bWraps = (v == std::numeric_limits<QmLong>::min() && step < 0) ||
                                    (v == std::numeric_limits<QmLong>::max() && step > 0);
                // The keys are a copy of the prototypes in the order of the description, so key 0
                // is an integer key and key 1 a character key, as these casts need.
                static_cast<QmTLTIntegerLookupKey*>(keys[0].Get())->SetValue(bWraps ? v : v + step);
                // Two times in three a character that may also be a bound, otherwise any of the
                // 256 byte values.
                const char c = pick(3) ? chars[pick(chars.size())] : static_cast<char>(pick(256));
                static_cast<QmTLTCharLookupKey*>(keys[1].Get())->SetValue(c);
                std::string text = texts[pick(texts.size())];
                // An added character makes a text that lies just past one of the listed ones,
                // which tests the edge of a range.
                if (pick(3) == 0)
                    text += pick(2) ? "a" : "\x01";
                keys[2].Get()->SetValue(text.c_str());

                // Stays at -1 when no rule holds the keys. The loop ends as soon as a number is
                // set, which makes it the lowest.
                QmLong expected = -1;
                for (size_t n = 0; n < rules.size() && expected < 0; ++n) {
                    bool bHolds = true;
                    for (QmLong d = 0; d < 3; ++d) {
                        const QmTLTSpecRange& range = rules[n].GetRangeSeries().GetRangeAt(d);
                        const QmTLTLookupKey& key = *keys[d].Get();
                        bHolds = bHolds && !key.LessThan(range.GetLowerBound()) &&
                                 !range.GetUpperBound().LessThan(key);
                    }
                    if (bHolds)
                        expected = static_cast<QmLong>(n);
                }
                const QmTLTLookupKeyVector* p = table.FindResult(keys);
                if (expected >= 0) {
                    // Compares addresses and not texts: the answer must be the entry in the
                    // table's own result list that the rule's index points to. Two rules with
                    // different results cannot pass for each other here.
                    ASSERT_EQ(p, &table.GetResults()[table.GetRuleResults()[expected]])
                        << "limit " << limit << ", table " << t << ", query " << q;
                } else if (bDefault) {
                    // The default is checked by its text, since it belongs to no rule that could
                    // lead to it.
                    ASSERT_NE(p, nullptr);
                    ASSERT_EQ(Text(*(*p)[0].Get()), "none") << "limit " << limit << ", table " << t;
                } else {
                    // Without a default, finding nothing is reported as a null pointer here.
                    // Raising the error is left to GetResult.
                    ASSERT_EQ(p, nullptr)
                        << "limit " << limit << ", table " << t << ", query " << q;
                }
            }
        }
    }
}

// A specification read from INI sections with parts replaced that INI sections cannot give: no
// rule at all, other key prototypes (none, or more than a table holds), another result size.
class ReshapedSpec : public QmTLTSpec {
public:
    // Only a reference is kept, so the inner specification must outlive the wrapper.
    explicit ReshapedSpec(QmTLTSpec& inner) : spec(inner) {}
    void CheckAmbiguity(QmTLTSpecRulePairVector& pairs, QmLong lMax,
                        QmProgressInterface& progress) override
    {
        spec.CheckAmbiguity(pairs, lMax, progress);
    }
    bool IsAmbiguityFree() const override { return spec.IsAmbiguityFree(); }
    bool IsAmbiguityChecked() const override { return spec.IsAmbiguityChecked(); }
    QmLong GetRuleCount() const override
    {
        // The switch for no rules wins over the extra count, so the two settings do not add up.
        return noRules ? 0 : spec.GetRuleCount() + extraRuleCount;
    }
    // Exhausted from the start when there are no rules, so that a loop over the rules ends before
    // it asks for a current one.
    bool RuleSetExhausted() override { return noRules || spec.RuleSetExhausted(); }
    const QmTLTSpecRule* GetCurrentRule() override { return spec.GetCurrentRule(); }
    void IncrementRuleIterator() override { spec.IncrementRuleIterator(); }
    void ResetRuleIterator() override { spec.ResetRuleIterator(); }
    bool HasDefaultResult() const override { return spec.HasDefaultResult(); }
    const QmTLTSpecResult& RetrieveDefaultResult() const override
    {
        return spec.RetrieveDefaultResult();
    }
    const QmTLTLookupKeyVector& GetRangeKeyPrototypes() const override
    {
        return prototypes ? *prototypes : spec.GetRangeKeyPrototypes();
    }
    QmLong GetResultKeyCount() const override
    {
        // A negative number means that the inner count stands, which leaves 0 free to be used as a
        // real count.
        return resultKeyCount >= 0 ? resultKeyCount : spec.GetResultKeyCount();
    }
    QmLong GetDimensionCount() const override
    {
        // Derived from the prototypes in force, so replacing them changes the dimension count as
        // well and the two cannot disagree.
        return static_cast<QmLong>(GetRangeKeyPrototypes().size());
    }

    bool noRules = false;
    QmLong extraRuleCount = 0;  // rules counted but never given
    // Not owned; the vector it points to must live as long as this object. Null leaves the inner
    // prototypes in place.
    const QmTLTLookupKeyVector* prototypes = nullptr;
    QmLong resultKeyCount = -1;

private:
    // The rule iterator belongs to this object, so moving it through the wrapper also moves it for
    // anyone else who uses the inner specification.
    QmTLTSpec& spec;
};

// An integer key of a class of its own: no plain form, so tables of it take the general roads.
class OwnIntegerKey : public QmTLTIntegerLookupKey {
public:
    using QmTLTIntegerLookupKey::QmTLTIntegerLookupKey;
    // Without this override a clone would no longer be an OwnIntegerKey, and a table that stores
    // copies would be back to plain integer keys.
    OwnIntegerKey* Clone() const override { return new OwnIntegerKey(*this); }
};

// The specification of two INI sections of integer ranges and integer results, with every key
// made an OwnIntegerKey of the same value.
class OwnKeySpec : public ReshapedSpec {
public:
    explicit OwnKeySpec(QmTLTSpec& inner) : ReshapedSpec(inner), source(inner)
    {
        for (const auto& key : inner.GetRangeKeyPrototypes())
            ownPrototypes.emplace_back(OwnIntegerKey(Value(*key.Get())));
        // The base class reads the prototypes through this pointer into a member of the same
        // object. The vector must therefore stay filled while tables are built, and a copy of this
        // object would still point at the first one's vector.
        prototypes = &ownPrototypes;
    }
    // Rebuilds the inner rule with converted keys on each call and hands out the address of one
    // member. The returned rule is good only until the next call, so a user that needs it for
    // longer must copy it.
    const QmTLTSpecRule* GetCurrentRule() override
    {
        const QmTLTSpecRule& rule = *source.GetCurrentRule();
        QmTLTIniSectionSpecRangeSeries series;
        for (QmLong d = 0; d < rule.GetRangeSeries().GetRangeCount(); ++d) {
            const QmTLTSpecRange& range = rule.GetRangeSeries().GetRangeAt(d);
            series.AppendRange(
                QmTLTIniSectionSpecRange(OwnIntegerKey(Value(range.GetLowerBound())),
                                         OwnIntegerKey(Value(range.GetUpperBound()))));
        }
        QmTLTIniSectionSpecResult result;
        for (QmLong k = 0; k < rule.GetResult().GetKeyCount(); ++k)
            result.AppendKey(OwnIntegerKey(Value(rule.GetResult().GetKeyAt(k))));
        converted.SetRangeSeries(series);
        converted.SetResult(result);
        return &converted;
    }

private:
    // The cast is not checked, so each prototype, bound and result key of the inner specification
    // must be an integer key. This is why the test that uses the class also declares its result as
    // Integer.
    static QmLong Value(const QmTLTLookupKey& key)
    {
        return static_cast<const QmTLTIntegerLookupKey&>(key).GetValue();
    }
    QmTLTSpec& source;
    QmTLTLookupKeyVector ownPrototypes;
    // Holds the rule last given out, since GetCurrentRule returns a pointer and the caller does
    // not free it.
    QmTLTIniSectionSpecRule converted;
};

// A specification whose ranges may have their bounds the wrong way round, which no INI section
// gives (its ranges check their bounds) but which the table interface allows: such a range holds
// no key, and a rule with one holds nothing.
class InvertingSpec : public ReshapedSpec {
public:
    // Range d of rule n is inverted when inverted(n, d).
    InvertingSpec(QmTLTSpec& inner, std::function<bool(QmLong, QmLong)> inverted)
        : ReshapedSpec(inner), source(inner), bInverted(std::move(inverted))
    {}
    // The count must start over together with the inner iterator. Otherwise a second build from
    // the same object would ask for inversions under rule numbers that are too high.
    void ResetRuleIterator() override
    {
        source.ResetRuleIterator();
        n = 0;
    }
    // Both move by one, which keeps n equal to the number of the rule that the inner iterator
    // stands on.
    void IncrementRuleIterator() override
    {
        source.IncrementRuleIterator();
        ++n;
    }
    const QmTLTSpecRule* GetCurrentRule() override
    {
        const QmTLTSpecRule& rule = *source.GetCurrentRule();
        QmTLTIniSectionSpecRangeSeries series;
        for (QmLong d = 0; d < rule.GetRangeSeries().GetRangeCount(); ++d) {
            // Works on a copy, so the inner rule keeps its bounds in order. The cast relies on the
            // inner specification giving ranges of the INI kind.
            QmTLTIniSectionSpecRange range(
                static_cast<const QmTLTIniSectionSpecRange&>(rule.GetRangeSeries().GetRangeAt(d)));
            if (bInverted(n, d))
                range.Setup(range.GetUpperBound(), range.GetLowerBound());  // no bounds check
            series.AppendRange(range);
        }
        converted.SetRangeSeries(series);
        converted.SetResult(rule.GetResult());
        // Points to the same member each time, so the next call overwrites the rule.
        return &converted;
    }

private:
    QmTLTSpec& source;
    std::function<bool(QmLong, QmLong)> bInverted;
    QmLong n = 0;
    QmTLTIniSectionSpecRule converted;
};

// Random tables with some ranges upper below lower, on every road, against testing every rule
// in order: the inverted ranges hold nothing.
TEST(QmTranslationLookupTable, RangesWithBoundsReversedHoldNothingOnEveryRoad)
{
    std::mt19937 random(5);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const TltLines description = {{"RangeType1", "Integer"},
                                  {"RangeType2", "Integer"},
                                  {"Result1", "r"},
                                  {"DefaultResultValue", "none"}};
    for (int t = 0; t < 20; ++t) {
        TltLines format;
        for (int line = 0, lines = 1 + pick(12); line < lines; ++line) {
            std::string key;
            for (int d = 0; d < 2; ++d) {
                const int lo = pick(12);
                // One range per dimension makes each line exactly one rule, so line numbers and
                // rule numbers agree. The search below depends on that.
                key += (d ? "~" : "") + std::to_string(lo) + "-" + std::to_string(lo + pick(6));
            }
            format.emplace_back(key, "v" + std::to_string(line));
        }
        auto inner = MakeSpec(description, format);
        // Two flags per rule, one for each dimension, with about a quarter set. Rule 3 in
        // dimension 1 looks at index 2 * 3 + 1 = 7.
        std::vector<bool> inverted;
        for (int k = 0; k < 2 * static_cast<int>(format.size()); ++k)
            inverted.push_back(pick(4) == 0);
        // The flags are captured by reference and the inner specification is referred to as well,
        // so both are declared ahead of this object and outlive it.
        InvertingSpec spec(
            *inner, [&](QmLong n, QmLong d) { return inverted[static_cast<size_t>(2 * n + d)]; });
        for (const Road& road : kRoads) {
            RoadTaken taken(road);
            QmTranslationLookupTable table(spec);
            for (int a = -1; a < 20; ++a) {
                for (int b = -1; b < 20; ++b) {
                    std::string expected = "none";
                    for (size_t n = 0; n < format.size(); ++n) {
                        int bounds[2][2];
                        for (int d = 0; d < 2; ++d) {
                            const std::string range =
                                d ? format[n].first.substr(format[n].first.find('~') + 1)
                                  : format[n].first.substr(0, format[n].first.find('~'));
                            // The bounds are read back from the line's text. None of them is
                            // negative, so the first "-" in the range is the separator.
                            bounds[d][0] = std::stoi(range.substr(0, range.find('-')));
                            bounds[d][1] = std::stoi(range.substr(range.find('-') + 1));
                            // Swapped just as the specification does it. A range 3-8 becomes 8 to
                            // 3, and no key is both at least 8 and at most 3. A range with equal
                            // bounds, such as 4-4, is not changed by the swap and still holds 4.
                            if (inverted[2 * n + static_cast<size_t>(d)])
                                std::swap(bounds[d][0], bounds[d][1]);
                        }
                        if (bounds[0][0] <= a && a <= bounds[0][1] && bounds[1][0] <= b &&
                            b <= bounds[1][1]) {
                            // The first line that holds both keys decides, as the lowest rule
                            // number does in the table.
                            expected = format[n].second;
                            break;
                        }
                    }
                    ASSERT_EQ(Ask(table, {std::to_string(a), std::to_string(b)}), expected)
                        << road.name << ", table " << t << ", keys " << a << " " << b;
                }
            }
        }
    }
}

// Tables whose keys have no plain form build and answer as tables of plain integers do: equal
// ranges and equal results found by the searches in order, different ones kept apart.
TEST(QmTranslationLookupTable, KeysOfOtherClassesTakeTheGeneralRoads)
{
    std::mt19937 random(21);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Results are integers too, because OwnKeySpec converts result keys as well as range keys.
    const TltLines description = {{"RangeType1", "Integer"},
                                  {"RangeType2", "Integer"},
                                  {"Result1", "r"},
                                  {"ResultType1", "Integer"}};
    for (int t = 0; t < 10; ++t) {
        TltLines format;
        for (int line = 0, lines = 1 + pick(25); line < lines; ++line) {
            std::string key;
            for (int d = 0; d < 2; ++d) {
                key += d ? "~" : "";
                for (int r = 0, n = 1 + pick(2); r < n; ++r) {
                    const int lo = pick(15);
                    key += (r ? "," : "") + std::to_string(lo) + "-" + std::to_string(lo + pick(5));
                }
            }
            // Just four result values for up to 100 rules, so many rules must share a result and
            // the search for equal ones has work to do.
            format.emplace_back(key, std::to_string(pick(4)));
        }
        auto spec = MakeSpec(description, format);
        QmTranslationLookupTable plain(*spec);
        // Wraps the same inner specification that the plain table was built from, so any
        // difference between the two tables comes from the class of the keys.
        OwnKeySpec own(*spec);
        QmTranslationLookupTable general(own);
        QmString plainDump, generalDump;
        plain.DumpStructureToString(plainDump);
        general.DumpStructureToString(generalDump);
        // Equal dumps mean that both builds found the same distinct ranges and results, in the
        // same order and with the same rules. The queries below then compare only the lookup.
        ASSERT_STREQ(generalDump.GetCString(), plainDump.GetCString()) << "table " << t;
        for (int a = -1; a < 22; ++a) {
            for (int b = -1; b < 22; ++b) {
                QmTLTLookupKeyVector plainKeys = plain.GetKeyPrototypes();
                QmTLTLookupKeyVector generalKeys = general.GetKeyPrototypes();
                for (QmLong d = 0; d < 2; ++d) {
                    static_cast<QmTLTIntegerLookupKey*>(plainKeys[d].Get())->SetValue(d ? b : a);
                    // An OwnIntegerKey is also a QmTLTIntegerLookupKey, so the same cast serves
                    // both tables.
                    static_cast<QmTLTIntegerLookupKey*>(generalKeys[d].Get())->SetValue(d ? b : a);
                }
                const QmTLTLookupKeyVector* p = plain.FindResult(plainKeys);
                const QmTLTLookupKeyVector* g = general.FindResult(generalKeys);
                // Both must find something or both nothing; only then may the two pointers be
                // followed.
                ASSERT_EQ(p == nullptr, g == nullptr);
                if (p) {
                    ASSERT_EQ(Text(*(*g)[0].Get()), Text(*(*p)[0].Get()));
                }
            }
        }
    }
}

// A specification that counts more rules than it gives: the rules never given hold no keys, on
// every road.
TEST(QmTranslationLookupTable, RulesCountedButNeverGivenHoldNothing)
{
    auto spec = MakeSpec(IntegerAlphaToAlpha(), {{"1-5~A-C", "x"}, {"3-9~B", "y"}});
    ReshapedSpec counted(*spec);
    // Together with the two real rules this makes 72, so the rules never given run on past the
    // first 64.
    counted.extraRuleCount = 70;
    for (const Road& road : kRoads) {
        RoadTaken taken(road);
        QmTranslationLookupTable table(counted);
        EXPECT_EQ(table.GetRuleResults().size(), 72u);
        EXPECT_EQ(Ask(table, {"4", "b"}), "x") << road.name;
        EXPECT_EQ(Ask(table, {"7", "B"}), "y") << road.name;
        // 7 is past the first rule's range, and the second rule holds it but takes only the letter
        // B. An answer here could come only from one of the 70 rules that were never given.
        EXPECT_EQ(Ask(table, {"7", "C"}), "error: no result exists for this query") << road.name;
    }
}

TEST(QmTranslationLookupTable, AnswersWithoutRulesOrWithoutDimensions)
{
    const TltLines format = {{"1~A", "x"}, {"2~B", "y"}, {"3~C", "x"}};
    auto withDefault = MakeSpec(WithLine(IntegerAlphaToAlpha(), "DefaultResultValue", "D"), format);
    auto withoutDefault = MakeSpec(IntegerAlphaToAlpha(), format);

    // The inner specification still has its three rules and its default; the wrapper hides the
    // rules alone.
    ReshapedSpec noRules(*withDefault);
    noRules.noRules = true;
    QmTranslationLookupTable empty(noRules);
    EXPECT_TRUE(empty.GetResults().empty());
    EXPECT_TRUE(empty.GetRuleResults().empty());
    EXPECT_TRUE(empty.GetRangeEntries()[0].empty());
    // The default does not depend on there being rules, so it still answers.
    EXPECT_EQ(Ask(empty, {"1", "A"}), "D");
    QmString dump;
    empty.DumpStructureToString(dump);
    // Headings are written even where nothing follows them, so a reader of the dump finds the same
    // sections in an empty table.
    EXPECT_STREQ(dump.GetCString(),
                 "Dimension Count: 2\nRule Count: 0\nDimension0:\nDimension1:\nResults:\n");

    ReshapedSpec noRulesNoDefault(*withoutDefault);
    noRulesNoDefault.noRules = true;
    QmTranslationLookupTable emptyNoDefault(noRulesNoDefault);
    EXPECT_EQ(Ask(emptyNoDefault, {"1", "A"}), "error: no result exists for this query");

    // Without dimensions every rule holds every query, so rule 0 decides.
    const QmTLTLookupKeyVector none;
    ReshapedSpec noDimensions(*withoutDefault);
    noDimensions.prototypes = &none;
    QmTranslationLookupTable flat(noDimensions);
    // The results are still collected without dimensions: rules 0 and 2 share "x", and rule 1 adds
    // "y".
    EXPECT_EQ(flat.GetResults().size(), 2u);
    EXPECT_EQ(Ask(flat, {}), "x");
}

TEST(QmTranslationLookupTable, RefusesMoreDimensionsOrResultKeysThanItHolds)
{
    auto spec = MakeSpec(IntegerToAlpha(), {{"1", "x"}});
    // One more than the largest count allowed, 32767. The keys are all alike, since only their
    // number matters.
    const QmTLTLookupKeyVector many(32768, QmPolymorph<QmTLTLookupKey>(QmTLTIntegerLookupKey(0)));
    ReshapedSpec tooManyDimensions(*spec);
    tooManyDimensions.prototypes = &many;
    ReshapedSpec tooManyKeys(*spec);
    tooManyKeys.resultKeyCount = 32768;
    struct Case {
        ReshapedSpec* spec;
        const char* message;
        const char* callpath;
    };
    // The callpath runs from the innermost step outwards. The dimension count is refused inside
    // the build of the structure and so names one step more than the result key count, which Setup
    // refuses itself.
    const Case cases[] = {
        {&tooManyDimensions, "dimension count (value=32768) is out of range [0, 32767]",
         "BuildTableStructureFromSpec of QmTranslationLookupTable\r\nSetup of "
         "QmTranslationLookupTable\r\n"
         "constructor(QmTLTSpec&) of QmTranslationLookupTable"},
        {&tooManyKeys, "result key count (value=32768) is out of range [0, 32767]",
         "Setup of QmTranslationLookupTable\r\nconstructor(QmTLTSpec&) of "
         "QmTranslationLookupTable"},
    };
    for (const Case& c : cases) {
        try {
            QmTranslationLookupTable table(*c.spec);
            // Reached only when the constructor raised nothing, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << c.message;
        } catch (QmException& e) {
            EXPECT_STREQ(e.GetErrorMessage(), c.message);
            EXPECT_STREQ(e.GetCallpath(), c.callpath);
        }
    }
}

// One short Format line can stand for a billion rules, or for thousands of distinct ranges that
// each need a bit per rule: the build refuses before it allocates, instead of exhausting memory.
TEST(QmTranslationLookupTable, RefusesAnIndexTooLargeForMemory)
{
    // Gives "1,2,3" for distinct numbers and "1,1,1" for equal ones. Equal numbers multiply the
    // rules without adding ranges, so the two causes of a large structure can be tested apart.
    auto Numbers = [](int count, bool distinct) {
        std::string text;
        for (int i = 1; i <= count; ++i)
            text += (i > 1 ? "," : "") + std::to_string(distinct ? i : 1);
        return text;
    };
    const TltLines twoIntegers = {
        {"RangeType1", "Integer"}, {"RangeType2", "Integer"}, {"Result1", "r"}};
    struct Case {
        int count;
        bool distinct;
        QmUInt64 limit;
        const char* message;
    };
    // In the first row 32767 * 32767 gives 1073676289 rules over a single range per dimension, so
    // the number of rules alone is too much. In the second, 40000 rules need 5000 bytes for each
    // range; 200 ranges in two dimensions come to 2000000 bytes against a limit of 1048576.
    const Case cases[] = {
        {32767, false, QmUInt64(1) << 30,
         "the table structure of 1073676289 rules needs more than 1048576 KiB of memory"},
        // 200 distinct ranges of 40000 bits each per dimension, with room for 100 of them.
        {200, true, QmUInt64(1) << 20,
         "the table structure of 40000 rules needs more than 1024 KiB of memory"},
    };
    // The limit is shared by all tables and is put back by hand after the loop. The checks in
    // between are of the EXPECT kind, which do not leave the test before that line.
    const QmUInt64 saved = QmTranslationLookupTable::GetIndexMemoryLimit();
    for (const Case& c : cases) {
        const std::string set = Numbers(c.count, c.distinct);
        // The same list stands in both dimensions, so the number of rules is the square of its
        // length.
        auto spec = MakeSpec(twoIntegers, {{set + "~" + set, "x"}});
        QmTranslationLookupTable::SetIndexMemoryLimit(c.limit);
        try {
            QmTranslationLookupTable table(*spec);
            ADD_FAILURE() << c.message;
        } catch (QmException& e) {
            EXPECT_STREQ(e.GetErrorMessage(), c.message);
        }
    }
    QmTranslationLookupTable::SetIndexMemoryLimit(saved);
    // Within the limit the same kind of line builds.
    auto spec = MakeSpec(twoIntegers, {{Numbers(50, true) + "~" + Numbers(50, true), "x"}});
    // Fifty ranges in each dimension make 2500 rules, built under the limit that was in force
    // before the test.
    QmTranslationLookupTable table(*spec);
    EXPECT_EQ(table.GetRangeEntries()[0].size(), 50u);
}

TEST(QmTranslationLookupTable, KeepsRangeOrderAndWalksGroupsWidestFirst)
{
    auto table =
        Build(IntegerToAlpha(), {{"100-199", "wide"}, {"100-149", "narrow"}, {"50-60", "low"}});
    const auto& entries = table->GetRangeEntries()[0];
    ASSERT_EQ(entries.size(), 3u);
    // Entries are sorted by lower bound, so the line given last comes first. The two ranges that
    // start at 100 follow with the wider one ahead.
    const char* expected[][2] = {{"50", "60"}, {"100", "199"}, {"100", "149"}};
    for (QmLong e = 0; e < 3; ++e) {
        EXPECT_EQ(Text(*entries[e].first.first.Get()), expected[e][0]);
        EXPECT_EQ(Text(*entries[e].first.second.Get()), expected[e][1]);
    }
    EXPECT_EQ(Ask(*table, {"160"}), "wide");
    // Both ranges that start at 100 hold this key. The first line wins because of its rule number,
    // not because its range is wider.
    EXPECT_EQ(Ask(*table, {"120"}), "wide");
    EXPECT_EQ(Ask(*table, {"55"}), "low");
}

TEST(QmTranslationLookupTable, SharesRangesAndResults)
{
    TltLines format = {{"1~A", "same"}, {"1~B", "same"}};
    // Eighteen more rules, each with an integer of its own but the same letter, bring the total to
    // 20.
    for (int k = 2; k < 20; ++k)
        format.emplace_back(std::to_string(k) + "~A", "SAME");  // equal to "same" as alpha keys
    auto table = Build(IntegerAlphaToAlpha(), format);
    // Equality follows the key kind and not the exact text, so "same" and "SAME" become one entry.
    EXPECT_EQ(table->GetResults().size(), 1u);
    ASSERT_EQ(table->GetRuleResults().size(), 20u);
    for (QmLong r : table->GetRuleResults())
        EXPECT_EQ(r, 0);
    // [1, 1] is one entry selecting rules 0 and 1 (records 1 and 2).
    const QmSet& rulesOfOne = table->GetRangeEntries()[0][0].second;
    EXPECT_EQ(rulesOfOne.GetSelectedCount(), 2);
    // Each call gives the next record above its argument, so a walk starts at 0. Records count
    // from 1, which makes record 1 stand for rule 0.
    EXPECT_EQ(rulesOfOne.GetNextInSet(0), 1);
    EXPECT_EQ(rulesOfOne.GetNextInSet(1), 2);
    EXPECT_EQ(table->GetRangeEntries()[1].size(), 2u);  // A and B
}

TEST(QmTranslationLookupTable, AgreesWithTheSpecificationsRuleNumbers)
{
    auto spec =
        MakeSpec(IntegerAlphaToAlpha(),
                 {{"1-3,5~A,B-C,Z", "x"}, {";note", "skipped"}, {"4,5~B", "y"}, {"9~A-Z", "z"}});
    QmTranslationLookupTable table(*spec);
    const QmLong lRules = spec->GetRuleCount();
    // The first line pairs 2 integer ranges with 3 letter ranges, the third has 2 integers with 1
    // letter, and the last is a single rule. The line that begins with a semicolon adds none.
    ASSERT_EQ(lRules, 6 + 2 + 1);
    ASSERT_EQ(static_cast<QmLong>(table.GetRuleResults().size()), lRules);
    for (QmLong n = 0; n < lRules; ++n) {
        QmTLTIniSectionSpecRule rule;
        spec->RetrieveNthRule(n, rule);
        for (QmLong d = 0; d < 2; ++d) {
            // Counts the entries of this dimension that select the rule. It must end at one: with
            // none the rule could never be found, and with two a range would have been stored
            // twice.
            int holders = 0;
            for (const auto& entry : table.GetRangeEntries()[d]) {
                QmLong r = entry.second.GetNextInSet(n);
                // Rule n is record n + 1, and the search starts just above n, so any other answer
                // means that this entry does not select the rule.
                if (r != n + 1)
                    continue;
                ++holders;
                const QmTLTSpecRange& range = rule.GetRangeSeries().GetRangeAt(d);
                EXPECT_EQ(Text(*entry.first.first.Get()), Text(range.GetLowerBound())) << n;
                EXPECT_EQ(Text(*entry.first.second.Get()), Text(range.GetUpperBound())) << n;
            }
            EXPECT_EQ(holders, 1) << "rule " << n << " dimension " << d;
        }
        // The table keeps an index per rule into its shared results, so the rule's result is
        // reached in two steps.
        const auto& keys = table.GetResults()[table.GetRuleResults()[n]];
        EXPECT_EQ(Text(*keys[0].Get()), Text(rule.GetResult().GetKeyAt(0))) << n;
    }
}

TEST(QmTranslationLookupTable, DumpsItsStructure)
{
    // Within a line the first dimension changes fastest: the six rules are 1~A, 2~A, 1~B, 2~B, 1~C
    // and 2~C. That is why the dump lists the range 1-1 under rules 1, 3 and 5 and A-A under 1 and
    // 2.
    auto table = Build(IntegerAlphaToAlpha(), {{"1,2~A,B,C", "x"}, {"3~D", "y"}});
    // Starts with a text of its own to show that the dump replaces what was there and does not add
    // to it.
    QmString dump("old text");
    table->DumpStructureToString(dump);
    EXPECT_STREQ(dump.GetCString(), "Dimension Count: 2\n"
                                    "Rule Count: 7\n"
                                    "Dimension0:\n"
                                    "  Range0:  1-1\n"
                                    "    included in 3 rules:  1, 3, 5\n"
                                    "  Range1:  2-2\n"
                                    "    included in 3 rules:  2, 4, 6\n"
                                    "  Range2:  3-3\n"
                                    "    included in 1 rules:  7\n"
                                    "Dimension1:\n"
                                    "  Range0:  A-A\n"
                                    "    included in 2 rules:  1, 2\n"
                                    "  Range1:  B-B\n"
                                    "    included in 2 rules:  3, 4\n"
                                    "  Range2:  C-C\n"
                                    "    included in 2 rules:  5, 6\n"
                                    "  Range3:  D-D\n"
                                    "    included in 1 rules:  7\n"
                                    "Results:\n"
                                    "  value0:  x\n"
                                    "    included in 6 rules:  1, 2, 3, 4, 5, 6\n"
                                    "  value1:  y\n"
                                    "    included in 1 rules:  7\n");
}

// The dump of random tables, on every road, against one made from the table specification's rules by
// the plain searches: distinct ranges and results in order of first appearance, ranges sorted
// by lower key and then widest first.
TEST(QmTranslationLookupTable, DumpAgreesWithTheRulesOnEveryRoad)
{
    std::mt19937 random(3);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const TltLines description = {
        {"RangeType1", "Integer"}, {"RangeType2", "Alpha"}, {"Result1", "a"}, {"Result2", "b"}};
    for (int t = 0; t < 30; ++t) {
        TltLines format;
        for (int line = 0, lines = 1 + pick(30); line < lines; ++line) {
            std::string key;
            for (int r = 0, n = 1 + pick(3); r < n; ++r) {
                const int lo = pick(12);
                key += (r ? "," : "") + std::to_string(lo) + "-" + std::to_string(lo + pick(4));
            }
            key += "~";
            for (int r = 0, n = 1 + pick(3); r < n; ++r) {
                // Lower bounds go up to D in either case and upper bounds start at D, so the range
                // is in order whatever is drawn.
                const char lo = static_cast<char>((pick(2) ? 'A' : 'a') + pick(4));
                key += (r ? "," : "") + std::string(1, lo) + "-" +
                       std::string(1, static_cast<char>('D' + pick(3)));
            }
            // Three letters and three numbers allow nine different results at most, so most larger
            // tables have rules that share one.
            format.emplace_back(key, std::string(1, static_cast<char>('p' + pick(3))) + "~" +
                                         std::to_string(pick(3)));
        }
        auto spec = MakeSpec(description, format);
        const QmLong lRules = spec->GetRuleCount();

        // One distinct range with the numbers of its rules. The bounds are borrowed from the rule
        // in which the range was first seen, which also fixes the spelling that is shown.
        struct Entry {
            const QmTLTLookupKey* pLower;
            const QmTLTLookupKey* pUpper;
            std::vector<QmLong> vRules;
        };
        // Given its full size here and never grown afterwards, because the entries and results
        // below keep pointers into its elements.
        std::vector<QmTLTIniSectionSpecRule> rules(static_cast<size_t>(lRules));
        std::vector<std::vector<Entry>> dimensions(2);
        std::vector<const QmTLTSpecResult*> results;
        std::vector<std::vector<QmLong>> resultRules;
        // Two keys are equal when neither is less than the other, so "a" and "A" count as one
        // bound.
        auto equal = [](const QmTLTLookupKey& a, const QmTLTLookupKey& b) {
            return !a.LessThan(b) && !b.LessThan(a);
        };
        for (QmLong n = 0; n < lRules; ++n) {
            QmTLTIniSectionSpecRule& rule = rules[static_cast<size_t>(n)];
            spec->RetrieveNthRule(n, rule);
            for (QmLong d = 0; d < 2; ++d) {
                const QmTLTSpecRange& range = rule.GetRangeSeries().GetRangeAt(d);
                std::vector<Entry>& entries = dimensions[static_cast<size_t>(d)];
                size_t e = 0;
                // Looks through all the ranges seen so far; reaching the end means that this one
                // is new and is added.
                while (e < entries.size() && !(equal(*entries[e].pLower, range.GetLowerBound()) &&
                                               equal(*entries[e].pUpper, range.GetUpperBound())))
                    ++e;
                if (e == entries.size())
                    entries.push_back({&range.GetLowerBound(), &range.GetUpperBound(), {}});
                // The dump counts rules from 1, hence the added one.
                entries[e].vRules.push_back(n + 1);
            }
            size_t v = 0;
            while (v < results.size() && !rule.GetResult().IsEqualTo(*results[v]))
                ++v;
            if (v == results.size()) {
                results.push_back(&rule.GetResult());
                // Grows together with the list of results, so that the index v names the same
                // result in both.
                resultRules.emplace_back();
            }
            resultRules[v].push_back(n + 1);
        }
        // The text ends in one space and the first number brings another, which gives the two
        // spaces after the colon in the dump.
        auto ruleList = [](const std::vector<QmLong>& numbers) {
            std::string text = "    included in " + std::to_string(numbers.size()) + " rules: ";
            for (size_t k = 0; k < numbers.size(); ++k)
                text += (k ? ", " : " ") + std::to_string(numbers[k]);
            return text + "\n";
        };
        std::string expected = "Dimension Count: 2\nRule Count: " + std::to_string(lRules) + "\n";
        for (size_t d = 0; d < 2; ++d) {
            std::vector<Entry>& entries = dimensions[d];
            // Sorted only after the rules have been gone through, since the collecting relies on
            // order of first appearance. For equal lower bounds the larger upper bound goes first.
            // No two entries are equal, so the order is fully settled.
            std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
                if (a.pLower->LessThan(*b.pLower))
                    return true;
                if (b.pLower->LessThan(*a.pLower))
                    return false;
                return b.pUpper->LessThan(*a.pUpper);
            });
            expected += "Dimension" + std::to_string(d) + ":\n";
            for (size_t e = 0; e < entries.size(); ++e)
                expected += "  Range" + std::to_string(e) + ":  " + Text(*entries[e].pLower) + "-" +
                            Text(*entries[e].pUpper) + "\n" + ruleList(entries[e].vRules);
        }
        expected += "Results:\n";
        // Results are not sorted; they stay in the order in which rules first brought them.
        for (size_t v = 0; v < results.size(); ++v)
            expected += "  value" + std::to_string(v) + ":  " + Text(results[v]->GetKeyAt(0)) +
                        "~" + Text(results[v]->GetKeyAt(1)) + "\n" + ruleList(resultRules[v]);

        for (const Road& road : kRoads) {
            RoadTaken taken(road);
            QmTranslationLookupTable table(*spec);
            // A query first, which may unpack sets that the dump reads.
            Ask(table, {"2", "b"});
            QmString dump;
            table.DumpStructureToString(dump);
            ASSERT_EQ(std::string(dump.GetCString()), expected) << road.name << ", table " << t;
        }
    }
}

TEST(QmTranslationLookupTable, DumpJoinsResultKeysWithTilde)
{
    // The line separates its result keys with "|", but dump and answer join them with "~" all the
    // same. The alpha key "010" keeps its leading zero, and the integer key its sign.
    auto table = Build({{"RangeType1", "Char"},
                        {"Result1", "a"},
                        {"ResultType2", "Integer"},
                        {"ResultDelimiterChar", "|"}},
                       {{"a-c", "010|-20"}});
    QmString dump;
    table->DumpStructureToString(dump);
    EXPECT_NE(std::string(dump.GetCString())
                  .find("Results:\n  value0:  010~-20\n    included in 1 rules:  1\n"),
              std::string::npos)
        << dump.GetCString();
    EXPECT_EQ(Ask(*table, {"b"}), "010~-20");
}

TEST(QmTranslationLookupTable, RefusesBadQueries)
{
    auto table = Build(IntegerAlphaToAlpha(), {{"1~A", "x"}});

    // One key for a table of two dimensions. The error must name index 1, the first one missing,
    // and the path must name the lookup that asked for it.
    QmTLTLookupKeyVector tooFew;
    tooFew.emplace_back(QmTLTIntegerLookupKey(1));
    try {
        table->FindResult(tooFew);
        FAIL() << "a query with fewer keys than dimensions was answered";
    } catch (QmException& e) {
        EXPECT_STREQ(e.GetErrorMessage(), "Index 1 out of range; array is from 0 to 0");
        EXPECT_NE(std::string(e.GetCallpath()).find("FindResult() of QmTranslationLookupTable"),
                  std::string::npos);
    }

    // The number of keys is right, but the first one is a text where the dimension holds integers.
    QmTLTLookupKeyVector wrongKind;
    wrongKind.emplace_back(QmTLTAlphaLookupKey("1"));
    wrongKind.emplace_back(QmTLTAlphaLookupKey("A"));
    QmVector<QmString> results;
    try {
        table->GetResult(wrongKind, results);
        FAIL() << "a query with a key of another kind was answered";
    } catch (QmException& e) {
        // The query key is the left operand, as in the walk over the entries.
        EXPECT_STREQ(e.GetErrorMessage(), "operands not of same final type (left: "
                                          "QmTLTAlphaLookupKey, right: QmTLTIntegerLookupKey)");
        // The path runs from the failing comparison outwards, so the caller can see that it
        // happened inside a lookup made by GetResult.
        EXPECT_STREQ(e.GetCallpath(), "LessThan of QmTLTAlphaLookupKey\r\n"
                                      "FindResult() of QmTranslationLookupTable\r\n"
                                      "GetResult() of QmTranslationLookupTable");
    }

    // Prototypes that nobody set hold 0 as their integer, and the only rule wants 1.
    QmTLTLookupKeyVector unmatched = table->GetKeyPrototypes();
    try {
        table->GetResult(unmatched, results);
        FAIL() << "a query that no rule holds was answered";
    } catch (QmException& e) {
        EXPECT_STREQ(e.GetErrorMessage(), "no result exists for this query");
        EXPECT_STREQ(e.GetSourceClass(), "QmTranslationLookupTable");
        EXPECT_STREQ(e.GetCallpath(), "GetResult() of QmTranslationLookupTable");
    }

    // An empty holder is compared as the null key: refused, never followed.
    QmTLTLookupKeyVector empty(2);
    EXPECT_THROW(table->FindResult(empty), QmException);
}

TEST(QmTranslationLookupTable, GetResultSizesTheResultsToTheComponents)
{
    auto table = Build({{"RangeType1", "Integer"}, {"Result1", "a"}, {"Result2", "b"}},
                       {{"1-9", "010~020"}});
    EXPECT_EQ(table->GetResultKeyCount(), 2);
    QmTLTLookupKeyVector keys = table->GetKeyPrototypes();
    keys[0].Get()->SetValue("4");
    // Five old entries for a result of two keys: GetResult has to shrink the vector as well as
    // overwrite what stays.
    QmVector<QmString> results(5, QmString("stale"));
    table->GetResult(keys, results);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_STREQ(results[0].GetCString(), "010");
    EXPECT_STREQ(results[1].GetCString(), "020");
    // The caller's copy of the prototypes is its own.
    keys[0].Get()->SetValue("400");
    // Still 0, although the copy taken above was set to 4 and then to 400, so callers cannot
    // change the table through the keys they get.
    EXPECT_EQ(Text(*table->GetKeyPrototypes()[0].Get()), "0");
}

TEST(QmTranslationLookupTable, BuildReportsProgressAndStopsOnCancel)
{
    auto spec = MakeSpec(IntegerToAlpha(), {{"1,2,3", "x"}});
    RecordingProgress quiet;
    QmTranslationLookupTable table(*spec, quiet);
    // The line expands to three rules, and the build reports one step for each.
    EXPECT_EQ(quiet.steps, 3);

    RecordingProgress canceling(0);
    try {
        QmTranslationLookupTable canceled(*spec, canceling);
        FAIL() << "the build went on after a cancel request";
    } catch (QmException& e) {
        EXPECT_STREQ(e.GetErrorMessage(), "table structure build canceled");
        // A cancel is raised as an exception like an error, but its alarm level of 0 lets a caller
        // tell it from a real failure.
        EXPECT_EQ(e.GetAlarmLevel(), 0);
        EXPECT_STREQ(e.GetCallpath(), "BuildTableStructureFromSpec of QmTranslationLookupTable\r\n"
                                      "Setup of QmTranslationLookupTable\r\n"
                                      "constructor(QmTLTSpec&) of QmTranslationLookupTable");
    }
    // One step and not three: the build stops at the first step that is answered with a cancel
    // request.
    EXPECT_EQ(canceling.steps, 1);
}

}  // namespace
