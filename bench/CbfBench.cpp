// Sequential reading of a CBF file against a plain buffered read: 1,000,000 records of 32 bytes
// (eight 32-bit Number words) read in order with CBFFile::GotoRecord, and the same file read in
// the same run 32 bytes at a time through a QmIO with the same 64000-byte buffer. Prints the
// best of three runs of each and the ratio against the goal of at most 3 times the plain read.
// Files go to the system's temporary directory and are removed at the end. Asserts nothing.
// Usage: bench_CbfBench [records, 1,000,000 by default]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "foundation/io/QmIO.h"
#include "foundation/io/QmIOInterface.h"
#include "kinds/QmLibrary.h"
#include "kinds/cbf/CBFField.h"
#include "kinds/cbf/CBFFile.h"
#include "kinds/cbf/CBFRec.h"

namespace {

using Clock = std::chrono::steady_clock;
const QmLong kRecordLength = 32;
const int kRounds = 3;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The structure file and the data file of count records whose words count up.
void MakeFile(const std::string& name, long count)
{
    QmFieldList fields;
    for (int i = 0; i < kRecordLength / 4; ++i) {
        auto* field = new CBFField();
        fields.push_back(field);
        field->SetName(("Word" + std::to_string(i)).c_str());
        field->SetAttributes(static_cast<QmShort>(i), 'N', 4, 0, -1);
    }
    CBFFile maker;
    maker.PackFields(fields);
    maker.Create(name.c_str(), &fields, 0, false);
    QmIO data(name.c_str(), QM_IO_READ | QM_IO_WRITE | QM_IO_TRUNCATE);
    data.SetBufferSize(1024000);
    std::vector<unsigned char> record(kRecordLength);
    for (long n = 0; n < count; ++n) {
        for (QmLong b = 0; b < kRecordLength; ++b)
            record[static_cast<std::size_t>(b)] = static_cast<unsigned char>(n + b);
        data.Write(record.data(), kRecordLength);
    }
    data.Close();
}

double PlainRead(const std::string& name, long count, unsigned long& sum)
{
    Clock::time_point start = Clock::now();
    QmIO data(name.c_str(), QM_IO_READ);
    data.SetBufferSize(CBF_DATA_BUFFER_SIZE);
    unsigned char record[kRecordLength];
    for (long n = 0; n < count; ++n) {
        data.Read(record, kRecordLength, true);
        sum += record[kRecordLength - 1];
    }
    return SecondsSince(start);
}

double CbfRead(const std::string& name, long count, unsigned long& sum)
{
    Clock::time_point start = Clock::now();
    CBFFile file(name.c_str(), QM_IO_READ);
    std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
    const CBFRec& bytes = static_cast<const CBFRec&>(*record);
    for (QmLong n = 1; n <= count; ++n) {
        file.GotoRecord(n, record.get());
        sum += bytes.GetBytes()[kRecordLength - 1];
    }
    return SecondsSince(start);
}

}  // namespace

int main(int argc, char** argv)
{
    long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    try {
        InitializeLibrary();
        QmString base;
        QmIOInterface::GetTempFileName(base, nullptr, "CbfBench");
        const std::string name = std::string(base.GetCString()) + ".cbf";
        const std::string structure = std::string(base.GetCString()) + ".qms";
        double plain = 1e30, cbf = 1e30;
        unsigned long plainSum = 0, cbfSum = 0;
        try {
            MakeFile(name, count);
            for (int round = 0; round < kRounds; ++round) {
                plainSum = cbfSum = 0;
                plain = std::min(plain, PlainRead(name, count, plainSum));
                cbf = std::min(cbf, CbfRead(name, count, cbfSum));
            }
        } catch (...) {
            QmIOInterface::Delete(name.c_str());
            QmIOInterface::Delete(structure.c_str());
            QmIOInterface::Delete(base.GetCString());
            throw;
        }
        QmIOInterface::Delete(name.c_str());
        QmIOInterface::Delete(structure.c_str());
        QmIOInterface::Delete(base.GetCString());
        FinalizeLibrary();

        double ratio = plain > 0 ? cbf / plain : 0;
        std::printf("CbfBench: %ld records of %ld bytes read in order, best of %d runs\n", count,
                    static_cast<long>(kRecordLength), kRounds);
        std::printf("  QmIO reads               %8.3f s\n", plain);
        std::printf("  CBFFile::GotoRecord      %8.3f s  (%s)\n", cbf,
                    plainSum == cbfSum ? "same bytes" : "BYTES DIFFER");
        std::printf("  ratio %.2f x (goal: at most 3 x) %s\n", ratio,
                    ratio <= 3.0 ? "met" : "NOT MET");
    } catch (QmException& e) {
        std::fprintf(stderr, "CbfBench failed: %s\n%s\n", e.GetMessageText(), e.GetCallpath());
        return 1;
    }
    return 0;
}
