// The ambiguity check of QmTLTIniSectionSpec: pairs of elementary rules that overlap in every
// dimension but give different results, reported by the later rule, then by the earlier one.
// Two roads find the same pairs with the same progress. Through the range sets, each rule's
// ranges are compared once with every distinct range seen so far in their dimension, and the
// rules behind a range are handled together as one QmSet (rule n is record n + 1). Through
// cells, for rules of the built-in key kinds, each range becomes a run of classes of its
// dimension (tlt/QmTLTDimensionCells.h); the cells of each rule's box remember the results of
// the rules that hold them, so a rule's box tells at once whether any earlier rule conflicts,
// and only then are the earlier rules' runs compared with its own.
#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/QmException.h"
#include "foundation/QmProgress.h"
#include "foundation/QmSet.h"
#include "tlt/QmTLTDimensionCells.h"
#include "tlt/QmTLTISSCheckAmbiguityProgressTracker.h"
#include "tlt/QmTLTIniSectionSpec.h"
#include "tlt/QmTLTPlainKey.h"

namespace {

const char* const kClass = "QmTLTIniSectionSpec";
using AmbiguityCheckRoad = QmTLTIniSectionSpec::AmbiguityCheckRoad;

// Progress values are 32-bit; the check's own counts are kept wider and pinned to the top.
QmLong ClampToLong(QmUInt64 value)
{
    const QmUInt64 top = static_cast<QmUInt64>(std::numeric_limits<QmLong>::max());
    return static_cast<QmLong>(value > top ? top : value);
}

QmUInt64 SaturatingMultiply(QmUInt64 a, QmUInt64 b)
{
    QmUInt64 product;
    if (__builtin_mul_overflow(a, b, &product))
        return std::numeric_limits<QmUInt64>::max();
    return product;
}

QmUInt64 SaturatingAdd(QmUInt64 a, QmUInt64 b)
{
    QmUInt64 sum;
    if (__builtin_add_overflow(a, b, &sum))
        return std::numeric_limits<QmUInt64>::max();
    return sum;
}

bool RangesOverlap(const QmTLTSpecRange& a, const QmTLTSpecRange& b)
{
    if (a.GetUpperBound().LessThan(b.GetLowerBound()))
        return false;
    return !b.GetUpperBound().LessThan(a.GetLowerBound());
}

// No frame of their own, the two roads: whatever fails inside passes with the check's own
// call-path entries, as the check's steps did before they had two roads.
// The check through the range sets: each rule's ranges are compared with every distinct range
// seen so far in their dimension, and the rules behind a range that misses are dropped together.
void CheckThroughRangeSets(QmTLTIniSectionSpec& spec, QmTLTSpecRulePairVector& vFound,
                           QmLong lMaxPairs, QmProgressInterface& progress,
                           QmTLTIniSectionSpec::CheckAmbiguityProgressCallback start,
                           QmTLTIniSectionSpec::CheckAmbiguityProgressCallback update)
{
    const QmLong lRules = spec.GetRuleCount();
    spec.ResetRuleIterator();
    const QmLong lDimensions = spec.GetCurrentRule()->GetRangeSeries().GetRangeCount();

    QmVector<QmVector<QmPolymorph<QmTLTSpecRange>>> vDistinctRanges(
        static_cast<size_t>(lDimensions));
    QmVector<QmVector<QmSet>> vRangeRules(static_cast<size_t>(lDimensions));
    QmVector<QmPolymorph<QmTLTSpecResult>> vDistinctResults;
    QmVector<QmSet> vResultRules;
    QmSet seen(lRules);
    QmSet candidates(lRules);
    QmTLTIniSectionSpecRule ruleBuffer;

    // A ring over the last m rules of how many new distinct ranges each brought, for the
    // estimate of the work still ahead.
    const QmLong m = std::max<QmLong>(1, lRules / 100);
    spec.GetNthRule(0, ruleBuffer);
    const QmLong lFirstRangeCount = ruleBuffer.GetRangeSeries().GetRangeCount();
    QmVector<QmLong> vRing(static_cast<size_t>(m), lFirstRangeCount);
    QmUInt64 S = SaturatingMultiply(static_cast<QmUInt64>(std::max<QmLong>(lFirstRangeCount, 0)),
                                    static_cast<QmUInt64>(m));
    QmLong cursor = 0;
    QmUInt64 T = 0;
    QmUInt64 P = 0;
    QmLong i = 0;

    (spec.*start)(progress, 0, 1, ClampToLong(P), 0, lRules, 0, lMaxPairs);
    spec.ResetRuleIterator();

    while (static_cast<QmLong>(vFound.size()) < lMaxPairs && !spec.RuleSetExhausted() &&
           !progress.GetCancelRequested()) {
        const QmTLTSpecRule& current = *spec.GetCurrentRule();
        const QmTLTSpecRangeSeries& series = current.GetRangeSeries();
        const QmLong lFound = static_cast<QmLong>(vFound.size());

        const QmUInt64 t = T;
        const QmUInt64 ahead = static_cast<QmUInt64>(lRules - i - 1);
        const QmUInt64 rest = SaturatingAdd(
            SaturatingMultiply(SaturatingMultiply(ahead, S / static_cast<QmUInt64>(m)),
                               static_cast<QmUInt64>(lRules - i)) /
                2,
            SaturatingMultiply(ahead, T));
        const QmUInt64 maximum = SaturatingAdd(
            SaturatingAdd(static_cast<QmUInt64>(std::max<QmLong>(progress.GetPosition(), 0)), t),
            rest);
        (spec.*update)(progress, 0, ClampToLong(maximum), ClampToLong(P), i, lRules, lFound,
                       lMaxPairs);

        // The rules seen so far with another result are the candidates.
        size_t j = 0;
        while (j < vDistinctResults.size() &&
               !current.GetResult().IsEqualTo(*vDistinctResults[j].Get()))
            ++j;
        if (j == vDistinctResults.size()) {
            vDistinctResults.emplace_back(current.GetResult());
            vResultRules.emplace_back(lRules);
        }
        candidates = seen;
        candidates.XorSet(vResultRules[static_cast<QmLong>(j)]);
        vResultRules[static_cast<QmLong>(j)].SelectRecord(i + 1);

        // Drop every rule behind a distinct range that misses this rule's range.
        for (QmLong d = 0; d < lDimensions; ++d) {
            const QmTLTSpecRange& range = series.GetRangeAt(d);
            QmVector<QmPolymorph<QmTLTSpecRange>>& ranges = vDistinctRanges[d];
            for (size_t k = 0; k < ranges.size(); ++k) {
                if (!RangesOverlap(*ranges[static_cast<QmLong>(k)].Get(), range))
                    candidates.RemoveSet(vRangeRules[d][static_cast<QmLong>(k)]);
            }
        }

        for (QmLong n = candidates.GetNextInSet(0); n != 0; n = candidates.GetNextInSet(n)) {
            if (static_cast<QmLong>(vFound.size()) >= lMaxPairs)
                break;
            spec.GetNthRule(n - 1, ruleBuffer);
            vFound.emplace_back(QmPolymorph<QmTLTSpecRule>(ruleBuffer),
                                QmPolymorph<QmTLTSpecRule>(current));
        }

        const QmUInt64 leaving = static_cast<QmUInt64>(std::max<QmLong>(vRing[cursor], 0));
        S = leaving <= S ? S - leaving : 0;
        vRing[cursor] = 0;

        for (QmLong d = 0; d < lDimensions; ++d) {
            const QmTLTSpecRange& range = series.GetRangeAt(d);
            QmVector<QmPolymorph<QmTLTSpecRange>>& ranges = vDistinctRanges[d];
            size_t k = 0;
            while (k < ranges.size() && !range.IsEqualTo(*ranges[static_cast<QmLong>(k)].Get()))
                ++k;
            if (k == ranges.size()) {
                ranges.emplace_back(range);
                vRangeRules[d].emplace_back(lRules);
                ++T;
                ++vRing[cursor];
                S = SaturatingAdd(S, 1);
            }
            vRangeRules[d][static_cast<QmLong>(k)].SelectRecord(i + 1);
        }

        seen.SelectRecord(i + 1);
        P = SaturatingAdd(P, t);
        (spec.*update)(progress, progress.GetMinimum(), progress.GetMaximum(), ClampToLong(P), i,
                       lRules, static_cast<QmLong>(vFound.size()), lMaxPairs);

        cursor = (cursor + 1) % m;
        ++i;
        spec.IncrementRuleIterator();
    }
}

std::atomic<AmbiguityCheckRoad>& TheAmbiguityCheckRoadSetting()
{
    static std::atomic<AmbiguityCheckRoad> road(AmbiguityCheckRoad::CELLS);
    return road;
}

AmbiguityCheckRoad TheAmbiguityCheckRoad()
{
    return TheAmbiguityCheckRoadSetting();
}

// What the check through cells knows of every rule, from one walk over the rules before it.
struct CheckPlan {
    QmLong lDimensions = 0;
    std::vector<QmLong> vGroups;  // per rule its result's group, numbered in order of appearance
    // Per rule and dimension the distinct range it uses, numbered per dimension in order of
    // appearance, and per dimension and distinct range its run of classes.
    std::vector<QmLong> vRangeIds;
    std::vector<std::vector<QmLong>> vFirstClasses, vLastClasses;
    std::vector<QmLong> vClassCounts;
};

// Fills the plan; false, and the check takes the range sets, unless every rule has one range per
// dimension, of the specification's own range class with bounds of one built-in kind per
// dimension, and a result of its own result class whose keys have the same kinds in every rule.
// Equal ranges and equal results are then exactly those with equal plain forms, and two ranges
// overlap exactly when their runs of classes meet.
bool PlanCheck(QmTLTIniSectionSpec& spec, CheckPlan& plan)
{
    try {
        const QmLong lRules = spec.GetRuleCount();
        spec.ResetRuleIterator();
        const QmLong lDimensions = spec.GetCurrentRule()->GetRangeSeries().GetRangeCount();
        const size_t dimensions = static_cast<size_t>(std::max<QmLong>(lDimensions, 0));
        plan.lDimensions = lDimensions;
        std::vector<QmTLTPlainKind> vKinds(dimensions, QmTLTPlainKind::NONE);
        std::vector<std::map<std::string, QmLong>> vRangeForms(dimensions);
        std::vector<std::vector<QmTLTDimensionCells::PlainRange>> vRanges(dimensions);
        std::map<std::string, QmLong> mResultForms;
        std::string sForm, sKinds, sResultKinds;
        QmLong n = 0;
        for (; !spec.RuleSetExhausted(); ++n, spec.IncrementRuleIterator()) {
            if (n >= lRules)
                return false;
            const QmTLTSpecRule& rule = *spec.GetCurrentRule();
            const QmTLTSpecRangeSeries& series = rule.GetRangeSeries();
            if (series.GetRangeCount() != lDimensions)
                return false;
            for (size_t d = 0; d < dimensions; ++d) {
                const QmTLTSpecRange& range = series.GetRangeAt(static_cast<QmLong>(d));
                if (typeid(range) != typeid(QmTLTIniSectionSpecRange))
                    return false;
                const QmTLTLookupKey& lower = range.GetLowerBound();
                const QmTLTLookupKey& upper = range.GetUpperBound();
                if (n == 0)
                    vKinds[d] = QmTLTPlainKindOf(lower);
                if (vKinds[d] == QmTLTPlainKind::NONE || QmTLTPlainKindOf(lower) != vKinds[d] ||
                    QmTLTPlainKindOf(upper) != vKinds[d])
                    return false;
                sForm.clear();
                sKinds.clear();
                QmTLTAppendPlainForm(lower, sForm, sKinds);
                QmTLTAppendPlainForm(upper, sForm, sKinds);
                auto [it, bNew] =
                    vRangeForms[d].try_emplace(sForm, static_cast<QmLong>(vRanges[d].size()));
                if (bNew) {
                    QmTLTDimensionCells::PlainRange plain(QmTLTMakePlainKey(lower, vKinds[d]),
                                                          QmTLTMakePlainKey(upper, vKinds[d]));
                    if (plain.second < plain.first)
                        return false;
                    vRanges[d].push_back(std::move(plain));
                }
                plan.vRangeIds.push_back(it->second);
            }
            const QmTLTSpecResult& result = rule.GetResult();
            if (typeid(result) != typeid(QmTLTIniSectionSpecResult))
                return false;
            sForm.clear();
            sKinds.clear();
            for (QmLong k = 0; k < result.GetKeyCount(); ++k)
                if (!QmTLTAppendPlainForm(result.GetKeyAt(k), sForm, sKinds))
                    return false;
            if (n == 0)
                sResultKinds = sKinds;
            else if (sKinds != sResultKinds)
                return false;
            auto [it, bNew] =
                mResultForms.try_emplace(sForm, static_cast<QmLong>(mResultForms.size()));
            plan.vGroups.push_back(it->second);
        }
        if (n != lRules)
            return false;
        plan.vFirstClasses.resize(dimensions);
        plan.vLastClasses.resize(dimensions);
        for (size_t d = 0; d < dimensions; ++d) {
            QmTLTDimensionCells cells;
            cells.Build(vKinds[d], vRanges[d]);
            plan.vClassCounts.push_back(cells.GetClassCount());
            for (size_t r = 0; r < vRanges[d].size(); ++r) {
                plan.vFirstClasses[d].push_back(cells.GetFirstClass(r));
                plan.vLastClasses[d].push_back(cells.GetLastClass(r));
            }
        }
        return true;
    } catch (...) {
        // Whatever went wrong shows again, in its own place, on the road through the range sets.
        return false;
    }
}

// The earlier rules that conflict with one rule, found among the runs of classes of every rule.
class ConflictFinder {
public:
    explicit ConflictFinder(const CheckPlan& plan)
        : plan(plan), dimensions(static_cast<size_t>(plan.lDimensions))
    {
        const size_t rules = plan.vGroups.size();
        vFirst.assign(dimensions, std::vector<QmLong>(rules));
        vLast.assign(dimensions, std::vector<QmLong>(rules));
        for (size_t n = 0; n < rules; ++n) {
            for (size_t d = 0; d < dimensions; ++d) {
                const size_t id = static_cast<size_t>(plan.vRangeIds[n * dimensions + d]);
                vFirst[d][n] = plan.vFirstClasses[d][id];
                vLast[d][n] = plan.vLastClasses[d][id];
            }
        }

        // The cells of the rules' boxes are marked as the rules are checked: a cell no checked
        // rule holds, one that rules of one group hold (the group), or one of several groups.
        // A rule then conflicts with an earlier one exactly when its box meets a cell of another
        // group. Where the cells would take too much memory or marking them too long, every
        // earlier rule is compared instead.
        double cells = 1, steps = 0;
        for (size_t d = 0; d < dimensions; ++d)
            cells *= static_cast<double>(plan.vClassCounts[d]);
        for (size_t n = 0; n < rules; ++n) {
            double volume = 1;
            for (size_t d = 0; d < dimensions; ++d)
                volume *= static_cast<double>(vLast[d][n] - vFirst[d][n] + 1);
            steps += volume;
        }
        const QmUInt64 limit = QmTLTIniSectionSpec::GetAmbiguityCellMemoryLimit();
        if (TheAmbiguityCheckRoad() == AmbiguityCheckRoad::CELLS &&
            cells * sizeof(QmLong) <= static_cast<double>(limit) &&
            steps <= static_cast<double>(QmUInt64(1) << 28)) {
            vCells.assign(static_cast<size_t>(cells), kNoGroup);
            size_t stride = 1;
            for (size_t d = 0; d < dimensions; ++d) {
                vStrides.push_back(stride);
                stride *= static_cast<size_t>(plan.vClassCounts[d]);
            }
        }
    }

    // The earlier rules, in ascending order, that conflict with rule i, at most lLimit of them.
    // Rules must be asked in order, each once.
    void Find(size_t i, size_t limit, std::vector<size_t>& vConflicts)
    {
        vConflicts.clear();
        if (!vCells.empty() && !MarkBox(i))
            return;
        CompareWithEarlierRules(i, limit, vConflicts);
    }

private:
    static constexpr QmLong kNoGroup = -1;
    static constexpr QmLong kSeveralGroups = -2;

    // Marks rule i's box; true when it meets a cell of another group.
    bool MarkBox(size_t i)
    {
        const QmLong g = plan.vGroups[i];
        std::vector<QmLong> vAt(dimensions);
        for (size_t d = 0; d < dimensions; ++d)
            vAt[d] = vFirst[d][i];
        bool bConflict = false;
        const QmLong lRunFirst = dimensions ? vFirst[0][i] : 0;
        const QmLong lRunLast = dimensions ? vLast[0][i] : 0;
        for (;;) {
            size_t base = 0;
            for (size_t d = 1; d < dimensions; ++d)
                base += static_cast<size_t>(vAt[d]) * vStrides[d];
            QmLong* pCell = vCells.data() + base;
            for (QmLong x = lRunFirst; x <= lRunLast; ++x) {
                const QmLong state = pCell[x];
                bConflict |= state != kNoGroup && state != g;
                pCell[x] = state == kNoGroup ? g : (state == g ? g : kSeveralGroups);
            }
            // The next run of the box, dimension 1 turning fastest.
            size_t d = 1;
            for (; d < dimensions; ++d) {
                if (vAt[d] < vLast[d][i]) {
                    ++vAt[d];
                    break;
                }
                vAt[d] = vFirst[d][i];
            }
            if (d >= dimensions)
                break;
        }
        return bConflict;
    }

    void CompareWithEarlierRules(size_t i, size_t limit, std::vector<size_t>& vConflicts)
    {
        // Blocks of earlier rules at a time, each test over the whole block, in words as wide
        // as the numbers compared so that the processor takes many at once.
        constexpr size_t kBlock = 512;
        QmLong flags[kBlock];
        const QmLong g = plan.vGroups[i];
        for (size_t base = 0; base < i && vConflicts.size() < limit; base += kBlock) {
            const size_t length = std::min(kBlock, i - base);
            const QmLong* pGroups = plan.vGroups.data() + base;
            for (size_t k = 0; k < length; ++k)
                flags[k] = pGroups[k] != g;
            for (size_t d = 0; d < dimensions; ++d) {
                const QmLong* pFirst = vFirst[d].data() + base;
                const QmLong* pLast = vLast[d].data() + base;
                const QmLong first = vFirst[d][i], last = vLast[d][i];
                for (size_t k = 0; k < length; ++k)
                    flags[k] &= (pFirst[k] <= last) & (pLast[k] >= first);
            }
            QmLong any = 0;
            for (size_t k = 0; k < length; ++k)
                any |= flags[k];
            if (!any)
                continue;
            for (size_t k = 0; k < length && vConflicts.size() < limit; ++k)
                if (flags[k])
                    vConflicts.push_back(base + k);
        }
    }

    const CheckPlan& plan;
    const size_t dimensions;
    std::vector<std::vector<QmLong>> vFirst, vLast;  // per dimension and rule
    std::vector<QmLong> vCells;
    std::vector<size_t> vStrides;
};

// The check through cells: the same walk over the rules, the same progress and the same pairs
// in the same order as through the range sets.
void CheckThroughCells(QmTLTIniSectionSpec& spec, const CheckPlan& plan,
                       QmTLTSpecRulePairVector& vFound, QmLong lMaxPairs,
                       QmProgressInterface& progress,
                       QmTLTIniSectionSpec::CheckAmbiguityProgressCallback start,
                       QmTLTIniSectionSpec::CheckAmbiguityProgressCallback update)
{
    const QmLong lRules = spec.GetRuleCount();
    spec.ResetRuleIterator();
    const size_t dimensions = static_cast<size_t>(plan.lDimensions);
    QmTLTIniSectionSpecRule ruleBuffer;
    ConflictFinder finder(plan);
    std::vector<size_t> vConflicts;
    std::vector<QmLong> vRangesSeen(dimensions, 0);

    const QmLong m = std::max<QmLong>(1, lRules / 100);
    spec.GetNthRule(0, ruleBuffer);
    const QmLong lFirstRangeCount = ruleBuffer.GetRangeSeries().GetRangeCount();
    QmVector<QmLong> vRing(static_cast<size_t>(m), lFirstRangeCount);
    QmUInt64 S = SaturatingMultiply(static_cast<QmUInt64>(std::max<QmLong>(lFirstRangeCount, 0)),
                                    static_cast<QmUInt64>(m));
    QmLong cursor = 0;
    QmUInt64 T = 0;
    QmUInt64 P = 0;
    QmLong i = 0;

    (spec.*start)(progress, 0, 1, ClampToLong(P), 0, lRules, 0, lMaxPairs);
    spec.ResetRuleIterator();

    while (static_cast<QmLong>(vFound.size()) < lMaxPairs && !spec.RuleSetExhausted() &&
           !progress.GetCancelRequested()) {
        const QmTLTSpecRule& current = *spec.GetCurrentRule();
        const QmLong lFound = static_cast<QmLong>(vFound.size());

        const QmUInt64 t = T;
        const QmUInt64 ahead = static_cast<QmUInt64>(lRules - i - 1);
        const QmUInt64 rest = SaturatingAdd(
            SaturatingMultiply(SaturatingMultiply(ahead, S / static_cast<QmUInt64>(m)),
                               static_cast<QmUInt64>(lRules - i)) /
                2,
            SaturatingMultiply(ahead, T));
        const QmUInt64 maximum = SaturatingAdd(
            SaturatingAdd(static_cast<QmUInt64>(std::max<QmLong>(progress.GetPosition(), 0)), t),
            rest);
        (spec.*update)(progress, 0, ClampToLong(maximum), ClampToLong(P), i, lRules, lFound,
                       lMaxPairs);

        finder.Find(static_cast<size_t>(i), static_cast<size_t>(lMaxPairs - lFound), vConflicts);
        for (size_t n : vConflicts) {
            spec.GetNthRule(static_cast<QmLong>(n), ruleBuffer);
            vFound.emplace_back(QmPolymorph<QmTLTSpecRule>(ruleBuffer),
                                QmPolymorph<QmTLTSpecRule>(current));
        }

        const QmUInt64 leaving = static_cast<QmUInt64>(std::max<QmLong>(vRing[cursor], 0));
        S = leaving <= S ? S - leaving : 0;
        vRing[cursor] = 0;
        // A range first seen has the next number of its dimension.
        for (size_t d = 0; d < dimensions; ++d) {
            if (plan.vRangeIds[static_cast<size_t>(i) * dimensions + d] == vRangesSeen[d]) {
                ++vRangesSeen[d];
                ++T;
                ++vRing[cursor];
                S = SaturatingAdd(S, 1);
            }
        }

        P = SaturatingAdd(P, t);
        (spec.*update)(progress, progress.GetMinimum(), progress.GetMaximum(), ClampToLong(P), i,
                       lRules, static_cast<QmLong>(vFound.size()), lMaxPairs);

        cursor = (cursor + 1) % m;
        ++i;
        spec.IncrementRuleIterator();
    }
}

}  // namespace

void QmTLTIniSectionSpec::SetAmbiguityCheckRoad(AmbiguityCheckRoad road)
{
    TheAmbiguityCheckRoadSetting() = road;
}

static std::atomic<QmUInt64>& TheAmbiguityCellMemoryLimit()
{
    static std::atomic<QmUInt64> limit(QmUInt64(64) << 20);
    return limit;
}

void QmTLTIniSectionSpec::SetAmbiguityCellMemoryLimit(QmUInt64 bytes)
{
    TheAmbiguityCellMemoryLimit() = bytes;
}

QmUInt64 QmTLTIniSectionSpec::GetAmbiguityCellMemoryLimit()
{
    return TheAmbiguityCellMemoryLimit();
}

void QmTLTIniSectionSpec::CheckAmbiguity(QmTLTSpecRulePairVector& vAmbiguousPairs, QmLong lMaxPairs,
                                         QmProgressInterface& progress)
{
    QM_TRY
    {
        if (dynamic_cast<QmTLTISSCheckAmbiguityProgressTracker*>(&progress))
            CheckAmbiguity_SpecializedProgressTracking(
                vAmbiguousPairs, lMaxPairs, progress,
                &QmTLTIniSectionSpec::CheckAmbiguity_StartTrackerProgress,
                &QmTLTIniSectionSpec::CheckAmbiguity_UpdateTrackerProgress);
        else
            CheckAmbiguity_SpecializedProgressTracking(
                vAmbiguousPairs, lMaxPairs, progress,
                &QmTLTIniSectionSpec::CheckAmbiguity_StartProgress,
                &QmTLTIniSectionSpec::CheckAmbiguity_UpdateProgress);
    }
    QM_CATCH("CheckAmbiguity()", kClass)
}

void QmTLTIniSectionSpec::CheckAmbiguity_SpecializedProgressTracking(
    QmTLTSpecRulePairVector& vAmbiguousPairs, QmLong lMaxPairs, QmProgressInterface& progress,
    CheckAmbiguityProgressCallback start, CheckAmbiguityProgressCallback update)
{
    QM_TRY
    {
        if (lMaxPairs < 0)
            GenerateException("lMaxPairs (value=%d) must be non-negative", kClass,
                              static_cast<int>(lMaxPairs));

        QmTLTSpecRulePairVector vFound;
        const QmLong lRules = GetRuleCount();
        if (lRules > 0) {
            CheckPlan plan;
            if (TheAmbiguityCheckRoad() != AmbiguityCheckRoad::RANGE_SETS && lMaxPairs > 0 &&
                PlanCheck(*this, plan))
                CheckThroughCells(*this, plan, vFound, lMaxPairs, progress, start, update);
            else
                CheckThroughRangeSets(*this, vFound, lMaxPairs, progress, start, update);
        }

        vAmbiguousPairs = vFound;
        const bool bCanceled = progress.GetCancelRequested();
        ambiguityChecked = ambiguityFree = vAmbiguousPairs.empty() && !bCanceled;
        if (bCanceled)
            progress.OperationCanceled();
    }
    QM_CATCH("CheckAmbiguity_SpecializedProgressTracking()", kClass)
}

void QmTLTIniSectionSpec::CheckAmbiguity_StartProgress(QmProgressInterface& progress,
                                                       QmLong lMinimum, QmLong lMaximum, QmLong,
                                                       QmLong, QmLong, QmLong, QmLong)
{
    progress.SetRange(lMinimum, lMaximum);
    progress.SetPosition(lMinimum);
    QmString sText;
    sText << "Rules Checked: " << 0L << " of " << static_cast<long>(GetRuleCount());
    progress.SetText(sText.GetCString());
    sText.Clear();
    sText << "Ambiguities Found: " << 0L;
    progress.SetSubText(sText.GetCString());
}

void QmTLTIniSectionSpec::CheckAmbiguity_UpdateProgress(QmProgressInterface& progress, QmLong,
                                                        QmLong lMaximum, QmLong lPosition,
                                                        QmLong lRulesChecked, QmLong,
                                                        QmLong lAmbiguitiesFound, QmLong)
{
    progress.SetMaximum(lMaximum);
    progress.SetPosition(lPosition);
    QmString sText;
    if (lRulesChecked % 10 == 0) {
        sText << "Rules Checked: " << static_cast<long>(lRulesChecked) << " of "
              << static_cast<long>(GetRuleCount());
        progress.SetText(sText.GetCString());
        sText.Clear();
    }
    sText << "Ambiguities Found: " << static_cast<long>(lAmbiguitiesFound);
    progress.SetSubText(sText.GetCString());
}

void QmTLTIniSectionSpec::CheckAmbiguity_StartTrackerProgress(
    QmProgressInterface& progress, QmLong lMinimum, QmLong lMaximum, QmLong, QmLong lRulesChecked,
    QmLong lRuleCount, QmLong lAmbiguitiesFound, QmLong lMaxPairs)
{
    progress.SetRange(lMinimum, lMaximum);
    progress.SetPosition(lMinimum);
    if (auto* pTracker = dynamic_cast<QmTLTISSCheckAmbiguityProgressTracker*>(&progress)) {
        pTracker->SetRulesChecked(lRulesChecked);
        pTracker->SetTotalRuleCount(lRuleCount);
        pTracker->SetAmbiguitiesFound(lAmbiguitiesFound);
        pTracker->SetMaxPairs(lMaxPairs);
    }
}

void QmTLTIniSectionSpec::CheckAmbiguity_UpdateTrackerProgress(QmProgressInterface& progress,
                                                               QmLong, QmLong lMaximum,
                                                               QmLong lPosition,
                                                               QmLong lRulesChecked, QmLong,
                                                               QmLong lAmbiguitiesFound, QmLong)
{
    progress.SetMaximum(lMaximum);
    progress.SetPosition(lPosition);
    if (auto* pTracker = dynamic_cast<QmTLTISSCheckAmbiguityProgressTracker*>(&progress)) {
        pTracker->SetRulesChecked(lRulesChecked);
        pTracker->SetAmbiguitiesFound(lAmbiguitiesFound);
    }
}
