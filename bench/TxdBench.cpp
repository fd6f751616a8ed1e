// The TXD file kind against a plain QmIO file: 1,000,000 records of 100 bytes (lines of 102
// bytes with CR LF). In the same run it times a plain QmIO write and read of the same lines, the
// appends of a TXD file through BeginTransaction/AppendRecord, the sequential GotoRecord of
// every record, and a scan that reads every field of every record (Name trimmed by GetAlpha,
// Count by GetLong, Text by GetAlpha) against a plain getline loop that cuts, trims and converts
// the same fields, the two alternating five times and the best time of each counting; the
// checksums of what both read must agree. Prints the times and the ratios against the goals
// (reading within 3 x, appending within 10 x, the field scan within 1.3 x). Files go to the
// system's temporary directory and are removed at the end. Asserts nothing.
// Usage: bench_TxdBench [records, 1,000,000 by default]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/BenchTxdAppends.h"
#include "datafile/QmTransactionOld.h"
#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "foundation/io/QmIO.h"
#include "foundation/io/QmIOInterface.h"
#include "kinds/QmLibrary.h"
#include "kinds/txd/TXDFile.h"
#include "kinds/txd/TXDRec.h"
#include "records/QmField.h"
#include "records/QmFieldType.h"

namespace {

using namespace bench;

std::vector<char> ReadWhole(const std::string& name)
{
    QmIO in(name.c_str(), QM_IO_READ);
    std::vector<char> bytes(static_cast<std::size_t>(in.GetFileSize()));
    if (!bytes.empty())
        in.Read(bytes.data(), static_cast<QmLong>(bytes.size()), true);
    return bytes;
}

const int kScanRounds = 5;

// What a field scan adds up: for each record the lengths and the first bytes of the two texts and
// the count, so that a lost, cut or misread field changes it.
struct ScanSum {
    long long sum = 0;
    long records = 0;
    bool operator==(const ScanSum&) const = default;
};

void AddFields(ScanSum& scan, const char* name, QmLong count, const char* text)
{
    const std::size_t nameLength = std::strlen(name);
    const std::size_t textLength = std::strlen(text);
    scan.sum += static_cast<long long>(nameLength) * 31 + static_cast<long long>(textLength) * 7 +
                count + static_cast<unsigned char>(name[0]) +
                (textLength ? static_cast<unsigned char>(text[textLength - 1]) : 0);
    ++scan.records;
}

void TrimBlanks(char* text, std::size_t length)
{
    while (length > 0 && text[length - 1] == ' ')
        text[--length] = '\0';
}

// The baseline: std::getline of every line, each field cut into its buffer, the texts trimmed as
// GetAlpha trims them, the count converted by strtol (blank: the blank long).
ScanSum PlainScan(const std::string& name)
{
    ScanSum scan;
    std::ifstream in(name, std::ios::binary);
    std::string line;
    char nameText[21];
    char countText[11];
    char text[71];
    while (std::getline(in, line)) {
        if (line.size() < static_cast<std::size_t>(kRecordLength))
            line.resize(static_cast<std::size_t>(kRecordLength), ' ');
        std::memcpy(nameText, line.data(), 20);
        nameText[20] = '\0';
        TrimBlanks(nameText, 20);
        std::memcpy(countText, line.data() + 20, 10);
        countText[10] = '\0';
        TrimBlanks(countText, 10);
        const QmLong count =
            countText[0] ? static_cast<QmLong>(std::strtol(countText, nullptr, 10)) : QM_BLANK_LONG;
        std::memcpy(text, line.data() + 30, 70);
        text[70] = '\0';
        AddFields(scan, nameText, count, text);
    }
    return scan;
}

// The same fields of every record through GotoRecord and the record's typed gets.
ScanSum TxdScan(const std::string& name)
{
    ScanSum scan;
    TXDFile file(name.c_str(), QM_IO_READ);
    const QmFileRecord* current = file.GetCurrentRecord();
    char nameText[21];
    char text[71];
    const QmLong count = file.GetNumRecords();
    for (QmLong i = 1; i <= count; ++i) {
        file.GotoRecord(i);
        current->GetAlpha(0, nameText, sizeof nameText, true);
        const QmLong value = current->GetLong(1);
        current->GetAlpha(2, text, sizeof text, false);
        AddFields(scan, nameText, value, text);
    }
    return scan;
}

}  // namespace

int main(int argc, char** argv)
{
    const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    QmString base;
    std::string plainName;
    std::string txdName;
    try {
        InitializeLibrary();
        QmIOInterface::GetTempFileName(base, nullptr, "TxdBench");
        plainName = std::string(base.GetCString()) + "_plain.dat";
        txdName = std::string(base.GetCString()) + "_bench.txd";
        auto fields = MakeFields();
        std::vector<char> line(kLineLength);

        // Plain QmIO: the same lines written, then read back, in sequence.
        Clock::time_point start = Clock::now();
        {
            QmIO out(plainName.c_str(), QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE | QM_IO_TRUNCATE);
            out.SetBufferSize(kBufferSize);
            for (long i = 1; i <= count; ++i) {
                MakeLine(line.data(), i);
                out.Write(line.data(), kLineLength);
            }
            out.Close();
        }
        const double plainWrite = SecondsSince(start);
        long checksum = 0;
        start = Clock::now();
        {
            QmIO in(plainName.c_str(), QM_IO_READ);
            in.SetBufferSize(kBufferSize);
            for (long i = 1; i <= count; ++i) {
                in.Seek((i - 1) * kLineLength, 0);
                in.Read(line.data(), kLineLength, true);
                checksum += line[20];
            }
        }
        const double plainRead = SecondsSince(start);

        // TXD: appends through an exclusive old-style transaction.
        TXDFile().Create(txdName.c_str(), fields.get(), 0, false);
        start = Clock::now();
        {
            TXDFile file(txdName.c_str(), QM_IO_READ | QM_IO_WRITE);
            QmTransactionOld* transaction = file.BeginTransaction(true);
            bench::AppendNumbered(file, *transaction, count);
            file.EndTransaction(transaction);
            file.Close();
        }
        const double txdAppend = SecondsSince(start);

        // TXD: every record in order.
        long txdChecksum = 0;
        bool same = true;
        start = Clock::now();
        {
            TXDFile file(txdName.c_str(), QM_IO_READ);
            same = file.GetNumRecords() == count;
            const auto* current = static_cast<const TXDRec*>(file.GetCurrentRecord());
            for (long i = 1; i <= count; ++i) {
                file.GotoRecord(i);
                txdChecksum += current->GetLine()[20];
            }
        }
        const double txdRead = SecondsSince(start);
        same = same && txdChecksum == checksum && ReadWhole(txdName) == ReadWhole(plainName);

        // Every field of every record: the plain getline loop, then the TXD scan.
        // The machine may be busy: the two alternate, and the best of each counts.
        double plainScanSeconds = 0;
        double txdScanSeconds = 0;
        bool scansAgree = true;
        for (int round = 0; round < kScanRounds; ++round) {
            start = Clock::now();
            const ScanSum plainScan = PlainScan(plainName);
            const double plainSeconds = SecondsSince(start);
            start = Clock::now();
            const ScanSum txdScan = TxdScan(txdName);
            const double txdSeconds = SecondsSince(start);
            scansAgree = scansAgree && txdScan == plainScan && txdScan.records == count;
            plainScanSeconds = round == 0 ? plainSeconds : std::min(plainScanSeconds, plainSeconds);
            txdScanSeconds = round == 0 ? txdSeconds : std::min(txdScanSeconds, txdSeconds);
        }

        QmIOInterface::Delete(plainName.c_str());
        TXDFile().DeleteFile(txdName.c_str(), nullptr, true, true);
        QmIOInterface::Delete(base.GetCString());

        const double readRatio = Ratio(txdRead, plainRead);
        const double appendRatio = Ratio(txdAppend, plainWrite);
        const double scanRatio = Ratio(txdScanSeconds, plainScanSeconds);
        std::printf("TxdBench: %ld records of %ld bytes (lines of %ld bytes), buffer %ld bytes\n",
                    count, static_cast<long>(kRecordLength), static_cast<long>(kLineLength),
                    static_cast<long>(kBufferSize));
        std::printf("  QmIO write               %8.3f s\n", plainWrite);
        std::printf("  TXD AppendRecord         %8.3f s  ratio %.2f x (goal: at most 10 x) %s\n",
                    txdAppend, appendRatio, appendRatio <= 10.0 ? "met" : "NOT MET");
        std::printf("  QmIO read                %8.3f s\n", plainRead);
        std::printf("  TXD GotoRecord           %8.3f s  ratio %.2f x (goal: at most 3 x) %s\n",
                    txdRead, readRatio, readRatio <= 3.0 ? "met" : "NOT MET");
        std::printf("  getline field scan       %8.3f s  (best of %d)\n", plainScanSeconds,
                    kScanRounds);
        std::printf("  TXD field scan           %8.3f s  (best of %d) ratio %.2f x (goal: at most "
                    "1.3 x) %s\n",
                    txdScanSeconds, kScanRounds, scanRatio, scanRatio <= 1.3 ? "met" : "NOT MET");
        std::printf("  files %s, field scan checksums %s\n", same ? "identical" : "DIFFER",
                    scansAgree ? "agree" : "DIFFER");
        FinalizeLibrary();
    } catch (QmException& e) {
        std::fprintf(stderr, "TxdBench failed: %s\n%s\n", e.GetMessageText(), e.GetCallpath());
        return 1;
    }
    return 0;
}
