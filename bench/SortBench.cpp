// The external sort against an in-memory sort: 1,000,000 elements of 64 bytes with random 8-byte
// keys, sorted by QmSort with 65,536 nodes and 8 temporary files from one QmSortIOWrapper file
// into another, and the same elements sorted by std::sort in memory in the same run. Prints both
// times, the time of each phase of QmSort (building runs, merge passes, the last merge with the
// copy to the output) and the ratio against the goal of at most 5 times the in-memory sort. Files
// go to the system's temporary directory and are removed at the end. Asserts nothing.
// Usage: bench_SortBench [elements, 1,000,000 by default] [cache bytes, 0 for the default]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/QmException.h"
#include "foundation/QmNullProgress.h"
#include "foundation/QmString.h"
#include "foundation/io/QmIOInterface.h"
#include "index/QmSort.h"
#include "index/QmSortCKey.h"
#include "index/QmSortIOWrapper.h"

namespace {

using Clock = std::chrono::steady_clock;
using Element = std::array<char, 64>;
const QmLong kKeyLength = 8;
const QmULong kNodes = 65536;
const QmULong kFiles = 8;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<Element> MakeElements(long count)
{
    std::mt19937_64 random(64);
    std::vector<Element> elements(static_cast<std::size_t>(count));
    for (Element& e : elements)
        for (std::size_t i = 0; i < e.size(); i += 8) {
            std::uint64_t word = random();
            std::memcpy(e.data() + i, &word, 8);
        }
    return elements;
}

// Notes when each phase of the sort begins (its progress text changes).
class PhaseClock : public QmNullProgress {
public:
    using QmNullProgress::SetText;
    void SetText(const char* text) override
    {
        std::string phase = text ? text : "";
        // "Creating run 1...", "Creating run 2..." are one phase.
        phase = phase.substr(0, phase.find_first_of(" ;"));
        if (phases.empty() || phases.back().first != phase)
            phases.emplace_back(phase, Clock::now());
    }
    std::vector<std::pair<std::string, Clock::time_point>> phases;
};

bool KeysInOrder(const char* data, long count)
{
    for (long i = 1; i < count; ++i)
        if (std::memcmp(data + (i - 1) * 64, data + i * 64, kKeyLength) > 0)
            return false;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    QmULong cache = argc > 2 ? static_cast<QmULong>(std::atol(argv[2])) : 0;
    try {
        std::vector<Element> elements = MakeElements(count);

        std::vector<Element> inMemory = elements;
        Clock::time_point start = Clock::now();
        std::sort(inMemory.begin(), inMemory.end(), [](const Element& a, const Element& b) {
            return std::memcmp(a.data(), b.data(), kKeyLength) < 0;
        });
        double memorySeconds = SecondsSince(start);

        QmString inName, outName;
        QmIOInterface::GetTempFileName(inName, nullptr, "SortBenchIn");
        QmIOInterface::GetTempFileName(outName, nullptr, "SortBenchOut");
        double sortSeconds = 0;
        bool ordered = false;
        QmULong cacheUsed = 0;
        PhaseClock clock;
        Clock::time_point finished;
        try {
            {
                QmSortIOWrapper input(inName.GetCString(), 64, 1024000, true, true);
                for (const Element& e : elements)
                    input.PutNextRecord(64, e.data());
                input.Reset();
                QmSortIOWrapper output(outName.GetCString(), 64, 1024000, true, true);
                QmSortCKey key(kKeyLength);
                QmSort sort(&key, nullptr, kFiles, kNodes, cache);
                cacheUsed = sort.GetCacheSize();
                start = Clock::now();
                sort.Sort(input, output, clock);
                finished = Clock::now();
                sortSeconds = std::chrono::duration<double>(finished - start).count();
            }
            std::vector<char> sorted(static_cast<std::size_t>(count) * 64);
            {
                QmSortIOWrapper check(outName.GetCString(), 64, 1024000, false, false);
                for (long i = 0; i < count && !check.GetIsAtEnd(); ++i)
                    check.GetNextRecord(sorted.data() + i * 64);
                ordered = check.GetNumberOfRecords() == count && KeysInOrder(sorted.data(), count);
            }
        } catch (...) {
            QmIOInterface::Delete(inName.GetCString());
            QmIOInterface::Delete(outName.GetCString());
            throw;
        }
        QmIOInterface::Delete(inName.GetCString());
        QmIOInterface::Delete(outName.GetCString());

        double ratio = memorySeconds > 0 ? sortSeconds / memorySeconds : 0;
        std::printf("SortBench: %ld elements of 64 bytes, 8-byte keys, %u nodes, %u files, "
                    "cache %u bytes\n",
                    count, static_cast<unsigned>(kNodes), static_cast<unsigned>(kFiles),
                    static_cast<unsigned>(cacheUsed));
        std::printf("  std::sort in memory      %8.3f s\n", memorySeconds);
        std::printf("  QmSort between files     %8.3f s  (%s)\n", sortSeconds,
                    ordered ? "output in order" : "OUTPUT NOT IN ORDER");
        for (std::size_t i = 0; i < clock.phases.size(); ++i) {
            Clock::time_point end =
                i + 1 < clock.phases.size() ? clock.phases[i + 1].second : finished;
            std::printf("    %-22s %8.3f s\n", clock.phases[i].first.c_str(),
                        std::chrono::duration<double>(end - clock.phases[i].second).count());
        }
        std::printf("  ratio %.2f x (goal: at most 5 x) %s\n", ratio,
                    ratio <= 5.0 ? "met" : "NOT MET");
    } catch (QmException& e) {
        std::fprintf(stderr, "SortBench failed: %s\n%s\n", e.GetMessageText(), e.GetCallpath());
        return 1;
    }
    return 0;
}
