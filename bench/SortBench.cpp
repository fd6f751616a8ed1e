// The external sort against an in-memory sort: 1,000,000 elements of 64 bytes with random 8-byte
// keys, sorted by QmSort with 65,536 nodes and 8 temporary files from one QmSortIOWrapper file
// into another, and the same elements sorted by std::sort in memory in the same run. Prints both
// times, the time of each phase of QmSort (building runs, merge passes, the last merge with the
// copy to the output) and the ratio against the goal of at most 5 times the in-memory sort. Then
// QmFile::Sort of a TXD file of as many records (lines of 100 bytes and CR LF, sorted by a random
// 20-character Alpha field, same nodes and cache), with the time of reading every record once for
// comparison. Both outputs are checked byte for byte against std::sort's order of the same
// elements or lines (elements of equal keys may stand in any order among themselves). Files go to
// the system's temporary directory and are removed at the end. Asserts nothing.
// Usage: bench_SortBench [elements, 1,000,000 by default] [cache bytes, 0 for the default]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/QmException.h"
#include "foundation/QmNullProgress.h"
#include "foundation/QmString.h"
#include "foundation/io/QmIO.h"
#include "foundation/io/QmIOInterface.h"
#include "index/QmSort.h"
#include "index/QmSortCKey.h"
#include "index/QmSortIOWrapper.h"
#include "kinds/QmLibrary.h"
#include "kinds/txd/TXDFile.h"
#include "records/QmField.h"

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

// The sorted output equals std::sort's byte for byte, but that elements of equal keys (the first
// keyLength bytes) may stand in any order among themselves: output must be in key order and hold
// within each run of equal keys the same elements as expected. Both are sorted in place.
template <class T>
bool SameAsSorted(std::vector<T>& output, std::vector<T>& expected, std::size_t keyLength)
{
    if (output.size() != expected.size())
        return false;
    const auto keyLess = [keyLength](const T& a, const T& b) {
        return std::memcmp(a.data(), b.data(), keyLength) < 0;
    };
    if (!std::is_sorted(output.begin(), output.end(), keyLess))
        return false;
    const auto bytesLess = [](const T& a, const T& b) {
        return std::memcmp(a.data(), b.data(), a.size()) < 0;
    };
    for (std::size_t first = 0; first < expected.size();) {
        std::size_t last = first + 1;
        while (last < expected.size() && !keyLess(expected[first], expected[last]))
            ++last;
        if (last - first > 1) {
            std::sort(expected.begin() + first, expected.begin() + last, bytesLess);
            std::sort(output.begin() + first, output.begin() + last, bytesLess);
        }
        first = last;
    }
    return std::equal(output.begin(), output.end(), expected.begin(),
                      [](const T& a, const T& b) { return a == b; });
}

// The TXD file: Name A20@0 (the sort key), Count I10@20, Text A70@30.
const QmLong kRecordLength = 100;
const QmLong kLineLength = kRecordLength + 2;
using Line = std::array<char, kLineLength>;

std::vector<Line> ReadLines(const std::string& name)
{
    QmIO in(name.c_str(), QM_IO_READ);
    std::vector<Line> lines(static_cast<std::size_t>(in.GetFileSize() / kLineLength));
    if (!lines.empty())
        in.Read(lines.data(), static_cast<QmLong>(lines.size()) * kLineLength, true);
    if (in.GetFileSize() % kLineLength != 0)
        lines.emplace_back().fill('?');
    return lines;
}

std::unique_ptr<QmFieldList> MakeFields()
{
    auto fields = std::make_unique<QmFieldList>();
    const struct {
        const char* name;
        char type;
        QmShort length;
        QmUShort offset;
    } specs[] = {{"Name", 'A', 20, 0}, {"Count", 'I', 10, 20}, {"Text", 'A', 70, 30}};
    QmShort number = 0;
    for (const auto& spec : specs) {
        auto* field = new QmField();
        fields->push_back(field);
        field->SetName(spec.name);
        field->SetAttributes(number++, spec.type, spec.length, 0, -1);
        field->SetByteOffset(spec.offset);
    }
    return fields;
}

struct FileSortFigures {
    double readSeconds = 0;
    double sortSeconds = 0;
    bool ordered = false;
};

// Writes count lines with random names, reads every record once, sorts the file by its name and
// checks the order.
FileSortFigures SortTxdFile(const std::string& name, long count, QmULong cache)
{
    FileSortFigures figures;
    auto fields = MakeFields();
    TXDFile().Create(name.c_str(), fields.get(), 0, false);
    std::vector<Line> lines(static_cast<std::size_t>(count));
    {
        QmIO out(name.c_str(), QM_IO_READ | QM_IO_WRITE | QM_IO_TRUNCATE);
        out.SetBufferSize(131072);
        std::mt19937_64 random(100);
        Line line;
        line.fill(' ');
        std::memset(line.data() + 30, 'x', 70);
        line[kRecordLength] = '\r';
        line[kRecordLength + 1] = '\n';
        for (long i = 1; i <= count; ++i) {
            for (int c = 0; c < 20; ++c)
                line[c] = static_cast<char>('a' + random() % 26);
            char number[16];
            const int n = std::snprintf(number, sizeof number, "%-10ld", i);
            std::memcpy(line.data() + 20, number, static_cast<std::size_t>(n));
            out.Write(line.data(), kLineLength);
            lines[static_cast<std::size_t>(i - 1)] = line;
        }
        out.Close();
    }
    TXDFile file(name.c_str(), QM_IO_READ | QM_IO_WRITE);
    Clock::time_point start = Clock::now();
    long checksum = 0;
    for (long i = 1; i <= count; ++i) {
        file.GotoRecord(i);
        checksum += file.GetCurrentRecord()->GetLong(1);
    }
    figures.readSeconds = SecondsSince(start);
    start = Clock::now();
    file.Sort({0}, theNullProgress(), nullptr, kNodes, cache, false);
    figures.sortSeconds = SecondsSince(start);
    long sortedChecksum = 0;
    for (long i = 1; i <= file.GetNumRecords(); ++i) {
        file.GotoRecord(i);
        sortedChecksum += file.GetCurrentRecord()->GetLong(1);
    }
    const bool counted = file.GetNumRecords() == count && sortedChecksum == checksum;
    file.Close();
    std::vector<Line> sorted = ReadLines(name);
    std::sort(lines.begin(), lines.end(),
              [](const Line& a, const Line& b) { return std::memcmp(a.data(), b.data(), 20) < 0; });
    figures.ordered = counted && SameAsSorted(sorted, lines, 20);
    return figures;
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
            {
                QmSortIOWrapper check(outName.GetCString(), 64, 1024000, false, false);
                std::vector<Element> sorted(static_cast<std::size_t>(check.GetNumberOfRecords()));
                for (Element& e : sorted)
                    if (!check.GetIsAtEnd())
                        check.GetNextRecord(e.data());
                ordered = check.GetIsAtEnd() && SameAsSorted(sorted, inMemory, kKeyLength);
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
                    ordered ? "output as std::sort's" : "OUTPUT DIFFERS FROM std::sort's");
        for (std::size_t i = 0; i < clock.phases.size(); ++i) {
            Clock::time_point end =
                i + 1 < clock.phases.size() ? clock.phases[i + 1].second : finished;
            std::printf("    %-22s %8.3f s\n", clock.phases[i].first.c_str(),
                        std::chrono::duration<double>(end - clock.phases[i].second).count());
        }
        std::printf("  ratio %.2f x (goal: at most 5 x) %s\n", ratio,
                    ratio <= 5.0 ? "met" : "NOT MET");

        InitializeLibrary();
        QmString base;
        QmIOInterface::GetTempFileName(base, nullptr, "SortBenchTxd");
        const std::string txdName = std::string(base.GetCString()) + "_bench.txd";
        FileSortFigures figures;
        try {
            figures = SortTxdFile(txdName, count, cache);
        } catch (...) {
            TXDFile().DeleteFile(txdName.c_str(), nullptr, true, true);
            QmIOInterface::Delete(base.GetCString());
            throw;
        }
        TXDFile().DeleteFile(txdName.c_str(), nullptr, true, true);
        QmIOInterface::Delete(base.GetCString());
        FinalizeLibrary();
        std::printf("QmFile::Sort of a TXD file: %ld records of %ld bytes (lines of %ld), by a "
                    "20-byte Alpha field\n",
                    count, static_cast<long>(kRecordLength), static_cast<long>(kLineLength));
        std::printf("  GotoRecord of every record %8.3f s\n", figures.readSeconds);
        std::printf("  QmFile::Sort             %8.3f s  (%s)\n", figures.sortSeconds,
                    figures.ordered ? "file as std::sort's lines"
                                    : "FILE DIFFERS FROM std::sort's LINES");
    } catch (QmException& e) {
        std::fprintf(stderr, "SortBench failed: %s\n%s\n", e.GetMessageText(), e.GetCallpath());
        return 1;
    }
    return 0;
}
