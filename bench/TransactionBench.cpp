// Logged transactions against old-style ones on a TXD file: 10,000 appends of 100-byte records
// added to one logged transaction and committed, and in the same run the same appends through
// an old-style transaction (BeginTransaction/AppendRecord). Each is timed in several rounds, the
// two alternating into fresh files, and the best round of each counts, so that a machine loaded
// by other work disturbs the ratio less. Prints both times, the adding and committing shares of
// the logged one, the ratio against the goal (within 25 x), the floor under it (the four writes
// each logged action makes, alone, to a scratch file), the floor of every system call the log's
// protocol makes (those writes, each action's lock of the log and the two stamps around it, the
// commit's write of the record and of its inverse), the same two ratios of the first round
// alone (what a bench of one round measures) and whether the two data files came out identical.
// Files go to the system's temporary directory and are removed at the end. Asserts nothing.
// Usage: bench_TransactionBench [appends, 10,000 by default] [rounds, 5 by default]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "bench/BenchTxdAppends.h"
#include "datafile/QmFileTransactionLog.h"
#include "datafile/QmRecordActions.h"
#include "datafile/QmTransactionNew.h"
#include "datafile/QmTransactionOld.h"
#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "foundation/io/QmIO.h"
#include "foundation/io/QmIOInterface.h"
#include "foundation/io/QmIOUnbuffered.h"
#include "kinds/QmLibrary.h"
#include "kinds/txd/TXDFile.h"
#include "platform/PlatformFile.h"
#include "records/QmField.h"

namespace {

using namespace bench;

std::string Contents(const std::string& name)
{
    QmIO in(name.c_str(), QM_IO_READ);
    std::string bytes(static_cast<std::size_t>(in.GetFileSize()), '\0');
    if (!bytes.empty())
        in.Read(bytes.data(), static_cast<QmLong>(bytes.size()), true);
    return bytes;
}

// Appends count records to the file through one old-style transaction; the seconds taken.
double OldStyle(const std::string& name, long count)
{
    const Clock::time_point start = Clock::now();
    TXDFile file(name.c_str(), QM_IO_READ | QM_IO_WRITE);
    QmTransactionOld* transaction = file.BeginTransaction(true);
    AppendNumbered(file, *transaction, count);
    file.EndTransaction(transaction);
    file.Close();
    return SecondsSince(start);
}

struct LoggedTimes {
    double total;
    double adding;
    double committing;
};

// The same appends logged in one transaction, then applied by its commit.
LoggedTimes Logged(const std::string& name, long count)
{
    LoggedTimes times{};
    const Clock::time_point start = Clock::now();
    TXDFile file(name.c_str(), QM_IO_READ | QM_IO_WRITE);
    std::unique_ptr<QmTransactionNew> transaction(file.StartTransaction(1, "bench"));
    AppendNumbered(file, *transaction, count);
    times.adding = SecondsSince(start);
    const Clock::time_point commitStart = Clock::now();
    transaction->Commit();
    times.committing = SecondsSince(commitStart);
    transaction.reset();
    file.Close();
    times.total = SecondsSince(start);
    return times;
}

// The four writes each logged action makes (its entry's status twice, the new node with its
// value at the end, the link to it), of about the sizes the log writes; end moves past the node.
void WriteLoggedAction(QmIOUnbuffered& log, QmUInt64& end)
{
    static const std::string status(48, 's');
    static const std::string node(176, 'n');
    static const unsigned char link[8] = {};
    log.WriteTo(64, status.data(), static_cast<QmLong>(status.size()));
    log.WriteTo(end, node.data(), static_cast<QmLong>(node.size()));
    log.WriteTo(end - 8, link, sizeof link);
    log.WriteTo(64, status.data(), static_cast<QmLong>(status.size()));
    end += node.size();
}

// The floor under the log's part of an action: its four writes to a scratch file, with nothing
// else; the seconds taken.
double FourWrites(const std::string& name, long count)
{
    const Clock::time_point start = Clock::now();
    QmIOUnbuffered file(name.c_str(), QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE | QM_IO_TRUNCATE);
    QmUInt64 end = 1024;
    for (long i = 1; i <= count; ++i)
        WriteLoggedAction(file, end);
    file.Close();
    QmIOInterface::Delete(name.c_str());
    return SecondsSince(start);
}

// The floor under the whole logged transaction as the log's protocol makes it: per action the
// four writes above between the lock of the whole log and its release, each with the stamp
// that tells whether another writer came between two actions, and at the commit the data
// file's write and the inverse's write; nothing else. The seconds taken.
double AllCalls(const std::string& name, long count)
{
    const Clock::time_point start = Clock::now();
    QmIOUnbuffered log(name.c_str(), QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE | QM_IO_TRUNCATE);
    const std::string data = name + "_data";
    const std::string inverses = name + "_inverses";
    QmIOUnbuffered dataFile(data.c_str(), QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE | QM_IO_TRUNCATE);
    QmIOUnbuffered inverseFile(inverses.c_str(),
                               QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE | QM_IO_TRUNCATE);
    const std::string record(101, 'r');
    const std::string inverse(40, 'i');
    PlatformFile::Stamp stamp;
    QmUInt64 end = 1024;
    for (long i = 1; i <= count; ++i) {
        log.TryLock(QM_WRITE_LOCK, 0, 0);
        log.GetStamp(stamp);
        WriteLoggedAction(log, end);
        log.GetStamp(stamp);
        log.UnLock(QM_WRITE_LOCK, 0, 0);
    }
    for (long i = 1; i <= count; ++i) {
        inverseFile.Write(inverse.data(), static_cast<QmLong>(inverse.size()));
        dataFile.Write(record.data(), static_cast<QmLong>(record.size()));
    }
    log.Close();
    dataFile.Close();
    inverseFile.Close();
    QmIOInterface::Delete(name.c_str());
    QmIOInterface::Delete(data.c_str());
    QmIOInterface::Delete(inverses.c_str());
    return SecondsSince(start);
}

}  // namespace

int main(int argc, char** argv)
{
    const long count = argc > 1 ? std::atol(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QmString base;
    try {
        InitializeLibrary();
        QmIOInterface::GetTempFileName(base, nullptr, "TransactionBench");
        const std::string oldName = std::string(base.GetCString()) + "_old.txd";
        const std::string newName = std::string(base.GetCString()) + "_new.txd";
        auto fields = MakeFields();
        const std::string floorName = std::string(base.GetCString()) + "_floor";
        double oldStyle = 0;
        double floor = 0;
        double allCalls = 0;
        LoggedTimes logged{};
        bool same = true;
        // The first round alone, as a bench of one round measures it.
        double firstOldStyle = 0;
        double firstLogged = 0;
        double firstFloor = 0;
        for (int round = 0; round < rounds; ++round) {
            TXDFile().Create(oldName.c_str(), fields.get(), 0, false);
            TXDFile().Create(newName.c_str(), fields.get(), 0, false);
            const double o = OldStyle(oldName, count);
            const LoggedTimes l = Logged(newName, count);
            const double f = FourWrites(floorName, count);
            const double a = AllCalls(floorName, count);
            if (round == 0 || a < allCalls)
                allCalls = a;
            if (round == 0) {
                firstOldStyle = o;
                firstLogged = l.total;
                firstFloor = f;
            }
            if (round == 0 || f < floor)
                floor = f;
            if (round == 0 || o < oldStyle)
                oldStyle = o;
            if (round == 0 || l.total < logged.total)
                logged = l;
            same = same && Contents(oldName) == Contents(newName);
            TXDFile().DeleteFile(oldName.c_str(), nullptr, true, true);
            TXDFile().DeleteFile(newName.c_str(), nullptr, true, true);
        }
        QmIOInterface::Delete(base.GetCString());

        const double ratio = oldStyle > 0 ? logged.total / oldStyle : 0;
        std::printf("TransactionBench: %ld appends of 100-byte records to a TXD file, best of %d "
                    "rounds\n",
                    count, rounds);
        std::printf("  old-style transaction    %8.3f s\n", oldStyle);
        std::printf("  logged transaction       %8.3f s  (adding %.3f s, commit %.3f s)\n",
                    logged.total, logged.adding, logged.committing);
        std::printf("  ratio %.2f x (goal: at most 25 x) %s\n", ratio,
                    ratio <= 25.0 ? "met" : "NOT MET");
        std::printf("  the log's four writes an action alone %8.3f s  ratio %.2f x\n", floor,
                    oldStyle > 0 ? floor / oldStyle : 0);
        std::printf("  all the system calls of the log's protocol alone (each action's lock, "
                    "two stamps and four writes; the commit's two writes) %8.3f s  ratio %.2f x\n",
                    allCalls, oldStyle > 0 ? allCalls / oldStyle : 0);
        std::printf("  first round alone: ratio %.2f x, the four writes alone %.2f x\n",
                    firstOldStyle > 0 ? firstLogged / firstOldStyle : 0,
                    firstOldStyle > 0 ? firstFloor / firstOldStyle : 0);
        std::printf("  files %s\n", same ? "identical" : "DIFFER");
        FinalizeLibrary();
    } catch (QmException& e) {
        std::fprintf(stderr, "TransactionBench failed: %s\n%s\n", e.GetMessageText(),
                     e.GetCallpath());
        return 1;
    }
    return 0;
}
