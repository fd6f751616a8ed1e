// The PAD clustered file kind against a std::map of the same keys and record images: 1,000,000
// records (key Id I, Name A20, Amount N: 33-byte images) inserted in random key order, then
// 1,000,000 lookups by key in another random order. The PAD inserts run inside one old-style
// transaction, whose end commits the index and writes the leaves out, twice, each into a file of
// its own: through the transaction (AppendRecord: the record action, then the file's upkeep of
// its record sets and listeners), which is what callers use and what the goal is about, and
// through the file's own insert (DataAdd) alone, to show what the road around it costs. The
// lookups are GotoRecordByPrimaryKeys on the first file. The map holds each key with its image.
// Prints the times and the ratios against the goals (inserts within 10 x, lookups within 5 x).
// The files go to the system's temporary directory and are removed at the end. Asserts nothing.
// Usage: bench_PadBench [records, 1,000,000 by default]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "datafile/QmTransactionOld.h"
#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "foundation/io/QmIOInterface.h"
#include "kinds/QmLibrary.h"
#include "kinds/pad/PADFileClustered.h"
#include "kinds/pad/PADRecord.h"
#include "records/QmField.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kImage = 33;
using Image = std::array<unsigned char, kImage>;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Ratio(double a, double b)
{
    return b > 0 ? a / b : 0;
}

std::unique_ptr<QmFieldList> MakeFields()
{
    auto fields = std::make_unique<QmFieldList>();
    const struct {
        const char* name;
        char type;
        QmShort length;
    } specs[] = {{"Id", 'I', 4}, {"Name", 'A', 20}, {"Amount", 'N', 8}};
    QmShort number = 0;
    for (const auto& spec : specs) {
        auto* field = new QmField();
        fields->push_back(field);
        field->SetName(spec.name);
        field->SetAttributes(number++, spec.type, spec.length, 0, -1);
    }
    return fields;
}

void FillRecord(QmFileRecord& record, QmLong key)
{
    record.PutLong(0, key);
    char name[24];
    std::snprintf(name, sizeof name, "name %ld", static_cast<long>(key));
    record.PutAlpha(1, name);
    record.PutNumber(2, key * 0.5);
}

enum class Road {
    Transaction,
    DataAdd
};

void OpenNew(PADFileClustered& file, const std::string& name, QmFieldList* fields)
{
    PADFileClustered().Create(name.c_str(), fields, 1, false);
    file.Open(name.c_str(), QM_IO_READ | QM_IO_WRITE);
}

// Inserts the keys into the open file inside one old-style transaction and returns the seconds
// taken, the transaction's end included.
double TimeInserts(PADFileClustered& file, const std::vector<QmLong>& keys, Road road)
{
    std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
    Clock::time_point start = Clock::now();
    QmTransactionOld* transaction = file.BeginTransaction(true);
    for (QmLong key : keys) {
        FillRecord(*record, key);
        if (road == Road::Transaction) {
            file.AppendRecord(*transaction, *record);
        } else {
            file.DataAdd(*record);
        }
    }
    file.EndTransaction(transaction);
    return SecondsSince(start);
}

void Remove(PADFileClustered& file, const std::string& name)
{
    file.Close();
    PADFileClustered().DeleteFile(name.c_str(), nullptr, true, true);
}

}  // namespace

double LoggedPadAgainstTxd(long count);

int main(int argc, char** argv)
{
    const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    QmString base;
    std::string padName;
    std::string addName;
    try {
        InitializeLibrary();
        QmIOInterface::GetTempFileName(base, nullptr, "PadBench");
        padName = std::string(base.GetCString()) + "_bench.qmf";
        addName = std::string(base.GetCString()) + "_add.qmf";
        auto fields = MakeFields();

        std::mt19937 random(20240229u);
        std::vector<QmLong> keys(static_cast<std::size_t>(count));
        std::iota(keys.begin(), keys.end(), 1);
        std::shuffle(keys.begin(), keys.end(), random);
        std::vector<QmLong> lookups = keys;
        std::shuffle(lookups.begin(), lookups.end(), random);

        PADFileClustered file;
        OpenNew(file, padName, fields.get());
        std::unique_ptr<QmFileRecord> record(file.GetNewRecord());

        // The map: each key with the same record image.
        Clock::time_point start = Clock::now();
        std::map<QmLong, Image> map;
        for (QmLong key : keys) {
            FillRecord(*record, key);
            Image image;
            record->GetRawRecord(image.data());
            map.emplace(key, image);
        }
        const double mapInsert = SecondsSince(start);

        // The PAD files: the inserts of one transaction each, its end writing them out.
        bool addSame = false;
        double addInsert = 0;
        {
            PADFileClustered addFile;
            OpenNew(addFile, addName, fields.get());
            addInsert = TimeInserts(addFile, keys, Road::DataAdd);
            addSame = addFile.GetNumRecords() == count;
            Remove(addFile, addName);
        }
        const double padInsert = TimeInserts(file, keys, Road::Transaction);

        long mapChecksum = 0;
        start = Clock::now();
        for (QmLong key : lookups) {
            auto it = map.find(key);
            Image image = it->second;
            mapChecksum += image[5];
        }
        const double mapLookup = SecondsSince(start);

        long padChecksum = 0;
        bool found = file.GetNumRecords() == count;
        std::unique_ptr<QmFileRecord> keyRecord(file.GetNewRecord());
        std::unique_ptr<PADRecord> target(static_cast<PADRecord*>(file.GetNewRecord()));
        start = Clock::now();
        for (QmLong key : lookups) {
            keyRecord->PutLong(0, key);
            found = file.GotoRecordByPrimaryKeys(*keyRecord, target.get()) == key && found;
            padChecksum += target->GetImage()[5];
        }
        const double padLookup = SecondsSince(start);
        const bool same = found && addSame && padChecksum == mapChecksum;
        const double fraction = file.GetFractionUsed();
        Remove(file, padName);
        QmIOInterface::Delete((std::string(base.GetCString()) + "_bench.qmx").c_str());
        QmIOInterface::Delete((std::string(base.GetCString()) + "_add.qmx").c_str());
        QmIOInterface::Delete(base.GetCString());

        const double insertRatio = Ratio(padInsert, mapInsert);
        const double addRatio = Ratio(addInsert, mapInsert);
        const double lookupRatio = Ratio(padLookup, mapLookup);
        std::printf("PadBench: %ld records of %zu bytes, keys in random order\n", count, kImage);
        std::printf("  std::map insert          %8.3f s\n", mapInsert);
        std::printf("  PAD AppendRecord         %8.3f s  ratio %.2f x (goal: at most 10 x) %s\n",
                    padInsert, insertRatio, insertRatio <= 10.0 ? "met" : "NOT MET");
        std::printf("  PAD DataAdd alone        %8.3f s  ratio %.2f x\n", addInsert, addRatio);
        std::printf("  std::map find            %8.3f s\n", mapLookup);
        std::printf("  PAD GotoRecordByPrimaryKeys %5.3f s  ratio %.2f x (goal: at most 5 x) %s\n",
                    padLookup, lookupRatio, lookupRatio <= 5.0 ? "met" : "NOT MET");
        std::printf("  leaves %.0f%% used; records %s\n", fraction * 100,
                    same ? "identical" : "DIFFER");
        LoggedPadAgainstTxd(10000);
        FinalizeLibrary();
    } catch (QmException& e) {
        std::fprintf(stderr, "PadBench failed: %s\n%s\n", e.GetMessageText(), e.GetCallpath());
        return 1;
    }
    return 0;
}

// ---- A logged transaction on PAD against the same on TXD ----
//
// 10,000 inserts of 100-byte records (Id I, Name A20, Amount N, the rest an A field) in random
// key order added to one logged transaction on a PAD file and committed, against the same
// number of appends of 100-byte records logged and committed on a TXD file. Each is timed in
// three rounds into fresh files and the best round counts. Prints both times and the ratio
// against the goal (within 3 x), and whether both files came out holding every record; returns
// the ratio. Needs the library started.

#include "bench/BenchSupport.h"
#include "datafile/QmTransactionNew.h"
#include "kinds/txd/TXDFile.h"

namespace logged {

std::unique_ptr<QmFieldList> MakeLoggedPadFields()
{
    auto fields = std::make_unique<QmFieldList>();
    const struct {
        const char* name;
        char type;
        QmShort length;
    } specs[] = {{"Id", 'I', 4}, {"Name", 'A', 20}, {"Amount", 'N', 8}, {"Text", 'A', 0}};
    QmLong used = 0;
    for (const auto& spec : specs)
        used += spec.length ? PADRecord::GetTypeLength(spec.type, spec.length) : 0;
    QmShort number = 0;
    for (const auto& spec : specs) {
        auto* field = new QmField();
        fields->push_back(field);
        field->SetName(spec.name);
        const QmShort length =
            spec.length ? spec.length : static_cast<QmShort>(bench::kRecordLength - used);
        field->SetAttributes(number++, spec.type, length, 0, -1);
    }
    return fields;
}

// The seconds one logged transaction of the inserts takes, its commit included; the file ends
// holding the records, which found tells.
double LoggedPadRound(const std::string& name, QmFieldList* fields, const std::vector<QmLong>& keys,
                      bool& found)
{
    PADFileClustered().Create(name.c_str(), fields, 1, false);
    const bench::Clock::time_point start = bench::Clock::now();
    PADFileClustered file;
    file.Open(name.c_str(), QM_IO_READ | QM_IO_WRITE);
    std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
    record->PutAlpha(3, std::string(60, 'x').c_str());
    std::unique_ptr<QmTransactionNew> transaction(file.StartTransaction(1, "bench"));
    for (QmLong key : keys) {
        record->PutLong(0, key);
        record->PutAlpha(1, ("name " + std::to_string(key)).c_str());
        record->PutNumber(2, key * 0.5);
        file.AppendRecord(*transaction, *record);
    }
    transaction->Commit();
    transaction.reset();
    const double seconds = bench::SecondsSince(start);
    found = file.GetNumRecords() == static_cast<QmLong>(keys.size());
    file.Close();
    PADFileClustered().DeleteFile(name.c_str(), nullptr, true, true);
    return seconds;
}

double LoggedTxdRound(const std::string& name, QmFieldList* fields, long count, bool& found)
{
    TXDFile().Create(name.c_str(), fields, 0, false);
    const bench::Clock::time_point start = bench::Clock::now();
    TXDFile file(name.c_str(), QM_IO_READ | QM_IO_WRITE);
    std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
    record->PutAlpha(0, "record");
    record->PutAlpha(2, std::string(70, 'x').c_str());
    std::unique_ptr<QmTransactionNew> transaction(file.StartTransaction(1, "bench"));
    for (long i = 1; i <= count; ++i) {
        record->PutLong(1, static_cast<QmLong>(i));
        file.AppendRecord(*transaction, *record);
    }
    transaction->Commit();
    transaction.reset();
    const double seconds = bench::SecondsSince(start);
    found = file.GetNumRecords() == count;
    file.Close();
    TXDFile().DeleteFile(name.c_str(), nullptr, true, true);
    return seconds;
}

}  // namespace logged

double LoggedPadAgainstTxd(long count)
{
    QM_TRY
    {
        QmString base;
        QmIOInterface::GetTempFileName(base, nullptr, "PadLogged");
        const std::string padName = std::string(base.GetCString()) + "_logged.qmf";
        const std::string txdName = std::string(base.GetCString()) + "_logged.txd";
        auto padFields = logged::MakeLoggedPadFields();
        auto txdFields = bench::MakeFields();
        std::mt19937 random(20270104u);
        std::vector<QmLong> keys(static_cast<std::size_t>(count));
        std::iota(keys.begin(), keys.end(), 1);
        std::shuffle(keys.begin(), keys.end(), random);

        double pad = 0;
        double txd = 0;
        bool found = true;
        for (int round = 0; round < 3; ++round) {
            bool padFound = false;
            bool txdFound = false;
            const double p = logged::LoggedPadRound(padName, padFields.get(), keys, padFound);
            const double t = logged::LoggedTxdRound(txdName, txdFields.get(), count, txdFound);
            pad = round == 0 ? p : std::min(pad, p);
            txd = round == 0 ? t : std::min(txd, t);
            found = found && padFound && txdFound;
        }
        QmIOInterface::Delete((std::string(base.GetCString()) + "_logged.qmx").c_str());
        QmIOInterface::Delete(base.GetCString());

        const double ratio = bench::Ratio(pad, txd);
        std::printf("  logged transaction of %ld inserts of 100-byte records, best of 3 rounds\n",
                    count);
        std::printf("    TXD appends            %8.3f s\n", txd);
        std::printf("    PAD inserts            %8.3f s  ratio %.2f x (goal: at most 3 x) %s\n",
                    pad, ratio, ratio <= 3.0 ? "met" : "NOT MET");
        std::printf("    records %s\n", found ? "all there" : "MISSING");
        return ratio;
    }
    QM_CATCH("LoggedPadAgainstTxd()", "PadBench")
}
