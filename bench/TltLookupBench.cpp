// Lookup tables of 1,000, 10,000 and 100,000 elementary rules over two dimensions, an alpha site
// code and an integer histology code, as in a recode table, generated here: per Format line four
// site ranges and five histology ranges inside one block of codes, each line its own block and
// result, and a last line that covers every code with one more result. For each size it prints
// the time to read the specification and to build the table, the FindResult queries per second,
// the rate of the recode application's road (fresh prototypes, SetValue, GetResult) and the time
// of CheckAmbiguity (at most 1,000 pairs, which the last line's rules give), against the goals:
// at least 10 million FindResult a second at every size, a build of 100,000 rules under 1 s and
// the check of 100,000 rules under 10 s. Asserts nothing.
// Usage: bench_TltLookupBench [queries per size, 10,000,000 by default]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "foundation/QmException.h"
#include "foundation/QmIniSection.h"
#include "foundation/QmNullProgress.h"
#include "tlt/QmTLTIniSectionSpec.h"
#include "tlt/QmTranslationLookupTable.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Site(int code)
{
    char text[8];
    std::snprintf(text, sizeof text, "C%03d", code);
    return text;
}

// Codes: sites C000-C999 in 50 blocks of 20, histologies 8000-9999 in 100 blocks of 20.
void WriteTable(long lRules, QmIniSection& description, QmIniSection& format)
{
    description.AddLine("RangeType1", "Alpha");
    description.AddLine("RangeType2", "Integer");
    description.AddLine("Result1", "group");
    description.AddLine("Result2", "subgroup");
    description.AddLine("DefaultResultValue", "999~999");
    std::mt19937 random(static_cast<unsigned>(lRules));
    auto within = [&](int blockStart) {
        const int first = blockStart + static_cast<int>(random() % 20);
        const int last =
            first + static_cast<int>(random() % static_cast<unsigned>(blockStart + 20 - first));
        return std::make_pair(first, last);
    };
    const long lLines = lRules / 20 - 1;
    for (long line = 0; line < lLines; ++line) {
        const int siteBlock = static_cast<int>(line % 50) * 20;
        const int histologyBlock = 8000 + static_cast<int>((line / 50) % 100) * 20;
        std::string key;
        for (int s = 0; s < 4; ++s) {
            const auto [first, last] = within(siteBlock);
            if (s)
                key += ',';
            key += Site(first);
            key += '-';
            key += Site(last);
        }
        key += '~';
        for (int h = 0; h < 5; ++h) {
            const auto [first, last] = within(histologyBlock);
            if (h)
                key += ',';
            key += std::to_string(first);
            key += '-';
            key += std::to_string(last);
        }
        std::string value = std::to_string(line % 12 + 1);
        value += '~';
        value += std::to_string(line % 1000);
        format.AddLine(key.c_str(), value.c_str());
    }
    format.AddLine("C000-C249,C250-C499,C500-C749,C750-C999~8000-8399,8400-8799,8800-9199,"
                   "9200-9599,9600-9999",
                   "99~99");
}

void Measure(long lRules, long lQueries)
{
    QmIniSection description("Description=Bench");
    QmIniSection format("Format=Bench");
    WriteTable(lRules, description, format);

    Clock::time_point start = Clock::now();
    QmTLTIniSectionSpec spec(description, format);
    const double specSeconds = SecondsSince(start);
    start = Clock::now();
    QmTranslationLookupTable table(spec, theNullProgress());
    const double buildSeconds = SecondsSince(start);

    // A pool of prepared queries, cycled through: sites and histologies of every block, some
    // in lower case, some outside every range.
    std::mt19937 random(42);
    std::vector<QmTLTLookupKeyVector> pool;
    for (int q = 0; q < 4096; ++q) {
        QmTLTLookupKeyVector keys = table.GetKeyPrototypes();
        std::string site = Site(static_cast<int>(random() % 1010));
        if (q % 7 == 0)
            site[0] = 'c';
        keys[0].Get()->SetValue(site.c_str());
        keys[1].Get()->SetValue(std::to_string(7990 + static_cast<int>(random() % 2020)).c_str());
        pool.push_back(keys);
    }
    // The answer of keys that no rule holds: the default.
    QmTLTLookupKeyVector outside = table.GetKeyPrototypes();
    outside[0].Get()->SetValue("ZZZ");
    const QmTLTLookupKeyVector* pDefault = table.FindResult(outside);
    long lByRule = 0;
    start = Clock::now();
    for (long q = 0; q < lQueries; ++q) {
        if (table.FindResult(pool[static_cast<size_t>(q) & 4095]) != pDefault)
            ++lByRule;
    }
    const double findRate = lQueries / SecondsSince(start);

    // The recode application's road as it was before the run kept its keys.
    QmVector<QmString> results;
    const long lRoadQueries = lQueries / 10;
    start = Clock::now();
    for (long q = 0; q < lRoadQueries; ++q) {
        QmTLTLookupKeyVector keys = table.GetKeyPrototypes();
        keys[0].Get()->SetValue(Site(static_cast<int>(q % 1010)).c_str());
        keys[1].Get()->SetValue(std::to_string(7990 + static_cast<int>(q % 2020)).c_str());
        table.GetResult(keys, results);
    }
    const double roadRate = lRoadQueries / SecondsSince(start);

    QmTLTSpecRulePairVector pairs;
    start = Clock::now();
    spec.CheckAmbiguity(pairs, 1000, theNullProgress());
    const double checkSeconds = SecondsSince(start);

    std::printf(
        "%7ld rules: spec %.3f s, build %.3f s, FindResult %.1f million/s (%ld of %ld "
        "answered by a rule), recode road %.2f million/s, CheckAmbiguity %.3f s (%ld pairs)\n",
        static_cast<long>(spec.GetRuleCount()), specSeconds, buildSeconds, findRate / 1e6, lByRule,
        lQueries, roadRate / 1e6, checkSeconds, static_cast<long>(pairs.size()));
    std::printf("         goals: FindResult >= 10 million/s %s",
                findRate >= 1e7 ? "met" : "MISSED");
    if (lRules >= 100000)
        std::printf(", build < 1 s %s, CheckAmbiguity < 10 s %s",
                    buildSeconds < 1 ? "met" : "MISSED", checkSeconds < 10 ? "met" : "MISSED");
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const long lQueries = argc > 1 ? std::atol(argv[1]) : 10000000L;
    try {
        for (long lRules : {1000L, 10000L, 100000L})
            Measure(lRules, lQueries);
    } catch (QmException& e) {
        std::fprintf(stderr, "failed: %s\n%s\n", e.GetErrorMessage(), e.GetCallpath());
        return 1;
    }
    return 0;
}
