// The ambiguity check of QmTLTIniSectionSpec: pairs of elementary rules that overlap in every
// dimension but give different results. Rules are not compared with rules: each rule's ranges
// are compared once with every distinct range seen so far in their dimension, and the rules
// behind a range are handled together as one QmSet (rule n is record n + 1).
#include <algorithm>
#include <limits>

#include "foundation/QmException.h"
#include "foundation/QmProgress.h"
#include "foundation/QmSet.h"
#include "tlt/QmTLTISSCheckAmbiguityProgressTracker.h"
#include "tlt/QmTLTIniSectionSpec.h"

namespace {

const char* const kClass = "QmTLTIniSectionSpec";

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

}  // namespace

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
            ResetRuleIterator();
            const QmLong lDimensions = GetCurrentRule()->GetRangeSeries().GetRangeCount();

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
            GetNthRule(0, ruleBuffer);
            const QmLong lFirstRangeCount = ruleBuffer.GetRangeSeries().GetRangeCount();
            QmVector<QmLong> vRing(static_cast<size_t>(m), lFirstRangeCount);
            QmUInt64 S =
                SaturatingMultiply(static_cast<QmUInt64>(std::max<QmLong>(lFirstRangeCount, 0)),
                                   static_cast<QmUInt64>(m));
            QmLong cursor = 0;
            QmUInt64 T = 0;
            QmUInt64 P = 0;
            QmLong i = 0;

            (this->*start)(progress, 0, 1, ClampToLong(P), 0, lRules, 0, lMaxPairs);
            ResetRuleIterator();

            while (static_cast<QmLong>(vFound.size()) < lMaxPairs && !RuleSetExhausted() &&
                   !progress.GetCancelRequested()) {
                const QmTLTSpecRule& current = *GetCurrentRule();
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
                    SaturatingAdd(
                        static_cast<QmUInt64>(std::max<QmLong>(progress.GetPosition(), 0)), t),
                    rest);
                (this->*update)(progress, 0, ClampToLong(maximum), ClampToLong(P), i, lRules,
                                lFound, lMaxPairs);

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

                for (QmLong n = candidates.GetNextInSet(0); n != 0;
                     n = candidates.GetNextInSet(n)) {
                    if (static_cast<QmLong>(vFound.size()) >= lMaxPairs)
                        break;
                    GetNthRule(n - 1, ruleBuffer);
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
                    while (k < ranges.size() &&
                           !range.IsEqualTo(*ranges[static_cast<QmLong>(k)].Get()))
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
                (this->*update)(progress, progress.GetMinimum(), progress.GetMaximum(),
                                ClampToLong(P), i, lRules, static_cast<QmLong>(vFound.size()),
                                lMaxPairs);

                cursor = (cursor + 1) % m;
                ++i;
                IncrementRuleIterator();
            }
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
