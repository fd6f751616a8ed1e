/*
 * Tests a proxy that reads and writes through another IO object while keeping a position of its
 * own. The fixture tests put one or two proxies on a small unbuffered file, or swap one with a
 * proxy on a memory blob, and check positions, bytes on disk, error texts and lock results. The
 * last test drives two proxies and their buffered target in random order and compares each step
 * with a string and three expected positions.
 */
#include "foundation/io/QmIOProxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "foundation/QmBlob.h"
#include "foundation/QmException.h"
#include "foundation/io/QmIO.h"
#include "foundation/io/QmIOSystem.h"
#include "foundation/io/QmIOUnbuffered.h"
#include "support/QmCaught.h"
#include "support/RandomPick.h"
#include "support/TestDir.h"

namespace {

class QmIOProxyTest : public testing::Test {
protected:
    void SetUp() override
    {
        QmIOSystem::SetOSCapabilities();
        path = dir.Write("file.bin", "0123456789");
        file.Open(path.c_str(), QM_IO_READ | QM_IO_WRITE);
        // Leaves the target at 2, neither the start nor the end, so a proxy that used or moved the
        // target's position would show up in the tests.
        file.Seek(2, 0);
    }
    // Members are destroyed in reverse order, so the file object goes before the directory that
    // holds its file.
    TestDir dir;
    std::string path;
    QmIOUnbuffered file;
};

}  // namespace

TEST_F(QmIOProxyTest, ProxiesKeepTheirOwnPositions)
{
    QmIOProxy a(&file), b(&file);
    char buffer[4] = {};
    b.Seek64Absolute(6);
    // Reads from 0 although the target stands at 2 and the other proxy at 6.
    EXPECT_EQ(a.Read(buffer, 3, true), 3);
    EXPECT_EQ(std::string(buffer, 3), "012");
    b.Write("XY", 2);
    EXPECT_EQ(a.Tell64(), 3);
    EXPECT_EQ(b.Tell64(), 8);
    EXPECT_EQ(file.Tell(), 2);
    EXPECT_EQ(TestDir::Read(path), "012345XY89");
    // The position is the proxy's own, 64 bits wide, whatever the target can reach.
    a.Seek64Absolute(0x100000005ull);
    EXPECT_EQ(a.Tell64(), 0x100000005ll);
    // The 32-bit call returns only the low half: 0x100000005 becomes 5.
    EXPECT_EQ(a.Tell(), 5);
}

TEST_F(QmIOProxyTest, SeeksCheckOnlyANegativeOffsetFromTheStart)
{
    QmIOProxy p(&file);
    EXPECT_EQ(p.Seek(4, 0), 4);
    EXPECT_EQ(p.Seek(-1, 1), 3);
    // Ten bytes less twelve gives -2; only an offset counted from the start is tested for being
    // negative.
    EXPECT_EQ(p.Seek64FromEnd(-12), -2);  // not refused
    EXPECT_EQ(p.Seek(0, 2), 10);
    EXPECT_TRUE(p.GetIsEOF());
    EXPECT_EQ(p.Seek64FromCurrent(-1), 9);
    EXPECT_FALSE(p.GetIsEOF());

    QmException negative = Caught([&] { p.Seek(-1, 0); });
    EXPECT_STREQ(negative.GetMessageText(), "Cannot seek prior to beginning of file");
    EXPECT_STREQ(negative.GetCallpath(), "Seek() of QmIOProxy");
    EXPECT_STREQ(Caught([&] { p.Seek(0, 3); }).GetMessageText(), "Unknown type of seek");
    // Both refused seeks left the position at 9, where the last good one put it.
    EXPECT_EQ(p.Tell64(), 9);
}

TEST_F(QmIOProxyTest, ReadAdvancesOnlyBySuccess)
{
    QmIOProxy p(&file);
    char buffer[4];
    p.Seek(0, 2);
    EXPECT_EQ(p.Read(buffer, 4, false), 0);
    EXPECT_EQ(p.Tell64(), 10);
    p.Seek(8, 0);
    // Only two bytes remain behind 8, so a required read of four throws, and the position must not
    // move by the two.
    QmException shortRead = Caught([&] { p.Read(buffer, 4, true); });
    EXPECT_NE(std::string(shortRead.GetCallpath()).find("Read() of QmIOProxy"), std::string::npos);
    EXPECT_EQ(p.Tell64(), 8);
    QmException tooFar = Caught([&] {
        // The seek itself succeeds; the offset is refused only when the write hands it to the
        // target.
        p.Seek64Absolute(0x100000000ull);
        p.Write("x", 1);
    });
    EXPECT_STREQ(tooFar.GetMessageText(), "QmIOUnbuffered only supports 32-bit offsets");
    EXPECT_EQ(p.Tell64(), 0x100000000ll);
}

TEST_F(QmIOProxyTest, SwapExchangesTargetsAndPositions)
{
    QmBlob blob("abcdef", 6);
    QmIOProxy onFile(&file), onBlob(&blob);
    onFile.Seek(7, 0);
    onBlob.Seek(1, 0);
    // Target and position move together: onFile now reads the blob from 1, onBlob the file from 7.
    onFile.Swap(onBlob);
    char buffer[2];
    onFile.Read(buffer, 2, true);
    EXPECT_EQ(std::string(buffer, 2), "bc");
    onBlob.Read(buffer, 2, true);
    EXPECT_EQ(std::string(buffer, 2), "78");
}

TEST_F(QmIOProxyTest, LocksAndFileOperationsBelongToTheTarget)
{
    QmIOProxy a(&file), b(&file);
    a.Lock(QM_WRITE_LOCK, 16, 8);
    b.Lock(QM_WRITE_LOCK, 16, 8);
    // Both locks are counted on the one target, so the first release returns false and only the
    // second, matching the first lock, returns true.
    EXPECT_FALSE(a.UnLock(QM_WRITE_LOCK, 16, 8));
    EXPECT_TRUE(b.UnLock(QM_WRITE_LOCK, 16, 8));
    EXPECT_TRUE(a.TryLock(QM_READ_LOCK, 0, 0));
    // The read lock taken through a also stands against b, and b can release it below.
    QmException conflict = Caught([&] { b.Lock(QM_WRITE_LOCK, 0, 0); });
    EXPECT_NE(std::string(conflict.GetCallpath()).find("Lock() of QmIOProxy"), std::string::npos);
    EXPECT_TRUE(b.UnLock(QM_READ_LOCK, 0, 0));

    EXPECT_STREQ(a.GetFileName(), path.c_str());
    EXPECT_EQ(a.GetFileSize64(), 10u);
    std::unique_ptr<QmIOInterface> opened(a.CreateOpened(path.c_str(), QM_IO_READ));
    // The new object has the target's type; it is not another proxy.
    EXPECT_NE(dynamic_cast<QmIOUnbuffered*>(opened.get()), nullptr);
    a.Seek(3, 0);
    std::unique_ptr<QmIOInterface> clone(a.Clone());
    EXPECT_EQ(clone->Tell64(), 3);
    a.Truncate(4);  // passed on; the proxy's own position stays
    EXPECT_EQ(TestDir::Read(path), "012345");
    EXPECT_EQ(a.Tell64(), 3);
}

// Two proxies and the target's own sequential reads and writes on one buffered file, against a
// plain model: the file's bytes and three positions.
TEST(QmIOProxy, CursorsOnABufferedFileBehaveLikeAPlainFile)
{
    QmIOSystem::SetOSCapabilities();
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomPick pick(seed);
        auto bytes = [&](QmLong n) { return pick.Bytes(n, 'a', 'z'); };
        TestDir dir;
        std::string model = bytes(pick(0, 20000));
        std::string path = dir.Write("f", model);
        QmIO target(path.c_str(), QM_IO_READ | QM_IO_WRITE);
        QmIOProxy proxies[2] = {QmIOProxy(&target), QmIOProxy(&target)};
        QmLong positions[3] = {0, 0, 0};  // the two proxies, then the target itself
        auto cursor = [&](int i) -> QmIOInterface& {
            // The cast gives both branches one type, as a proxy and the target are different
            // classes.
            return i < 2 ? static_cast<QmIOInterface&>(proxies[i]) : target;
        };
        for (int step = 0; step < 1500; ++step) {
            int who = static_cast<int>(pick(0, 2));
            int op = static_cast<int>(pick(0, 3));
            SCOPED_TRACE("step " + std::to_string(step));
            QmIOInterface& io = cursor(who);
            QmLong& pos = positions[who];
            // Taken before the operation, so the truncate branch can still subtract from the old
            // length.
            QmLong size = static_cast<QmLong>(model.size());
            if (op == 0) {
                QmLong n = pick(0, 9000);
                std::string got(static_cast<std::size_t>(n), '\0');
                got.resize(static_cast<std::size_t>(io.Read(got.data(), n, false)));
                // The guard is needed because substr throws when the start lies beyond the end.
                std::string want = pos < size ? model.substr(static_cast<std::size_t>(pos),
                                                             static_cast<std::size_t>(n))
                                              : std::string();
                ASSERT_TRUE(got == want) << "read " << n << " at " << pos;
                pos += static_cast<QmLong>(got.size());
            } else if (op == 1) {
                std::string data = bytes(pick(1, 9000));
                io.Write(data.data(), static_cast<QmLong>(data.size()));
                // A write past the end leaves a gap of zero bytes: at 15 in a file of 10, two
                // bytes make it 17 long with 10 to 14 zero.
                if (pos + static_cast<QmLong>(data.size()) > size)
                    model.resize(static_cast<std::size_t>(pos) + data.size(), '\0');
                model.replace(static_cast<std::size_t>(pos), data.size(), data);
                pos += static_cast<QmLong>(data.size());
            } else if (op == 3) {
                // The target's own buffer work: a cut (which moves only its own position), a
                // flush, a new buffer size.
                int what = static_cast<int>(pick(0, 2));
                if (what == 0) {
                    QmLong n = pick(0, 3) == 0 ? 0 : pick(0, std::min<QmLong>(size, 3000));
                    io.Truncate(n);
                    // A count of 0 empties the file; otherwise n bytes go from the end, so 100
                    // less 30 leaves 70.
                    model.resize(n > 0 ? static_cast<std::size_t>(size - n) : 0);
                    // The target returns to 0 even if a proxy made the cut, while the proxies stay
                    // put, perhaps beyond the new end.
                    positions[2] = 0;
                } else if (what == 1) {
                    io.Flush();
                    ASSERT_EQ(target.GetFileSize(), static_cast<QmLong>(model.size()));
                } else {
                    target.SetBufferSize(pick(8000, 20000));
                }
            } else {
                // Often near the end, where the cursors' views of the file's length differ.
                pos =
                    pick(0, 1) ? pick(0, size + 200) : std::max<QmLong>(0, size + pick(-300, 100));
                io.Seek(pos, 0);
            }
            // Checks all three after each step, so an operation that disturbs another cursor fails
            // at once.
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(cursor(i).Tell(), positions[i]) << i;
        }
        // Closing writes out what is still buffered, so the bytes on disk can be compared with the
        // model.
        target.Close();
        EXPECT_TRUE(TestDir::Read(path) == model);
    }
}
