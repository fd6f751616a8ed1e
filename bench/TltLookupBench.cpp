// Builds a lookup table of a few thousand elementary rules over two dimensions (an integer
// histology code and an alpha site code, as in a recode table) and answers a million queries.
// Prints the build time and the queries per second; asserts nothing.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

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

std::string Site(int n)
{
    char text[8];
    std::snprintf(text, sizeof text, "C%02d", n % 100);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    const long lQueries = argc > 1 ? std::atol(argv[1]) : 1000000L;
    try {
        QmIniSection description("Description=Bench");
        description.AddLine("RangeType1", "Integer");
        description.AddLine("RangeType2", "Alpha");
        description.AddLine("Result1", "group");
        description.AddLine("Result2", "subgroup");
        description.AddLine("DefaultResultValue", "999~999");

        // 120 lines, each 2 histology ranges x 5 site ranges: 1200 elementary rules, with
        // overlapping ranges so that a query meets several candidates per dimension.
        QmIniSection format("Format=Bench");
        for (int line = 0; line < 120; ++line) {
            const int h = 8000 + line * 15;
            std::string key = std::to_string(h) + "-" + std::to_string(h + 40) + "," +
                              std::to_string(h + 50) + "-" + std::to_string(h + 60) + "~";
            for (int s = 0; s < 5; ++s) {
                const int first = (line * 3 + s * 17) % 90;
                key += (s ? "," : "") + Site(first) + "-" + Site(first + 9);
            }
            format.AddLine(key.c_str(),
                           (std::to_string(line % 12 + 1) + "~" + std::to_string(line)).c_str());
        }

        Clock::time_point start = Clock::now();
        QmTLTIniSectionSpec spec(description, format);
        const double specSeconds = SecondsSince(start);
        start = Clock::now();
        QmTranslationLookupTable table(spec, theNullProgress());
        const double buildSeconds = SecondsSince(start);
        std::printf("rules: %ld\n", static_cast<long>(spec.GetRuleCount()));
        std::printf("specification read: %.4f s\n", specSeconds);
        std::printf("table build: %.4f s\n", buildSeconds);

        // A pool of prepared queries, cycled through.
        std::mt19937 random(42);
        std::vector<QmTLTLookupKeyVector> pool;
        for (int q = 0; q < 4096; ++q) {
            QmTLTLookupKeyVector keys = table.GetKeyPrototypes();
            keys[0].Get()->SetValue(
                std::to_string(7900 + static_cast<int>(random() % 2000)).c_str());
            keys[1].Get()->SetValue(Site(static_cast<int>(random() % 100)).c_str());
            pool.push_back(keys);
        }

        long lFound = 0;
        start = Clock::now();
        for (long q = 0; q < lQueries; ++q) {
            const QmTLTLookupKeyVector* p = table.FindResult(pool[static_cast<size_t>(q) & 4095]);
            if (p)
                ++lFound;
        }
        const double findSeconds = SecondsSince(start);
        std::printf("FindResult: %ld queries in %.3f s, %.0f queries/s\n", lQueries, findSeconds,
                    lQueries / findSeconds);

        // The recode application's road: fresh prototypes, keys set from text, answer as text.
        QmVector<QmString> results;
        long lRuleAnswers = 0;
        start = Clock::now();
        for (long q = 0; q < lQueries; ++q) {
            QmTLTLookupKeyVector keys = table.GetKeyPrototypes();
            keys[0].Get()->SetValue(std::to_string(7900 + static_cast<int>(q % 2000)).c_str());
            keys[1].Get()->SetValue(Site(static_cast<int>(q % 100)).c_str());
            table.GetResult(keys, results);
            if (!(results[0] == "999"))
                ++lRuleAnswers;
        }
        const double roadSeconds = SecondsSince(start);
        std::printf("recode road (prototypes, SetValue, GetResult): %ld queries in %.3f s, %.0f "
                    "queries/s\n",
                    lQueries, roadSeconds, lQueries / roadSeconds);
        std::printf("answers by a rule: %ld of %ld and %ld of %ld\n", lFound, lQueries,
                    lRuleAnswers, lQueries);
    } catch (QmException& e) {
        std::fprintf(stderr, "failed: %s\n%s\n", e.GetErrorMessage(), e.GetCallpath());
        return 1;
    }
    return 0;
}
