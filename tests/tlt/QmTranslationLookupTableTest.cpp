#include "tlt/QmTranslationLookupTable.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "TltTableFixtures.h"
#include "foundation/QmException.h"
#include "tlt/QmTLTIniSectionSpecRule.h"

namespace {

std::string KeyText(const QmTLTLookupKey& key)
{
    QmString s;
    key.WriteToString(s);
    return s.GetCString();
}

// Asks the table with the given key texts (read into the table's own prototypes) and returns
// the answer's texts joined by "~", or the exception's message.
std::string Ask(const QmTranslationLookupTable& table, const std::vector<std::string>& keyTexts)
{
    QmTLTLookupKeyVector keys = table.GetKeyPrototypes();
    for (size_t i = 0; i < keyTexts.size(); ++i)
        keys[static_cast<QmLong>(i)].Get()->SetValue(keyTexts[i].c_str());
    QmVector<QmString> results;
    try {
        table.GetResult(keys, results);
    } catch (QmException& e) {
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

TEST(QmTranslationLookupTable, AnswersLowestNumberedMatchingRuleElseDefault)
{
    struct Case {
        const char* key;
        const char* withDefault;
        const char* withoutDefault;
    };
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
    for (int k = 0; k < 150; ++k)
        format.emplace_back(std::to_string(k), "R" + std::to_string(k));
    format.emplace_back("0-1000", "ALL");
    auto table = Build(IntegerToAlpha(), format);
    for (int k : {0, 63, 64, 127, 128, 149})
        EXPECT_EQ(Ask(*table, {std::to_string(k)}), "R" + std::to_string(k));
    EXPECT_EQ(Ask(*table, {"150"}), "ALL");
    EXPECT_EQ(Ask(*table, {"1000"}), "ALL");
    EXPECT_EQ(Ask(*table, {"1001"}), "error: no result exists for this query");
}

TEST(QmTranslationLookupTable, IntersectsDimensions)
{
    auto table = Build(WithLine(IntegerAlphaToAlpha(), "DefaultResultValue", "none"),
                       {{"1-5~C00-C49", "low"}, {"6-9~C50-C80", "high"}, {"1-9~C81", "any"}});
    EXPECT_EQ(Ask(*table, {"3", "C10"}), "low");
    EXPECT_EQ(Ask(*table, {"7", "c50"}), "high");   // alpha keys ignore letter case
    EXPECT_EQ(Ask(*table, {"3", "C60"}), "none");   // each key matches a rule, no rule both
    EXPECT_EQ(Ask(*table, {"9", "C81"}), "any");
    EXPECT_EQ(Ask(*table, {"10", "C81"}), "none");
}

// Random small tables answered by the table and by testing every rule in order; once with the
// place sets and once walking the range entries.
TEST(QmTranslationLookupTable, AgreesWithRuleByRuleSearch)
{
    const QmUInt64 savedLimit = QmTranslationLookupTable::GetPlaceSetMemoryLimit();
    struct RestoreLimit {
        QmUInt64 limit;
        ~RestoreLimit() { QmTranslationLookupTable::SetPlaceSetMemoryLimit(limit); }
    } restore{savedLimit};
    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (QmUInt64 limit : {savedLimit, QmUInt64(0)}) {
        QmTranslationLookupTable::SetPlaceSetMemoryLimit(limit);
        for (int t = 0; t < 25; ++t) {
            TltLines format;
            const int lines = 1 + pick(12);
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
                    key += (r ? "," : "") + std::string(1, pick(2) ? lo : static_cast<char>(lo + 32));
                    if (hi != lo)
                        key += "-" + std::string(1, hi);
                }
                format.emplace_back(key, "v" + std::to_string(line));
            }
            auto spec = MakeSpec(WithLine(IntegerAlphaToAlpha(), "DefaultResultValue", "none"), format);
            QmTranslationLookupTable table(*spec);
            std::vector<QmTLTIniSectionSpecRule> rules(static_cast<size_t>(spec->GetRuleCount()));
            for (size_t n = 0; n < rules.size(); ++n)
                spec->RetrieveNthRule(static_cast<QmLong>(n), rules[n]);

            for (int k = -1; k < 40; ++k) {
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
                            bHolds = bHolds && !key.LessThan(range.GetLowerBound()) && !range.GetUpperBound().LessThan(key);
                        }
                        if (bHolds) {
                            expected = KeyText(rule.GetResult().GetKeyAt(0));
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

TEST(QmTranslationLookupTable, KeepsRangeOrderAndWalksGroupsWidestFirst)
{
    auto table = Build(IntegerToAlpha(), {{"100-199", "wide"}, {"100-149", "narrow"}, {"50-60", "low"}});
    const auto& entries = table->GetRangeEntries()[0];
    ASSERT_EQ(entries.size(), 3u);
    const char* expected[][2] = {{"50", "60"}, {"100", "199"}, {"100", "149"}};
    for (QmLong e = 0; e < 3; ++e) {
        EXPECT_EQ(KeyText(*entries[e].first.first.Get()), expected[e][0]);
        EXPECT_EQ(KeyText(*entries[e].first.second.Get()), expected[e][1]);
    }
    EXPECT_EQ(Ask(*table, {"160"}), "wide");
    EXPECT_EQ(Ask(*table, {"120"}), "wide");
    EXPECT_EQ(Ask(*table, {"55"}), "low");
}

TEST(QmTranslationLookupTable, SharesRangesAndResults)
{
    TltLines format = {{"1~A", "same"}, {"1~B", "same"}};
    for (int k = 2; k < 20; ++k)
        format.emplace_back(std::to_string(k) + "~A", "SAME");  // equal to "same" as alpha keys
    auto table = Build(IntegerAlphaToAlpha(), format);
    EXPECT_EQ(table->GetResults().size(), 1u);
    ASSERT_EQ(table->GetRuleResults().size(), 20u);
    for (QmLong r : table->GetRuleResults())
        EXPECT_EQ(r, 0);
    // [1, 1] is one entry selecting rules 0 and 1 (records 1 and 2).
    const QmSet& rulesOfOne = table->GetRangeEntries()[0][0].second;
    EXPECT_EQ(rulesOfOne.GetSelectedCount(), 2);
    EXPECT_EQ(rulesOfOne.GetNextInSet(0), 1);
    EXPECT_EQ(rulesOfOne.GetNextInSet(1), 2);
    EXPECT_EQ(table->GetRangeEntries()[1].size(), 2u);  // A and B
}

TEST(QmTranslationLookupTable, AgreesWithTheSpecificationsRuleNumbers)
{
    auto spec = MakeSpec(IntegerAlphaToAlpha(),
                         {{"1-3,5~A,B-C,Z", "x"}, {";note", "skipped"}, {"4,5~B", "y"}, {"9~A-Z", "z"}});
    QmTranslationLookupTable table(*spec);
    const QmLong lRules = spec->GetRuleCount();
    ASSERT_EQ(lRules, 6 + 2 + 1);
    ASSERT_EQ(static_cast<QmLong>(table.GetRuleResults().size()), lRules);
    for (QmLong n = 0; n < lRules; ++n) {
        QmTLTIniSectionSpecRule rule;
        spec->RetrieveNthRule(n, rule);
        for (QmLong d = 0; d < 2; ++d) {
            int holders = 0;
            for (const auto& entry : table.GetRangeEntries()[d]) {
                QmLong r = entry.second.GetNextInSet(n);
                if (r != n + 1)
                    continue;
                ++holders;
                const QmTLTSpecRange& range = rule.GetRangeSeries().GetRangeAt(d);
                EXPECT_EQ(KeyText(*entry.first.first.Get()), KeyText(range.GetLowerBound())) << n;
                EXPECT_EQ(KeyText(*entry.first.second.Get()), KeyText(range.GetUpperBound())) << n;
            }
            EXPECT_EQ(holders, 1) << "rule " << n << " dimension " << d;
        }
        const auto& keys = table.GetResults()[table.GetRuleResults()[n]];
        EXPECT_EQ(KeyText(*keys[0].Get()), KeyText(rule.GetResult().GetKeyAt(0))) << n;
    }
}

TEST(QmTranslationLookupTable, DumpsItsStructure)
{
    auto table = Build(IntegerAlphaToAlpha(), {{"1,2~A,B,C", "x"}, {"3~D", "y"}});
    QmString dump("old text");
    table->DumpStructureToString(dump);
    EXPECT_STREQ(dump.GetCString(),
                 "Dimension Count: 2\n"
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

TEST(QmTranslationLookupTable, DumpJoinsResultKeysWithTilde)
{
    auto table = Build({{"RangeType1", "Char"}, {"Result1", "a"}, {"ResultType2", "Integer"},
                        {"ResultDelimiterChar", "|"}},
                       {{"a-c", "010|-20"}});
    QmString dump;
    table->DumpStructureToString(dump);
    EXPECT_NE(std::string(dump.GetCString()).find("Results:\n  value0:  010~-20\n    included in 1 rules:  1\n"),
              std::string::npos)
        << dump.GetCString();
    EXPECT_EQ(Ask(*table, {"b"}), "010~-20");
}

TEST(QmTranslationLookupTable, RefusesBadQueries)
{
    auto table = Build(IntegerAlphaToAlpha(), {{"1~A", "x"}});

    QmTLTLookupKeyVector tooFew;
    tooFew.emplace_back(QmTLTIntegerLookupKey(1));
    try {
        table->FindResult(tooFew);
        FAIL() << "a query with fewer keys than dimensions was answered";
    } catch (QmException& e) {
        EXPECT_STREQ(e.GetErrorMessage(), "Index 1 out of range; array is from 0 to 0");
        EXPECT_NE(std::string(e.GetCallpath()).find("FindResult() of QmTranslationLookupTable"), std::string::npos);
    }

    QmTLTLookupKeyVector wrongKind;
    wrongKind.emplace_back(QmTLTAlphaLookupKey("1"));
    wrongKind.emplace_back(QmTLTAlphaLookupKey("A"));
    QmVector<QmString> results;
    try {
        table->GetResult(wrongKind, results);
        FAIL() << "a query with a key of another kind was answered";
    } catch (QmException& e) {
        EXPECT_NE(std::string(e.GetErrorMessage()).find("operands not of same final type"), std::string::npos)
            << e.GetErrorMessage();
        EXPECT_NE(std::string(e.GetCallpath()).find("GetResult() of QmTranslationLookupTable"), std::string::npos);
    }

    // An empty holder is compared as the null key: refused, never followed.
    QmTLTLookupKeyVector empty(2);
    EXPECT_THROW(table->FindResult(empty), QmException);
}

TEST(QmTranslationLookupTable, GetResultSizesTheResultsToTheComponents)
{
    auto table = Build({{"RangeType1", "Integer"}, {"Result1", "a"}, {"Result2", "b"}}, {{"1-9", "010~020"}});
    EXPECT_EQ(table->GetResultKeyCount(), 2);
    QmTLTLookupKeyVector keys = table->GetKeyPrototypes();
    keys[0].Get()->SetValue("4");
    QmVector<QmString> results(5, QmString("stale"));
    table->GetResult(keys, results);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_STREQ(results[0].GetCString(), "010");
    EXPECT_STREQ(results[1].GetCString(), "020");
    // The caller's copy of the prototypes is its own.
    keys[0].Get()->SetValue("400");
    EXPECT_EQ(KeyText(*table->GetKeyPrototypes()[0].Get()), "0");
}

TEST(QmTranslationLookupTable, BuildReportsProgressAndStopsOnCancel)
{
    auto spec = MakeSpec(IntegerToAlpha(), {{"1,2,3", "x"}});
    RecordingProgress quiet;
    QmTranslationLookupTable table(*spec, quiet);
    EXPECT_EQ(quiet.steps, 3);

    RecordingProgress canceling(0);
    try {
        QmTranslationLookupTable canceled(*spec, canceling);
        FAIL() << "the build went on after a cancel request";
    } catch (QmException& e) {
        EXPECT_STREQ(e.GetErrorMessage(), "table structure build canceled");
        EXPECT_EQ(e.GetAlarmLevel(), 0);
        EXPECT_STREQ(e.GetCallpath(),
                     "BuildTableStructureFromSpec of QmTranslationLookupTable\r\n"
                     "Setup of QmTranslationLookupTable\r\n"
                     "constructor(QmTLTSpec&) of QmTranslationLookupTable");
    }
    EXPECT_EQ(canceling.steps, 1);
}

}  // namespace
