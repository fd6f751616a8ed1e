// The TXD file kind against a plain QmIO file: 1,000,000 records of 100 bytes (lines of 102
// bytes with CR LF). In the same run it times a plain QmIO write and read of the same lines, the
// appends of a TXD file through BeginTransaction/AppendRecord, and the sequential GotoRecord of
// every record. Prints the times and the ratios against the goals (reading within 3 x, appending
// within 10 x). Files go to the system's temporary directory and are removed at the end.
// Asserts nothing.
// Usage: bench_TxdBench [records, 1,000,000 by default]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "datafile/QmTransactionOld.h"
#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "foundation/io/QmIO.h"
#include "foundation/io/QmIOInterface.h"
#include "kinds/QmLibrary.h"
#include "kinds/txd/TXDFile.h"
#include "kinds/txd/TXDRec.h"
#include "records/QmField.h"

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
            std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
            record->PutAlpha(0, "record");
            record->PutAlpha(2, std::string(70, 'x').c_str());
            QmTransactionOld* transaction = file.BeginTransaction(true);
            for (long i = 1; i <= count; ++i) {
                record->PutLong(1, static_cast<QmLong>(i));
                file.AppendRecord(*transaction, *record);
            }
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

        QmIOInterface::Delete(plainName.c_str());
        TXDFile().DeleteFile(txdName.c_str(), nullptr, true, true);
        QmIOInterface::Delete(base.GetCString());

        const double readRatio = Ratio(txdRead, plainRead);
        const double appendRatio = Ratio(txdAppend, plainWrite);
        std::printf("TxdBench: %ld records of %ld bytes (lines of %ld bytes), buffer %ld bytes\n",
                    count, static_cast<long>(kRecordLength), static_cast<long>(kLineLength),
                    static_cast<long>(kBufferSize));
        std::printf("  QmIO write               %8.3f s\n", plainWrite);
        std::printf("  TXD AppendRecord         %8.3f s  ratio %.2f x (goal: at most 10 x) %s\n",
                    txdAppend, appendRatio, appendRatio <= 10.0 ? "met" : "NOT MET");
        std::printf("  QmIO read                %8.3f s\n", plainRead);
        std::printf("  TXD GotoRecord           %8.3f s  ratio %.2f x (goal: at most 3 x) %s\n",
                    txdRead, readRatio, readRatio <= 3.0 ? "met" : "NOT MET");
        std::printf("  files %s\n", same ? "identical" : "DIFFER");
        FinalizeLibrary();
    } catch (QmException& e) {
        std::fprintf(stderr, "TxdBench failed: %s\n%s\n", e.GetMessageText(), e.GetCallpath());
        return 1;
    }
    return 0;
}
