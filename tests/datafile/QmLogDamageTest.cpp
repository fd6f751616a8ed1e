// Damaged transaction logs: whatever bytes the log file holds, the operations of the log refuse
// it with a message, never crash and never run on forever.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "TransactionTestSupport.h"
#include "datafile/QmTransactionNew.h"
#include "foundation/io/QmCoding.h"
#include "kinds/ChildProcess.h"
#include "support/RandomPick.h"

using namespace txtest;

namespace {

const auto* const kSetUp = ::testing::AddGlobalTestEnvironment(new memkind::LibrarySetUp);
const auto* const kReaders = ::testing::AddGlobalTestEnvironment(new ReadersSetUp);

void Build(People& p)
{
    for (int t = 0; t < 3; ++t) {
        std::unique_ptr<QmTransactionNew> tr(p.file.StartTransaction(t, "text of it"));
        for (int a = 0; a < 3; ++a) {
            tr->AddAction(p.file, *std::make_unique<QmAppendAction>(*p.Record({"9", "new"})));
            tr->AddAction(p.file, *std::make_unique<QmDeleteAction>(1));
        }
        if (t == 1)
            tr->Commit();
        if (t == 2)
            tr->Rollback();
    }
}

void Damage(std::string& log, RandomPick& pick)
{
    const QmLong size = static_cast<QmLong>(log.size());
    const int hits = static_cast<int>(pick(1, 3));
    for (int h = 0; h < hits; ++h) {
        const QmLong word = pick(0, size / 8 - 1) * 8;
        QmUInt64 value = 0;
        switch (pick(0, 9)) {
        case 8:
            // A link back to a block before it: a list that runs in a circle.
            value = static_cast<QmUInt64>(pick(0, word / 16)) * 16;
            break;
        case 0:
            value = static_cast<QmUInt64>(pick(0, size / 16)) * 16;
            break;
        case 1:
            value = static_cast<QmUInt64>(word);
            break;
        case 2:
            value = static_cast<QmUInt64>(size + pick(0, 5000));
            break;
        case 3:
            value = ~QmUInt64(0) - static_cast<QmUInt64>(pick(0, 16));
            break;
        case 4:
            value = 0x7FFFFFFFFFFFFFFFull - static_cast<QmUInt64>(pick(0, 16));
            break;
        case 5:
            value = static_cast<QmUInt64>(pick(0, size));
            break;
        case 6:
            value = static_cast<QmUInt64>(pick(0, 0x7FFFFFFF)) << 4;
            break;
        case 7:
            log[static_cast<std::size_t>(pick(0, size - 1))] ^= static_cast<char>(1 << pick(0, 7));
            continue;
        default:
            log.resize(static_cast<std::size_t>(pick(32, size)));
            return;
        }
        EncodeFixed64(reinterpret_cast<unsigned char*>(&log[static_cast<std::size_t>(word)]),
                      value);
    }
}

// Every operation of the log on the damaged file; failures are fine, crashes and hangs are not.
void Exercise(People& p)
{
    auto tolerant = [](auto&& step) {
        try {
            step();
        } catch (QmException& e) {
            if (std::strlen(e.GetMessageText()) == 0)
                throw;
        }
    };
    std::vector<QmFileTransactionStatus> entries;
    try {
        p.file.Open(p.dir.File("people.mem").c_str(), kReadWrite);
    } catch (QmException&) {
        return;
    }
    QmFileTransactionLog& log = p.Log();
    tolerant([&] { entries = Entries(log); });
    for (const auto& entry : entries) {
        tolerant([&] { (void)log.GetStatus(entry.GetCreated()); });
        tolerant([&] { (void)LoggedActions(log, entry.GetCreated()); });
    }
    tolerant([&] {
        std::unique_ptr<QmTransactionNew> tr(p.file.StartTransaction(5, "after"));
        tr->AddAction(p.file, *std::make_unique<QmAppendAction>(*p.Record({"8", "late"})));
        tr->Commit();
    });
    for (const auto& entry : entries) {
        tolerant([&] { log.Rollback(entry.GetCreated()); });
        tolerant([&] { log.Stabilize(entry.GetCreated()); });
    }
}

}  // namespace

TEST(QmLogDamage, ADamagedLogIsRefusedNeverCrashesNorHangs)
{
    std::string sound;
    {
        People p;
        Build(p);
        p.file.Close();
        sound = TestDir::Read(p.LogName());
    }
    for (unsigned seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RunInChild([&] {
            // A walk that runs on forever ends here with the alarm's signal.
            alarm(20);
            RandomPick pick(seed);
            People p;
            p.file.Close();
            std::string log = sound;
            Damage(log, pick);
            p.dir.Write("people.qlg", log);
            Exercise(p);
        });
        if (HasFailure())
            return;
    }
}
