#include "datafile/QmLogFileCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "foundation/QmException.h"
#include "foundation/io/QmIOSystem.h"
#include "foundation/io/QmIOUnbuffered.h"
#include "kinds/ChildProcess.h"
#include "support/QmCaught.h"
#include "support/RandomPick.h"
#include "support/TestDir.h"

namespace {

constexpr int kRW = QM_IO_READ | QM_IO_WRITE;

// The cache against a plain model of the file. Reads and writes land around page edges and the
// end, writes also past the end (the gap reads as zeros); covers begin and end now and then, and
// between covers another open of the file changes bytes or appends, which a cover begun after
// must see. Reads that meet the end must answer, and fail, as the file does.
void RunAgainstAModel(unsigned seed)
{
    RandomPick pick(seed);
    auto bytes = [&](QmLong n) { return pick.Bytes(n); };
    TestDir dir;
    std::string model = bytes(pick(0, 6000));
    const std::string path = dir.Write("log", model);
    QmIOUnbuffered file(path.c_str(), kRW);
    QmLogFileCache cache(file);
    auto size = [&] { return static_cast<QmLong>(model.size()); };
    auto place = [&] {
        switch (pick(0, 2)) {
        case 0:
            return pick(0, size() + 50);
        case 1:
            return std::max<QmLong>(0, size() + pick(-20, 20));
        default:
            return std::max<QmLong>(0, 1024 * pick(0, 8) + pick(-10, 10));
        }
    };
    auto amount = [&] { return pick(0, 3) == 0 ? pick(1, 3000) : pick(1, 40); };
    for (int step = 0; step < 2000; ++step) {
        const int op = static_cast<int>(pick(0, 9));
        SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
        switch (op) {
        case 0:
        case 1:
        case 2: {
            const QmLong at = place();
            const QmLong n = amount();
            const bool bWhole = at + n <= size();
            const bool bRequired = pick(0, 1) == 1;
            std::string got(static_cast<std::size_t>(n), '\0');
            if (bRequired && !bWhole) {
                Caught([&] { cache.ReadFrom(static_cast<QmUInt64>(at), got.data(), n, true); });
                break;
            }
            got.resize(static_cast<std::size_t>(
                cache.ReadFrom(static_cast<QmUInt64>(at), got.data(), n, bRequired)));
            const std::string expected = at >= size() ? std::string()
                                                      : model.substr(static_cast<std::size_t>(at),
                                                                     static_cast<std::size_t>(n));
            ASSERT_EQ(got, expected);
            break;
        }
        case 3:
        case 4:
        case 5: {
            const QmLong at = place();
            const std::string data = bytes(amount());
            cache.WriteTo(static_cast<QmUInt64>(at), data.data(), static_cast<QmLong>(data.size()));
            if (at + static_cast<QmLong>(data.size()) > size())
                model.resize(static_cast<std::size_t>(at) + data.size(), '\0');
            model.replace(static_cast<std::size_t>(at), data.size(), data);
            break;
        }
        case 6:
            ASSERT_EQ(cache.GetFileSize64(), model.size());
            break;
        case 7:
            if (cache.GetIsCaching())
                cache.End();
            else
                cache.Begin();
            break;
        default:
            if (!cache.GetIsCaching()) {
                QmIOUnbuffered other(path.c_str(), kRW);
                const QmLong at = pick(0, 1) ? size() : place();
                const std::string data = bytes(amount());
                other.WriteTo(static_cast<QmUInt64>(at), data.data(),
                              static_cast<QmLong>(data.size()));
                if (at + static_cast<QmLong>(data.size()) > size())
                    model.resize(static_cast<std::size_t>(at) + data.size(), '\0');
                model.replace(static_cast<std::size_t>(at), data.size(), data);
            }
            break;
        }
    }
    cache.End();
    file.Close();
    EXPECT_EQ(TestDir::Read(path), model);
}

}  // namespace

TEST(QmLogFileCache, BehavesLikeTheFileItCaches)
{
    QmIOSystem::SetOSCapabilities();
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        try {
            RunAgainstAModel(seed);
        } catch (QmException& e) {
            FAIL() << e.GetMessageText() << "\n" << e.GetCallpath();
        }
    }
}

// Under a cover bytes are read once; a change made behind the cache's back is seen only after
// the cover ends, which is why the cover must exclude every other writer while it lasts.
TEST(QmLogFileCache, KeepsWhatItReadOnlyWhileTheCoverLasts)
{
    QmIOSystem::SetOSCapabilities();
    TestDir dir;
    const std::string path = dir.Write("log", std::string(3000, 'a'));
    QmIOUnbuffered file(path.c_str(), kRW);
    QmIOUnbuffered other(path.c_str(), kRW);
    QmLogFileCache cache(file);
    char c = 0;
    cache.Begin();
    ASSERT_EQ(cache.ReadFrom(2000, &c, 1, true), 1);
    other.WriteTo(2000, "b", 1);
    ASSERT_EQ(cache.ReadFrom(2000, &c, 1, true), 1);
    EXPECT_EQ(c, 'a');
    cache.End();
    ASSERT_EQ(cache.ReadFrom(2000, &c, 1, true), 1);
    EXPECT_EQ(c, 'b');
    // The cache's own writes reach the file at once.
    cache.Begin();
    cache.WriteTo(2999, "cd", 2);
    std::string tail(2, '\0');
    ASSERT_EQ(other.ReadFrom(2999, tail.data(), 2, true), 2);
    EXPECT_EQ(tail, "cd");
    EXPECT_EQ(cache.GetFileSize64(), 3001u);
    cache.End();
}

// Under an exclusive cover the locks taken through the cache are only counted, as the file
// would count them; those still held when the cover ends are held from then on, against other
// processes too, and given back by their unlock as before. Another kind over a held range is
// refused with the file's own message.
TEST(QmLogFileCache, LocksUnderAnExclusiveCoverAreCountedAndTheHeldOnesOutliveIt)
{
    QmIOSystem::SetOSCapabilities();
    TestDir dir;
    const std::string path = dir.Write("log", std::string(3000, 'a'));
    QmIOUnbuffered file(path.c_str(), kRW);
    QmLogFileCache cache(file);
    QmIOUnbuffered plain(dir.Write("plain", "").c_str(), kRW);
    plain.Lock(QM_WRITE_LOCK, 300, 8);
    const std::string refused = Caught([&] { plain.Lock(QM_READ_LOCK, 300, 8); }).GetMessageText();

    ASSERT_TRUE(file.TryLock(QM_WRITE_LOCK, 0, 0));
    cache.Begin(true);
    cache.Lock(QM_WRITE_LOCK, 100, 8);
    cache.Lock(QM_WRITE_LOCK, 100, 8);
    EXPECT_TRUE(cache.TryLock(QM_WRITE_LOCK, 200, 8));
    cache.Lock(QM_WRITE_LOCK, 300, 8);
    EXPECT_EQ(file.GetNumHeldLocks(), 1);
    EXPECT_FALSE(cache.UnLock(QM_WRITE_LOCK, 100, 8));
    EXPECT_TRUE(cache.UnLock(QM_WRITE_LOCK, 200, 8));
    // The same words, naming this file.
    const std::string sameWords = refused.substr(0, refused.find(" ("));
    EXPECT_EQ(Caught([&] { cache.Lock(QM_READ_LOCK, 300, 8); }).GetMessageText(),
              sameWords + " (" + path + ")");
    // So is an offset past those the system locks (a damaged link word), and it is not held.
    const QmUInt64 tooFar = QmUInt64(1) << 63;
    const std::string past = Caught([&] { plain.Lock(QM_WRITE_LOCK, tooFar, 8); }).GetMessageText();
    EXPECT_EQ(Caught([&] { cache.Lock(QM_WRITE_LOCK, tooFar, 8); }).GetMessageText(),
              past.substr(0, past.find(" (")) + " (" + path + ")");
    cache.End();
    // The cover and the two words still held.
    EXPECT_EQ(file.GetNumHeldLocks(), 3);
    ASSERT_TRUE(file.UnLock(QM_WRITE_LOCK, 0, 0));

    auto tryInChild = [&](QmUInt64 offset, bool bExpectFree) {
        RunInChild([&] {
            QmIOUnbuffered other(path.c_str(), kRW);
            const bool bGot = other.TryLock(QM_WRITE_LOCK, offset, 8);
            EXPECT_EQ(bGot, bExpectFree) << "offset " << offset;
            if (bGot)
                other.UnLock(QM_WRITE_LOCK, offset, 8);
        });
    };
    tryInChild(100, false);
    tryInChild(300, false);
    tryInChild(200, true);
    EXPECT_TRUE(cache.UnLock(QM_WRITE_LOCK, 100, 8));
    EXPECT_TRUE(cache.UnLock(QM_WRITE_LOCK, 300, 8));
    EXPECT_EQ(file.GetNumHeldLocks(), 0);
    tryInChild(100, true);
    tryInChild(300, true);
}

// Counting under the cover against the file's own bookkeeping under a cover of its own: the same
// random locks, tries and unlocks, of both kinds over a few ranges, give the same answers and
// refusals, and leave the same ranges held once the cover ends.
TEST(QmLogFileCache, CountedLocksAnswerAsTheFileDoes)
{
    QmIOSystem::SetOSCapabilities();
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomPick pick(seed);
        TestDir dir;
        QmIOUnbuffered counted(dir.Write("counted", "").c_str(), kRW);
        QmIOUnbuffered plain(dir.Write("plain", "").c_str(), kRW);
        QmLogFileCache cache(counted);
        ASSERT_TRUE(counted.TryLock(QM_WRITE_LOCK, 0, 0));
        ASSERT_TRUE(plain.TryLock(QM_WRITE_LOCK, 0, 0));
        cache.Begin(true);
        // What an operation answered, or the words of its refusal without the file's name.
        auto outcome = [](auto&& op) {
            try {
                return std::string(op() ? "true" : "false");
            } catch (QmException& e) {
                const std::string text = e.GetMessageText();
                return text.substr(0, text.find(" ("));
            }
        };
        for (int step = 0; step < 400; ++step) {
            const QmUInt64 offset = 100 * static_cast<QmUInt64>(pick(1, 4));
            const QmUInt64 length = pick(0, 3) == 0 ? 16 : 8;
            const int kind = pick(0, 4) == 0 ? QM_READ_LOCK : QM_WRITE_LOCK;
            const int op = static_cast<int>(pick(0, 2));
            auto run = [&](QmIOInterface& io) {
                return outcome([&] {
                    if (op == 0) {
                        io.Lock(kind, offset, length);
                        return true;
                    }
                    return op == 1 ? io.TryLock(kind, offset, length)
                                   : io.UnLock(kind, offset, length);
                });
            };
            ASSERT_EQ(run(cache), run(plain)) << "step " << step << " op " << op;
        }
        cache.End();
        EXPECT_EQ(counted.GetNumHeldLocks(), plain.GetNumHeldLocks());
        for (QmUInt64 offset = 100; offset <= 400; offset += 100) {
            for (const QmUInt64 length : {8, 16}) {
                while (!cache.UnLock(QM_WRITE_LOCK, offset, length)) {
                }
                while (!plain.UnLock(QM_WRITE_LOCK, offset, length)) {
                }
            }
        }
        EXPECT_EQ(counted.GetNumHeldLocks(), 1);
        EXPECT_EQ(plain.GetNumHeldLocks(), 1);
    }
}

// What the last cover kept serves the next one only while nobody changed the file in between.
// Another process changes it right after a cover ends, in each way that keeps or restores the
// size a cover saw last, or moves it; the next cover must read the file as it is now. The
// rounds follow each other quickly, so several fall within one tick of a clock and within one
// second: a file system whose change times are that coarse must not have its stamps trusted.
TEST(QmLogFileCache, AChangeByAnotherProcessBetweenTwoCoversIsSeen)
{
    QmIOSystem::SetOSCapabilities();
    TestDir dir;
    const std::string path = dir.Write("log", std::string(5000, 'a'));
    QmIOUnbuffered file(path.c_str(), kRW);
    QmLogFileCache cache(file);
    auto readAll = [&] {
        std::string bytes(static_cast<std::size_t>(cache.GetFileSize64()), '\0');
        cache.ReadFrom(0, bytes.data(), static_cast<QmLong>(bytes.size()), true);
        return bytes;
    };
    const char* const kWays[] = {"rewritten in place", "cut and grown back", "cut short", "grown",
                                 "rewritten twice"};
    for (int round = 0; round < 40; ++round) {
        const int way = round % 5;
        SCOPED_TRACE(std::string(kWays[way]) + ", round " + std::to_string(round));
        cache.Begin(true);
        readAll();
        cache.End();
        const char mark = static_cast<char>('b' + round % 20);
        RunInChild([&] {
            QmIOUnbuffered other(path.c_str(), kRW);
            const QmUInt64 size = other.GetFileSize64();
            const std::string page(1024, mark);
            switch (way) {
            case 0:
                other.WriteTo(1500, page.data(), 10);
                break;
            case 1:
                other.Truncate64(0);
                for (QmUInt64 at = 0; at < size; at += 1024)
                    other.WriteTo(at, page.data(),
                                  static_cast<QmLong>(std::min<QmUInt64>(1024, size - at)));
                break;
            case 2:
                other.Truncate64(size - 700);
                break;
            case 3:
                other.WriteTo(size, page.data(), 700);
                break;
            default:
                other.WriteTo(100, page.data(), 1);
                other.WriteTo(100, "a", 1);
                other.WriteTo(4000, page.data(), 1);
                break;
            }
        });
        cache.Begin(true);
        const std::string got = readAll();
        cache.End();
        ASSERT_EQ(got, TestDir::Read(path));
    }
}
