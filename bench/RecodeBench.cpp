// Recode throughput: writes a NAACCR Version 11 file of 200,000 records, recodes it through the
// window's own recode road (without the window), and copies it line by line through the same text
// streams. Prints records per second for both and the ratio (goal: the recode costs at most twice
// the plain copy).
#include "app/CorvaneRecoder.h"
#include "kinds/QmLibrary.h"
#include "platform/PlatformTextStream.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr long kRecords = 200000;

std::string Table()
{
    std::string ini =
        "[Description=ICCC ICD-O-3 Recode Table]\r\nRangeType1=Alpha\r\nRangeType2=Integer\r\n"
        "Result1=Site\r\nResult2=Group\r\n[Format=ICCC ICD-O-3 Recode Table]\r\n";
    // Rules over site and histology ranges of the kind the recode table holds.
    for (int i = 0; i < 60; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "C%02d-C%02d,C%02d~%d-%d,%d=%d~%d\r\n", i % 80, i % 80 + 3,
                      (i * 7) % 80, 8000 + i * 25, 8000 + i * 25 + 19, 9500 + i, 10 + i % 12,
                      i % 5 + 1);
        ini += line;
    }
    return ini;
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

// The plain copy: every line through the same text streams, as Run reads and writes them.
long CopyLines(const std::string& input, const std::string& output)
{
    PlatformTextReader reader;
    PlatformTextWriter writer;
    long count = 0;
    if (reader.Open(input.c_str()) && writer.Open(output.c_str())) {
        char line[CorvaneRecoder::NaaccrRecordLength + 1];
        while (reader.GetLine(line, sizeof line) > 0) {
            writer.Write(line, std::char_traits<char>::length(line));
            writer.Write("\n", 1);
            ++count;
        }
    }
    return writer.Close() ? count : -1;
}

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
    const std::string recoded = (dir / "recoded.txt").string();
    const std::string copied = (dir / "copied.txt").string();
    std::ofstream(config, std::ios::binary) << Table();

    {
        std::ofstream out(input, std::ios::binary);
        std::string record(1946, ' ');
        for (long i = 0; i < kRecords; ++i) {
            char site[8], histology[8];
            // Most records fall under a rule, as in a registry's data; every tenth does not.
            const long rule = (i * 7) % 60;
            std::snprintf(site, sizeof site, "C%02ld", rule % 80 + i % 4);
            std::snprintf(histology, sizeof histology, "%04ld",
                          i % 10 ? 8000 + rule * 25 + i % 20 : 9999L);
            record.replace(291, 3, site);
            record.replace(300, 4, histology);
            record[304] = static_cast<char>('0' + i % 4);
            out << record << "\r\n";
        }
    }

    int status = 0;
    {
        CorvaneRecoder recoder;
        recoder.Setup(config.c_str());

        // Alternating rounds, best of each, so that the page cache and the disk's write-back
        // favour neither side.
        double recodeSeconds = 1e30, copySeconds = 1e30;
        long recodedCount = 0, copiedCount = 0;
        double recodeCpu = 1e30, copyCpu = 1e30;
        for (int round = 0; round < 3; ++round) {
            // Emptying a large old output costs the system more than writing it: start afresh.
            // Each timed side starts with no dirty pages of the other to write back.
            std::filesystem::remove(copied);
            std::filesystem::remove(recoded);
            sync();
            auto start = std::chrono::steady_clock::now();
            double cpu = CpuSeconds();
            copiedCount = CopyLines(input, copied);
            copyCpu = std::min(copyCpu, CpuSeconds() - cpu);
            copySeconds = std::min(copySeconds, Seconds(start));

            sync();
            start = std::chrono::steady_clock::now();
            cpu = CpuSeconds();
            recodedCount = recoder.RecodeFile(input.c_str(), recoded.c_str(), nullptr);
            recodeCpu = std::min(recodeCpu, CpuSeconds() - cpu);
            recodeSeconds = std::min(recodeSeconds, Seconds(start));
        }

        std::printf("records: recoded %ld, copied %ld\n", recodedCount, copiedCount);
        std::printf("recode:     %10.0f records/s (%.3f s)\n", recodedCount / recodeSeconds,
                    recodeSeconds);
        std::printf("plain copy: %10.0f records/s (%.3f s)\n", copiedCount / copySeconds,
                    copySeconds);
        std::printf("recode / copy time: %.2f wall, %.2f processor (goal: at most 2.00)\n",
                    recodeSeconds / copySeconds, recodeCpu / copyCpu);
        if (recodedCount != kRecords || copiedCount != kRecords)
            status = 1;
    }
    std::filesystem::remove_all(dir);
    FinalizeLibrary();
    return status;
}
