// Recode throughput against plain copies of the same file, side by side in one run: writes a file
// of 200,000 NAACCR Version 11 records (sites, histologies and behaviors drawn as a registry's
// are: a few sites common and many rare, each with its own common histologies, some records
// that no rule holds or whose histology the table cannot read),
// then times, in alternating rounds, the best of each:
// - raw copy: a read/write loop with a 1 MiB buffer, the floor for moving the bytes;
// - line copy: every line through the text streams that the recode run reads and writes;
// - recode: the window's own recode road, without the window.
// Prints records per second and the ratios recode / line copy (goal: at most 1.15), line copy /
// raw copy, and recode / raw copy (goal: at most 2), in wall-clock and in processor time.
// Asserts nothing; exits with 1 only when a side did not copy every record.
#include "app/CorvaneRecoder.h"
#include "kinds/QmLibrary.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformTextStream.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr long kRecords = 200000;

// A recode table of site ranges and histology ranges, some of them overlapping.
std::string Table()
{
    std::string ini =
        "[Description=ICCC ICD-O-3 Recode Table]\r\nRangeType1=Alpha\r\nRangeType2=Integer\r\n"
        "Result1=Site\r\nResult2=Group\r\n[Format=ICCC ICD-O-3 Recode Table]\r\n";
    for (int i = 0; i < 200; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "C%02d-C%02d,C%02d~%d-%d,%d=%d~%d\r\n", i % 80, i % 80 + 3,
                      (i * 7) % 80, 8000 + (i * 37) % 1900, 8000 + (i * 37) % 1900 + 19,
                      9500 + i % 400, 10 + i % 12, i % 5 + 1);
        ini += line;
    }
    return ini;
}

// Draws 0..n-1 with weights 1 / (k + 1): a few values common, most rare.
class Skewed {
public:
    explicit Skewed(int n)
    {
        double sum = 0;
        for (int k = 0; k < n; ++k)
            cumulative.push_back(sum += 1.0 / (k + 1));
    }
    int operator()(std::mt19937& random) const
    {
        const double u = std::uniform_real_distribution<double>(0, cumulative.back())(random);
        return static_cast<int>(std::lower_bound(cumulative.begin(), cumulative.end(), u) -
                                cumulative.begin());
    }

private:
    std::vector<double> cumulative;
};

// As in a registry's data, each site has its own few common histologies.
void WriteInput(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    std::mt19937 random(1);
    const Skewed sites(90), histologies(40), behaviors(4);
    std::string record(CorvaneRecoder::NaaccrRecordLength, ' ');
    for (long i = 0; i < kRecords; ++i) {
        char site[16], histology[16];
        const int s = (sites(random) * 37) % 90;
        std::snprintf(site, sizeof site, "C%02d", s);
        if (random() % 50 == 0)
            std::snprintf(histology, sizeof histology, "%s", random() % 2 ? "ABCD" : "    ");
        else if (random() % 20 == 0)  // a rare one
            std::snprintf(histology, sizeof histology, "%04d",
                          8000 + static_cast<int>(random() % 2000));
        else
            std::snprintf(histology, sizeof histology, "%04d",
                          8000 + (s * 211 + histologies(random) * 1543) % 2000);
        record.replace(291, 3, site);
        record.replace(300, 4, histology);
        record[304] = "3230"[behaviors(random)];
        for (int k = 0; k < 8; ++k)  // other fields differ from record to record
            record[20 + k * 200] = static_cast<char>('A' + random() % 26);
        out << record << "\r\n";
    }
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Processor time of this process, user and system.
double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// The raw copy: the bytes as they are, 1 MiB at a time. Returns the bytes copied, -1 on failure.
long long CopyRaw(const std::string& input, const std::string& output)
{
    PlatformFile in, out;
    if (!in.Open(input.c_str(), PlatformFile::MODE_READ, 0) ||
        !out.Open(output.c_str(),
                  PlatformFile::MODE_WRITE | PlatformFile::MODE_CREATE |
                      PlatformFile::MODE_TRUNCATE,
                  PlatformFile::PERMIT_READ | PlatformFile::PERMIT_WRITE))
        return -1;
    std::vector<char> buffer(1 << 20);
    long long total = 0;
    for (std::int64_t got; (got = in.Read(buffer.data(), buffer.size())) > 0; total += got)
        if (out.Write(buffer.data(), static_cast<std::size_t>(got)) != got)
            return -1;
    return out.Close() ? total : -1;
}

// The line copy: every line through the same text streams, as the recode run reads and writes
// them.
long CopyLines(const std::string& input, const std::string& output)
{
    PlatformTextReader reader;
    PlatformTextWriter writer;
    long count = 0;
    if (reader.Open(input.c_str()) && writer.Open(output.c_str())) {
        char line[CorvaneRecoder::NaaccrRecordLength + 2];
        for (std::size_t length;
             (length = reader.GetLine(line, CorvaneRecoder::NaaccrRecordLength + 1)) > 0;) {
            line[length] = '\n';
            writer.Write(line, length + 1);
            ++count;
        }
    }
    return writer.Close() ? count : -1;
}

struct Timing {
    double wall = 1e30, cpu = 1e30;
    template <class F>
    void Take(F&& f)
    {
        // Each side starts with no dirty pages of another to write back.
        sync();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds();
        f();
        cpu = std::min(cpu, CpuSeconds() - cpuStart);
        wall = std::min(wall, Seconds(start));
    }
};

}  // namespace

int main()
{
    InitializeLibrary();
    char pattern[] = "/tmp/corvane-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    const std::string config = (dir / "MasterCorvane.ini").string();
    const std::string input = (dir / "input.txt").string();
    const std::string output = (dir / "output.txt").string();
    std::ofstream(config, std::ios::binary) << Table();
    WriteInput(input);

    int status = 0;
    {
        CorvaneRecoder recoder;
        recoder.Setup(config.c_str());
        Timing raw, lines, recode;
        long long rawBytes = 0;
        long copiedCount = 0, recodedCount = 0;
        for (int round = 0; round < 5; ++round) {
            // A large old output costs more to empty than to write: start afresh each time.
            std::filesystem::remove(output);
            raw.Take([&] { rawBytes = CopyRaw(input, output); });
            std::filesystem::remove(output);
            lines.Take([&] { copiedCount = CopyLines(input, output); });
            std::filesystem::remove(output);
            recode.Take(
                [&] { recodedCount = recoder.RecodeFile(input.c_str(), output.c_str(), nullptr); });
        }
        std::printf("records: %ld (%.0f MB), line copy %ld, recode %ld\n", kRecords, rawBytes / 1e6,
                    copiedCount, recodedCount);
        std::printf("raw copy:  %10.0f records/s (%.3f s, %.3f s processor)\n", kRecords / raw.wall,
                    raw.wall, raw.cpu);
        std::printf("line copy: %10.0f records/s (%.3f s, %.3f s processor)\n",
                    kRecords / lines.wall, lines.wall, lines.cpu);
        std::printf("recode:    %10.0f records/s (%.3f s, %.3f s processor)\n",
                    kRecords / recode.wall, recode.wall, recode.cpu);
        std::printf("recode / line copy: %.2f wall, %.2f processor (goal: at most 1.15)\n",
                    recode.wall / lines.wall, recode.cpu / lines.cpu);
        std::printf("line copy / raw copy: %.2f wall, %.2f processor\n", lines.wall / raw.wall,
                    lines.cpu / raw.cpu);
        std::printf("recode / raw copy: %.2f wall, %.2f processor (goal: at most 2.00)\n",
                    recode.wall / raw.wall, recode.cpu / raw.cpu);
        if (recodedCount != kRecords || copiedCount != kRecords || rawBytes <= 0)
            status = 1;
    }
    std::filesystem::remove_all(dir);
    FinalizeLibrary();
    return status;
}
