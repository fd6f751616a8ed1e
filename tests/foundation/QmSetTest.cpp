/*
 * Checks QmSet, a set of selected record numbers, by comparing its answers and raw bytes with a
 * simple bit-vector model or with values worked out by hand. Records count from 1, and record 1 is
 * the highest bit of the first byte; 0 serves as the position before the first record and as the
 * answer for "no such record". Most tests build a model, copy it into a set, make the same change
 * to both and then compare them. A set holds its bits either expanded or compressed and moves
 * between the two on demand, so several tests switch the form on purpose. The stream tests write
 * and read sets through an in-memory stream, with damaged input among the cases.
 */
#include "foundation/QmSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "foundation/io/QmCoding.h"
#include "foundation/io/QmStreamInterface.h"
#include "support/RandomPick.h"

namespace {

// Reference model: index r holds record r (index 0 unused).
using Model = std::vector<bool>;

// The numbers go through SelectRecord, so one outside 1..n throws, while a repeated one is
// harmless and counts once.
QmSet MakeSet(QmLong n, const std::vector<QmLong>& selected)
{
    QmSet set(n, false);
    for (QmLong r : selected)
        set.SelectRecord(r, true);
    return set;
}

// Draws 0 to 99 for each record and selects it when the draw is below percent, so 0 selects none
// and 100 selects every record. It takes n draws from the shared generator, so changing the order
// or number of calls changes the data of later ones.
Model RandomModel(std::mt19937& rng, QmLong n, int percent)
{
    Model m(size_t(n) + 1, false);
    std::uniform_int_distribution<int> d(0, 99);
    for (QmLong r = 1; r <= n; ++r)
        m[size_t(r)] = d(rng) < percent;
    return m;
}

// The model must hold at least the unused index 0, because the record count is its size less one;
// a model of size 1 gives a set of no records.
QmSet FromModel(const Model& m)
{
    QmSet set(QmLong(m.size()) - 1, false);
    for (size_t r = 1; r < m.size(); ++r) {
        if (m[r])
            set.SelectRecord(QmLong(r), true);
    }
    return set;
}

// Record r is selected exactly when stepping on from r - 1 lands on r, so this walk tests both
// membership and stepping. The count is added up from the model, which also checks a count that
// the set has kept or has to work out. A failed ASSERT leaves this helper, not the calling test.
void ExpectMatches(const QmSet& set, const Model& m)
{
    QmLong n = QmLong(m.size()) - 1;
    ASSERT_EQ(set.GetRecordCount(), n);
    QmLong count = 0;
    for (QmLong r = 1; r <= n; ++r) {
        ASSERT_EQ(set.GetNextInSet(r - 1) == r, bool(m[size_t(r)])) << "record " << r;
        count += m[size_t(r)];
    }
    EXPECT_EQ(set.GetSelectedCount(), count);
}

// Gives two upper-case digits a byte with single spaces between them and none at the end, so the
// results can be compared with the literals in the tests.
std::string Hex(const unsigned char* p, QmLong n)
{
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (QmLong i = 0; i < n; ++i) {
        if (i)
            s += ' ';
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

std::string Message(const QmException& e)
{
    return e.GetMessageText();
}

}  // namespace

// The byte count takes in 8 spare bytes after the bit bytes: 0 records give 8 bytes, and 10
// records give 2 + 8 = 10. Records 9 and 10 are the top two bits of the second byte, hence C0; the
// six bits after them must stay clear even when all records are selected.
TEST(QmSet, ConstructionClearsTailAndSpareBytes)
{
    struct Case {
        QmLong n;
        bool all;
        const char* bytes;
        QmLong count;
    };
    const Case cases[] = {
        {0, true, "00 00 00 00 00 00 00 00", 0},
        {8, true, "FF 00 00 00 00 00 00 00 00", 8},
        {10, true, "FF C0 00 00 00 00 00 00 00 00", 10},
        {10, false, "00 00 00 00 00 00 00 00 00 00", 0},
    };
    for (const Case& c : cases) {
        QmSet set(c.n, c.all);
        EXPECT_EQ(Hex(set.GetBytes(), set.GetByteCount()), c.bytes) << c.n;
        EXPECT_EQ(set.GetSelectedCount(), c.count);
    }
}

TEST(QmSet, SteppingAndCountingMatchModel)
{
    std::mt19937 rng(7);
    // The sizes lie on and around multiples of 8 and 64, where the last byte or a 64-bit block is
    // just full, just short or just begun.
    const QmLong sizes[] = {1, 7, 8, 9, 63, 64, 65, 127, 128, 129, 300, 1000};
    const int densities[] = {0, 2, 50, 98, 100};
    for (QmLong n : sizes) {
        for (int pct : densities) {
            Model m = RandomModel(rng, n, pct);
            QmSet set = FromModel(m);
            SCOPED_TRACE(::testing::Message() << "n=" << n << " pct=" << pct);
            // Starts at 0, the position before the first record, and ends at n + 1, a position
            // past the last one; both must be accepted.
            for (QmLong r = 0; r <= n + 1; ++r) {
                QmLong next = 0, nextNot = 0, prevNot = 0;
                // The expected answers come from plain scans of the model, and each stays 0 when
                // the scan finds nothing.
                for (QmLong s = r + 1; s <= n; ++s)
                    if (m[size_t(s)]) {
                        next = s;
                        break;
                    }
                for (QmLong s = r + 1; s <= n; ++s)
                    if (!m[size_t(s)]) {
                        nextNot = s;
                        break;
                    }
                // For r = 0 the scan starts at -1 and never runs, so the expected answer is 0.
                for (QmLong s = std::min(r - 1, n); s >= 1; --s)
                    if (!m[size_t(s)]) {
                        prevNot = s;
                        break;
                    }
                ASSERT_EQ(set.GetNextInSet(r), next) << "from " << r;
                ASSERT_EQ(set.GetNextNotInSet(r), nextNot) << "from " << r;
                ASSERT_EQ(set.GetPreviousNotInSet(r), prevNot) << "from " << r;
            }
            ExpectMatches(set, m);
        }
    }
}

TEST(QmSet, SteppingEdges)
{
    QmSet full(10, true);
    // The bits after record 10 in its byte are clear, but they are not records and must not be
    // reported as unselected.
    EXPECT_EQ(full.GetNextNotInSet(0), 0);
    EXPECT_EQ(full.GetNextInSet(9), 10);
    EXPECT_EQ(full.GetNextInSet(10), 0);
    QmSet empty(0, false);
    EXPECT_EQ(empty.GetNextInSet(0), 0);
    EXPECT_EQ(empty.GetSelectedCount(), 0);
    // Selecting all records of an empty set must not set any bit that a later step or count would
    // find.
    empty.AllRecords();
    EXPECT_EQ(empty.GetSelectedCount(), 0);
    EXPECT_EQ(empty.GetNextInSet(0), 0);
    QmSet twenty(20, false);
    twenty.SelectRecord(20, true);
    // A start far past the end searches back from the last record; 20 is selected, so the answer
    // is 19.
    EXPECT_EQ(twenty.GetPreviousNotInSet(100), 19);
    EXPECT_EQ(twenty.GetPreviousNotInSet(1), 0);
}

TEST(QmSet, AlgebraMatchesModel)
{
    std::mt19937 rng(11);
    for (QmLong n : {1, 8, 63, 64, 65, 200, 777}) {
        Model a = RandomModel(rng, n, 50), b = RandomModel(rng, n, 30), c = RandomModel(rng, n, 60);
        Model andM(a.size()), orM(a.size()), xorM(a.size()), remM(a.size()), maskM(a.size());
        for (size_t r = 1; r < a.size(); ++r) {
            andM[r] = a[r] && b[r];
            orM[r] = a[r] || b[r];
            xorM[r] = a[r] != b[r];
            remM[r] = a[r] && !b[r];
            // The masked form adds a record of b only where c has it too, and keeps all that a
            // had.
            maskM[r] = a[r] || (b[r] && c[r]);
        }
        QmSet sa = FromModel(a), sb = FromModel(b), sc = FromModel(c);
        // Each operation changes the set it is called on, so x is copied afresh from sa before
        // every one.
        QmSet x = sa;
        x.AndSet(sb);
        ExpectMatches(x, andM);
        x = sa;
        x.OrSet(sb);
        ExpectMatches(x, orM);
        x = sa;
        x.XorSet(sb);
        ExpectMatches(x, xorM);
        x = sa;
        x.RemoveSet(sb);
        ExpectMatches(x, remM);
        x = sa;
        x.MaskedOrSet(sb, sc);
        ExpectMatches(x, maskM);
    }
}

TEST(QmSet, AlgebraRefusesSetsOfOtherSize)
{
    QmSet a(10, true), b(11, true);
    QmSet before = a;
    try {
        a.AndSet(b);
        FAIL();
    } catch (const QmException& e) {
        EXPECT_EQ(
            Message(e),
            "The sets are not the same size; this set has 10 records and the other set has 11");
        EXPECT_NE(std::string(e.GetCallpath()).find("AndSet() of QmSet"), std::string::npos);
    }
    // The refused operation must leave the set as it was, with its 10 records still selected.
    EXPECT_EQ(a.GetSelectedCount(), 10);
    QmSet c(10, true);
    // Here the first argument fits and the second, the mask, has 11 records; a mismatch in either
    // one has to be refused.
    EXPECT_THROW(a.MaskedOrSet(c, b), QmException);
}

TEST(QmSet, SelectRecordRangeAndCount)
{
    QmSet set(5, false);
    set.SelectRecord(3, true);
    // Selecting a record twice must not raise the count twice.
    set.SelectRecord(3, true);
    EXPECT_EQ(set.GetSelectedCount(), 1);
    set.SelectRecord(3, false);
    EXPECT_EQ(set.GetSelectedCount(), 0);
    // These are the values just below and just above the valid range 1 to 5, and a negative one.
    for (QmLong bad : {0, 6, -1}) {
        try {
            set.SelectRecord(bad, true);
            FAIL();
        } catch (const QmException& e) {
            EXPECT_EQ(Message(e), "Set record value of " + std::to_string(bad) +
                                      " not valid for set with 5 records.");
        }
    }
}

TEST(QmSet, InsertAndDeletePositionsMatchModel)
{
    QmSet set = MakeSet(8, {1, 8});
    // Inserting at 1 moves every later record up by one, so the selected records 1 and 8 become 2
    // and 9 and the count stays 2.
    set.AddToSet(1, false);
    EXPECT_EQ(set.GetRecordCount(), 9);
    EXPECT_EQ(set.GetNextInSet(0), 2);
    EXPECT_EQ(set.GetNextInSet(2), 9);
    EXPECT_EQ(set.GetSelectedCount(), 2);
    set.DeleteFromSet(1);
    ExpectMatches(set, Model{false, true, false, false, false, false, false, false, true});

    std::mt19937 rng(3);
    Model m = RandomModel(rng, 70, 50);
    QmSet s = FromModel(m);
    for (int step = 0; step < 400; ++step) {
        QmLong n = QmLong(m.size()) - 1;
        // An empty set has nothing to delete, so it must take the insert branch.
        if (n == 0 || rng() % 2) {
            // Insert positions run from 1 to n + 1, the last of which appends; delete positions
            // below run from 1 to n.
            QmLong at = QmLong(rng() % (n + 1)) + 1;
            bool sel = rng() % 2;
            s.AddToSet(at, sel);
            // Because index 0 of the model is unused, the same position number works for the
            // vector and for the set.
            m.insert(m.begin() + at, sel);
        } else {
            QmLong at = QmLong(rng() % n) + 1;
            s.DeleteFromSet(at);
            m.erase(m.begin() + at);
        }
        ExpectMatches(s, m);
        // Tail bits stay clear: the last record's successor is never reported.
        EXPECT_EQ(s.GetNextInSet(QmLong(m.size()) - 1), 0);
    }
}

// The exact bytes a set of the model's bits holds: its bit bytes, then zeros to the chunk's end.
void ExpectSameBytes(const QmSet& set, const Model& m)
{
    QmLong n = QmLong(m.size()) - 1;
    // A compressed set's bytes are codes, not bits, so it has to be expanded before the
    // comparison.
    set.PrivateExpand();
    std::vector<unsigned char> want(size_t(set.GetByteCount()), 0);
    // This is a lower bound, since the chunk may be larger than the bit bytes and their 8 spare
    // ones; whatever lies beyond must still be zero.
    ASSERT_GE(want.size(), size_t((n + 7) / 8 + 8));
    for (QmLong r = 1; r <= n; ++r) {
        // Record 10, for example, falls in byte 9 / 8 = 1 with the mask 0x80 >> 1 = 0x40.
        if (m[size_t(r)])
            want[size_t((r - 1) / 8)] |= static_cast<unsigned char>(0x80 >> ((r - 1) % 8));
    }
    ASSERT_EQ(Hex(set.GetBytes(), set.GetByteCount()), Hex(want.data(), QmLong(want.size())));
}

TEST(QmSet, InsertAndDeleteAtEveryPositionAroundByteAndBlockEdges)
{
    std::mt19937 rng(11);
    for (QmLong n : {0,  1,  7,  8,  9,  15,  16,  17,  55,  56,  57, 63,
                     64, 65, 71, 72, 73, 127, 128, 129, 135, 136, 137}) {
        // All clear and all set are the sets whose inserts need no shift.
        for (int percent : {0, 50, 100}) {
            Model base = RandomModel(rng, n, percent);
            for (QmLong at = 1; at <= n + 1; ++at) {
                for (bool sel : {false, true}) {
                    // Every position and value starts from a fresh set, so a failure points to one
                    // single insert and not to a chain of them.
                    QmSet s = FromModel(base);
                    Model m = base;
                    s.AddToSet(at, sel);
                    m.insert(m.begin() + at, sel);
                    ExpectSameBytes(s, m);
                    EXPECT_EQ(s.GetSelectedCount(), std::count(m.begin(), m.end(), true));
                }
                // Position n + 1 is valid for an insert but not for a delete.
                if (at <= n) {
                    QmSet s = FromModel(base);
                    Model m = base;
                    s.DeleteFromSet(at);
                    m.erase(m.begin() + at);
                    ExpectSameBytes(s, m);
                    EXPECT_EQ(s.GetSelectedCount(), std::count(m.begin(), m.end(), true));
                }
            }
        }
    }
}

TEST(QmSet, RandomInsertsAndDeletesMatchModelAcrossBlocks)
{
    std::mt19937 rng(29);
    Model m = RandomModel(rng, 200, 50);
    QmSet s = FromModel(m);
    for (int step = 0; step < 3000; ++step) {
        QmLong n = QmLong(m.size()) - 1;
        // Lean towards growth so the set crosses many block edges, shrinking now and then.
        if (n == 0 || rng() % 5 < 3) {
            QmLong at = QmLong(rng() % (n + 1)) + 1;
            bool sel = rng() % 2;
            s.AddToSet(at, sel);
            m.insert(m.begin() + at, sel);
        } else {
            QmLong at = QmLong(rng() % n) + 1;
            s.DeleteFromSet(at);
            m.erase(m.begin() + at);
        }
        // Now and then the count is unknown or the bits compressed between operations.
        if (step % 97 == 0)
            s.AndSet(s);
        // The next insert or delete then meets a compressed set and has to expand it by itself.
        if (step % 89 == 0)
            s.PrivateCompress();
        // Comparing all bytes at each step would be slow, so it is done every 50 steps; step 2999
        // is added because the last multiple of 50 is 2950.
        if (step % 50 == 0 || step == 2999) {
            // The wrapper is needed because an ASSERT inside the helper returns from the helper
            // alone, and this loop would otherwise run on after a mismatch.
            ASSERT_NO_FATAL_FAILURE(ExpectSameBytes(s, m)) << "step " << step;
            ExpectMatches(s, m);
        }
    }
}

TEST(QmSet, InsertOutsideRangeLeavesCount)
{
    QmSet set(4, false);
    set.AddToSet(5, false);
    EXPECT_EQ(set.GetRecordCount(), 5);
    EXPECT_EQ(set.GetSelectedCount(), 0);
    try {
        // With 5 records the highest valid insert position is 6, so 7 is refused and the record
        // count must stay 5.
        set.AddToSet(7, false);
        FAIL();
    } catch (const QmException& e) {
        EXPECT_EQ(Message(e), "Set record value of 7 not valid for set with 5 records.");
    }
    EXPECT_EQ(set.GetRecordCount(), 5);
    EXPECT_THROW(set.DeleteFromSet(6), QmException);
}

TEST(QmSet, TruncateDropsHigherRecords)
{
    QmSet set(20, true);
    // A size above the current one changes nothing: truncating never adds records.
    set.Truncate(25);
    EXPECT_EQ(set.GetRecordCount(), 20);
    // 11 lies inside the second byte, so the bits of records 12 to 16 have to be cleared within a
    // byte that is kept.
    set.Truncate(11);
    EXPECT_EQ(set.GetRecordCount(), 11);
    EXPECT_EQ(set.GetSelectedCount(), 11);
    EXPECT_EQ(set.GetNextInSet(10), 11);
    EXPECT_EQ(set.GetNextInSet(11), 0);
    // If the cut had left the old bit of record 12 in place, adding an unselected record there
    // would bring it back as selected.
    set.AddToSet(12, false);
    EXPECT_EQ(set.GetNextInSet(11), 0);
    set.Truncate(0);
    EXPECT_EQ(set.GetRecordCount(), 0);
    EXPECT_EQ(set.GetSelectedCount(), 0);
}

TEST(QmSet, ResetReusesLargerChunkWithoutStaleBits)
{
    QmSet set(100, true);
    set.Reset(10, false);
    EXPECT_EQ(set.GetSelectedCount(), 0);
    // Growing back to 100 records passes over all the places that were selected before the reset,
    // so any bit left behind would show up here.
    for (int i = 0; i < 90; ++i)
        set.AddToSet(set.GetRecordCount() + 1, false);
    EXPECT_EQ(set.GetNextInSet(0), 0);
    EXPECT_EQ(set.GetSelectedCount(), 0);
    EXPECT_THROW(set.Reset(-1, false), QmException);
}

// Whole bytes are joined, so the set appended to must have a record count that is a multiple of 8;
// the other set may have any count. Record r of the other set becomes r plus the old count: 2 and
// 5 appended to 16 records become 18 and 21.
TEST(QmSet, ByteAppendPlacesOtherAfterThis)
{
    QmSet ten(10, true), other = MakeSet(5, {2, 5});
    try {
        ten.ByteAppend(other);
        FAIL();
    } catch (const QmException& e) {
        EXPECT_EQ(Message(e), "10 is not a multiple of 8");
    }
    // The other set is given in both forms, as the result must not depend on whether it was
    // compressed.
    for (bool compressedOther : {false, true}) {
        QmSet base = MakeSet(16, {1, 16});
        QmSet o = other;
        if (compressedOther)
            o.PrivateCompress();
        base.ByteAppend(o);
        ExpectMatches(base, Model{false, true,  false, false, false, false, false, false,
                                  false, false, false, false, false, false, false, false,
                                  true,  false, true,  false, false, true});
    }
    // Zero records is a multiple of 8 too, so an empty set can be appended to and then equals the
    // other set.
    for (bool compressedOther : {false, true}) {
        QmSet none(0, false);
        QmSet o = other;
        if (compressedOther)
            o.PrivateCompress();
        none.ByteAppend(o);
        ExpectMatches(none, Model{false, false, true, false, false, true});
    }
    // Source and target are the same object here, so the source must not be seen growing during
    // the append: record 3 is repeated once, as 3 + 8 = 11.
    QmSet self = MakeSet(8, {3});
    self.ByteAppend(self);
    EXPECT_EQ(self.GetRecordCount(), 16);
    EXPECT_EQ(self.GetNextInSet(3), 11);
}

// Bytes 00 and FF are followed by a count byte giving the run's length, and other bytes stand for
// themselves. A count is at most 255, so 2400 records, which are 300 bytes of FF, become a run of
// 255 and one of 45 (2D). Records 2 and 8 make the single byte 40 + 01 = 41. The spare bytes are
// left out of the code.
TEST(QmSet, CompressionCodes)
{
    struct Case {
        std::vector<QmLong> selected;
        QmLong n;
        const char* code;
    };
    QmSet all(2400, true);
    all.PrivateCompress();
    EXPECT_EQ(Hex(all.GetBytes(), all.GetByteCount()), "FF FF FF 2D");
    QmSet mixed = MakeSet(20, {1, 2, 3, 4, 5, 6, 7, 8, 17, 18, 19, 20});
    mixed.PrivateCompress();
    EXPECT_EQ(Hex(mixed.GetBytes(), mixed.GetByteCount()), "FF 01 00 01 F0");
    QmSet letter = MakeSet(8, {2, 8});
    letter.PrivateCompress();
    EXPECT_EQ(Hex(letter.GetBytes(), letter.GetByteCount()), "41");
    // Expanding on demand gives the value back.
    EXPECT_EQ(mixed.GetNextInSet(8), 17);
    // A query expands the set in place, and it stays expanded afterwards.
    EXPECT_FALSE(mixed.GetIsCompressed());
    EXPECT_EQ(all.GetSelectedCount(), 2400);
}

// The first number is the count of selected records, followed by at most as many record numbers as
// the limit allows: with limit 1 the text ends after record 3.
TEST(QmSet, DebugString)
{
    QmString out;
    MakeSet(10, {3, 9}).GetDebugString(5, out);
    EXPECT_STREQ(out.GetCString(), "2, 3, 9");
    MakeSet(10, {3, 9}).GetDebugString(1, out);
    EXPECT_STREQ(out.GetCString(), "2, 3");
}

namespace {

// A byte stream over a string, enough for the stream form.
class MemoryStream : public QmStreamInterface {
public:
    explicit MemoryStream(std::string b = std::string()) : bytes(std::move(b)) {}
    QmString& GetFileName(QmString& out) const override
    {
        out = "memory";
        return out;
    }
    // Copies what is left, up to count. A required read that comes up short throws after copying
    // and moving on, so buffer and position have already changed by then.
    QmLong Read(void* buffer, QmLong count, bool bRequired) override
    {
        size_t n = std::min(size_t(count), bytes.size() - pos);
        std::memcpy(buffer, bytes.data() + pos, n);
        pos += n;
        if (bRequired && QmLong(n) < count)
            GenerateException("short read", "MemoryStream");
        return QmLong(n);
    }
    // Appends at the end whatever the read position is, so a stream can be written and then read
    // from its start without a rewind.
    void Write(const void* buffer, QmLong count) override
    {
        bytes.append(static_cast<const char*>(buffer), size_t(count));
    }
    std::string bytes;
    size_t pos = 0;
};

std::string Hex(const std::string& s)
{
    return Hex(reinterpret_cast<const unsigned char*>(s.data()), QmLong(s.size()));
}

// Takes whole numbers so that values such as 0xFF can be listed, and keeps zero bytes, at which a
// string built from a plain literal would end.
std::string Bytes(std::initializer_list<int> v)
{
    std::string s;
    for (int b : v)
        s += char(b);
    return s;
}

}  // namespace

TEST(QmSetStream, WritesExactBytesAndStaysCompressed)
{
    QmSet set = MakeSet(20, {1, 2, 3, 4, 5, 6, 7, 8, 17, 18, 19, 20});
    MemoryStream out;
    set.Write(out);
    // From the seventh byte on, the values are little-endian: 20 records (14), 3 bit bytes before
    // compression (03) and 12 selected (0C). The code of the bytes FF 00 F0 follows.
    const char* expected = "0B 00 00 00 90 01 14 00 00 00 03 00 00 00 0C 00 00 00 FF 01 00 01 F0";
    EXPECT_EQ(Hex(out.bytes), expected);
    EXPECT_TRUE(set.GetIsCompressed());
    // The second write starts from the set already compressed by the first and must give the same
    // bytes.
    MemoryStream again;
    set.Write(again);
    EXPECT_EQ(Hex(again.bytes), expected);

    // An unknown selected count is written as -1 and read back as unknown.
    QmSet algebra = MakeSet(20, {5});
    algebra.OrSet(MakeSet(20, {6}));
    MemoryStream unknown;
    algebra.Write(unknown);
    // The selected count starts at byte 14, after 4 + 2 bytes and the two 4-byte values for
    // records and byte length.
    EXPECT_EQ(Hex(unknown.bytes.substr(14, 4)), "FF FF FF FF");
}

TEST(QmSetStream, ReadsBackCompressedAndExpandsOnUse)
{
    std::mt19937 rng(5);
    for (QmLong n : {0, 1, 20, 64, 2400, 5000}) {
        // The 2400 records are all selected to give a run longer than one count byte can hold; the
        // other sizes are sparse.
        Model m = RandomModel(rng, n, n == 2400 ? 100 : 10);
        MemoryStream s;
        FromModel(m).Write(s);
        // These bytes stand for whatever follows the set in a stream; reading too far or too
        // little would show in what remains.
        s.bytes += "tail";
        // The target already has selected records, so Read must replace its contents and not add
        // to them.
        QmSet back(3, true);
        back.Read(s);
        EXPECT_TRUE(back.GetIsCompressed());
        EXPECT_EQ(s.bytes.substr(s.pos), "tail") << "reads exactly its own bytes";
        ExpectMatches(back, m);
    }
}

TEST(QmSetStream, RefusesBadHeadersAndCounts)
{
    const std::string tail = Bytes({0xFF, 0x01, 0x00, 0x01, 0xF0});
    struct Case {
        std::string bytes;
        const char* message;
    };
    // The first four change one field of a sound stream: a header byte, then a record count of -1,
    // a byte length of -2 and a selected count of -2, since -1 is allowed there for an unknown
    // count. The fifth claims 2147483647 records with a byte length of 0, and the sixth begins
    // with 3 in place of 11.
    const Case cases[] = {
        {Bytes({11, 0, 0, 0, 0x91, 0x01, 20, 0, 0, 0, 3, 0, 0, 0, 12, 0, 0, 0}) + tail,
         "Invalid set header information"},
        {Bytes({11, 0, 0, 0, 0x90, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 12, 0, 0, 0}) + tail,
         "Invalid set header information"},
        {Bytes({11, 0, 0, 0, 0x90, 0x01, 20, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 12, 0, 0, 0}) + tail,
         "Invalid set header information"},
        {Bytes({11, 0, 0, 0, 0x90, 0x01, 20, 0, 0, 0, 3, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}) + tail,
         "Invalid set header information"},
        {Bytes({11, 0, 0, 0, 0x90, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0}),
         "Invalid set header information"},
        {Bytes({3, 0, 0, 0, 0x90, 0x01}), "Invalid header found"},
        // Codes standing for more than the bit bytes and their 8 spare bytes: 12 records (2 bit
        // bytes) with a stored byte length of 20 and 20 literal code bytes, and 8 records whose
        // one run covers 10 bytes.
        {Bytes({11, 0, 0, 0, 0x90, 0x01, 12, 0, 0, 0, 20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}) +
             std::string(20, 'A'),
         "Invalid set header information"},
        {Bytes(
             {11, 0, 0, 0, 0x90, 0x01, 8, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A}),
         "Invalid set header information"},
        // Counts far beyond what the stream holds: the stream ends before any large allocation.
        {Bytes({11, 0, 0, 0, 0x90, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0,
                0}) +
             tail,
         "short read"},
    };
    for (const Case& c : cases) {
        MemoryStream s(c.bytes);
        // The old contents are checked after the failure: a refused read must leave the set with
        // its 9 records and record 4 selected.
        QmSet set = MakeSet(9, {4});
        try {
            set.Read(s);
            FAIL() << c.message;
        } catch (const QmException& e) {
            EXPECT_EQ(Message(e), c.message);
            // The call path has to name Read even when the exception was raised further down, as
            // with the stream's own "short read".
            EXPECT_NE(std::string(e.GetCallpath()).find("Read() of QmSet"), std::string::npos);
        }
        EXPECT_EQ(set.GetRecordCount(), 9);
        EXPECT_EQ(set.GetNextInSet(0), 4);
    }
}

TEST(QmSetStream, DamagedRunsStopAtTheSpareBytes)
{
    // 8 records in one byte; a final run may spill into the 8 spare bytes, but not beyond them.
    const std::string head =
        Bytes({11, 0, 0, 0, 0x90, 0x01, 8, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    // The run covers 9 bytes, which is the one bit byte plus all 8 spare ones and so the longest
    // that is accepted.
    MemoryStream spill(head + Bytes({0xFF, 0x09}));
    QmSet set;
    set.Read(spill);
    EXPECT_EQ(set.GetSelectedCount(), 8);
    EXPECT_EQ(set.GetNextInSet(0), 1);
    // The spilled FF bytes must be cleared again, or they would count as records once the set
    // grew.
    EXPECT_EQ(Hex(set.GetBytes(), set.GetByteCount()), "FF 00 00 00 00 00 00 00 00");
}

TEST(QmSetStream, CodesStandingForMoreThanTheSetAreCutToIt)
{
    // 8 records whose stored byte length or last run reaches past their one byte: appending to
    // the set and writing it again must not carry the surplus along.
    struct Case {
        const char* name;
        std::string bytes;
    };
    // In the first case the code 41 FF 02 really makes the 3 bytes it states, two more than 8
    // records need. In the second the stated length of 1 is right but the run makes 2 bytes.
    const Case cases[] = {
        {"stored length 3", Bytes({11, 0, 0, 0,    0x90, 0x01, 8,    0,    0,    0,   3,
                                   0,  0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x41, 0xFF, 0x02})},
        {"last run of 2", Bytes({11, 0, 0, 0, 0x90, 0x01, 8,    0,    0,    0,
                                 1,  0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream in(c.bytes);
        QmSet set;
        set.Read(in);
        // The surplus has to be read to its end although it is dropped, or the next object would
        // be read from the wrong place.
        EXPECT_EQ(in.pos, c.bytes.size());

        QmSet appended(set);
        QmSet empty(8, false);
        empty.PrivateCompress();
        appended.ByteAppend(empty);
        // The appended records 9 to 16 are all clear; surplus FF bytes kept from the code would
        // show up here as selected.
        EXPECT_EQ(appended.GetNextInSet(8), 0);

        MemoryStream out;
        set.Write(out);
        out.bytes += "tail";
        QmSet back;
        back.Read(out);
        EXPECT_EQ(out.bytes.substr(out.pos), "tail");
        EXPECT_EQ(back.GetRecordCount(), 8);
    }
}

// A stored selected count that the bits do not bear out is not believed: inserting into a set
// said to be all selected (or all clear) must still shift the records after the new one.
TEST(QmSetStream, AStoredCountTheBitsDoNotBearOutIsReadAsUnknown)
{
    // 20 records, 1-8 and 17-20 selected (code FF 01 00 01 F0), under various stored counts.
    const auto stream = [](int stored, int last) {
        // Only the stated selected count and the last code byte vary; the true count is 12 in each
        // case, as the last byte's low four bits lie past record 20.
        return Bytes({11, 0, 0,      0, 0x90, 0x01, 20,   0,    0,    0,    3,   0,
                      0,  0, stored, 0, 0,    0,    0xFF, 0x01, 0x00, 0x01, last});
    };
    Model m(21, false);
    for (int r : {1, 2, 3, 4, 5, 6, 7, 8, 17, 18, 19, 20})
        m[size_t(r)] = true;
    struct Case {
        const char* name;
        int stored;
        int last;
        bool select;
        const char* written;  // the count written straight back
    };
    const Case cases[] = {
        {"said all selected", 20, 0xF0, true, "FF FF FF FF"},
        {"said none selected", 0, 0xF0, false, "FF FF FF FF"},
        {"right", 12, 0xF0, true, "0C 00 00 00"},
        // Bits past the records are not records: the count is still believed.
        {"right, padding bits set", 12, 0xFE, false, "0C 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream in(stream(c.stored, c.last));
        QmSet set;
        set.Read(in);
        // Writing comes before any other use, so the count written is the one that Read settled
        // on.
        MemoryStream out;
        set.Write(out);
        EXPECT_EQ(Hex(out.bytes.substr(14, 4)), c.written);
        Model want = m;
        want.insert(want.begin() + 1, c.select);
        // In the first case a set believed to be full would skip the shift when a selected record
        // is inserted, and records 9 and 18 to 21 would come out wrong.
        set.AddToSet(1, c.select);
        ExpectMatches(set, want);
    }
}

namespace {

// The expanded bit bytes with their spare bytes, as every operation sees them.
std::string BitBytes(const QmSet& set)
{
    // This leaves the caller's set expanded, so a test that wants the compressed form has to
    // compress it again afterwards.
    set.PrivateExpand();
    return std::string(reinterpret_cast<const char*>(set.GetBytes()), size_t(set.GetByteCount()));
}

// The cast to unsigned lets -1, the unknown count, come out as FF FF FF FF.
std::string Le32(QmLong v)
{
    unsigned char b[4];
    EncodeFixed32(b, static_cast<QmUInt>(v));
    return std::string(reinterpret_cast<const char*>(b), 4);
}

}  // namespace

// Whatever Read accepts, Write gives back as a stream that reads as the same set and ends where
// the next object starts. The streams are sound ones written from random sets, and damaged ones
// of random items whose stored byte length and runs reach past the set's bytes; a code standing
// for more than the set's bytes and their 8 spare bytes is refused.
TEST(QmSetStream, EveryAcceptedStreamIsWrittenBackReadableWithTheNextObject)
{
    RandomPick pick(27);
    const QmSet marker = MakeSet(70, {1, 9, 64, 70});
    const std::string markerBits = BitBytes(marker);
    for (int round = 0; round < 4000; ++round) {
        const QmLong n = pick(0, 9) == 0 ? pick(0, 3000) : pick(0, 100);
        // Rounds up to whole bytes, so 9 records need 2. Zero is handled apart because (0 - 1) / 8
        // + 1 would give 1 in C++.
        const QmLong b = n == 0 ? 0 : (n - 1) / 8 + 1;
        QmSet set(5, true);
        std::string want;  // the bit bytes and spare bytes the set must hold
        if (pick(0, 1) == 0) {
            const int densities[] = {0, 3, 50, 97, 100};
            // Seeding with the round number ties the model's random draws to the round shown in a
            // failure message.
            std::mt19937 rng{unsigned(round)};
            set = FromModel(RandomModel(rng, n, densities[pick(0, 4)]));
            if (pick(0, 1) == 0)
                set.OrSet(QmSet(n, false));  // the count becomes unknown
            want = BitBytes(set);
            // BitBytes has just expanded the set; compressing half of them again lets Write start
            // from either form.
            if (pick(0, 1) == 0)
                set.PrivateCompress();
        } else {
            // Random items until they reach a stored byte length of up to 12 past the set's.
            const QmLong stored = b + pick(0, 12);
            std::string code;
            std::string expanded;
            while (QmLong(expanded.size()) < stored) {
                const QmLong kind = pick(0, 2);
                if (kind == 0) {
                    // 00 and FF are left out because they would start a run and take the next byte
                    // as its count.
                    const char v = char(pick(1, 254));
                    code += v;
                    expanded += v;
                } else {
                    const char v = kind == 1 ? '\0' : '\xFF';
                    // An occasional long run goes well past the spare bytes, so that refusals
                    // occur as well as accepted spills.
                    const QmLong count = pick(0, 19) == 0 ? pick(1, 255) : pick(1, 12);
                    code += v;
                    code += char(count);
                    expanded.append(size_t(count), v);
                }
            }
            // What Read should keep: the set's own bytes, with everything past them replaced by
            // zeros. The loop above has made at least b bytes, so the cut is always full length.
            std::string bits = expanded.substr(0, size_t(b)) + std::string(8, '\0');
            // Clears the bits past the last record: for n = 12 the mask keeps the top four bits of
            // the second byte. A remainder also means that b is at least 1, so the index is valid.
            if (n % 8 != 0)
                bits[size_t(b - 1)] = char(bits[size_t(b - 1)] & (0xFF << (8 - n % 8)));
            QmLong count = 0;
            for (char c : bits)
                count += std::popcount(static_cast<unsigned char>(c));
            // The stated count is unknown, right, or a random one that may be wrong; in each case
            // the set read back must report the true count.
            const QmLong stated = pick(0, 2) == 0 ? -1 : (pick(0, 1) == 0 ? count : pick(0, n));
            MemoryStream in(Bytes({11, 0, 0, 0, 0x90, 0x01}) + Le32(n) + Le32(stored) +
                            Le32(stated) + code);
            // With 2 bit bytes, a code covering 10 bytes is accepted and one covering 11 is
            // refused.
            const bool refused = QmLong(expanded.size()) > b + 8;
            try {
                set.Read(in);
                ASSERT_FALSE(refused) << "round " << round << ": covers " << expanded.size();
            } catch (const QmException& e) {
                ASSERT_TRUE(refused) << "round " << round << ": " << Message(e);
                EXPECT_EQ(Message(e), "Invalid set header information");
                // A refused stream leaves nothing to write back, so the round ends here.
                continue;
            }
            ASSERT_EQ(in.pos, in.bytes.size()) << "round " << round;
            want = bits;
        }
        MemoryStream out;
        set.Write(out);
        // The marker follows directly, so a set written with a length that does not match its code
        // would make the marker unreadable.
        marker.Write(out);
        QmSet back(3, true);
        QmSet nextObject;
        back.Read(out);
        nextObject.Read(out);
        SCOPED_TRACE(::testing::Message() << "round " << round << " n=" << n);
        ASSERT_EQ(out.pos, out.bytes.size());
        ASSERT_EQ(Hex(BitBytes(back)), Hex(want));
        // Writing must not alter the set itself, whichever form it was in.
        ASSERT_EQ(Hex(BitBytes(set)), Hex(want));
        // The spare bytes in the expected text are zero, so they add nothing to this count.
        QmLong count = 0;
        for (char c : want)
            count += std::popcount(static_cast<unsigned char>(c));
        ASSERT_EQ(back.GetSelectedCount(), count);
        ASSERT_EQ(nextObject.GetRecordCount(), 70);
        ASSERT_EQ(BitBytes(nextObject), markerBits);
        ASSERT_EQ(nextObject.GetSelectedCount(), 4);
    }
}
