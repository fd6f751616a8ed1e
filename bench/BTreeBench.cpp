// The B+tree primary index over an in-memory leaf provider of 8-byte keys: 1,000,000 inserts in
// random order, then 1,000,000 look-ups by key, each timed against std::map of the same keys in
// the same run. Every look-up must find the record of its key, at the key's place in key order:
// the values found are checked, not only their count. Prints the seconds, the ratios and whether
// each is within its goal of 3x; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "foundation/QmException.h"
#include "foundation/QmNullProgress.h"
#include "foundation/io/QmCoding.h"
#include "foundation/io/QmIOInterface.h"
#include "index/QmBTreeIndex.h"
#include "records/QmFileRecord.h"

namespace {

using Clock = std::chrono::steady_clock;

// A record of one 64-bit key; only what the tree and the provider use does anything.
class BenchRecord : public QmFileRecord {
public:
    // The default key of 0 serves GetNewRecord and the reusable record in main; a look-up then
    // overwrites it. The base gets null for both of its arguments, as this record has no field
    // list to offer.
    explicit BenchRecord(QmUInt64 key = 0) : QmFileRecord(nullptr, nullptr), key(key) {}
    QmUInt64 key;

    BenchRecord* Clone() const override { return new BenchRecord(*this); }
    void Clear() override { key = 0; }
    QmULong GetRecordLength() const override { return 8; }
    void SetRawRecord(const void* image) override
    {
        // Reads the 8 bytes with the counterpart of the encoding GetRawRecord writes. The two must
        // change together; the index key made by ExtractKey has a byte order of its own.
        key = DecodeFixed64(static_cast<const unsigned char*>(image));
    }
    void GetRawRecord(void* image) const override
    {
        EncodeFixed64(static_cast<unsigned char*>(image), key);
    }
    QmLong GetBLOBIndex(QmUShort) const override { return 0; }
    void GetAlpha(QmUShort, char*, QmULong, bool) const override {}
    void GetBinary(QmUShort, void*) const override {}
    bool GetBoolean(QmUShort) const override { return false; }
    void GetDate(QmUShort, QmDate&) const override {}
    bool GetIsBlank(QmUShort) const override { return false; }
    QmLong GetLong(QmUShort) const override { return 0; }
    double GetNumber(QmUShort) const override { return 0; }
    QmShort GetShort(QmUShort) const override { return 0; }
    void GetTime(QmUShort, QmTime&) const override {}
    void GetTimestamp(QmUShort, QmTimestamp&) const override {}
    QmULong GetUnsignedLong(QmUShort) const override { return 0; }
    QmUShort GetUnsignedShort(QmUShort) const override { return 0; }
    void PutAlpha(QmUShort, const char*) override {}
    void PutBinary(QmUShort, const void*) override {}
    void PutBlank(QmUShort) override {}
    void PutBoolean(QmUShort, bool) override {}
    void PutDate(QmUShort, const QmDate&) override {}
    void PutLong(QmUShort, QmLong) override {}
    void PutNumber(QmUShort, double) override {}
    void PutShort(QmUShort, QmShort) override {}
    void PutTime(QmUShort, const QmTime&) override {}
    void PutTimestamp(QmUShort, const QmTimestamp&) override {}
    void PutUnsignedLong(QmUShort, QmULong) override {}
    void PutUnsignedShort(QmUShort, QmUShort) override {}
    void GetBLOB(QmUShort, QmBlob&) const override {}
    void PutBLOB(QmUShort, const QmBlob*) override {}
};

// Leaves of up to 2 * kLeafDegree keys in memory; inserts and look-ups only.
class MemoryLeaves : public QmLeafProvider {
public:
    // A split happens at 64 keys and leaves 32 on each side, and nothing is deleted, so only a
    // sole first leaf can hold fewer than the minimum that GetLeafMinimumDegree reports.
    static constexpr std::size_t kLeafDegree = 32;

    void ReadDerived(int, const void*) override {}
    void StoreDerived(void*) override {}
    QmLong DeleteFromLeaf(QmFileRecord*, QmLeafEntrySelector&) override { Refuse(); }
    void DeleteFromLeaf(QmFileRecord*, QmULong, QmLeafEntrySelector&) override { Refuse(); }
    void DumpKey(const void*, QmString&) override {}
    void ExtractKey(const QmFileRecord& record, void* buffer) override
    {
        // Big-endian, so that comparing the bytes from the left orders keys as the numbers do: 255
        // ends in 00 FF and 256 in 01 00. With the low byte first, 256 would sort before 255.
        EncodeFixed64BE(static_cast<unsigned char*>(buffer),
                        static_cast<const BenchRecord&>(record).key);
    }
    void Flush() override {}
    QmLong GetLeafMinimumDegree() override { return kLeafDegree; }
    QmLong GetKeyLength() override { return 8; }
    QmFileRecord* GetNewRecord() override { return new BenchRecord; }
    QmLong GetNumberOfRecordsInLeaf(QmLong leaf) override
    {
        return static_cast<QmLong>(m_leaves[static_cast<std::size_t>(leaf)].size());
    }
    const char* GetTypeName() override { return "Memory Leaves"; }
    int GetVersion() override { return 1; }
    QmLong GetRecordFromLeaf(QmFileRecord& record, QmLeafEntrySelector& selector) override
    {
        // The child number stored in the entry is the leaf's index in m_leaves. It is not
        // range-checked here.
        const std::vector<QmUInt64>& leaf =
            m_leaves[static_cast<std::size_t>(selector.entry.GetChild())];
        const QmUInt64 key = DecodeFixed64BE(selector.key.address);
        auto it = std::lower_bound(leaf.begin(), leaf.end(), key);
        // lower_bound gives the first key not less than the wanted one, so both the end and a
        // larger key mean the key is absent. The result 0 is free for that because places count
        // from 1.
        if (it == leaf.end() || *it != key)
            return 0;
        static_cast<BenchRecord&>(record).key = *it;
        // The place in the whole key order: keys before this leaf, plus the index in the leaf,
        // plus 1. With position 100, local offset 32 and index 2 the result is 135.
        return static_cast<QmLong>(it - leaf.begin()) + selector.position +
               selector.entry.GetLocalOffset() + 1;
    }
    void GetRecordFromLeaf(QmFileRecord& record, QmLong leaf, QmULong place) override
    {
        // Here place counts from 0 within the leaf, unlike the 1-based result of the look-up by
        // key; at() throws when it is past the leaf's end.
        static_cast<BenchRecord&>(record).key = m_leaves[static_cast<std::size_t>(leaf)].at(place);
    }
    void CreateFirstLeaf(QmBTreeNodeEntry& rootBegin) override
    {
        // Drops whatever leaves there were and starts with one empty leaf, numbered 0. Room for a
        // full leaf is reserved at once, so inserts never reallocate its keys.
        m_leaves.assign(1, {});
        m_leaves[0].reserve(2 * kLeafDegree);
        rootBegin.SetChild(0);
    }
    QmLong InsertIntoLeaf(const QmFileRecord& record, QmLeafEntrySelector& selector) override
    {
        QmBTreeNodeEntry entry = selector.entry;
        const QmUInt64 key = static_cast<const BenchRecord&>(record).key;
        // A full leaf is split before the insert, so the new key always finds room in the half it
        // goes to.
        if (m_leaves[static_cast<std::size_t>(entry.GetChild())].size() == 2 * kLeafDegree) {
            const QmLong fresh = static_cast<QmLong>(m_leaves.size());
            m_leaves.emplace_back();
            m_leaves.back().reserve(2 * kLeafDegree);
            // This reference may be taken only after emplace_back, which can reallocate m_leaves
            // and would leave an earlier one dangling.
            std::vector<QmUInt64>& full = m_leaves[static_cast<std::size_t>(entry.GetChild())];
            m_leaves.back().assign(full.begin() + kLeafDegree, full.end());
            full.resize(kLeafDegree);
            unsigned char separator[8];
            // The separator is the right half's smallest key, and that key also stays in its leaf.
            // A key equal to it therefore belongs to the right.
            EncodeFixed64BE(separator, m_leaves.back().front());
            // The offset is read before InsertKey changes the node. From then on only the returned
            // entry is used: added stands for the left half, added + 1 for the new leaf.
            const QmLong offset = entry.GetLocalOffset();
            QmBTreeNodeEntry added = selector.node.InsertKey(entry, QmBTreeKey{separator, 8});
            (added + 1).SetLocalOffset(offset + static_cast<QmLong>(kLeafDegree));
            (added + 1).SetChild(fresh);
            // The new key goes left, so one more key precedes the right leaf. For an old offset of
            // 100 the right leaf starts at 132, and at 133 with this insert counted.
            if (key < m_leaves.back().front()) {
                (added + 1).AddToLocalOffset(1);
                entry = added;
            } else {
                entry = added + 1;
            }
        }
        // Looked up again through entry, which after a split may name the new leaf.
        std::vector<QmUInt64>& leaf = m_leaves[static_cast<std::size_t>(entry.GetChild())];
        auto it = std::lower_bound(leaf.begin(), leaf.end(), key);
        // Keys are unique: a duplicate throws instead of being stored beside its equal.
        if (it != leaf.end() && *it == key)
            GenerateException("Key already exists in file", "MemoryLeaves");
        const QmLong place = static_cast<QmLong>(it - leaf.begin());
        leaf.insert(it, key);
        return place + selector.position + entry.GetLocalOffset() + 1;
    }
    // Leaf 0 always holds the smallest keys, because a split keeps the lower half in the old leaf
    // and moves the upper half out.
    QmLong GetFirstLeafBookmark() override { return 0; }
    bool GetIsValidBookmark(QmLong leaf) override
    {
        return leaf >= 0 && leaf < static_cast<QmLong>(m_leaves.size());
    }
    // Steps in order of creation, not of keys: if leaf 0 splits into 0 and 1 and then again into 0
    // and 2, the key order is 0, 2, 1. The step past the last leaf is what GetIsValidBookmark
    // turns down.
    QmLong GetNextLeafBookmark(QmLong leaf) override { return leaf + 1; }
    bool GetIsReady() override { return true; }
    void MakeReady() override {}

private:
    // Being noreturn lets the DeleteFromLeaf that yields a QmLong end without a return value.
    [[noreturn]] static void Refuse() { GenerateException("not used here", "MemoryLeaves"); }

    // Indexed by leaf number; each leaf is sorted ascending without duplicates. Splits only
    // append, so numbers already held by tree entries stay valid.
    std::vector<std::vector<QmUInt64>> m_leaves;
};

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const long count = argc > 1 ? std::atol(argv[1]) : 1000000L;
    try {
        // The fixed seed gives the same keys in every run, which keeps runs comparable.
        std::mt19937_64 random(42);
        std::vector<QmUInt64> keys(static_cast<std::size_t>(count));
        for (QmUInt64& key : keys)
            key = random();
        // The same keys in another order, so every look-up should hit, but not in the order of
        // insertion.
        std::vector<QmUInt64> probes = keys;
        std::shuffle(probes.begin(), probes.end(), random);

        QmString path;
        QmIOInterface::GetTempFileName(path, nullptr, "btb");
        MemoryLeaves leaves;
        QmNullProgress progress;
        double treeInsert = 0, treeFind = 0, mapInsert = 0, mapFind = 0;
        long treeWrong = 0;
        {
            // The inner scope ends the index before its file is deleted below, while leaves,
            // declared outside, outlives it.
            QmBTreeIndex index(QmBTreeIndex::eBuildEmpty, leaves, path.GetCString(), progress);
            Clock::time_point start = Clock::now();
            for (QmUInt64 key : keys)
                index.Insert(BenchRecord(key));
            treeInsert = Seconds(start);

            BenchRecord record;
            // Allocated before the clock starts. The places are only stored during the timed loop
            // and checked afterwards, so the sorting and ranking cost the tree no time.
            std::vector<QmLong> positions(probes.size());
            start = Clock::now();
            for (std::size_t i = 0; i < probes.size(); ++i) {
                positions[i] = index.GetRecord(BenchRecord(probes[i]), record);
                // The record is reused, so a look-up that left it untouched would still show the
                // previous key and count as wrong.
                treeWrong += record.key != probes[i];
            }
            treeFind = Seconds(start);
            // The place each key was found at is its rank among the keys.
            std::vector<QmUInt64> sorted = keys;
            std::sort(sorted.begin(), sorted.end());
            for (std::size_t i = 0; i < probes.size(); ++i) {
                const QmLong rank = static_cast<QmLong>(
                    std::lower_bound(sorted.begin(), sorted.end(), probes[i]) - sorted.begin());
                // Ranks count from 0 and places from 1, so the smallest key must be at place 1. A
                // place of 0, meaning not found, can never match.
                treeWrong += positions[i] != rank + 1;
            }
            std::printf("tree: %ld records, height %d\n",
                        static_cast<long>(index.CalculateNumberOfRecords()),
                        static_cast<int>(index.GetHeight()));
        }
        QmIOInterface::Delete(path.GetCString());

        std::map<QmUInt64, QmUInt64> map;
        Clock::time_point start = Clock::now();
        for (QmUInt64 key : keys)
            map.emplace(key, key);
        mapInsert = Seconds(start);
        long mapWrong = 0;
        start = Clock::now();
        for (QmUInt64 key : probes) {
            auto it = map.find(key);
            // The end test comes first, so a missing key is counted without dereferencing the end
            // iterator.
            mapWrong += it == map.end() || it->second != key;
        }
        mapFind = Seconds(start);
        std::printf("std::map: %zu records\n", map.size());

        // Above 1 the tree is the slower: 1.2 s against 0.5 s gives 2.40, which meets the goal.
        const double insertRatio = treeInsert / mapInsert;
        const double findRatio = treeFind / mapFind;
        std::printf("%ld inserts in random order: tree %.3f s, std::map %.3f s, ratio %.2f "
                    "(goal: at most 3 x) %s\n",
                    count, treeInsert, mapInsert, insertRatio,
                    insertRatio <= 3 ? "met" : "NOT MET");
        std::printf("%ld look-ups by key:          tree %.3f s, std::map %.3f s, ratio %.2f "
                    "(goal: at most 3 x) %s\n",
                    count, treeFind, mapFind, findRatio, findRatio <= 3 ? "met" : "NOT MET");
        std::printf("values found: tree %s, std::map %s\n", treeWrong == 0 ? "all right" : "WRONG",
                    mapWrong == 0 ? "all right" : "WRONG");
        if (treeWrong != 0 || mapWrong != 0)
            std::printf("  %ld wrong in the tree, %ld in the map\n", treeWrong, mapWrong);
    } catch (QmException& e) {
        std::fprintf(stderr, "%s\n", e.GetErrorMessage());
        return 1;
    }
    // Missed goals and wrong values are only printed; the exit status is 1 only after a
    // QmException.
    return 0;
}
