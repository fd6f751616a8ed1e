/*
 * Turns a rule specification into a lookup index and answers queries with the result of the
 * lowest-numbered rule whose ranges hold every key. A build reads the rules once, reduces equal
 * ranges and equal results to one copy each, sorts the ranges, and then prepares up to three query
 * structures. A grid with a precomputed answer per cell is tried first; without it, a query
 * combines one rule bit set per dimension, or walks the sorted ranges where those sets would cost
 * too much. Both roads give the same answer, and keys of an unexpected kind take the second one.
 * The memory limits are shared by the whole process and are read when a build runs.
 */
#include "tlt/QmTranslationLookupTable.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <typeinfo>
#include <vector>

#include "foundation/QmBlob.h"
#include "foundation/QmException.h"
#include "tlt/QmTLTDimensionCells.h"
#include "tlt/QmTLTIniSectionSpecResult.h"
#include "tlt/QmTLTPlainKey.h"

namespace {

const char* const kClass = "QmTranslationLookupTable";
// The stream header of a set (foundation/QmSet.h).
constexpr unsigned char kSetTag = 11;
constexpr QmShort kSetVersion = 400;

// The null key stands in for an empty holder, so that comparing it raises the kind message
// instead of following a null pointer.
const QmTLTLookupKey& KeyOf(const QmPolymorph<QmTLTLookupKey>& holder)
{
    const QmTLTLookupKey* pKey = holder.Get();
    return pKey ? *pKey : theNullLookupKey();
}

// Equality is derived from the order alone: two keys are the same bound when neither sorts before
// the other. The sort and the grouping of lower keys use the same order, so ranges merged here
// cannot be told apart there.
bool KeysEqual(const QmTLTLookupKey& a, const QmTLTLookupKey& b)
{
    return !a.LessThan(b) && !b.LessThan(a);
}

// 64 records of a set's bit string in native order; only combined bitwise until one word is
// known to be non-zero.
inline QmUInt64 LoadNative(const unsigned char* p)
{
    // The copy through memcpy allows any alignment of p and breaks no aliasing rule, which a cast
    // to a 64-bit pointer could do.
    QmUInt64 w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Record 1 of the block in the most significant bit.
inline QmUInt64 ToRecordOrder(QmUInt64 w)
{
    // A set keeps its first record in the top bit of its first byte, but a little-endian load puts
    // that byte at the low end of the word. Swapping restores the order, so counting leading zeros
    // gives the record's offset: bytes 00 40 followed by zeros give 9, the tenth record.
    if constexpr (std::endian::native == std::endian::little)
        return __builtin_bswap64(w);
    else
        return w;
}

// Scratch of one query, kept per thread so that a query allocates nothing once warm.
struct QueryScratch {
    std::vector<const unsigned char*> vMatches;  // bit strings of the matching entries
    std::vector<size_t> vDimensionEnds;          // end of each dimension's part of vMatches
    std::string sFolded;                         // an alpha query key in folded form
};

QueryScratch& TheQueryScratch()
{
    // The same object comes back for each query on a thread, still holding the previous query's
    // pointers and text. FindFirstMatchingRule therefore clears both vectors before use, which
    // keeps their capacity.
    thread_local QueryScratch scratch;
    return scratch;
}

// The alpha order: only a to z fold, then unsigned bytes (std::string compares as unsigned).
void FoldInto(const char* sText, std::string& sFolded)
{
    // Assigning into the caller's string reuses its buffer. No locale is consulted: "ab-9" becomes
    // "AB-9", and bytes outside a to z stay as they are. Bounds and query keys must both pass
    // through here, or their comparison would mix folded and raw text.
    sFolded.assign(sText);
    for (char& c : sFolded) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
}

// Appends the bit strings of the entries whose range holds the key. The entries stand in range
// order, so the walk ends at the first lower key above the key, and within a group of equal
// lower keys (widest first) at the first upper key below it.
template <class KeyBelowLower, class UpperBelowKey>
void CollectMatches(const QmTranslationLookupTable::RangeEntryList& entries,
                    const QmVector<QmLong>& ends, KeyBelowLower keyBelowLower,
                    UpperBelowKey upperBelowKey, std::vector<const unsigned char*>& vMatches)
{
    // With the entries 1-9, 1-5, 4-6 and the ends 2, 2, 3, key 7 takes 1-9, stops the first group
    // at 1-5, jumps to 4-6 and takes nothing there. Key 3 takes 1-9 and 1-5, then leaves the loop
    // because 4 lies above it. Both shortcuts depend on the sort order made by the build.
    const size_t count = entries.size();
    size_t j = 0;
    while (j < count) {
        if (keyBelowLower(j))
            break;
        // At this point j stands at the first entry of a group, and ends holds the index just past
        // that group. The jump to it below skips the narrower ranges left over after the inner
        // break.
        const size_t groupEnd = static_cast<size_t>(ends.data()[j]);
        for (; j < groupEnd; ++j) {
            if (upperBelowKey(j))
                break;
            const QmSet& set = entries.data()[j].second;
            // The pointer taken next is read as plain bits, so a set still in run-length form has
            // to be expanded before GetBytes is called.
            if (set.GetIsCompressed())
                set.PrivateExpand();
            vMatches.push_back(set.GetBytes());
        }
        j = groupEnd;
    }
}

// set := a set of lRecords records with the 0-based records pRules[0..count) selected, given in
// ascending order, made as its stream form reads, so that the expanded bits are never held:
// header, record count, byte count, selected count, then the run-length code (a byte other
// than 00 and FF stands for itself, 00 or FF is followed by a repeat count of 1 to 255).
void MakeCompressedSet(QmSet& set, QmLong lRecords, const QmLong* pRules, size_t count,
                       QmBlob& blob)
{
    QM_TRY
    {
        const QmLong lBytes = lRecords <= 0 ? 0 : (lRecords - 1) / 8 + 1;
        std::vector<unsigned char> vCode;
        auto zeros = [&vCode](QmLong n) {
            // A run longer than one count byte can hold is split: 600 zero bytes become 00 FF, 00
            // FF, 00 5A. For n of zero nothing is written, so neighbouring non-zero bytes get no
            // empty run between them.
            for (; n > 0; n -= 255) {
                vCode.push_back(0x00);
                vCode.push_back(static_cast<unsigned char>(std::min<QmLong>(n, 255)));
            }
        };
        QmLong lNextByte = 0;
        for (size_t k = 0; k < count;) {
            // Each pass produces one non-zero byte of the bit string. For 20 records with rules 0,
            // 2 and 17 selected, the three bytes are A0 00 40 and the code is A0, 00 01, 40. The
            // inner loop gathers all rules of one byte, which works only because pRules ascends;
            // an unsorted list would emit the same byte twice.
            const QmLong lByte = pRules[k] / 8;
            unsigned char value = 0;
            for (; k < count && pRules[k] / 8 == lByte; ++k)
                value |= static_cast<unsigned char>(0x80 >> (pRules[k] % 8));
            // The gap since the last written byte goes out first, since the reader rebuilds the
            // bytes strictly in sequence.
            zeros(lByte - lNextByte);
            vCode.push_back(value);
            // FF introduces a repeat count, so even a single FF byte needs a 1 after it; otherwise
            // the next code byte would be taken as its count. Adjacent FF bytes are written as
            // separate pairs. The value cannot be 00 here, because at least one rule has set a bit
            // in it.
            if (value == 0xFF)
                vCode.push_back(1);
            lNextByte = lByte + 1;
        }
        zeros(lBytes - lNextByte);

        blob.SetBlob(nullptr, 0);
        blob.WriteQmHeader(kSetTag, kSetVersion);
        blob.WriteLong(lRecords);
        blob.WriteLong(lBytes);
        blob.WriteLong(static_cast<QmLong>(count));
        if (!vCode.empty())
            blob.Write(vCode.data(), static_cast<QmLong>(vCode.size()));
        blob.Seek64Absolute(0);
        set.Read(blob);
    }
    QM_CATCH("MakeCompressedSet()", kClass)
}

}  // namespace

// The whole index is built during construction. If Setup throws, the exception leaves the
// constructor and the caller gets no half-built table. The specification's rule iterator is reset
// and run to its end along the way.
QmTranslationLookupTable::QmTranslationLookupTable(QmTLTSpec& spec, QmProgressInterface& progress)
{
    QM_TRY
    {
        ResetResultKeyCount();
        Setup(spec, progress);
    }
    QM_CATCH("constructor(QmTLTSpec&)", kClass)
}

QmTranslationLookupTable::~QmTranslationLookupTable()
{
    // The own dismantling does nothing and cannot fail; an exception may not leave a destructor.
    QmTranslationLookupTable::DismantleTableStructure();
}

// The containers release their own storage. The raw pointers kept beside them are borrowed:
// boundary keys belong to the range entries and type descriptions to the program, so neither may
// be deleted.
void QmTranslationLookupTable::DismantleTableStructure() {}

// The count is checked in its wide type before it is narrowed to QmShort, where a larger value
// would change silently. It is stored before the index is built, and GetResult later uses it as
// the number of strings to deliver.
void QmTranslationLookupTable::Setup(QmTLTSpec& spec, QmProgressInterface& progress)
{
    QM_TRY
    {
        const QmLong lResultKeyCount = spec.GetResultKeyCount();
        if (lResultKeyCount < 0 || lResultKeyCount > std::numeric_limits<QmShort>::max())
            GenerateException("result key count (value=%d) is out of range [0, %d]", kClass,
                              static_cast<int>(lResultKeyCount),
                              static_cast<int>(std::numeric_limits<QmShort>::max()));
        iResultKeyCount = static_cast<QmShort>(lResultKeyCount);
        BuildTableStructureFromSpec(spec, progress);
    }
    QM_CATCH("Setup", kClass)
}

// The vector is replaced, not extended, and its new size is returned. A negative key count gives
// an empty vector, because the reservation is clamped to zero and the loop does not run.
QmLong QmTranslationLookupTable::GetResultKeys(const QmTLTSpecResult& result,
                                               QmTLTLookupKeyVector& keys)
{
    keys.clear();
    const QmLong lCount = result.GetKeyCount();
    keys.reserve(static_cast<size_t>(std::max<QmLong>(lCount, 0)));
    for (QmLong i = 0; i < lCount; ++i)
        keys.emplace_back(result.GetKeyAt(i));
    return static_cast<QmLong>(keys.size());
}

// Every distinct range holds one bit per rule, so a specification of a few lines can ask for
// terabytes; an index beyond the limit is refused before it is allocated.
static std::atomic<QmUInt64>& TheIndexMemoryLimit()
{
    // The default is 1 GiB. The value is atomic, so one thread may set it while another starts a
    // build.
    static std::atomic<QmUInt64> limit(QmUInt64(1) << 30);
    return limit;
}

// A build reads the limit once and keeps that value to its end, so a change affects later builds
// only. With a limit of 0 any table with at least one rule is refused, while an empty one still
// passes.
void QmTranslationLookupTable::SetIndexMemoryLimit(QmUInt64 bytes)
{
    TheIndexMemoryLimit() = bytes;
}

QmUInt64 QmTranslationLookupTable::GetIndexMemoryLimit()
{
    return TheIndexMemoryLimit();
}

static void RaiseIndexTooLarge(QmLong lRules, QmUInt64 limit)
{
    // The limit is reported in whole KiB, so the default appears as 1048576.
    GenerateException("the table structure of %ld rules needs more than %lu KiB of memory", kClass,
                      static_cast<long>(lRules), static_cast<unsigned long>(limit >> 10));
}

// The passes after the rule loop depend on their order. Sorting renumbers the entries, so it
// precedes everything that reads vRuleEntries. The grid comes before the rule sets, because its
// success decides whether those are stored compressed. IndexGroups needs the filled sets, and
// BuildPlaceSets needs both those sets and the bound kinds found by IndexGroups.
void QmTranslationLookupTable::BuildTableStructureFromSpec(QmTLTSpec& spec,
                                                           QmProgressInterface& progress)
{
    QM_TRY
    {
        const QmTLTLookupKeyVector& vPrototypes = spec.GetRangeKeyPrototypes();
        if (vPrototypes.size() > static_cast<size_t>(std::numeric_limits<QmShort>::max()))
            GenerateException("dimension count (value=%ld) is out of range [0, %d]", kClass,
                              static_cast<long>(vPrototypes.size()),
                              static_cast<int>(std::numeric_limits<QmShort>::max()));
        answerGrid = AnswerGrid();  // a failed rebuild must not answer from the old grid
        vKeyPrototypes.clear();
        vKeyPrototypes.SetBaseIndex(0);
        for (const QmPolymorph<QmTLTLookupKey>& prototype : vPrototypes)
            vKeyPrototypes.push_back(prototype);
        const QmShort iDimensions = static_cast<QmShort>(vKeyPrototypes.size());

        if (spec.HasDefaultResult())
            GetResultKeys(spec.RetrieveDefaultResult(), vDefaultResult);
        else
            vDefaultResult.clear();

        const QmLong lRules = spec.GetRuleCount();
        if (lRules < 0)
            GenerateException("rule count (value=%d) is not valid", kClass,
                              static_cast<int>(lRules));
        progress.SetRange(0, lRules);
        progress.ResetPosition();
        progress.SetStep(1);

        // The rule results, and one set per dimension at least once there is a rule.
        const QmUInt64 setBytes = static_cast<QmUInt64>(lRules) / 8 + 16 + sizeof(RangeEntry);
        QmUInt64 indexBytes = static_cast<QmUInt64>(lRules) * sizeof(QmLong);
        if (lRules > 0)
            indexBytes += static_cast<QmUInt64>(iDimensions) * setBytes;
        const QmUInt64 indexLimit = GetIndexMemoryLimit();
        if (indexBytes > indexLimit)
            RaiseIndexTooLarge(lRules, indexLimit);

        vResults.clear();
        vRuleResults.assign(static_cast<size_t>(lRules), 0);
        vRangeEntries.clear();
        vRangeEntries.resize(static_cast<size_t>(iDimensions));
        vGroupEnds.clear();
        QmVector<QmPolymorph<QmTLTSpecResult>> vDistinctResults;
        // Equal ranges and equal results are found through maps of their plain forms, as the
        // searches in order of first appearance would find them.
        std::vector<QmTLTFirstEqualIndex> vEntryIndexes(static_cast<size_t>(iDimensions));
        QmTLTFirstEqualIndex resultIndex;
        // Per rule and dimension, the rule's entry in order of appearance.
        std::vector<QmLong> vRuleEntries;
        vRuleEntries.reserve(static_cast<size_t>(lRules) * static_cast<size_t>(iDimensions));
        std::string sForm, sKinds;

        spec.ResetRuleIterator();
        QmLong n = 0;
        while (!spec.RuleSetExhausted()) {
            // vRuleResults was sized from the announced count, so a surplus rule would be written
            // past its end. Fewer rules than announced are accepted; the bits of the numbers that
            // did not appear stay clear in the range sets.
            if (n >= lRules)
                GenerateException("the specification yields more rules than its rule count (%d)",
                                  kClass, static_cast<int>(lRules));
            // The specification rewrites its current rule at its next step; until then the rule
            // is read where it is.
            const QmTLTSpecRule* pCurrent = spec.GetCurrentRule();
            if (!pCurrent)
                GenerateException("the specification has no current rule (rule %d)", kClass,
                                  static_cast<int>(n));
            // The series and the bounds taken from it are references into the current rule. They
            // may be used only until the iterator is incremented at the foot of the loop; what
            // must outlive that is put into holders or reduced to an index.
            const QmTLTSpecRangeSeries& series = pCurrent->GetRangeSeries();

            for (QmShort i = 0; i < iDimensions; ++i) {
                const QmTLTSpecRange& range = series.GetRangeAt(i);
                const QmTLTLookupKey& lower = range.GetLowerBound();
                const QmTLTLookupKey& upper = range.GetUpperBound();
                RangeEntryList& entries = vRangeEntries[i];
                // Both strings are reused across rules and dimensions to save allocations, so they
                // must start empty. An empty sForm after the two calls marks a range with at least
                // one bound that has no plain form.
                sForm.clear();
                sKinds.clear();
                if (!QmTLTAppendPlainForm(lower, sForm, sKinds) ||
                    !QmTLTAppendPlainForm(upper, sForm, sKinds))
                    sForm.clear();
                // The callback is the plain search: it compares both bounds with each entry in
                // order of appearance and gives the first equal one, or -1 for a new range. It
                // uses the key order itself, so it also works for key classes without a plain
                // form.
                QmLong lEntry = vEntryIndexes[static_cast<size_t>(i)].Find(sForm, sKinds, [&] {
                    for (size_t k = 0; k < entries.size(); ++k) {
                        const RangeEntry& entry = entries.Base::operator[](k);
                        if (KeysEqual(KeyOf(entry.first.first), lower) &&
                            KeysEqual(KeyOf(entry.first.second), upper))
                            return static_cast<QmLong>(k);
                    }
                    return QmLong(-1);
                });
                if (lEntry < 0) {
                    // The first entry of each dimension is already contained in the starting value
                    // of indexBytes, so only further ones are charged. With 1000 rules each costs
                    // 141 bytes plus the size of the entry itself. The check precedes the
                    // insertion, so the build stops before growing beyond the limit.
                    if (!entries.empty()) {
                        indexBytes += setBytes;
                        if (indexBytes > indexLimit)
                            RaiseIndexTooLarge(lRules, indexLimit);
                    }
                    // The entry's rule set is made once every rule is known.
                    entries.emplace_back(std::make_pair(QmPolymorph<QmTLTLookupKey>(lower),
                                                        QmPolymorph<QmTLTLookupKey>(upper)),
                                         QmSet());
                    lEntry = static_cast<QmLong>(entries.size()) - 1;
                }
                // The list is flat: rule n and dimension i stand at n * iDimensions + i, for
                // example index 7 for rule 2 and dimension 1 of three. Later passes stride through
                // it on that assumption, so exactly one value must be added per dimension, for
                // known ranges too.
                vRuleEntries.push_back(lEntry);
            }

            const QmTLTSpecResult& result = pCurrent->GetResult();
            sForm.clear();
            sKinds.clear();
            // The type must match exactly. A derived or foreign result class may define equality
            // in its own way, so its form stays empty and equality is left to IsEqualTo.
            if (typeid(result) == typeid(QmTLTIniSectionSpecResult)) {
                // A result without keys has a form too; one with a key of another kind has none.
                sForm = "=";
                const QmLong lKeys = result.GetKeyCount();
                for (QmLong k = 0; k < lKeys && !sForm.empty(); ++k)
                    if (!QmTLTAppendPlainForm(result.GetKeyAt(k), sForm, sKinds))
                        sForm.clear();
            }
            // Rules with equal results share one stored copy. The comparison runs against
            // vDistinctResults, which keeps the result objects for the length of the build, while
            // vResults keeps just their keys for the queries.
            QmLong j = resultIndex.Find(sForm, sKinds, [&] {
                for (size_t k = 0; k < vDistinctResults.size(); ++k)
                    if (result.IsEqualTo(*vDistinctResults.Base::operator[](k).Get()))
                        return static_cast<QmLong>(k);
                return QmLong(-1);
            });
            if (j < 0) {
                // The index is taken before the two insertions and is valid for both vectors,
                // which grow in step. Adding to one without the other would make rules point at
                // the wrong keys.
                j = static_cast<QmLong>(vDistinctResults.size());
                vDistinctResults.emplace_back(result);
                vResults.emplace_back();
                GetResultKeys(result, vResults.back());
            }
            vRuleResults[n] = j;

            // From here on pCurrent and every reference obtained through it may describe the next
            // rule, so all uses of them have to stand above this line.
            spec.IncrementRuleIterator();
            ++n;
            progress.StepIt();
            // Cancellation is noticed once per rule and ends the build by an exception. The
            // sorting and indexing after this loop do not ask again and run through once started.
            if (progress.GetCancelRequested())
                GenerateException("table structure build canceled", kClass);
        }

        // Range order: lower key ascending, then upper key descending (widest first).
        for (size_t d = 0; d < vRangeEntries.size(); ++d) {
            RangeEntryList& entries = vRangeEntries.Base::operator[](d);
            if (entries.empty())
                continue;
            // Indexes are sorted instead of the entries, so that the permutation is known
            // afterwards and vRuleEntries can be translated to the new positions.
            std::vector<size_t> order(entries.size());
            for (size_t k = 0; k < order.size(); ++k)
                order[k] = k;
            // Swapping a and b in the last comparison makes the upper keys descend. The entries
            // 4-6, 1-5, 1-9 come out as 1-9, 1-5, 4-6. CollectMatches needs this order to stop
            // early in a group: once one upper key lies below the query key, the narrower ranges
            // after it do too.
            std::sort(order.begin(), order.end(), [&entries](size_t a, size_t b) {
                const QmTLTLookupKey& lowerA = KeyOf(entries.Base::operator[](a).first.first);
                const QmTLTLookupKey& lowerB = KeyOf(entries.Base::operator[](b).first.first);
                if (lowerA.LessThan(lowerB))
                    return true;
                if (lowerB.LessThan(lowerA))
                    return false;
                return KeyOf(entries.Base::operator[](b).first.second)
                    .LessThan(KeyOf(entries.Base::operator[](a).first.second));
            });
            RangeEntryList sorted;
            sorted.reserve(entries.size());
            std::vector<QmLong> vNewIndexes(entries.size());
            for (size_t k = 0; k < order.size(); ++k) {
                // This is the inverse of order: it maps an old position to its new one. In the
                // example order is 2, 1, 0, so a rule that referred to old entry 0, the range 4-6,
                // refers to entry 2 afterwards.
                vNewIndexes[order[k]] = static_cast<QmLong>(k);
                sorted.push_back(std::move(entries.Base::operator[](order[k])));
            }
            entries.swap(sorted);
            // Starting at d and stepping by the number of dimensions touches this dimension's
            // value of each rule and leaves the others alone.
            for (size_t r = d; r < vRuleEntries.size(); r += vRangeEntries.size())
                vRuleEntries[r] = vNewIndexes[static_cast<size_t>(vRuleEntries[r])];
        }
        BuildAnswerGrid(vRuleEntries);
        FillRuleSets(vRuleEntries);
        IndexGroups();
        // The place sets serve queries only where there is no grid.
        vPlaceSets.clear();
        vPlaceSets.resize(vRangeEntries.size());
        if (!answerGrid.bBuilt)
            BuildPlaceSets();
    }
    QM_CATCH("BuildTableStructureFromSpec", kClass)
}

static std::atomic<QmUInt64>& ThePlaceSetMemoryLimit()
{
    // The default is 64 MiB, and it is applied to each dimension separately, not to their sum.
    static std::atomic<QmUInt64> limit(QmUInt64(64) << 20);
    return limit;
}

// A limit of 0 switches the place sets off, since any dimension with a range needs more than that;
// queries without a grid then walk the sorted ranges. The limit is read during a build, so
// existing tables keep what they have.
void QmTranslationLookupTable::SetPlaceSetMemoryLimit(QmUInt64 bytes)
{
    ThePlaceSetMemoryLimit() = bytes;
}

QmUInt64 QmTranslationLookupTable::GetPlaceSetMemoryLimit()
{
    return ThePlaceSetMemoryLimit();
}

// The distinct bounds cut a dimension into places: one at each bound, one between neighbours and
// one at either end. For the bounds 1, 5 and 9 that makes seven. Each place gets the union of the
// rule sets of the ranges covering it, so a query needs one binary search and one set per
// dimension instead of a walk. The rule sets and vPlainBounds must be ready before the call.
void QmTranslationLookupTable::BuildPlaceSets()
{
    // Bounds of the extra memory and of the work of filling it, per dimension.
    const QmUInt64 kMaxBytes = GetPlaceSetMemoryLimit();
    const QmUInt64 kMaxWordOperations = QmUInt64(1) << 28;
    const QmLong lRules = static_cast<QmLong>(vRuleResults.size());
    const QmUInt64 bytesPerSet = static_cast<QmUInt64>(lRules) / 8 + 16;
    const QmUInt64 wordsPerSet = static_cast<QmUInt64>(lRules) / 64 + 1;

    vPlaceSets.clear();
    vPlaceSets.resize(vRangeEntries.size());
    for (size_t d = 0; d < vRangeEntries.size(); ++d) {
        const RangeEntryList& entries = vRangeEntries.Base::operator[](d);
        PlaceSets& placeSets = vPlaceSets[d];
        // Leaving a dimension out is not an error: bBuilt stays false, and FindFirstMatchingRule
        // falls back to CollectMatches for that dimension alone.
        if (entries.empty() || lRules == 0)
            continue;

        // The keys are borrowed from the range entries, and the surviving pointers are kept in the
        // place sets. They hold as long as vRangeEntries is left unchanged, so both must be
        // rebuilt together.
        std::vector<const QmTLTLookupKey*> vKeys;
        vKeys.reserve(2 * entries.size());
        for (const RangeEntry& entry : entries) {
            vKeys.push_back(&KeyOf(entry.first.first));
            vKeys.push_back(&KeyOf(entry.first.second));
        }
        auto less = [](const QmTLTLookupKey* a, const QmTLTLookupKey* b) {
            return a->LessThan(*b);
        };
        std::sort(vKeys.begin(), vKeys.end(), less);
        std::vector<const QmTLTLookupKey*> vBoundaries;
        // The list is sorted, so a key differs from all boundaries kept so far exactly when it
        // lies above the last one. Equal bounds of several ranges thus become one boundary.
        for (const QmTLTLookupKey* pKey : vKeys) {
            if (vBoundaries.empty() || vBoundaries.back()->LessThan(*pKey))
                vBoundaries.push_back(pKey);
        }
        auto placeOf = [&](const QmTLTLookupKey& key) {
            // A bound is always one of the boundaries: its place is the odd one at it.
            auto it = std::lower_bound(vBoundaries.begin(), vBoundaries.end(), &key, less);
            // Odd places are the boundaries themselves: with 1, 5 and 9, the bound 5 has index 1
            // and place 3. The range 1-5 therefore covers places 1 to 3, both ends included.
            return 2 * static_cast<size_t>(it - vBoundaries.begin()) + 1;
        };

        const size_t places = 2 * vBoundaries.size() + 1;
        std::vector<std::pair<size_t, size_t>> vSpans;
        vSpans.reserve(entries.size());
        QmUInt64 work = 0;
        for (const RangeEntry& entry : entries) {
            vSpans.emplace_back(placeOf(KeyOf(entry.first.first)),
                                placeOf(KeyOf(entry.first.second)));
            // The cost is the number of places a range covers times the words of one set. For 1000
            // rules a set has 16 words, so the range 1-5 of the example costs 48. Many wide ranges
            // can exceed this bound even when the memory would suffice.
            work += (vSpans.back().second - vSpans.back().first + 1) * wordsPerSet;
        }
        if (places * bytesPerSet > kMaxBytes || work > kMaxWordOperations)
            continue;

        placeSets.vSets.assign(places, QmSet(lRules));
        // A place inside several ranges collects the rules of all of them. That is the same union
        // a walk over the matching entries would form at query time, only made in advance.
        for (size_t e = 0; e < entries.size(); ++e) {
            for (size_t place = vSpans[e].first; place <= vSpans[e].second; ++place)
                placeSets.vSets[place].OrSet(entries.Base::operator[](e).second);
        }
        for (const QmSet& set : placeSets.vSets)
            set.PrivateExpand();
        std::string sFolded;
        for (const QmTLTLookupKey* pKey : vBoundaries) {
            // The boundaries are also stored as plain numbers or folded text, so the binary search
            // of a query needs no virtual calls. The casts rely on IndexGroups having found all
            // bounds of the dimension to be of that one class; in the NONE case the key pointers
            // are searched instead.
            switch (vPlainBounds[d].kind) {
            case PlainBounds::INTEGER:
                placeSets.vBoundaryNumbers.push_back(
                    static_cast<const QmTLTIntegerLookupKey*>(pKey)->GetValue());
                break;
            case PlainBounds::CHAR:
                // The query converts its character through signed char as well. Both sides have to
                // agree, or characters above 127 would be searched in an order different from the
                // stored one.
                placeSets.vBoundaryNumbers.push_back(static_cast<signed char>(
                    static_cast<const QmTLTCharLookupKey*>(pKey)->GetValue()));
                break;
            case PlainBounds::ALPHA:
                FoldInto(static_cast<const QmTLTAlphaLookupKey*>(pKey)->GetText(), sFolded);
                placeSets.vBoundaryTexts.push_back(sFolded);
                break;
            case PlainBounds::NONE:
                break;
            }
        }
        // The swap comes after the loop above, which still reads the local list, and the flag is
        // set last, when all parts a query touches are present.
        placeSets.vBoundaries.swap(vBoundaries);
        placeSets.bBuilt = true;
    }
}

static std::atomic<QmUInt64>& TheAnswerGridMemoryLimit()
{
    static std::atomic<QmUInt64> limit(QmUInt64(64) << 20);
    return limit;
}

// A limit of 0 turns the grid off entirely. Other values bound the size of the answers as counted
// in QmLong, even if they are later stored in the shorter form.
void QmTranslationLookupTable::SetAnswerGridMemoryLimit(QmUInt64 bytes)
{
    TheAnswerGridMemoryLimit() = bytes;
}

QmUInt64 QmTranslationLookupTable::GetAnswerGridMemoryLimit()
{
    return TheAnswerGridMemoryLimit();
}

// Each dimension is divided into classes of keys, each entry covering the classes from its first
// to its last, and one cell is kept per combination of classes. The entry numbers in vRuleEntries
// must already follow the sorted order, because the classes are built from the sorted entries.
// Each early return leaves bBuilt false, which sends queries to the rule sets.
void QmTranslationLookupTable::BuildAnswerGrid(const std::vector<QmLong>& vRuleEntries)
{
    QM_TRY
    {
        answerGrid = AnswerGrid();
        // The rules the specification gave, which may be fewer than its rule count.
        const size_t dimensions = vRangeEntries.size();
        const size_t rules = dimensions ? vRuleEntries.size() / dimensions : 0;
        const QmUInt64 limit = GetAnswerGridMemoryLimit();
        if (dimensions == 0 || rules == 0 || limit == 0)
            return;

        // Every bound of a dimension must be of one built-in kind, and so must its query keys.
        std::vector<QmTLTDimensionCells> vCells(dimensions);
        std::vector<const std::type_info*> vTypes(dimensions);
        double cells = 1;
        for (size_t d = 0; d < dimensions; ++d) {
            // Element 0 exists: at least one rule was read, and each rule gave every dimension an
            // entry.
            const RangeEntryList& entries = vRangeEntries.Base::operator[](d);
            const QmTLTLookupKey& first = KeyOf(entries.Base::operator[](0).first.first);
            const QmTLTPlainKind kind = QmTLTPlainKindOf(first);
            if (kind == QmTLTPlainKind::NONE)
                return;
            std::vector<QmTLTDimensionCells::PlainRange> vPlain;
            vPlain.reserve(entries.size());
            for (const RangeEntry& entry : entries) {
                const QmTLTLookupKey& lower = KeyOf(entry.first.first);
                const QmTLTLookupKey& upper = KeyOf(entry.first.second);
                if (QmTLTPlainKindOf(lower) != kind || QmTLTPlainKindOf(upper) != kind)
                    return;
                vPlain.emplace_back(QmTLTMakePlainKey(lower, kind), QmTLTMakePlainKey(upper, kind));
            }
            vCells[d].Build(kind, vPlain);
            vTypes[d] = &typeid(first);
            // The product is kept as a double because an integer could wrap and pass the limit by
            // accident: five dimensions of 10000 classes make 10 to the power of 20 cells, more
            // than 64 bits can count.
            cells *= static_cast<double>(vCells[d].GetClassCount());
        }
        if (cells * sizeof(QmLong) > static_cast<double>(limit))
            return;

        // Painting row by row along one dimension, the run, and skipping the cells already
        // painted costs for each rule one step per row of its box. The run is the dimension
        // that makes that least; a table too costly to paint keeps no grid.
        // A range whose upper bound lies below its lower one (a specification of another class
        // may give one) holds no key, and its rule no cell: its span is 0.
        auto span = [&](size_t rule, size_t d) {
            const size_t entry = static_cast<size_t>(vRuleEntries[rule * dimensions + d]);
            return static_cast<double>(std::max<QmLong>(
                vCells[d].GetLastClass(entry) - vCells[d].GetFirstClass(entry) + 1, 0));
        };
        size_t run = 0;
        double bestWork = 0;
        for (size_t r = 0; r < dimensions; ++r) {
            // The cost of a candidate run is the number of rows the rules would touch. A rule
            // spanning 100 classes in one dimension and 3 in the other costs 3 steps with the run
            // along the first and 100 along the second. On a tie the lower dimension is kept.
            double work = 0;
            for (size_t rule = 0; rule < rules; ++rule) {
                double rows = 1;
                for (size_t d = 0; d < dimensions; ++d)
                    if (d != r)
                        rows *= span(rule, d);
                work += rows;
            }
            if (r == 0 || work < bestWork) {
                bestWork = work;
                run = r;
            }
        }
        const double kMaxPaintSteps = static_cast<double>(QmUInt64(1) << 28);
        if (bestWork + cells > kMaxPaintSteps)
            return;

        // The run dimension lies along the rows; the others follow in order.
        const size_t cellCount = static_cast<size_t>(cells);
        const size_t runClasses = static_cast<size_t>(vCells[run].GetClassCount());
        std::vector<size_t> vStrides(dimensions);
        size_t stride = runClasses;
        vStrides[run] = 1;
        for (size_t d = 0; d < dimensions; ++d) {
            // The run dimension has stride 1 and the others multiply up from its length. With 4, 5
            // and 3 classes and dimension 1 as the run, the strides are 5, 1 and 20, and the
            // classes 2, 3, 1 name cell 10 + 3 + 20 = 33.
            if (d != run) {
                vStrides[d] = stride;
                stride *= static_cast<size_t>(vCells[d].GetClassCount());
            }
        }

        // Rules in order, each painting only the cells no earlier rule holds: the first rule
        // that holds a cell answers it. vNext links each painted cell to the next one of its row
        // that may still be free (one sentinel per row), shortened as it is followed.
        std::vector<QmLong> vAnswers(cellCount, -1);
        const size_t rowLength = runClasses + 1;
        std::vector<QmLong> vNext((cellCount / runClasses) * rowLength);
        for (size_t k = 0; k < vNext.size(); ++k)
            vNext[k] = static_cast<QmLong>(k % rowLength);
        size_t unpainted = cellCount;
        std::vector<QmLong> vFirst(dimensions), vLast(dimensions), vAt(dimensions);
        for (size_t rule = 0; rule < rules && unpainted > 0; ++rule) {
            bool bEmpty = false;
            for (size_t d = 0; d < dimensions; ++d) {
                const size_t entry = static_cast<size_t>(vRuleEntries[rule * dimensions + d]);
                // vFirst and vLast are opposite corners of the rule's box, and vAt starts at the
                // first one. A range holding no key has its first class above its last, and such a
                // rule must be skipped, because the loop below paints a row before it tests for
                // the end.
                vFirst[d] = vAt[d] = vCells[d].GetFirstClass(entry);
                vLast[d] = vCells[d].GetLastClass(entry);
                bEmpty = bEmpty || vFirst[d] > vLast[d];
            }
            if (bEmpty)
                continue;
            // The cell gets the index of the result, not the rule number, so a query reaches the
            // keys without a further step through vRuleResults.
            const QmLong lAnswer = vRuleResults.Base::operator[](rule);
            for (;;) {
                // base is the first cell of the current row and a multiple of runClasses, so
                // dividing gives the row number. In the links each row is one element longer than
                // in the answers, hence the separate multiplication.
                size_t base = 0;
                for (size_t d = 0; d < dimensions; ++d)
                    if (d != run)
                        base += static_cast<size_t>(vAt[d]) * vStrides[d];
                QmLong* pNext = vNext.data() + (base / runClasses) * rowLength;
                // The search gives the first free cell at or after x and halves the path as it
                // goes. In a row of five with cells 1 and 2 painted, the links are 0, 2, 3, 3, 4,
                // 5; searching from 1 sets its link to 3 and returns 3. The sentinel at index 5
                // links to itself, so the search ends even in a full row.
                auto find = [pNext](QmLong x) {
                    while (pNext[x] != x) {
                        pNext[x] = pNext[pNext[x]];
                        x = pNext[x];
                    }
                    return x;
                };
                // Cells held by earlier rules are jumped over and keep their answers, which is
                // what gives the lower rule number precedence. Since the last class lies below the
                // sentinel, x + 1 stays inside the row's links.
                for (QmLong x = find(vFirst[run]); x <= vLast[run]; x = find(x + 1)) {
                    vAnswers[base + static_cast<size_t>(x)] = lAnswer;
                    pNext[x] = x + 1;
                    --unpainted;
                }
                // The next row of the box, the lowest dimension turning fastest.
                size_t d = 0;
                // This counts like an odometer: a dimension at its last class returns to its first
                // and carries to the next. If every one has wrapped, d reaches the end and the box
                // is finished. With a single dimension there is nothing to turn, so one row is the
                // whole box.
                for (; d < dimensions; ++d) {
                    if (d == run)
                        continue;
                    if (vAt[d] < vLast[d]) {
                        ++vAt[d];
                        break;
                    }
                    vAt[d] = vFirst[d];
                }
                if (d == dimensions)
                    break;
            }
        }

        answerGrid.vDimensions.swap(vCells);
        answerGrid.vTypes.swap(vTypes);
        answerGrid.vStrides.swap(vStrides);
        if (vResults.size() < std::numeric_limits<QmUShort>::max()) {
            // The stored value is the answer plus one, so that 0 can mean no rule. The largest is
            // then the number of results, which the test above keeps below the maximum of the
            // short type. FindResult tells the two forms apart by whether this vector is empty.
            answerGrid.vShortAnswers.resize(vAnswers.size());
            for (size_t k = 0; k < vAnswers.size(); ++k)
                answerGrid.vShortAnswers[k] = static_cast<QmUShort>(vAnswers[k] + 1);
        } else {
            answerGrid.vAnswers.swap(vAnswers);
        }
        answerGrid.bBuilt = true;
    }
    QM_CATCH("BuildAnswerGrid()", kClass)
}

void QmTranslationLookupTable::FillRuleSets(const std::vector<QmLong>& vRuleEntries)
{
    QM_TRY
    {
        const size_t dimensions = vRangeEntries.size();
        const QmLong lRules = static_cast<QmLong>(vRuleResults.size());
        QmBlob blob;
        for (size_t d = 0; d < dimensions; ++d) {
            RangeEntryList& entries = vRangeEntries.Base::operator[](d);
            // The rules of each entry, in ascending order, by counting.
            std::vector<QmLong> vStarts(entries.size() + 1, 0);
            // First the rules per entry are counted, one slot further on, so that the running sum
            // turns the counts into start positions. If four rules use the entries 1, 0, 1, 1,
            // vStarts becomes 0, 1, 4 and vRules becomes 1, 0, 2, 3: entry 0 has rule 1, and entry
            // 1 has rules 0, 2 and 3.
            for (size_t r = d; r < vRuleEntries.size(); r += dimensions)
                ++vStarts[static_cast<size_t>(vRuleEntries[r]) + 1];
            for (size_t e = 0; e < entries.size(); ++e)
                vStarts[e + 1] += vStarts[e];
            std::vector<QmLong> vRules(static_cast<size_t>(vStarts.back()));
            // The write positions are a copy, because vStarts is needed unchanged afterwards to
            // find where each entry's rules begin and end.
            std::vector<QmLong> vNext(vStarts.begin(), vStarts.end() - 1);
            for (size_t r = d, n = 0; r < vRuleEntries.size(); r += dimensions, ++n)
                vRules[static_cast<size_t>(vNext[static_cast<size_t>(vRuleEntries[r])]++)] =
                    static_cast<QmLong>(n);
            for (size_t e = 0; e < entries.size(); ++e) {
                QmSet& set = entries.Base::operator[](e).second;
                // Rules were placed in ascending number, so each entry's slice ascends as well, as
                // MakeCompressedSet requires.
                const QmLong* pRules = vRules.data() + vStarts[e];
                const size_t count = static_cast<size_t>(vStarts[e + 1] - vStarts[e]);
                // A grid answers the queries: the sets then serve only the dump and queries of
                // other key kinds, and are kept compressed until one needs their bits.
                if (answerGrid.bBuilt) {
                    MakeCompressedSet(set, lRules, pRules, count, blob);
                } else {
                    // Sets number their records from 1 and rules count from 0, hence the shift by
                    // one in the loop. MakeCompressedSet takes the unshifted numbers and must
                    // select the same bits.
                    set.Init(lRules);
                    for (size_t k = 0; k < count; ++k)
                        set.SelectRecord(pRules[k] + 1);
                }
            }
        }
    }
    QM_CATCH("FillRuleSets()", kClass)
}

// Two aids for the queries are derived from the sorted entries. One is the end of each run of
// equal lower keys; the other is a copy of the bounds as numbers or folded text, held at the same
// positions as the entries. Any change to the entries or their order makes both invalid.
void QmTranslationLookupTable::IndexGroups()
{
    vGroupEnds.clear();
    vGroupEnds.resize(vRangeEntries.size());
    for (size_t d = 0; d < vRangeEntries.size(); ++d) {
        const RangeEntryList& entries = vRangeEntries.Base::operator[](d);
        QmVector<QmLong>& ends = vGroupEnds.Base::operator[](d);
        ends.assign(entries.size(), 0);
        size_t start = 0;
        while (start < entries.size()) {
            const QmTLTLookupKey& lower = KeyOf(entries.Base::operator[](start).first.first);
            size_t end = start + 1;
            // The entries ascend by lower key, so a single comparison is enough: a lower key that
            // is not greater than the group's is equal to it. For 1-9, 1-5, 4-6 the ends become 2,
            // 2, 3.
            while (end < entries.size() &&
                   !lower.LessThan(KeyOf(entries.Base::operator[](end).first.first)))
                ++end;
            for (size_t k = start; k < end; ++k)
                ends.Base::operator[](k) = static_cast<QmLong>(end);
            start = end;
        }
        // Queries without a grid read the bits directly.
        if (!answerGrid.bBuilt)
            for (const RangeEntry& entry : entries)
                entry.second.PrivateExpand();
    }

    vPlainBounds.clear();
    vPlainBounds.resize(vRangeEntries.size());
    for (size_t d = 0; d < vRangeEntries.size(); ++d) {
        const RangeEntryList& entries = vRangeEntries.Base::operator[](d);
        PlainBounds& plain = vPlainBounds[d];
        if (entries.empty())
            continue;
        const std::type_info& kind = typeid(KeyOf(entries.Base::operator[](0).first.first));
        bool bUniform = true;
        for (const RangeEntry& entry : entries) {
            // Both bounds of each entry must have exactly the class of the first lower bound. One
            // exception leaves the whole dimension without plain bounds, and its queries then
            // compare through LessThan.
            if (typeid(KeyOf(entry.first.first)) != kind ||
                typeid(KeyOf(entry.first.second)) != kind) {
                bUniform = false;
                break;
            }
        }
        if (!bUniform)
            continue;
        if (kind == typeid(QmTLTIntegerLookupKey)) {
            plain.kind = PlainBounds::INTEGER;
            for (const RangeEntry& entry : entries) {
                // The position in these vectors is the entry's index, which CollectMatches passes
                // to its two tests. Each entry must therefore add one value to both.
                plain.vLowerNumbers.push_back(
                    static_cast<const QmTLTIntegerLookupKey*>(entry.first.first.Get())->GetValue());
                plain.vUpperNumbers.push_back(
                    static_cast<const QmTLTIntegerLookupKey*>(entry.first.second.Get())
                        ->GetValue());
            }
        } else if (kind == typeid(QmTLTCharLookupKey)) {
            plain.kind = PlainBounds::CHAR;
            for (const RangeEntry& entry : entries) {
                plain.vLowerNumbers.push_back(static_cast<signed char>(
                    static_cast<const QmTLTCharLookupKey*>(entry.first.first.Get())->GetValue()));
                plain.vUpperNumbers.push_back(static_cast<signed char>(
                    static_cast<const QmTLTCharLookupKey*>(entry.first.second.Get())->GetValue()));
            }
        } else if (kind == typeid(QmTLTAlphaLookupKey)) {
            plain.kind = PlainBounds::ALPHA;
            // Folding the bounds once here leaves a query with just its own key to fold, after
            // which plain string comparisons are enough.
            std::string sFolded;
            for (const RangeEntry& entry : entries) {
                FoldInto(
                    static_cast<const QmTLTAlphaLookupKey*>(entry.first.first.Get())->GetText(),
                    sFolded);
                plain.vLowerTexts.push_back(sFolded);
                FoldInto(
                    static_cast<const QmTLTAlphaLookupKey*>(entry.first.second.Get())->GetText(),
                    sFolded);
                plain.vUpperTexts.push_back(sFolded);
            }
        }
    }
}

// The result is the 0-based number of the first rule that holds all keys, or -1. The first part
// gathers for each dimension the bit strings of the rules that accept its key; the second combines
// them. Nothing here looks at the default result, which is left to FindResult.
QmLong QmTranslationLookupTable::FindFirstMatchingRule(const QmTLTLookupKeyVector& keys) const
{
    const QmLong lRules = static_cast<QmLong>(vRuleResults.size());
    QueryScratch& scratch = TheQueryScratch();
    scratch.vMatches.clear();
    scratch.vDimensionEnds.clear();

    // Every dimension is walked, even after one has matched nothing, so that every key is
    // checked (count and kind) on every query.
    const size_t dimensions = vRangeEntries.size();
    for (size_t i = 0; i < dimensions; ++i) {
        const QmTLTLookupKey& key = KeyOf(keys[static_cast<QmLong>(i)]);
        const PlaceSets& placeSets = vPlaceSets[i];
        if (placeSets.bBuilt) {
            const PlainBounds::Kind plainKind = vPlainBounds[i].kind;
            const std::type_info& kind = typeid(key);
            size_t above;  // boundaries not above the key
            bool bAtBoundary;
            // The short comparison needs both sides to be of the same built-in class. A key of
            // another class goes to the LessThan branch, where the comparison itself can raise the
            // kind message.
            if ((plainKind == PlainBounds::INTEGER && kind == typeid(QmTLTIntegerLookupKey)) ||
                (plainKind == PlainBounds::CHAR && kind == typeid(QmTLTCharLookupKey))) {
                const QmLong v = plainKind == PlainBounds::INTEGER
                                     ? static_cast<const QmTLTIntegerLookupKey&>(key).GetValue()
                                     : static_cast<signed char>(
                                           static_cast<const QmTLTCharLookupKey&>(key).GetValue());
                const std::vector<QmLong>& b = placeSets.vBoundaryNumbers;
                // The search counts the boundaries not above the key. For 1, 5 and 9, key 5 gives
                // 2 and equals the boundary before that point, so its place is 3. Key 6 also gives
                // 2 but lies between, so its place is 4. Key 0 gives place 0 and key 20 the last
                // place, 6.
                above = static_cast<size_t>(std::upper_bound(b.begin(), b.end(), v) - b.begin());
                bAtBoundary = above > 0 && b[above - 1] == v;
            } else if (plainKind == PlainBounds::ALPHA && kind == typeid(QmTLTAlphaLookupKey)) {
                FoldInto(static_cast<const QmTLTAlphaLookupKey&>(key).GetText(), scratch.sFolded);
                const std::vector<std::string>& b = placeSets.vBoundaryTexts;
                above = static_cast<size_t>(std::upper_bound(b.begin(), b.end(), scratch.sFolded) -
                                            b.begin());
                bAtBoundary = above > 0 && b[above - 1] == scratch.sFolded;
            } else {
                const std::vector<const QmTLTLookupKey*>& b = placeSets.vBoundaries;
                auto it = std::upper_bound(b.begin(), b.end(), &key,
                                           [](const QmTLTLookupKey* x, const QmTLTLookupKey* y) {
                                               return x->LessThan(*y);
                                           });
                above = static_cast<size_t>(it - b.begin());
                // The boundary before the found position is known not to lie above the key, so one
                // further comparison settles whether the two are equal.
                bAtBoundary = above > 0 && !b[above - 1]->LessThan(key);
            }
            // Places: 2k lies below boundary k, 2k + 1 is boundary k.
            const size_t place = bAtBoundary ? 2 * (above - 1) + 1 : 2 * above;
            const QmSet& set = placeSets.vSets[place];
            if (set.GetIsCompressed())
                set.PrivateExpand();
            // A dimension with place sets adds exactly one bit string, the ready-made union. It is
            // recorded in the same form as a walked dimension, so the combining loop treats both
            // alike.
            scratch.vMatches.push_back(set.GetBytes());
            scratch.vDimensionEnds.push_back(scratch.vMatches.size());
            continue;
        }
        const RangeEntryList& entries = vRangeEntries.Base::operator[](i);
        const QmVector<QmLong>& ends = vGroupEnds.Base::operator[](i);
        const PlainBounds& plain = vPlainBounds[i];
        const std::type_info& kind = typeid(key);
        if (plain.kind == PlainBounds::INTEGER && kind == typeid(QmTLTIntegerLookupKey)) {
            const QmLong v = static_cast<const QmTLTIntegerLookupKey&>(key).GetValue();
            const QmLong* pLower = plain.vLowerNumbers.data();
            const QmLong* pUpper = plain.vUpperNumbers.data();
            CollectMatches(
                entries, ends, [=](size_t j) { return v < pLower[j]; },
                [=](size_t j) { return pUpper[j] < v; }, scratch.vMatches);
        } else if (plain.kind == PlainBounds::CHAR && kind == typeid(QmTLTCharLookupKey)) {
            const QmLong v =
                static_cast<signed char>(static_cast<const QmTLTCharLookupKey&>(key).GetValue());
            const QmLong* pLower = plain.vLowerNumbers.data();
            const QmLong* pUpper = plain.vUpperNumbers.data();
            CollectMatches(
                entries, ends, [=](size_t j) { return v < pLower[j]; },
                [=](size_t j) { return pUpper[j] < v; }, scratch.vMatches);
        } else if (plain.kind == PlainBounds::ALPHA && kind == typeid(QmTLTAlphaLookupKey)) {
            FoldInto(static_cast<const QmTLTAlphaLookupKey&>(key).GetText(), scratch.sFolded);
            const std::string& v = scratch.sFolded;
            const std::string* pLower = plain.vLowerTexts.data();
            const std::string* pUpper = plain.vUpperTexts.data();
            CollectMatches(
                entries, ends, [&](size_t j) { return v < pLower[j]; },
                [&](size_t j) { return pUpper[j] < v; }, scratch.vMatches);
        } else {
            CollectMatches(
                entries, ends,
                [&](size_t j) {
                    // The tests go through the virtual key order, for mixed bounds, other key
                    // classes and empty holders. They ask the same two questions as the plain
                    // branches, so the matches do not depend on the branch taken.
                    return key.LessThan(KeyOf(entries.Base::operator[](j).first.first));
                },
                [&](size_t j) {
                    return KeyOf(entries.Base::operator[](j).first.second).LessThan(key);
                },
                scratch.vMatches);
        }
        // The end is recorded even if nothing matched. Two matches in the first dimension and none
        // in the second give the ends 2, 2, and the empty part then yields no rules for that
        // dimension.
        scratch.vDimensionEnds.push_back(scratch.vMatches.size());
    }
    if (lRules == 0)
        return -1;

    // AND over the dimensions of the OR of their matching sets, 64 rules at a time, stopping at
    // the first block that holds a match.
    const QmLong lBlocks = (lRules + 63) / 64;
    const unsigned char* const* pMatches = scratch.vMatches.data();
    for (QmLong b = 0; b < lBlocks; ++b) {
        // All ones is the neutral start for the AND. For a table without dimensions it stays that
        // way, so the first rule answers.
        QmUInt64 acc = ~QmUInt64(0);
        size_t begin = 0;
        // Once no rule of the block is left, the remaining dimensions cannot bring one back, so
        // they are skipped. begin restarts at 0 for the next block.
        for (size_t i = 0; i < dimensions && acc != 0; ++i) {
            const size_t end = scratch.vDimensionEnds[i];
            QmUInt64 any = 0;
            for (size_t k = begin; k < end; ++k)
                any |= LoadNative(pMatches[k] + 8 * b);
            acc &= any;
            begin = end;
        }
        if (acc != 0) {
            // Blocks run upward and the leading bit is the lowest record, so this is the smallest
            // matching number: in block 1 with a first set bit at offset 9 it is 73. The
            // comparison with lRules rejects bits of the last block that lie beyond the last rule.
            const QmLong r = b * 64 + std::countl_zero(ToRecordOrder(acc));
            return r < lRules ? r : -1;
        }
    }
    return -1;
}

// The returned pointer refers to the table's own storage and is valid until the table is rebuilt
// or destroyed; the caller must not free it. A null pointer means that no rule matched and there
// is no default result.
const QmTLTLookupKeyVector*
QmTranslationLookupTable::FindResult(const QmTLTLookupKeyVector& keys) const
{
    QM_TRY
    {
        if (answerGrid.bBuilt) {
            // One class per dimension names the cell; a key of another kind takes the road
            // below, which tells what is wrong with it.
            const size_t dimensions = answerGrid.vDimensions.size();
            size_t cell = 0;
            size_t d = 0;
            for (; d < dimensions; ++d) {
                const QmTLTLookupKey& key = KeyOf(keys[static_cast<QmLong>(d)]);
                // ClassOf may be given only keys of the type the classes were built from. Leaving
                // the loop early drops the partial cell number, and the rule sets then handle the
                // whole query from the start.
                if (typeid(key) != *answerGrid.vTypes[d])
                    break;
                cell += static_cast<size_t>(answerGrid.vDimensions[d].ClassOf(key)) *
                        answerGrid.vStrides[d];
            }
            if (d == dimensions) {
                const QmLong lAnswer = answerGrid.vShortAnswers.empty()
                                           ? answerGrid.vAnswers[cell]
                                           : QmLong(answerGrid.vShortAnswers[cell]) - 1;
                // A negative answer marks a cell no rule covers. It is final, so the rule sets
                // need not be asked before turning to the default.
                if (lAnswer >= 0)
                    return &vResults.Base::operator[](static_cast<size_t>(lAnswer));
                return HasDefaultResult() ? &vDefaultResult : nullptr;
            }
        }
        const QmLong r = FindFirstMatchingRule(keys);
        if (r >= 0)
            return &vResults[vRuleResults[r]];
        return HasDefaultResult() ? &vDefaultResult : nullptr;
    }
    QM_CATCH("FindResult()", kClass)
}

// Unlike FindResult, a query without any answer is an error here. The vector has already been
// resized by then, so after a failure its contents must not be taken as a result.
void QmTranslationLookupTable::GetResult(const QmTLTLookupKeyVector& keys,
                                         QmVector<QmString>& results) const
{
    QM_TRY
    {
        results.resize(static_cast<size_t>(iResultKeyCount));
        const QmTLTLookupKeyVector* p = FindResult(keys);
        if (!p)
            GenerateException("no result exists for this query", kClass);
        for (QmShort i = 0; i < iResultKeyCount; ++i)
            KeyOf((*p)[i]).WriteToString(results[i]);
    }
    QM_CATCH("GetResult()", kClass)
}

void QmTranslationLookupTable::DumpStructureToString(QmString& sText) const
{
    QM_TRY
    {
        sText.Clear();
        QmString sKey;
        QmString sDebug;
        // "count, r1, r2" -> "included in count rules: " + " r1, r2"
        auto appendRuleList = [&](const QmSet& set) {
            // The count and the list come from one text, cut at its first comma. A text without a
            // comma is taken as the count alone and gets an empty list.
            set.GetDebugString(set.GetRecordCount(), sDebug);
            const QmLong lComma = sDebug.Find(',');
            sText << "    included in ";
            if (lComma < 0) {
                sText << sDebug << " rules: ";
            } else {
                sText << sDebug.GetSubstring(0, lComma)
                      << " rules: " << sDebug.GetSubstring(static_cast<QmULong>(lComma + 1));
            }
            sText << "\n";
        };

        sText << "Dimension Count: " << static_cast<long>(vKeyPrototypes.size()) << "\n";
        QmLong lRuleCount = 0;
        if (!vRangeEntries.empty() && !vRangeEntries[0].empty())
            lRuleCount = vRangeEntries[0][0].second.GetRecordCount();
        sText << "Rule Count: " << static_cast<long>(lRuleCount) << "\n";

        for (size_t d = 0; d < vRangeEntries.size(); ++d) {
            sText << "Dimension" << static_cast<long>(d) << ":\n";
            const RangeEntryList& entries = vRangeEntries[static_cast<QmLong>(d)];
            // Ranges are printed in their sorted order, so their numbers are the positions used by
            // the index and not the order in which the rules named them.
            for (size_t e = 0; e < entries.size(); ++e) {
                const RangeEntry& entry = entries[static_cast<QmLong>(e)];
                sText << "  Range" << static_cast<long>(e) << ":  ";
                sKey.Clear();
                KeyOf(entry.first.first).WriteToString(sKey);
                sText << sKey << "-";
                sKey.Clear();
                KeyOf(entry.first.second).WriteToString(sKey);
                sText << sKey << "\n";
                appendRuleList(entry.second);
            }
        }

        sText << "Results:\n";
        for (size_t v = 0; v < vResults.size(); ++v) {
            sText << "  value" << static_cast<long>(v) << ":  ";
            const QmTLTLookupKeyVector& keys = vResults[static_cast<QmLong>(v)];
            for (size_t k = 0; k < keys.size(); ++k) {
                if (k > 0)
                    sText << "~";
                sKey.Clear();
                KeyOf(keys[static_cast<QmLong>(k)]).WriteToString(sKey);
                sText << sKey;
            }
            sText << "\n";
            QmSet rules(lRuleCount);
            // No rule set is stored per result, so one is gathered from vRuleResults for printing.
            // It has the same record count as the range sets, and r + 1 again converts a rule
            // number to a record number.
            for (QmLong r = 0; r < lRuleCount && r < static_cast<QmLong>(vRuleResults.size());
                 ++r) {
                if (vRuleResults[r] == static_cast<QmLong>(v))
                    rules.SelectRecord(r + 1);
            }
            appendRuleList(rules);
        }
    }
    QM_CATCH("DumpStructureToString()", kClass)
}
