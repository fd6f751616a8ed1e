// The PAD clustered file kind against a std::map of the same keys and record images, each ratio
// taken in the same run.
// - 33-byte images (key Id I, Name A20, Amount N), 1,000,000 records: inserts in random key order
//   inside one old-style transaction, twice, each into a file of its own: through the transaction
//   (AppendRecord: the record action, then the file's upkeep of its record sets and listeners) and
//   through the file's own insert (DataAdd) alone; then look-ups by key (GotoRecordByPrimaryKeys)
//   in another random order.
// - 100-byte images (key Y8 of random bytes, Name A20, Amount N, Text A63), at 100,000 and
//   1,000,000 records: the AppendRecord inserts, the look-ups, and the in-order read of every
//   record (GotoRecord 1 to N, every field read) against the map's in-order walk reading the same
//   fields from its images; each side's best of three walks counts.
// The transaction's end commits the index and writes the leaves out; it is timed with the inserts.
// Checksums of what each side found and read must agree ("identical"). Prints the times, the
// ratios and whether each goal holds. The files go to the system's temporary directory and are
// removed at the end. Each case, and the logged transaction below, runs in a process of its own.
// Usage: bench_PadBench [scale [case]]: the scale (1.0 by default) multiplies every record count;
// the case, 33, 100k or 1m, runs that one alone.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "datafile/QmTransactionOld.h"
#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "foundation/io/QmCoding.h"
#include "foundation/io/QmIOInterface.h"
#include "kinds/QmLibrary.h"
#include "kinds/pad/PADFileClustered.h"
#include "kinds/pad/PADRecord.h"
#include "records/QmField.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Ratio(double a, double b)
{
    return b > 0 ? a / b : 0;
}

struct FieldSpec {
    const char* name;
    char type;
    QmShort length;
};

std::unique_ptr<QmFieldList> MakeFields(const std::vector<FieldSpec>& specs)
{
    auto fields = std::make_unique<QmFieldList>();
    QmShort number = 0;
    for (const FieldSpec& spec : specs) {
        auto* field = new QmField();
        fields->push_back(field);
        field->SetName(spec.name);
        field->SetAttributes(number++, spec.type, spec.length, 0, -1);
    }
    return fields;
}

// The file's name stem, in the temporary directory; the files of a stem are removed by Remove.
struct BenchFiles {
    QmString base;
    std::vector<std::string> stems;

    BenchFiles() { QmIOInterface::GetTempFileName(base, nullptr, "PadBench"); }
    ~BenchFiles()
    {
        for (const std::string& stem : stems) {
            PADFileClustered().DeleteFile((stem + ".qmf").c_str(), nullptr, true, true);
            QmIOInterface::Delete((stem + ".qmx").c_str());
        }
        QmIOInterface::Delete(base.GetCString());
    }
    std::string NewName(const char* suffix)
    {
        stems.push_back(std::string(base.GetCString()) + suffix);
        return stems.back() + ".qmf";
    }
};

void OpenNew(PADFileClustered& file, const std::string& name, QmFieldList* fields)
{
    PADFileClustered().Create(name.c_str(), fields, 1, false);
    file.Open(name.c_str(), QM_IO_READ | QM_IO_WRITE);
}

bool Verdict(double ratio, double goal)
{
    return ratio <= goal;
}

void PrintLine(const char* what, double pad, double map, double goal, bool& allMet)
{
    const double ratio = Ratio(pad, map);
    if (goal > 0) {
        const bool met = Verdict(ratio, goal);
        allMet = allMet && met;
        std::printf("  %-34s %8.3f s  std::map %8.3f s  ratio %5.2f x (goal: at most %.1f x) %s\n",
                    what, pad, map, ratio, goal, met ? "met" : "NOT MET");
    } else {
        std::printf("  %-34s %8.3f s  std::map %8.3f s  ratio %5.2f x\n", what, pad, map, ratio);
    }
}

// ---- 33-byte images: key Id I, Name A20, Amount N ----

using Image33 = std::array<unsigned char, 33>;

void Fill33(QmFileRecord& record, QmLong key)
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

// Inserts inside one old-style transaction; the seconds, the transaction's end included.
template <class Keys, class Fill>
double TimeInserts(PADFileClustered& file, const Keys& keys, Road road, Fill&& fill)
{
    std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
    Clock::time_point start = Clock::now();
    QmTransactionOld* transaction = file.BeginTransaction(true);
    for (const auto& key : keys) {
        fill(*record, key);
        if (road == Road::Transaction)
            file.AppendRecord(*transaction, *record);
        else
            file.DataAdd(*record);
    }
    file.EndTransaction(transaction);
    return SecondsSince(start);
}

// The map's inserts: each key with the image the record holds after the same fill.
template <class Map, class Keys, class Fill>
double TimeMapInserts(Map& map, const Keys& keys, QmFileRecord& record, Fill&& fill)
{
    Clock::time_point start = Clock::now();
    for (const auto& key : keys) {
        fill(record, key);
        typename Map::mapped_type image;
        record.GetRawRecord(image.data());
        map.emplace(key, image);
    }
    return SecondsSince(start);
}

bool Run33(long count, BenchFiles& files, bool& allMet)
{
    auto fields = MakeFields({{"Id", 'I', 4}, {"Name", 'A', 20}, {"Amount", 'N', 8}});
    std::mt19937 random(20240229u);
    std::vector<QmLong> keys(static_cast<std::size_t>(count));
    std::iota(keys.begin(), keys.end(), 1);
    std::shuffle(keys.begin(), keys.end(), random);
    std::vector<QmLong> lookups = keys;
    std::shuffle(lookups.begin(), lookups.end(), random);

    PADFileClustered file;
    OpenNew(file, files.NewName("_33"), fields.get());
    std::unique_ptr<QmFileRecord> record(file.GetNewRecord());

    std::map<QmLong, Image33> map;
    const double mapInsert = TimeMapInserts(map, keys, *record, Fill33);

    double addInsert = 0;
    bool addSame = false;
    {
        PADFileClustered addFile;
        OpenNew(addFile, files.NewName("_33add"), fields.get());
        addInsert = TimeInserts(addFile, keys, Road::DataAdd, Fill33);
        addSame = addFile.GetNumRecords() == count;
        addFile.Close();
    }
    const double padInsert = TimeInserts(file, keys, Road::Transaction, Fill33);

    long mapChecksum = 0;
    Clock::time_point start = Clock::now();
    for (QmLong key : lookups) {
        const Image33 image = map.find(key)->second;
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
    file.Close();

    std::printf("PadBench: %ld records of 33 bytes (Id I, Name A20, Amount N), keys in random "
                "order\n",
                count);
    PrintLine("inserts, AppendRecord", padInsert, mapInsert, 0, allMet);
    PrintLine("inserts, DataAdd alone", addInsert, mapInsert, 0, allMet);
    PrintLine("look-ups, GotoRecordByPrimaryKeys", padLookup, mapLookup, 0, allMet);
    std::printf("  records %s\n", same ? "identical" : "DIFFER");
    return same;
}

// ---- 100-byte images: key Y8 (random bytes), Name A20, Amount N, Text A63 ----

constexpr std::size_t kImage100 = 100;
using Image100 = std::array<unsigned char, kImage100>;

void Fill100(QmFileRecord& record, QmUInt64 key)
{
    unsigned char bytes[8];
    // Big-endian, so that the key bytes order as the numbers do.
    EncodeFixed64BE(bytes, key);
    record.PutBinary(0, bytes);
    char name[24];
    std::snprintf(name, sizeof name, "name %llu", static_cast<unsigned long long>(key % 100000000));
    record.PutAlpha(1, name);
    record.PutNumber(2, static_cast<double>(key >> 20) * 0.25);
    char text[64];
    const std::size_t length = 20 + static_cast<std::size_t>(key % 44);
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>('a' + (key >> (i % 60)) % 26);
    text[length] = '\0';
    record.PutAlpha(3, text);
}

// What a reader keeps of the fields it read, in the order read; the same on both sides.
struct FieldSum {
    QmUInt64 total = 0;

    void Add(const unsigned char* key, const char* name, double amount, const char* text)
    {
        total = total * 1000003 + DecodeFixed64BE(key) + std::strlen(name) * 7 +
                static_cast<QmUInt64>(amount * 4) + std::strlen(text) * 13 +
                static_cast<unsigned char>(name[0]) + static_cast<unsigned char>(text[0]);
    }
};

// The map's walk reads the fields out of its image as plain code would: the key bytes, the texts
// up to their NUL, the double.
void ReadImageFields(const Image100& image, FieldSum& sum)
{
    unsigned char key[8];
    std::memcpy(key, image.data(), 8);
    char name[21];
    const std::size_t nameLength = strnlen(reinterpret_cast<const char*>(image.data() + 8), 20);
    std::memcpy(name, image.data() + 8, nameLength);
    name[nameLength] = '\0';
    const double amount = DecodeDouble(image.data() + 28);
    char text[64];
    const std::size_t textLength = strnlen(reinterpret_cast<const char*>(image.data() + 36), 63);
    std::memcpy(text, image.data() + 36, textLength);
    text[textLength] = '\0';
    sum.Add(key, name, amount, text);
}

void ReadRecordFields(const QmFileRecord& record, FieldSum& sum)
{
    unsigned char key[8];
    record.GetBinary(0, key);
    char name[21];
    record.GetAlpha(1, name, sizeof name, false);
    const double amount = record.GetNumber(2);
    char text[64];
    record.GetAlpha(3, text, sizeof text, false);
    sum.Add(key, name, amount, text);
}

constexpr int kWalkRounds = 3;

struct Goals100 {
    double insert;
    double lookup;
    double inOrder;
};

bool Run100(long count, const Goals100& goals, BenchFiles& files, bool& allMet)
{
    auto fields =
        MakeFields({{"Key", 'Y', 8}, {"Name", 'A', 20}, {"Amount", 'N', 8}, {"Text", 'A', 63}});
    std::mt19937_64 random(20270104u + static_cast<QmUInt64>(count));
    std::vector<QmUInt64> keys(static_cast<std::size_t>(count));
    for (bool unique = false; !unique;) {
        for (QmUInt64& key : keys)
            key = random();
        std::vector<QmUInt64> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        unique = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    }
    std::vector<QmUInt64> lookups = keys;
    std::shuffle(lookups.begin(), lookups.end(), random);

    PADFileClustered file;
    OpenNew(file, files.NewName(("_100_" + std::to_string(count)).c_str()), fields.get());
    std::unique_ptr<QmFileRecord> record(file.GetNewRecord());
    if (record->GetRecordLength() != kImage100) {
        std::printf("PadBench: the record is %lu bytes, not %zu\n",
                    static_cast<unsigned long>(record->GetRecordLength()), kImage100);
        return false;
    }

    std::map<QmUInt64, Image100> map;
    const double mapInsert = TimeMapInserts(map, keys, *record, Fill100);
    const double padInsert = TimeInserts(file, keys, Road::Transaction, Fill100);
    bool same = file.GetNumRecords() == static_cast<QmLong>(keys.size());

    QmUInt64 mapChecksum = 0;
    Clock::time_point start = Clock::now();
    for (QmUInt64 key : lookups) {
        const Image100 image = map.find(key)->second;
        mapChecksum += DecodeFixed64(image.data() + 28) ^ image[40];
    }
    const double mapLookup = SecondsSince(start);

    QmUInt64 padChecksum = 0;
    std::unique_ptr<QmFileRecord> keyRecord(file.GetNewRecord());
    std::unique_ptr<PADRecord> target(static_cast<PADRecord*>(file.GetNewRecord()));
    long missing = 0;
    start = Clock::now();
    for (QmUInt64 key : lookups) {
        unsigned char bytes[8];
        EncodeFixed64BE(bytes, key);
        keyRecord->PutBinary(0, bytes);
        missing += file.GotoRecordByPrimaryKeys(*keyRecord, target.get()) == 0;
        const unsigned char* image = target->GetImage();
        padChecksum += DecodeFixed64(image + 28) ^ image[40];
    }
    const double padLookup = SecondsSince(start);
    same = same && missing == 0 && padChecksum == mapChecksum;

    // A walk takes a few milliseconds, so each side's best of a few rounds, alternating, counts.
    double mapWalk = 0;
    double padWalk = 0;
    const QmLong records = file.GetNumRecords();
    for (int round = 0; round < kWalkRounds; ++round) {
        FieldSum mapFields;
        start = Clock::now();
        for (const auto& entry : map)
            ReadImageFields(entry.second, mapFields);
        const double mapSeconds = SecondsSince(start);

        FieldSum padFields;
        start = Clock::now();
        for (QmLong i = 1; i <= records; ++i) {
            file.GotoRecord(i, target.get());
            ReadRecordFields(*target, padFields);
        }
        const double padSeconds = SecondsSince(start);
        same = same && padFields.total == mapFields.total;
        mapWalk = round == 0 ? mapSeconds : std::min(mapWalk, mapSeconds);
        padWalk = round == 0 ? padSeconds : std::min(padWalk, padSeconds);
    }
    file.Close();

    std::printf("PadBench: %ld records of 100 bytes (Key Y8, Name A20, Amount N, Text A63), keys "
                "random\n",
                count);
    PrintLine("inserts, AppendRecord", padInsert, mapInsert, goals.insert, allMet);
    PrintLine("look-ups, GotoRecordByPrimaryKeys", padLookup, mapLookup, goals.lookup, allMet);
    PrintLine("in-order read of every field", padWalk, mapWalk, goals.inOrder, allMet);
    std::printf("  records %s\n", same ? "identical" : "DIFFER");
    return same;
}

}  // namespace

double LoggedPadAgainstTxd(long count);

// What a case tells by its exit status: kCaseDone with these flags. Any other status (a
// sanitizer's report exits with 1, a crash ends by a signal) is a failure too.
constexpr int kGoalMissed = 1;
constexpr int kRecordsDiffer = 2;
constexpr int kCaseFailed = 4;
constexpr int kCaseFlags = kGoalMissed | kRecordsDiffer | kCaseFailed;
constexpr int kCaseDone = 64;

// Runs a case in a child process of its own and gives its flags. A case run after another in
// the same process would find the heap grown and spread by the earlier maps: the map's inserts
// would skip the first touches of fresh memory that the file's new pages pay, and its walks
// would run over scattered nodes. So each case measures as it would alone.
int RunApart(const std::function<int()>& runCase)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        int flags = kCaseFailed;
        try {
            InitializeLibrary();
            flags = runCase();
            FinalizeLibrary();
        } catch (QmException& e) {
            std::fprintf(stderr, "PadBench failed: %s\n%s\n", e.GetMessageText(), e.GetCallpath());
        }
        std::fflush(stdout);
        std::_Exit(kCaseDone | flags);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        std::fprintf(stderr, "PadBench failed: the case's process could not be run\n");
        return kCaseFailed;
    }
    if (WIFEXITED(status) && (WEXITSTATUS(status) & ~kCaseFlags) == kCaseDone)
        return WEXITSTATUS(status) & kCaseFlags;
    if (WIFSIGNALED(status))
        std::fprintf(stderr, "PadBench failed: the case's process ended by signal %d\n",
                     WTERMSIG(status));
    else
        std::fprintf(stderr, "PadBench failed: the case's process ended with status %d\n",
                     WEXITSTATUS(status));
    return kCaseFailed;
}

int Outcome(bool met, bool same)
{
    return (met ? 0 : kGoalMissed) | (same ? 0 : kRecordsDiffer);
}

int main(int argc, char** argv)
{
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const std::string only = argc > 2 ? argv[2] : "";
    const auto scaled = [&](long n) { return std::max(1000L, static_cast<long>(n * scale)); };
    const auto runs = [&](const char* name) { return only.empty() || only == name; };
    int outcome = 0;
    if (runs("33")) {
        outcome |= RunApart([&] {
            BenchFiles files;
            bool met = true;
            const bool same = Run33(scaled(1000000), files, met);
            return Outcome(met, same);
        });
    }
    struct Size100 {
        const char* name;
        long records;
        Goals100 goals;
    };
    const Size100 sizes[] = {{"100k", 100000, Goals100{2.5, 1.4, 0.6}},
                             {"1m", 1000000, Goals100{1.3, 0.7, 0.5}}};
    for (const Size100& size : sizes) {
        if (!runs(size.name))
            continue;
        const long count = scaled(size.records);
        const Goals100& goals = size.goals;
        outcome |= RunApart([&] {
            BenchFiles files;
            bool met = true;
            const bool same = Run100(count, goals, files, met);
            return Outcome(met, same);
        });
    }
    // A case that failed has shown neither its goals nor its records, so no verdict for them.
    if (!(outcome & kCaseFailed))
        std::printf("PadBench: goals %s; records %s\n",
                    outcome & kGoalMissed ? "NOT ALL MET" : "all met",
                    outcome & kRecordsDiffer ? "DIFFER" : "identical");
    outcome |= RunApart([] {
        LoggedPadAgainstTxd(10000);
        return 0;
    });
    return outcome & kCaseFailed ? 1 : 0;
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
#include "bench/BenchTxdAppends.h"
#include "datafile/QmTransactionNew.h"
#include "kinds/txd/TXDFile.h"

namespace logged {

std::unique_ptr<QmFieldList> MakeLoggedPadFields()
{
    // The text takes what the other fields leave of the record.
    std::vector<FieldSpec> specs = {{"Id", 'I', 4}, {"Name", 'A', 20}, {"Amount", 'N', 8}};
    QmLong used = 0;
    for (const FieldSpec& spec : specs)
        used += PADRecord::GetTypeLength(spec.type, spec.length);
    specs.push_back({"Text", 'A', static_cast<QmShort>(bench::kRecordLength - used)});
    return MakeFields(specs);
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
    std::unique_ptr<QmTransactionNew> transaction(file.StartTransaction(1, "bench"));
    bench::AppendNumbered(file, *transaction, count);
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
